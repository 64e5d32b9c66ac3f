// The settings table, the stored lists and their text form in "Vantrel.ini".
#include "app/settings.h"

#include <cstdio>
#include <iterator>
#include <limits>

#include "obex/obex_packet.h"
#include "transport/serial_at.h"
#include "app/update_check.h"

namespace {

// Section names in the ini text. Plain settings live under the first; each stored list has a
// section of its own with numbered keys.
constexpr char kSettingsSection[] = "Settings";
constexpr char kTCPSection[] = "TCPConn";
constexpr char kSerialSection[] = "SerialConn";
constexpr char kFolderSection[] = "PredefFolders";

// One row per TSettingIndex, in enum order, so an index is also its row here: the key, whether the
// value is a string, and the default for that type. A string row's number and a number row's text
// are never read. The count settings start at 0 and are rewritten from the list sizes whenever a
// list is replaced.
constexpr TSettingInfo kSettings[Setting_Count] = {
    {"Width", false, 720, nullptr},
    {"Height", false, 480, nullptr},
    {"X", false, 0, nullptr},
    {"Y", false, 0, nullptr},
    {"SavePosition", false, 1, nullptr},
    {"OnlyOneInstance", false, 0, nullptr},
    {"MinimizeToSysTray", false, 0, nullptr},
    {"ShowHiddenFile", false, 0, nullptr},
    {"StartupIn", false, 1, nullptr},
    {"StartupIsSF", false, 1, nullptr},
    {"StartupSF", false, 17, nullptr},
    {"LocalViewStyle", false, 3, nullptr},
    {"LocalViewStyleDefault", false, 3, nullptr},
    {"RemoteViewStyle", false, 3, nullptr},
    {"RemoteViewSortColumn", false, -1, nullptr},
    {"RemoteViewSortDirection", false, 0, nullptr},
    {"WindowState", false, 0, nullptr},
    {"ShowProgressTime", false, 1, nullptr},
    {"ShowSplashScreen", false, 1, nullptr},
    {"ShowTips", false, 1, nullptr},
    {"TCPCount", false, 0, nullptr},
    {"SerialCount", false, 0, nullptr},
    {"PredefFolderCount", false, 0, nullptr},
    {"SelectedService", false, 1, nullptr},
    {"PreserveFileDate", false, 1, nullptr},
    {"MaxPacketSize", false, 32767, nullptr},
    {"Timeout", false, 30, nullptr},
    {"DeviceViewStyle", false, 3, nullptr},
    {"AutoConnect", false, 0, nullptr},
    {"AutoConnectTransport", false, 0, nullptr},
    {"AutoConnectService", false, 0, nullptr},
    {"DelayBetweenPush", false, 1000, nullptr},
    {"Who", true, 0, u""},
    {"StartupDirectory", true, 0, u""},
    {"PathBrowse", true, 0, u""},
    {"Language", true, 0, u"en_us"},
    {"AutoConnectName", true, 0, u""},
    {"AutoConnectAddress", true, 0, u""},
    {"UpdateServer", true, 0, DefaultUpdateServer},
};

// isString picks the variant's alternative. values_ therefore holds int32_t for number rows and
// u16string for string rows, and SetSetting and StoreSetting use that to refuse a value of the
// other type.
TSettingValue DefaultValue(const TSettingInfo& info) {
    if (info.isString) return std::u16string(info.textDefault);
    return info.numberDefault;
}

// Formats the zero-based index with at least three digits: "TCP%.3u" with 7 gives "TCP007", and
// with 255 gives "TCP255".
std::string NumberedKey(const char* format, size_t index) {
    char key[32];
    std::snprintf(key, sizeof key, format, static_cast<unsigned>(index));
    return key;
}

// Only these codes pass when a packed serial entry is read back; any other top byte makes
// UnpackSerialConnection refuse the entry.
bool IsKnownPhoneType(uint8_t code) {
    switch (code) {
    case PhoneType_PlainOBEX: case PhoneType_Nokia: case PhoneType_SonyEricsson: case PhoneType_Siemens:
    case PhoneType_Motorola: case PhoneType_Sharp: case PhoneType_Samsung: case PhoneType_LG:
    case PhoneType_Generic:
        return true;
    default:
        return false;
    }
}

// "name,address,port". Split from the right: the port is last and an address has
// no comma, so a name that holds a comma still reads back whole.
bool ParseTCPValue(const std::string& text, TTCPCheckListItem& item) {
    const size_t lastComma = text.rfind(',');
    if (lastComma == std::string::npos || lastComma == 0) return false;
    const size_t addressComma = text.rfind(',', lastComma - 1);
    if (addressComma == std::string::npos) return false;
    int64_t port = 0;
    // The port must parse as a whole number from 0 to 65535; 0 is kept. A comma at the very start
    // (addressComma 0) gives an empty name, which is accepted.
    if (!ParseIniInteger(text.substr(lastComma + 1), port) || port < 0 || port > 65535) return false;
    item.name = Utf8ToUtf16(text.substr(0, addressComma));
    item.address = Utf8ToUtf16(text.substr(addressComma + 1, lastComma - addressComma - 1));
    item.port = static_cast<uint16_t>(port);
    return true;
}

}  // namespace

