// The connection manager's rules and the connection editors' checks.
#include "app/connection_rules.h"

#include <cstdio>

#include "obex/obex_packet.h"

namespace {

// A decimal integer, optional sign, blanks around; false for anything else or
// values far outside 32 bits.
bool ParseDecimal(const std::string& text, int64_t& value) {
    // Only spaces are trimmed here, not tabs, so " -42 " gives -42 but a tab makes the text fail.
    size_t i = 0, end = text.size();
    while (i < end && text[i] == ' ') ++i;
    while (end > i && text[end - 1] == ' ') --end;
    bool negative = false;
    // A leading '+' is accepted and leaves the value positive; a lone sign leaves i == end and
    // fails below.
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Capping the digits at 12 keeps the magnitude far below int64 overflow, so the loop needs no
    // overflow check.
    if (i == end || end - i > 12) return false;
    int64_t magnitude = 0;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unlike ParseDecimal, this trims tabs as well as spaces.
std::string TrimBlanks(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// Indexed by service list position; ServiceListCaption bounds the index before reading.
const char* const kServiceCaptions[ServiceListCount] = {
    "Object Push", "Folder Browsing", "Nokia PCCS", "Siemens Data Exchange", "Sharp PC Software",
    "Imaging - Image Push", "Imaging - Image Pull", "IRMC", "Message Access", "Phonebook Access",
};

}  // namespace

int DeviceImageIndex(uint16_t classCode) {
    // Bits 8 to 12 pick the major class, then the exact code picks the picture: 520 is 0x208,
    // major 2, a phone, and gives 6; an unlisted phone code gives 5.
    switch ((classCode >> 8) & 0x1F) {
    case 1:   // computer
        switch (classCode) {
        case 264: return 1;
        case 268: return 2;
        case 272: return 3;
        case 276: return 4;
        default: return 0;
        }
    case 2:   // phone
        switch (classCode) {
        case 512: return 14;
        case 520: return 6;
        case 524: return 7;
        case 528: return 8;
        default: return 5;
        }
    case 3:
        return 13;
    case 6:   // imaging
        switch (classCode) {
        case 1540: return 9;
        case 1544: return 10;
        case 1548: return 11;
        case 1552: return 12;
        default: return 15;
        }
    default:
        return 15;
    }
}

// Picture 0 is returned for any medium none of these tests claims.
int StatusMediumImage(TOBEXMedium medium) {
    if (medium == OBEXMedium_TCP) return 1;
    if (medium == OBEXMedium_IRDA) return 2;
    if (IsBluetoothMedium(medium)) return 3;
    if (medium == OBEXMedium_DKU2) return 4;
    if (IsSerialMedium(medium)) return 5;
    return 0;
}

// The hint bits are tested in this order, so a device announcing both computer and PDA is given
// 260; no known bit gives 0.
uint16_t IrDADeviceClass(uint8_t hint1, uint8_t hint2) {
    if (hint1 & 0x04) return 260;    // computer
    if (hint1 & 0x02) return 276;    // PDA / palmtop
    if (hint1 & 0x08) return 1552;   // printer
    if ((hint1 & 0x10) || (hint2 & 0x01)) return DeviceClass_CablePhone;   // modem, telephony
    return 0;
}

std::string IrdaDeviceNameText(const TIrdaDevice& device) {
    // With no name the device id is shown instead, such as "(0x0000abcd)": 12 characters, which
    // fit the 16-byte buffer.
    if (device.name.empty()) {
        char id[16];
        std::snprintf(id, sizeof(id), "(0x%08x)", static_cast<unsigned>(device.deviceId));
        return id;
    }
    std::string text;
    for (const char byte : device.name) {
        const auto code = static_cast<uint8_t>(byte);
        // Control characters become '?'; bytes from 0x80 up are taken as Latin-1 and written as
        // two-byte UTF-8, so 0xE9 becomes 0xC3 0xA9.
        if (code < 0x20 || code == 0x7F) {
            text += '?';
        } else if (code < 0x80) {
            text += static_cast<char>(code);
        } else {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

std::vector<TIrdaDeviceRow> IrdaDeviceRows(const std::vector<TIrdaDevice>& discovered) {
    std::vector<TIrdaDeviceRow> rows;
    // One row per discovered device, in discovery order.
    rows.reserve(discovered.size());
    for (const TIrdaDevice& device : discovered)
        rows.push_back({IrdaDeviceNameText(device), IrDADeviceClass(device.hint1, device.hint2), device.deviceId});
    return rows;
}

int IrdaAutoConnectDevice(const std::vector<TIrdaDevice>& discovered, const std::string& storedName) {
    // Compared as shown, so a name with letters beyond ASCII finds its device again.
    std::vector<TIrdaDevice> shown = discovered;
    // The names are rewritten on a copy, so the caller's list keeps its raw bytes.
    for (TIrdaDevice& device : shown) device.name = IrdaDeviceNameText(device);
    return IrdaDeviceForAutoConnect(shown, storedName);
}

// Out-of-range numbers are clamped, not refused: "99999" gives 65535 and true; only text that is
// no number returns false, leaving packetSize unchanged.
bool ParsePacketSizeBox(const std::string& text, uint16_t& packetSize) {
    int64_t value = 0;
    if (!ParseDecimal(text, value)) return false;
    if (value < MinimumPacketSize) value = MinimumPacketSize;
    if (value > 65535) value = 65535;
    packetSize = static_cast<uint16_t>(value);
    return true;
}

uint16_t PacketSizeForMedium(uint16_t packetSize, TOBEXMedium medium, bool widcommThroughHost) {
    // Only a Widcomm Bluetooth link through the host is capped; every other medium keeps the size
    // it was given.
    if (medium == OBEXMedium_BTWC && widcommThroughHost && packetSize > WidcommHostLargestPacket) {
        return WidcommHostLargestPacket;
    }
    return packetSize;
}

bool ParseTimeoutBox(const std::string& text, int& seconds) {
    int64_t value = 0;
    // Both ends are allowed: 15 and 120 pass, 14 and 121 fail and leave seconds unchanged.
    if (!ParseDecimal(text, value) || value < 15 || value > 120) return false;
    seconds = static_cast<int>(value);
    return true;
}

TTransportKind TransportKindForMedium(TOBEXMedium medium) {
    switch (medium) {
    case OBEXMedium_TCP: return TTransportKind::TCP;
    case OBEXMedium_IRDA: return TTransportKind::IrDA;
    case OBEXMedium_BTMS: return TTransportKind::BluetoothMS;
    case OBEXMedium_BTWC: return TTransportKind::BluetoothWidcomm;
    case OBEXMedium_BTTS: return TTransportKind::BluetoothToshiba;
    case OBEXMedium_BTBS: return TTransportKind::BluetoothBlueSoleil;
    case OBEXMedium_COM_Generic: return TTransportKind::SerialGeneric;
    case OBEXMedium_COM_PLAIN: return TTransportKind::SerialPlain;
    case OBEXMedium_COM_SE: return TTransportKind::SerialSonyEricsson;
    case OBEXMedium_COM_Siemens: return TTransportKind::SerialSiemens;
    case OBEXMedium_COM_Motorola: return TTransportKind::SerialMotorola;
    case OBEXMedium_COM_Sharp: return TTransportKind::SerialSharp;
    case OBEXMedium_DKU2: return TTransportKind::NokiaUSB;
    case OBEXMedium_COM_NokiaDKU5: return TTransportKind::SerialNokiaDKU5;
    case OBEXMedium_COM_LG: return TTransportKind::SerialLG;
    case OBEXMedium_COM_SAMSUNG: return TTransportKind::SerialSamsung;
    case OBEXMedium_COMUnknown:
    case OBEXMedium_BTUnknown:
        return TTransportKind::None;
    }
    // Reached for an integer outside the enumerators named in the switch.
    return TTransportKind::None;   // a value read from a file that no medium has
}

bool IsBluetoothMedium(TOBEXMedium medium) {
    // Relies on the enum's declaration order: every medium declared from BTMS through BTBS counts,
    // plus BTUnknown.
    return (medium >= OBEXMedium_BTMS && medium <= OBEXMedium_BTBS) || medium == OBEXMedium_BTUnknown;
}

bool IsSerialMedium(TOBEXMedium medium) {
    // Two ranges of the declaration order; media declared between COM_Sharp and COM_NokiaDKU5 fall
    // in neither.
    return (medium >= OBEXMedium_COM_Generic && medium <= OBEXMedium_COM_Sharp) ||
           (medium >= OBEXMedium_COM_NokiaDKU5 && medium <= OBEXMedium_COMUnknown);
}

bool BluetoothButtonMedium(int tag, TOBEXMedium& medium) {
    // Tags 4 and 5 and any others return false and leave medium untouched.
    switch (tag) {
    case 1: medium = OBEXMedium_BTMS; return true;
    case 2: medium = OBEXMedium_BTWC; return true;
    case 3: medium = OBEXMedium_BTTS; return true;
    case 6: medium = OBEXMedium_BTBS; return true;
    default: return false;
    }
}

const char* ServiceListCaption(int index) {
    // Callers get nullptr for any index outside the list and must test for it.
    return index >= 0 && index < ServiceListCount ? kServiceCaptions[index] : nullptr;
}

std::string TcpDisplayAddress(const std::string& host, uint16_t port) {
    const std::string portText = std::to_string(port);
    // A host holding a colon is taken as IPv6 and bracketed so the port's colon stays apart: "::1"
    // and 21 give "[::1]:21".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + portText;
    return host + ":" + portText;
}

std::string BluetoothAddressCaption(uint64_t address) {
    char text[32];
    // Only the low 48 bits are shown, most significant byte first: 0x0012345678AB gives
    // "(00:12:34:56:78:ab)", 19 characters in a 32-byte buffer.
    std::snprintf(text, sizeof text, "(%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x)",
                  static_cast<unsigned>((address >> 40) & 0xFF), static_cast<unsigned>((address >> 32) & 0xFF),
                  static_cast<unsigned>((address >> 24) & 0xFF), static_cast<unsigned>((address >> 16) & 0xFF),
                  static_cast<unsigned>((address >> 8) & 0xFF), static_cast<unsigned>(address & 0xFF));
    return text;
}

std::string BluetoothSearchErrorText(uint32_t error, bool firstPress) {
    // Two codes have their own text and any other nonzero code is shown in hex; zero means no
    // device was found.
    if (error == 21) return "Bluetooth device turned off";
    if (error == 1733) return "Bluetooth Support Service not running";
    if (error != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Inquiry failed\r\nError code: 0x%.8x", static_cast<unsigned>(error));
        return text;
    }
    return firstPress ? "No remembered device.\rClick again to search for devices." : "No device found";
}

std::string AutoConnectAddressText(TOBEXMedium medium, const std::string& host, uint64_t address,
                                   const std::string& deviceName) {
    // TCP keeps the host, IrDA and DKU2 keep the device name, and every other medium keeps the
    // number in decimal.
    if (medium == OBEXMedium_TCP) return host;
    if (medium == OBEXMedium_IRDA || medium == OBEXMedium_DKU2) return deviceName;
    return std::to_string(address);   // Bluetooth address or COM port
}

bool ParseAutoConnectNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Refuses the digit that would pass UINT64_MAX, so "18446744073709551616" fails; signs,
        // blanks and empty text fail too.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

bool IsValidConnectionName(const std::u16string& name) {
    if (name.empty()) return false;
    for (const char16_t c : name) {
        // Only ASCII characters are restricted: letters, digits, '_' and '$' pass, a space fails,
        // and every character from 0x80 up is accepted.
        const bool ascii = c < 0x80;
        if (ascii && !IsLetter(static_cast<char>(c)) && !IsDigit(static_cast<char>(c)) && c != u'_' && c != u'$') {
            return false;
        }
    }
    return true;
}

bool IsValidHostName(const std::string& text) {
    // At most 253 characters in all; the loop then checks each dot-separated label.
    if (text.empty() || text.size() > 253) return false;
    size_t labelStart = 0;
    for (;;) {
        const size_t dot = text.find('.', labelStart);
        const size_t labelEnd = dot == std::string::npos ? text.size() : dot;
        const size_t length = labelEnd - labelStart;
        // Each label has 1 to 63 characters, so "a..b" and a trailing dot fail on the empty label.
        if (length < 1 || length > 63) return false;
        if (text[labelStart] == '-' || text[labelEnd - 1] == '-') return false;
        for (size_t i = labelStart; i < labelEnd; ++i) {
            if (!IsLetter(text[i]) && !IsDigit(text[i]) && text[i] != '-') return false;
        }
        if (dot == std::string::npos) {
            // A last label of digits only ("10.0.0.256", "123") is a mistyped
            // address, never a name: no top-level domain is all digits.
            for (size_t i = labelStart; i < labelEnd; ++i) {
                if (!IsDigit(text[i])) return true;
            }
            return false;
        }
        labelStart = dot + 1;
    }
}

bool IsValidIPv4(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        const size_t start = i;
        int value = 0;
        while (i < text.size() && IsDigit(text[i]) && i - start < 3) value = value * 10 + (text[i++] - '0');
        const size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        // A fifth part is refused: in "1.2.3.4.5" the dot after the fourth part fails here.
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool IsValidIPv6(const std::string& input) {
    std::string text = input;
    const size_t percent = text.find('%');
    // A zone after '%' may hold only letters, digits, '.', '_' and '-'; it is cut off before the
    // groups are counted.
    if (percent != std::string::npos) {
        const std::string zone = text.substr(percent + 1);
        if (zone.empty()) return false;
        for (const char c : zone) {
            if (!IsLetter(c) && !IsDigit(c) && c != '.' && c != '_' && c != '-') return false;
        }
        text.resize(percent);
    }
    // Split at "::" (at most one), then count the 16-bit groups of each side.
    const size_t gap = text.find("::");
    // A second "::" is refused, and so is ":::", whose second "::" starts one past the first.
    if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
    auto countGroups = [](const std::string& part, bool ipv4TailAllowed, int& groups) {
        groups = 0;
        if (part.empty()) return true;
        size_t start = 0;
        for (;;) {
            const size_t colon = part.find(':', start);
            const std::string group = part.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // A dotted IPv4 tail is allowed only in the last group and counts as two groups.
            if (colon == std::string::npos && ipv4TailAllowed && group.find('.') != std::string::npos) {
                if (!IsValidIPv4(group)) return false;
                groups += 2;
                return true;
            }
            if (group.empty() || group.size() > 4) return false;
            for (const char c : group) {
                if (!IsHexDigit(c)) return false;
            }
            ++groups;
            if (colon == std::string::npos) return true;
            start = colon + 1;
        }
    };
    int groups = 0;
    if (gap == std::string::npos) {
        // Without "::" exactly eight groups are needed.
        return countGroups(text, true, groups) && groups == 8;
    }
    int before = 0, after = 0;
    const std::string head = text.substr(0, gap);
    const std::string tail = text.substr(gap + 2);
    if (!countGroups(head, false, before) || !countGroups(tail, true, after)) return false;
    // "::" stands for at least one group, so the two sides hold seven at most: "fe80::1" has 1 + 1
    // and passes.
    return before + after <= 7;
}

bool IsValidTCPAddress(const std::string& text) {
    // Only the IPv6 test sees trimmed text; for IPv4 and host names, blanks make the address fail.
    return IsValidIPv4(text) || IsValidHostName(text) || IsValidIPv6(TrimBlanks(text));
}

TTCPEntryCheck CheckTCPEntry(const std::u16string& name, const std::u16string& address,
                             const std::u16string& portText, uint16_t& port) {
    // Checked in order, name then address then port; the first failure is returned and port is
    // written only on Ok.
    if (!IsValidConnectionName(name)) return TTCPEntryCheck::InvalidName;
    if (!IsValidTCPAddress(Utf16ToUtf8(address))) return TTCPEntryCheck::InvalidAddress;
    int64_t value = 0;
    // Port 0 is accepted here, unlike in CheckPortPrompt.
    if (!ParseDecimal(Utf16ToUtf8(portText), value) || value < 0 || value > 65535) {
        return TTCPEntryCheck::InvalidPort;
    }
    port = static_cast<uint16_t>(value);
    return TTCPEntryCheck::Ok;
}

bool ParseComPortText(const std::u16string& text, uint16_t& port) {
    // "COM" in capitals and one to three digits, value 1 to 256: "COM0", "COM257" and "com1" fail.
    if (text.size() <= 3 || text.compare(0, 3, u"COM") != 0 || text.size() > 6) return false;
    int value = 0;
    for (size_t i = 3; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + (text[i] - u'0');
    }
    if (value < 1 || value > 256) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

TPortPromptCheck CheckPortPrompt(const std::string& text, uint16_t& port, int64_t& typed) {
    if (!ParseDecimal(text, typed)) return TPortPromptCheck::NotANumber;
    // typed keeps any parsed number, even one out of range, while port is written only for 1 to
    // 65535.
    if (typed < 1 || typed > 65535) return TPortPromptCheck::OutOfRange;
    port = static_cast<uint16_t>(typed);
    return TPortPromptCheck::Ok;
}
