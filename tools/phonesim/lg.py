"""phonesim's LG phone: LG's framed file protocol over a folder tree.

After "at$lgapp=1" the line carries frames: FF, the message with 7D 5D / 7D 5E
/ 7D DF standing for 7D / 7E / FF, then 7E. A frame holds at most 635 stuffed
bytes; a longer message goes in several, and the side receiving asks for each
next one with the bare frame FF 7E. Messages:

    FF | group (00 session, 20 file) | command | number (LE16) | 00 | length (LE16) | fields

Texts are a count byte (characters + 1), UTF-16LE and 00 00. The phone's top
level holds its storage categories (the root's folders), each accepting the
extensions of CATEGORY_EXTENSIONS ("*" everything). Listings come in parts of
PART_ENTRIES entries; file data in chunks of READ_CHUNK bytes.

The phone is strict: a frame or message that breaks these rules (a bad
escape, a frame longer than 635 stuffed bytes, a wrong length, a text whose
count and terminator disagree, an unknown command, a message number out of
turn, a write or read position other than its own) is reported on stderr and
in the log and gets no answer.
"""

import os
import shutil
import struct

FRAME_START = 0xFF
FRAME_END = 0x7E
ESCAPE = 0x7D
FRAME_CHUNK = 635
NEXT_FRAME = bytes((FRAME_START, FRAME_END))

PART_ENTRIES = 5
READ_CHUNK = 3000

CATEGORY_EXTENSIONS = {
    "Images": "jpg,jpeg,gif,png,bmp",
    "Sounds": "mp3,wav,mid,amr,aac",
    "Videos": "3gp,mp4",
}
ERROR_REPLY = 0x7F       # the phone's own refusal: byte 8 says why
MEMORY_CARD = "My Memory card"


class Malformed(Exception):
    pass


def stuff(data):
    out = bytearray()
    for b in data:
        if b in (ESCAPE, FRAME_END, FRAME_START):
            out += bytes((ESCAPE, b ^ 0x20))
        else:
            out.append(b)
    return bytes(out)


def unstuff(body):
    out = bytearray()
    i = 0
    while i < len(body):
        b = body[i]
        if b in (FRAME_START, FRAME_END):
            raise Malformed("bare %02X inside a frame" % b)
        if b == ESCAPE:
            if i + 1 >= len(body):
                raise Malformed("escape at the frame's end")
            plain = body[i + 1] ^ 0x20
            if plain not in (ESCAPE, FRAME_END, FRAME_START):
                raise Malformed("escape of %02X, which needs none" % body[i + 1])
            out.append(plain)
            i += 2
            continue
        out.append(b)
        i += 1
    return bytes(out)


def frames_of(message):
    stuffed = stuff(message)
    frames, at = [], 0
    while True:
        take = min(FRAME_CHUNK, len(stuffed) - at)
        if at + take < len(stuffed) and take > 1 and stuffed[at + take - 1] == ESCAPE:
            take -= 1
        frames.append(bytes((FRAME_START,)) + stuffed[at:at + take] + bytes((FRAME_END,)))
        at += take
        if at >= len(stuffed):
            return frames