// No bounds check here: index must be below Setting_Count.
const TSettingInfo& SettingInfo(TSettingIndex index) { return kSettings[index]; }

// The second test needs exactly 5, so version 10 with an empty localAppData returns appDir, not
// appData.
std::u16string ChooseDataDir(uint32_t windowsMajorVersion, const std::u16string& localAppData,
                             const std::u16string& appData, const std::u16string& appDir) {
    if (windowsMajorVersion >= 6 && !localAppData.empty()) return localAppData;
    if (windowsMajorVersion == 5 && !appData.empty()) return appData;
    return appDir;
}

std::u16string SettingsFilePath(const std::u16string& dataDir) {
    return dataDir + u"\\" + Utf8ToUtf16(SettingsFileName);
}

// Example: phone type 240, port 3 and packet size 1024 give 0xF0020400, which is 4026663936. Port
// 256 stores 255 in its byte. Port 0 also wraps to 255 and would read back as 256, and 257 would
// read back as 1.
uint32_t PackSerialConnection(const TSerialConnItem& item) {
    return (static_cast<uint32_t>(item.phoneType) << 24) |
           (static_cast<uint32_t>((item.port - 1u) & 0xFFu) << 16) | item.maxPacketSize;
}

bool UnpackSerialConnection(uint32_t packed, TSerialConnItem& item) {
    // Zero is refused outright, before the phone type is looked at.
    if (packed == 0) return false;
    const uint8_t phoneType = static_cast<uint8_t>(packed >> 24);
    if (!IsKnownPhoneType(phoneType)) return false;
    item.phoneType = phoneType;
    item.port = static_cast<uint16_t>(((packed >> 16) & 0xFFu) + 1u);
    const uint16_t packetSize = static_cast<uint16_t>(packed & 0xFFFFu);
    // Sizes below 255 are raised, so a stored 100 reads back as 255 and the next save of the list
    // writes 255.
    item.maxPacketSize = packetSize < 255 ? 255 : packetSize;
    return true;
}

// text[end] exists because size > maxBytes. Example: "aé" is 61 C3 A9; with maxBytes 2, end lands
// on A9, a continuation byte, steps back to 1, and the result is "a".
std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0u) == 0x80u) --end;
    return text.substr(0, end);
}

// Example: units 'a', 0xD83D, 0xDE00 with maxUnits 2 end on the lead half 0xD83D, so only "a" is
// kept.
std::u16string CutUtf16(const std::u16string& text, size_t maxUnits) {
    if (text.size() <= maxUnits) return text;
    size_t end = maxUnits;
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;   // lead half without its partner
    return text.substr(0, end);
}

