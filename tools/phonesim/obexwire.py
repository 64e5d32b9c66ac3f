"""OBEX packet and header codec of the simulated phone.

Requests are walked strictly: every header must fit inside the packet, the walk
must land exactly on the packet length, Unicode texts must be whole UTF-16BE
strings with their terminator, and anything that breaks these rules raises
BadRequest with a reason the session reports on stderr.
"""

import struct

# Operation codes (the high bit is the final bit).
OP_CONNECT = 0x80
OP_DISCONNECT = 0x81
OP_PUT = 0x02
OP_PUT_FINAL = 0x82
OP_GET = 0x03
OP_GET_FINAL = 0x83
OP_SETPATH = 0x85
OP_ACTION = 0x86
OP_ABORT = 0xFF

OP_NAMES = {
    0x80: "CONNECT", 0x81: "DISCONNECT", 0x02: "PUT", 0x82: "PUT-final",
    0x03: "GET", 0x83: "GET-final", 0x85: "SETPATH", 0x86: "ACTION",
    0x87: "SESSION", 0xFF: "ABORT",
}

# Response codes the phone sends.
RSP_CONTINUE = 0x90
RSP_SUCCESS = 0xA0
RSP_BAD_REQUEST = 0xC0
RSP_UNAUTHORIZED = 0xC1
RSP_FORBIDDEN = 0xC3
RSP_NOT_FOUND = 0xC4
RSP_INTERNAL_ERROR = 0xD0
RSP_NOT_IMPLEMENTED = 0xD1
RSP_SERVICE_UNAVAILABLE = 0xD3
RSP_DATABASE_FULL = 0xE0

RSP_NAMES = {
    0x90: "Continue", 0xA0: "Success", 0xA1: "Created", 0xC0: "Bad Request",
    0xC1: "Unauthorized", 0xC3: "Forbidden", 0xC4: "Not found",
    0xC9: "Conflict", 0xD0: "Internal server error", 0xD1: "Not implemented",
    0xD3: "Service unavailable", 0xE0: "Database full",
}

# Header identifiers. The two high bits give the encoding.
HI_COUNT = 0xC0
HI_NAME = 0x01
HI_TYPE = 0x42
HI_LENGTH = 0xC3
HI_TIME = 0x44
HI_TIME4 = 0xC4
HI_DESCRIPTION = 0x05
HI_TARGET = 0x46
HI_HTTP = 0x47
HI_BODY = 0x48
HI_END_OF_BODY = 0x49
HI_WHO = 0x4A
HI_CONNECTION_ID = 0xCB
HI_APP_PARAMS = 0x4C
HI_AUTH_CHALLENGE = 0x4D
HI_AUTH_RESPONSE = 0x4E
HI_CREATOR_ID = 0xCF
HI_WAN_UUID = 0x50
HI_OBJECT_CLASS = 0x51
HI_SESSION_PARAMS = 0x52
HI_SESSION_SEQ = 0x93
HI_ACTION_ID = 0x94
HI_DEST_NAME = 0x15
HI_PERMISSIONS = 0xD6
HI_SRM = 0x97
HI_SRM_PARAMS = 0x98

HEADER_NAMES = {
    HI_COUNT: "Count", HI_NAME: "Name", HI_TYPE: "Type", HI_LENGTH: "Length",
    HI_TIME: "Time", HI_TIME4: "Time4", HI_DESCRIPTION: "Description",
    HI_TARGET: "Target", HI_HTTP: "HTTP", HI_BODY: "Body",
    HI_END_OF_BODY: "EndOfBody", HI_WHO: "Who", HI_CONNECTION_ID: "ConnectionId",
    HI_APP_PARAMS: "AppParams", HI_AUTH_CHALLENGE: "AuthChallenge",
    HI_AUTH_RESPONSE: "AuthResponse", HI_CREATOR_ID: "CreatorId",
    HI_WAN_UUID: "WanUuid", HI_OBJECT_CLASS: "ObjectClass",
    HI_SESSION_PARAMS: "SessionParams", HI_SESSION_SEQ: "SessionSeq",
    HI_ACTION_ID: "ActionId", HI_DEST_NAME: "DestName",
    HI_PERMISSIONS: "Permissions", HI_SRM: "SRM", HI_SRM_PARAMS: "SRMP",
}

# Identifiers left to applications (the low six bits 0x30-0x3F in each
# encoding) and the single-response-mode pair, which is only negotiated over
# L2CAP: a peer may send them and the phone ignores them, as OBEX asks.
IGNORABLE = {HI_SRM, HI_SRM_PARAMS} | {
    enc | low for enc in (0x00, 0x40, 0x80, 0xC0) for low in range(0x30, 0x40)}

FOLDER_BROWSING_UUID = bytes.fromhex("F9EC7BC4953C11D2984E525400DC9E09")

OBEX_MIN_PACKET = 255
OBEX_MAX_PACKET = 65535


class BadRequest(Exception):
    """A request that breaks the OBEX rules; the text says which rule."""


class Header:
    __slots__ = ("hid", "value")

    def __init__(self, hid, value):
        self.hid = hid
        self.value = value

    def __repr__(self):
        return "Header(0x%02X, %r)" % (self.hid, self.value)


def header_name(hid):
    return HEADER_NAMES.get(hid, "0x%02X" % hid)


