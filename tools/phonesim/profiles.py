"""The application profiles and vendor services of the simulated phone.

The CONNECT Target picks the service; the session hands every GET, PUT and
SETPATH to the service's handler here first, and only what a handler leaves
alone (returns None for) goes on to plain folder browsing over the service's
file store. Handlers are strict in the same way as the session: a request the
profile does not define is BadRequest (0xC0, reason on stderr), a request the
phone understood but cannot honour is a StoreError with its code.

Everything a test may want to check afterwards (backup mode, installs,
Siemens copies and moves, message status changes and uploads, pushed images,
Sharp deletions) is written to the --log file as "#N state ..." lines.
"""

import os
import re
import stat
import struct
import threading
import time

import obexwire as w
from obexwire import BadRequest
from phonestore import (PhoneStore, StoreError, check_name, obex_time,
                        xml_escape)
from profiledata import MAP_FOLDERS, PHONEBOOKS

# -- services and their targets ---------------------------------------------

OBJECT_PUSH = "object-push"
FOLDER_BROWSING = "folder-browsing"
SIEMENS = "siemens-data-exchange"
SHARP = "sharp-pc-software"
IMAGE_PUSH = "image-push"
IMAGE_PULL = "image-pull"
IRMC = "irmc"
MESSAGE_ACCESS = "message-access"
PHONEBOOK_ACCESS = "phonebook-access"
SYNCML = "syncml"

TARGETS = {
    w.FOLDER_BROWSING_UUID: FOLDER_BROWSING,
    bytes.fromhex("6B01CB31410611D49A770050DA3F471F"): SIEMENS,
    b"PCSOFTWARE": SHARP,
    bytes.fromhex("E33D954583744AD79EC5C16BE31EDE8E"): IMAGE_PUSH,
    bytes.fromhex("8EE9B3D0460811D5841A0002A5325B4E"): IMAGE_PULL,
    b"IRMC-SYNC": IRMC,
    bytes.fromhex("BB582B40420C11DBB0DE0800200C9A66"): MESSAGE_ACCESS,
    bytes.fromhex("796135F0F0C511D809660800200C9A66"): PHONEBOOK_ACCESS,
    b"SYNCML-SYNC": SYNCML,
}

# Services whose folders are the profile's own tree, not files under a root.
VIRTUAL = {PHONEBOOK_ACCESS, MESSAGE_ACCESS, IMAGE_PUSH, IMAGE_PULL, SYNCML}

NOKIA_PCD = "application/vnd.nokia.pcd"
NOKIA_CONML = "application/vnd.nokia.conml+wbxml"
WBXML_HEAD = bytes.fromhex("02810F6A004B535C64C3")
WBXML_TAIL = bytes.fromhex("011D010101")

# -- application parameters ---------------------------------------------------

# tag -> (name, fixed length or None for any)
PBAP_TAGS = {
    0x01: ("Order", 1), 0x02: ("SearchValue", None), 0x03: ("SearchAttribute", 1),
    0x04: ("MaxListCount", 2), 0x05: ("ListStartOffset", 2), 0x06: ("Filter", 8),
    0x07: ("Format", 1), 0x0C: ("vCardSelector", 8), 0x0E: ("vCardSelectorOperator", 1),
    0x0F: ("ResetNewMissedCalls", 1),
}
PBAP_PULL = {0x04, 0x05, 0x06, 0x07, 0x0C, 0x0E, 0x0F}
PBAP_LISTING = {0x01, 0x02, 0x03, 0x04, 0x05, 0x0C, 0x0E, 0x0F}
PBAP_ENTRY = {0x06, 0x07}

MAP_TAGS = {
    0x01: ("MaxListCount", 2), 0x02: ("StartOffset", 2), 0x03: ("FilterMessageType", 1),
    0x04: ("FilterPeriodBegin", None), 0x05: ("FilterPeriodEnd", None),
    0x06: ("FilterReadStatus", 1), 0x07: ("FilterRecipient", None),
    0x08: ("FilterOriginator", None), 0x09: ("FilterPriority", 1), 0x0A: ("Attachment", 1),
    0x0B: ("Transparent", 1), 0x0C: ("Retry", 1), 0x0F: ("MASInstanceID", 1),
    0x10: ("ParameterMask", 4), 0x13: ("SubjectLength", 1), 0x14: ("Charset", 1),
    0x15: ("FractionRequest", 1), 0x17: ("StatusIndicator", 1), 0x18: ("StatusValue", 1),
}
MAP_LISTING = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0F, 0x10, 0x13, 0x14}
MAP_GET = {0x0A, 0x14, 0x15, 0x0F}
MAP_PUSH = {0x0B, 0x0C, 0x14, 0x0F}
MAP_STATUS = {0x17, 0x18, 0x0F}


def app_params(found, table, allowed, what, required=()):
    """Tag -> value of an Application Parameters header, every triple checked."""
    raw = found.get(w.HI_APP_PARAMS)
    tags = {}
    if raw is not None:
        for tag, value in w.walk_triples(raw, "%s Application Parameters" % what):
            if tag not in table or tag not in allowed:
                raise BadRequest("%s Application Parameters carry tag 0x%02X, which it does not take"
                                 % (what, tag))
            name, size = table[tag]
            if size is not None and len(value) != size:
                raise BadRequest("%s Application Parameters: %s (0x%02X) is %d bytes long, must be %d"
                                 % (what, name, tag, len(value), size))
            if tag in tags:
                raise BadRequest("%s Application Parameters repeat %s (0x%02X)" % (what, name, tag))
            tags[tag] = value
    for tag in required:
        if tag not in tags:
            raise BadRequest("%s Application Parameters lack %s (0x%02X)" % (what, table[tag][0], tag))
    return tags


def u16(tags, tag, default):
    return struct.unpack(">H", tags[tag])[0] if tag in tags else default


def window(items, tags, count_tag, offset_tag):
    offset = u16(tags, offset_tag, 0)
    count = u16(tags, count_tag, 65535)
    return items[offset:offset + count]


def split_path(text, what):
    """A "/"-separated relative path whose every element is a plain name."""
    if "\\" in text:
        raise BadRequest('%s "%s" uses "\\"; paths on this phone are separated by "/"' % (what, text))
    if text.startswith("/"):
        raise BadRequest('%s "%s" starts with "/"; it must be relative to the phone root' % (what, text))
    parts = text.split("/")
    for part in parts:
        if not part:
            raise BadRequest('%s "%s" has an empty element' % (what, text))
        check_name(part, what + " element")
    return parts


# -- vCards -------------------------------------------------------------------