// Example: " -$1F " has its blanks trimmed, the sign read as negative and '$' chosen as base 16;
// digits 1 and F give 31, so the result is -31. "0x" alone has no digit after the prefix, stays
// base 10 and fails on 'x'. "-" or "$" with nothing after fails at the empty check.
bool ParseIniInteger(const std::string& text, int64_t& value) {
    size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < end && text[i] == '$') {
        base = 16;
        ++i;
    } else if (end - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == end) return false;
    uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        magnitude = magnitude * base + digit;
        // The check runs after every digit, so magnitude stays below 2^40 * 16 + 15. That is far
        // from uint64 overflow, and the negation below cannot overflow int64 either.
        if (magnitude > (1ull << 40)) return false;   // far beyond any 32-bit value
    }
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Defaults are in place from construction, so Number and Text return table defaults even before
// LoadSettings runs.
TSettings::TSettings(TSettingsFile& file) : file_(file) {
    for (size_t i = 0; i < Setting_Count; ++i) values_[i] = DefaultValue(kSettings[i]);
}

// Gives 0 when the slot holds a string; Text likewise gives an empty string for a number slot.
int32_t TSettings::Number(TSettingIndex index) const {
    const auto* number = std::get_if<int32_t>(&values_[index]);
    return number != nullptr ? *number : 0;
}

std::u16string TSettings::Text(TSettingIndex index) const {
    const auto* text = std::get_if<std::u16string>(&values_[index]);
    return text != nullptr ? *text : std::u16string();
}

void TSettings::LoadSettings() {
    std::string text;
    // A missing or unreadable file gives an empty document, so every key counts as missing below
    // and is written with its default.
    document_ = file_.Read(text) ? TIniDocument::Parse(text) : TIniDocument();
    bool defaultsAdded = false;
    for (size_t i = 0; i < Setting_Count; ++i) {
        const TSettingInfo& info = kSettings[i];
        // Values and marks are reset before each key is read, so calling LoadSettings again
        // discards unsaved changes.
        values_[i] = DefaultValue(info);
        marks_[i] = false;
        std::string stored;
        if (!document_.Read(kSettingsSection, info.key, stored)) {
            document_.Write(kSettingsSection, info.key,
                            info.isString ? Utf16ToUtf8(info.textDefault) : std::to_string(info.numberDefault));
            defaultsAdded = true;
            continue;
        }
        if (info.isString) {
            values_[i] = CutUtf16(Utf8ToUtf16(stored), MaxSettingTextChars);
        } else {
            int64_t number = 0;
            // A number that fails to parse or lies outside int32 keeps the default in memory. The
            // stored text stays as it is, since the key is present and so is not rewritten.
            if (ParseIniInteger(stored, number) && number >= std::numeric_limits<int32_t>::min() &&
                number <= std::numeric_limits<int32_t>::max()) {
                values_[i] = static_cast<int32_t>(number);
            }
        }
    }
    // The count settings were read in the loop above, so the list loaders see the stored counts.
    LoadTCPList();
    LoadSerialList();
    LoadFolderList();
    tcpMarked_ = serialMarked_ = foldersMarked_ = false;
    if (defaultsAdded) file_.Write(document_.Text());   // a failure only means they are added again next time
}

// Example: a stored -3 gives 0, and a stored 300 with limit 256 gives 256. The clamped value goes
// into values_ without a mark, so it reaches the file only if the count is marked later.
size_t TSettings::ListCount(TSettingIndex countSetting, size_t limit) {
    const int32_t stored = Number(countSetting);
    if (stored < 0) {
        values_[countSetting] = 0;
        return 0;
    }
    if (static_cast<size_t>(stored) > limit) {
        values_[countSetting] = static_cast<int32_t>(limit);
        return limit;
    }
    return static_cast<size_t>(stored);
}

