// Helpers the Windows test programs share: the temporary folder and a line read by
// a phone's side of a socket, besides the portable ones of link_test_support.h.
#pragma once

#include "common/win32_api.h"

#include <string>

#include "support/link_test_support.h"

namespace link_test {

// The temporary folder, with its closing backslash, as narrow text.
inline std::string TempFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, path);
    std::string narrow;
    for (const wchar_t* p = path; *p; ++p) narrow += static_cast<char>(*p);
    return narrow;
}

// A line the phone received, without its "\r\n"; empty when the link closed first.
inline std::string ReadLine(SOCKET s) {
    std::string line;
    char c = 0;
    while (::recv(s, &c, 1, 0) == 1) {
        line += c;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            return line.substr(0, line.size() - 2);
    }
    return line;
}

}  // namespace link_test
