#!/usr/bin/env python3
"""Checks the release zip: exactly the program, Wrenlink.dll, Wrenhost.exe and one
catalogue per language under one folder named after the release (no stand-in
library), each binary of its bitness and kind without debug sections, Wrenlink.dll
exporting every name of its .def file, and every catalogue a real .mo file.
  check_release_zip.py ZIP RELEASE-NAME OBJDUMP32 OBJDUMP64 WRENLINK-DEF [LANGUAGE...]"""
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

MO_MAGIC_LITTLE = 0x950412DE
PE_MACHINE_I386 = 0x14C
PE_MACHINE_AMD64 = 0x8664
PE_FILE_DLL = 0x2000
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

# name in the zip, machine, a library, subsystem (None: a library has none to check),
# which objdump (0: 32-bit, 1: 64-bit)
BINARIES = [
    ("Vantrel.exe", PE_MACHINE_I386, False, SUBSYSTEM_GUI, 0),
    ("Wrenlink.dll", PE_MACHINE_I386, True, None, 0),
    ("Wrenhost.exe", PE_MACHINE_AMD64, False, SUBSYSTEM_CONSOLE, 1),
]


def fail(message):
    print(f"release zip: {message}")
    sys.exit(1)


def def_file_exports(path):
    """The exported names a module-definition file lists (the quoted name where it
    gives one, as in "?Name@@..." = Internal)."""
    names = []
    in_exports = False
    for line in Path(path).read_text().splitlines():
        words = line.split()
        if not words or words[0].startswith(";"):
            continue
        if words[0] == "EXPORTS":
            in_exports = True
            continue
        if in_exports:
            names.append(words[0].strip('"'))
    return names


def check_binary(name, data, machine, library, subsystem, objdump):
    if data[:2] != b"MZ" or len(data) < 0x40:
        fail(f"{name} is not a Windows program")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0" or len(data) < pe + 24 + 70:
        fail(f"{name} has no PE header")
    if struct.unpack_from("<H", data, pe + 4)[0] != machine:
        fail(f"{name} is not a {'64-bit (x86-64)' if machine == PE_MACHINE_AMD64 else '32-bit (i386)'} program")
    characteristics = struct.unpack_from("<H", data, pe + 22)[0]
    if not characteristics & 0x0002:
        fail(f"{name} is not marked executable")
    if bool(characteristics & PE_FILE_DLL) != library:
        fail(f"{name} is {'not ' if library else ''}a library")
    # The optional header's subsystem field sits at offset 68 in both layouts.
    if subsystem is not None and struct.unpack_from("<H", data, pe + 24 + 68)[0] != subsystem:
        fail(f"{name} is not a {'console' if subsystem == SUBSYSTEM_CONSOLE else 'windowed'} program")
    with tempfile.TemporaryDirectory() as scratch:
        extracted = Path(scratch) / name
        extracted.write_bytes(data)
        sections = subprocess.run([objdump, "-h", str(extracted)], check=True, capture_output=True, text=True).stdout
        private = subprocess.run([objdump, "-p", str(extracted)], check=True, capture_output=True, text=True).stdout
    debug = [line.split()[1] for line in sections.splitlines()
             if len(line.split()) > 1 and line.split()[1].startswith((".debug", ".zdebug"))]
    if debug:
        fail(f"{name} still carries debug sections {debug}")
    return sections, private


def exported_names(private):
    """The names of objdump -p's export name pointer table."""
    names = set()
    in_table = False
    for line in private.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            words = line.split()
            if not words:
                break
            if words[0].startswith("[") and len(words) >= 2:
                names.add(words[-1])
    return names


def main():
    zip_path, name, objdump32, objdump64, wrenlink_def = sys.argv[1:6]
    languages = sys.argv[6:]
    objdumps = [objdump32, objdump64]
    with zipfile.ZipFile(zip_path) as archive:
        files = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        expected = sorted([f"{name}/{binary[0]}" for binary in BINARIES] +
                          [f"{name}/locale/{language}/LC_MESSAGES/default.mo" for language in languages])
        if files != expected:
            fail(f"holds {files}, expected {expected}")
        binaries = {binary[0]: archive.read(f"{name}/{binary[0]}") for binary in BINARIES}
        catalogues = {language: archive.read(f"{name}/locale/{language}/LC_MESSAGES/default.mo")
                      for language in languages}

    for binary, machine, library, subsystem, which in BINARIES:
        sections, private = check_binary(binary, binaries[binary], machine, library, subsystem, objdumps[which])
        if binary == "Vantrel.exe" and ".rsrc" not in sections:
            fail("Vantrel.exe lost its resources")
        if binary == "Wrenlink.dll":
            missing = sorted(set(def_file_exports(wrenlink_def)) - exported_names(private))
            if missing:
                fail(f"Wrenlink.dll does not export {missing}")

    for language, data in catalogues.items():
        if len(data) < 28 or struct.unpack_from("<I", data, 0)[0] != MO_MAGIC_LITTLE:
            fail(f"the {language} catalogue is not a little-endian .mo file")
        if struct.unpack_from("<I", data, 8)[0] == 0:
            fail(f"the {language} catalogue holds no messages")

    print(f"release zip: {len(files)} files, as expected: {', '.join(files)}")


if __name__ == "__main__":
    main()
