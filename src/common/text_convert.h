// UTF-8 <-> UTF-16 for the command line, listings, the device inventory and the POSIX
// file layer, and the UTF-8 encoding of one code point for the XML scanner's
// character references. The codec header includes this one, so its callers see both.
#pragma once

#include <string>

// Appends `c` (at most U+10FFFF; callers replace what is not a character) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-16 helpers for the command line and the POSIX file layer (the Win32 layer
// uses the W APIs directly). Unpaired surrogates become U+FFFD in UTF-8.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);
