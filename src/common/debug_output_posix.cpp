// Debug output without a debugger channel: standard error, only when VANTREL_DEBUG
// is set, so a user's terminal stays quiet.
#include <cstdio>
#include <cstdlib>

#include "common/debug_output.h"

void DefaultDebugOutput(const std::string& text) {
    static const bool enabled = std::getenv("VANTREL_DEBUG") != nullptr;
    if (!enabled) return;
    std::string line = text;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
