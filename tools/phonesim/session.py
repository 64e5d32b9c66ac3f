"""One OBEX connection of the simulated phone.

The phone is deliberately stricter than most real ones: every request is
checked against the OBEX rules (final bits, fixed fields, header walk, which
headers an operation may carry, Connection Id first, packet sizes within what
was negotiated) and a wrong one is answered 0xC0 with the reason on stderr.
The running operation, if any, is dropped with it: after an error answer the
client has to start over, as with a real phone.

Choices where phones differ, kept stable because tests rely on them:
- A request without the Connection Id the phone handed out, or with another one,
  is 0xC0. Continuation packets of a GET or PUT and ABORT may leave it out;
  when present it must be the first header, except in ACTION where the Action
  Identifier may come before it.
- SETPATH up from the root is 0xC3 (as BlueZ obexd answers).
- Deleting a folder that is not empty is 0xC3.
- ABORT is answered 0xA0 whether or not an operation was running;
  DISCONNECT is accepted in the middle of a GET or PUT and drops it.
- An unknown CONNECT Target is 0xD3 (Service unavailable).
- Before the maximum packet length is agreed a request may not exceed 255
  bytes, the size every OBEX peer must accept.
"""

import calendar
import hashlib
import hmac
import itertools
import os
import socket
import struct
import threading
import time
import traceback

import obexwire as w
from obexwire import BadRequest
import profiles
from phonestore import (StoreError, check_dest_path,
                        check_name, obex_time)

SERVICE_OBJECT_PUSH = profiles.OBJECT_PUSH
SERVICE_FOLDER_BROWSING = profiles.FOLDER_BROWSING

TYPE_FOLDER_LISTING = "x-obex/folder-listing"
TYPE_CAPABILITY = "x-obex/capability"

_connection_ids = itertools.count(1)
_connection_ids_lock = threading.Lock()


def next_connection_id():
    with _connection_ids_lock:
        return struct.pack(">I", next(_connection_ids) & 0xFFFFFFFF)


class Faults:
    def __init__(self):
        self.drop_after = None
        self.silent_after = None
        self.bad_length = None
        self.short_connect = False
        self.connect_max = None

    def describe(self):
        items = []
        for key in ("drop_after", "silent_after", "bad_length", "connect_max"):
            value = getattr(self, key)
            if value is not None:
                items.append("%s=%d" % (key.replace("_", "-"), value))
        if self.short_connect:
            items.append("short-connect")
        return " ".join(items)


class Settings:
    """What the command line fixed; shared read-only by every session."""

    def __init__(self, store, max_packet, password=None, user_id=None, realm=None,
                 faults=None, log=None, report=None, profiles=None):
        self.store = store
        # The profiles' shared state (content, handles, Nokia state); a phone
        # without it serves only Folder Browsing and Object Push.
        self.profiles = profiles
        self.max_packet = max_packet
        self.password = password  # bytes, or None when no authentication is asked
        self.user_id = user_id    # bytes, or None
        self.realm = realm        # bytes (ASCII), or None
        self.faults = faults or Faults()
        self.log = log            # callable(line) or None
        self.report = report      # callable(line) for stderr


class Output:
    """The socket's sending side with the byte-count faults applied.

    drop-after and silent-after cut the stream at an exact byte count, even in
    the middle of a packet, so a client's handling of a truncated answer can
    be reproduced byte for byte.
    """

    def __init__(self, sock, faults, note):
        self.sock = sock
        self.sent = 0
        self.silent = False
        self.closed = False
        self.note = note
        self.limit = None
        self.limit_kind = None
        for kind, value in (("drop-after", faults.drop_after), ("silent-after", faults.silent_after)):
            if value is not None and (self.limit is None or value < self.limit):
                self.limit, self.limit_kind = value, kind

    def send(self, parts):
        if self.silent or self.closed:
            return
        total = sum(len(p) for p in parts)
        if self.limit is not None and self.sent + total > self.limit:
            allowed = self.limit - self.sent
            data = b"".join(bytes(p) for p in parts)[:allowed]
            if data:
                self.sock.sendall(data)
            self.sent += len(data)
            if self.limit_kind == "drop-after":
                self.note("fault drop-after=%d: closing after %d bytes" % (self.limit, self.sent))
                self.closed = True
                try:
                    self.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            else:
                self.note("fault silent-after=%d: silent after %d bytes" % (self.limit, self.sent))
                self.silent = True
            return
        views = [memoryview(p) for p in parts if len(p)]
        while views:
            n = self.sock.sendmsg(views)
            while n:
                if n >= len(views[0]):
                    n -= len(views[0])
                    views.pop(0)
                else:
                    views[0] = views[0][n:]
                    n = 0
        self.sent += total


