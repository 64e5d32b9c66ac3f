#!/usr/bin/env python3
"""The simulated phone's application profiles and vendor services, driven by
the raw-socket client of test_phonesim (our own OBEX encoding, not phonesim's).

Run: tests/phonesim/selftest.sh -v -k Profile   (or python3 -m unittest test_profiles)
"""

import os
import re
import shutil
import struct
import tempfile
import unittest
import xml.etree.ElementTree as ET

from test_phonesim import (PUT_FINAL, GET_FINAL, PhoneCase, end_of_body, h_bytes,
                           h_unicode, length, mime, name)

PBAP = bytes.fromhex("796135F0F0C511D809660800200C9A66")
MAP = bytes.fromhex("BB582B40420C11DBB0DE0800200C9A66")
IMAGE_PUSH = bytes.fromhex("E33D954583744AD79EC5C16BE31EDE8E")
IMAGE_PULL = bytes.fromhex("8EE9B3D0460811D5841A0002A5325B4E")
SIEMENS = bytes.fromhex("6B01CB31410611D49A770050DA3F471F")

VCARD_PARAMS = bytes.fromhex("0701000608FFFFFFFFFFFFFFFF")


def params(raw):
    return h_bytes(0x4C, raw)


def description(text):
    return h_unicode(0x05, text)


def walk(c, *folders):
    for folder in folders:
        rsp = c.setpath(folder)
        assert rsp.code == 0xA0, (folder, hex(rsp.code))


def bmessage(text, recipient="Dupont;Renée", tel="+33142223344", extra_length=0):
    """The upload object, built from the format description: LENGTH = text bytes + 22."""
    body = text.encode("utf-8")
    return ("BEGIN:BMSG\r\nVERSION:1.0\r\nSTATUS:READ\r\nTYPE:SMS_GSM\r\n"
            "BEGIN:BENV\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:%s\r\nTEL:%s\r\n"
            "END:VCARD\r\nBEGIN:BBODY\r\nCHARSET:UTF-8\r\nLENGTH:%d\r\nBEGIN:MSG\r\n"
            % (recipient, tel, len(body) + 22 + extra_length)).encode("utf-8") + body + \
        b"\r\nEND:MSG\r\nEND:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n"


def wbxml(path, n=None):
    raw = path.encode("utf-8")
    n = len(raw) if n is None else n
    # WBXML multi-byte length: 7 bits a byte, top bit on all but the last.
    length = bytes((n,)) if n < 128 else bytes((0x80 | (n >> 7), n & 0x7F))
    return bytes.fromhex("02810F6A004B535C64C3") + length + raw + bytes.fromhex("011D010101")


def siemens_params(command, src, dest, src_len=None):
    s, d = src.encode("utf-16-be"), dest.encode("utf-16-be")
    return params(b"\x34\x04" + command + bytes((0x35, len(s) if src_len is None else src_len)) + s
                  + bytes((0x36, len(d))) + d)


class ProfileCase(PhoneCase):
    def refused(self, c, op, payload, code, reason=None):
        rsp = c.request(op, c.cid + payload)
        self.assertEqual(rsp.code, code, "expected 0x%02X, got 0x%02X" % (code, rsp.code))
        if reason:
            self.assertIn(reason, self.phone.errors())

    def state_lines(self):
        return re.findall(r"^#\d+ state (.*)$", self.phone.log_text(), re.M)