def vcard_entries(data):
    """The vCards of a phonebook object, each as bytes with its CR LF line ends."""
    entries = []
    current = None
    for line in data.split(b"\r\n"):
        if line.upper() == b"BEGIN:VCARD":
            current = [line]
        elif current is not None:
            current.append(line)
            if line.upper() == b"END:VCARD":
                entries.append(b"\r\n".join(current) + b"\r\n")
                current = None
    return entries


def decode_qp(value):
    out = bytearray()
    i = 0
    while i < len(value):
        if value[i:i + 1] == b"=" and i + 2 < len(value) + 1 and re.match(rb"[0-9A-Fa-f]{2}", value[i + 1:i + 3]):
            out.append(int(value[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(value[i])
            i += 1
    return bytes(out)


def vcard_property(entry, prop):
    """(parameters, decoded text) of the first property named prop, or None."""
    for line in entry.split(b"\r\n"):
        head, sep, value = line.partition(b":")
        if not sep:
            continue
        params = head.split(b";")
        if params[0].upper() != prop:
            continue
        upper = [p.upper() for p in params[1:]]
        if b"ENCODING=QUOTED-PRINTABLE" in upper:
            value = decode_qp(value)
        return upper, value.decode("utf-8", "replace")
    return None


def as_vcard30(entry):
    """vCard 3.0 of a 2.1 entry: values decoded, 2.1-only parameters dropped."""
    lines = []
    for line in entry.split(b"\r\n"):
        head, sep, value = line.partition(b":")
        if not sep:
            lines.append(line)
            continue
        params = head.split(b";")
        if params[0].upper() == b"VERSION":
            value = b"3.0"
        upper = [p.upper() for p in params[1:]]
        if b"ENCODING=QUOTED-PRINTABLE" in upper:
            value = decode_qp(value)
        kept = [p for p in params[1:] if not p.upper().startswith((b"ENCODING=", b"CHARSET="))]
        lines.append(b";".join([params[0]] + kept) + b":" + value)
    return b"\r\n".join(lines)


# -- bMessage -----------------------------------------------------------------

MSG_TYPES = ("SMS_GSM", "SMS_CDMA", "MMS", "EMAIL")


class BMessage:
    def __init__(self):
        self.status = None
        self.type = None
        self.folder = None
        self.originators = []
        self.recipients = []
        self.charset = None
        self.length = None
        self.text = ""


def parse_bmessage(data):
    """Read a bMessage strictly: CR LF lines, the fixed order, a LENGTH that is right."""
    pos = 0
    msg = BMessage()

    def line():
        nonlocal pos
        end = data.find(b"\r\n", pos)
        if end < 0:
            raise BadRequest("bMessage: line at byte %d does not end in CR LF" % pos)
        text = data[pos:end]
        pos = end + 2
        try:
            return text.decode("utf-8")
        except UnicodeDecodeError:
            raise BadRequest("bMessage: line at byte %d is not UTF-8" % (end - len(text))) from None

    def expect(text):
        got = line()
        if got != text:
            raise BadRequest('bMessage: expected "%s", found "%s"' % (text, got[:60]))

    def field(name):
        got = line()
        key, sep, value = got.partition(":")
        if not sep or key != name:
            raise BadRequest('bMessage: expected "%s:", found "%s"' % (name, got[:60]))
        return value

    def vcard():
        n = tel = ""
        version = None
        while True:
            got = line()
            if got == "END:VCARD":
                break
            key, sep, value = got.partition(":")
            if not sep:
                raise BadRequest('bMessage: vCard line "%s" has no ":"' % got[:60])
            if key == "VERSION":
                version = value
            elif key.split(";")[0] == "N":
                n = value
            elif key.split(";")[0] in ("TEL", "EMAIL") and not tel:
                tel = value
        if version not in ("2.1", "3.0"):
            raise BadRequest("bMessage: vCard without VERSION 2.1 or 3.0")
        return n, tel

    expect("BEGIN:BMSG")
    expect("VERSION:1.0")
    msg.status = field("STATUS")
    if msg.status not in ("READ", "UNREAD"):
        raise BadRequest('bMessage: STATUS "%s" is neither READ nor UNREAD' % msg.status)
    msg.type = field("TYPE")
    if msg.type not in MSG_TYPES:
        raise BadRequest('bMessage: TYPE "%s" is not one of %s' % (msg.type, ", ".join(MSG_TYPES)))
    got = line()
    if got.startswith("FOLDER:"):
        msg.folder = got[7:]
        got = line()
    while got == "BEGIN:VCARD":
        msg.originators.append(vcard())
        got = line()
    if got != "BEGIN:BENV":
        raise BadRequest('bMessage: expected "BEGIN:BENV", found "%s"' % got[:60])
    got = line()
    while got == "BEGIN:VCARD":
        msg.recipients.append(vcard())
        got = line()
    if got != "BEGIN:BBODY":
        raise BadRequest('bMessage: expected "BEGIN:BBODY", found "%s"' % got[:60])
    while True:
        got = line()
        key, sep, value = got.partition(":")
        if key == "LENGTH":
            break
        if key not in ("PARTID", "ENCODING", "CHARSET", "LANGUAGE") or not sep:
            raise BadRequest('bMessage: "%s" is not a BBODY property' % got[:60])
        if key == "CHARSET":
            msg.charset = value
    if not value.isdigit():
        raise BadRequest('bMessage: LENGTH "%s" is not a number' % value)
    msg.length = int(value)
    start = pos
    # What the sender should have counted: from BEGIN:MSG to the END:MSG line end.
    close = data.find(b"\r\nEND:MSG\r\nEND:BBODY\r\n", start)
    if not data.startswith(b"BEGIN:MSG\r\n", start) or close < 0:
        raise BadRequest("bMessage: the body is not BEGIN:MSG ... END:MSG followed by END:BBODY")
    actual = close + len(b"\r\nEND:MSG\r\n") - start
    if actual != msg.length:
        raise BadRequest("bMessage: LENGTH:%d, but BEGIN:MSG through END:MSG holds %d bytes"
                         % (msg.length, actual))
    content = data[start + len(b"BEGIN:MSG\r\n"):close]
    try:
        msg.text = content.decode("utf-8")
    except UnicodeDecodeError:
        raise BadRequest("bMessage: the message text is not UTF-8") from None
    if msg.charset not in (None, "UTF-8"):
        raise BadRequest('bMessage: CHARSET "%s" (this phone reads UTF-8 only)' % msg.charset)
    pos = close + len(b"\r\nEND:MSG\r\n")
    expect("END:BBODY")
    expect("END:BENV")
    expect("END:BMSG")
    if pos != len(data):
        raise BadRequest("bMessage: %d stray bytes after END:BMSG" % (len(data) - pos))
    return msg


def set_bmessage_status(data, status):
    return re.sub(rb"\r\nSTATUS:(READ|UNREAD)\r\n", b"\r\nSTATUS:" + status.encode() + b"\r\n", data, count=1)


def bmessage_folder_line(data, folder):
    return re.sub(rb"\r\nFOLDER:[^\r]*\r\n", b"\r\nFOLDER:TELECOM/MSG/" + folder.upper().encode() + b"\r\n",
                  data, count=1)


# -- objects that arrive over several PUT packets ------------------------------

class MemoryTarget:
    """A PUT body kept in memory and handed to a callback when complete."""

    LIMIT = 1 << 20

    def __init__(self, what, on_commit):
        self.what = what
        self.on_commit = on_commit
        self.data = bytearray()

    @property
    def received(self):
        return len(self.data)

    started = True

    def write(self, data):
        if len(self.data) + len(data) > self.LIMIT:
            raise StoreError(w.RSP_DATABASE_FULL, "%s is larger than %d bytes" % (self.what, self.LIMIT))
        self.data += data

    def commit(self, mtime):
        return self.on_commit(bytes(self.data))

    def discard(self):
        self.data = bytearray()


class ImageTarget:
    """A pushed image: stored like any object, then given an image handle."""

    def __init__(self, inner, on_commit):
        self.inner = inner
        self.on_commit = on_commit

    started = True

    @property
    def received(self):
        return self.inner.received

    def write(self, data):
        self.inner.write(data)

    def commit(self, mtime):
        if not self.inner.started:
            self.inner.write(b"")
        self.inner.commit(mtime)
        return self.on_commit()

    def discard(self):
        self.inner.discard()


# -- stores of the file-backed services ----------------------------------------

SHARP_TYPES = {".vcf": "text/x-vcard", ".vcs": "text/x-vcalendar", ".txt": "text/plain",
               ".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg",
               ".mid": "audio/midi", ".amr": "audio/amr"}


def sharp_type(name):
    return SHARP_TYPES.get(os.path.splitext(name)[1].lower(), "application/octet-stream")


class SharpStore(PhoneStore):
    """Sharp's tree: every file carries a register number and its type in the listing."""

    def __init__(self, root, read_only, lock):
        super().__init__(root, read_only)
        self.lock = lock
        self.regnos = {}
        self.next_regno = 1
        for folder, dirs, files in os.walk(self.root):
            dirs.sort()
            rel = os.path.relpath(folder, self.root)
            parts = [] if rel == "." else rel.split(os.sep)
            for name in sorted(files):
                self.regno(parts, name)

    def regno(self, folders, name):
        key = tuple(folders) + (name,)
        with self.lock:
            if key not in self.regnos:
                self.regnos[key] = self.next_regno
                self.next_regno += 1
            return self.regnos[key]

    def forget(self, folders, name):
        with self.lock:
            self.regnos.pop(tuple(folders) + (name,), None)

    def file_attributes(self, folders, name):
        return ' type="%s" regno="%d"' % (sharp_type(name), self.regno(folders, name))


# -- shared state ---------------------------------------------------------------

class ProfileState:
    """What every connection shares: content folders, handles, the Nokia state."""

    def __init__(self, store, content, read_only=False, maker="generic", pccs_version="1.5",
                 imaging_folder="Pictures"):
        self.store = store
        self.lock = threading.RLock()
        self.pbap_dir = content["pbap"]
        self.map_dir = content["map"]
        self.sharp_store = SharpStore(content["sharp"], read_only, self.lock)
        self.irmc_store = PhoneStore(content["irmc"], read_only)
        self.read_only = read_only
        self.maker = maker
        self.pccs_version = pccs_version
        self.imaging_folder = imaging_folder
        self.backup_mode = False
        self.image_handles = {}   # handle -> file name in the imaging folder
        self.next_image = 1000001
        for folder in MAP_FOLDERS:
            os.makedirs(os.path.join(self.map_dir, folder), exist_ok=True)
        if maker == "nokia":
            # The folders the Nokia capability object announces.
            for parts in (("C:",), ("E:", "Installs"), ("C:", "predefjava", "predefgames"),
                          ("C:", "predefjava", "predefapplications")):
                try:
                    os.makedirs(os.path.join(store.root, *parts), exist_ok=True)
                except OSError:
                    pass  # a read-only tree simply lacks them: SETPATH answers 0xC4

    def store_for(self, service):
        if service == SHARP:
            return self.sharp_store
        if service == IRMC:
            return self.irmc_store
        return self.store

    # -- capability objects --------------------------------------------------

    def capability(self):
        if self.maker != "nokia":
            return self.store.capability()
        s40 = self.pccs_version in ("0", "")
        memories = [("DEV", "C:\\")]
        if s40:
            memories.append(("APPL", "C:\\predefjava"))
        memories.append(("MMC", "E:\\"))
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<!DOCTYPE Capability SYSTEM "obex-capability.dtd">',
                 '<Capability Version="1.0">', "<General>",
                 "<Manufacturer>NOKIA</Manufacturer>",
                 "<Model>%s</Model>" % ("phonesim S40" if s40 else "phonesim S60"),
                 "<SN>356789012345678</SN>",
                 '<SW Version="5.0527.0.1" Date="20060101T000000"/>',
                 "<Language>en</Language>"]
        for memtype, location in memories:
            lines += ["<Memory>", "<MemType>%s</MemType>" % memtype,
                      "<Location>%s</Location>" % xml_escape(location),
                      "<Free>1048576</Free>", "<Used>524288</Used>", "<Shared/>",
                      "<FileNLen>255</FileNLen>", "<FolderNLen>255</FolderNLen>", "</Memory>"]
        lines += ["</General>", "<Service>", "<Name>FOLDER-BROWSING</Name>",
                  "<UUID>F9EC7BC4-953C-11D2-984E-525400DC9E09</UUID>", "<Version>1.0</Version>"]
        folders = [("INSTALLS", "E:\\Installs"), ("GAMES", "C:\\predefjava\\predefgames"),
                   ("APPLICATIONS", "C:\\predefjava\\predefapplications"), ("MMC", "E:\\"),
                   ("IMAGES", "C:\\Pictures")]
        for xnam, path in folders:
            lines += ["<Ext>", "<XNam>%s</XNam>" % xnam,
                      "<XVal>Folder:%s</XVal>" % xml_escape(path), "</Ext>"]
        lines.append("</Service>")
        if not s40:
            lines += ["<Service>", "<Name>PCCS</Name>",
                      "<UUID>00005005-0000-1000-8000-0002EE000001</UUID>",
                      "<Version>%s</Version>" % xml_escape(self.pccs_version), "</Service>"]
        lines.append("</Capability>")
        return ("\n".join(lines) + "\n").encode("utf-8")

    @staticmethod
    def imaging_capabilities():
        return ("\n".join([
            '<?xml version="1.0" encoding="UTF-8"?>',
            '<imaging-capabilities version="1.0">',
            '<preferred-format encoding="JPEG" pixel="1280*960"/>',
            '<image-formats encoding="JPEG" pixel="160*120-1280*960" maxsize="2097152"/>',
            '<image-formats encoding="PNG" pixel="16*16-1280*960" maxsize="2097152"/>',
            '<filtering-parameters created="1" modified="1"/>',
            "</imaging-capabilities>"]) + "\n").encode("utf-8")

    # -- imaging ---------------------------------------------------------------

    def imaging_path(self):
        path = os.path.join(self.store.root, self.imaging_folder)
        os.makedirs(path, exist_ok=True)
        return path

    def images(self):
        """(handle, name, stat) of every image, new files given the next handles."""
        folder = self.imaging_path()
        with self.lock:
            known = set(self.image_handles.values())
            names = sorted(n for n in os.listdir(folder)
                           if not n.startswith(".") and os.path.isfile(os.path.join(folder, n))
                           and not os.path.islink(os.path.join(folder, n)))
            for name in names:
                if name not in known:
                    self.image_handles["%07d" % self.next_image] = name
                    self.next_image += 1
            out = []
            for handle, name in sorted(self.image_handles.items()):
                try:
                    out.append((handle, name, os.lstat(os.path.join(folder, name))))
                except FileNotFoundError:
                    continue
            return out

    def image_listing(self):
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<!DOCTYPE images-listing SYSTEM "obex-imglisting.dtd">',
                 '<images-listing version="1.0">']
        for handle, _, st in self.images():
            lines.append('<image handle="%s" created="%s" modified="%s"/>'
                         % (handle, obex_time(st.st_mtime), obex_time(st.st_mtime)))
        lines.append("</images-listing>")
        return ("\n".join(lines) + "\n").encode("utf-8")

    # -- phonebooks --------------------------------------------------------------

    def phonebook(self, folders):
        """Bytes of the phonebook object a folder path names (telecom/pb, SIM1/telecom/ich, ...)."""
        path = os.path.join(self.pbap_dir, *folders[:-1], folders[-1] + ".vcf")
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            raise StoreError(w.RSP_NOT_FOUND, "no phonebook %s.vcf" % "/".join(folders)) from None

    # -- messages ------------------------------------------------------------------

    def message_files(self, folder):
        path = os.path.join(self.map_dir, folder)
        out = []
        for name in sorted(os.listdir(path)):
            if name.endswith(".bmsg") and re.fullmatch(r"[0-9A-Fa-f]{1,16}", name[:-5]):
                out.append((name[:-5], os.path.join(path, name)))
        return out

    def find_message(self, handle):
        for folder in MAP_FOLDERS:
            for h, path in self.message_files(folder):
                if h.upper() == handle.upper():
                    return folder, path
        raise StoreError(w.RSP_NOT_FOUND, 'no message with handle "%s"' % handle)

    def new_handle(self):
        highest = 0x1000
        for folder in MAP_FOLDERS:
            for h, _ in self.message_files(folder):
                highest = max(highest, int(h, 16))
        return "%X" % (highest + 1)

    def message_listing(self, folder, tags):
        entries = []
        for handle, path in self.message_files(folder):
            with open(path, "rb") as f:
                data = f.read()
            try:
                msg = parse_bmessage(data)
            except BadRequest as err:
                raise StoreError(w.RSP_INTERNAL_ERROR, "stored message %s is broken: %s" % (path, err)) from None
            when = time_local(os.path.getmtime(path))
            outgoing = folder in ("outbox", "sent", "draft")
            sender = msg.originators[0] if msg.originators else (("", "") if not outgoing else OWNER)
            recipient = msg.recipients[0] if msg.recipients else ("", "")
            size = len(msg.text.encode("utf-8"))
            attrs = [("handle", handle), ("subject", msg.text[:40]), ("datetime", when),
                     ("sender_name", sender[0]), ("sender_addressing", sender[1]),
                     ("recipient_name", recipient[0]), ("recipient_addressing", recipient[1]),
                     ("type", msg.type), ("size", str(size)), ("text", "yes"),
                     ("reception_status", "complete"), ("attachment_size", "0"),
                     ("priority", "no"), ("read", "yes" if msg.status == "READ" else "no"),
                     ("sent", "yes" if folder == "sent" else "no"), ("protected", "no")]
            entries.append("<msg %s/>" % " ".join('%s="%s"' % (k, xml_escape(v)) for k, v in attrs))
        entries = window(entries, tags, 0x01, 0x02)
        return ("\n".join(['<?xml version="1.0" encoding="UTF-8"?>',
                           '<MAP-msg-listing version="1.0">'] + entries
                          + ["</MAP-msg-listing>"]) + "\n").encode("utf-8")


OWNER = ("Vantrel;Phone", "+4930123456")


def time_local(seconds):
    return time.strftime("%Y%m%dT%H%M%S", time.localtime(seconds))


def virtual_listing(children, at_root):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE folder-listing SYSTEM "obex-folder-listing.dtd">',
             '<folder-listing version="1.0">']
    if not at_root:
        lines.append("<parent-folder/>")
    lines += ['<folder name="%s"/>' % xml_escape(c) for c in children]
    lines.append("</folder-listing>")
    return ("\n".join(lines) + "\n").encode("utf-8")