def text_field(text):
    units = text.encode("utf-16-le")
    return bytes((len(units) // 2 + 1,)) + units + b"\0\0"


class Reader:
    """Fields of a request, each checked against the message."""

    def __init__(self, message, offset=8):
        self.m = message
        self.at = offset

    def byte(self):
        if self.at >= len(self.m):
            raise Malformed("a byte field past the message's end")
        self.at += 1
        return self.m[self.at - 1]

    def u16(self):
        if self.at + 2 > len(self.m):
            raise Malformed("a 16-bit field past the message's end")
        self.at += 2
        return struct.unpack_from("<H", self.m, self.at - 2)[0]

    def u32(self):
        if self.at + 4 > len(self.m):
            raise Malformed("a 32-bit field past the message's end")
        self.at += 4
        return struct.unpack_from("<I", self.m, self.at - 4)[0]

    def text(self):
        count = self.byte()
        if count == 0:
            raise Malformed("a text with count 0 (the terminator counts)")
        end = self.at + count * 2
        if end > len(self.m):
            raise Malformed("a text of count %d runs past the message's end" % count)
        raw = self.m[self.at:end]
        self.at = end
        if raw[-2:] != b"\0\0":
            raise Malformed("a text of count %d does not end in 00 00" % count)
        body = raw[:-2]
        if b"\0\0" in [body[i:i + 2] for i in range(0, len(body), 2)]:
            raise Malformed("a text with 00 00 before its end")
        return body.decode("utf-16-le", errors="strict")

    def rest(self):
        data = self.m[self.at:]
        self.at = len(self.m)
        return data

    def done(self):
        if self.at != len(self.m):
            raise Malformed("%d bytes after the last field" % (len(self.m) - self.at))


class LGPhone:
    def __init__(self, root, model, log, report):
        self.root = os.path.realpath(root)
        self.log = log
        self.report = report
        self.model = model
        self.buf = bytearray()        # line bytes not yet in a whole frame
        self.partial = bytearray()    # message bytes of frames so far
        self.pending_frames = []      # our reply's frames not yet asked for
        self.number = None            # the number the next request must carry
        self.reading = None           # (path, length, position, counter)
        self.writing = None           # dict of the upload in progress
        self.listed = set()

    # -- the line ---------------------------------------------------------

    def refuse(self, why):
        self.report("phonesim: lg: refused: %s" % why)
        self.log("lg refused: %s" % why)

    def feed(self, data):
        """Bytes from the computer -> bytes to send back."""
        self.buf += data
        out = bytearray()
        while True:
            start = self.buf.find(bytes((FRAME_START,)))
            if start < 0:
                if self.buf:
                    self.refuse("bytes outside a frame: %s" % bytes(self.buf[:16]).hex(" "))
                    self.buf.clear()
                break
            if start > 0:
                self.refuse("bytes before a frame: %s" % bytes(self.buf[:start][:16]).hex(" "))
                del self.buf[:start]
            end = self.buf.find(bytes((FRAME_END,)), 1)
            if end < 0:
                if len(self.buf) > FRAME_CHUNK + 2:
                    self.refuse("a frame of more than %d stuffed bytes" % FRAME_CHUNK)
                    self.buf.clear()
                break
            frame = bytes(self.buf[:end + 1])
            del self.buf[:end + 1]
            out += self.on_frame(frame)
        return bytes(out)

    def on_frame(self, frame):
        body = frame[1:-1]
        if not body:
            # FF 7E: the computer asks for our next frame.
            if not self.pending_frames:
                self.refuse("FF 7E with no reply frame waiting")
                return b""
            return self.pending_frames.pop(0)
        if self.pending_frames:
            self.refuse("a new frame while our reply still has %d frames" % len(self.pending_frames))
            self.pending_frames = []
        if len(body) > FRAME_CHUNK:
            self.refuse("a frame of %d stuffed bytes, at most %d" % (len(body), FRAME_CHUNK))
            self.partial.clear()
            return b""
        try:
            self.partial += unstuff(body)
        except Malformed as err:
            self.refuse(str(err))
            self.partial.clear()
            return b""
        if len(self.partial) < 8:
            self.refuse("a message of %d bytes, shorter than its head" % len(self.partial))
            self.partial.clear()
            return b""
        declared = struct.unpack_from("<H", self.partial, 6)[0]
        if len(self.partial) < declared:
            return NEXT_FRAME     # the computer sends the next frame after this
        message = bytes(self.partial)
        self.partial.clear()
        if len(message) != declared:
            self.refuse("a message of %d bytes whose length field says %d" % (len(message), declared))
            return b""
        try:
            reply = self.on_message(message)
        except Malformed as err:
            self.refuse("%s in %s" % (err, message[:24].hex(" ")))
            return b""
        if reply is None:
            return b""
        frames = frames_of(reply)
        self.pending_frames = frames[1:]
        return frames[0]

    # -- messages ---------------------------------------------------------

    def reply(self, request, command, fields=b""):
        head = bytes((FRAME_START, request[1], command)) + request[3:5] + b"\0"
        return head + struct.pack("<H", 8 + len(fields)) + fields

    def error(self, request, why):
        self.log("lg error reply: %s" % why)
        return self.reply(request, ERROR_REPLY, b"\x01")

    def local(self, path, name=None):
        parts = [p for p in path.split("/")] if path else []
        if name:
            parts.append(name)
        for p in parts:
            if p in ("", ".", "..") or "\\" in p:
                raise Malformed("path %r has an empty, dot or backslash part" % "/".join(parts))
        full = os.path.realpath(os.path.join(self.root, *parts))
        if full != self.root and not full.startswith(self.root + os.sep):
            raise Malformed("path %r leaves the phone's tree" % "/".join(parts))
        return full

    def on_message(self, m):
        if m[0] != FRAME_START or m[5] != 0:
            raise Malformed("head %s" % m[:8].hex(" "))
        number = struct.unpack_from("<H", m, 3)[0]
        if self.number is not None and number != self.number:
            raise Malformed("message number %d, expected %d" % (number, self.number))
        self.number = (number + 1) & 0xFFFF
        group, command = m[1], m[2]
        r = Reader(m)
        self.log("lg < %02X %02X #%d (%d bytes)" % (group, command, number, len(m)))
        if group == 0x00:
            if command == 0x81:
                greeting = r.rest()
                if greeting != b"easyman\0":
                    raise Malformed("connect greeting %r" % greeting)
                return self.reply(m, 0xC1)
            if command == 0x82:
                if r.byte() != 0:
                    raise Malformed("disconnect byte not 0")
                r.done()
                self.reading = self.writing = None
                return self.reply(m, 0xC2)
            raise Malformed("session command %02X" % command)
        if group != 0x20:
            raise Malformed("group %02X" % group)
        handler = {0x82: self.list_root, 0x83: self.list_folder, 0x84: self.entry_info,
                   0x86: self.read_file, 0xA0: self.read_next, 0x05: self.write, 0x85: self.write,
                   0x87: self.abort, 0x88: self.close_listing, 0x89: self.delete,
                   0x8B: self.create_folder}.get(command)
        if handler is None:
            raise Malformed("file command %02X" % command)
        return handler(m, r)

    def categories(self):
        names = sorted(n for n in os.listdir(self.root) if os.path.isdir(os.path.join(self.root, n)))
        return [(n, CATEGORY_EXTENSIONS.get(n, "*")) for n in names]

    def list_root(self, m, r):
        r.done()
        data = "".join("%s:|%s/" % (name, exts) for name, exts in self.categories()).encode("utf-16-le")
        return self.reply(m, 0xC2, b"\0" + struct.pack("<H", len(data)) + data)

    def list_folder(self, m, r):
        received = r.u16()
        storage = r.byte()
        if r.byte() != 0:
            raise Malformed("byte 11 of a listing request not 0")
        path = r.text()
        r.done()
        expected = 0xB9 if path.startswith(MEMORY_CARD) else 0x22
        if storage != expected:
            raise Malformed("storage byte %02X for %r, expected %02X" % (storage, path, expected))
        folder = self.local(path)
        if not path or not os.path.isdir(folder):
            return self.error(m, "no folder %r" % path)
        names = sorted(os.listdir(folder))
        if received > len(names):
            raise Malformed("listing asked from entry %d of %d" % (received, len(names)))
        part = names[received:received + PART_ENTRIES]
        text = ""
        for name in part:
            text += (">/" + name if os.path.isdir(os.path.join(folder, name)) else name) + ":"
        data = text.encode("utf-16-le")
        more = received + len(part) < len(names)
        self.listed.add(path)
        return self.reply(m, 0x43 if more else 0xC3, bytes(7) + struct.pack("<H", len(data)) + data)

    def close_listing(self, m, r):
        path = r.text()
        r.done()
        self.listed.discard(path)
        return self.reply(m, 0xC8)

    def entry_info(self, m, r):
        path, name = r.text(), r.text()
        r.done()
        full = self.local(path, name)
        if not os.path.exists(full):
            return self.error(m, "no entry %r in %r" % (name, path))
        st = os.stat(full)

        def stamp(seconds):
            import time
            t = time.localtime(seconds)
            return struct.pack("<HBBBBB", t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) + b"\0"

        size = 0 if os.path.isdir(full) else st.st_size
        # Offset 8 is free; each time is 7 bytes and a free byte: 9, 17, 25; size at 33.
        fields = b"\0" + stamp(st.st_mtime) + stamp(st.st_ctime) + stamp(st.st_atime)
        fields += struct.pack("<I", size & 0xFFFFFFFF)
        return self.reply(m, 0xC4, fields)

    def chunk_reply(self, m, path, name, full, position, counter):
        with open(full, "rb") as f:
            f.seek(position)
            data = f.read(READ_CHUNK)
        length = os.path.getsize(full)
        last = position + len(data) >= length
        fields = b"\0" + text_field(path) + text_field(name) + struct.pack("<III", length, position, counter) + data
        self.reading = {"path": path, "name": name, "position": position + len(data), "counter": counter,
                        "length": length}
        return self.reply(m, 0xC6 if last else 0x46, fields)

    def read_file(self, m, r):
        path, name = r.text(), r.text()
        r.done()
        full = self.local(path, name)
        if not os.path.isfile(full):
            self.reading = None
            return self.error(m, "no file %r in %r" % (name, path))
        return self.chunk_reply(m, path, name, full, 0, 0)

    def read_next(self, m, r):
        path, name = r.text(), r.text()
        length, position, counter = r.u32(), r.u32(), r.u32()
        r.done()
        rd = self.reading
        if rd is None or (rd["path"], rd["name"]) != (path, name):
            raise Malformed("read next of %r with no such read open" % name)
        if position != rd["position"] or length != rd["length"] or counter != rd["counter"] + 1:
            raise Malformed("read next at %d/%d counter %d, the phone is at %d/%d counter %d"
                            % (position, length, counter, rd["position"], rd["length"], rd["counter"]))
        return self.chunk_reply(m, path, name, self.local(path, name), position, counter)

    def write(self, m, r):
        last = m[2] == 0x85
        path, name = r.text(), r.text()
        length, position, counter = r.u32(), r.u32(), r.u32()
        data = r.rest()
        if not path:
            return self.error(m, "no files at the top level")
        category = path.split("/")[0]
        accepted = CATEGORY_EXTENSIONS.get(category, "*").split(",")
        extension = name.rsplit(".", 1)[1].lower() if "." in name else ""
        if "*" not in accepted and extension not in accepted:
            return self.error(m, "%r does not take .%s" % (category, extension))
        full = self.local(path, name)
        w = self.writing
        if counter == 1:
            if position != 0:
                raise Malformed("first write at position %d" % position)
            if w is not None:
                self.discard_upload()
            folder = os.path.dirname(full)
            if not os.path.isdir(folder):
                return self.error(m, "no folder %r" % path)
            w = self.writing = {"full": full, "tmp": full + ".lg-part", "length": length, "position": 0,
                                "counter": 0}
            open(w["tmp"], "wb").close()
        elif w is None or w["full"] != full:
            raise Malformed("write chunk %d of %r with no upload open" % (counter, name))
        if counter != w["counter"] + 1 or position != w["position"] or length != w["length"]:
            raise Malformed("write at %d/%d counter %d, the phone is at %d/%d counter %d"
                            % (position, length, counter, w["position"], w["length"], w["counter"]))
        if position + len(data) > length:
            raise Malformed("write past the announced length %d" % length)
        if last != (position + len(data) == length):
            raise Malformed("command %02X at %d+%d of %d" % (m[2], position, len(data), length))
        with open(w["tmp"], "ab") as f:
            f.write(data)
        w["position"] += len(data)
        w["counter"] = counter
        if last:
            os.replace(w["tmp"], w["full"])
            self.writing = None
        return self.reply(m, 0xC5)

    def discard_upload(self):
        if self.writing is not None:
            try:
                os.unlink(self.writing["tmp"])
            except OSError:
                pass
            self.writing = None

    def abort(self, m, r):
        direction = r.byte()
        path, name = r.text(), r.text()
        r.done()
        if direction not in (1, 2):
            raise Malformed("abort direction %d" % direction)
        if direction == 1:
            self.discard_upload()
        else:
            self.reading = None
        return self.reply(m, 0xC7)

    def delete(self, m, r):
        path, name = r.text(), r.text()
        r.done()
        full = self.local(path, name or None)
        if name == "":
            if "/" not in path:
                return self.error(m, "categories cannot be deleted")
            if not os.path.isdir(full):
                return self.reply(m, 0xC9, b"\0")
            shutil.rmtree(full)
        else:
            if not os.path.isfile(full):
                return self.reply(m, 0xC9, b"\0")
            os.unlink(full)
        return self.reply(m, 0xC9, b"\x01")

    def create_folder(self, m, r):
        count = r.byte()
        raw = r.rest()
        if len(raw) < 2 or len(raw) % 2 or raw[-2:] != b"\0\0":
            raise Malformed("create folder text does not end in 00 00")
        text = raw[:-2].decode("utf-16-le")
        if len(text) != count:
            # folder + "/" + name: count is the characters of both plus one.
            raise Malformed("create folder count %d for %d characters" % (count, len(text)))
        folder, _, name = text.rpartition("/")
        if not folder:
            return self.reply(m, 0xCB, b"\0")
        full = self.local(folder, name)
        try:
            os.mkdir(full)
        except OSError:
            return self.reply(m, 0xCB, b"\0")
        return self.reply(m, 0xCB, b"\x01")