class Reply:
    """An answer: code, optional CONNECT fields, headers and maybe one body header."""

    def __init__(self, code, headers=(), fixed=b"", body_hid=None, body=None):
        self.code = code
        self.fixed = fixed
        self.headers = list(headers)
        self.body_hid = body_hid
        self.body = body

    def parts(self):
        head = self.fixed + b"".join(self.headers)
        size = len(head)
        parts = [None, head]
        if self.body_hid is not None:
            parts.append(struct.pack(">BH", self.body_hid, len(self.body) + 3))
            parts.append(self.body)
            size += 3 + len(self.body)
        parts[0] = w.frame(self.code, size)
        return parts

    def summary(self):
        items = []
        if self.fixed:
            items.append("version=0x%02X flags=0x%02X maxpkt=%d"
                         % (self.fixed[0], self.fixed[1], (self.fixed[2] << 8) | self.fixed[3]))
        if self.headers:
            items.append(w.summarize_headers(w.walk_headers(b"".join(self.headers), 0)))
        if self.body_hid is not None:
            items.append("%s[%d]" % (w.header_name(self.body_hid), len(self.body)))
        return " ".join(items)


class Outgoing:
    """A GET being answered: an object sent over as many packets as it takes."""

    def __init__(self, source, size, mtime=None, close=None):
        self.source = source      # file object (readinto) or memoryview
        self.size = size
        self.mtime = mtime
        self.close_source = close
        self.sent = 0
        self.first = True
        self.buffer = None

    def next_reply(self, packet_max):
        headers = []
        if self.first:
            self.first = False
            if self.size <= 0xFFFFFFFF:
                headers.append(w.u32_header(w.HI_LENGTH, self.size))
            if self.mtime is not None:
                headers.append(w.bytes_header(w.HI_TIME, obex_time(self.mtime).encode("ascii")))
        room = packet_max - 3 - sum(len(h) for h in headers) - 3
        remaining = self.size - self.sent
        if remaining <= room:
            code, hid, count = w.RSP_SUCCESS, w.HI_END_OF_BODY, remaining
        else:
            code, hid, count = w.RSP_CONTINUE, w.HI_BODY, room
        data = self.read(count)
        self.sent += count
        return Reply(code, headers, body_hid=hid, body=data), code == w.RSP_SUCCESS

    def read(self, count):
        if isinstance(self.source, memoryview):
            return self.source[self.sent:self.sent + count]
        if self.buffer is None or len(self.buffer) < count:
            self.buffer = bytearray(max(count, 1))
        view = memoryview(self.buffer)[:count]
        got = 0
        while got < count:
            n = self.source.readinto(view[got:])
            if not n:
                raise StoreError(w.RSP_INTERNAL_ERROR, "object shrank while it was being sent")
            got += n
        return view

    def close(self):
        if self.close_source:
            self.close_source()
            self.close_source = None


class IncomingPut:
    """A PUT in progress: what the first packet promised and what came since."""

    def __init__(self, name, target, length, mtime, is_push):
        self.name = name
        self.target = target      # phonestore.IncomingObject
        self.length = length      # the Length header, or None
        self.mtime = mtime
        self.is_push = is_push

    def close(self):
        self.target.discard()


class PendingGet:
    """A GET request spread over several packets (0x03 ... 0x83)."""

    def __init__(self, headers):
        self.headers = list(headers)

    def close(self):
        pass


# Headers each request may carry; anything OBEX defines that is not listed is
# 0xC0, identifiers OBEX leaves to applications are ignored.
ALLOWED = {
    w.OP_CONNECT: {w.HI_TARGET, w.HI_WHO, w.HI_AUTH_CHALLENGE, w.HI_AUTH_RESPONSE,
                   w.HI_DESCRIPTION, w.HI_COUNT, w.HI_LENGTH},
    w.OP_DISCONNECT: {w.HI_CONNECTION_ID, w.HI_WHO, w.HI_DESCRIPTION},
    w.OP_ABORT: {w.HI_CONNECTION_ID, w.HI_WHO, w.HI_DESCRIPTION},
    "get": {w.HI_CONNECTION_ID, w.HI_NAME, w.HI_TYPE, w.HI_WHO, w.HI_APP_PARAMS,
            w.HI_DESCRIPTION},
    "get-continue": {w.HI_CONNECTION_ID, w.HI_WHO, w.HI_DESCRIPTION},
    "put": {w.HI_CONNECTION_ID, w.HI_NAME, w.HI_LENGTH, w.HI_TYPE, w.HI_TIME, w.HI_TIME4,
            w.HI_APP_PARAMS, w.HI_WHO, w.HI_DESCRIPTION, w.HI_BODY, w.HI_END_OF_BODY},
    "put-continue": {w.HI_CONNECTION_ID, w.HI_WHO, w.HI_DESCRIPTION, w.HI_BODY,
                     w.HI_END_OF_BODY},
    w.OP_SETPATH: {w.HI_CONNECTION_ID, w.HI_NAME, w.HI_WHO, w.HI_DESCRIPTION},
    w.OP_ACTION: {w.HI_ACTION_ID, w.HI_CONNECTION_ID, w.HI_NAME, w.HI_DEST_NAME,
                  w.HI_PERMISSIONS, w.HI_WHO, w.HI_DESCRIPTION},
}

