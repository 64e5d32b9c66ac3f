#!/usr/bin/env python3
"""The Samsung cable phone driven by hand over its pty: identification, the
directory in blocks, a file read in binary chunks, an upload in 512-byte
chunks with its CRC checked, delete, UCS2 names, and the refusals of what a
strict phone does not take. The commands and replies are written here from the
protocol, not taken from phonesim.

Run: python3 -m unittest discover -s tests/phonesim -p test_samsung.py -v
"""

import os
import re
import unittest
import zlib

from test_cable import OK, PhoneCase

ERROR = b"\r\nERROR\r\n"


def hexname(text):
    return text.encode("utf-16-be").hex().upper().encode("ascii")


def signed(crc):
    return crc - 2 ** 32 if crc >= 2 ** 31 else crc


class SamsungLine:
    """The computer's side: commands without echo once ATE0 is through."""

    def __init__(self, line):
        self.line = line

    def command(self, text):
        self.line.write(text)
        return self.line.read_until(lambda d: d.endswith((OK, ERROR, b"\r\n#OK#\r\n", b"##>\r\n")))

    def chunk(self):
        """One reply to "##>" while reading: the data of a chunk, or None at the end."""
        self.line.write(b"##>\r\n")
        head = self.line.read_until(lambda d: d == OK or re.search(rb"\+FSFR: (\d+),\d+,", d) is not None)
        if head == OK:
            return None
        m = re.search(rb"\+FSFR: (\d+),\d+,", head)
        self.line.pending = head[m.end():] + self.line.pending
        data = self.line.read_exact(int(m.group(1)))
        trailer = self.line.read_exact(8)
        assert trailer == b"\r\n#OK#\r\n", trailer
        return data


