#!/usr/bin/env python3
"""Writes the demo phone's content (tools/phonesim/sample-content/).

The tree is committed; this script is how it was made and can remake it
byte for byte: python3 tools/phonesim/make_sample_content.py [FOLDER]
"""

import os
import struct
import sys
import zlib

TEXTS = {
    "Documents/Notes.txt":
        "Shopping: bread, milk, batteries for the radio.\n"
        "Call the garage about the winter tyres.\n",
    "Documents/Été à Zürich.txt":
        "Juillet : trois jours à Zürich, puis le lac de Constance.\n"
        "Ne pas oublier l'adaptateur de prise suisse.\n",
    "Documents/Tom & Jerry.txt":
        "A name with an ampersand, so the folder listing has something to escape.\n",
    "Documents/Work/Reports/Q3 summary.txt":
        "Q3: deliveries on time 97 %, returns down to 1.2 %.\n",
    "写真/メモ.txt":
        "東京タワーの写真は来週送ります。\n",
    "Music/playlist.m3u":
        "#EXTM3U\nRingtones/chime.mid\n",
}


def png(width, height, pixel):
    """An RGB PNG whose pixel colour comes from pixel(x, y)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def midi_chime():
    """A one-track MIDI file playing three notes."""
    events = b""
    for note in (72, 76, 79):
        events += b"\x00\x90" + bytes((note, 0x60)) + b"\x60\x80" + bytes((note, 0x40))
    events += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96)
            + b"MTrk" + struct.pack(">I", len(events)) + events)


def binaries():
    return {
        "Pictures/Sunset.png": png(32, 24, lambda x, y: (255, 120 + 4 * y, 40 + 2 * x)),
        "Pictures/Forest.png": png(24, 32, lambda x, y: (20 + 3 * x, 90 + 4 * y, 40)),
        "Music/Ringtones/chime.mid": midi_chime(),
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample-content")
    files = {name: text.encode("utf-8") for name, text in TEXTS.items()}
    files.update(binaries())
    for name, data in sorted(files.items()):
        path = os.path.join(target, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    print("wrote %d files under %s" % (len(files), target))


if __name__ == "__main__":
    main()