# The virtual trees: folder path -> child folder names.
def _pbap_tree():
    tree = {(): ["telecom", "SIM1"], ("SIM1",): ["telecom"]}
    for base in (("telecom",), ("SIM1", "telecom")):
        tree[base] = list(PHONEBOOKS)
        for book in PHONEBOOKS:
            tree[base + (book,)] = []
    return tree


PBAP_TREE = _pbap_tree()
MAP_TREE = {(): ["telecom"], ("telecom",): ["msg"], ("telecom", "msg"): list(MAP_FOLDERS)}
MAP_TREE.update({("telecom", "msg", f): [] for f in MAP_FOLDERS})


def is_phonebook_folder(folders):
    return len(folders) >= 2 and folders[-2] == "telecom" and folders[-1] in PHONEBOOKS \
        and tuple(folders) in PBAP_TREE


def message_folder(folders):
    if len(folders) == 3 and folders[:2] == ["telecom", "msg"] and folders[2] in MAP_FOLDERS:
        return folders[2]
    return None


# -- the per-connection handler ---------------------------------------------------

class Profile:
    """The service-specific part of one session."""

    def __init__(self, session, state, service):
        self.session = session
        self.state = state
        self.service = service

    def note_state(self, text):
        self.session.note("state " + text)

    def outgoing(self, data):
        return self.session.begin_outgoing(memoryview(data))

    # -- SETPATH ------------------------------------------------------------------

    def setpath_name_is_path(self, name):
        """Nokia phones take a whole "\\"-separated path in one enter-only SETPATH."""
        return self.service == FOLDER_BROWSING and self.state.maker == "nokia" and "\\" in name

    def enter_path(self, folders, name, create):
        if create:
            raise BadRequest('SETPATH may create only one folder at a time, not "%s"' % name)
        parts = name.split("\\")
        if not parts[0] or any(not p for p in parts[1:-1]):
            raise BadRequest('SETPATH path "%s" has an empty element' % name)
        if not parts[-1]:
            parts.pop()  # one trailing "\" is allowed
        for part in parts:
            check_name(part, "SETPATH path element")
            folders = self.state.store.enter(folders, part, False)
        return folders

    def enter(self, folders, name, create):
        """The folders after entering name, or None when plain folder browsing applies."""
        if self.service == SYNCML:
            raise StoreError(w.RSP_NOT_IMPLEMENTED, "SyncML has no folders to enter")
        if self.service in (IMAGE_PUSH, IMAGE_PULL):
            raise StoreError(w.RSP_FORBIDDEN, "imaging has no folders")
        tree = {PHONEBOOK_ACCESS: PBAP_TREE, MESSAGE_ACCESS: MAP_TREE}.get(self.service)
        if tree is None:
            return None
        if name in tree.get(tuple(folders), ()):
            return folders + [name]
        if create:
            raise StoreError(w.RSP_FORBIDDEN, 'cannot create "%s": the folders are fixed' % name)
        raise StoreError(w.RSP_NOT_FOUND, 'no folder "%s" in /%s' % (name, "/".join(folders)))

    # -- GET ------------------------------------------------------------------------

    def get(self, found, name, mime):
        handler = {PHONEBOOK_ACCESS: self.get_pbap, MESSAGE_ACCESS: self.get_map,
                   IMAGE_PUSH: self.get_imaging, IMAGE_PULL: self.get_imaging,
                   IRMC: self.get_irmc, SHARP: self.get_sharp}.get(self.service)
        if self.service == SYNCML:
            raise StoreError(w.RSP_NOT_IMPLEMENTED, "SyncML sessions are not served")
        if handler is None:
            return None
        return handler(found, name, mime)

    def get_pbap(self, found, name, mime):
        folders = self.session.folders
        if mime == "x-bt/phonebook":
            if not name:
                raise BadRequest("phonebook GET without a Name")
            parts = split_path(name, "phonebook Name")
            if not parts[-1].endswith(".vcf") or tuple(parts[:-1] + [parts[-1][:-4]]) not in PBAP_TREE \
                    or not is_phonebook_folder(parts[:-1] + [parts[-1][:-4]]):
                raise StoreError(w.RSP_NOT_FOUND, 'no phonebook object "%s"' % name)
            tags = app_params(found, PBAP_TAGS, PBAP_PULL, "phonebook GET")
            entries = vcard_entries(self.state.phonebook(parts[:-1] + [parts[-1][:-4]]))
            return self.outgoing(self.vcards(window(entries, tags, 0x04, 0x05), tags))
        if mime == "x-bt/vcard-listing":
            tags = app_params(found, PBAP_TAGS, PBAP_LISTING, "vCard listing GET")
            if name:
                check_name(name)
                folders = folders + [name]
            if not is_phonebook_folder(folders):
                raise StoreError(w.RSP_NOT_FOUND, "/%s is not a phonebook folder" % "/".join(folders))
            lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                     '<!DOCTYPE vcard-listing SYSTEM "vcard-listing.dtd">',
                     '<vCard-listing version="1.0">']
            cards = []
            for i, entry in enumerate(vcard_entries(self.state.phonebook(folders))):
                prop = vcard_property(entry, b"N")
                cards.append('<card handle="%d.vcf" name="%s"/>' % (i, xml_escape(prop[1] if prop else "")))
            lines += window(cards, tags, 0x04, 0x05)
            lines.append("</vCard-listing>")
            return self.outgoing(("\n".join(lines) + "\n").encode("utf-8"))
        if mime == "x-bt/vcard":
            if not name:
                raise BadRequest("vCard entry GET without a Name")
            check_name(name)
            tags = app_params(found, PBAP_TAGS, PBAP_ENTRY, "vCard entry GET")
            if not is_phonebook_folder(folders):
                raise StoreError(w.RSP_NOT_FOUND, "/%s is not a phonebook folder" % "/".join(folders))
            match = re.fullmatch(r"(0|[1-9][0-9]*)\.vcf", name)
            entries = vcard_entries(self.state.phonebook(folders))
            if not match or int(match.group(1)) >= len(entries):
                raise StoreError(w.RSP_NOT_FOUND, 'no vCard "%s" in /%s' % (name, "/".join(folders)))
            return self.outgoing(self.vcards([entries[int(match.group(1))]], tags))
        if mime == "x-obex/folder-listing":
            raise BadRequest("Phonebook Access has no folder-listing object")
        if mime is None and name:
            # A plain GET of a phonebook object relative to the current folder (pb.vcf inside telecom).
            parts = folders + split_path(name, "Name")
            if parts[-1].endswith(".vcf") and is_phonebook_folder(parts[:-1] + [parts[-1][:-4]]):
                return self.outgoing(self.state.phonebook(parts[:-1] + [parts[-1][:-4]]))
            raise StoreError(w.RSP_NOT_FOUND, 'no phonebook object "%s"' % name)
        raise BadRequest('Phonebook Access does not serve Type "%s"' % mime)

    @staticmethod
    def vcards(entries, tags):
        fmt = tags.get(0x07, b"\0")[0]
        if fmt > 1:
            raise BadRequest("Format %d is neither vCard 2.1 (0) nor 3.0 (1)" % fmt)
        if fmt == 1:
            return b"".join(as_vcard30(e) for e in entries)
        return b"".join(entries)

    def get_map(self, found, name, mime):
        folders = self.session.folders
        if mime == "x-obex/folder-listing":
            if w.HI_APP_PARAMS in found:
                w.walk_triples(found[w.HI_APP_PARAMS], "folder listing Application Parameters")
            if name:
                check_name(name)
                if name not in MAP_TREE.get(tuple(folders), ()):
                    raise StoreError(w.RSP_NOT_FOUND, 'no folder "%s" to list' % name)
                folders = folders + [name]
            return self.outgoing(virtual_listing(MAP_TREE[tuple(folders)], not folders))
        if mime == "x-bt/MAP-msg-listing":
            tags = app_params(found, MAP_TAGS, MAP_LISTING, "message listing GET")
            if tags.get(0x14, b"\1") != b"\1":
                raise StoreError(w.RSP_NOT_IMPLEMENTED, "message listing in the native charset is not offered")
            if name:
                check_name(name)
                folders = folders + [name]
            folder = message_folder(folders)
            if folder is None:
                raise StoreError(w.RSP_NOT_FOUND, "/%s holds no messages" % "/".join(folders))
            with self.state.lock:
                return self.outgoing(self.state.message_listing(folder, tags))
        if mime == "x-bt/message":
            if not name:
                raise BadRequest("message GET without a Name (the message handle)")
            check_name(name)
            tags = app_params(found, MAP_TAGS, MAP_GET, "message GET", required=(0x0A, 0x14))
            if tags[0x0A][0] > 1:
                raise BadRequest("message GET Attachment is %d, must be 0 or 1" % tags[0x0A][0])
            if tags[0x14] != b"\1":
                raise StoreError(w.RSP_NOT_IMPLEMENTED, "messages in the native charset are not offered")
            with self.state.lock:
                _, path = self.state.find_message(name)
                with open(path, "rb") as f:
                    return self.outgoing(f.read())
        raise BadRequest('Message Access does not serve Type "%s"' % mime)

    def get_imaging(self, found, name, mime):
        if mime == "x-bt/img-capabilities":
            if name:
                raise BadRequest("imaging capabilities GET carries a Name")
            return self.outgoing(self.state.imaging_capabilities())
        if mime == "x-bt/img-listing":
            if name:
                raise BadRequest("image listing GET carries a Name")
            return self.outgoing(self.state.image_listing())
        if mime in (None, "x-bt/img-img") and name:
            for handle, file_name, _ in self.state.images():
                if handle == name:
                    source, size, mtime = self.state.store.open_object([self.state.imaging_folder], file_name)
                    return self.session.begin_outgoing(source, size, mtime, source.close)
            raise StoreError(w.RSP_NOT_FOUND, 'no image with handle "%s"' % name)
        if mime == "x-obex/capability":
            return None
        raise BadRequest('imaging does not serve Type "%s"%s' % (mime, "" if name else " without a Name"))

    def get_irmc(self, found, name, mime):
        if name and "/" in name and mime is None:
            # IrMC object names such as telecom/devinfo.txt start at the root.
            parts = split_path(name, "Name")
            source, size, mtime = self.state.irmc_store.open_object(parts[:-1], parts[-1])
            return self.session.begin_outgoing(source, size, mtime, source.close)
        return None

    def get_sharp(self, found, name, mime):
        if not name or mime in ("x-obex/folder-listing", "x-obex/capability"):
            return None
        self.sharp_regno(found, name, "GET")
        if mime is None:
            raise BadRequest('Sharp object GET of "%s" without its Type' % name)
        if mime != sharp_type(name):
            raise BadRequest('Sharp object GET of "%s" with Type "%s"; the phone lists it as "%s"'
                             % (name, mime, sharp_type(name)))
        return None

    def sharp_regno(self, found, name, what):
        check_name(name)
        raw = found.get(w.HI_APP_PARAMS)
        if raw is None:
            raise BadRequest('Sharp %s of "%s" without its register number' % (what, name))
        tags = {}
        for tag, value in w.walk_triples(raw, "Sharp Application Parameters"):
            if tag != 0x00 or len(value) != 4 or tag in tags:
                raise BadRequest("Sharp Application Parameters must be one triple 00 04 rrrr, "
                                 "found tag 0x%02X of %d bytes" % (tag, len(value)))
            tags[tag] = value
        wanted = struct.unpack(">I", tags[0])[0]
        store = self.state.sharp_store
        st = store.lstat(store.entry_path(self.session.folders, name))
        if st is None or not stat.S_ISREG(st.st_mode):
            raise StoreError(w.RSP_NOT_FOUND, 'no object "%s"' % name)
        actual = store.regno(self.session.folders, name)
        if actual != wanted:
            raise StoreError(w.RSP_NOT_FOUND, 'register number %d is not "%s" (that is %d)'
                             % (wanted, name, actual))
        return actual

    # -- PUT ------------------------------------------------------------------------

    def put(self, op, found, mime, body):
        """A Reply, or None when the PUT is plain folder browsing."""
        if self.service == SYNCML:
            raise StoreError(w.RSP_NOT_IMPLEMENTED, "SyncML sessions are not served")
        if self.service == PHONEBOOK_ACCESS:
            raise StoreError(w.RSP_NOT_IMPLEMENTED, "Phonebook Access is read-only")
        if self.service == MESSAGE_ACCESS:
            return self.put_map(op, found, mime, body)
        if self.service in (IMAGE_PUSH, IMAGE_PULL):
            return self.put_image(op, found, mime, body)
        if self.service == SHARP and op == w.OP_PUT_FINAL and body is None and w.HI_NAME in found:
            return self.delete_sharp(found)
        if self.service == SIEMENS and w.HI_NAME not in found and w.HI_APP_PARAMS in found:
            return self.siemens(op, found, body)
        if mime in (NOKIA_PCD, NOKIA_CONML):
            if self.service != FOLDER_BROWSING or self.state.maker != "nokia":
                raise StoreError(w.RSP_NOT_IMPLEMENTED, "%s: this phone is no Nokia" % mime)
            if self.state.read_only:
                raise StoreError(w.RSP_FORBIDDEN, "Nokia commands refused: the phone is read-only")
            if w.HI_NAME in found:
                raise BadRequest("Nokia %s command carries a Name" % mime)
            if op != w.OP_PUT_FINAL:
                raise BadRequest("Nokia %s command without the final bit; it is one packet" % mime)
            if mime == NOKIA_PCD:
                return self.nokia_pcd(found, body)
            return self.nokia_conml(found, body)
        return None

    def nokia_pcd(self, found, body):
        if body is not None or w.HI_LENGTH in found:
            raise BadRequest("Nokia PC Suite command carries a body")
        text = found.get(w.HI_DESCRIPTION)
        if text is None:
            raise BadRequest("Nokia PC Suite command without a Description")
        if text in (":52", ":51"):
            on = text == ":52"
            if self.state.pccs_version in ("0", ""):
                raise StoreError(w.RSP_NOT_IMPLEMENTED, "this phone has no backup mode")
            with self.state.lock:
                self.state.backup_mode = on
            self.note_state("nokia backup-mode=%s" % ("on" if on else "off"))
            return self.session.ok()
        if text.startswith(":42"):
            file_name = text[3:]
            if not file_name:
                raise BadRequest("Nokia install command without a file name")
            check_name(file_name, "install file name")
            store = self.state.store
            st = store.lstat(store.entry_path(self.session.folders, file_name))
            if st is None or not stat.S_ISREG(st.st_mode):
                raise StoreError(w.RSP_NOT_FOUND, 'nothing to install: no file "%s" in /%s'
                                 % (file_name, "/".join(self.session.folders)))
            self.note_state('nokia install-s40 name="%s" folder="/%s"'
                            % (file_name, "/".join(self.session.folders)))
            return self.session.ok()
        raise BadRequest('Nokia PC Suite Description "%s" is not :51, :52 or :42NAME' % text)

    def nokia_conml(self, found, body):
        if body is None:
            raise BadRequest("Nokia configuration command without End of Body")
        length = found.get(w.HI_LENGTH)
        if length is None:
            raise BadRequest("Nokia configuration command without Length")
        if length != len(body):
            raise BadRequest("Nokia configuration command: Length %d, body %d bytes" % (length, len(body)))
        if not body.startswith(WBXML_HEAD) or len(body) < len(WBXML_HEAD) + 1 + len(WBXML_TAIL):
            raise BadRequest("Nokia configuration command: WBXML does not start 02 81 0F 6A 00 4B 53 5C 64 C3")
        # The opaque string's length is a WBXML multi-byte integer (7 bits a byte,
        # top bit set on every byte but the last).
        n = 0
        at = len(WBXML_HEAD)
        while True:
            if at >= len(body) or at - len(WBXML_HEAD) >= 5:
                raise BadRequest("Nokia configuration command: the path length runs off the body")
            n = (n << 7) | (body[at] & 0x7F)
            at += 1
            if not body[at - 1] & 0x80:
                break
        rest = body[at:]
        if len(rest) != n + len(WBXML_TAIL):
            raise BadRequest("Nokia configuration command: path length %d, but %d bytes follow "
                             "before the closing 01 1D 01 01 01" % (n, len(rest) - len(WBXML_TAIL)))
        if rest[n:] != WBXML_TAIL:
            raise BadRequest("Nokia configuration command: WBXML does not end 01 1D 01 01 01")
        try:
            path = rest[:n].decode("utf-8")
        except UnicodeDecodeError:
            raise BadRequest("Nokia configuration command: the path is not UTF-8") from None
        parts = path.split("\\")
        if any(not p for p in parts):
            raise BadRequest('Nokia configuration command: path "%s" has an empty element' % path)
        for part in parts:
            check_name(part, "install path element")
        store = self.state.store
        folders = []
        for part in parts[:-1]:
            if not store.is_folder(folders, part):
                raise StoreError(w.RSP_NOT_FOUND, 'install path "%s": no folder "%s"' % (path, part))
            folders.append(part)
        st = store.lstat(store.entry_path(folders, parts[-1]))
        if st is None or not stat.S_ISREG(st.st_mode):
            raise StoreError(w.RSP_NOT_FOUND, 'install path "%s": no such file' % path)
        self.note_state('nokia install-conml path="%s"' % path)
        return self.session.ok()

    def siemens(self, op, found, body):
        if op != w.OP_PUT_FINAL:
            raise BadRequest("Siemens copy/move command without the final bit")
        if body is not None or w.HI_LENGTH in found or w.HI_TYPE in found:
            raise BadRequest("Siemens copy/move command carries a body, Length or Type")
        tags = {}
        for tag, value in w.walk_triples(found[w.HI_APP_PARAMS], "Siemens Application Parameters"):
            if tag not in (0x34, 0x35, 0x36) or tag in tags:
                raise BadRequest("Siemens Application Parameters: unexpected or repeated tag 0x%02X" % tag)
            tags[tag] = value
        if set(tags) != {0x34, 0x35, 0x36}:
            raise BadRequest("Siemens Application Parameters need the tags 34, 35 and 36")
        if tags[0x34] not in (b"copy", b"move"):
            raise BadRequest("Siemens command %r is neither copy nor move" % tags[0x34])
        paths = []
        for tag, what in ((0x35, "source"), (0x36, "destination")):
            raw = tags[tag]
            if len(raw) % 2 or not raw:
                raise BadRequest("Siemens %s path of %d bytes is not UTF-16 text" % (what, len(raw)))
            try:
                text = raw.decode("utf-16-be")
            except UnicodeDecodeError:
                raise BadRequest("Siemens %s path is not valid UTF-16" % what) from None
            if not text.startswith("/"):
                raise BadRequest('Siemens %s path "%s" is not absolute' % (what, text))
            parts = text[1:].split("/")
            for part in parts:
                if part in ("", ".", ".."):
                    raise BadRequest('Siemens %s path "%s" has an empty, "." or ".." element'
                                     % (what, text))
                check_name(part, "Siemens %s element" % what)
            paths.append((text, parts))
        (src_text, src), (dest_text, dest) = paths
        move = tags[0x34] == b"move"
        self.state.store.copy_or_move(src[:-1], src[-1], dest, move, dest_base=[])
        self.note_state('siemens %s "%s" -> "%s"' % ("move" if move else "copy", src_text, dest_text))
        return self.session.ok()

    def delete_sharp(self, found):
        if w.HI_LENGTH in found:
            return None  # a PUT that promises a body it never sends: the session refuses it
        name = found[w.HI_NAME]
        regno = self.sharp_regno(found, name, "DELETE")
        self.state.sharp_store.delete(self.session.folders, name)
        self.state.sharp_store.forget(self.session.folders, name)
        self.note_state('sharp delete regno=%d name="%s" folder="/%s"'
                        % (regno, name, "/".join(self.session.folders)))
        return self.session.ok()

    def put_image(self, op, found, mime, body):
        if mime != "x-bt/img-img":
            raise BadRequest('imaging PUT with Type "%s" (images are pushed as x-bt/img-img)' % mime)
        name = found.get(w.HI_NAME)
        if not name:
            raise BadRequest("image PUT without a Name")
        check_name(name)
        self.state.imaging_path()
        folder = self.state.imaging_folder
        store = self.state.store
        with self.state.lock:
            stem, ext = os.path.splitext(name)
            chosen, n = name, 1
            while store.lstat(store.entry_path([folder], chosen)) is not None:
                n += 1
                chosen = "%s-%d%s" % (stem, n, ext)
        inner = store.incoming([folder], chosen)

        def done():
            handle = None
            for h, file_name, _ in self.state.images():
                if file_name == chosen:
                    handle = h
            self.note_state('image stored handle=%s name="%s"' % (handle, chosen))
            return [w.unicode_header(0x30, handle)]

        return self.session.start_put(op, name, ImageTarget(inner, done), found, body)

    def put_map(self, op, found, mime, body):
        if self.state.read_only:
            raise StoreError(w.RSP_FORBIDDEN, "message changes refused: the phone is read-only")
        if mime == "x-bt/messageStatus":
            if op != w.OP_PUT_FINAL:
                raise BadRequest("message status PUT without the final bit")
            handle = found.get(w.HI_NAME)
            if not handle:
                raise BadRequest("message status PUT without a Name (the message handle)")
            check_name(handle)
            tags = app_params(found, MAP_TAGS, MAP_STATUS, "message status PUT", required=(0x17, 0x18))
            if body != b"0":
                raise BadRequest("message status PUT must end with End of Body holding the filler 0x30, "
                                 "found %s" % ("none" if body is None else bytes(body).hex() or "empty"))
            indicator, value = tags[0x17][0], tags[0x18][0]
            if indicator > 1 or value > 1:
                raise BadRequest("StatusIndicator %d / StatusValue %d out of range (0 or 1)"
                                 % (indicator, value))
            with self.state.lock:
                folder, path = self.state.find_message(handle)
                if indicator == 0:
                    with open(path, "rb") as f:
                        data = f.read()
                    with open(path, "wb") as f:
                        f.write(set_bmessage_status(data, "READ" if value else "UNREAD"))
                    self.note_state("map read handle=%s value=%d" % (handle, value))
                    return self.session.ok()
                target = folder
                if value and folder != "deleted":
                    target = "deleted"
                elif not value and folder == "deleted":
                    target = "inbox"
                if target != folder:
                    new_path = os.path.join(self.state.map_dir, target, os.path.basename(path))
                    with open(path, "rb") as f:
                        data = bmessage_folder_line(f.read(), target)
                    with open(new_path, "wb") as f:
                        f.write(data)
                    os.utime(new_path, (os.path.getmtime(path),) * 2)
                    os.unlink(path)
                self.note_state("map deleted handle=%s value=%d folder=%s" % (handle, value, target))
            return self.session.ok()
        if mime == "x-bt/message":
            if w.HI_NAME not in found:
                raise BadRequest("message upload without a Name header (empty for the current folder)")
            name = found[w.HI_NAME]
            folders = self.session.folders
            if name:
                check_name(name)
                folders = folders + [name]
            folder = message_folder(folders)
            if folder not in ("outbox", "draft"):
                raise StoreError(w.RSP_FORBIDDEN, "messages are pushed into outbox or draft, not /%s"
                                 % "/".join(folders))
            tags = app_params(found, MAP_TAGS, MAP_PUSH, "message upload", required=(0x14,))
            if tags[0x14] != b"\1":
                raise StoreError(w.RSP_NOT_IMPLEMENTED, "messages in the native charset are not accepted")
            for tag in (0x0B, 0x0C):
                if tag in tags and tags[tag][0] > 1:
                    raise BadRequest("%s is %d, must be 0 or 1" % (MAP_TAGS[tag][0], tags[tag][0]))

            def done(data):
                msg = parse_bmessage(data)
                if not msg.recipients:
                    raise BadRequest("bMessage has no recipient")
                with self.state.lock:
                    handle = self.state.new_handle()
                    path = os.path.join(self.state.map_dir, folder, handle + ".bmsg")
                    with open(path, "wb") as f:
                        f.write(data)
                self.note_state('map stored handle=%s folder=%s to="%s" length=%d'
                                % (handle, folder, msg.recipients[0][1], msg.length))
                return [w.unicode_header(w.HI_NAME, handle)]

            return self.session.start_put(op, "", MemoryTarget("bMessage", done), found, body)
        raise BadRequest('Message Access does not take PUT Type "%s"' % mime)


