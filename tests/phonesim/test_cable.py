#!/usr/bin/env python3
"""The simulated phone on a pseudo-terminal, driven from outside: each maker's
probe and switch sequence over AT, then OBEX over the plain stream and over
Siemens' binary framing. The AT exchange, the OBEX packets and the binary
frames are built here from the protocols, not taken from phonesim.

Run: python3 -m unittest discover -s tests/phonesim -p test_cable.py -v
"""

import os
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import tty
import unittest
import xml.etree.ElementTree as ET

from test_phonesim import PHONESIM, PYTHON, end_process

HERE = os.path.dirname(os.path.abspath(__file__))

FTP = bytes.fromhex("F9EC7BC4953C11D2984E525400DC9E09")
BFB_ACK = bytes.fromhex("16 02 14 01 FE")
FBUS_WAKE = bytes.fromhex("1E 00 10 D7 00 08 00 00 05 12 04 00 01 40 0B 8C")


# -- the computer's side of the line ------------------------------------------

class Line:
    """The slave side of the phone's pty, opened raw as a serial client would."""

    def __init__(self, path, speed=115200):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.pending = b""
        tty.setraw(self.fd)
        self.set_speed(speed)

    def set_speed(self, rate):
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = getattr(termios, "B%d" % rate)
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def write(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.fd], [], 5)
            n = os.write(self.fd, view)
            view = view[n:]

    def read_some(self, timeout):
        """Bytes waiting within timeout; b"" on silence; None once the phone hung up."""
        if not select.select([self.fd], [], [], timeout)[0]:
            return b""
        try:
            return os.read(self.fd, 65536) or None
        except BlockingIOError:
            return b""
        except OSError:
            return None

    def read_until(self, done, timeout=5):
        """Everything received once done(received) holds."""
        deadline = time.monotonic() + timeout
        while not done(self.pending):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("phone said only %r" % self.pending)
            chunk = self.read_some(left)
            if chunk is None:
                raise EOFError("line hung up after %r" % self.pending)
            self.pending += chunk
        data, self.pending = self.pending, b""
        return data

    def read_exact(self, n, timeout=5):
        data = self.read_until(lambda d: len(d) >= n, timeout)
        data, self.pending = data[:n], data[n:]
        return data

    def quiet(self, seconds=0.5):
        """What arrives within seconds; a phone that should say nothing must leave it empty."""
        data = b""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            chunk = self.read_some(deadline - time.monotonic())
            if chunk:
                data += chunk
        return data

    def at(self, command):
        """One command; the whole reply up to its final result, echo included."""
        self.write(command)
        finals = (b"\r\nOK\r\n", b"\r\nERROR\r\n", b"\r\nCONNECT\r\n")
        return self.read_until(lambda d: d.endswith(finals))


def second_line(reply):
    return reply.split(b"\r\n")[1]


# -- OBEX, framed by hand -------------------------------------------------------

def obex(op, payload=b"", fixed=b""):
    return struct.pack(">BH", op, 3 + len(fixed) + len(payload)) + fixed + payload


def hdr_bytes(hid, data):
    return struct.pack(">BH", hid, 3 + len(data)) + data


def obex_connect(max_packet):
    return obex(0x80, hdr_bytes(0x46, FTP), struct.pack(">BBH", 0x10, 0, max_packet))


def connection_id(rsp):
    # CONNECT answer: code, length, version, flags, max packet, then headers.
    i = 7
    while i < len(rsp):
        hid = rsp[i]
        if hid == 0xCB:
            return rsp[i:i + 5]
        if hid >> 6 in (0, 1):
            i += struct.unpack(">H", rsp[i + 1:i + 3])[0]
        else:
            i += 2 if hid >> 6 == 2 else 5
    raise AssertionError("CONNECT answer without a Connection Id: %s" % rsp.hex())


def body_of(rsp):
    out, i = b"", 3
    while i < len(rsp):
        hid = rsp[i]
        if hid >> 6 in (0, 1):
            size = struct.unpack(">H", rsp[i + 1:i + 3])[0]
            if hid in (0x48, 0x49):
                out += rsp[i + 3:i + size]
            i += size
        else:
            i += 2 if hid >> 6 == 2 else 5
    return out