class PhonebookAccessTests(ProfileCase):
    def test_phonebooks_listing_and_entries(self):
        c = self.client(target=PBAP)
        rsp, data, _ = c.get(mime("x-bt/phonebook") + name("telecom/pb.vcf") + params(VCARD_PARAMS))
        self.assertEqual(rsp.code, 0xA0)
        text = data.decode("utf-8")
        self.assertEqual(text.count("BEGIN:VCARD"), text.count("END:VCARD"))
        self.assertGreaterEqual(text.count("BEGIN:VCARD"), 4)
        self.assertIn("N;CHARSET=UTF-8:Müller;Jürgen\r\n", text)
        self.assertIn("VERSION:2.1\r\n", text)
        for book in ("ich", "och", "mch", "cch"):
            with self.subTest(book=book):
                rsp, data, _ = c.get(mime("x-bt/phonebook") + name("telecom/%s.vcf" % book) + params(VCARD_PARAMS))
                self.assertEqual(rsp.code, 0xA0)
                self.assertIn(b"X-IRMC-CALL-DATETIME", data)
        rsp, sim, _ = c.get(mime("x-bt/phonebook") + name("SIM1/telecom/pb.vcf") + params(VCARD_PARAMS))
        self.assertEqual(rsp.code, 0xA0)
        self.assertNotEqual(sim, text.encode("utf-8"))

        walk(c, "telecom", "pb")
        rsp, data, _ = c.get(mime("x-bt/vcard-listing"))
        self.assertEqual(rsp.code, 0xA0)
        root = ET.fromstring(data)
        self.assertEqual(root.tag.lower(), "vcard-listing")
        cards = [(el.get("handle"), el.get("name")) for el in root if el.tag == "card"]
        self.assertEqual(cards[0][0], "0.vcf")
        self.assertEqual([h for h, _ in cards], ["%d.vcf" % i for i in range(len(cards))])
        self.assertIn("Ångström;Åsa", [n for _, n in cards], "quoted-printable names are decoded")
        index = [n for _, n in cards].index("Ångström;Åsa")
        rsp, entry, _ = c.get(mime("x-bt/vcard") + name("%d.vcf" % index) + params(VCARD_PARAMS))
        self.assertEqual(rsp.code, 0xA0)
        self.assertEqual(entry.count(b"BEGIN:VCARD"), 1)
        self.assertIn(b"ENCODING=QUOTED-PRINTABLE:=C3=85ngstr=C3=B6m;=C3=85sa", entry)

    def test_refusals(self):
        c = self.client(target=PBAP)
        walk(c, "telecom", "pb")
        pull = mime("x-bt/phonebook") + name("telecom/pb.vcf")
        cases = [
            ("Format of two bytes", pull + params(bytes.fromhex("07020000")), 0xC0, "Format (0x07) is 2 bytes long"),
            ("Filter of seven bytes", pull + params(bytes.fromhex("070100") + bytes.fromhex("0607") + b"\xFF" * 7),
             0xC0, "Filter (0x06) is 7 bytes long"),
            ("triple overruns", pull + params(bytes.fromhex("070500")), 0xC0, "runs past the header end"),
            ("listing tag in an entry GET", mime("x-bt/vcard") + name("1.vcf") + params(bytes.fromhex("04020005")),
             0xC0, "carry tag 0x04"),
            ("backslash path", mime("x-bt/phonebook") + name("telecom\\pb.vcf") + params(VCARD_PARAMS),
             0xC0, 'separated by "/"'),
            ("no such entry", mime("x-bt/vcard") + name("99.vcf") + params(VCARD_PARAMS), 0xC4, None),
            ("no such phonebook", mime("x-bt/phonebook") + name("telecom/xx.vcf"), 0xC4, None),
            ("folder listing", mime("x-obex/folder-listing"), 0xC0, "no folder-listing object"),
        ]
        for label, payload, code, reason in cases:
            with self.subTest(label):
                self.refused(c, GET_FINAL, payload, code, reason)
        self.assertEqual(c.setpath("nowhere").code, 0xC4)


class PhonebookContentTests(ProfileCase):
    def setUp(self):
        self.content = tempfile.mkdtemp(prefix="phonesim-content-")
        os.makedirs(os.path.join(self.content, "pbap", "telecom"))
        with open(os.path.join(self.content, "pbap", "telecom", "pb.vcf"), "wb") as f:
            f.write(b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Solo;Han\r\nEND:VCARD\r\n")
        self.options = ("--content", self.content)
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.content, ignore_errors=True)

    def test_content_folder_replaces_the_built_in_phonebook(self):
        c = self.client(target=PBAP)
        walk(c, "telecom", "pb")
        root = ET.fromstring(c.get(mime("x-bt/vcard-listing"))[1])
        self.assertEqual([(el.get("handle"), el.get("name")) for el in root], [("0.vcf", "Solo;Han")])
        self.assertIn("--content has no map, sharp, irmc", self.phone.errors())


