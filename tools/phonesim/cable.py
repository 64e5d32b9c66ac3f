"""phonesim's cable mode: the phone on the far end of a pseudo-terminal.

The phone opens a pty pair, points --pty-link at the slave side (a client
opens that path, or Wine maps a COM port to it) and speaks as one maker's
phone: AT commands with echo until the maker's switch command, then OBEX,
served by the same Session as the TCP mode through a socket pair.

What the line looks like from the phone's side:
- The slave side starts raw. Its termios (speed included) is read from the
  master side: on Linux a termios request on a pty master acts on the slave.
- A client that closes the port is the cable going quiet (DTR drop): the
  phone ends any OBEX session and is back in command mode for the next open.
- Command mode: a command runs at CR; LFs are ignored; bytes before "AT" on
  a line are junk (an FBUS wake-up frame, line noise) and only logged. The
  echo is the command line with its CR, then the answer lines each framed
  "\\r\\n...\\r\\n" and the result "\\r\\nOK\\r\\n" ("ERROR", "CONNECT").
- Siemens in its BFB binary mode: link frames 16 n (16^n) data, n <= 32,
  carrying data frames [02|03][complement][seq][len hi][len lo] packet
  [FCS-16 low, high]. Each data frame from the computer is acknowledged at
  once with 16 02 14 01 FE, the answer follows as a data frame, and the
  computer must acknowledge it the same way before its next request. The
  phone checks the link XOR, the complement, the sequence (0, 1, ... 255, 0,
  first byte 02 exactly when it is 0) and the FCS; a frame that fails is
  reported and dropped unacknowledged, as a real phone would ignore it.
  An AT frame 06 0A 0C "AT^SQWE=2" 0D leaves binary mode; it is answered
  with the framed "\\r\\nOK\\r\\n".
- Samsung speaks no OBEX: its file system is reached through AT file
  commands (samsung.py).
- Nokia on a DKU-5 cable: AT*NOKIAFBUS switches to FBUS at 115200 baud, with
  OBEX inside PhoNet messages once the channel is agreed (nokia_fbus.py).
"""

import errno
import fcntl
import os
import select
import signal
import socket
import struct
import tempfile
import termios
import threading
import time
import tty

from samsung import SamsungPhone
import lg
import nokia_fbus
from session import Session

MAKERS = ("plain", "se", "siemens", "siemens-binary", "motorola", "sharp",
          "generic", "nokia-at", "samsung", "lg", "nokia-dku5", "silent")

# Line speeds a client may set, by their termios constants.
SPEEDS = {getattr(termios, "B%d" % rate): rate
          for rate in (50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600,
                       19200, 38400, 57600, 115200, 230400, 460800, 500000, 576000,
                       921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000,
                       3500000, 4000000)
          if hasattr(termios, "B%d" % rate)}
BOTHER = 0o010000          # speed given as a number in termios2 instead of a constant
TCGETS2 = 0x802C542A       # _IOR('T', 0x2A, struct termios2), 44 bytes

LINK_DATA = 0x16           # BFB link frame carrying a data frame
LINK_AT = 0x06             # BFB link frame carrying an AT command
LINK_MAX = 32
ACK = bytes((LINK_DATA, 0x02, LINK_DATA ^ 0x02, 0x01, 0xFE))

OK = b"OK"
ERROR = b"ERROR"
CONNECT = b"CONNECT"

REPLY_PIECES = ("lines", "bytes")
DEFAULT_REPLY_GAP_MS = 20


# -- command line -------------------------------------------------------------

def add_arguments(p):
    g = p.add_argument_group("cable mode (the phone on a pseudo-terminal)")
    g.add_argument("--cable", choices=MAKERS, metavar="MAKER",
                   help="serve a pty as this maker's phone: " + ", ".join(MAKERS))
    g.add_argument("--pty-link", metavar="PATH", help="symlink made to the pty's slave side")
    g.add_argument("--answer-baud", metavar="RATE[,RATE]",
                   help="answer AT commands only while the line is set to one of these speeds")
    g.add_argument("--model", help="model text the phone reports instead of its default")
    g.add_argument("--refuse", action="append", default=[], metavar="COMMAND",
                   help='answer this AT command (e.g. "AT*EOBEX=?") with ERROR; repeatable')
    g.add_argument("--reply-pieces", choices=REPLY_PIECES,
                   help="write each AT reply in pieces, as real phones do: lines = each line's "
                        "text, then its CR LF; bytes = one byte at a time")
    g.add_argument("--reply-gap-ms", type=int, metavar="MS",
                   help="pause between the pieces of a reply (default %d)" % DEFAULT_REPLY_GAP_MS)