def walk_headers(pkt, start):
    """Return the headers of pkt from offset start, checking every length.

    Unicode values come back as str, byte sequences as bytes, one-byte values
    as int, four-byte values as int except the Connection Id, which stays the
    four bytes it is on the wire.
    """
    headers = []
    end = len(pkt)
    pos = start
    while pos < end:
        hid = pkt[pos]
        encoding = hid >> 6
        if encoding == 2:
            if pos + 2 > end:
                raise BadRequest("header %s at offset %d runs past the packet end (%d)"
                                 % (header_name(hid), pos, end))
            headers.append(Header(hid, pkt[pos + 1]))
            pos += 2
            continue
        if encoding == 3:
            if pos + 5 > end:
                raise BadRequest("header %s at offset %d runs past the packet end (%d)"
                                 % (header_name(hid), pos, end))
            raw = bytes(pkt[pos + 1:pos + 5])
            value = raw if hid == HI_CONNECTION_ID else struct.unpack(">I", raw)[0]
            headers.append(Header(hid, value))
            pos += 5
            continue
        if pos + 3 > end:
            raise BadRequest("header %s at offset %d has no room for its length field"
                             % (header_name(hid), pos))
        hlen = (pkt[pos + 1] << 8) | pkt[pos + 2]
        if hlen < 3:
            raise BadRequest("header %s at offset %d declares length %d (below 3)"
                             % (header_name(hid), pos, hlen))
        if pos + hlen > end:
            raise BadRequest("header %s at offset %d declares length %d, past the packet end (%d)"
                             % (header_name(hid), pos, hlen, end))
        data = bytes(pkt[pos + 3:pos + hlen])
        if encoding == 0:
            headers.append(Header(hid, decode_unicode(hid, data)))
        else:
            headers.append(Header(hid, data))
        pos += hlen
    return headers


def decode_unicode(hid, data):
    # An empty text is the bare 3-byte header; anything longer is UTF-16BE
    # code units ending in one zero unit.
    if not data:
        return ""
    if len(data) % 2:
        raise BadRequest("Unicode header %s has an odd length (%d bytes of text)"
                         % (header_name(hid), len(data)))
    if data[-2:] != b"\0\0":
        raise BadRequest("Unicode header %s lacks its 00 00 terminator" % header_name(hid))
    try:
        text = data[:-2].decode("utf-16-be")
    except UnicodeDecodeError:
        raise BadRequest("Unicode header %s is not valid UTF-16 (unpaired surrogate)"
                         % header_name(hid)) from None
    if "\0" in text:
        raise BadRequest("Unicode header %s has a zero character before its terminator"
                         % header_name(hid))
    return text


def walk_triples(data, what):
    """Tag-length-value triples of Application Parameters and the auth headers."""
    triples = []
    pos = 0
    while pos < len(data):
        if pos + 2 > len(data):
            raise BadRequest("%s: triple at offset %d has no length byte" % (what, pos))
        tag = data[pos]
        size = data[pos + 1]
        if pos + 2 + size > len(data):
            raise BadRequest("%s: triple tag 0x%02X of %d bytes runs past the header end"
                             % (what, tag, size))
        triples.append((tag, data[pos + 2:pos + 2 + size]))
        pos += 2 + size
    return triples


# -- writers ---------------------------------------------------------------

def unicode_header(hid, text):
    if not text:
        return bytes((hid, 0, 3))
    data = text.encode("utf-16-be") + b"\0\0"
    return struct.pack(">BH", hid, len(data) + 3) + data


def bytes_header(hid, data):
    return struct.pack(">BH", hid, len(data) + 3) + data


def u8_header(hid, value):
    return bytes((hid, value))


def u32_header(hid, value):
    return struct.pack(">BI", hid, value)


def connection_id_header(raw):
    return bytes((HI_CONNECTION_ID,)) + raw


def frame(code, payload_len):
    """The three frame bytes of a packet whose fixed fields and headers take payload_len."""
    return struct.pack(">BH", code, payload_len + 3)


# -- log summaries ---------------------------------------------------------

def summarize_headers(headers):
    parts = []
    for h in headers:
        name = header_name(h.hid)
        if h.hid in (HI_BODY, HI_END_OF_BODY):
            parts.append("%s[%d]" % (name, len(h.value)))
        elif h.hid == HI_CONNECTION_ID:
            parts.append("%s=%s" % (name, h.value.hex()))
        elif h.hid == HI_AUTH_CHALLENGE:
            parts.append("%s[%s]" % (name, _auth_tags(h.value, {0: "nonce", 1: "options", 2: "realm"})))
        elif h.hid == HI_AUTH_RESPONSE:
            # Never the digest itself: the log must not help anyone guess the password.
            parts.append("%s[%s]" % (name, _auth_tags(h.value, {0: "digest", 1: "user-id", 2: "nonce"})))
        elif isinstance(h.value, str):
            parts.append('%s="%s"' % (name, h.value))
        elif isinstance(h.value, int):
            parts.append("%s=%d" % (name, h.value))
        elif h.hid in (HI_TYPE, HI_TIME):
            parts.append('%s="%s"' % (name, h.value.rstrip(b"\0").decode("ascii", "replace")))
        else:
            shown = h.value[:32].hex()
            parts.append("%s=%s%s" % (name, shown, "..." if len(h.value) > 32 else ""))
    return " ".join(parts)


def _auth_tags(data, names):
    try:
        return ",".join(names.get(tag, "0x%02X" % tag) for tag, _ in walk_triples(data, "auth"))
    except BadRequest:
        return "malformed"
