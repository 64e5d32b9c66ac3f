/*
 * Walks the rows of UsbMakerRows over a TDeviceInventory to find phones on COM ports, and answers
 * the serial scan's per-port questions. For one row, EnumerateUsbPhones keeps only present devices
 * whose instance id starts with the row's prefix and whose service matches. It then picks a
 * display name and reads the COM number from PortName, and for probing rows it replaces the name
 * with the model the prober reports. FindUsbPhones runs every row in table order and tags each hit
 * with its row's medium. PortNameNumber underlies the port checks, and MaxPortSpeed reads the
 * modem class keys.
 */
#include "transport/phone_detect.h"

#include <cctype>
#include <cstdio>

#include "common/debug_output.h"
#include "transport/phone_probe.h"
#include "transport/serial_at.h"

// The row order here is the order of FindUsbPhones' result; a row with vendorId 0 is matched by
// its enumerator text instead of a USB\VID_ prefix.
const TUsbMakerRow UsbMakerRows[UsbMakerRowCount] = {
    {"Nokia", "USBVSP", 0, TSetupClass::Ports, "usbvsp", false, true, PhoneType_Nokia, OBEXMedium_COM_NokiaDKU5},
    {"Sony Ericsson", "USB", 0x0FCE, TSetupClass::Ports, "obex", true, false, 0, OBEXMedium_COM_PLAIN},
    {"SIEMENS", "USB", 0x067B, TSetupClass::Ports, "", false, true, PhoneType_Siemens, OBEXMedium_COM_Siemens},
    {"Motorola", "USB", 0x22B8, TSetupClass::Modem, "", true, false, 0, OBEXMedium_COM_Motorola},
    {"Sharp", "USB", 0x04DD, TSetupClass::Ports, "", true, true, PhoneType_Sharp, OBEXMedium_COM_Sharp},
    {"Philips", "USB", 0x0471, TSetupClass::Modem, "", false, true, PhoneType_Generic, OBEXMedium_COM_Generic},
    {"Samsung", "USB", 0x04E8, TSetupClass::Modem, "", false, true, PhoneType_Samsung, OBEXMedium_COM_SAMSUNG},
    {"LG", "USB", 0x1004, TSetupClass::Ports, "lgmdobex", false, false, 0, OBEXMedium_COM_LG},
};

