#!/usr/bin/env python3
"""How fast phonesim moves a large object (run by hand; not a test).

Starts phonesim on a scratch folder, then GETs and PUTs one object of SIZE
bytes (default 100 MB) at 32767-byte packets with a minimal client, checks
the bytes and prints the seconds of each direction.
  python3 tools/phonesim/bench_phonesim.py [SIZE]
"""

import hashlib
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FTP = bytes.fromhex("F9EC7BC4953C11D2984E525400DC9E09")
PACKET = 32767


class Link:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = bytearray(65535)

    def exchange(self, *parts):
        self.sock.sendmsg(parts)
        view = memoryview(self.buf)
        got = 0
        while got < 3 or got < ((self.buf[1] << 8) | self.buf[2]):
            need = 3 if got < 3 else ((self.buf[1] << 8) | self.buf[2])
            got += self.sock.recv_into(view[got:need])
        return view[:got]


def name_header(text):
    data = text.encode("utf-16-be") + b"\0\0"
    return struct.pack(">BH", 0x01, len(data) + 3) + data


def main():
    size = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000_000
    work = tempfile.mkdtemp(prefix="phonesim-bench-")
    root = os.path.join(work, "root")
    os.mkdir(root)
    data = os.urandom(size)
    with open(os.path.join(root, "big.bin"), "wb") as f:
        f.write(data)
    ready = os.path.join(work, "port")
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "phonesim.py"), "--root", root,
                             "--port", "0", "--ready-file", ready, "--bind", "127.0.0.1"])
    try:
        while not os.path.exists(ready):
            time.sleep(0.02)
        link = Link(int(open(ready).read()))
        rsp = link.exchange(struct.pack(">BHBBH", 0x80, 26, 0x10, 0, PACKET),
                            struct.pack(">BH", 0x46, 19) + FTP)
        cid = bytes(rsp[7:12])

        start = time.perf_counter()
        digest = hashlib.md5()
        request = cid + name_header("big.bin")
        request = struct.pack(">BH", 0x83, 3 + len(request)) + request
        while True:
            rsp = link.exchange(request)
            pos = 3
            while pos < len(rsp):
                hid = rsp[pos]
                if hid >> 6 >= 2:
                    pos += 2 if hid >> 6 == 2 else 5
                    continue
                hlen = (rsp[pos + 1] << 8) | rsp[pos + 2]
                if hid in (0x48, 0x49):
                    digest.update(rsp[pos + 3:pos + hlen])
                pos += hlen
            if rsp[0] != 0x90:
                break
            request = struct.pack(">BH", 0x83, 8) + cid
        get_seconds = time.perf_counter() - start
        assert rsp[0] == 0xA0 and digest.digest() == hashlib.md5(data).digest(), "GET damaged the object"

        start = time.perf_counter()
        view = memoryview(data)
        first = cid + name_header("up.bin") + struct.pack(">BI", 0xC3, size)
        sent = 0
        while True:
            room = PACKET - 3 - len(first) - 3
            chunk = view[sent:sent + room]
            sent += len(chunk)
            last = sent == size
            hid, op = (0x49, 0x82) if last else (0x48, 0x02)
            rsp = link.exchange(struct.pack(">BH", op, 3 + len(first) + 3 + len(chunk)), first,
                                struct.pack(">BH", hid, 3 + len(chunk)), chunk)
            first = b""
            if last or rsp[0] != 0x90:
                break
        put_seconds = time.perf_counter() - start
        assert rsp[0] == 0xA0, "PUT refused: 0x%02X" % rsp[0]
        with open(os.path.join(root, "up.bin"), "rb") as f:
            assert f.read() == data, "PUT damaged the object"
        print("phonesim %d bytes at %d-byte packets: GET %.2f s (%.0f MB/s), PUT %.2f s (%.0f MB/s)"
              % (size, PACKET, get_seconds, size / get_seconds / 1e6, put_seconds, size / put_seconds / 1e6))
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