def take_arguments(p, args):
    """Checks the cable options and takes hangup-after out of args.fault."""
    args.hangup_after = None
    rest = []
    for text in args.fault:
        kind, _, value = text.partition("=")
        if kind != "hangup-after":
            rest.append(text)
            continue
        try:
            number = int(value, 10)
        except ValueError:
            p.error("--fault: fault hangup-after needs a number: hangup-after=N")
        if number < 0:
            p.error("--fault: fault hangup-after=%d is out of range" % number)
        args.hangup_after = number
    args.fault = rest
    if args.reply_gap_ms is not None and not 0 <= args.reply_gap_ms <= 10000:
        p.error("--reply-gap-ms: %d is out of range (0 to 10000)" % args.reply_gap_ms)
    if args.reply_gap_ms is not None and args.reply_pieces is None:
        p.error("--reply-gap-ms needs --reply-pieces")
    if args.cable is None:
        if (args.pty_link or args.answer_baud or args.model is not None or args.refuse
                or args.hangup_after is not None or args.reply_pieces):
            p.error("--pty-link, --answer-baud, --model, --refuse, --reply-pieces and hangup-after need --cable")
        return
    if not args.pty_link:
        p.error("--cable needs --pty-link PATH")
    if os.path.lexists(args.pty_link) and not os.path.islink(args.pty_link):
        p.error("--pty-link %s exists and is not a symlink" % args.pty_link)
    args.answer_rates = None
    if args.answer_baud:
        rates = set()
        for item in args.answer_baud.split(","):
            try:
                rate = int(item.strip(), 10)
            except ValueError:
                p.error("--answer-baud: %r is not a speed" % item)
            if rate not in SPEEDS.values():
                p.error("--answer-baud: %d is not a speed a serial line can be set to" % rate)
            rates.add(rate)
        args.answer_rates = rates
    for command in args.refuse:
        if not command.upper().startswith("AT"):
            p.error("--refuse: %r is not an AT command" % command)


# -- the makers' AT dialects --------------------------------------------------

class Answer:
    def __init__(self, lines=(), result=OK, then=None, before=b""):
        self.lines = [line.encode("latin-1") for line in lines]
        self.result = result
        self.then = then              # None, "obex", "binary" or "lg"
        self.before = before          # raw bytes ahead of the result

    def text(self):
        return (b"".join(b"\r\n" + line + b"\r\n" for line in self.lines) + self.before
                + b"\r\n" + self.result + b"\r\n")


