"""phonesim's Samsung cable phone: no OBEX at all, its file system reached
through AT file commands on the command line of the pty.

The phone (strict: anything it does not expect is refused with ERROR and
reported on stderr):
- Identification: AT+CGMI "SAMSUNG ELECTRONICS", AT+CGMM the model (default
  "SGH-D500"), AT+FSIF, AT+CSCS=? offering ("IRA","GSM","UCS2") unless
  --refuse "AT+CSCS=?"; AT+CSCS="UCS2" switches names and paths to four hex
  digits per UTF-16 unit, AT+CSCS="IRA" back to plain 7-bit text.
- Paths are quoted, start with "/" and use "/" between names; "." and ".."
  are refused.
- AT+FSCI="<path>": +FSCI: "<path>",0,0,0,<1 folder, 0 file>; ERROR when absent.
- AT+FSDI / AT+FSDL="<path>": the folders (+FSDI: i,"name") or files
  (+FSDL: i,"name",0,0,0,0,size,0,"YYYY/MM/DD hh:mm:ss") in blocks of
  BLOCK_LINES lines; a block that has more after it ends "#OK#" and the
  computer asks for the next with "##>".
- AT+FSCD="<path>": the folder the file commands work in.
- AT+FSFR=-1, "<name>": +FSFR: 0,"<name>",0,0,0,<size>; then each "##>" is
  answered with a chunk "+FSFR: n,0," n raw bytes CR LF "#OK#", at most
  READ_CHUNK bytes, and once all is sent with a plain OK; "#END>" stops.
- AT+FSFW=-1, "<name>", 0, "", <length>, <crc>: answered "##>"; then the
  raw bytes come in chunks of exactly WRITE_CHUNK bytes (the last one the
  rest), each answered "##>"; after the last the CRC-32 (signed) is checked
  and the file stored (OK) or dropped (ERROR). An empty file is stored at
  once.
- AT+FSFE=0, "<name>": deletes a file of the working folder.
- hangup-after=N counts file bytes both ways and hangs up the line at N.
"""

import os
import re
import time
import zlib

BLOCK_LINES = 3
READ_CHUNK = 1024
WRITE_CHUNK = 512
DEFAULT_MODEL = "SGH-D500"

PATH_COMMAND = re.compile(rb'^AT\+FS(CI|DI|DL|CD)="([^"]*)"$', re.IGNORECASE)
READ_COMMAND = re.compile(rb'^AT\+FSFR=-1, "([^"]*)"$', re.IGNORECASE)
WRITE_COMMAND = re.compile(rb'^AT\+FSFW=-1, "([^"]*)", 0, "", (\d+), (-?\d+)$', re.IGNORECASE)
DELETE_COMMAND = re.compile(rb'^AT\+FSFE=0, "([^"]*)"$', re.IGNORECASE)
CHARSET_COMMAND = re.compile(rb'^AT\+CSCS="([A-Z0-9]+)"$', re.IGNORECASE)


class Refused(Exception):
    pass


def lines(*texts):
    return b"".join(b"\r\n" + t + b"\r\n" for t in texts)


OK = b"\r\nOK\r\n"
ERROR = b"\r\nERROR\r\n"


