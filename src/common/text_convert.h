// UTF-8 encoding of one code point, shared by the text conversions and the XML
// scanner's character references. (Utf16ToUtf8 / Utf8ToUtf16 are declared beside
// the codec, which is where most callers already look.)
#pragma once

#include <string>

// Appends `c` (at most U+10FFFF; callers replace what is not a character) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