# Operations sent without their final bit, which OBEX does not allow.
NOT_FINAL = {0x00: "CONNECT", 0x01: "DISCONNECT", 0x05: "SETPATH", 0x06: "ACTION",
             0x7F: "ABORT"}


def header_offset(op):
    if op & 0x7F == 0x00:
        return 7
    if op & 0x7F == 0x05:
        return 5
    return 3


def index_headers(headers, allowed, what):
    """Map identifier -> value, refusing misplaced and repeated headers."""
    found = {}
    for h in headers:
        if h.hid in w.IGNORABLE:
            continue
        if h.hid not in allowed:
            raise BadRequest("%s may not carry the %s header" % (what, w.header_name(h.hid)))
        if h.hid in found:
            raise BadRequest("%s carries %s twice" % (what, w.header_name(h.hid)))
        found[h.hid] = h.value
    return found


def check_type(raw):
    # Type is ASCII text with exactly one terminating zero byte.
    if not raw or raw[-1] != 0:
        raise BadRequest("Type header lacks its terminating zero byte")
    text = raw[:-1]
    if not text:
        raise BadRequest("Type header is empty")
    if any(b < 0x20 or b > 0x7E for b in text):
        raise BadRequest("Type header holds bytes outside printable ASCII")
    return text.decode("ascii")


def check_time(raw):
    """Seconds since the epoch of a Time header (UTC with Z, else local time)."""
    text = raw.decode("ascii", "replace")
    utc = len(raw) == 16 and text.endswith("Z")
    if not (utc or len(raw) == 15) or text[8:9] != "T" or not (text[:8] + text[9:15]).isdigit():
        raise BadRequest('Time header "%s" is not YYYYMMDDTHHMMSS[Z]' % text)
    fields = (int(text[0:4]), int(text[4:6]), int(text[6:8]),
              int(text[9:11]), int(text[11:13]), int(text[13:15]))
    year, month, day, hour, minute, second = fields
    if not (1 <= month <= 12 and 1 <= day <= 31 and hour <= 23 and minute <= 59 and second <= 60):
        raise BadRequest('Time header "%s" is out of range' % text)
    tm = (year, month, day, hour, minute, min(second, 59), 0, 0, -1)
    try:
        return calendar.timegm(tm) if utc else time.mktime(tm)
    except (OverflowError, ValueError):
        raise BadRequest('Time header "%s" is out of range' % text) from None


def parse_triples_unique(data, what):
    tags = {}
    for tag, value in w.walk_triples(data, what):
        if tag in tags:
            raise BadRequest("%s repeats tag 0x%02X" % (what, tag))
        tags[tag] = value
    return tags


