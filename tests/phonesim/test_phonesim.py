#!/usr/bin/env python3
"""Checks of the simulated phone from outside: a real OBEX client (obexftp) and
a raw-socket client written here, independent of phonesim's own codec.

Run: python3 -m unittest discover -s tests/phonesim -v   (or tests/phonesim/selftest.sh)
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
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
PHONESIM = os.path.join(REPO, "tools", "phonesim", "phonesim.py")
SAMPLE = os.path.join(REPO, "tools", "phonesim", "sample-content")
PYTHON = os.environ.get("PHONESIM_PYTHON", "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable)

FTP = bytes.fromhex("F9EC7BC4953C11D2984E525400DC9E09")
CONNECT, DISCONNECT, PUT, PUT_FINAL, GET, GET_FINAL, SETPATH, ACTION, ABORT = (
    0x80, 0x81, 0x02, 0x82, 0x03, 0x83, 0x85, 0x86, 0xFF)


def ipv6_loopback_works():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


# -- our own encoding of OBEX, written from the protocol, not from phonesim --

def h_unicode(hid, text, terminator=True):
    data = text.encode("utf-16-be") + (b"\0\0" if terminator and text else b"")
    return struct.pack(">BH", hid, 3 + len(data)) + data


def h_bytes(hid, data):
    return struct.pack(">BH", hid, 3 + len(data)) + data


def h_u32(hid, value):
    return struct.pack(">BI", hid, value)


def name(text):
    return h_unicode(0x01, text)


def mime(text):
    return h_bytes(0x42, text.encode("ascii") + b"\0")


def body(data):
    return h_bytes(0x48, data)


def end_of_body(data=b""):
    return h_bytes(0x49, data)


def length(n):
    return h_u32(0xC3, n)


def packet(op, payload=b"", fixed=b""):
    return struct.pack(">BH", op, 3 + len(fixed) + len(payload)) + fixed + payload


def parse_headers(data):
    out = []
    i = 0
    while i < len(data):
        hid = data[i]
        kind = hid >> 6
        if kind == 2:
            out.append((hid, data[i + 1]))
            i += 2
        elif kind == 3:
            out.append((hid, data[i + 1:i + 5]))
            i += 5
        else:
            size = struct.unpack(">H", data[i + 1:i + 3])[0]
            assert size >= 3 and i + size <= len(data), "phone sent a broken header walk"
            out.append((hid, data[i + 3:i + size]))
            i += size
    return out


def end_process(proc):
    """Asks a phone we started to end, and kills it after 10 s if it has not."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Response:
    def __init__(self, raw, connect=False):
        self.raw = raw
        self.code = raw[0]
        offset = 7 if connect and len(raw) >= 7 else 3
        self.fixed = raw[3:offset]
        self.headers = parse_headers(raw[offset:])

    def get(self, hid):
        return [v for h, v in self.headers if h == hid]

    def first(self, hid):
        found = self.get(hid)
        return found[0] if found else None


def triples(data):
    out = {}
    i = 0
    while i < len(data):
        out[data[i]] = data[i + 2:i + 2 + data[i + 1]]
        i += 2 + data[i + 1]
    return out