def dialect(maker, model):
    """Command (upper case, without the CR) -> Answer, for a phone that talks."""
    common = {"AT": Answer(), "ATZ": Answer(), "AT&F": Answer(), "ATE0": Answer(),
              "ATE1": Answer(), "ATE": Answer()}
    if maker == "se":
        model = "Sony Ericsson K750i" if model is None else model
        own = {"AT+CGMI": Answer(["SONY ERICSSON"]), "AT+GMI": Answer(["SONY ERICSSON"]),
               # +CGMM is the product number on these phones; the marketing name is +GMM.
               "AT+CGMM": Answer(["AAB-1022011-BV"]), "AT+GMM": Answer([model]),
               "AT+CGMR": Answer(["R1AA008"]),
               "AT*EOBEX=?": Answer(["*EOBEX: (0)"]), "AT*EOBEX": Answer(result=CONNECT, then="obex"),
               "AT*EOBEX=0": Answer(result=CONNECT, then="obex")}
    elif maker in ("siemens", "siemens-binary"):
        model = "S65" if model is None else model
        own = {"AT+CGMI": Answer(["SIEMENS"]), "AT+GMI": Answer(["SIEMENS"]),
               "AT+CGMM": Answer([model]), "AT+GMM": Answer([model]),
               "AT^SQWE=?": Answer(["^SQWE: (0-3)"]), "AT^SQWE=0": Answer(),
               "AT^SQWE=3": Answer(result=ERROR) if maker == "siemens-binary" else Answer(then="obex"),
               "AT^SBFB=1": Answer(then="binary")}
    elif maker == "motorola":
        model = "V3" if model is None else model
        # An empty --model leaves MODEL= out, as older Motorola firmware does.
        bands = '"GSM900","GSM1800","GSM1900"' + (',"MODEL=%s"' % model if model else "")
        own = {"AT+MODE=0": Answer(), "AT+MODE=2": Answer(), "AT+MODE=22": Answer(then="obex"),
               "AT+CGMI": Answer(['+CGMI: "Motorola CE, Copyright 2000"']),
               "AT+CGMM": Answer(["+CGMM: " + bands])}
    elif maker == "sharp":
        model = "GX30" if model is None else model
        own = {"AT+CGMI": Answer(["SHARP"]), "AT+CGMM": Answer([model]),
               "AT+XLNK": Answer(then="obex")}
    elif maker == "generic":
        model = "Xenium 9@9" if model is None else model
        own = {"AT+GMI": Answer(["Philips"]), "AT+CGMI": Answer(["Philips"]),
               "AT+GMM": Answer([model]), "AT+CGMM": Answer([model]),
               "AT+CPROT=?": Answer(["+CPROT: (0)"]),
               "AT+CPROT=0": Answer(result=CONNECT, then="obex")}
    elif maker == "lg":
        model = "KG800" if model is None else model
        # LG's file protocol greets with the start of a framed connect reply.
        greeting = lg.frames_of(bytes((0xFF, 0x00, 0xC1, 0x00, 0x00, 0x00, 0x08, 0x00)))[0]
        own = {"AT%IMEI": Answer(["354321000000001"]), "AT+CGMM": Answer([model]),
               "AT+CGMI": Answer(["LG"]), "AT$LGAPP=1": Answer(then="lg", before=greeting)}
    elif maker == "nokia-at":
        model = "Nokia 6230" if model is None else model
        own = {"ATI3": Answer([model])}
    elif maker == "nokia-dku5":
        model = "Nokia 6230" if model is None else model
        own = {"ATI3": Answer([model]), "AT*NOKIAFBUS": Answer(then="fbus")}
    else:
        own = {}
    common.update(own)
    return common


# -- framing helpers ------------------------------------------------------------

def fcs16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def link_frames(data, kind=LINK_DATA):
    out = bytearray()
    for i in range(0, len(data), LINK_MAX):
        chunk = data[i:i + LINK_MAX]
        out += bytes((kind, len(chunk), kind ^ len(chunk))) + chunk
    return bytes(out)


def data_frame(seq, packet):
    first = 0x02 if seq == 0 else 0x03
    body = bytes((seq,)) + struct.pack(">H", len(packet)) + packet
    crc = fcs16(body)
    return bytes((first, first ^ 0xFF)) + body + bytes((crc & 0xFF, crc >> 8))


def escape(data):
    out = []
    for b in data:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '"'


def line_speed(fd):
    attrs = termios.tcgetattr(fd)
    cbaud = attrs[2] & getattr(termios, "CBAUD", 0o010017)
    if cbaud == BOTHER:
        try:
            raw = fcntl.ioctl(fd, TCGETS2, bytes(44))
            return struct.unpack_from("I", raw, 40)[0]
        except OSError:
            return 0
    return SPEEDS.get(attrs[5], 0)


# -- the phone ----------------------------------------------------------------

class ClientGone(Exception):
    pass


def reply_pieces(data, how):
    """Cuts a reply the way a phone writes it: "lines" ends a piece before each
    CR LF, so a line's text and its end go separately ("AT*EOBEX\r",
    "\r\nCONNECT", "\r\n"); "bytes" gives one byte per piece."""
    if how == "bytes":
        return [data[i:i + 1] for i in range(len(data))]
    pieces, start = [], 0
    while True:
        cut = data.find(b"\r\n", start + 1)
        if cut < 0:
            break
        pieces.append(data[start:cut])
        start = cut
    pieces.append(data[start:])
    return [piece for piece in pieces if piece]


