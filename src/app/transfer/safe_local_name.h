// Names that come from the phone (file and folder names, message and vCard handles)
// become local file names only through here: a phone, or any OBEX server on the
// network, must never make us write outside the folder the user chose. Portable.
#pragma once

#include <string>

enum class TSafeNameVerdict : uint8_t {
    Kept,      // the name is safe as it is
    Changed,   // characters a local name cannot hold were replaced; `safe` holds the new name
    Refused,   // nothing usable is left ("", ".", "..", only dots and blanks): skip the object
};

// Separators ("\", "/"), ":" (drive letters, streams), the other characters Windows
// refuses (< > " | ? *) and control characters become "_"; trailing dots and blanks
// are cut (Windows would drop them and reach another file); a reserved device name
// (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with or without an extension) gets a
// leading "_".
TSafeNameVerdict SafeLocalName(const std::u16string& phoneName, std::u16string& safe);

// True when `path` is `base` followed by one or more plain name elements: no empty,
// "." or ".." element and no ":" on the way. Checked on every path a download writes.
bool PathStaysUnder(const std::u16string& base, const std::u16string& path);
