#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into tests/fuzz/corpus/<target>/:
packets from real sessions (BlueZ obexd answering obexftp and a raw client, one
file per packet) plus small hand-made packets that show one fault each. Run once
when a target's input layout changes:

    tests/fuzz/make-seeds.py CAPTURES_DIR

CAPTURES_DIR holds one folder per session with NNN_c2s_*.bin / NNN_s2c_*.bin files.
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Sessions whose packets are small enough to seed with whole.
SESSIONS = [
    "ftp_session_obexftp_vs_obexd",
    "ftp_abort_delete_rawclient_vs_obexd",
    "rawclient_vs_obexd_port6653",
    "rawclient_vs_obexd_port6655",
]
MAX_SEED = 4096
PER_SESSION = 4   # packets of each direction of a session


def packet(code, *parts):
    body = b"".join(parts)
    return bytes([code]) + struct.pack(">H", len(body) + 3) + body


def seq(hid, data):
    return bytes([hid]) + struct.pack(">H", len(data) + 3) + data


def unicode(hid, text):
    data = text.encode("utf-16-be") + b"\0\0" if text else b""
    return seq(hid, data)


def u32(hid, value):
    return bytes([hid]) + struct.pack(">I", value)


CONNECTION_ID = u32(0xCB, 1)
NONCE = bytes(range(0x10, 0x20))


def session_packets(captures, session, direction):
    folder = os.path.join(captures, session)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".bin") and f"_{direction}_" in n)
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            yield f.read()


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def headers_seeds(captures):
    seen = set()
    for session in SESSIONS:
        for direction in ("c2s", "s2c"):
            taken = 0
            for data in session_packets(captures, session, direction):
                digest = hashlib.sha1(data).hexdigest()[:12]
                if len(data) > MAX_SEED or digest in seen or taken == PER_SESSION:
                    continue
                seen.add(digest)
                taken += 1
                write("fuzz_headers", f"capture-{direction}-{digest}", data)
    bad = {
        "unicode-length-0": packet(0xA0, b"\x01\x00\x00"),
        "bytes-length-2": packet(0xA0, b"\x48\x00\x02"),
        "body-past-packet": packet(0x90, b"\x48\x00\x10hello"),
        "u32-cut-short": packet(0xA0, b"\xCB\x00\x00"),
        "byte-header-cut-short": packet(0xA0, b"\x94"),
        "unicode-odd-no-terminator": packet(0xA0, b"\x01\x00\x08\x00A\x00B\x00"),
        "unicode-zero-inside": packet(0xA0, b"\x01\x00\x0b\x00A\x00\x00\x00B\x00\x00"),
        "headers-255": packet(0xA0, b"\x94\x00" * 255),
        "headers-256": packet(0xA0, b"\x94\x00" * 256),
        "find-before-fault": packet(0x90, CONNECTION_ID, seq(0x48, b"ok"), b"\x49\x00\x01"),
        "connect-answer": packet(0xA0, b"\x10\x00\x04\x00", CONNECTION_ID, seq(0x4A, b"who")),
        "time-headers": packet(0xA0, seq(0x44, b"20230115T123456Z"), u32(0xC4, 1673785496),
                               u32(0xC3, 42)),
    }
    for name, data in bad.items():
        write("fuzz_headers", name, data)


def auth_seeds():
    realm_ascii = b"\x02\x06\x00realm"
    realm_wide = b"\x02" + bytes([1 + 10]) + b"\xff" + "Phone".encode("utf-16-be")
    realm_iso5 = b"\x02\x05\x05\xc0\xc1\xc2\xf0"
    seeds = {
        "nonce-only": b"\x00\x10" + NONCE,
        "nonce-options-realm": b"\x00\x10" + NONCE + b"\x01\x01\x01" + realm_ascii,
        "realm-utf16": b"\x00\x10" + NONCE + realm_wide,
        "realm-iso8859-5": b"\x00\x10" + NONCE + realm_iso5,
        "realm-unknown-charset": b"\x00\x10" + NONCE + b"\x02\x03\x20ab",
        "realm-long": b"\x00\x10" + NONCE + b"\x02\xff\x00" + b"r" * 254,
        "nonce-15": b"\x00\x0f" + NONCE[:15],
        "options-empty": b"\x00\x10" + NONCE + b"\x01\x00",
        "triple-cut": b"\x00\x10" + NONCE + b"\x02",
        "triple-past-end": b"\x02\xff\x00x",
        "response-digest-user": b"\x00\x10" + NONCE + b"\x01\x03me\x00",
        "challenge-answer-packet": packet(0xC1, seq(0x4D, b"\x00\x10" + NONCE + b"\x01\x01\x00")),
        "response-packet": packet(0xA0, seq(0x4E, b"\x00\x10" + NONCE)),
    }
    for name, data in seeds.items():
        write("fuzz_auth", name, data)


def time_seeds():
    texts = [
        "20230115T123456Z", "20230115T123456", "20240229T235959Z", "20230229T000000Z",
        "20231301T000000Z", "20230132T000000Z", "20230115T25xx00Z", "20230115Tab0000",
        "00000101T000000Z", "99991231T235959Z", "2023-01-15T12:34:56Z", "20230115 123456Z",
        "19000229T000000", "20000229T000000",
    ]
    for i, text in enumerate(texts):
        write("fuzz_obex_time", f"text-{i:02d}", text.encode())