namespace {

// Each byte goes through unsigned char, so UTF-8 bytes above 0x7F never reach std::tolower as
// negative values.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A text shorter than the prefix is false before substr runs; only the first prefix.size() bytes
// of text are lowered and compared.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// "USB\VID_0FCE" for a vendor row, "USBVSP" for Nokia's virtual serial ports.
std::string InstancePrefix(const TUsbMakerRow& row) {
    if (row.vendorId == 0) return row.enumerator;
    char text[16];
    // %04X gives four upper-case hex digits, so vendorId 0x067B becomes "USB\VID_067B", 12
    // characters that fit the 16-byte buffer with its terminator.
    std::snprintf(text, sizeof text, "USB\\VID_%04X", static_cast<unsigned>(row.vendorId));
    return text;
}

// The first name property if it is there and names the maker, else the second if
// it is there.
std::optional<std::string> DisplayName(const TUsbMakerRow& row, const TPresentDevice& device) {
    // Only the first choice is checked for the maker's name; the second is returned unchecked, so
    // if it is absent and the first lacks the name, nullopt comes back and the caller skips the
    // device.
    const std::optional<std::string>& first = row.locationFirst ? device.Location : device.FriendlyName;
    const std::optional<std::string>& second = row.locationFirst ? device.FriendlyName : device.Location;
    if (first && first->find(row.maker) != std::string::npos) return first;
    return second;
}

// "COM" followed by a number.
std::optional<uint16_t> ComNumber(const std::string& text) {
    // The COM check is case-insensitive, and PortNameNumber then reads past the first three
    // characters, so "com7" gives 7.
    if (!StartsWithIgnoringCase(text, "COM")) return std::nullopt;
    return PortNameNumber(text);
}

// Needs at least four bytes, which MaxPortSpeed checks first; bytes 00 C2 01 00 give 0x0001C200,
// that is 115200.
uint32_t LittleEndian32(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// A speed the modem's driver did not state in a form we know; the fastest rate
// such USB modems take.
constexpr uint32_t kUnstatedModemSpeed = 460800;

}  // namespace

// The first three characters are not examined here, so only ComNumber adds the COM check. "COM12"
// builds 1, then 12, and the limit is tested after each digit so the value never overflows:
// "COM70000" fails at its fifth digit.
std::optional<uint16_t> PortNameNumber(const std::string& portName) {
    // "COM" or anything shorter leaves no digit and gives nullopt.
    if (portName.size() <= 3) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 3; i < portName.size(); ++i) {
        const char c = portName[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::string CutToCharacters(const std::string& text, size_t characters) {
    size_t pos = 0;
    for (size_t count = 0; count < characters && pos < text.size(); ++count) {
        const unsigned char lead = static_cast<unsigned char>(text[pos]);
        // The lead byte's high bits give the sequence length: 0xxxxxxx one byte, 110xxxxx two,
        // 1110xxxx three, 11110xxx four; a stray continuation or other byte counts as one.
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
        // A sequence cut off by the end of the text falls back to one byte, so pos never passes
        // text.size().
        if (pos + length > text.size()) length = 1;
        // A following byte not of the form 10xxxxxx breaks the sequence: only the lead counts, and
        // that byte starts the next character, so a lead 0xC3 followed by 'A' counts as two
        // characters.
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        pos += length;
    }
    // Cutting "héllo" to 2 characters keeps 'h' and both bytes of 'é', three bytes in all.
    return text.substr(0, pos);
}

size_t EnumerateUsbPhones(int row, TDeviceInventory& inventory, const TPhoneProber& prober,
                          std::vector<TFoundPhone>& found) {
    found.clear();
    // An out-of-range row leaves found empty and returns 0 without touching the table.
    if (row < 0 || row >= UsbMakerRowCount) return 0;
    const TUsbMakerRow& maker = UsbMakerRows[row];
    const std::string prefix = InstancePrefix(maker);

    for (const TPresentDevice& device : inventory.PresentDevices(maker.setupClass, maker.enumerator)) {
        // The cap is checked before each device, so at most FoundPhonesPerRow entries are kept and
        // later devices are neither read nor probed.
        if (found.size() >= FoundPhonesPerRow) break;
        if (!StartsWithIgnoringCase(device.InstanceId, prefix)) continue;
        // The service is lowered before the search, so the row's text must be lower case; when the
        // row names a service, a device whose service could not be read is skipped.
        if (maker.service[0] != '\0' && (!device.Service || Lower(*device.Service).find(maker.service) == std::string::npos))
            continue;
        std::optional<std::string> name = DisplayName(maker, device);
        if (!name) continue;
        // A missing PortName and one that does not parse both end here with the same debug line.
        const std::optional<uint16_t> port = device.PortName ? PortNameNumber(*device.PortName) : std::nullopt;
        if (!port) {
            DebugOutput("USB device without a COM port: " + device.InstanceId);
            continue;
        }
        // For a probing row, a missing prober or a failed probe drops the device; on success the
        // reported model replaces the display name.
        if (maker.probes) {
            std::string model;
            if (!prober || !prober(maker.probeType, *port, model)) continue;
            name = model;
        }
        // The cut counts UTF-8 characters, not bytes.
        found.push_back({CutToCharacters(*name, FoundPhoneNameMax), *port});
    }
    return found.size();
}

// found is reused across rows because EnumerateUsbPhones clears it; names are moved out since
// found is refilled for the next row.
std::vector<TUsbPhone> FindUsbPhones(TDeviceInventory& inventory, const TPhoneProber& prober) {
    std::vector<TUsbPhone> phones;
    std::vector<TFoundPhone> found;
    for (int row = 0; row < UsbMakerRowCount; ++row) {
        EnumerateUsbPhones(row, inventory, prober, found);
        for (TFoundPhone& phone : found) phones.push_back({std::move(phone.Name), phone.ComPort, UsbMakerRows[row].medium});
    }
    return phones;
}

// Each listed value is parsed with its first three characters ignored; a value that does not parse
// is passed over.
bool ComPortListed(int comPort, TDeviceInventory& inventory) {
    for (const std::string& value : inventory.SerialCommPorts()) {
        const std::optional<uint16_t> number = PortNameNumber(value);
        if (number && *number == comPort) return true;
    }
    return false;
}

uint32_t MaxPortSpeed(int comPort, TDeviceInventory& inventory) {
    // Only the first key attached to COM n decides; later keys for the same port are never read.
    for (const TModemClassKey& key : inventory.ModemClassKeys()) {
        if (!key.AttachedTo) continue;
        const std::optional<uint16_t> number = ComNumber(*key.AttachedTo);
        if (!number || *number != comPort) continue;
        const std::optional<TRegistryValue>& speed = key.MaximumPortSpeed;
        // Four bytes typed DWORD or binary are read little-endian; any other type or size, or no
        // value, gives kUnstatedModemSpeed, while no key for the port gives 0.
        if (speed && speed->Data.size() == 4 &&
            (speed->Type == RegistryType_Dword || speed->Type == RegistryType_Binary))
            return LittleEndian32(speed->Data);
        return kUnstatedModemSpeed;
    }
    return 0;
}

bool ProbeConfiguredPort(uint8_t phoneType, int comPort, TSerialPortOpener& opener, TDeviceInventory& inventory,
                         TOBEXClock& clock, std::string& name) {
    name.clear();
    // Plain OBEX is never probed, because ProbePhone refuses it; the port only has to be among the
    // system's serial ports.
    if (phoneType == PhoneType_PlainOBEX) {
        if (!ComPortListed(comPort, inventory)) return false;
        name = PhoneTypeName(PhoneType_PlainOBEX);
        return true;
    }
    return ProbePhone(phoneType, comPort, opener, clock, name);
}

std::string SearchingPortText(int comPort, uint8_t phoneType) {
    char text[96];
    // snprintf cuts the text to 95 characters if the type name is long.
    std::snprintf(text, sizeof text, "Searching COM%d for %s", comPort, PhoneTypeName(phoneType));
    return text;
}