class CablePhone:
    def __init__(self, args, settings, report):
        self.maker = args.cable
        self.link = args.pty_link
        self.answer_rates = args.answer_rates
        self.refused = {c.upper() for c in args.refuse}
        self.hangup_after = args.hangup_after
        self.pieces = args.reply_pieces
        gap = args.reply_gap_ms if args.reply_gap_ms is not None else DEFAULT_REPLY_GAP_MS
        self.gap = gap / 1000.0
        # Reply pieces not yet written: (time due, bytes). They go out before
        # anything in self.out, so OBEX answers never overtake a reply's tail.
        self.pending = []
        self.settings = settings
        self.report = report
        self.dialect = dialect(self.maker, args.model)
        self.master = None
        self.slave_name = None
        self.present = False          # a client holds the slave side open
        self.out = bytearray()        # waiting to go to the client
        self.mode = "command"         # command, obex, binary, hung
        self.echo = True
        self.cmd = bytearray()
        self.sessions = 0
        self.sock = None
        self.thread = None
        self.reset_obex_state()
        self.samsung = SamsungPhone(self, settings.store.root, args.model) if self.maker == "samsung" else None

    def log(self, text):
        if self.settings.log:
            self.settings.log(text)

    # -- pty --------------------------------------------------------------

    def open(self):
        master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[4] = attrs[5] = termios.B115200
        attrs[2] |= termios.CLOCAL | termios.CREAD
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        # Keep no slave fd: with none open, reading the master fails with EIO,
        # which is how a client closing the port shows up here.
        os.close(slave)
        os.set_blocking(master, False)
        self.master = master
        if os.path.islink(self.link):
            os.unlink(self.link)
        os.symlink(self.slave_name, self.link)

    def remove_link(self):
        try:
            if os.readlink(self.link) == self.slave_name:
                os.unlink(self.link)
        except OSError:
            pass

    def close(self):
        self.remove_link()
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.end_session()

    def read_master(self):
        try:
            data = os.read(self.master, 65536)
        except BlockingIOError:
            data = b""
        except OSError as err:
            if err.errno == errno.EIO:
                raise ClientGone() from None
            raise
        if not self.present:
            self.present = True
            self.client_arrived()
        return data

    def send_reply(self, data):
        if not self.pieces:
            self.out += data
            return
        now = time.monotonic()
        due = max(now, self.pending[-1][0] + self.gap) if self.pending else now
        for piece in reply_pieces(data, self.pieces):
            self.pending.append((due, bytearray(piece)))
            due += self.gap

    def next_piece_in(self):
        """Seconds until the next reply piece is due; None when none waits."""
        if not self.pending:
            return None
        return max(0.0, self.pending[0][0] - time.monotonic())

    def flush(self):
        while self.pending:
            due, piece = self.pending[0]
            if due > time.monotonic():
                return
            try:
                n = os.write(self.master, piece)
            except BlockingIOError:
                return
            except OSError as err:
                if err.errno == errno.EIO:
                    raise ClientGone() from None
                raise
            del piece[:n]
            if piece:
                return
            self.pending.pop(0)
        while self.out:
            try:
                n = os.write(self.master, self.out)
            except BlockingIOError:
                return
            except OSError as err:
                if err.errno == errno.EIO:
                    raise ClientGone() from None
                raise
            del self.out[:n]

    def client_arrived(self):
        if self.maker == "plain":
            self.enter_obex("obex")

    def client_left(self):
        if self.present:
            self.log("line closed by the client")
        self.present = False
        self.out.clear()
        self.pending.clear()
        self.cmd.clear()
        self.echo = True
        if self.samsung is not None:
            self.samsung.reset()
        if self.mode in ("obex", "binary", "lg", "fbus"):
            self.end_session()
            self.mode = "command"

    # -- command mode -------------------------------------------------------

    def on_command_bytes(self, data):
        self.cmd += data
        while True:
            end = self.cmd.find(b"\r")
            if end < 0:
                break
            line = bytes(self.cmd[:end])
            del self.cmd[:end + 1]
            self.on_line(line.replace(b"\n", b""))
            if self.mode != "command":
                # Whatever followed the switch command belongs to the new mode.
                rest = bytes(self.cmd)
                self.cmd.clear()
                if rest:
                    self.on_bytes(rest)
                return
        if len(self.cmd) > 1024:
            self.log("at %d junk %s" % (line_speed(self.master), self.cmd.hex(" ").upper()))
            self.cmd.clear()

    def on_line(self, line):
        speed = line_speed(self.master)
        start = line.upper().find(b"AT")
        junk = line if start < 0 else line[:start]
        if junk:
            self.log("at %d junk %s" % (speed, junk.hex(" ").upper()))
        if start < 0:
            return
        command = line[start:]
        if self.maker == "silent":
            self.log("at %d ignored %s (silent phone)" % (speed, escape(command + b"\r")))
            return
        if self.answer_rates is not None and speed not in self.answer_rates:
            self.log("at %d ignored %s (answers at %s only)"
                     % (speed, escape(command + b"\r"), ",".join(str(r) for r in sorted(self.answer_rates))))
            return
        self.log("at %d < %s" % (speed, escape(command + b"\r")))
        key = command.decode("latin-1").upper()
        answer = None if key in self.refused else self.dialect.get(key)
        if answer is None:
            answer = Answer(result=ERROR)
        echo = command + b"\r" if self.echo else b""
        if key in ("ATE0", "ATE"):
            self.echo = False
        elif key in ("ATE1", "AT&F", "ATZ"):
            self.echo = True
        text = answer.text()
        self.send_reply(echo + text)
        self.log("at %d > %s" % (speed, escape(text)))
        if answer.then == "fbus":
            self.enter_fbus()
            self.after_switch = True
        elif answer.then:
            self.enter_obex(answer.then)
            self.after_switch = True

    # -- OBEX mode ----------------------------------------------------------

    def reset_obex_state(self):
        self.obex_bytes = 0           # both directions, for hangup-after
        self.in_need = 0              # bytes still to come of the current request
        self.in_head = bytearray()    # start of a request whose length is not known yet
        self.rsp = bytearray()        # answer bytes from the session, not yet framed
        self.linkbuf = bytearray()    # binary mode: link-layer bytes not yet parsed
        self.frame = bytearray()      # binary mode: data-frame bytes not yet complete
        self.rx_seq = 0
        self.tx_seq = 0
        self.unacked = 0
        self.after_switch = False

    def enter_obex(self, mode):
        self.reset_obex_state()
        self.mode = mode
        self.sessions += 1
        if mode == "lg":
            self.lg = lg.LGPhone(self.settings.store.root, self.maker, self.log, self.report)
            self.log("mode lg (#%d)" % self.sessions)
            self.check_hangup()
            return
        ours, theirs = socket.socketpair()
        session = Session(theirs, self.sessions, self.settings)
        self.sock = ours
        self.sock.setblocking(False)
        self.thread = threading.Thread(target=session.run, daemon=True,
                                       name="phonesim-cable-%d" % self.sessions)
        self.thread.start()
        self.log("mode %s (#%d)" % ({"binary": "obex binary", "fbus": "obex over PhoNet"}.get(mode, "obex"),
                                    self.sessions))
        self.check_hangup()

    def enter_fbus(self):
        """FBUS mode: the OBEX session starts only when the PhoNet channel is open."""
        self.reset_obex_state()
        self.mode = "fbus"
        phone = self

        class Channel:
            def open(self):
                phone.end_session()
                phone.enter_obex("fbus")

            def to_session(self, data):
                return phone.sock is not None and phone.to_session(data)

            def close(self):
                phone.end_session()

        self.fbus = nokia_fbus.FbusPhone(self.out.extend, self.report, self.log, Channel())
        self.log("mode fbus")

    def on_fbus_bytes(self, data):
        speed = line_speed(self.master)
        if speed != 115200:
            self.log("at %d fbus noise %s" % (speed, bytes(data[:32]).hex(" ").upper()))
            return
        self.fbus.feed(data)
        if self.fbus.left:
            self.leave_obex("FBUS left")

    def on_fbus_answer(self, data):
        allowed = self.budget(len(data))
        self.fbus.from_session(data[:allowed])
        self.obex_bytes += allowed
        if self.hangup_after is not None and self.obex_bytes >= self.hangup_after:
            # What the phone had of the answer when the line went is still sent.
            self.fbus.cut_answer(bytes(self.fbus.answer))
            self.fbus.answer.clear()
            self.hang_up()

    def end_session(self):
        if self.sock is None:
            return
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.sock = None
        if self.thread is not None:
            self.thread.join(timeout=5)
            self.thread = None

    def leave_obex(self, why):
        self.end_session()
        self.mode = "command"
        self.echo = True
        self.log("mode command (%s)" % why)

    def budget(self, count):
        """How many of count OBEX bytes may still pass before the line is cut."""
        if self.hangup_after is None:
            return count
        return max(0, min(count, self.hangup_after - self.obex_bytes))

    def check_hangup(self):
        if self.hangup_after is not None and self.obex_bytes >= self.hangup_after:
            self.hang_up()
            return True
        return False

    def to_session(self, data):
        allowed = self.budget(len(data))
        if allowed:
            self.sock.sendall(data[:allowed])
        self.obex_bytes += allowed
        return not self.check_hangup()

    def on_obex_bytes(self, data):
        """A plain OBEX stream; "+++" between requests leaves Siemens' OBEX mode."""
        i = 0
        while i < len(data) and self.mode == "obex":
            if self.in_need:
                take = min(self.in_need, len(data) - i)
                if not self.to_session(data[i:i + take]):
                    return
                self.in_need -= take
                i += take
                continue
            self.in_head.append(data[i])
            i += 1
            if self.maker == "siemens" and self.in_head == b"+++"[:len(self.in_head)]:
                if len(self.in_head) == 3:
                    self.in_head.clear()
                    self.leave_obex('"+++"')
                    if i < len(data):
                        self.on_bytes(data[i:])
                    return
                continue
            if len(self.in_head) == 3:
                head = bytes(self.in_head)
                self.in_head.clear()
                self.in_need = max(((head[1] << 8) | head[2]) - 3, 0)
                if not self.to_session(head):
                    return

    def on_binary_bytes(self, data):
        self.linkbuf += data
        while len(self.linkbuf) >= 3 and self.mode == "binary":
            kind, size, check = self.linkbuf[0], self.linkbuf[1], self.linkbuf[2]
            if kind not in (LINK_DATA, LINK_AT) or check != kind ^ size:
                self.bad_frame("link header %s is not 16/06, n, type^n" % bytes(self.linkbuf[:3]).hex(" "))
                self.linkbuf.clear()
                return
            if kind == LINK_DATA and size > LINK_MAX:
                self.bad_frame("link frame of %d bytes, at most %d" % (size, LINK_MAX))
                self.linkbuf.clear()
                return
            if len(self.linkbuf) < 3 + size:
                return
            chunk = bytes(self.linkbuf[3:3 + size])
            del self.linkbuf[:3 + size]
            if kind == LINK_AT:
                self.on_binary_at(chunk)
            else:
                self.frame += chunk
                self.on_data_frames()

    def on_binary_at(self, chunk):
        command = chunk.rstrip(b"\r")
        self.log("bfb at < %s" % escape(chunk))
        if command.upper() == b"AT^SQWE=2":
            text = b"\r\nOK\r\n"
            self.out += link_frames(text, LINK_AT)
            self.log("bfb at > %s" % escape(text))
            self.leave_obex("AT^SQWE=2")
            rest = bytes(self.linkbuf)
            self.linkbuf.clear()
            if rest:
                self.on_bytes(rest)
        else:
            text = b"\r\nERROR\r\n"
            self.out += link_frames(text, LINK_AT)
            self.log("bfb at > %s" % escape(text))

    def on_data_frames(self):
        while self.frame and self.mode == "binary":
            first = self.frame[0]
            if first == 0x01:
                if len(self.frame) < 2:
                    return
                if self.frame[1] != 0xFE:
                    self.bad_frame("acknowledgement 01 %02X, expected 01 FE" % self.frame[1])
                elif not self.unacked:
                    self.bad_frame("acknowledgement with no answer waiting for one")
                else:
                    self.unacked -= 1
                del self.frame[:2]
                continue
            if first not in (0x02, 0x03):
                self.bad_frame("data frame starts with %02X" % first)
                self.frame.clear()
                return
            if len(self.frame) < 5:
                return
            size = (self.frame[3] << 8) | self.frame[4]
            if len(self.frame) < 5 + size + 2:
                return
            whole = bytes(self.frame[:5 + size + 2])
            del self.frame[:5 + size + 2]
            seq = whole[2]
            crc = whole[-2] | (whole[-1] << 8)
            problem = None
            if whole[1] != first ^ 0xFF:
                problem = "second byte %02X is not the complement of %02X" % (whole[1], first)
            elif seq != self.rx_seq:
                problem = "sequence %d, expected %d" % (seq, self.rx_seq)
            elif (first == 0x02) != (seq == 0):
                problem = "first byte %02X with sequence %d" % (first, seq)
            elif crc != fcs16(whole[2:-2]):
                problem = "FCS %04X, computed %04X" % (crc, fcs16(whole[2:-2]))
            elif self.unacked:
                problem = "new request before the last answer was acknowledged"
            if problem:
                self.bad_frame(problem)
                continue
            self.rx_seq = (self.rx_seq + 1) & 0xFF
            self.out += ACK
            if not self.to_session(whole[5:-2]):
                return

    def bad_frame(self, why):
        self.report("phonesim: bad binary frame: %s" % why)
        self.log("bfb bad frame: %s" % why)

    def on_session_bytes(self, data):
        if self.mode == "fbus":
            self.on_fbus_answer(data)
            return
        if self.mode == "obex":
            allowed = self.budget(len(data))
            self.out += data[:allowed]
            self.obex_bytes += allowed
            self.check_hangup()
            return
        self.rsp += data
        while len(self.rsp) >= 3 and self.mode == "binary":
            size = max((self.rsp[1] << 8) | self.rsp[2], 3)
            if len(self.rsp) < size:
                return
            packet = bytes(self.rsp[:size])
            del self.rsp[:size]
            allowed = self.budget(size)
            frame = data_frame(self.tx_seq, packet)
            self.out += link_frames(frame[:5 + allowed] if allowed < size else frame)
            self.obex_bytes += allowed
            self.tx_seq = (self.tx_seq + 1) & 0xFF
            self.unacked += 1
            if self.check_hangup():
                return

    def on_bytes(self, data):
        if self.after_switch and data:
            # The LF of the switch command's CR LF comes after the switch.
            self.after_switch = False
            if data[:1] == b"\n":
                data = data[1:]
        if self.mode == "command":
            if self.maker == "plain":
                return
            if self.samsung is not None:
                self.samsung.on_bytes(data)
                return
            self.on_command_bytes(data)
        elif self.mode == "obex":
            self.on_obex_bytes(data)
        elif self.mode == "binary":
            self.on_binary_bytes(data)
        elif self.mode == "lg":
            self.on_lg_bytes(data)
        elif self.mode == "fbus":
            self.on_fbus_bytes(data)

    def on_lg_bytes(self, data):
        """The framed file protocol; hangup-after counts its bytes both ways."""
        allowed = self.budget(len(data))
        self.obex_bytes += allowed
        answer = self.lg.feed(data[:allowed])
        sent = self.budget(len(answer))
        self.out += answer[:sent]
        self.obex_bytes += sent
        self.check_hangup()

    def wait_drained(self, limit=2.0):
        """Waits until the client has read what was sent: hanging up the master
        throws away whatever still sits in the slave's input queue. Bytes
        written to the master reach that queue a moment later, so the queue
        counts as read once it stayed empty for a few polls after something
        was seen in it (or for 0.1 s when nothing ever showed)."""
        try:
            fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return
        try:
            seen, empty = False, 0
            for step in range(int(limit / 0.005)):
                waiting = struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
                seen = seen or waiting > 0
                empty = 0 if waiting else empty + 1
                if empty >= 4 and (seen or step >= 20):
                    break
                select.select([], [], [], 0.005)
        except OSError:
            pass
        finally:
            os.close(fd)

    def hang_up(self):
        # Everything up to the cut reaches the client, so the cut point is exact.
        try:
            while (self.out or self.pending) and select.select([], [self.master], [], 5)[1]:
                if self.pending and self.next_piece_in():
                    time.sleep(self.next_piece_in())
                self.flush()
        except ClientGone:
            pass
        self.out.clear()
        self.pending.clear()
        self.wait_drained()
        self.report("phonesim: fault hangup-after=%d: line hung up after %d OBEX bytes"
                    % (self.hangup_after, self.obex_bytes))
        self.log("fault hangup-after=%d: line hung up after %d OBEX bytes"
                 % (self.hangup_after, self.obex_bytes))
        self.close()
        self.mode = "hung"
        self.present = False

    # -- main loop ------------------------------------------------------------

    def run(self, wake):
        while True:
            readers = [wake]
            writers = []
            piece_in = None
            if self.master is not None and self.present:
                readers.append(self.master)
                piece_in = self.next_piece_in()
                if (self.out and not self.pending) or piece_in == 0.0:
                    writers.append(self.master)
            if self.sock is not None and len(self.out) < 65536:
                readers.append(self.sock)
            timeout = None if self.master is None or self.present else 0.05
            if piece_in:
                timeout = piece_in if timeout is None else min(timeout, piece_in)
            readable, writable, _ = select.select(readers, writers, [], timeout)
            if wake in readable:
                return
            try:
                if self.master is not None and not self.present:
                    # Nobody has the port open: look again whether someone opened it.
                    data = self.read_master()
                    if data:
                        self.on_bytes(data)
                if self.master is not None and self.master in readable:
                    data = self.read_master()
                    if data:
                        self.on_bytes(data)
                if self.sock is not None and self.sock in readable:
                    try:
                        data = self.sock.recv(65536)
                    except BlockingIOError:
                        data = None
                    if data == b"":
                        if self.maker == "plain":
                            self.log("obex session ended by the phone")
                            self.end_session()
                            self.enter_obex("obex")
                        elif self.mode == "fbus":
                            # The PhoNet channel stays; the next one opens a new session.
                            self.log("obex session ended; still in FBUS mode")
                            self.end_session()
                        else:
                            self.leave_obex("the OBEX session ended")
                    elif data:
                        self.on_session_bytes(data)
                if self.master is not None and self.present:
                    self.flush()
            except ClientGone:
                self.client_left()


