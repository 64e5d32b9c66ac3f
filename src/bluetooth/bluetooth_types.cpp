// The Bluetooth records: names in their fixed fields, address and version texts.
#include "bluetooth/bluetooth_types.h"

#include <cstdio>
#include <cstring>

#include "common/text_convert.h"

namespace {

// Copies up to the first NUL of `source`, at most `fieldUnits - 1` units, and ends
// the field with NUL; the rest of the field is zeroed. The field is reached as bytes:
// inside the packed service record it may lie at an odd address.
void CopyName(void* field, size_t fieldUnits, std::u16string_view source) {
    // Only the text before an embedded NUL is copied, so a fixed buffer padded with zeros keeps
    // its real length.
    const size_t terminator = source.find(u'\0');
    if (terminator != std::u16string_view::npos) source = source.substr(0, terminator);
    // Capped at fieldUnits - 1 to leave room for the terminator: a 300-unit source copied into the
    // 248-unit device name keeps 247 units.
    const size_t count = source.size() < fieldUnits - 1 ? source.size() : fieldUnits - 1;
    auto* bytes = static_cast<unsigned char*>(field);
    // Zeroing the whole field first writes the terminator and also clears what was left of a
    // longer earlier name.
    std::memset(bytes, 0, fieldUnits * sizeof(char16_t));
    if (count > 0) std::memcpy(bytes, source.data(), count * sizeof(char16_t));
}

std::u16string ReadName(const void* field, size_t fieldUnits) {
    const auto* bytes = static_cast<const unsigned char*>(field);
    std::u16string name;
    // Bounded by the field size, so a field without a NUL yields all fieldUnits units and the read
    // stops at the field's end.
    for (size_t i = 0; i < fieldUnits; ++i) {
        char16_t unit;
        // Each unit is copied out byte by byte, because the field may lie at an odd address.
        std::memcpy(&unit, bytes + i * sizeof(char16_t), sizeof unit);
        if (unit == u'\0') break;
        name.push_back(unit);
    }
    return name;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string AddressText(TBluetoothAddress address, const char* format) {
    char text[32];
    // Bytes go out most significant first, from bits 40-47 down to bits 0-7: 0xA1B2C3D4E5F6 prints
    // as a1:b2:c3:d4:e5:f6. Bits above 47 are not printed.
    std::snprintf(text, sizeof text, format, static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

}  // namespace

// The records are plain data, so zeroing every byte gives a zero count, zero flags and empty
// names.
void ClearDeviceInfo(TBluetoothDeviceInfo& record) { std::memset(static_cast<void*>(&record), 0, sizeof record); }
void ClearServiceInfo(TBluetoothServiceInfo& record) { std::memset(static_cast<void*>(&record), 0, sizeof record); }
void ClearDeviceList(TBluetoothDeviceList& list) { std::memset(static_cast<void*>(&list), 0, sizeof list); }
void ClearServiceList(TBluetoothServiceList& list) { std::memset(static_cast<void*>(&list), 0, sizeof list); }

void SetDeviceName(TBluetoothDeviceInfo& record, std::u16string_view name) {
    CopyName(record.Name, kBluetoothDeviceNameUnits, name);
}

void SetDeviceNameUtf8(TBluetoothDeviceInfo& record, const char* name, size_t maxBytes) {
    size_t length = 0;
    if (name != nullptr) {
        while (length < maxBytes && name[length] != '\0') ++length;
    }
    // A null name becomes an empty name. The converted text then goes through SetDeviceName, which
    // cuts it to 247 units.
    SetDeviceName(record, Utf8ToUtf16(std::string(name ? name : "", length)));
}

std::u16string DeviceName(const TBluetoothDeviceInfo& record) {
    return ReadName(record.Name, kBluetoothDeviceNameUnits);
}

void SetServiceName(TBluetoothServiceInfo& record, std::u16string_view name) {
    CopyName(record.Name, kBluetoothServiceNameUnits, name);
}

std::u16string ServiceNameOf(const TBluetoothServiceInfo& record) {
    return ReadName(record.Name, kBluetoothServiceNameUnits);
}

std::string BluetoothAddressText(TBluetoothAddress address) {
    return AddressText(address, "%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x");
}

std::string BluetoothAddressBracketed(TBluetoothAddress address) {
    return AddressText(address, "(%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x)");
}

bool ParseTypedBluetoothAddress(std::string_view text, TBluetoothAddress& address) {
    // Each of the 12 digits adds 4 bits, which makes exactly the 48 address bits: "001A2B3C4D5E"
    // gives 0x001A2B3C4D5E.
    if (text.size() != 12) return false;
    TBluetoothAddress value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<TBluetoothAddress>(digit);
    }
    // Written only after every character has passed, so a failed parse leaves `address` unchanged.
    address = value;
    return true;
}

bool ParseBluetoothAddressText(std::string_view text, TBluetoothAddress& address) {
    if (text.size() != 17) return false;
    TBluetoothAddress value = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 must be ':' and the other 12 must be hex digits, so the 17
        // characters are six pairs and five separators.
        if (i % 3 == 2) {
            if (text[i] != ':') return false;
            continue;
        }
        const int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<TBluetoothAddress>(digit);
    }
    address = value;
    return true;
}

std::u16string DeviceCaption(const TBluetoothDeviceInfo& record) {
    std::u16string name = DeviceName(record);
    if (!name.empty()) return name;
    const std::string bracketed = BluetoothAddressBracketed(record.Address);
    // The bracketed address is plain ASCII, so widening each char gives the same text in UTF-16.
    return std::u16string(bracketed.begin(), bracketed.end());
}

std::string BluetoothVersionText(const TBluetoothVersion& version, bool allParts) {
    char text[64];
    // Build or allParts gives all four parts, so {5,1,0,3} prints 5.1.0.3. Otherwise trailing zero
    // parts are dropped: {5,1,2,0} prints 5.1.2 and {5,1,0,0} prints 5.1.
    if (version.Build != 0 || allParts) {
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.Major, version.Minor, version.Release, version.Build);
    } else if (version.Release != 0) {
        std::snprintf(text, sizeof text, "%d.%d.%d", version.Major, version.Minor, version.Release);
    } else {
        std::snprintf(text, sizeof text, "%d.%d", version.Major, version.Minor);
    }
    return text;
}

TBluetoothVersion BluetoothVersionFromFileVersion(uint32_t mostSignificant, uint32_t leastSignificant) {
    // Each 32-bit half holds two 16-bit parts, high word first: 0x00050001 and 0x00020003 give
    // 5.1.2.3.
    return TBluetoothVersion{static_cast<uint16_t>(mostSignificant >> 16), static_cast<uint16_t>(mostSignificant),
                             static_cast<uint16_t>(leastSignificant >> 16), static_cast<uint16_t>(leastSignificant)};
}