def list_root(exchange, max_packet=1024):
    """CONNECT to Folder Browsing and GET the root listing; the entry names."""
    rsp = exchange(obex_connect(max_packet))
    assert rsp[0] == 0xA0, "CONNECT answered %s" % rsp.hex()
    cid = connection_id(rsp)
    data = b""
    request = obex(0x83, cid + hdr_bytes(0x42, b"x-obex/folder-listing\0"))
    packets = 0
    while True:
        rsp = exchange(request)
        packets += 1
        assert rsp[0] in (0x90, 0xA0), "GET answered %s" % rsp.hex()
        data += body_of(rsp)
        if rsp[0] == 0xA0:
            break
        request = obex(0x83, cid)
    return {el.get("name") for el in ET.fromstring(data)}, packets


def plain_exchange(line):
    def exchange(packet):
        line.write(packet)
        head = line.read_exact(3)
        return head + line.read_exact(struct.unpack(">H", head[1:3])[0] - 3)
    return exchange


# -- Siemens binary framing ---------------------------------------------------

def _fcs_table():
    table = []
    for n in range(256):
        v = n
        for _ in range(8):
            v = (v >> 1) ^ 0x8408 if v & 1 else v >> 1
        table.append(v)
    return table


FCS_TABLE = _fcs_table()


def fcs(data):
    v = 0xFFFF
    for b in data:
        v = (v >> 8) ^ FCS_TABLE[(v ^ b) & 0xFF]
    return ~v & 0xFFFF


assert fcs(b"123456789") == 0x906E  # the published FCS-16 check value


def links(data, kind=0x16):
    out = b""
    for i in range(0, len(data), 32):
        chunk = data[i:i + 32]
        out += bytes((kind, len(chunk), kind ^ len(chunk))) + chunk
    return out


def pc_frame(seq, packet, corrupt_fcs=False):
    first = 0x02 if seq == 0 else 0x03
    covered = bytes((seq,)) + struct.pack(">H", len(packet)) + packet
    value = fcs(covered) ^ (0x0101 if corrupt_fcs else 0)
    return bytes((first, 0xFF ^ first)) + covered + struct.pack("<H", value)


class BinaryLink:
    """The computer's end of binary mode: own sequence numbers, every answer acknowledged."""

    def __init__(self, line):
        self.line = line
        self.seq = 0
        self.frames = []          # (link frame sizes, data frame) of every answer

    def read_link(self):
        head = self.line.read_exact(3)
        assert head[0] == 0x16 and head[2] == 0x16 ^ head[1] and head[1] <= 32, head.hex()
        return self.line.read_exact(head[1])

    def exchange(self, packet, ack=True):
        self.line.write(links(pc_frame(self.seq, packet)))
        self.seq = (self.seq + 1) & 0xFF
        assert self.read_link()[:1] == b"\x01", "the phone did not acknowledge the request"
        sizes, frame = [], b""
        while len(frame) < 7 or len(frame) < 5 + struct.unpack(">H", frame[3:5])[0] + 2:
            chunk = self.read_link()
            sizes.append(len(chunk))
            frame += chunk
        if ack:
            self.line.write(BFB_ACK)
        self.frames.append((sizes, frame))
        size = struct.unpack(">H", frame[3:5])[0]
        assert len(frame) == 5 + size + 2, "bytes beyond the data frame"
        packet = frame[5:5 + size]
        assert struct.unpack("<H", frame[-2:])[0] == fcs(frame[2:-2]), "answer FCS is wrong"
        assert len(packet) == struct.unpack(">H", packet[1:3])[0], "data frame and OBEX lengths differ"
        return packet


# -- the phone process ------------------------------------------------------------

