#!/usr/bin/env python3
"""The simulated Nokia on a DKU-5 cable, driven from outside: AT*NOKIAFBUS at
19200 baud, FBUS at 115200, the PhoNet channel handshake, OBEX inside PhoNet
messages, and the phone's loud refusal of malformed frames. The FBUS frames
and PhoNet messages are built here from the protocol, not taken from phonesim.

Run: python3 -m unittest discover -s tests/phonesim -p test_dku5.py -v
"""

import os
import time
import unittest

from test_cable import PhoneCase, obex, obex_connect, connection_id, hdr_bytes, body_of

CHECK_ERRORS = "bad FBUS frame"


def fbus_frame(kind, data, receiver=0x00, sender=0x10, damage=False):
    raw = bytes((0x1E, receiver, sender, kind, len(data) >> 8, len(data) & 0xFF)) + bytes(data)
    if len(data) % 2:
        raw += b"\0"
    even = odd = 0
    for i, b in enumerate(raw):
        if i % 2:
            odd ^= b
        else:
            even ^= b
    return raw + bytes((even ^ (0x01 if damage else 0), odd))


class FbusClient:
    """The computer's end: fragments out with our sequence numbers, every
    fragment of the phone acknowledged, every acknowledgement of the phone
    matched to a fragment we sent."""

    def __init__(self, line):
        self.line = line
        self.seq = 0
        self.buf = b""
        self.owed = []            # (type, seq & 15) the phone has still to acknowledge
        self.partial = None
        self.messages = []        # (type, data)
        self.acks_seen = 0
        self.fragments_sent = 0

    def send(self, kind, data, max_fragment=120):
        pieces = [data[i:i + max_fragment] for i in range(0, len(data), max_fragment)] or [b""]
        for i, piece in enumerate(pieces):
            seq = self.seq | (0x40 if i == 0 else 0)
            self.line.write(fbus_frame(kind, piece + bytes((len(pieces) - i, seq))))
            self.owed.append((kind, seq & 0x0F))
            self.fragments_sent += 1
            self.seq = (self.seq + 1) & 7

    def pump(self, timeout):
        chunk = self.line.read_some(timeout)
        if chunk is None:
            raise EOFError("the phone hung up")
        self.buf += chunk
        while len(self.buf) >= 6:
            assert self.buf[0] == 0x1E, "phone sent %s, no frame" % self.buf[:16].hex(" ")
            n = (self.buf[4] << 8) | self.buf[5]
            assert n <= 122, "phone frame of %d bytes" % n
            whole = 6 + n + (n & 1) + 2
            if len(self.buf) < whole:
                return
            raw, self.buf = self.buf[:whole], self.buf[whole:]
            assert raw == fbus_frame(raw[3], raw[6:6 + n], receiver=0x10, sender=0x00), \
                "phone frame %s has wrong checks or addresses" % raw.hex(" ")
            self.on_frame(raw[3], raw[6:6 + n])

    def on_frame(self, kind, data):
        if kind == 0x7F:
            key = (data[0], data[1] & 0x0F)
            assert key in self.owed, "phone acknowledged %r, which we did not send" % (key,)
            self.owed.remove(key)
            self.acks_seen += 1
            return
        count, seq = data[-2], data[-1]
        self.line.write(fbus_frame(0x7F, bytes((kind, seq & 0x0F))))
        if seq & 0x40:
            self.partial = [kind, count, b""]
        assert self.partial and self.partial[0] == kind and self.partial[1] == count, "fragment out of order"
        self.partial[2] += data[:-2]
        self.partial[1] -= 1
        if self.partial[1] == 0:
            self.messages.append((kind, self.partial[2]))
            self.partial = None

    def receive(self, kind, mid=None, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            for i, (k, d) in enumerate(self.messages):
                if k == kind and (mid is None or d[3] == mid):
                    del self.messages[i]
                    return d
            left = deadline - time.monotonic()
            assert left > 0, "no message %02X/%s; have %r" % (kind, mid, self.messages)
            self.pump(min(left, 0.2))

    def settle(self, timeout=5):
        """Waits until the phone acknowledged everything we sent."""
        deadline = time.monotonic() + timeout
        while self.owed:
            assert time.monotonic() < deadline, "phone never acknowledged %r" % self.owed
            self.pump(0.1)


def switch_to_fbus(phone):
    line = phone.open(19200)
    line.write(b"AT&F\r\n")
    assert line.read_until(lambda d: d.endswith(b"\r\nOK\r\n")) == b"AT&F\r\r\nOK\r\n"
    line.write(b"AT*NOKIAFBUS\r\n")
    line.read_until(lambda d: d.endswith(b"\r\nOK\r\n"))
    time.sleep(0.1)
    line.set_speed(115200)
    line.write(b"\x55" * 8)
    return line, FbusClient(line)


def open_channel(client):
    client.send(0xDA, bytes.fromhex("00 01 01 00"))
    client.send(0x10, bytes.fromhex("00 01 00 10 06 01 02 0A 14 17 39"))
    client.send(0x1B, bytes.fromhex("00 01 00 15 01 00"))
    client.receive(0x1B, 0x16)
    client.send(0xDB, bytes.fromhex("00 01 01 05 00 00 00 07 05 D9 10 01 00 00"))
    assert client.receive(0xDB)[4] == 0
    offer = client.receive(0xD9, 0x40)[4]
    client.send(0xD9, bytes((0x00, 0x01, 0x01, 0x41, offer, 0x00)))
    p = client.receive(0xD9, 0x61)[4]
    client.send(0xD9, bytes((0x00, 0x01, 0x01, 0x60, p, 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF)))
    p = client.receive(0xD9, 0x46)[4]
    client.send(0xD9, bytes((0x00, 0x01, 0x01, 0x47, p, 0x00)))
    return client.receive(0xD9, 0x64)[4]


def phonet_exchange(client, channel):
    def exchange(packet):
        client.send(0xD9, bytes((0x00, 0x01, 0x00, 0x20, channel)) + packet)
        answer = b""
        while len(answer) < 3 or len(answer) < ((answer[1] << 8) | answer[2]):
            d = client.receive(0xD9, 0x20)
            assert d[4] == channel, "answer on channel %02X" % d[4]
            answer += d[5:]
        assert len(answer) == (answer[1] << 8) | answer[2], "more than the answer's length"
        return answer
    return exchange


class Dku5Tests(PhoneCase):
    def test_handshake_listing_and_transfer_both_ways(self):
        phone = self.phone("nokia-dku5")
        line, client = switch_to_fbus(phone)
        channel = open_channel(client)
        exchange = phonet_exchange(client, channel)
        rsp = exchange(obex_connect(8000))
        self.assertEqual(rsp[0], 0xA0)
        cid = connection_id(rsp)
        listing, request = b"", obex(0x83, cid + hdr_bytes(0x42, b"x-obex/folder-listing\0"))
        while True:
            rsp = exchange(request)
            listing += body_of(rsp)
            if rsp[0] != 0x90:
                break
            request = obex(0x83, cid)
        self.assertEqual(rsp[0], 0xA0)
        self.assertIn(b'name="notes.txt"', listing)
        # A PUT of 1000 bytes leaves as one message of nine fragments; the GET
        # answer comes back in fragments too.
        content = bytes((i * 13) & 0xFF for i in range(1000))
        put = obex(0x82, cid + hdr_bytes(0x01, "big.bin\0".encode("utf-16-be")) + hdr_bytes(0x49, content))
        self.assertEqual(exchange(put)[0], 0xA0)
        with open(os.path.join(phone.root, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), content)
        got = exchange(obex(0x83, cid + hdr_bytes(0x01, "big.bin\0".encode("utf-16-be"))))
        self.assertEqual(got[0], 0xA0)
        self.assertEqual(body_of(got), content)
        client.settle()
        # Every fragment acknowledged once, the PUT's nine among them.
        self.assertGreater(client.fragments_sent, 16)
        self.assertEqual(client.acks_seen, client.fragments_sent)
        # Release the channel, then leave FBUS mode.
        client.send(0xDB, bytes.fromhex("00 01 01 07 00 00 00 07 05 D9 10 01 00 00"))
        self.assertEqual(client.receive(0xDB)[4], 0)
        self.assertEqual(client.receive(0xD9, 0x42)[4], channel)
        client.send(0xD9, bytes((0x00, 0x01, 0x01, 0x43, channel, 0x00)))
        client.send(0xD7, bytes.fromhex("00 00 05 12 04 00"))
        time.sleep(0.3)
        self.assertEqual(phone.errors().count(CHECK_ERRORS), 0, phone.errors())
        log = "\n".join(phone.log_lines())
        self.assertIn("mode obex over PhoNet", log)
        self.assertIn("mode command (FBUS left)", log)

    def test_some_acknowledgements_come_after_the_answer(self):
        phone = self.phone("nokia-dku5")
        line, client = switch_to_fbus(phone)
        open_channel(client)
        # The phone holds back the acknowledgements of every other message until
        # it has answered, or until our next message: the answer to the query then
        # arrives while that message is still unacknowledged.
        client.send(0x1B, bytes.fromhex("00 01 00 15 01 00"))
        before = list(client.owed)
        client.receive(0x1B, 0x16)
        client.settle()
        self.assertTrue(before)

    def test_malformed_frames_are_refused_loudly(self):
        cases = [
            ("damaged check byte", fbus_frame(0xD9, b"\x00\x01\x00\x20\x0B\x01\x40", damage=True), "check bytes"),
            ("acknowledgement of nothing", fbus_frame(0x7F, b"\xD9\x05"), "which we did not send"),
            ("length beyond a fragment", bytes.fromhex("1E 00 10 D9 01 00"), "frame length"),
            ("junk between frames", b"hello", "no frame"),
        ]
        for name, raw, complaint in cases:
            with self.subTest(name):
                phone = self.phone("nokia-dku5")
                line, client = switch_to_fbus(phone)
                client.send(0x1B, bytes.fromhex("00 01 00 15 01 00"))
                client.receive(0x1B, 0x16)
                line.write(raw)
                time.sleep(0.3)
                self.assertIn(complaint, phone.errors())
                # Still in FBUS mode and still answering.
                client.send(0x1B, bytes.fromhex("00 01 00 15 01 00"))
                client.receive(0x1B, 0x16)

    def test_fbus_at_the_old_speed_is_not_heard(self):
        phone = self.phone("nokia-dku5")
        line = phone.open(19200)
        line.write(b"AT*NOKIAFBUS\r\n")
        line.read_until(lambda d: d.endswith(b"\r\nOK\r\n"))
        client = FbusClient(line)
        client.send(0x1B, bytes.fromhex("00 01 00 15 01 00"))
        self.assertEqual(line.quiet(0.5), b"")
        self.assertTrue(any("fbus noise" in l for l in phone.log_lines()))


if __name__ == "__main__":
    unittest.main()