class MessageAccessTests(ProfileCase):
    def listing(self, c):
        rsp, data, _ = c.get(mime("x-bt/MAP-msg-listing") + params(bytes.fromhex("140101")))
        self.assertEqual(rsp.code, 0xA0)
        root = ET.fromstring(data)
        self.assertEqual(root.tag.lower(), "map-msg-listing")
        return {el.get("handle"): el.attrib for el in root if el.tag == "msg"}

    def test_folders_listing_get_and_status(self):
        c = self.client(target=MAP)
        walk(c, "telecom", "msg")
        folders = {el.get("name") for el in c.listing() if el.tag == "folder"}
        self.assertEqual(folders, {"inbox", "outbox", "sent", "deleted", "draft"})
        walk(c, "inbox")
        inbox = self.listing(c)
        self.assertGreaterEqual(len(inbox), 2)
        unread = next(h for h, a in inbox.items() if a["read"] == "no")
        msg = inbox[unread]
        for key in ("subject", "sender_name", "sender_addressing", "recipient_addressing", "size"):
            self.assertIn(key, msg)
        self.assertEqual(msg["type"], "SMS_GSM")
        self.assertEqual(msg["reception_status"], "complete")
        self.assertRegex(msg["datetime"], r"^\d{8}T\d{6}Z?$")

        rsp, data, _ = c.get(name(unread) + mime("x-bt/message") + params(bytes.fromhex("1401010A0101")))
        self.assertEqual(rsp.code, 0xA0)
        self.assertTrue(data.startswith(b"BEGIN:BMSG\r\nVERSION:1.0\r\nSTATUS:UNREAD\r\n"))
        text = data.split(b"BEGIN:MSG\r\n", 1)[1].split(b"\r\nEND:MSG\r\n", 1)[0]
        self.assertEqual(int(msg["size"]), len(text))
        self.assertIn(b"LENGTH:%d\r\n" % (len(text) + 22), data)

        status = lambda handle, i, v: c.request(PUT_FINAL, c.cid + name(handle) + mime("x-bt/messageStatus")
                                                + params(bytes((0x17, 1, i, 0x18, 1, v))) + end_of_body(b"0")).code
        self.assertEqual(status(unread, 0, 1), 0xA0)
        self.assertEqual(self.listing(c)[unread]["read"], "yes")
        self.assertEqual(status(unread, 1, 1), 0xA0)
        self.assertNotIn(unread, self.listing(c))
        walk(c, "")
        walk(c, "telecom", "msg", "deleted")
        self.assertIn(unread, self.listing(c))
        self.assertIn("map deleted handle=%s value=1 folder=deleted" % unread, self.state_lines())
        self.assertEqual(status("FFFF", 1, 1), 0xC4)
        self.refused(c, PUT_FINAL, name(unread) + mime("x-bt/messageStatus")
                     + params(bytes.fromhex("170101180101")) + end_of_body(b"1"), 0xC0, "filler 0x30")

    def test_upload_into_outbox(self):
        c = self.client(target=MAP, max_packet=1024)
        walk(c, "telecom", "msg", "outbox")
        upload = params(bytes.fromhex("1401010B01000C0101"))
        good = bmessage("Hello")
        self.assertIn(b"LENGTH:27\r\n", good)
        rsp = c.put("", bmessage("Ça marche, à bientôt !" * 30), chunk=500, extra=mime("x-bt/message") + upload)
        self.assertEqual(rsp.code, 0xA0)
        handle = rsp.first(0x01).decode("utf-16-be").rstrip("\0")
        self.assertRegex(handle, r"^[0-9A-F]{1,16}$")
        listing = self.listing(c)
        self.assertEqual(listing[handle]["recipient_addressing"], "+33142223344")
        self.assertIn('map stored handle=%s folder=outbox to="+33142223344"' % handle,
                      "\n".join(self.state_lines()))

        cases = [
            ("LENGTH one too many", bmessage("Hello", extra_length=1), upload, 0xC0,
             "LENGTH:28, but BEGIN:MSG through END:MSG holds 27 bytes"),
            ("bare LF line ends", good.replace(b"\r\n", b"\n"), upload, 0xC0, "does not end in CR LF"),
            ("no charset parameter", good, params(bytes.fromhex("0B0100")), 0xC0, "lack Charset"),
        ]
        for label, data, extra, code, reason in cases:
            with self.subTest(label):
                self.assertEqual(c.put("", data, extra=mime("x-bt/message") + extra).code, code)
                self.assertIn(reason, self.phone.errors())
        walk(c, "")
        walk(c, "telecom", "msg", "inbox")
        self.assertEqual(c.put("", good, extra=mime("x-bt/message") + upload).code, 0xC3)


