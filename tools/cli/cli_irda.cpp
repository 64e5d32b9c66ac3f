/*
 * Parses the --irda device text and formats one irdevices line. ParseIrdaDeviceId accepts only
 * "0x" or "0X" followed by one to eight hex digits, so that its caller can fall back to matching
 * the text as a name.
 */
#include "cli_irda.h"

#include <cstdio>

bool IsInfraredCommand(const std::string& verb) { return verb == "irdevices"; }

bool ParseIrdaDeviceId(const std::string& text, uint32_t& id) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        // Each digit adds four bits. For example, "0x1A" gives 1, then 1 << 4 | 0xA = 26.
        value = value << 4 | digit;
    }
    // The id is written only on success, so a rejected text leaves the caller's value as it was.
    id = value;
    return true;
}

std::string FormatIrdaDeviceLine(const TIrdaDevice& device) {
    char head[32];
    std::snprintf(head, sizeof(head), "%08x\t%02x%02x\t", static_cast<unsigned>(device.deviceId),
                  static_cast<unsigned>(device.hint1), static_cast<unsigned>(device.hint2));
    std::string name;
    // Control characters inside the name print as spaces, as in every listing.
    for (const char c : device.name) name += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    return head + name;
}