class SamsungPhone:
    def __init__(self, cable_phone, root, model):
        self.cable = cable_phone
        self.root = os.path.realpath(root)
        self.model = DEFAULT_MODEL if model is None else model
        self.reset()

    def reset(self):
        self.echo = True
        self.ucs2 = False
        self.cwd = []
        self.line = bytearray()
        self.skip_lf = False
        self.listing = None           # blocks still to send after "#OK#"
        self.reading = None           # (data, offset)
        self.writing = None           # dict: path, length, crc, data, chunk
        self.data_bytes = 0

    def log(self, text):
        self.cable.log("samsung " + text)

    def refuse(self, why):
        self.cable.report("phonesim: samsung: refused: %s" % why)
        self.log("refused: %s" % why)
        raise Refused(why)

    # -- names --------------------------------------------------------------

    def decode(self, raw):
        if self.ucs2:
            text = raw.decode("latin-1")
            if len(text) % 4 or not re.fullmatch(r"[0-9A-Fa-f]*", text):
                self.refuse("%r is not UCS2 hex" % raw)
            units = bytes.fromhex(text)
            return units.decode("utf-16-be", errors="strict")
        if any(b < 0x20 or b > 0x7E for b in raw):
            self.refuse("%r is not plain text" % raw)
        return raw.decode("ascii")

    def encode(self, name):
        if self.ucs2:
            return name.encode("utf-16-be").hex().upper().encode("ascii")
        return name.encode("ascii", errors="replace")

    def check_name(self, name):
        if not name or name in (".", "..") or "/" in name or "\\" in name or "\0" in name:
            self.refuse("%r is no name" % name)
        return name

    def folders_of(self, path):
        if not path.startswith("/"):
            self.refuse("path %r does not start with /" % path)
        parts = [p for p in path[1:].split("/")]
        if parts == [""]:
            return []
        for p in parts:
            self.check_name(p)
        return parts

    def disk(self, parts):
        return os.path.join(self.root, *parts)

    # -- the line -------------------------------------------------------------

    def on_bytes(self, data):
        i = 0
        while i < len(data):
            if self.skip_lf:
                self.skip_lf = False
                if data[i:i + 1] == b"\n":
                    i += 1
                    continue
            if self.writing is not None:
                i += self.on_write_bytes(data[i:])
                continue
            byte = data[i:i + 1]
            i += 1
            if byte == b"\r":
                line = bytes(self.line)
                self.line.clear()
                self.skip_lf = True
                self.on_line(line)
                if self.cable.mode == "hung":
                    return
            elif byte == b"\n" and not self.line:
                continue
            else:
                self.line += byte
                if len(self.line) > 2048:
                    self.cable.report("phonesim: samsung: a line of more than 2048 bytes dropped")
                    self.line.clear()

    def reply(self, text):
        self.cable.send_reply(text)

    def on_line(self, line):
        if line in (b"##>", b"#END>"):
            self.on_prompt(line)
            return
        start = line.upper().find(b"AT")
        if start < 0:
            if line:
                self.cable.report("phonesim: samsung: line without a command: %r" % line)
                self.reply(ERROR)
            return
        command = line[start:]
        self.log("< %r" % command)
        echo = command + b"\r" if self.echo else b""
        # Whatever was waiting for "##>" ends with a new command.
        self.listing = None
        self.reading = None
        try:
            answer = self.command(command)
        except Refused:
            answer = ERROR
        self.log("> %r" % answer[:200])
        self.reply(echo + answer)

    def command(self, command):
        key = command.decode("latin-1").upper()
        if key.upper() in self.cable.refused:
            self.refuse("%s is refused on this phone" % key)
        if key in ("AT", "ATZ", "AT&F", "ATE1"):
            self.echo = True if key != "AT" else self.echo
            return OK
        if key in ("ATE0", "ATE"):
            self.echo = False
            return OK
        if key == "AT+CGMI":
            return lines(b"SAMSUNG ELECTRONICS") + OK
        if key == "AT+CGMM":
            return lines(self.model.encode("latin-1")) + OK
        if key == "AT+FSIF":
            return lines(b"+FSIF: 1,0") + OK
        if key == "AT+CSCS=?":
            return lines(b'+CSCS: ("IRA","GSM","UCS2")') + OK
        if key == "AT+CSCS?":
            return lines(b'+CSCS: "%s"' % (b"UCS2" if self.ucs2 else b"IRA")) + OK
        m = CHARSET_COMMAND.match(command)
        if m:
            chosen = m.group(1).upper()
            if chosen not in (b"UCS2", b"IRA"):
                self.refuse("character set %r" % chosen)
            self.ucs2 = chosen == b"UCS2"
            return OK
        m = PATH_COMMAND.match(command)
        if m:
            return self.path_command(m.group(1).upper(), self.folders_of(self.decode(m.group(2))))
        m = READ_COMMAND.match(command)
        if m:
            return self.start_read(self.check_name(self.decode(m.group(1))))
        m = WRITE_COMMAND.match(command)
        if m:
            return self.start_write(self.check_name(self.decode(m.group(1))), int(m.group(2)), int(m.group(3)))
        m = DELETE_COMMAND.match(command)
        if m:
            return self.delete(self.check_name(self.decode(m.group(1))))
        self.refuse("unknown or malformed command %r" % command)

    # -- folders --------------------------------------------------------------

    def path_command(self, which, parts):
        path = self.disk(parts)
        if which == b"CI":
            if not os.path.lexists(path) or os.path.islink(path):
                return ERROR
            shown = self.encode("/" + "/".join(parts))
            return lines(b'+FSCI: "%s",0,0,0,%d' % (shown, 1 if os.path.isdir(path) else 0)) + OK
        if not os.path.isdir(path) or os.path.islink(path):
            self.refuse("no folder %r" % ("/" + "/".join(parts)))
        if which == b"CD":
            self.cwd = parts
            return OK
        names = sorted(os.listdir(path))
        entries = []
        for name in names:
            full = os.path.join(path, name)
            if os.path.islink(full):
                continue
            if which == b"DI" and os.path.isdir(full):
                entries.append(b'+FSDI: %d,"%s"' % (len(entries), self.encode(name)))
            elif which == b"DL" and os.path.isfile(full):
                st = os.stat(full)
                stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(st.st_mtime)).encode("ascii")
                entries.append(b'+FSDL: %d,"%s",0,0,0,0,%d,0,"%s"' % (len(entries), self.encode(name),
                                                                    st.st_size, stamp))
        blocks = [entries[i:i + BLOCK_LINES] for i in range(0, len(entries), BLOCK_LINES)] or [[]]
        self.listing = blocks[1:]
        return self.block(blocks[0])

    def block(self, entries):
        more = bool(self.listing)
        if not more:
            self.listing = None
        return lines(*entries) + (b"\r\n#OK#\r\n" if more else OK)

    def on_prompt(self, line):
        if line == b"#END>":
            self.log("< #END>")
            if self.reading is None:
                self.cable.report("phonesim: samsung: #END> with no read under way")
            self.reading = None
            self.listing = None
            self.reply(OK)
            return
        if self.listing:
            self.reply(self.block(self.listing.pop(0)))
            return
        if self.reading is not None:
            self.send_chunk()
            return
        self.cable.report("phonesim: samsung: ##> with nothing to continue")
        self.reply(ERROR)

    # -- files ----------------------------------------------------------------

    def file_path(self, name):
        return self.disk(self.cwd + [name])

    def start_read(self, name):
        path = self.file_path(name)
        if not os.path.isfile(path) or os.path.islink(path):
            return ERROR
        with open(path, "rb") as f:
            data = f.read()
        self.reading = [data, 0]
        return lines(b'+FSFR: 0,"%s",0,0,0,%d' % (self.encode(name), len(data))) + OK

    def send_chunk(self):
        data, offset = self.reading
        if offset >= len(data):
            self.reading = None
            self.reply(OK)
            return
        piece = data[offset:offset + READ_CHUNK]
        self.reading[1] = offset + len(piece)
        head = b"\r\n+FSFR: %d,0," % len(piece)
        allowed = self.budget(len(piece))
        self.reply(head + piece[:allowed] + (b"\r\n#OK#\r\n" if allowed == len(piece) else b""))
        self.count(allowed)

    def start_write(self, name, length, crc):
        if crc >= 2 ** 31 or crc < -2 ** 31:
            self.refuse("CRC %d is not a signed 32-bit number" % crc)
        path = self.file_path(name)
        if os.path.isdir(path):
            return ERROR
        if not os.path.isdir(self.disk(self.cwd)):
            return ERROR
        job = {"path": path, "length": length, "crc": crc & 0xFFFFFFFF, "data": bytearray(), "chunk": 0}
        if length == 0:
            return OK if self.store(job) else ERROR
        self.writing = job
        return lines(b"##>")

    def on_write_bytes(self, data):
        job = self.writing
        want = min(WRITE_CHUNK - job["chunk"], job["length"] - len(job["data"]))
        take = data[:want]
        allowed = self.budget(len(take))
        job["data"] += take[:allowed]
        job["chunk"] += allowed
        self.count(allowed)
        if self.cable.mode == "hung":
            return len(data)
        if len(job["data"]) == job["length"]:
            self.writing = None
            self.reply(OK if self.store(job) else ERROR)
        elif job["chunk"] == WRITE_CHUNK:
            job["chunk"] = 0
            self.reply(lines(b"##>"))
        return len(take)

    def store(self, job):
        crc = zlib.crc32(bytes(job["data"])) & 0xFFFFFFFF
        if crc != job["crc"]:
            self.cable.report("phonesim: samsung: upload CRC %08X, announced %08X: file dropped"
                              % (crc, job["crc"]))
            return False
        tmp = job["path"] + ".phonesim-part"
        with open(tmp, "wb") as f:
            f.write(job["data"])
        os.replace(tmp, job["path"])
        self.log("stored %s, %d bytes" % (job["path"], len(job["data"])))
        return True

    def delete(self, name):
        path = self.file_path(name)
        if not os.path.isfile(path) or os.path.islink(path):
            return ERROR
        os.unlink(path)
        return OK

    # -- hangup-after -----------------------------------------------------------

    def budget(self, count):
        limit = self.cable.hangup_after
        if limit is None:
            return count
        return max(0, min(count, limit - self.data_bytes))

    def count(self, n):
        self.data_bytes += n
        self.cable.obex_bytes = self.data_bytes
        if self.cable.hangup_after is not None and self.data_bytes >= self.cable.hangup_after:
            self.cable.hang_up()