class ImagingTests(ProfileCase):
    def test_push_list_and_fetch_by_handle(self):
        c = self.client(target=IMAGE_PUSH, max_packet=1024)
        caps = ET.fromstring(c.get(mime("x-bt/img-capabilities"))[1])
        self.assertEqual(caps.tag, "imaging-capabilities")
        data = b"\xFF\xD8\xFF\xE0" + os.urandom(3000)
        rsp = c.put("snap.jpg", data, extra=mime("x-bt/img-img"))
        self.assertEqual(rsp.code, 0xA0)
        handle = rsp.first(0x30).decode("utf-16-be").rstrip("\0")
        self.assertRegex(handle, r"^\d{7}$")
        with open(self.phone.path("Pictures", "snap.jpg"), "rb") as f:
            self.assertEqual(f.read(), data)

        pull = self.client(target=IMAGE_PULL)
        rsp, listing, _ = pull.get(mime("x-bt/img-listing"))
        self.assertEqual(rsp.code, 0xA0)
        root = ET.fromstring(listing)
        self.assertEqual(root.tag, "images-listing")
        images = {el.get("handle"): el.attrib for el in root}
        self.assertEqual(len(images), 3, "the two sample pictures and the pushed one")
        self.assertRegex(images[handle]["created"], r"^\d{8}T\d{6}Z$")
        rsp, got, _ = pull.get(name(handle))
        self.assertEqual((rsp.code, got), (0xA0, data))

        self.refused(c, PUT_FINAL, name("x.jpg") + end_of_body(b"x"), 0xC0, "images are pushed as x-bt/img-img")
        self.refused(pull, GET_FINAL, name("9999999"), 0xC4)