void TSettings::LoadTCPList() {
    tcp_.clear();
    const size_t count = ListCount(Setting_TCPCount, MaxStoredConnections);
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        // A missing key is skipped but still uses one of the count's slots, so later entries keep
        // their numbers.
        if (!document_.Read(kTCPSection, NumberedKey("TCP%.3u", i), text)) continue;
        // An empty value or one without a comma is skipped like a missing key. One with commas
        // that still fails to parse ends the list below.
        if (text.empty() || text.find(',') == std::string::npos) continue;
        TTCPCheckListItem item;
        if (!ParseTCPValue(text, item)) break;   // a damaged entry ends the list; what was read stays
        tcp_.push_back(std::move(item));
    }
}

void TSettings::LoadSerialList() {
    serial_.clear();
    const size_t count = ListCount(Setting_SerialCount, MaxStoredConnections);
    for (size_t i = 0; i < count; ++i) {
        std::string text;
        if (!document_.Read(kSerialSection, NumberedKey("PT%.3u", i), text)) continue;
        int64_t number = 0;
        // Older files hold the generic phone's entries as negative numbers: the
        // same 32 bits read as signed. Both forms give the same value here.
        if (!ParseIniInteger(text, number) || number < std::numeric_limits<int32_t>::min() ||
            number > std::numeric_limits<uint32_t>::max()) {
            continue;   // unreadable text reads as 0, which is skipped
        }
        TSerialConnItem item;
        // Entries UnpackSerialConnection refuses are dropped without ending the list.
        if (UnpackSerialConnection(static_cast<uint32_t>(number), item)) serial_.push_back(item);
    }
}

void TSettings::LoadFolderList() {
    folders_.clear();
    // Unlike the connection counts, this count is not clamped; a count of 0 or less reads no
    // folders. Folder keys are numbered from 1.
    const int32_t count = Number(Setting_PredefFolderCount);
    for (int32_t n = 1; n <= count; ++n) {
        std::string path, alias;
        // A missing or empty path ends the list. A missing alias only skips that entry, while an
        // empty alias ends the list.
        if (!document_.Read(kFolderSection, "Folder" + std::to_string(n), path) || path.empty()) break;
        if (!document_.Read(kFolderSection, "Alias" + std::to_string(n), alias)) continue;
        if (alias.empty()) break;
        folders_.push_back({CutUtf16(Utf8ToUtf16(path), MaxFolderPathChars),
                            CutUtf16(Utf8ToUtf16(alias), MaxFolderAliasChars)});
    }
}

bool TSettings::SetSetting(TSettingIndex index, const TSettingValue& value) {
    if (index >= Setting_Count || value.index() != values_[index].index()) return false;
    // An equal value marks nothing and returns false. The Replace methods rely on this, so a count
    // setting is marked only when the list size really changes.
    if (value == values_[index]) return false;
    values_[index] = value;
    marks_[index] = true;
    return true;
}

void TSettings::StoreSetting(TSettingIndex index, const TSettingValue& value) {
    if (index >= Setting_Count || value.index() != values_[index].index()) return;
    values_[index] = value;
    marks_[index] = true;
}