class Session:
    def __init__(self, sock, number, settings):
        self.sock = sock
        self.number = number
        self.settings = settings
        self.store = settings.store
        self.fstore = settings.store  # the file store of the connected service
        self.profile = None
        self.out = Output(sock, settings.faults, self.note)
        self.connected = False
        self.connection_id = None
        self.service = None
        self.folders = []
        self.rx_limit = w.OBEX_MIN_PACKET
        self.tx_limit = w.OBEX_MIN_PACKET
        self.op = None
        self.nonce = None
        self.bad_length_pending = False
        self.closing = False

    # -- plumbing ---------------------------------------------------------

    def note(self, text):
        if self.settings.log:
            self.settings.log("#%d %s" % (self.number, text))

    def bad(self, reason):
        self.settings.report("phonesim: bad request: %s (connection %d)" % (reason, self.number))
        self.note("bad request: %s" % reason)

    def recv_exact(self, count):
        buf = bytearray(count)
        view = memoryview(buf)
        got = 0
        while got < count:
            n = self.sock.recv_into(view[got:])
            if n == 0:
                return None
            got += n
        return buf

    def read_packet(self):
        head = self.recv_exact(3)
        if head is None:
            return None
        length = (head[1] << 8) | head[2]
        if length < 3:
            self.note("req 0x%02X len=%d" % (head[0], length))
            self.bad("packet length field %d is below 3" % length)
            # The stream cannot be framed any more: answer and hang up.
            self.send(Reply(w.RSP_BAD_REQUEST))
            return None
        rest = self.recv_exact(length - 3)
        if rest is None:
            self.note("client closed the connection inside a %d-byte packet" % length)
            return None
        return head + rest

    def send(self, reply, op=None):
        if self.settings.log:
            self.note("rsp 0x%02X %s len=%d %s" % (
                reply.code, w.RSP_NAMES.get(reply.code, ""),
                sum(len(p) for p in reply.parts()), reply.summary()))
        if self.bad_length_pending and op != w.OP_CONNECT:
            self.bad_length_pending = False
            bad = self.settings.faults.bad_length
            self.note("fault bad-length=%d: answer cut to its frame" % bad)
            self.out.send([struct.pack(">BH", reply.code, bad)])
            return
        self.out.send(reply.parts())

    def run(self):
        try:
            while not self.out.closed:
                pkt = self.read_packet()
                if pkt is None:
                    break
                if self.out.silent:
                    continue
                op = pkt[0]
                reply = self.handle(pkt)
                self.send(reply, op)
        except OSError as err:
            if not self.closing:
                self.note("connection error: %s" % err)
        finally:
            self.drop_operation()
            try:
                self.sock.close()
            except OSError:
                pass
            self.note("closed")

    def stop(self):
        self.closing = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def drop_operation(self):
        if self.op is not None:
            self.op.close()
            self.op = None

    # -- request checking -------------------------------------------------

    def handle(self, pkt):
        op = pkt[0]
        headers = None
        try:
            try:
                start = header_offset(op)
                if len(pkt) < start:
                    raise BadRequest("%s of %d bytes is shorter than its fixed fields"
                                     % (w.OP_NAMES.get(op, "0x%02X" % op), len(pkt)))
                headers = w.walk_headers(pkt, start)
            finally:
                self.log_request(pkt, headers)
            return self.dispatch(op, pkt, headers)
        except BadRequest as err:
            self.bad(str(err))
            self.drop_operation()
            return self.answer(op, w.RSP_BAD_REQUEST)
        except StoreError as err:
            self.note("refused 0x%02X: %s" % (err.code, err))
            self.drop_operation()
            return self.answer(op, err.code)
        except Exception:  # a fault of the phone itself: say so, keep serving
            self.settings.report("phonesim: internal error (connection %d):\n%s"
                                 % (self.number, traceback.format_exc()))
            self.drop_operation()
            return self.answer(op, w.RSP_INTERNAL_ERROR)

    def log_request(self, pkt, headers):
        if not self.settings.log:
            return
        op = pkt[0]
        fixed = ""
        if op & 0x7F == 0x00 and len(pkt) >= 7:
            fixed = " version=0x%02X flags=0x%02X maxpkt=%d" % (pkt[3], pkt[4], (pkt[5] << 8) | pkt[6])
        elif op & 0x7F == 0x05 and len(pkt) >= 5:
            fixed = " flags=0x%02X constants=0x%02X" % (pkt[3], pkt[4])
        shown = w.summarize_headers(headers) if headers is not None else "(headers do not walk)"
        self.note("req %s 0x%02X len=%d%s %s" % (w.OP_NAMES.get(op, "?"), op, len(pkt), fixed, shown))

    def answer(self, op, code, headers=()):
        if op == w.OP_CONNECT:
            return Reply(code, headers, fixed=self.connect_fields(self.settings.max_packet))
        return Reply(code, headers)

    @staticmethod
    def connect_fields(max_packet):
        return struct.pack(">BBH", 0x10, 0x00, max_packet)

    def check_connection_id(self, headers, required, action=False):
        position = None
        for i, h in enumerate(headers):
            if h.hid == w.HI_CONNECTION_ID:
                position = i
                break
        if position is None:
            if required and self.connection_id is not None:
                raise BadRequest("request lacks the Connection Id %s" % self.connection_id.hex())
            return
        first_allowed = 1 if action and headers[0].hid == w.HI_ACTION_ID else 0
        if position > first_allowed:
            raise BadRequest("Connection Id is header %d, it must come first" % (position + 1))
        if self.connection_id is None:
            raise BadRequest("Connection Id %s sent, but the phone gave none" % headers[position].value.hex())
        if headers[position].value != self.connection_id:
            raise BadRequest("Connection Id %s does not match the given %s"
                             % (headers[position].value.hex(), self.connection_id.hex()))

    # -- dispatch ---------------------------------------------------------

    def dispatch(self, op, pkt, headers):
        if op == w.OP_CONNECT:
            return self.on_connect(pkt, headers)
        if op in NOT_FINAL:
            raise BadRequest("%s sent without its final bit (0x%02X)" % (NOT_FINAL[op], op))
        if not self.connected:
            raise BadRequest("%s before CONNECT" % w.OP_NAMES.get(op, "operation 0x%02X" % op))
        if len(pkt) > self.rx_limit:
            raise BadRequest("packet of %d bytes exceeds the negotiated maximum of %d"
                             % (len(pkt), self.rx_limit))
        if op == w.OP_ABORT:
            return self.on_abort(headers)
        if op == w.OP_DISCONNECT:
            # Ending the session ends whatever was running with it.
            return self.on_disconnect(headers)
        if isinstance(self.op, Outgoing) and op == w.OP_GET_FINAL:
            return self.on_get_continue(headers)
        if isinstance(self.op, IncomingPut) and op in (w.OP_PUT, w.OP_PUT_FINAL):
            return self.on_put_continue(op, headers)
        if isinstance(self.op, PendingGet) and op in (w.OP_GET, w.OP_GET_FINAL):
            return self.on_get_more(op, headers)
        if self.op is not None:
            running = {Outgoing: "GET", IncomingPut: "PUT", PendingGet: "GET"}[type(self.op)]
            raise BadRequest("%s while a %s is in progress (ABORT it first)"
                             % (w.OP_NAMES.get(op, "0x%02X" % op), running))
        if op in (w.OP_GET, w.OP_GET_FINAL):
            return self.on_get(op, headers)
        if op in (w.OP_PUT, w.OP_PUT_FINAL):
            return self.on_put(op, headers)
        if op == w.OP_SETPATH:
            return self.on_setpath(pkt, headers)
        if op == w.OP_ACTION:
            return self.on_action(headers)
        return Reply(w.RSP_NOT_IMPLEMENTED)

    # -- CONNECT / DISCONNECT / ABORT -------------------------------------

    def on_connect(self, pkt, headers):
        if self.connected:
            raise BadRequest("CONNECT on a connection that is already connected")
        if len(pkt) > w.OBEX_MIN_PACKET:
            raise BadRequest("CONNECT of %d bytes exceeds the 255 bytes allowed before "
                             "a packet size is agreed" % len(pkt))
        version, flags, client_max = pkt[3], pkt[4], (pkt[5] << 8) | pkt[6]
        if version != 0x10:
            raise BadRequest("CONNECT with OBEX version 0x%02X (expected 0x10)" % version)
        if flags != 0:
            raise BadRequest("CONNECT with flags 0x%02X (expected 0x00)" % flags)
        if client_max < w.OBEX_MIN_PACKET:
            raise BadRequest("CONNECT offers maximum packet %d, below the OBEX minimum of 255"
                             % client_max)
        found = index_headers(headers, ALLOWED[w.OP_CONNECT], "CONNECT")
        target = found.get(w.HI_TARGET)
        client_nonce = None
        client_wants_id = False
        if w.HI_AUTH_CHALLENGE in found:
            tags = parse_triples_unique(found[w.HI_AUTH_CHALLENGE], "Authenticate Challenge")
            if len(tags.get(0, b"")) != 16:
                raise BadRequest("Authenticate Challenge without a 16-byte nonce")
            if 1 in tags and len(tags[1]) != 1:
                raise BadRequest("Authenticate Challenge options are not one byte")
            if 2 in tags and len(tags[2]) < 1:
                raise BadRequest("Authenticate Challenge realm lacks its character set byte")
            client_nonce = tags[0]
            client_wants_id = bool(tags.get(1, b"\0")[0] & 1)
        auth_response = found.get(w.HI_AUTH_RESPONSE)
        response_tags = None
        if auth_response is not None:
            response_tags = parse_triples_unique(auth_response, "Authenticate Response")
            if len(response_tags.get(0, b"")) != 16:
                raise BadRequest("Authenticate Response without a 16-byte digest")
            if 2 in response_tags and len(response_tags[2]) != 16:
                raise BadRequest("Authenticate Response nonce is not 16 bytes")
            if self.settings.password is None:
                raise BadRequest("Authenticate Response, but the phone sent no challenge")
        if target is None:
            service = SERVICE_OBJECT_PUSH
        elif target == w.FOLDER_BROWSING_UUID or (
                self.settings.profiles is not None and target in profiles.TARGETS):
            service = profiles.TARGETS[target]
        else:
            self.note("no service for Target %s" % target.hex())
            return self.answer(w.OP_CONNECT, w.RSP_SERVICE_UNAVAILABLE)

        if self.settings.password is not None:
            if response_tags is None or not self.response_is_right(response_tags):
                return self.challenge()
        self.nonce = None

        offered = min(self.settings.max_packet, client_max)
        advertised = offered
        if self.settings.faults.connect_max is not None:
            advertised = self.settings.faults.connect_max
        self.connected = True
        self.service = service
        self.folders = []
        state = self.settings.profiles
        self.profile = profiles.Profile(self, state, service) if state is not None else None
        self.fstore = state.store_for(service) if state is not None else self.store
        self.tx_limit = offered
        # A client that refuses a too-small offer never gets here; one that
        # raises it to the OBEX minimum is held to that.
        self.rx_limit = max(advertised, w.OBEX_MIN_PACKET)
        if self.settings.faults.short_connect:
            self.connection_id = None
            self.tx_limit = self.rx_limit = w.OBEX_MIN_PACKET
            self.bad_length_pending = self.settings.faults.bad_length is not None
            return ShortConnect()
        self.connection_id = next_connection_id()
        out = [w.connection_id_header(self.connection_id)]
        if target is not None:
            out.append(w.bytes_header(w.HI_WHO, target))
        if client_nonce is not None:
            if self.settings.password is None:
                self.note("client challenge left unanswered: the phone has no password")
            else:
                digest = hashlib.md5(client_nonce + b":" + self.settings.password).digest()
                tlv = b"\x00\x10" + digest
                if client_wants_id:
                    user = self.settings.user_id or b"phonesim"
                    tlv += bytes((1, len(user))) + user
                out.append(w.bytes_header(w.HI_AUTH_RESPONSE, tlv))
        self.bad_length_pending = self.settings.faults.bad_length is not None
        return Reply(w.RSP_SUCCESS, out, fixed=self.connect_fields(advertised))

    def response_is_right(self, tags):
        if self.nonce is None:
            self.note("Authenticate Response answers no challenge of this connection")
            return False
        if 2 in tags and tags[2] != self.nonce:
            self.note("Authenticate Response names another nonce")
            return False
        expected = hashlib.md5(self.nonce + b":" + self.settings.password).digest()
        if not hmac.compare_digest(expected, tags[0]):
            self.note("Authenticate Response digest is wrong")
            return False
        if self.settings.user_id is not None:
            user = tags.get(1)
            if user is None:
                self.note("Authenticate Response lacks the user id the phone asked for")
                return False
            # Some clients end the user id with a zero byte; the id is the text before it.
            if user.endswith(b"\0"):
                user = user[:-1]
            if not hmac.compare_digest(user, self.settings.user_id):
                self.note("Authenticate Response carries another user id")
                return False
        return True

    def challenge(self):
        self.nonce = os.urandom(16)
        tlv = b"\x00\x10" + self.nonce
        options = (1 if self.settings.user_id is not None else 0) | (2 if self.store.read_only else 0)
        if options:
            tlv += bytes((1, 1, options))
        if self.settings.realm is not None:
            tlv += bytes((2, len(self.settings.realm) + 1, 0)) + self.settings.realm
        return self.answer(w.OP_CONNECT, w.RSP_UNAUTHORIZED,
                           [w.bytes_header(w.HI_AUTH_CHALLENGE, tlv)])

    def on_disconnect(self, headers):
        index_headers(headers, ALLOWED[w.OP_DISCONNECT], "DISCONNECT")
        self.check_connection_id(headers, required=True)
        if self.op is not None:
            self.note("DISCONNECT drops the running operation")
        self.drop_operation()
        self.connected = False
        self.connection_id = None
        self.folders = []
        return Reply(w.RSP_SUCCESS)

    def on_abort(self, headers):
        index_headers(headers, ALLOWED[w.OP_ABORT], "ABORT")
        self.check_connection_id(headers, required=False)
        if self.op is not None:
            self.note("operation aborted")
        self.drop_operation()
        return Reply(w.RSP_SUCCESS)

    # -- GET --------------------------------------------------------------

    def on_get(self, op, headers):
        self.check_connection_id(headers, required=True)
        if op == w.OP_GET:
            index_headers(headers, ALLOWED["get"], "GET")
            self.op = PendingGet(headers)
            return Reply(w.RSP_CONTINUE)
        return self.start_get(index_headers(headers, ALLOWED["get"], "GET"))

    def on_get_more(self, op, headers):
        self.check_connection_id(headers, required=False)
        self.op.headers.extend(h for h in headers if h.hid != w.HI_CONNECTION_ID)
        found = index_headers(self.op.headers, ALLOWED["get"], "GET")
        if op == w.OP_GET:
            return Reply(w.RSP_CONTINUE)
        self.op = None
        return self.start_get(found)

    def start_get(self, found):
        name = found.get(w.HI_NAME)
        mime = check_type(found[w.HI_TYPE]) if w.HI_TYPE in found else None
        if name is None and mime is None:
            raise BadRequest("GET with neither Name nor Type")
        if self.profile is not None:
            reply = self.profile.get(found, name, mime)
            if reply is not None:
                return reply
        if name:
            check_name(name)
        if mime == TYPE_CAPABILITY:
            if name:
                raise BadRequest("capability GET carries a Name")
            state = self.settings.profiles
            return self.begin_outgoing(memoryview(
                state.capability() if state is not None else self.store.capability()))
        if self.service == SERVICE_OBJECT_PUSH:
            # An Object Push server only offers its default business card, and this phone has none.
            if name is None and mime == "text/x-vcard":
                return Reply(w.RSP_NOT_FOUND)
            raise StoreError(w.RSP_FORBIDDEN, "Object Push serves no folders or files")
        if mime == TYPE_FOLDER_LISTING:
            folders = self.folders
            if name:
                if not self.fstore.is_folder(folders, name):
                    raise StoreError(w.RSP_NOT_FOUND, 'no folder "%s" to list' % name)
                folders = folders + [name]
            return self.begin_outgoing(memoryview(self.fstore.listing(folders)))
        if name is None:
            return Reply(w.RSP_NOT_FOUND)
        if name == "":
            raise BadRequest("GET of an object with an empty Name")
        source, size, mtime = self.fstore.open_object(self.folders, name)
        return self.begin_outgoing(source, size, mtime, source.close)

    def begin_outgoing(self, source, size=None, mtime=None, close=None):
        if size is None:
            size = len(source)
        outgoing = Outgoing(source, size, mtime, close)
        try:
            reply, done = outgoing.next_reply(self.tx_limit)
        except BaseException:
            outgoing.close()
            raise
        if done:
            outgoing.close()
        else:
            self.op = outgoing
        return reply

    def on_get_continue(self, headers):
        index_headers(headers, ALLOWED["get-continue"], "continuation GET")
        self.check_connection_id(headers, required=False)
        reply, done = self.op.next_reply(self.tx_limit)
        if done:
            self.drop_operation()
        return reply

    # -- PUT / DELETE -----------------------------------------------------

    @staticmethod
    def body_of(op, found, what):
        has_body = w.HI_BODY in found
        has_end = w.HI_END_OF_BODY in found
        if has_body and has_end:
            raise BadRequest("%s carries both Body and End of Body" % what)
        if has_end and op == w.OP_PUT:
            raise BadRequest("%s without the final bit carries End of Body" % what)
        if has_body and op == w.OP_PUT_FINAL:
            raise BadRequest("final %s carries Body instead of End of Body" % what)
        return found.get(w.HI_BODY, found.get(w.HI_END_OF_BODY))

    def on_put(self, op, headers):
        found = index_headers(headers, ALLOWED["put"], "PUT")
        self.check_connection_id(headers, required=True)
        mime = check_type(found[w.HI_TYPE]) if w.HI_TYPE in found else None
        if w.HI_APP_PARAMS in found:
            w.walk_triples(found[w.HI_APP_PARAMS], "Application Parameters")
        body = self.body_of(op, found, "PUT")
        if self.profile is not None and self.service != SERVICE_OBJECT_PUSH:
            reply = self.profile.put(op, found, mime, body)
            if reply is not None:
                return reply
        name = found.get(w.HI_NAME)
        if name is None:
            raise BadRequest("PUT without a Name")
        if name == "":
            raise BadRequest("PUT with an empty Name")
        check_name(name)
        mtime = None
        if w.HI_TIME in found:
            mtime = check_time(found[w.HI_TIME])
        elif w.HI_TIME4 in found:
            mtime = found[w.HI_TIME4]
        length = found.get(w.HI_LENGTH)
        is_push = self.service == SERVICE_OBJECT_PUSH
        folders = [] if is_push else self.folders
        if op == w.OP_PUT_FINAL and body is None:
            if length is not None:
                raise BadRequest("final PUT promises Length %d but carries no End of Body "
                                 "(an empty object is sent as 49 00 03)" % length)
            if is_push:
                raise StoreError(w.RSP_FORBIDDEN, "Object Push does not delete")
            self.fstore.delete(folders, name)
            return Reply(w.RSP_SUCCESS)
        store = self.store if is_push else self.fstore
        put = IncomingPut(name, store.incoming(folders, name), length, mtime, is_push)
        self.op = put
        return self.put_packet(op, body)

    def start_put(self, op, name, target, found, body):
        """A PUT whose object a profile takes over (target: write/commit/discard)."""
        mtime = check_time(found[w.HI_TIME]) if w.HI_TIME in found else found.get(w.HI_TIME4)
        self.op = IncomingPut(name, target, found.get(w.HI_LENGTH), mtime, False)
        return self.put_packet(op, body)

    @staticmethod
    def ok(headers=()):
        return Reply(w.RSP_SUCCESS, headers)

    def on_put_continue(self, op, headers):
        found = index_headers(headers, ALLOWED["put-continue"], "PUT continuation")
        self.check_connection_id(headers, required=False)
        return self.put_packet(op, self.body_of(op, found, "PUT continuation"))

    def put_packet(self, op, body):
        put = self.op
        if body is not None:
            if put.length is not None and put.target.received + len(body) > put.length:
                raise BadRequest("PUT of \"%s\" sends more than the %d bytes its Length promised"
                                 % (put.name, put.length))
            put.target.write(body)
        if op == w.OP_PUT:
            return Reply(w.RSP_CONTINUE)
        self.op = None
        if not put.target.started:
            # Several header-only packets and no body at all: OBEX calls that a delete.
            put.close()
            if put.length is not None:
                raise BadRequest("PUT promises Length %d but never sends a body" % put.length)
            (self.store if put.is_push else self.fstore).delete(
                [] if put.is_push else self.folders, put.name)
            return Reply(w.RSP_SUCCESS)
        if put.length is not None and put.target.received != put.length:
            put.close()
            raise BadRequest("PUT of \"%s\" ended after %d bytes, its Length promised %d"
                             % (put.name, put.target.received, put.length))
        try:
            extra = put.target.commit(put.mtime)
        except BaseException:
            put.close()
            raise
        return Reply(w.RSP_SUCCESS, extra or ())

    # -- SETPATH ----------------------------------------------------------

    def on_setpath(self, pkt, headers):
        found = index_headers(headers, ALLOWED[w.OP_SETPATH], "SETPATH")
        self.check_connection_id(headers, required=True)
        flags, constants = pkt[3], pkt[4]
        if flags & ~0x03:
            raise BadRequest("SETPATH flags 0x%02X use reserved bits" % flags)
        if constants != 0:
            raise BadRequest("SETPATH constants byte is 0x%02X, must be 0x00" % constants)
        backup = bool(flags & 0x01)
        create = not flags & 0x02
        name = found.get(w.HI_NAME)
        if name is None and not backup:
            raise BadRequest("SETPATH without Name and without the back-up flag")
        if name == "" and backup:
            raise BadRequest("SETPATH with the back-up flag and an empty Name")
        whole_path = bool(name) and self.profile is not None and self.profile.setpath_name_is_path(name)
        if name and not whole_path:
            check_name(name)
        if self.service == SERVICE_OBJECT_PUSH:
            raise StoreError(w.RSP_FORBIDDEN, "Object Push has no folders")
        folders = list(self.folders)
        if backup:
            if not folders:
                raise StoreError(w.RSP_FORBIDDEN, "already at the root, cannot back up")
            folders.pop()
        if name == "":
            folders = []
        elif whole_path:
            folders = self.profile.enter_path(folders, name, create)
        elif name:
            entered = self.profile.enter(folders, name, create) if self.profile is not None else None
            folders = entered if entered is not None else self.fstore.enter(folders, name, create)
        self.folders = folders
        return Reply(w.RSP_SUCCESS)

    # -- ACTION -----------------------------------------------------------

    def on_action(self, headers):
        found = index_headers(headers, ALLOWED[w.OP_ACTION], "ACTION")
        self.check_connection_id(headers, required=True, action=True)
        if w.HI_ACTION_ID not in found:
            raise BadRequest("ACTION without an Action Identifier")
        action = found[w.HI_ACTION_ID]
        if action > 2:
            raise BadRequest("ACTION identifier %d is not copy (0), move (1) or permissions (2)" % action)
        name = found.get(w.HI_NAME)
        if not name:
            raise BadRequest("ACTION without a source Name")
        check_name(name)
        if action == 2:
            return Reply(w.RSP_NOT_IMPLEMENTED)
        if w.HI_PERMISSIONS in found:
            raise BadRequest("copy or move ACTION carries a Permissions header")
        dest = found.get(w.HI_DEST_NAME)
        if dest is None:
            raise BadRequest("copy or move ACTION without a DestName")
        parts = check_dest_path(dest)
        if self.service == SERVICE_OBJECT_PUSH:
            raise StoreError(w.RSP_FORBIDDEN, "Object Push has no files to copy or move")
        if self.service in profiles.VIRTUAL:
            raise StoreError(w.RSP_NOT_IMPLEMENTED, "%s has no files to copy or move" % self.service)
        self.fstore.copy_or_move(self.folders, name, parts, move=action == 1)
        return Reply(w.RSP_SUCCESS)


class ShortConnect(Reply):
    """The short-connect fault: a success answer only five bytes long."""

    def __init__(self):
        super().__init__(w.RSP_SUCCESS)

    def parts(self):
        return [bytes((0xA0, 0x00, 0x05, 0x10, 0x00))]

    def summary(self):
        return "(short-connect fault: A0 00 05 10 00)"