# -- command line ------------------------------------------------------------------

def add_arguments(p):
    p.add_argument("--content", metavar="DIR",
                   help="profile content: pbap/, map/, sharp/, irmc/ (see profiledata.py); a part "
                        "DIR lacks comes from the built-in set, written to a private temporary folder")
    p.add_argument("--maker", choices=("generic", "nokia"), default="generic",
                   help="nokia: serve a Nokia capability object and take the PC Suite commands on "
                        "Folder Browsing (creates C:/ and E:/Installs under --root)")
    p.add_argument("--pccs-version", default="1.5", metavar="V",
                   help='PC Suite service version announced with --maker nokia (default 1.5); '
                        '"0" announces none (a Series 40 phone)')
    p.add_argument("--imaging-folder", default="Pictures", metavar="NAME",
                   help="folder under --root holding the images of the imaging services (default Pictures)")


def check_arguments(p, args):
    if args.content is not None and not os.path.isdir(args.content):
        p.error("--content %s is not a folder" % args.content)
    if not re.fullmatch(r"[0-9]+(\.[0-9]+)?", args.pccs_version):
        p.error("--pccs-version must be a number such as 1.5, or 0")
    try:
        check_name(args.imaging_folder, "--imaging-folder")
    except BadRequest as err:
        p.error(str(err))


def make_state(args, store, report):
    """The shared profile state; parts missing from --content are written to a temporary folder."""
    import atexit
    import shutil
    import tempfile
    import profiledata
    content = {}
    missing = []
    for part in profiledata.PARTS:
        given = os.path.join(args.content, part) if args.content else None
        if given and os.path.isdir(given):
            content[part] = os.path.realpath(given)
        else:
            missing.append(part)
    if missing:
        scratch = tempfile.mkdtemp(prefix="phonesim-content-")
        atexit.register(shutil.rmtree, scratch, True)
        profiledata.write(scratch, missing)
        for part in missing:
            content[part] = os.path.join(scratch, part)
        if args.content:
            report("phonesim: --content has no %s, serving the built-in ones" % ", ".join(missing))
    return ProfileState(store, content, read_only=args.read_only, maker=args.maker,
                        pccs_version=args.pccs_version, imaging_folder=args.imaging_folder)
