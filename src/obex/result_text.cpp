// The texts the log shows for results.
#include "obex/result_text.h"

#include <cstdio>

#include "obex/obex_packet.h"

namespace {

const char* KnownFailureText(OBEXResult code) {
    switch (code) {
    case -2404: return "device is in use";
    case -2402: return "active connection still exists";
    case -1460: return "timeout";
    case -1243: return "service does not exist";
    case -1231: return "unreachable";
    case -1225: return "connection refused";
    case -1223: return "cancelled";
    case -487: return "invalid address";
    case -183: return "already exists";
    case -170: return "another operation still in progress";
    case -153: return "error parse folder listing";
    case -123: return "invalid name";
    case -65: return "access denied";
    case -55: return "device does not exist";
    case -50: return "not supported";
    case -24: return "file size too large";
    case -21: return "device not ready";
    case -20: return "device not found";
    case -6: return "invalid handle";
    case -5: return "access is denied";
    case -4: return "cannot open the file";
    case -3: return "cannot find the path specified";
    case -2: return "cannot find the file specified";
    case -1: return "connection error";
    default: return nullptr;
    }
}

}  // namespace

std::string ResultLogText(OBEXResult code) {
    if (code >= 1 && code <= 255) return ResponseText(static_cast<uint8_t>(code));
    if (code < 0) {
        if (const char* text = KnownFailureText(code)) return text;
        // Negate in 64 bits: the most negative code has no 32-bit opposite.
        const int64_t error = -static_cast<int64_t>(code);
        return "failed, " + SystemErrorText(static_cast<int>(static_cast<uint32_t>(error)));
    }
    char text[32];
    std::snprintf(text, sizeof text, "failed %d", static_cast<int>(code));
    return text;
}