def write_ready(path, text):
    # Written whole under another name and renamed, so a test polling for the
    # file never reads half of it. The TCP phone writes its port the same way.
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".ready-", dir=folder)
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text + "\n")
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def serve(args, settings, report):
    phone = CablePhone(args, settings, report)
    try:
        phone.open()
    except OSError as err:
        report("phonesim: cannot make the pty link %s: %s" % (args.pty_link, err.strerror or err))
        return 1
    wake_r, wake_w = socket.socketpair()
    wake_r.setblocking(False)
    wake_w.setblocking(False)
    signal.set_wakeup_fd(wake_w.fileno(), warn_on_full_buffer=False)
    signal.signal(signal.SIGTERM, lambda signum, frame: None)
    signal.signal(signal.SIGINT, lambda signum, frame: None)
    extras = settings.faults.describe()
    if args.hangup_after is not None:
        extras = (extras + " " if extras else "") + "hangup-after=%d" % args.hangup_after
    report("phonesim: %s phone serving %s on %s (%s)%s"
           % (args.cable, settings.store.root, phone.slave_name, args.pty_link,
              " with faults " + extras if extras else ""))
    phone.log("cable %s on %s linked from %s" % (args.cable, phone.slave_name, args.pty_link))
    try:
        if args.ready_file:
            write_ready(args.ready_file, phone.slave_name)
        phone.run(wake_r)
    finally:
        phone.close()
    report("phonesim: stopped")
    return 0
