// The built-in table of interface languages (catalogue folder code and display
// name) and the look-up that maps a folder name or a user's text to an entry.
// Portable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TLanguageInfo {
    uint8_t identifier;          // running number in table order
    const char16_t* code;        // "en_US"; empty for two entries
    uint8_t rightToLeft;         // 1 for the Arabic entries, "fa_IR" and "he_IL"
    const char16_t* name;        // display name
};

// All 234 entries in table order. Codes repeat with different names; the first
// such entry is the one found.
std::span<const TLanguageInfo> LanguageInfo();

// Walking the table in order: an entry whose code or name equals `text` (ignoring
// ASCII case) is taken at once; otherwise the first entry whose code has "_" after
// its first character and whose language part before it equals `text`.
bool FindLanguage(const std::u16string& text, TLanguageInfo& found);

// One language offered in the settings dialog: a catalogue folder the table knows.
struct TLanguageInfoItem {
    uint8_t identifier;
    std::u16string folderName;   // the code as found on disk
    std::u16string displayName;
};
struct TFolderEntry {
    std::u16string name;
    bool isDirectory;
};
// The entries of the "locale" folder that are folders named by a known language.
std::vector<TLanguageInfoItem> InstalledLanguages(const std::vector<TFolderEntry>& localeEntries);
