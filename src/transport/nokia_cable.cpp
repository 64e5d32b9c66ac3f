/*
 * Converts the instance numbers of a Nokia phone's USB child devices into a fixed-size binary
 * record and back, and chooses which of them a connection opens. BuildNokiaCableRecord sorts the
 * children by substrings of their device IDs, WriteNokiaCableRecord lays the result out at fixed
 * little-endian offsets, and ReadNokiaCableRecord undoes exactly that layout. ChooseNokiaInterface
 * picks one instance from a record by its OBEX count, and NokiaOpenFailure turns a system error
 * from opening it into an OBEX result.
 */
#include "transport/nokia_cable.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Field offsets within the record; the name begins at byte 0, and the gap from 60 to 76 leaves
// room for four 32-bit OBEX slots.
constexpr size_t kObexCountOffset = 48;
constexpr size_t kOtherOffset = 52;
constexpr size_t kModemOffset = 56;
constexpr size_t kObexOffset = 60;
constexpr size_t kJavaOffset = 76;
constexpr size_t kLcOffset = 80;
constexpr size_t kDevOffset = 84;

constexpr char kParentSuffix[] = " USB Phone Parent";

void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads four bytes at `offset` of a block already checked to hold the whole record.
uint32_t GetU32(const uint8_t* data, size_t offset) {
    // Starts from the highest byte, so the byte at `offset` ends up lowest: the little-endian
    // order PutU32 writes.
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | data[offset + static_cast<size_t>(i)];
    return value;
}

std::string Upper(const std::string& text) {
    std::string upper = text;
    // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

bool TNokiaCableRecord::operator==(const TNokiaCableRecord& other) const {
    return phoneName == other.phoneName && obexCount == other.obexCount && otherInterface == other.otherInterface &&
           modemInterface == other.modemInterface && obexInterfaces == other.obexInterfaces &&
           javaInterface == other.javaInterface && lcInterface == other.lcInterface &&
           devInterface == other.devInterface;
}

std::array<uint8_t, NokiaCableRecordSize> WriteNokiaCableRecord(const TNokiaCableRecord& record) {
    // The zeroed array leaves unused bytes zero, and cutting the name one byte short of its field
    // always keeps a zero after it, which ReadNokiaCableRecord requires.
    std::array<uint8_t, NokiaCableRecordSize> bytes{};
    const std::string name = CutUtf8(record.phoneName, NokiaPhoneNameBytes - 1);
    std::memcpy(bytes.data(), name.data(), name.size());
    PutU32(bytes.data() + kObexCountOffset, record.obexCount);
    PutU32(bytes.data() + kOtherOffset, record.otherInterface);
    PutU32(bytes.data() + kModemOffset, record.modemInterface);
    for (size_t i = 0; i < NokiaObexInterfacesKept; ++i)
        PutU32(bytes.data() + kObexOffset + 4 * i, record.obexInterfaces[i]);
    PutU32(bytes.data() + kJavaOffset, record.javaInterface);
    PutU32(bytes.data() + kLcOffset, record.lcInterface);
    PutU32(bytes.data() + kDevOffset, record.devInterface);
    return bytes;
}

bool ReadNokiaCableRecord(const uint8_t* data, size_t size, TNokiaCableRecord& record) {
    if (data == nullptr || size < NokiaCableRecordSize) return false;
    const auto* nameEnd = static_cast<const uint8_t*>(std::memchr(data, 0, NokiaPhoneNameBytes));
    if (nameEnd == nullptr) return false;
    TNokiaCableRecord read;
    read.phoneName.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(nameEnd - data));
    read.obexCount = GetU32(data, kObexCountOffset);
    read.otherInterface = GetU32(data, kOtherOffset);
    read.modemInterface = GetU32(data, kModemOffset);
    for (size_t i = 0; i < NokiaObexInterfacesKept; ++i) read.obexInterfaces[i] = GetU32(data, kObexOffset + 4 * i);
    read.javaInterface = GetU32(data, kJavaOffset);
    read.lcInterface = GetU32(data, kLcOffset);
    read.devInterface = GetU32(data, kDevOffset);
    // Built in a local and moved in only on success, so `record` is left untouched by a refusal.
    record = std::move(read);
    return true;
}

std::string NokiaPhoneName(const std::string& parentName) {
    const size_t at = parentName.find(kParentSuffix);
    // Empty when the suffix is absent; BuildNokiaCableRecord keeps that empty name.
    if (at == std::string::npos) return std::string();
    // The blank that opens the suffix belongs to the name, as the driver's own
    // tools show it ("Nokia 6230 ").
    return CutUtf8(parentName.substr(0, at + 1), NokiaPhoneNameBytes - 1);
}