class NokiaTests(ProfileCase):
    options = ("--maker", "nokia")

    def pcd(self, c, text):
        return c.request(PUT_FINAL, c.cid + mime("application/vnd.nokia.pcd") + description(text)).code

    def conml(self, c, body, promised=None):
        return c.request(PUT_FINAL, c.cid + length(len(body) if promised is None else promised)
                         + mime("application/vnd.nokia.conml+wbxml") + end_of_body(body)).code

    def test_capability_backup_mode_and_installs(self):
        c = self.client()
        root = ET.fromstring(c.get(mime("x-obex/capability"))[1])
        self.assertEqual(root.find("General/Manufacturer").text, "NOKIA")
        memories = {m.find("MemType").text: m.find("Location").text for m in root.findall("General/Memory")}
        self.assertEqual(memories, {"DEV": "C:\\", "MMC": "E:\\"})
        services = {s.find("Name").text: s for s in root.findall("Service")}
        self.assertEqual(services["PCCS"].find("Version").text, "1.5")
        ext = {e.find("XNam").text: e.find("XVal").text for e in services["FOLDER-BROWSING"].findall("Ext")}
        self.assertEqual(ext["INSTALLS"], "Folder:E:\\Installs")

        self.assertEqual(self.pcd(c, ":52"), 0xA0)
        self.assertEqual(self.pcd(c, ":51"), 0xA0)
        # The install folder is entered in one step, as the phone announced it.
        self.assertEqual(c.setpath("E:\\Installs").code, 0xA0)
        self.assertEqual(c.put("app.sis", b"SIS" * 100).code, 0xA0)
        self.assertEqual(self.pcd(c, ":42app.sis"), 0xA0)
        self.assertEqual(self.pcd(c, ":42other.sis"), 0xC4)
        self.assertEqual(self.conml(c, wbxml("E:\\Installs\\app.sis")), 0xA0)
        self.assertEqual(len(wbxml("E:\\Installs\\app.sis")), 35)
        self.assertEqual(self.conml(c, wbxml("E:\\Installs\\gone.sis")), 0xC4)
        # A path of 128 bytes or more has a two-byte length; read right, the file is just missing.
        self.assertEqual(self.conml(c, wbxml("E:\\Installs\\" + "x" * 130 + ".sis")), 0xC4)
        self.assertEqual(self.state_lines(), [
            "nokia backup-mode=on", "nokia backup-mode=off",
            'nokia install-s40 name="app.sis" folder="/E:/Installs"',
            'nokia install-conml path="E:\\Installs\\app.sis"'])

        cases = [
            ("path length byte off by one", wbxml("E:\\Installs\\app.sis", n=18), None,
             "path length 18, but 19 bytes follow"),
            ("Length is not the body length", wbxml("E:\\Installs\\app.sis"), 36, "Length 36, body 35 bytes"),
            ("wrong WBXML start", b"\x03" + wbxml("E:\\Installs\\app.sis")[1:], None, "does not start 02 81"),
        ]
        for label, body, promised, reason in cases:
            with self.subTest(label):
                self.assertEqual(self.conml(c, body, promised), 0xC0)
                self.assertIn(reason, self.phone.errors())
        self.assertEqual(self.pcd(c, ":53"), 0xC0)



class GenericPhoneTests(NokiaTests):
    options = ()

    def test_capability_backup_mode_and_installs(self):
        c = self.client()
        self.assertEqual(self.pcd(c, ":52"), 0xD1)
        self.assertEqual(c.setpath("Documents\\Work").code, 0xC0, "only a Nokia takes a whole path")