class SamsungPhoneTest(PhoneCase):
    def start(self, *options):
        phone = self.phone("samsung", *options)
        line = phone.open()
        reply = line.at(b"AT+CGMI\r\n")
        self.assertEqual(reply, b"AT+CGMI\r\r\nSAMSUNG ELECTRONICS\r\n" + OK)
        self.assertEqual(line.at(b"ATE0\r\n"), b"ATE0\r" + OK)
        return phone, SamsungLine(line)

    def test_identification_and_the_directory_in_blocks(self):
        phone, s = self.start("--model", "SGH-E700")
        self.assertEqual(s.command(b"AT+CGMM\r\n"), b"\r\nSGH-E700\r\n" + OK)
        self.assertTrue(s.command(b"AT+FSIF\r\n").endswith(OK))
        for i in range(5):
            with open(os.path.join(phone.root, "f%d, x.bin" % i), "wb") as f:
                f.write(bytes(i))
        self.assertEqual(s.command(b'AT+FSDI="/"\r\n'), b'\r\n+FSDI: 0,"Pictures"\r\n' + OK)
        names, blocks = [], 0
        reply = s.command(b'AT+FSDL="/"\r\n')
        while True:
            blocks += 1
            names += re.findall(rb'\+FSDL: \d+,"([^"]*)",0,0,0,0,(\d+),0,"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d"', reply)
            if reply.endswith(OK):
                break
            self.assertTrue(reply.endswith(b"\r\n#OK#\r\n"), reply)
            reply = s.command(b"##>\r\n")
        self.assertEqual(blocks, 2)
        self.assertEqual(sorted(n for n, _ in names),
                         sorted([b"f%d, x.bin" % i for i in range(5)] + [b"notes.txt"]))
        self.assertIn((b"f3, x.bin", b"3"), names)
        self.assertEqual(s.command(b'AT+FSCI="/Pictures"\r\n'), b'\r\n+FSCI: "/Pictures",0,0,0,1\r\n' + OK)
        self.assertEqual(s.command(b'AT+FSCI="/notes.txt"\r\n'), b'\r\n+FSCI: "/notes.txt",0,0,0,0\r\n' + OK)
        self.assertEqual(s.command(b'AT+FSCI="/none"\r\n'), ERROR)
        self.assertEqual(phone.errors().count("refused"), 0, phone.errors())

    def test_read_in_chunks_whatever_the_bytes(self):
        phone, s = self.start()
        data = (b"ERROR\r\nOK\r\n\0\0#OK#\r\n" * 200)[:2500]
        with open(os.path.join(phone.root, "Pictures", "a.bin"), "wb") as f:
            f.write(data)
        self.assertEqual(s.command(b'AT+FSCD="/Pictures"\r\n'), OK)
        self.assertEqual(s.command(b'AT+FSFR=-1, "a.bin"\r\n'), b'\r\n+FSFR: 0,"a.bin",0,0,0,2500\r\n' + OK)
        got, sizes = b"", []
        while True:
            piece = s.chunk()
            if piece is None:
                break
            sizes.append(len(piece))
            got += piece
        self.assertEqual(got, data)
        self.assertEqual(sizes, [1024, 1024, 452])

    def test_upload_in_512_byte_chunks_with_its_crc(self):
        phone, s = self.start()
        data = bytes((i * 7) & 0xFF for i in range(1300))
        crc = signed(zlib.crc32(data))
        self.assertEqual(s.command(b'AT+FSCD="/"\r\n'), OK)
        self.assertEqual(s.command(b'AT+FSFW=-1, "up.bin", 0, "", 1300, %d\r\n' % crc), b"\r\n##>\r\n")
        self.assertEqual(s.command(data[:512]), b"\r\n##>\r\n")
        self.assertEqual(s.command(data[512:1024]), b"\r\n##>\r\n")
        self.assertEqual(s.command(data[1024:]), OK)
        with open(os.path.join(phone.root, "up.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        # The wrong CRC: the file is not stored, and the phone says why.
        self.assertEqual(s.command(b'AT+FSFW=-1, "bad.bin", 0, "", 3, %d\r\n' % (crc ^ 1)), b"\r\n##>\r\n")
        self.assertEqual(s.command(b"abc"), ERROR)
        self.assertFalse(os.path.exists(os.path.join(phone.root, "bad.bin")))
        self.assertIn("upload CRC", phone.errors())
        # An empty file is stored at once.
        self.assertEqual(s.command(b'AT+FSFW=-1, "empty", 0, "", 0, 0\r\n'), OK)
        self.assertEqual(os.path.getsize(os.path.join(phone.root, "empty")), 0)
        self.assertEqual(s.command(b'AT+FSFE=0, "empty"\r\n'), OK)
        self.assertFalse(os.path.exists(os.path.join(phone.root, "empty")))
        self.assertEqual(s.command(b'AT+FSFE=0, "empty"\r\n'), ERROR)

    def test_ucs2_names(self):
        phone, s = self.start()
        name = "\u041f\u0440\u0438\u0432\u0435\u0442.txt"
        with open(os.path.join(phone.root, name), "wb") as f:
            f.write(b"hi")
        self.assertIn(b'"UCS2"', s.command(b"AT+CSCS=?\r\n"))
        self.assertEqual(s.command(b'AT+CSCS="UCS2"\r\n'), OK)
        reply = s.command(b'AT+FSDL="' + hexname("/") + b'"\r\n')
        self.assertIn(b'"' + hexname(name) + b'"', reply)
        self.assertEqual(s.command(b'AT+FSCD="' + hexname("/") + b'"\r\n'), OK)
        self.assertTrue(s.command(b'AT+FSFR=-1, "' + hexname(name) + b'"\r\n').endswith(OK))
        self.assertEqual(s.chunk(), b"hi")
        self.assertIsNone(s.chunk())

    def test_refuses_what_a_strict_phone_does_not_take(self):
        phone, s = self.start("--refuse", "AT+CSCS=?")
        for command in [b'AT+FSFR=-1,"a"\r\n',                 # no blank after the comma
                        b'AT+FSCD="Pictures"\r\n',              # no leading /
                        b'AT+FSCD="/../etc"\r\n',               # a step up
                        b'AT+FSFW=-1, "a", 0, "", 1, 99999999999\r\n',
                        b"AT+FSMK=\"/x\"\r\n",
                        b"AT+CSCS=?\r\n",
                        b"##>\r\n"]:
            self.assertEqual(s.command(command), ERROR, command)
        self.assertGreaterEqual(phone.errors().count("phonesim: samsung:"), 7, phone.errors())
        # Without UCS2 a name outside plain text cannot even be asked for.
        self.assertEqual(s.command('AT+FSCD="/\u00c4"\r\n'.encode("latin-1")), ERROR)


if __name__ == "__main__":
    unittest.main()
