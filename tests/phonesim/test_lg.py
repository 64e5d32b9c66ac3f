#!/usr/bin/env python3
"""The LG cable phone driven from outside: the AT greeting, then LG's framed
file protocol built here by hand (stuffing, frames of at most 635 stuffed
bytes, the FF 7E asks between them, numbered messages with UTF-16 texts).

Run: python3 -m unittest discover -s tests/phonesim -p test_lg.py -v
"""

import os
import struct
import unittest

from test_cable import Phone, PhoneCase

NEXT = b"\xff\x7e"


def stuff(data):
    out = bytearray()
    for b in data:
        out += bytes((0x7D, b ^ 0x20)) if b in (0x7D, 0x7E, 0xFF) else bytes((b,))
    return bytes(out)


def unstuff(body):
    out, i = bytearray(), 0
    while i < len(body):
        if body[i] == 0x7D:
            out.append(body[i + 1] ^ 0x20)
            i += 2
        else:
            out.append(body[i])
            i += 1
    return bytes(out)


def text(t):
    units = t.encode("utf-16-le")
    return bytes((len(units) // 2 + 1,)) + units + b"\0\0"


def message(group, command, number, fields=b""):
    return bytes((0xFF, group, command)) + struct.pack("<HBH", number, 0, 8 + len(fields)) + fields


class LGLink:
    def __init__(self, line):
        self.line = line
        self.number = 0

    def frame(self, timeout=5):
        data = self.line.read_until(lambda d: b"\x7e" in d, timeout)
        end = data.index(b"\x7e") + 1
        self.line.pending = data[end:] + self.line.pending
        assert data[0] == 0xFF, "frame starts with %02X" % data[0]
        return data[:end]

    def send(self, msg, chunk=635):
        stuffed = stuff(msg)
        pieces, at = [], 0
        while at < len(stuffed):
            piece = stuffed[at:at + chunk]
            if at + len(piece) < len(stuffed) and piece[-1] == 0x7D:
                piece = piece[:-1]   # an escape pair stays in one frame
            pieces.append(piece)
            at += len(piece)
        for i, piece in enumerate(pieces):
            self.line.write(b"\xff" + piece + b"\x7e")
            if i + 1 < len(pieces):
                assert self.line.read_exact(2) == NEXT, "no FF 7E after frame %d" % i

    def ask(self, group, command, fields=b""):
        self.send(message(group, command, self.number, fields))
        self.number += 1
        reply = unstuff(self.frame()[1:-1])
        frames = 1
        while len(reply) < struct.unpack_from("<H", reply, 6)[0]:
            self.line.write(NEXT)
            reply += unstuff(self.frame()[1:-1])
            frames += 1
        self.frames = frames
        return reply


class LGPhoneTests(PhoneCase):
    def start(self):
        phone = self.phone("lg")
        os.makedirs(os.path.join(phone.root, "Images"))
        os.makedirs(os.path.join(phone.root, "Other"))
        line = phone.open()
        self.assertTrue(line.at(b"AT\r\n").endswith(b"\r\nOK\r\n"))
        line.at(b"AT%IMEI\r\0ports#0")
        self.assertEqual(line.at(b"AT+CGMM\r\n").split(b"\r\n")[1], b"KG800")
        greeting = line.at(b"at$lgapp=1\r\n")
        self.assertIn(b"\xff\x7d\xdf\x00\xc1", greeting)
        return phone, LGLink(line)

    def test_connect_root_listing_and_a_write_in_three_frames(self):
        phone, link = self.start()
        self.assertEqual(link.ask(0x00, 0x81, b"easyman\0")[2], 0xC1)
        root = link.ask(0x20, 0x82)
        self.assertEqual(root[2], 0xC2)
        size = struct.unpack_from("<H", root, 9)[0]
        listing = root[11:11 + size].decode("utf-16-le")
        self.assertIn("Images:|jpg,jpeg,gif,png,bmp/", listing)
        self.assertIn("Other:|*/", listing)
        self.assertIn("Pictures:|*/", listing)
        # 1300 bytes of data that all need escaping: the request goes in frames.
        data = bytes([0x7E, 0xFF, 0x7D, 0x41]) * 325
        fields = text("Other") + text("x.bin") + struct.pack("<III", len(data), 0, 1) + data
        reply = link.ask(0x20, 0x85, fields)
        self.assertEqual(reply[2], 0xC5)
        with open(os.path.join(phone.root, "Other", "x.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        # Read back: the phone's reply comes in several frames, each asked for.
        reply = link.ask(0x20, 0x86, text("Other") + text("x.bin"))
        self.assertEqual(reply[2], 0xC6)
        self.assertGreater(link.frames, 1)
        self.assertTrue(reply.endswith(data))
        errors = phone.errors()
        self.assertNotIn("refused", errors, errors)

    def test_listing_in_parts_and_entry_information(self):
        phone, link = self.start()
        for i in range(7):
            with open(os.path.join(phone.root, "Other", "f%d.txt" % i), "wb") as f:
                f.write(b"x" * i)
        link.ask(0x00, 0x81, b"easyman\0")
        names, received, commands = [], 0, []
        while True:
            reply = link.ask(0x20, 0x83, struct.pack("<HBB", received, 0x22, 0) + text("Other"))
            commands.append(reply[2])
            size = struct.unpack_from("<H", reply, 15)[0]
            part = [n for n in reply[17:17 + size].decode("utf-16-le").split(":") if n]
            names += part
            received += len(part)
            if reply[2] != 0x43:
                break
        self.assertEqual(commands, [0x43, 0xC3])
        self.assertEqual(names, ["f%d.txt" % i for i in range(7)])
        info = link.ask(0x20, 0x84, text("Other") + text("f3.txt"))
        self.assertEqual(info[2], 0xC4)
        self.assertEqual(struct.unpack_from("<I", info, 33)[0], 3)

    def test_malformed_requests_are_refused_loudly(self):
        cases = [
            ("a bad escape", b"\xff\x7d\x41\x7e", "escape"),
            ("a text whose count runs past the end",
             b"\xff" + stuff(message(0x20, 0x84, 1, b"\x30A\0\0\0")) + b"\x7e", "runs past"),
            ("a message number out of turn",
             b"\xff" + stuff(message(0x20, 0x82, 9)) + b"\x7e", "message number"),
            ("an unknown command",
             b"\xff" + stuff(message(0x20, 0x99, 1)) + b"\x7e", "file command 99"),
            ("a frame longer than 635 stuffed bytes",
             b"\xff" + bytes(700) + b"\x7e", "at most 635"),
        ]
        for what, frame, said in cases:
            with self.subTest(what):
                phone, link = self.start()
                self.assertEqual(link.ask(0x00, 0x81, b"easyman\0")[2], 0xC1)
                link.line.write(frame)
                self.assertEqual(link.line.quiet(0.4), b"", "the phone answered " + what)
                self.assertIn(said, phone.errors())

    def test_uploads_outside_a_category_s_extensions_are_refused(self):
        phone, link = self.start()
        link.ask(0x00, 0x81, b"easyman\0")
        reply = link.ask(0x20, 0x85, text("Images") + text("song.mp3") + struct.pack("<III", 1, 0, 1) + b"x")
        self.assertNotEqual(reply[2], 0xC5)
        self.assertFalse(os.path.exists(os.path.join(phone.root, "Images", "song.mp3")))


if __name__ == "__main__":
    unittest.main()