class Client:
    """A bare OBEX client over TCP, sending exactly the bytes it is told to."""

    def __init__(self, port, host="127.0.0.1", timeout=10):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect((host, port))
        self.cid = b""
        self.max = 255

    def close(self):
        self.sock.close()

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("phone closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def recv_packet(self, connect=False):
        head = self.recv_exact(3)
        size = struct.unpack(">H", head[1:3])[0]
        return Response(head + self.recv_exact(size - 3), connect)

    def send(self, raw):
        self.sock.sendall(raw)

    def request(self, op, payload=b"", fixed=b""):
        self.send(packet(op, payload, fixed))
        return self.recv_packet(connect=op == CONNECT)

    def connect(self, target=FTP, max_packet=65535, extra=b""):
        payload = (h_bytes(0x46, target) if target else b"") + extra
        rsp = self.request(CONNECT, payload, struct.pack(">BBH", 0x10, 0, max_packet))
        if rsp.code == 0xA0:
            self.cid = b"\xCB" + rsp.first(0xCB)
            self.max = struct.unpack(">H", rsp.fixed[2:4])[0]
        return rsp

    def setpath(self, name_text, flags=0x02):
        payload = self.cid + (name(name_text) if name_text is not None else b"")
        return self.request(SETPATH, payload, bytes((flags, 0)))

    def get(self, payload):
        """Whole GET; returns (final response, data, responses)."""
        responses = [self.request(GET_FINAL, self.cid + payload)]
        while responses[-1].code == 0x90:
            responses.append(self.request(GET_FINAL, self.cid))
        data = b"".join(v for r in responses for h, v in r.headers if h in (0x48, 0x49))
        return responses[-1], data, responses

    def listing(self, name_text=None):
        payload = mime("x-obex/folder-listing") + (name(name_text) if name_text else b"")
        rsp, data, _ = self.get(payload)
        assert rsp.code == 0xA0, hex(rsp.code)
        root = ET.fromstring(data)
        return root

    def put(self, name_text, data, chunk=None, with_length=True, extra=b""):
        chunk = chunk or (self.max - 200)
        first = self.cid + name(name_text) + (length(len(data)) if with_length else b"") + extra
        pieces = [data[i:i + chunk] for i in range(0, len(data), chunk)] or [b""]
        for i, piece in enumerate(pieces):
            head = first if i == 0 else b""
            if i == len(pieces) - 1:
                rsp = self.request(PUT_FINAL, head + end_of_body(piece))
            else:
                rsp = self.request(PUT, head + body(piece))
                if rsp.code != 0x90:
                    return rsp
        return rsp


def listing_names(root):
    return {(el.tag, el.get("name")) for el in root}


class Phone:
    """A phonesim process on a scratch copy of the sample tree."""

    def __init__(self, *options, sample=True):
        self.dir = tempfile.mkdtemp(prefix="phonesim-test-")
        self.root = os.path.join(self.dir, "root")
        if sample:
            shutil.copytree(SAMPLE, self.root)
        else:
            os.mkdir(self.root)
        self.ready = os.path.join(self.dir, "port")
        self.log = os.path.join(self.dir, "log")
        self.stderr_path = os.path.join(self.dir, "stderr")
        self.stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen(
            [PYTHON, PHONESIM, "--root", self.root, "--port", "0", "--ready-file", self.ready,
             "--log", self.log] + list(options),
            stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 15
        while not os.path.exists(self.ready):
            if self.proc.poll() is not None:
                raise RuntimeError("phonesim exited: " + self.errors())
            if time.monotonic() > deadline:
                raise RuntimeError("phonesim did not get ready")
            time.sleep(0.02)
        with open(self.ready) as f:
            self.ready_text = f.read()
        self.port = int(self.ready_text)

    def client(self, host="127.0.0.1"):
        return Client(self.port, host)

    def errors(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_text(self):
        with open(self.log, encoding="utf-8") as f:
            return f.read()

    def stop(self):
        end_process(self.proc)
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return self.proc.returncode

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def leftovers(self):
        found = []
        for folder, _, files in os.walk(self.dir):
            found += [os.path.join(folder, f) for f in files if f.startswith(".phonesim-")]
        return found


class PhoneCase(unittest.TestCase):
    options = ()

    def setUp(self):
        self.phone = Phone(*self.options)
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.phone.stop()

    def client(self, connect=True, host="127.0.0.1", **kw):
        c = self.phone.client(host)
        self.clients.append(c)
        if connect:
            self.assertEqual(c.connect(**kw).code, 0xA0)
        return c

    def assertStillServes(self, c):
        """After a refused request the session must stay in step."""
        self.assertEqual(c.listing().tag, "folder-listing")


# -------------------------------------------------------------------------

@unittest.skipUnless(shutil.which("obexftp"), "obexftp is not installed")
class ObexftpTests(unittest.TestCase):
    """Debian's obexftp as the client; its exit code is 255 even on success."""

    @classmethod
    def setUpClass(cls):
        cls.phone = Phone()
        cls.work = tempfile.mkdtemp(prefix="phonesim-obexftp-")

    @classmethod
    def tearDownClass(cls):
        cls.phone.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def obexftp(self, *args):
        out = subprocess.run(["obexftp", "-n", "127.0.0.1:%d" % self.phone.port] + list(args),
                             cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=60)
        return out.stdout.decode("utf-8", "replace")

    def test_lists_root_and_subfolder(self):
        root = ET.fromstring(self.obexftp("-l", "/"))
        self.assertLessEqual({("folder", "Documents"), ("folder", "Pictures"), ("folder", "写真")},
                             listing_names(root))
        sub = ET.fromstring(self.obexftp("-c", "Documents", "-l"))
        self.assertEqual(sub[0].tag, "parent-folder")
        names = listing_names(sub)
        self.assertIn(("file", "Tom & Jerry.txt"), names)
        self.assertIn(("file", "Été à Zürich.txt"), names)
        sizes = {el.get("name"): int(el.get("size")) for el in sub if el.tag == "file"}
        self.assertEqual(sizes["Notes.txt"], os.path.getsize(self.phone.path("Documents", "Notes.txt")))

    def test_get_and_put_keep_every_byte(self):
        data = os.urandom(300001)
        with open(self.phone.path("Pictures", "random.bin"), "wb") as f:
            f.write(data)
        self.obexftp("-c", "Pictures", "-g", "random.bin")
        with open(os.path.join(self.work, "random.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

        upload = os.path.join(self.work, "upload.bin")
        with open(upload, "wb") as f:
            f.write(data[::-1])
        self.obexftp("-c", "Music", "-p", "upload.bin")
        with open(self.phone.path("Music", "upload.bin"), "rb") as f:
            self.assertEqual(f.read(), data[::-1])
        self.assertEqual(self.phone.leftovers(), [])

    def test_creates_and_deletes(self):
        self.obexftp("-C", "Fresh")
        self.assertTrue(os.path.isdir(self.phone.path("Fresh")))
        self._local("note.txt")
        self.obexftp("-c", "Fresh", "-p", "note.txt")
        self.assertTrue(os.path.isfile(self.phone.path("Fresh", "note.txt")))
        self.obexftp("-c", "Fresh", "-k", "note.txt")
        self.assertFalse(os.path.exists(self.phone.path("Fresh", "note.txt")))
        self.obexftp("-k", "Fresh")
        self.assertFalse(os.path.exists(self.phone.path("Fresh")))

    def _local(self, file_name):
        path = os.path.join(self.work, file_name)
        with open(path, "w") as f:
            f.write("hello\n")
        return path


class ListingTests(PhoneCase):
    def test_names_are_escaped_and_hidden_entries_left_out(self):
        odd = 'a"b<c>&d\'e.txt'
        for file_name in (odd, "日本語.txt", ".phonesim-1234.part"):
            with open(self.phone.path("Documents", file_name), "w") as f:
                f.write("x")
        os.symlink("/etc", self.phone.path("Documents", "outside"))
        c = self.client()
        self.assertEqual(c.setpath("Documents").code, 0xA0)
        raw = c.get(mime("x-obex/folder-listing"))[1]
        self.assertIn(b"a&quot;b&lt;c&gt;&amp;d&apos;e.txt", raw)
        root = ET.fromstring(raw)
        names = listing_names(root)
        self.assertIn(("file", odd), names)
        self.assertIn(("file", "日本語.txt"), names)
        self.assertNotIn(("file", ".phonesim-1234.part"), names)
        self.assertFalse(any(n == "outside" for _, n in names), "symbolic links are never shown")
        self.assertEqual(root[0].tag, "parent-folder")
        for el in root:
            if el.tag == "file":
                self.assertRegex(el.get("modified"), r"^\d{8}T\d{6}Z$")
                self.assertEqual(el.get("user-perm"), "RWD")

    def test_root_has_no_parent_and_a_child_can_be_listed_by_name(self):
        c = self.client()
        root = c.listing()
        self.assertNotIn("parent-folder", [el.tag for el in root])
        child = c.listing("Pictures")
        self.assertEqual(listing_names(child) - {("parent-folder", None)},
                         {("file", "Sunset.png"), ("file", "Forest.png")})

    def test_capability_object(self):
        c = self.client()
        rsp, data, _ = c.get(mime("x-obex/capability"))
        self.assertEqual(rsp.code, 0xA0)
        root = ET.fromstring(data)
        self.assertEqual(root.tag, "Capability")
        self.assertEqual(root.find("Service/UUID").text, "F9EC7BC4-953C-11D2-984E-525400DC9E09")


class GetTests(PhoneCase):
    options = ("--max-packet", "1024")

    def test_chunks_fit_the_agreed_size_and_rebuild_the_file(self):
        # (client max, file size): empty, one byte, exactly one packet, many packets.
        first_room = {255: 255 - 3 - 5 - 19 - 3, 1024: 1024 - 3 - 5 - 19 - 3}
        cases = [(255, 0), (255, 1), (255, first_room[255]), (255, first_room[255] + 1),
                 (1024, 100000), (65535, 70000)]
        for client_max, size in cases:
            with self.subTest(client_max=client_max, size=size):
                data = os.urandom(size)
                with open(self.phone.path("blob.bin"), "wb") as f:
                    f.write(data)
                c = self.client(max_packet=client_max)
                agreed = min(client_max, 1024)
                self.assertEqual(c.max, agreed)
                final, got, responses = c.get(name("blob.bin"))
                self.assertEqual(final.code, 0xA0)
                self.assertEqual(got, data)
                self.assertEqual(struct.unpack(">I", responses[0].first(0xC3))[0], size)
                self.assertRegex(responses[0].first(0x44).decode(), r"^\d{8}T\d{6}Z$")
                for r in responses:
                    self.assertLessEqual(len(r.raw), agreed)
                for r in responses[:-1]:
                    self.assertEqual((r.code, [h for h, _ in r.headers if h in (0x48, 0x49)]), (0x90, [0x48]))
                    self.assertEqual(len(r.raw), agreed, "every Continue packet is filled")
                self.assertEqual([h for h, _ in final.headers if h in (0x48, 0x49)], [0x49])
                self.assertEqual(len(responses) == 1, size <= first_room[agreed])

    def test_continuation_must_not_carry_a_name(self):
        with open(self.phone.path("blob.bin"), "wb") as f:
            f.write(os.urandom(5000))
        c = self.client()
        self.assertEqual(c.request(GET_FINAL, c.cid + name("blob.bin")).code, 0x90)
        self.assertEqual(c.request(GET_FINAL, c.cid + name("blob.bin")).code, 0xC0)
        # The GET was dropped with the refusal: a bare continuation is now a GET of nothing.
        self.assertEqual(c.request(GET_FINAL, c.cid).code, 0xC0)
        self.assertIn("continuation GET may not carry the Name header", self.phone.errors())
        self.assertStillServes(c)

    def test_request_spread_over_packets(self):
        # A GET request may come in several packets; only the last has the final bit.
        c = self.client()
        self.assertEqual(c.request(GET, c.cid + mime("x-obex/folder-listing")).code, 0x90)
        self.assertEqual(c.request(GET, name("Documents")).code, 0x90)
        final, data, _ = c.get(b"")
        self.assertEqual(final.code, 0xA0)
        self.assertIn(("file", "Notes.txt"), listing_names(ET.fromstring(data)))

    def test_missing_and_wrong_objects(self):
        c = self.client()
        for payload, code in [(name("no-such-file.txt"), 0xC4),
                              (name("Documents"), 0xC3),
                              (mime("text/x-vcard"), 0xC4),
                              (mime("x-obex/folder-listing") + name("Nowhere"), 0xC4)]:
            with self.subTest(payload=payload):
                self.assertEqual(c.request(GET_FINAL, c.cid + payload).code, code)

    def test_another_request_in_the_middle_of_a_get_is_refused(self):
        with open(self.phone.path("blob.bin"), "wb") as f:
            f.write(os.urandom(5000))
        c = self.client()
        self.assertEqual(c.request(GET_FINAL, c.cid + name("blob.bin")).code, 0x90)
        self.assertEqual(c.setpath("Documents").code, 0xC0)
        self.assertIn("SETPATH while a GET is in progress", self.phone.errors())
        self.assertStillServes(c)


class PutTests(PhoneCase):
    def test_multi_packet_put_with_time(self):
        c = self.client(max_packet=1024)
        data = os.urandom(50000)
        when = "20070305T140709Z"
        rsp = c.put("photo.jpg", data, chunk=700, extra=h_bytes(0x44, when.encode()) + mime("image/jpeg"))
        self.assertEqual(rsp.code, 0xA0)
        with open(self.phone.path("photo.jpg"), "rb") as f:
            self.assertEqual(f.read(), data)
        umask = os.umask(0o022)
        os.umask(umask)
        self.assertEqual(os.stat(self.phone.path("photo.jpg")).st_mode & 0o777, 0o666 & ~umask,
                         "a stored object is an ordinary file, not a private temporary one")
        self.assertEqual(time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(os.path.getmtime(self.phone.path("photo.jpg")))), when)
        self.assertEqual(self.phone.leftovers(), [])

    def test_zero_length_object(self):
        c = self.client()
        rsp = c.request(PUT_FINAL, c.cid + name("empty.txt") + length(0) + bytes.fromhex("490003"))
        self.assertEqual(rsp.code, 0xA0)
        self.assertEqual(os.path.getsize(self.phone.path("empty.txt")), 0)

    def test_length_is_a_promise(self):
        c = self.client()
        cases = [
            ("short", [(PUT_FINAL, c.cid + name("a.bin") + length(10) + end_of_body(b"123"))]),
            ("long", [(PUT, c.cid + name("a.bin") + length(4) + body(b"123")),
                      (PUT_FINAL, end_of_body(b"45"))]),
            ("no body", [(PUT_FINAL, c.cid + name("a.bin") + length(0))]),
            ("Body in the final packet", [(PUT_FINAL, c.cid + name("a.bin") + length(3) + body(b"123"))]),
            ("End of Body before the end", [(PUT, c.cid + name("a.bin") + length(3) + end_of_body(b"123"))]),
        ]
        for label, steps in cases:
            with self.subTest(label):
                codes = [c.request(op, payload).code for op, payload in steps]
                self.assertEqual(codes[-1], 0xC0)
                self.assertFalse(os.path.exists(self.phone.path("a.bin")))
                self.assertEqual(self.phone.leftovers(), [])
        self.assertStillServes(c)

    def test_delete(self):
        os.mkdir(self.phone.path("Empty"))
        c = self.client()
        for target, code, gone in [("no-such.txt", 0xC4, True), ("Empty", 0xA0, True),
                                   ("Documents", 0xC3, False), ("Music/playlist.m3u", 0xC0, False)]:
            with self.subTest(target=target):
                self.assertEqual(c.request(PUT_FINAL, c.cid + name(target)).code, code)
                self.assertEqual(not os.path.exists(self.phone.path(*target.split("/"))), gone)
        self.assertEqual(c.setpath("Music").code, 0xA0)
        self.assertEqual(c.request(PUT_FINAL, c.cid + name("playlist.m3u")).code, 0xA0)
        self.assertFalse(os.path.exists(self.phone.path("Music", "playlist.m3u")))


class SetpathTests(PhoneCase):
    def where(self, c):
        """The folder the phone stands in, seen through a PUT probe."""
        self.assertEqual(c.put("probe.txt", b"p").code, 0xA0)
        for folder, _, files in os.walk(self.phone.root):
            if "probe.txt" in files:
                os.unlink(os.path.join(folder, "probe.txt"))
                return os.path.relpath(folder, self.phone.root)
        self.fail("probe not stored")

    def test_setpath_table(self):
        # (start folder, flags, constants, name, expected code, folder afterwards)
        cases = [
            ("", 0x03, 0, None, 0xC3, "."),
            ("", 0x02, 0, "Nowhere", 0xC4, "."),
            ("", 0x02, 0, "Documents", 0xA0, "Documents"),
            ("Documents", 0x02, 0, "", 0xA0, "."),
            ("Documents/Work", 0x03, 0, None, 0xA0, "Documents"),
            ("Documents", 0x03, 0, "Music", 0xA0, "Music"),
            ("Documents", 0x01, 0, "Made", 0xA0, "Made"),
            ("", 0x00, 0, "Documents", 0xA0, "Documents"),
            ("Documents", 0x02, 0, "Notes.txt", 0xC4, "Documents"),
            ("Documents", 0x00, 0, "Notes.txt", 0xC3, "Documents"),
            ("Documents", 0x03, 0, "Nowhere", 0xC4, "Documents"),
            ("", 0x04, 0, "Documents", 0xC0, "."),
            ("", 0x02, 1, "Documents", 0xC0, "."),
            ("", 0x02, 0, None, 0xC0, "."),
            ("", 0x03, 0, "", 0xC0, "."),
            ("", 0x02, 0, "..", 0xC0, "."),
            ("", 0x00, 0, "a/b", 0xC0, "."),
        ]
        for start, flags, constants, folder, code, after in cases:
            with self.subTest(start=start, flags=flags, constants=constants, name=folder):
                c = self.client()
                for part in filter(None, start.split("/")):
                    self.assertEqual(c.setpath(part).code, 0xA0)
                payload = c.cid + (name(folder) if folder is not None else b"")
                self.assertEqual(c.request(SETPATH, payload, bytes((flags, constants))).code, code)
                self.assertEqual(self.where(c), os.path.normpath(after))
        self.assertTrue(os.path.isdir(self.phone.path("Made")))

    def test_create_makes_the_folder(self):
        c = self.client()
        self.assertEqual(c.setpath("New Folder", flags=0x00).code, 0xA0)
        self.assertTrue(os.path.isdir(self.phone.path("New Folder")))
        self.assertEqual(self.where(c), "New Folder")


class StrictnessTests(PhoneCase):
    options = ("--max-packet", "1024")

    def test_bad_requests_are_refused_and_the_session_stays_in_step(self):
        outside = os.path.join(self.phone.dir, "escape.txt")
        c = self.client()
        cid = c.cid
        cases = [
            ("oversize", packet(PUT_FINAL, cid + name("big.bin") + length(1100) + end_of_body(b"x" * 1100)),
             "exceeds the negotiated maximum of 1024"),
            ("header overruns", packet(GET_FINAL, cid + b"\x01\x00\x40\x00a\x00\x00"), "past the packet end"),
            ("header length 1", packet(GET_FINAL, cid + b"\x42\x00\x01"), "declares length 1"),
            ("trailing byte", packet(GET_FINAL, cid + mime("x-obex/folder-listing") + b"\x01"),
             "no room for its length field"),
            ("dot-dot PUT", packet(PUT_FINAL, cid + name("../escape.txt") + length(1) + end_of_body(b"x")),
             "holds a path separator"),
            ("dot-dot GET", packet(GET_FINAL, cid + name("..")), "is not a plain name"),
            ("backslash", packet(GET_FINAL, cid + name("Documents\\Notes.txt")), "path separator"),
            ("no Connection Id", packet(GET_FINAL, mime("x-obex/folder-listing")), "lacks the Connection Id"),
            ("wrong Connection Id", packet(GET_FINAL, b"\xCB\x00\x00\x99\x99" + mime("x-obex/folder-listing")),
             "does not match"),
            ("Connection Id second", packet(GET_FINAL, mime("x-obex/folder-listing") + cid), "must come first"),
            ("no terminator", packet(GET_FINAL, cid + h_unicode(0x01, "Notes.txt", terminator=False)),
             "lacks its 00 00 terminator"),
            ("Type unterminated", packet(GET_FINAL, cid + h_bytes(0x42, b"x-obex/folder-listing")),
             "lacks its terminating zero"),
            ("Body in GET", packet(GET_FINAL, cid + name("Notes.txt") + body(b"x")), "may not carry the Body header"),
            ("Name twice", packet(GET_FINAL, cid + name("a") + name("b")), "carries Name twice"),
            ("SETPATH not final", packet(0x05, cid + name("Documents"), b"\x02\x00"), "without its final bit"),
            ("Target outside CONNECT", packet(GET_FINAL, cid + h_bytes(0x46, FTP)), "may not carry the Target header"),
            ("unsolicited auth", packet(GET_FINAL, cid + h_bytes(0x4E, b"\x00\x10" + bytes(16)) + name("x")),
             "may not carry the AuthResponse header"),
            ("second CONNECT", packet(CONNECT, h_bytes(0x46, FTP), struct.pack(">BBH", 0x10, 0, 1024)),
             "already connected"),
        ]
        for label, raw, reason in cases:
            with self.subTest(label):
                c.send(raw)
                self.assertEqual(c.recv_packet(connect=raw[0] == CONNECT).code, 0xC0)
                self.assertIn(reason, self.phone.errors())
                self.assertStillServes(c)
        self.assertFalse(os.path.exists(outside))
        self.assertFalse(os.path.exists(self.phone.path("big.bin")))
        self.assertIn("phonesim: bad request: ", self.phone.errors())

    def test_connect_checks(self):
        cases = [
            ("max below 255", struct.pack(">BBH", 0x10, 0, 254), b"", "below the OBEX minimum"),
            ("version", struct.pack(">BBH", 0x11, 0, 1024), b"", "OBEX version 0x11"),
            ("flags", struct.pack(">BBH", 0x10, 1, 1024), b"", "flags 0x01"),
            ("over 255 bytes", struct.pack(">BBH", 0x10, 0, 1024), h_bytes(0x4A, b"w" * 250),
             "exceeds the 255 bytes"),
            ("Name in CONNECT", struct.pack(">BBH", 0x10, 0, 1024), name("x"), "may not carry the Name header"),
        ]
        for label, fixed, payload, reason in cases:
            with self.subTest(label):
                c = self.client(connect=False)
                rsp = c.request(CONNECT, payload, fixed)
                self.assertEqual((rsp.code, len(rsp.raw)), (0xC0, 7))
                self.assertIn(reason, self.phone.errors())
        c = self.client(connect=False)
        self.assertEqual(c.request(GET_FINAL, mime("x-obex/folder-listing")).code, 0xC0)
        self.assertIn("GET-final before CONNECT", self.phone.errors())
        self.assertEqual(c.connect(target=bytes(16)).code, 0xD3)

    def test_a_length_field_below_three_ends_the_connection(self):
        c = self.client()
        c.send(b"\x83\x00\x02")
        self.assertEqual(c.recv_packet().code, 0xC0)
        self.assertEqual(c.sock.recv(1), b"")


class AuthTests(PhoneCase):
    password = b"s3cret:pw"

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="phonesim-pw-")
        self.pw_file = os.path.join(self.tmp, "pw")
        with open(self.pw_file, "wb") as f:
            f.write(self.password + b"\r\nsecond line ignored\n")
        self.options = ("--password-file", self.pw_file, "--user-id", "me", "--realm", "phone")
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def challenge(self, c):
        rsp = c.connect()
        self.assertEqual(rsp.code, 0xC1)
        self.assertEqual(rsp.fixed[:2], b"\x10\x00", "a CONNECT answer always has its fixed fields")
        return rsp, triples(rsp.first(0x4D))

    def answer(self, nonce, password, user=b"me"):
        tlv = b"\x00\x10" + hashlib.md5(nonce + b":" + password).digest()
        if user is not None:
            tlv += bytes((1, len(user) + 1)) + user + b"\0"
        return h_bytes(0x4E, tlv)

    def test_challenge_and_answers(self):
        c = self.client(connect=False)
        rsp, tags = self.challenge(c)
        self.assertEqual(len(tags[0]), 16)
        self.assertEqual(tags[1], b"\x01")
        self.assertEqual(tags[2], b"\x00phone")
        nonce = tags[0]
        cases = [("wrong password", b"guess", b"me", 0xC1),
                 ("no user id", self.password, None, 0xC1),
                 ("other user id", self.password, b"you", 0xC1),
                 ("right", self.password, b"me", 0xA0)]
        for label, pw, user, code in cases:
            with self.subTest(label):
                rsp = c.connect(extra=self.answer(nonce, pw, user))
                self.assertEqual(rsp.code, code)
                if code == 0xC1:
                    fresh = triples(rsp.first(0x4D))[0]
                    self.assertNotEqual(fresh, nonce, "every challenge has a new nonce")
                    nonce = fresh
        self.assertEqual(c.listing().tag, "folder-listing")
        log = self.phone.log_text().encode()
        self.assertNotIn(self.password, log)
        self.assertNotIn(hashlib.md5(nonce + b":" + self.password).digest().hex().encode(), log)

    def test_phone_answers_the_clients_challenge(self):
        c = self.client(connect=False)
        _, tags = self.challenge(c)
        mine = os.urandom(16)
        rsp = c.connect(extra=self.answer(tags[0], self.password) + h_bytes(0x4D, b"\x00\x10" + mine))
        self.assertEqual(rsp.code, 0xA0)
        self.assertEqual(triples(rsp.first(0x4E))[0], hashlib.md5(mine + b":" + self.password).digest())

    def test_a_response_from_another_connection_is_refused(self):
        first = self.client(connect=False)
        _, tags = self.challenge(first)
        second = self.client(connect=False)
        self.assertEqual(second.connect(extra=self.answer(tags[0], self.password)).code, 0xC1)


class ReadOnlyTests(PhoneCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="phonesim-pw-")
        self.pw_file = os.path.join(self.tmp, "pw")
        with open(self.pw_file, "w") as f:
            f.write("pw\n")
        self.options = ("--password-file", self.pw_file, "--read-only")
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_read_only_grants_reading_only(self):
        c = self.client(connect=False)
        rsp = c.connect()
        tags = triples(rsp.first(0x4D))
        self.assertEqual(tags[1], b"\x02")
        self.assertNotIn(2, tags, "no realm was asked for")
        rsp = c.connect(extra=h_bytes(0x4E, b"\x00\x10" + hashlib.md5(tags[0] + b":pw").digest()))
        self.assertEqual(rsp.code, 0xA0)
        self.assertEqual(c.put("new.txt", b"data").code, 0xC3)
        self.assertEqual(c.request(PUT_FINAL, c.cid + name("Music")).code, 0xC3)
        self.assertEqual(c.setpath("Made", flags=0x00).code, 0xC3)
        self.assertEqual(c.request(ACTION, b"\x94\x01" + c.cid + name("Music") + h_unicode(0x15, "M2")).code, 0xC3)
        self.assertEqual(sorted(os.listdir(self.phone.root)), sorted(os.listdir(SAMPLE)))
        self.assertEqual({el.get("user-perm") for el in c.listing() if el.tag == "folder"}, {"R"})
        self.assertEqual(c.setpath("Music").code, 0xA0)


class FaultTests(unittest.TestCase):
    def run_phone(self, *faults):
        phone = Phone(*[arg for f in faults for arg in ("--fault", f)])
        self.addCleanup(phone.stop)
        return phone

    def connect_raw(self, phone):
        s = socket.create_connection(("127.0.0.1", phone.port), timeout=5)
        self.addCleanup(s.close)
        s.sendall(packet(CONNECT, h_bytes(0x46, FTP), struct.pack(">BBH", 0x10, 0, 1024)))
        return s

    def recv_exact(self, s, n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            self.assertNotEqual(chunk, b"")
            data += chunk
        return data

    def read_all(self, s, limit=4096):
        data = b""
        while True:
            chunk = s.recv(limit)
            if not chunk:
                return data
            data += chunk

    def test_drop_after_cuts_at_the_exact_byte(self):
        phone = self.run_phone("drop-after=40")
        s = self.connect_raw(phone)
        connect_answer = self.recv_exact(s, 31)
        self.assertEqual(connect_answer[0], 0xA0)
        cid = connect_answer[7:12]
        s.sendall(packet(GET_FINAL, cid + name("Documents")))  # answered 0xC3: 3 bytes, 34 sent
        s.sendall(packet(GET_FINAL, cid + mime("x-obex/folder-listing")))
        rest = self.read_all(s)
        self.assertEqual(len(connect_answer) + len(rest), 40)
        self.assertEqual(rest[:3], b"\xC3\x00\x03")

    def test_silent_after_stops_mid_packet_and_keeps_the_line_open(self):
        phone = self.run_phone("silent-after=36")
        s = self.connect_raw(phone)
        first = self.recv_exact(s, 31)
        s.sendall(packet(GET_FINAL, first[7:12] + mime("x-obex/folder-listing")))
        got = b""
        s.settimeout(1.0)
        with self.assertRaises(socket.timeout):
            while True:
                chunk = s.recv(4096)
                self.assertNotEqual(chunk, b"", "the phone must not close the connection")
                got += chunk
        self.assertEqual(len(got), 5)
        self.assertEqual(got[0], 0xA0)

    def test_bad_length(self):
        for value in (0, 1, 2):
            with self.subTest(length=value):
                phone = self.run_phone("bad-length=%d" % value)
                s = self.connect_raw(phone)
                first = self.recv_exact(s, 31)
                self.assertEqual(first[0], 0xA0)
                s.sendall(packet(GET_FINAL, first[7:12] + mime("x-obex/folder-listing")))
                s.settimeout(1.0)
                got = b""
                try:
                    while True:
                        chunk = s.recv(100)
                        if not chunk:
                            break
                        got += chunk
                except socket.timeout:
                    pass
                self.assertEqual(got, bytes((0xA0, 0, value)))

    def test_short_connect_and_connect_max(self):
        phone = self.run_phone("short-connect")
        s = self.connect_raw(phone)
        s.settimeout(1.0)
        got = b""
        try:
            while True:
                chunk = s.recv(100)
                if not chunk:
                    break
                got += chunk
        except socket.timeout:
            pass
        self.assertEqual(got, bytes.fromhex("A000051000"))

        phone = self.run_phone("connect-max=100")
        c = Client(phone.port)
        self.addCleanup(c.close)
        rsp = c.connect(max_packet=1024)
        self.assertEqual((rsp.code, rsp.fixed), (0xA0, bytes.fromhex("10000064")))

    def test_bad_fault_is_a_usage_error(self):
        out = subprocess.run([PYTHON, PHONESIM, "--root", SAMPLE, "--fault", "explode=3"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"unknown fault", out.stderr)


class AbortTests(PhoneCase):
    def test_abort_drops_a_get(self):
        with open(self.phone.path("blob.bin"), "wb") as f:
            f.write(os.urandom(100000))
        c = self.client(max_packet=1024)
        self.assertEqual(c.request(GET_FINAL, c.cid + name("blob.bin")).code, 0x90)
        self.assertEqual(c.request(ABORT, c.cid).code, 0xA0)
        self.assertEqual(c.request(GET_FINAL, c.cid).code, 0xC0, "the GET is gone")
        self.assertStillServes(c)

    def test_abort_drops_a_put_without_a_trace(self):
        c = self.client(max_packet=1024)
        self.assertEqual(c.request(PUT, c.cid + name("part.bin") + length(5000) + body(b"x" * 900)).code, 0x90)
        self.assertEqual(len(self.phone.leftovers()), 1, "the object arrives in a hidden file")
        self.assertEqual(c.request(ABORT, c.cid).code, 0xA0)
        self.assertEqual(self.phone.leftovers(), [])
        self.assertFalse(os.path.exists(self.phone.path("part.bin")))
        self.assertEqual(c.request(PUT_FINAL, end_of_body(b"y")).code, 0xC0, "the PUT is gone")

    def test_disconnect_ends_a_running_put(self):
        c = self.client(max_packet=1024)
        self.assertEqual(c.request(PUT, c.cid + name("part.bin") + length(5000) + body(b"x" * 900)).code, 0x90)
        self.assertEqual(c.request(DISCONNECT, c.cid).code, 0xA0)
        self.assertEqual(self.phone.leftovers(), [])
        self.assertFalse(os.path.exists(self.phone.path("part.bin")))
        self.assertEqual(c.request(GET_FINAL, c.cid + mime("x-obex/folder-listing")).code, 0xC0)
        self.assertEqual(c.connect().code, 0xA0, "a new CONNECT on the same line works")


class ActionAndPushTests(PhoneCase):
    def test_copy_and_move(self):
        c = self.client()
        self.assertEqual(c.setpath("Documents").code, 0xA0)
        act = lambda action, src, dest: c.request(
            ACTION, bytes((0x94, action)) + c.cid + name(src) + h_unicode(0x15, dest)).code
        self.assertEqual(act(0, "Notes.txt", "Notes copy.txt"), 0xA0)
        self.assertEqual(act(1, "Notes copy.txt", "Work/Reports/Moved.txt"), 0xA0)
        with open(self.phone.path("Documents", "Notes.txt"), "rb") as a, \
                open(self.phone.path("Documents", "Work", "Reports", "Moved.txt"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertFalse(os.path.exists(self.phone.path("Documents", "Notes copy.txt")))
        for action, src, dest, code in [(0, "Notes.txt", "Tom & Jerry.txt", 0xC3),
                                        (0, "Nothing.txt", "x.txt", 0xC4),
                                        (1, "Notes.txt", "../Notes.txt", 0xC0),
                                        (1, "Notes.txt", "Nowhere/Notes.txt", 0xC4),
                                        (7, "Notes.txt", "x.txt", 0xC0)]:
            with self.subTest(action=action, src=src, dest=dest):
                self.assertEqual(act(action, src, dest), code)

    def test_object_push_stores_into_the_root(self):
        c = self.client(connect=False)
        rsp = c.connect(target=None)
        self.assertEqual(rsp.code, 0xA0)
        self.assertIsNotNone(rsp.first(0xCB))
        self.assertIsNone(rsp.first(0x4A), "no Who without a Target")
        rsp = c.put("card.vcf", b"BEGIN:VCARD\r\nEND:VCARD\r\n", extra=mime("text/x-vcard"))
        self.assertEqual(rsp.code, 0xA0)
        self.assertTrue(os.path.isfile(self.phone.path("card.vcf")))
        self.assertEqual(c.setpath("Documents").code, 0xC3)
        self.assertEqual(c.request(GET_FINAL, c.cid + mime("text/x-vcard")).code, 0xC4)


class LifecycleTests(PhoneCase):
    def test_ready_file_and_parallel_connections_on_both_families(self):
        self.assertEqual(self.phone.ready_text, "%d\n" % self.phone.port)
        a = self.client()
        b = self.client(host="::1") if ipv6_loopback_works() else self.client()
        self.assertNotEqual(a.cid, b.cid)
        self.assertEqual(a.setpath("Documents").code, 0xA0)
        # Each connection keeps its own folder and its own operation.
        self.assertIn(("file", "Notes.txt"), listing_names(a.listing()))
        self.assertIn(("folder", "Documents"), listing_names(b.listing()))
        self.assertEqual(a.request(GET_FINAL, b.cid + mime("x-obex/folder-listing")).code, 0xC0)

    def test_sigterm_ends_the_phone_with_idle_connections_open(self):
        self.client()
        self.assertEqual(self.phone.stop(), 0)

    def test_non_loopback_bind_is_refused(self):
        out = subprocess.run([PYTHON, PHONESIM, "--root", SAMPLE, "--bind", "0.0.0.0", "--port", "0"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"not a loopback address", out.stderr)


if __name__ == "__main__":
    unittest.main()