def cutter_input(flags, timeout, cap, schedule, stream):
    return bytes([flags, timeout, cap, len(schedule)]) + bytes(schedule) + stream


def cutter_seeds(captures):
    answers = b"".join(session_packets(captures, "ftp_session_obexftp_vs_obexd", "s2c"))
    small = packet(0xA0, seq(0x49, b"hi"))
    seeds = {
        "session-at-once": cutter_input(0x01, 50, 0, [], answers),
        "session-no-count-trickle": cutter_input(0x00, 10, 7, [5, 0, 0, 200], answers),
        "session-kib-steps": cutter_input(0x01, 5, 0xC0, [0xC1, 0], answers),
        "link-drops": cutter_input(0x05, 30, 0, [10, 0xFF, 10], answers),
        "peer-closes-mid-packet": cutter_input(0x0A, 20, 0, [], answers[:100]),
        "length-below-3": cutter_input(0x01, 20, 0, [], small + b"\xa0\x00\x02\x00\x00"),
        "silence-past-timeout": cutter_input(0x01, 3, 0, [4] + [0] * 8, small * 3),
        "one-byte-a-tick": cutter_input(0x08, 2, 1, [1], small * 4),
    }
    for name, data in seeds.items():
        write("fuzz_packet_cutter", name, data)


def client_input(flags, offered, put_size, cancel_at, link, answers, abort_delay=0):
    return (bytes([flags]) + struct.pack(">HH", offered, put_size)
            + bytes([cancel_at, link, abort_delay]) + b"".join(answers))


def client_seeds(captures):
    folder_browsing = 0x01
    connect_ok = packet(0xA0, b"\x10\x00\x7f\xff", CONNECTION_ID)
    ok = packet(0xA0)
    cont = packet(0x90)
    get_answers = [
        packet(0x90, u32(0xC3, 12), seq(0x44, b"20230115T123456Z"), seq(0x48, b"hello ")),
        packet(0xA0, seq(0x49, b"world!")),
    ]
    listing = [packet(0x90, seq(0x48, b"<folder-listing/>")), packet(0xA0, seq(0x49, b""))]
    normal = [connect_ok, *get_answers, cont, ok, *listing, ok, ok, ok]
    challenge = packet(0xC1, b"\x10\x00\x04\x00", seq(0x4D, b"\x00\x10" + NONCE + b"\x01\x01\x01" + b"\x02\x06\x00realm"))
    wrong_digest = packet(0xA0, b"\x10\x00\x04\x00", CONNECTION_ID, seq(0x4E, b"\x00\x10" + bytes(16)))
    samsung_get = [packet(0x90, u32(0xC3, 0), seq(0x48, b"a")), packet(0x90, u32(0xC3, 0), seq(0x48, b"b")),
                   packet(0xA0, u32(0xC4, 1673785496), seq(0x49, b"c"))]
    captured = list(session_packets(captures, "ftp_session_obexftp_vs_obexd", "s2c"))
    seeds = {
        # CONNECT, GET in two parts, a 1500-byte PUT in two packets, a listing, two
        # SETPATHs, DISCONNECT: every answer as a peer that behaves would send it.
        "session": client_input(0x01, 0x0400, 1500, 0, folder_browsing, normal),
        "session-no-count-capped": client_input(0x00, 0x0400, 1500, 0, folder_browsing | 0x40, normal),
        "session-all-at-once": client_input(0x03, 0x2000, 10, 0, folder_browsing, normal),
        "challenge-then-accepted": client_input(0x19, 0x0400, 10, 0, folder_browsing,
                                                [challenge, connect_ok, *normal[1:]]),
        "challenge-wrong-digest": client_input(0x09, 0x0400, 10, 0, folder_browsing,
                                               [challenge, wrong_digest]),
        "get-cancelled": client_input(0x21, 0x0400, 0, 3, folder_browsing,
                                      [connect_ok, get_answers[0], ok, *normal[3:]]),
        # The ABORT's answer comes 26 ms late, just after the client stopped waiting.
        "abort-answer-late": client_input(0xA1, 0x0400, 0, 3, folder_browsing,
                                          [connect_ok, get_answers[0], ok, *normal[3:]], 26),
        "samsung-length-zero": client_input(0x01, 0x0400, 0, 0, folder_browsing, [connect_ok, *samsung_get, ok, *listing, ok, ok, ok]),
        "small-server-packet": client_input(0x01, 0xffff, 2000, 0, folder_browsing,
                                            [packet(0xA0, b"\x10\x00\x00\xff", CONNECTION_ID), ok] + [cont] * 8 + [ok]),
        "captured-answers": client_input(0x41, 0x0400, 21, 0, folder_browsing, captured),
        "connect-too-short": client_input(0x01, 0x0400, 0, 0, folder_browsing, [packet(0xA0, b"\x10")]),
    }
    for name, data in seeds.items():
        write("fuzz_client", name, data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    captures = sys.argv[1]
    headers_seeds(captures)
    auth_seeds()
    time_seeds()
    cutter_seeds(captures)
    client_seeds(captures)


if __name__ == "__main__":
    main()
