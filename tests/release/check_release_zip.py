#!/usr/bin/env python3
"""Checks the release zip: exactly the program and one catalogue per language under
one folder named after the release, the program a 32-bit Windows executable without
debug sections, and every catalogue a real .mo file.
  check_release_zip.py ZIP RELEASE-NAME OBJDUMP [LANGUAGE...]"""
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

MO_MAGIC_LITTLE = 0x950412DE
PE_MACHINE_I386 = 0x14C


def fail(message):
    print(f"release zip: {message}")
    sys.exit(1)


def main():
    zip_path, name, objdump, languages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with zipfile.ZipFile(zip_path) as archive:
        files = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        expected = sorted([f"{name}/Vantrel.exe"] +
                          [f"{name}/locale/{language}/LC_MESSAGES/default.mo" for language in languages])
        if files != expected:
            fail(f"holds {files}, expected {expected}")
        program = archive.read(f"{name}/Vantrel.exe")
        catalogues = {language: archive.read(f"{name}/locale/{language}/LC_MESSAGES/default.mo")
                      for language in languages}

    if program[:2] != b"MZ" or len(program) < 0x40:
        fail("Vantrel.exe is not a Windows program")
    pe = struct.unpack_from("<I", program, 0x3C)[0]
    if program[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", program, pe + 4)[0] != PE_MACHINE_I386:
        fail("Vantrel.exe is not a 32-bit (i386) Windows program")
    characteristics = struct.unpack_from("<H", program, pe + 22)[0]
    if not characteristics & 0x0002:
        fail("Vantrel.exe is not marked executable")

    with tempfile.TemporaryDirectory() as scratch:
        extracted = Path(scratch) / "Vantrel.exe"
        extracted.write_bytes(program)
        sections = subprocess.run([objdump, "-h", str(extracted)], check=True, capture_output=True, text=True).stdout
    debug = [line.split()[1] for line in sections.splitlines()
             if len(line.split()) > 1 and line.split()[1].startswith((".debug", ".zdebug"))]
    if debug:
        fail(f"Vantrel.exe still carries debug sections {debug}")
    if ".rsrc" not in sections:
        fail("Vantrel.exe lost its resources")

    for language, data in catalogues.items():
        if len(data) < 28 or struct.unpack_from("<I", data, 0)[0] != MO_MAGIC_LITTLE:
            fail(f"the {language} catalogue is not a little-endian .mo file")
        if struct.unpack_from("<I", data, 8)[0] == 0:
            fail(f"the {language} catalogue holds no messages")

    print(f"release zip: {len(files)} files, as expected: {', '.join(files)}")


if __name__ == "__main__":
    main()