class Phone:
    def __init__(self, maker, *options):
        self.dir = tempfile.mkdtemp(prefix="phonesim-cable-")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(os.path.join(self.root, "Pictures"))
        with open(os.path.join(self.root, "notes.txt"), "wb") as f:
            f.write(b"cable\n")
        self.link = os.path.join(self.dir, "com5")
        self.ready = os.path.join(self.dir, "ready")
        self.log = os.path.join(self.dir, "log")
        self.stderr = open(os.path.join(self.dir, "stderr"), "w+b")
        self.proc = subprocess.Popen(
            [PYTHON, PHONESIM, "--cable", maker, "--pty-link", self.link, "--root", self.root,
             "--ready-file", self.ready, "--log", self.log] + list(options),
            stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("phonesim did not get ready")
            time.sleep(0.02)
        self.lines = []

    def open(self, speed=115200):
        line = Line(self.link, speed)
        self.lines.append(line)
        return line

    def log_lines(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def stop(self):
        for line in getattr(self, "lines", []):
            line.close()
        end_process(self.proc)
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.proc.returncode


class PhoneCase(unittest.TestCase):
    def phone(self, maker, *options):
        phone = Phone(maker, *options)
        self.addCleanup(lambda: self.assertEqual(phone.stop(), 0))
        return phone


# -------------------------------------------------------------------------------

OK = b"\r\nOK\r\n"

# Each maker: the probe commands with the exact replies (echo first), then
# the switch commands up to OBEX mode, as the computer sends them.
MAKERS = [
    ("se",
     [(b"AT+CGMI\r\n", b"AT+CGMI\r\r\nSONY ERICSSON\r\n" + OK),
      (b"AT+GMM\r\n", b"AT+GMM\r\r\nSony Ericsson K750i\r\n" + OK),
      (b"AT*EOBEX=?\r\n", b"AT*EOBEX=?\r\r\n*EOBEX: (0)\r\n" + OK)],
     [(b"AT+CGMI\r\n", None), (b"AT+GMM\r\n", None),
      (b"AT*EOBEX\r\n", b"AT*EOBEX\r\r\nCONNECT\r\n")]),
    ("siemens",
     [(b"AT+CGMI\r\n", b"AT+CGMI\r\r\nSIEMENS\r\n" + OK),
      (b"AT+CGMM\r\n", b"AT+CGMM\r\r\nS65\r\n" + OK),
      (b"AT^SQWE=0\r\n", b"AT^SQWE=0\r" + OK)],
     [(b"AT&F\r\n", b"AT&F\r" + OK), (b"AT+CGMI\r\n", None), (b"AT+CGMM\r\n", None),
      (b"AT^SQWE=3\r\n", b"AT^SQWE=3\r" + OK)]),
    ("motorola",
     [(b"AT\r\n", b"AT\r" + OK),
      (b"AT+MODE=2\r\n", b"AT+MODE=2\r" + OK),
      (b"AT+CGMI\r\n", b'AT+CGMI\r\r\n+CGMI: "Motorola CE, Copyright 2000"\r\n' + OK),
      (b"AT+CGMM\r\n", b'AT+CGMM\r\r\n+CGMM: "GSM900","GSM1800","GSM1900","MODEL=V3"\r\n' + OK),
      (b"AT+MODE=0\r\n", b"AT+MODE=0\r" + OK)],
     [(b"AT+MODE=2\r\n", None), (b"AT+CGMI\r\n", None), (b"AT+CGMM\r\n", None),
      (b"AT+MODE=22\r\n", b"AT+MODE=22\r" + OK)]),
    ("sharp",
     [(b"AT\r", b"AT\r" + OK),
      (b"AT+CGMI\r\n", b"AT+CGMI\r\r\nSHARP\r\n" + OK),
      (b"AT+CGMM\r\n", b"AT+CGMM\r\r\nGX30\r\n" + OK)],
     [(b"AT\r\n", None), (b"AT+CGMI\r\n", None), (b"AT+CGMM\r\n", None),
      (b"AT+XLNK\r\n", b"AT+XLNK\r" + OK)]),
    ("generic",
     [(b"AT\r\n", b"AT\r" + OK),
      (b"AT+GMI\r\n", b"AT+GMI\r\r\nPhilips\r\n" + OK),
      (b"AT+GMM\r\n", b"AT+GMM\r\r\nXenium 9@9\r\n" + OK),
      (b"AT+CPROT=?\r\n", b"AT+CPROT=?\r\r\n+CPROT: (0)\r\n" + OK)],
     [(b"AT+GMI\r\n", None), (b"AT+GMM\r\n", None),
      (b"AT+CPROT=0\r\n", b"AT+CPROT=0\r\r\nCONNECT\r\n")]),
    ("nokia-at",
     [(b"AT&F\r\n", b"AT&F\r" + OK), (b"ATE1\r\n", b"ATE1\r" + OK),
      (b"ATI3\r\n", b"ATI3\r\r\nNokia 6230\r\n" + OK),
      # No way into OBEX over AT.
      (b"AT*EOBEX\r\n", b"AT*EOBEX\r\r\nERROR\r\n"), (b"AT+CPROT=0\r\n", b"AT+CPROT=0\r\r\nERROR\r\n")],
     None),
    ("plain", [], []),
]


class MakerTests(PhoneCase):
    def test_probe_then_switch_then_folder_listing(self):
        for maker, probe, switch in MAKERS:
            with self.subTest(maker=maker):
                phone = self.phone(maker)
                # Detection and connection open the port separately, as the client does.
                line = phone.open()
                for command, expected in probe:
                    self.assertEqual(line.at(command), expected, command)
                line.close()
                if switch is None:
                    continue
                line = phone.open()
                for command, expected in switch:
                    reply = line.at(command)
                    if expected is not None:
                        self.assertEqual(reply, expected, command)
                names, _ = list_root(plain_exchange(line))
                self.assertEqual(names, {"Pictures", "notes.txt"})
                log = phone.log_lines()
                self.assertIn("mode obex (#1)", log)
                self.assertTrue(any(l.startswith("#1 req GET-final 0x83") for l in log), log)

    def test_unknown_command_refused_command_and_echo_off(self):
        phone = self.phone("se", "--refuse", "at*eobex=?", "--model", "W810i")
        line = phone.open()
        self.assertEqual(line.at(b"AT+FOO\r\n"), b"AT+FOO\r\r\nERROR\r\n")
        self.assertEqual(line.at(b"AT*EOBEX=?\r\n"), b"AT*EOBEX=?\r\r\nERROR\r\n")
        self.assertEqual(line.at(b"ATE0\r\n"), b"ATE0\r" + OK)
        self.assertEqual(line.at(b"at+gmm\r\n"), b"\r\nW810i\r\n" + OK)
        self.assertEqual(line.at(b"AT&F\r\n"), OK)
        self.assertEqual(line.at(b"AT+GMM\r\n"), b"AT+GMM\r\r\nW810i\r\n" + OK)

    def test_motorola_without_model_field(self):
        phone = self.phone("motorola", "--model", "")
        line = phone.open()
        self.assertNotIn(b"MODEL=", second_line(line.at(b"AT+CGMM\r\n")))

    def test_nokia_wakeup_frame_is_junk_and_logged(self):
        phone = self.phone("nokia-at", "--model", "RM-1")
        line = phone.open(19200)
        self.assertEqual(second_line(line.at(b"ATI3\r\n")), b"RM-1")
        line.set_speed(115200)
        line.write(FBUS_WAKE)
        self.assertEqual(line.quiet(0.3), b"")
        line.set_speed(19200)
        self.assertEqual(line.at(b"AT&F\r\n"), b"AT&F\r" + OK)
        log = phone.log_lines()
        self.assertIn("at 19200 junk " + FBUS_WAKE.hex(" ").upper(), log)
        self.assertIn('at 19200 > "\\r\\nRM-1\\r\\n\\r\\nOK\\r\\n"', log)


class SiemensTests(PhoneCase):
    def switch_to_binary(self, phone):
        line = phone.open()
        for command in (b"AT&F\r\n", b"AT+CGMI\r\n", b"AT+CGMM\r\n"):
            self.assertTrue(line.at(command).endswith(OK))
        self.assertEqual(line.at(b"AT^SQWE=3\r\n"), b"AT^SQWE=3\r\r\nERROR\r\n")
        line.set_speed(57600)
        self.assertEqual(line.at(b"AT^SQWE=0\r\n"), b"AT^SQWE=0\r" + OK)
        self.assertEqual(line.at(b"AT^SBFB=1\r\n"), b"AT^SBFB=1\r" + OK)
        return line

    def test_binary_mode_listing_and_leaving(self):
        phone = self.phone("siemens-binary")
        line = self.switch_to_binary(phone)
        link = BinaryLink(line)
        # 255-byte packets make the listing come in several answers, so the
        # sequence numbers and acknowledgements run over more than one frame.
        names, packets = list_root(link.exchange, max_packet=255)
        self.assertEqual(names, {"Pictures", "notes.txt"})
        self.assertGreater(packets, 1)
        self.assertEqual([f[2] for _, f in link.frames], list(range(len(link.frames))))
        self.assertEqual([f[:2] for _, f in link.frames], [b"\x02\xFD"] + [b"\x03\xFC"] * (len(link.frames) - 1))
        for sizes, frame in link.frames:
            self.assertEqual(sum(sizes), len(frame))
            self.assertTrue(all(s == 32 for s in sizes[:-1]) and 0 < sizes[-1] <= 32, sizes)
        line.write(bytes.fromhex("06 0A 0C") + b"AT^SQWE=2\r")
        self.assertEqual(line.read_exact(9), bytes.fromhex("06 06 00") + OK)
        self.assertEqual(line.at(b"AT\r\n"), b"AT\r" + OK)
        log = phone.log_lines()
        self.assertIn("at 57600 < \"AT^SBFB=1\\r\"", log)
        self.assertIn("mode obex binary (#1)", log)
        self.assertIn("mode command (AT^SQWE=2)", log)

    def test_bad_frames_are_not_acknowledged(self):
        phone = self.phone("siemens-binary")
        line = self.switch_to_binary(phone)
        connect = obex_connect(1024)
        bad = [
            ("FCS", links(pc_frame(0, connect, corrupt_fcs=True))),
            ("sequence", links(pc_frame(1, connect))),
            ("complement", links(b"\x02\xFC" + pc_frame(0, connect)[2:])),
            ("link check", b"\x16\x05\x00"),
        ]
        for what, data in bad:
            with self.subTest(what):
                line.write(data)
                self.assertEqual(line.quiet(0.3), b"")
        # The phone still expects sequence 0: a good frame goes through.
        link = BinaryLink(line)
        rsp = link.exchange(connect, ack=False)
        self.assertEqual(rsp[0], 0xA0)
        # The next request before the answer was acknowledged is ignored ...
        disconnect = links(pc_frame(1, obex(0x81, connection_id(rsp))))
        line.write(disconnect)
        self.assertEqual(line.quiet(0.3), b"")
        # ... and taken once the acknowledgement came.
        line.write(BFB_ACK + disconnect)
        self.assertEqual(line.read_exact(5), BFB_ACK)
        self.assertEqual(phone.errors().count("bad binary frame"), len(bad) + 1)

    def test_plus_plus_plus_leaves_obex_mode(self):
        phone = self.phone("siemens")
        line = phone.open()
        self.assertEqual(line.at(b"AT^SQWE=3\r\n"), b"AT^SQWE=3\r" + OK)
        self.assertEqual(plain_exchange(line)(obex_connect(1024))[0], 0xA0)
        line.write(b"+++")
        self.assertEqual(line.at(b"AT+CGMM\r\n"), b"AT+CGMM\r\r\nS65\r\n" + OK)
        self.assertIn('mode command ("+++")', phone.log_lines())


class ReplyPieceTests(PhoneCase):
    """--reply-pieces: the phone writes a reply in pieces with pauses between,
    the way real phones do, and OBEX answers never overtake a reply's tail."""

    def timed_chunks(self, line, total, timeout=5):
        """(seconds since the call, bytes) of each read until `total` bytes came."""
        start = time.monotonic()
        chunks, got = [], 0
        while got < total:
            self.assertLess(time.monotonic() - start, timeout, "only %r" % chunks)
            chunk = line.read_some(timeout)
            self.assertIsNotNone(chunk, "the phone hung up")
            if chunk:
                chunks.append((time.monotonic() - start, chunk))
                got += len(chunk)
        return chunks

    def test_connect_line_ends_after_a_gap(self):
        for maker, command in (("se", b"AT*EOBEX\r\n"), ("generic", b"AT+CPROT=0\r\n")):
            with self.subTest(maker=maker):
                phone = self.phone(maker, "--reply-pieces", "lines", "--reply-gap-ms", "150")
                line = phone.open()
                line.write(command)
                expected = command[:-1] + b"\r\nCONNECT\r\n"
                chunks = self.timed_chunks(line, len(expected))
                self.assertEqual(b"".join(c for _, c in chunks), expected)
                # The word, then after a pause its line end: a reader that stops at
                # "CONNECT" finds the line end waiting later.
                word_at = next(t for t, c in chunks if c.endswith(b"CONNECT") or b"CONNECT" in c)
                end_at = chunks[-1][0]
                # Arriving as a read of its own is what shows the gap; how long the
                # gap looks depends on how busy the machine is, so it is not timed.
                self.assertEqual(chunks[-1][1], b"\r\n")
                self.assertGreater(end_at, word_at)
                names, _ = list_root(plain_exchange(line))
                self.assertEqual(names, {"Pictures", "notes.txt"})

    def test_obex_answer_waits_for_the_reply_to_end(self):
        phone = self.phone("se", "--reply-pieces", "lines", "--reply-gap-ms", "100")
        line = phone.open()
        # OBEX CONNECT at once behind the switch, as a client that does not wait
        # for the line end sends it.
        line.write(b"AT*EOBEX\r\n" + obex_connect(1024))
        reply = b"AT*EOBEX\r\r\nCONNECT\r\n"
        self.assertEqual(line.read_exact(len(reply)), reply)
        head = line.read_exact(3)
        self.assertEqual(head[0], 0xA0)
        line.read_exact(struct.unpack(">H", head[1:3])[0] - 3)

    def test_bytes_one_at_a_time(self):
        phone = self.phone("se", "--reply-pieces", "bytes", "--reply-gap-ms", "30")
        line = phone.open()
        line.write(b"AT+GMM\r\n")
        expected = b"AT+GMM\r\r\nSony Ericsson K750i\r\n" + OK
        chunks = self.timed_chunks(line, len(expected), timeout=10)
        self.assertEqual(b"".join(c for _, c in chunks), expected)
        # Each byte on its own, 30 ms apart: the whole reply takes its gaps.
        self.assertGreaterEqual(chunks[-1][0] - chunks[0][0], 0.03 * (len(expected) - 1) * 0.9)
        self.assertGreater(len(chunks), len(expected) // 2)


class LineTests(PhoneCase):
    def test_silent_phone_answers_nothing(self):
        phone = self.phone("silent")
        line = phone.open()
        line.write(b"AT\r\nAT+CGMI\r\n")
        self.assertEqual(line.quiet(0.5), b"")
        self.assertIn('at 115200 ignored "AT+CGMI\\r" (silent phone)', phone.log_lines())

    def test_answer_baud(self):
        phone = self.phone("generic", "--answer-baud", "9600,460800")
        line = phone.open(115200)
        line.write(b"AT\r\n")
        self.assertEqual(line.quiet(0.3), b"")
        for rate in (9600, 460800):
            line.set_speed(rate)
            self.assertEqual(line.at(b"AT\r\n"), b"AT\r" + OK)
        log = phone.log_lines()
        self.assertIn('at 115200 ignored "AT\\r" (answers at 9600,460800 only)', log)
        self.assertIn('at 9600 < "AT\\r"', log)
        self.assertIn('at 460800 < "AT\\r"', log)

    def test_hangup_fault_cuts_the_line(self):
        connect = obex_connect(1024)
        phone = self.phone("plain", "--fault", "hangup-after=%d" % (len(connect) + 5))
        line = phone.open()
        line.write(connect)
        got = b""
        while True:
            chunk = line.read_some(5)
            self.assertNotEqual(chunk, b"", "the phone neither answered nor hung up")
            if chunk is None:
                break
            got += chunk
        self.assertEqual(len(got), 5)
        self.assertEqual(got[0], 0xA0)
        self.assertFalse(os.path.lexists(phone.link))
        self.assertIn("fault hangup-after=%d: line hung up after %d OBEX bytes"
                      % (len(connect) + 5, len(connect) + 5), phone.log_lines())

    def test_usage_errors(self):
        for options in (["--cable", "se"],
                        ["--cable", "nokia", "--pty-link", "/tmp/x"],
                        ["--pty-link", "/tmp/x"],
                        ["--cable", "se", "--pty-link", "/tmp/x", "--answer-baud", "12345"],
                        ["--cable", "se", "--pty-link", "/tmp/x", "--fault", "hangup-after=x"],
                        ["--cable", "se", "--pty-link", "/tmp/x", "--reply-pieces", "words"],
                        ["--cable", "se", "--pty-link", "/tmp/x", "--reply-gap-ms", "20"],
                        ["--cable", "se", "--pty-link", "/tmp/x", "--reply-pieces", "lines",
                         "--reply-gap-ms", "-1"],
                        ["--reply-pieces", "lines"]):
            with self.subTest(options=options):
                result = subprocess.run([PYTHON, PHONESIM, "--root", HERE] + options,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 2, result.stderr)


if __name__ == "__main__":
    unittest.main()
