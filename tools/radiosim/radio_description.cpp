// Reading and writing the simulated radio's description.
#include "radiosim/radio_description.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bluetooth/bluetooth_names.h"

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file saved with CRLF line endings
// reads the same as one with LF; text that is all blanks becomes an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Base 0 lets strtoull take decimal, 0x-prefixed hexadecimal or leading-0 octal, so
// ClassOfDevice=0x3e010c reads as written. The whole text must be consumed, so "20ms" fails. A
// leading '-' is refused because strtoull would otherwise wrap "-1" to the largest value.
bool ReadNumber(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (end == nullptr || *end != '\0' || text[0] == '-') return false;
    value = parsed;
    return true;
}

// Only the exact texts "1" and "0" count; "true" or "yes" makes the line fail.
bool ReadFlag(const std::string& text, bool& value) {
    if (text == "1") value = true;
    else if (text == "0") value = false;
    else return false;
    return true;
}

template <class T>
bool ReadUnsigned(const std::string& text, T& value) {
    uint64_t parsed = 0;
    // ~T{0} cast back to T is T's largest value (255 for uint8_t, 4294967295 for uint32_t), so a
    // number that does not fit fails instead of being truncated.
    if (!ReadNumber(text, parsed) || parsed > static_cast<uint64_t>(static_cast<T>(~T{0}))) return false;
    value = static_cast<T>(parsed);
    return true;
}

bool ReadVersion(const std::string& text, TBluetoothVersion& version) {
    unsigned parts[4] = {0, 0, 0, 0};
    int count = 0;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '.')) {
        uint16_t value = 0;
        if (count == 4 || !ReadUnsigned(part, value)) return false;
        parts[count++] = value;
    }
    if (count < 2) return false;
    version = TBluetoothVersion{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                                static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3])};
    return true;
}

// CLASS;CHANNEL;ENDPOINT;NAME — the name last, so it may hold ';'.
bool ReadService(const std::string& text, TRadioService& service) {
    // Finds the first three semicolons; with fewer than three the line fails. Any later ';' stays
    // in the name.
    size_t at[3];
    size_t from = 0;
    for (size_t& position : at) {
        position = text.find(';', from);
        if (position == std::string::npos) return false;
        from = position + 1;
    }
    int channel = 0;
    const std::string channelText = Trim(text.substr(at[0] + 1, at[1] - at[0] - 1));
    uint8_t parsed = 0;
    // On failure the caller discards service, so a class already stored here before the channel
    // check fails does no harm.
    if (!ParseGuidOrShortUuid(Trim(text.substr(0, at[0])), service.serviceClass)) return false;
    // Channels outside 1 to 30 fail; one above 255 already fails in ReadUnsigned for uint8_t.
    if (!ReadUnsigned(channelText, parsed) || parsed < 1 || parsed > 30) return false;
    channel = parsed;
    service.channel = channel;
    // The endpoint is trimmed and may be empty. The name is everything after the third ';',
    // without trimming.
    service.endpoint = Trim(text.substr(at[1] + 1, at[2] - at[1] - 1));
    service.name = text.substr(at[2] + 1);
    return true;
}

// The number counts every line read, blank and comment lines included, so it matches the line a
// text editor shows.
std::string Line(int number, const std::string& what) { return "line " + std::to_string(number) + ": " + what; }

// Writes at least six zero-padded hex digits, so 0xc becomes 0x00000c; ReadNumber reads that form
// back.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", value);
    return text;
}

}  // namespace

// Masks the argument before comparing and returns the first phone in file order whose stored
// address matches, or null when none does.
TRadioPhone* TRadioDescription::FindPhone(TBluetoothAddress phone) {
    for (TRadioPhone& candidate : phones) {
        if (candidate.address == (phone & kBluetoothAddressMask)) return &candidate;
    }
    return nullptr;
}

