#include "transport/tcp_address.h"

namespace {

// A decimal port from 1 to 65535. Leading zeros are allowed ("0650" is 650), as the
// settings file may hold them; anything else, an empty text or an overflow is refused.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty()) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return false;   // checked per digit: a long text cannot wrap
    }
    if (value == 0) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// One part of a dotted address: 0, 1-9, 10-99, 100-255, no leading zero.
bool IsDottedPart(const std::string& text, size_t begin, size_t end) {
    const size_t length = end - begin;
    if (length == 0 || length > 3) return false;
    if (length > 1 && text[begin] == '0') return false;
    unsigned value = 0;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 255;
}

}  // namespace

OBEXResult ParseTcpAddress(const std::string& text, std::string& host, uint16_t& port, bool& ipv6) {
    std::string parsedHost;
    std::string portText;
    bool parsedIpv6 = false;
    bool hasPort = false;

    if (!text.empty() && text[0] == '[') {
        // "[v6]:port": the connection manager brackets every host that holds a colon.
        const size_t close = text.find(']');
        if (close == std::string::npos) return OBEXResult_InvalidAddress;
        parsedHost = text.substr(1, close - 1);
        parsedIpv6 = true;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return OBEXResult_InvalidAddress;
            portText = text.substr(close + 2);
            hasPort = true;
        }
    } else {
        const size_t colon = text.find(':');
        parsedHost = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            hasPort = true;
        }
    }

    if (parsedHost.empty()) return OBEXResult_InvalidAddress;
    uint16_t parsedPort = OBEXDefaultTcpPort;
    if (hasPort && !ParsePort(portText, parsedPort)) return OBEXResult_InvalidAddress;

    host = parsedHost;
    port = parsedPort;
    ipv6 = parsedIpv6;
    return 0;
}

bool IsDottedIPv4(const std::string& host) {
    size_t begin = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = host.find('.', begin);
        if (part == 3) {
            if (end != std::string::npos) return false;   // a fifth part
            end = host.size();
        } else if (end == std::string::npos) {
            return false;
        }
        if (!IsDottedPart(host, begin, end)) return false;
        begin = end + 1;
    }
    return true;
}

OBEXResult MapConnectError(int socketError) {
    switch (socketError) {
        case 10048: return OBEXResult_ConnectionStillActive;   // WSAEADDRINUSE
        case 10049: return OBEXResult_DeviceNotExist;          // WSAEADDRNOTAVAIL
        case 10054: return OBEXResult_DeviceInUse;             // WSAECONNRESET
        case 10060: return OBEXResult_Timeout;                 // WSAETIMEDOUT
        case 10061: return OBEXResult_ServiceNotExist;         // WSAECONNREFUSED
        case -1: return OBEXResult_ConnectionError;            // given up
        default: break;
    }
    // Connect reports 0 for success and OBEX codes are positive, so an error number
    // that is not a positive system error must not come out as either.
    if (socketError <= 0) return OBEXResult_ConnectionError;
    return -socketError;
}