class SiemensTests(ProfileCase):
    def command(self, c, raw_params):
        return c.request(PUT_FINAL, c.cid + raw_params).code

    def test_copy_and_move_by_absolute_paths(self):
        c = self.client(target=SIEMENS)
        self.assertEqual(c.setpath("Documents").code, 0xA0)
        self.assertIn(("file", "Notes.txt"), {(el.tag, el.get("name")) for el in c.listing()})
        self.assertEqual(self.command(c, siemens_params(b"copy", "/Documents/Notes.txt", "/Documents/Copy.txt")), 0xA0)
        self.assertEqual(self.command(c, siemens_params(b"move", "/Documents/Copy.txt", "/Music/Moved.txt")), 0xA0)
        with open(self.phone.path("Documents", "Notes.txt"), "rb") as a, \
                open(self.phone.path("Music", "Moved.txt"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertFalse(os.path.exists(self.phone.path("Documents", "Copy.txt")))
        self.assertEqual(self.state_lines(), ['siemens copy "/Documents/Notes.txt" -> "/Documents/Copy.txt"',
                                              'siemens move "/Documents/Copy.txt" -> "/Music/Moved.txt"'])
        outside = os.path.join(os.path.dirname(self.phone.root), "escaped.txt")
        cases = [
            ("source length longer than the text", siemens_params(b"copy", "/Documents/Notes.txt", "/x", src_len=60),
             0xC0, None),
            ("odd source length", params(b"\x34\x04copy\x35\x03\x00/\x00\x36\x04" + "/x".encode("utf-16-be")),
             0xC0, "not UTF-16 text"),
            ("escape from the root", siemens_params(b"copy", "/Documents/Notes.txt", "/../escaped.txt"), 0xC0,
             '".." element'),
            ("doubled slash", siemens_params(b"copy", "//Notes.txt", "/x.txt"), 0xC0, "empty"),
            ("relative source", siemens_params(b"copy", "Notes.txt", "/x.txt"), 0xC0, "not absolute"),
            ("unknown command", siemens_params(b"kill", "/Documents/Notes.txt", "/x.txt"), 0xC0, "neither copy"),
            ("missing source", siemens_params(b"move", "/Documents/None.txt", "/x.txt"), 0xC4, None),
        ]
        for label, raw, code, reason in cases:
            with self.subTest(label):
                self.assertEqual(self.command(c, raw), code)
                if reason:
                    self.assertIn(reason, self.phone.errors())
        self.assertFalse(os.path.exists(outside))
        self.assertEqual(len(self.state_lines()), 2)


class SharpTests(ProfileCase):
    def test_objects_by_register_number(self):
        c = self.client(target=b"PCSOFTWARE")
        self.assertIn(("folder", "Phonebook"), {(el.tag, el.get("name")) for el in c.listing()})
        self.assertEqual(c.setpath("Phonebook").code, 0xA0)
        files = {el.get("name"): el.attrib for el in c.listing() if el.tag == "file"}
        self.assertEqual(files["0001.vcf"]["type"], "text/x-vcard")
        regno = int(files["0001.vcf"]["regno"])
        other = int(files["0002.vcf"]["regno"])
        self.assertNotEqual(regno, other)
        rn = lambda n: params(b"\x00\x04" + struct.pack(">I", n))
        rsp, data, _ = c.get(name("0001.vcf") + mime("text/x-vcard") + rn(regno))
        self.assertEqual(rsp.code, 0xA0)
        self.assertTrue(data.startswith(b"BEGIN:VCARD"))
        self.refused(c, GET_FINAL, name("0001.vcf") + mime("text/x-vcard") + rn(other), 0xC4)
        self.refused(c, GET_FINAL, name("0001.vcf") + mime("text/x-vcard"), 0xC0, "without its register number")
        self.refused(c, GET_FINAL, name("0001.vcf") + mime("text/x-vcard") + params(b"\x00\x02\x00\x01"),
                     0xC0, "one triple 00 04 rrrr")
        self.refused(c, PUT_FINAL, name("0001.vcf") + rn(other), 0xC4)
        self.assertEqual(c.request(PUT_FINAL, c.cid + name("0001.vcf") + rn(regno)).code, 0xA0)
        self.assertNotIn("0001.vcf", {el.get("name") for el in c.listing()})
        self.assertIn('sharp delete regno=%d name="0001.vcf" folder="/Phonebook"' % regno, self.state_lines())


class IrmcAndSyncmlTests(ProfileCase):
    def test_device_information_both_ways(self):
        c = self.client(target=b"IRMC-SYNC")
        rsp, direct, _ = c.get(name("telecom/devinfo.txt"))
        self.assertEqual(rsp.code, 0xA0)
        lines = direct.decode("ascii").split("\r\n")
        keys = [line.split(":", 1)[0] for line in lines if ":" in line]
        for key in ("MANU", "MOD", "SN", "IRMC-VERSION", "PB-TYPE-TX"):
            self.assertIn(key, keys)
        self.assertTrue(any(line and ":" not in line for line in lines), "one continuation line")
        self.assertEqual(c.setpath("telecom").code, 0xA0)
        self.assertEqual(c.get(name("devinfo.txt"))[1], direct)
        self.assertEqual(c.get(name("telecom/devinfo.txt"))[1], direct, "IrMC names start at the root")
        self.assertEqual(c.get(name("pb.vcf"))[0].code, 0xA0)

    def test_syncml_connects_and_refuses_the_rest(self):
        c = self.client(connect=False)
        rsp = c.connect(target=b"SYNCML-SYNC")
        self.assertEqual(rsp.code, 0xA0)
        self.assertEqual(rsp.first(0x4A), b"SYNCML-SYNC")
        self.assertIsNotNone(rsp.first(0xCB))
        self.refused(c, GET_FINAL, mime("application/vnd.syncml+wbxml"), 0xD1)
        self.assertEqual(c.setpath("x").code, 0xD1)


if __name__ == "__main__":
    unittest.main()
