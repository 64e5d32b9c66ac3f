// Debug output to the debugger (OutputDebugStringW). Under Wine the debugger channel
// is hidden unless WINEDEBUG asks for it, so VANTREL_DEBUG also copies the lines to
// standard error.
#include "common/win32_api.h"

#include <cstdio>
#include <cstdlib>

#include "common/debug_output.h"

void DefaultDebugOutput(const std::string& text) {
    std::wstring wide;
    if (!text.empty()) {
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0);
        if (size > 0) {
            wide.resize(static_cast<size_t>(size));
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                wide.data(), size);
        }
    }
    if (wide.empty() || wide.back() != L'\n') wide.push_back(L'\n');
    OutputDebugStringW(wide.c_str());

    static const bool toStderr = std::getenv("VANTREL_DEBUG") != nullptr;
    if (toStderr) {
        std::string line = text;
        if (line.empty() || line.back() != '\n') line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}
