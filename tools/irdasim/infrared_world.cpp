// Reading the simulated infrared world.
#include "irdasim/infrared_world.h"

#include <cstdlib>
#include <sstream>

namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF files read like LF ones.
// All-blank text gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Base 0 takes decimal, 0x hex or leading-0 octal. A leading minus is refused, because strtoull
// would negate it into a large value. Values above maximum fail; for example, "0x100" is not a
// byte.
bool ReadNumber(const std::string& text, uint64_t& value, uint64_t maximum) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool ReadByte(const std::string& text, uint8_t& value) {
    uint64_t parsed = 0;
    // The text is trimmed here because the Hints halves around the comma may carry spaces.
    if (!ReadNumber(Trim(text), parsed, 0xFF)) return false;
    value = static_cast<uint8_t>(parsed);
    return true;
}

// CLASS;ATTRIBUTE;TYPE;VALUE — the value last, so a text may hold ';'.
bool ReadIas(const std::string& text, TInfraredIasEntry& entry) {
    // Only the first three semicolons split the text, and everything after the third is the value:
    // "C;A;string;x;y" gives the value "x;y".
    const size_t a = text.find(';');
    const size_t b = a == std::string::npos ? a : text.find(';', a + 1);
    const size_t c = b == std::string::npos ? b : text.find(';', b + 1);
    if (c == std::string::npos) return false;
    entry.className = text.substr(0, a);
    entry.attribute = text.substr(a + 1, b - a - 1);
    const std::string type = text.substr(b + 1, c - b - 1);
    const std::string value = text.substr(c + 1);
    // An empty class or attribute fails, but an empty string or octets value is allowed.
    if (entry.className.empty() || entry.attribute.empty()) return false;
    if (type == "int") {
        char* end = nullptr;
        const long parsed = std::strtol(value.c_str(), &end, 0);
        // An int value must be a whole number with nothing after it; for example, "0x10" gives 16.
        if (value.empty() || end == nullptr || *end != '\0') return false;
        entry.type = IrdaIasType_Integer;
        entry.integer = static_cast<int32_t>(parsed);
    } else if (type == "string" || type == "octets") {
        entry.type = type == "string" ? IrdaIasType_UserString : IrdaIasType_OctetSequence;
        entry.text = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// When a device lists the same class and attribute twice, the first entry is returned.
const TInfraredIasEntry* TInfraredDevice::FindIas(const std::string& className, const std::string& attribute) const {
    for (const TInfraredIasEntry& entry : ias)
        if (entry.className == className && entry.attribute == attribute) return &entry;
    return nullptr;
}

bool TInfraredDevice::HasIasClass(const std::string& className) const {
    for (const TInfraredIasEntry& entry : ias)
        if (entry.className == className) return true;
    return false;
}

const TInfraredService* TInfraredDevice::FindService(const std::string& name) const {
    for (const TInfraredService& service : services)
        if (service.name == name) return &service;
    return nullptr;
}

// Looks a device up by id whether or not it is in range. With duplicate ids, the first device
// wins.
const TInfraredDevice* TInfraredWorld::FindDevice(uint32_t id) const {
    for (const TInfraredDevice& device : devices)
        if (device.record.deviceId == id) return &device;
    return nullptr;
}

// The records are copied in file order, which the header calls discovery order.
std::vector<TIrdaDevice> TInfraredWorld::InRange() const {
    std::vector<TIrdaDevice> found;
    for (const TInfraredDevice& device : devices)
        if (device.inRange) found.push_back(device.record);
    return found;
}

std::string ParseInfraredWorld(const std::string& text, TInfraredWorld& world) {
    // The world is reset first, so a failed parse leaves only the devices and keys read before the
    // bad line.
    world = TInfraredWorld{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    TInfraredDevice* device = nullptr;
    while (std::getline(in, line)) {
        // Every line is counted, blank and comment lines too, so the reported number matches the
        // file.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line == "[Device]") {
            world.devices.emplace_back();
            // The pointer is re-taken from back() after each emplace_back, so a reallocation of
            // the vector never leaves it dangling.
            device = &world.devices.back();
            continue;
        }
        const size_t equals = line.find('=');
        // A key line before the first [Device], or a line without '=', stops the parse.
        if (device == nullptr || equals == std::string::npos) return where + "not inside a [Device] or no key=value";
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        bool ok = true;
        if (key == "Id") {
            uint64_t id = 0;
            // Ids are limited to 32 bits. The id is stored even when reading fails, but the parse
            // then stops.
            ok = ReadNumber(value, id, 0xFFFFFFFFull);
            device->record.deviceId = static_cast<uint32_t>(id);
        } else if (key == "Name") {
            // The name is stored either way, but one longer than kIrdaDeviceNameBytes stops the
            // parse.
            ok = value.size() <= kIrdaDeviceNameBytes;
            device->record.name = value;
        } else if (key == "Hints") {
            const size_t comma = value.find(',');
            // The value is split at the first comma into two bytes, as in "0x91,0x04".
            ok = comma != std::string::npos && ReadByte(value.substr(0, comma), device->record.hint1) &&
                 ReadByte(value.substr(comma + 1), device->record.hint2);
        } else if (key == "Charset") {
            ok = ReadByte(value, device->record.charset);
        } else if (key == "InRange") {
            // Only "0" or "1" is accepted.
            ok = value == "0" || value == "1";
            device->inRange = value == "1";
        } else if (key == "Ias") {
            TInfraredIasEntry entry;
            ok = ReadIas(value, entry);
            // Each Ias line appends, so a device may answer many attributes. A malformed entry is
            // appended too, but the parse then stops.
            device->ias.push_back(entry);
        } else if (key == "Service") {
            const size_t semicolon = value.find(';');
            // The service name before the first semicolon must be 1 to kIrdaServiceNameMax bytes
            // long. The rest is the endpoint, which is not checked here.
            ok = semicolon != std::string::npos && semicolon > 0 && semicolon <= kIrdaServiceNameMax;
            if (ok) device->services.push_back({value.substr(0, semicolon), value.substr(semicolon + 1)});
        } else {
            // An unknown key is an error; it is not skipped.
            return where + "unknown key " + key;
        }
        if (!ok) return where + "cannot read " + key + "=" + value;
    }
    // An empty string means success. Text without any [Device] gives an empty world.
    return {};
}