bool TSettings::SaveSettings() {
    // Written into the file as it is now, not as it was at start-up: another
    // instance (or the user) may have changed other keys since, and only what is
    // marked here is ours to write.
    std::string current;
    // If the file cannot be read now, the last loaded or saved document is the base, so keys it
    // holds are not dropped.
    TIniDocument updated = file_.Read(current) ? TIniDocument::Parse(current) : document_;
    bool anything = false;
    for (size_t i = 0; i < Setting_Count; ++i) {
        if (!marks_[i]) continue;
        const TSettingInfo& info = kSettings[i];
        if (info.isString) {
            // Cut to 765 bytes without splitting a UTF-8 sequence; the value in memory stays
            // uncut.
            updated.Write(kSettingsSection, info.key,
                          CutUtf8(Utf16ToUtf8(std::get<std::u16string>(values_[i])), MaxSettingTextBytes));
        } else {
            updated.Write(kSettingsSection, info.key, std::to_string(std::get<int32_t>(values_[i])));
        }
        anything = true;
    }
    if (tcpMarked_) {
        // Keys use the same zero-based numbering that LoadTCPList reads.
        for (size_t i = 0; i < tcp_.size(); ++i) {
            const TTCPCheckListItem& item = tcp_[i];
            updated.Write(kTCPSection, NumberedKey("TCP%.3u", i),
                          Utf16ToUtf8(item.name) + "," + Utf16ToUtf8(item.address) + "," + std::to_string(item.port));
        }
        anything = true;
    }
    if (serialMarked_) {
        for (size_t i = 0; i < serial_.size(); ++i) {
            // The packed value is written as unsigned decimal, e.g. 4026663936.
            updated.Write(kSerialSection, NumberedKey("PT%.3u", i), std::to_string(PackSerialConnection(serial_[i])));
        }
        anything = true;
    }
    if (foldersMarked_) {
        for (size_t i = 0; i < folders_.size(); ++i) {
            // Folder keys count from 1, matching LoadFolderList.
            const std::string n = std::to_string(i + 1);
            updated.Write(kFolderSection, "Folder" + n, Utf16ToUtf8(folders_[i].path));
            updated.Write(kFolderSection, "Alias" + n, Utf16ToUtf8(folders_[i].alias));
        }
        anything = true;
    }
    // With nothing marked there is no write at all, and that counts as success.
    if (!anything) return true;
    // On failure, document_ and every mark stay, so the next save rebuilds from the file with the
    // same marked values.
    if (!file_.Write(updated.Text())) return false;
    document_ = std::move(updated);
    // Marks are cleared only after the write succeeded.
    for (bool& mark : marks_) mark = false;
    tcpMarked_ = serialMarked_ = foldersMarked_ = false;
    return true;
}

void TSettings::ReplaceTCPConnections(std::vector<TTCPCheckListItem> items) {
    // A longer list keeps only its first 256 entries.
    if (items.size() > MaxStoredConnections) items.resize(MaxStoredConnections);
    tcp_ = std::move(items);
    tcpMarked_ = true;
    // The list is marked even when it equals the stored one; the count is marked only if its value
    // changes.
    SetSetting(Setting_TCPCount, static_cast<int32_t>(tcp_.size()));
}

void TSettings::ReplaceSerialConnections(std::vector<TSerialConnItem> items) {
    // Port 0 or above 256 has no stored form (it would come back as another port).
    std::erase_if(items, [](const TSerialConnItem& item) { return item.port < 1 || item.port > 256; });
    if (items.size() > MaxStoredConnections) items.resize(MaxStoredConnections);
    serial_ = std::move(items);
    serialMarked_ = true;
    SetSetting(Setting_SerialCount, static_cast<int32_t>(serial_.size()));
}

void TSettings::ReplacePredefinedFolders(std::vector<TPredefinedFolderItem> items) {
    for (TPredefinedFolderItem& item : items) {
        // Cut in UTF-16 units, never between the halves of a pair.
        item.path = CutUtf16(item.path, MaxFolderPathChars);
        item.alias = CutUtf16(item.alias, MaxFolderAliasChars);
    }
    folders_ = std::move(items);
    foldersMarked_ = true;
    SetSetting(Setting_PredefFolderCount, static_cast<int32_t>(folders_.size()));
}

// The pointer points into tcp_ and stays valid only until tcp_ is replaced by LoadSettings or
// ReplaceTCPConnections.
const TTCPCheckListItem* TSettings::FindTCPConnection(const std::u16string& name) const {
    for (const TTCPCheckListItem& item : tcp_) {
        if (item.name == name) return &item;
    }
    return nullptr;
}