TNokiaInterfaceKind NokiaInterfaceKind(const std::string& deviceId) {
    const std::string id = Upper(deviceId);
    const auto has = [&id](const char* part) { return id.find(part) != std::string::npos; };
    // Case-insensitive substring tests in which the first match wins: an ID holding both "IF_OBX"
    // and "IF_OTH" counts as OBEX.
    if (has("IF_OBX")) return TNokiaInterfaceKind::Obex;
    if (has("IF_OTH")) return TNokiaInterfaceKind::Other;
    if (has("IF_ATC") || has("CDC_MODEM") || has("IF_MOD_2K")) return TNokiaInterfaceKind::Modem;
    if (has("IF_JAVACOMM")) return TNokiaInterfaceKind::JavaComm;
    if (has("IF_LC")) return TNokiaInterfaceKind::LC;
    if (has("IF_DEV")) return TNokiaInterfaceKind::Dev;
    return TNokiaInterfaceKind::None;
}

std::optional<TNokiaCableRecord> BuildNokiaCableRecord(const std::string& parentName,
                                                       const std::vector<TNokiaChildDevice>& children) {
    TNokiaCableRecord record;
    record.phoneName = NokiaPhoneName(parentName);
    for (const TNokiaChildDevice& child : children) {
        switch (NokiaInterfaceKind(child.deviceId)) {
        case TNokiaInterfaceKind::Obex:
            // Every OBEX child is counted, but only the first NokiaObexInterfacesKept instance
            // numbers are kept; for each of the other kinds, the last child of that kind wins.
            if (record.obexCount < NokiaObexInterfacesKept) record.obexInterfaces[record.obexCount] = child.devInst;
            ++record.obexCount;
            break;
        case TNokiaInterfaceKind::Other: record.otherInterface = child.devInst; break;
        case TNokiaInterfaceKind::Modem: record.modemInterface = child.devInst; break;
        case TNokiaInterfaceKind::JavaComm: record.javaInterface = child.devInst; break;
        case TNokiaInterfaceKind::LC: record.lcInterface = child.devInst; break;
        case TNokiaInterfaceKind::Dev: record.devInterface = child.devInst; break;
        case TNokiaInterfaceKind::None: break;
        }
    }
    // An instance number of zero counts as absent, so a phone with no OBEX, other or modem
    // interface yields no record.
    if (record.obexCount == 0 && record.otherInterface == 0 && record.modemInterface == 0) return std::nullopt;
    return record;
}

uint32_t ChooseNokiaInterface(const TNokiaCableRecord& record) {
    switch (record.obexCount) {
    case 0: return record.modemInterface;
    case 1: return record.obexInterfaces[0];
    case 2:
    case 3: return record.obexInterfaces[1];
    // Example: four OBEX interfaces and a javaInterface of 0 give obexInterfaces[2]; with a Java
    // interface present, they give obexInterfaces[1].
    case 4: return record.javaInterface != 0 ? record.obexInterfaces[1] : record.obexInterfaces[2];
    default: return record.obexInterfaces[1];
    }
}

bool NokiaUsbCarriesService(const TNokiaCableRecord& record, TOBEXService service) {
    // True only for OBEXService_FolderBrowsing and OBEXService_NokiaPCCS, and only when at least
    // one OBEX interface was found.
    return record.obexCount > 0 &&
           (service == OBEXService_FolderBrowsing || service == OBEXService_NokiaPCCS);
}

OBEXResult NokiaOpenFailure(uint32_t systemError) {
    switch (systemError) {
    case 2:     // ERROR_FILE_NOT_FOUND: no such interface now
    case 123:   // ERROR_INVALID_NAME
        return OBEXResult_DeviceNotExist;
    case 5: return OBEXResult_DeviceInUse;        // another program holds the interface
    case 31: return OBEXResult_DeviceNotFound;    // ERROR_GEN_FAILURE from the driver
    case 10102:
    case 10110:
        return OBEXResult_ServiceNotExist;
    case 0: return OBEXResult_ConnectionError;   // a failure the system did not explain
    // Any other code is passed on negated after its top bit is cleared: 1167, for example, becomes
    // -1167.
    default: return -static_cast<OBEXResult>(systemError & 0x7FFFFFFFu);
    }
}