// Fills a local description and assigns it to the caller's only after every line and the Address
// check pass. On any error the caller's description is left unchanged.
std::string ParseRadioDescription(const std::string& text, TRadioDescription& description) {
    TRadioDescription parsed;
    enum class TSection { None, Radio, Phone } section = TSection::None;
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        // Blank lines and lines starting with ';' or '#' are skipped but still counted.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line == "[Radio]") {
            section = TSection::Radio;
            continue;
        }
        if (line == "[Phone]") {
            section = TSection::Phone;
            // Each [Phone] header appends a phone with TRadioPhone's defaults, and the keys that
            // follow go to phones.back().
            parsed.phones.emplace_back();
            continue;
        }
        if (line[0] == '[') return Line(number, "unknown section " + line);
        const size_t equals = line.find('=');
        // A setting that comes before any section header fails here, as does a line without '='.
        if (equals == std::string::npos || section == TSection::None) return Line(number, "not a setting: " + line);
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        bool ok = true;
        if (section == TSection::Radio) {
            // A key given twice keeps its last value; only Service accumulates, one entry per
            // line.
            if (key == "Address") ok = ParseBluetoothAddressText(value, parsed.address);
            else if (key == "Name") parsed.name = value;
            else if (key == "ClassOfDevice") ok = ReadUnsigned(value, parsed.classOfDevice);
            else if (key == "Ready") ok = ReadFlag(value, parsed.ready);
            else if (key == "StackVersion") ok = ReadVersion(value, parsed.stackVersion);
            else ok = false;
        } else {
            TRadioPhone& phone = parsed.phones.back();
            if (key == "Address") ok = ParseBluetoothAddressText(value, phone.address);
            else if (key == "Name") phone.name = value;
            else if (key == "ClassOfDevice") ok = ReadUnsigned(value, phone.classOfDevice);
            else if (key == "InRange") ok = ReadFlag(value, phone.inRange);
            else if (key == "Remembered") ok = ReadFlag(value, phone.remembered);
            else if (key == "Paired") ok = ReadFlag(value, phone.paired);
            else if (key == "LinkKey") phone.linkKey = value;
            else if (key == "Pin") phone.pin = value;
            else if (key == "Connected") ok = ReadFlag(value, phone.connected);
            else if (key == "RefusePin") ok = ReadFlag(value, phone.refusePin);
            else if (key == "CancelPairing") ok = ReadFlag(value, phone.cancelPairing);
            else if (key == "FoundAfterMs") ok = ReadUnsigned(value, phone.foundAfterMs);
            else if (key == "RateBitsPerSecond") ok = ReadUnsigned(value, phone.rateBitsPerSecond);
            else if (key == "LatencyMs") ok = ReadUnsigned(value, phone.latencyMs);
            else if (key == "AnswerDelayMs") ok = ReadUnsigned(value, phone.answerDelayMs);
            else if (key == "DropAfterBytes") ok = ReadUnsigned(value, phone.dropAfterBytes);
            else if (key == "Service") {
                TRadioService service;
                // ReadService gets the text after '=' as it stands and trims the fields itself,
                // all except the name.
                ok = ReadService(line.substr(equals + 1), service);
                if (ok) phone.services.push_back(service);
            } else {
                ok = false;
            }
        }
        if (!ok) return Line(number, "cannot read " + line);
    }
    for (const TRadioPhone& phone : parsed.phones) {
        // A phone whose Address was never set, or was read as 0, makes the whole file fail.
        if (phone.address == 0) return "a [Phone] without an Address";
    }
    description = parsed;
    return {};
}

// Writes the radio section first, then one [Phone] section per phone in order, each followed by
// its Service lines. It uses the key names and value forms the parser accepts: 1/0 flags, Hex for
// the class of device and decimal for the counts.
std::string FormatRadioDescription(const TRadioDescription& d) {
    std::string out = "[Radio]\nAddress=" + BluetoothAddressText(d.address) + "\nName=" + d.name +
                      "\nClassOfDevice=" + Hex(d.classOfDevice) + "\nReady=" + (d.ready ? "1" : "0") +
                      "\nStackVersion=" + BluetoothVersionText(d.stackVersion, true) + "\n";
    for (const TRadioPhone& p : d.phones) {
        out += "\n[Phone]\nAddress=" + BluetoothAddressText(p.address) + "\nName=" + p.name +
               "\nClassOfDevice=" + Hex(p.classOfDevice) + "\nInRange=" + (p.inRange ? "1" : "0") +
               "\nRemembered=" + (p.remembered ? "1" : "0") + "\nPaired=" + (p.paired ? "1" : "0") +
               "\nLinkKey=" + p.linkKey + "\nPin=" + p.pin + "\nConnected=" + (p.connected ? "1" : "0") +
               "\nRefusePin=" + (p.refusePin ? "1" : "0") + "\nCancelPairing=" + (p.cancelPairing ? "1" : "0") +
               "\nFoundAfterMs=" + std::to_string(p.foundAfterMs) +
               "\nRateBitsPerSecond=" + std::to_string(p.rateBitsPerSecond) +
               "\nLatencyMs=" + std::to_string(p.latencyMs) + "\nAnswerDelayMs=" + std::to_string(p.answerDelayMs) +
               "\nDropAfterBytes=" + std::to_string(p.dropAfterBytes) + "\n";
        for (const TRadioService& s : p.services) {
            std::string guid = GuidText(s.serviceClass);
            // Drops the first and last character of GuidText's result before the class is written.
            guid = guid.substr(1, guid.size() - 2);
            // The field order matches what ReadService expects, with the name last so a ';' inside
            // it survives.
            out += "Service=" + guid + ";" + std::to_string(s.channel) + ";" + s.endpoint + ";" + s.name + "\n";
        }
    }
    return out;
}
