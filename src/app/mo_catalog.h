// A reader of GNU gettext ".mo" catalogues (as msgfmt writes them), either byte
// order, every offset and length checked against the file before it is used. The
// interface texts are looked up by their English text (msgid). Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

enum class TMoLoadResult : uint8_t {
    Ok,
    TooShort,       // smaller than the header
    BadMagic,       // not a catalogue
    BadRevision,    // a major revision this reader does not know
    BadTable,       // a string table outside the file
    BadString,      // a string outside the file or not ended by its zero byte
};

class TMoCatalog {
public:
    // Replaces the contents with the catalogue in `data`. On failure the catalogue
    // is left empty.
    TMoLoadResult Parse(const uint8_t* data, size_t size);

    // The translation of `msgid` (its first form when it has plural forms), or null.
    // The header entry (empty msgid) is not a translation.
    const std::string* Find(std::string_view msgid) const;
    // The translation, or `msgid` itself when the catalogue has none.
    std::string Translate(const std::string& msgid) const;
    size_t Count() const { return translations_.size(); }

private:
    std::unordered_map<std::string, std::string> translations_;
};

// The largest catalogue file read (interface texts: a few hundred KiB at most).
constexpr int64_t LargestMoCatalogue = 16 << 20;
// Reads and parses a catalogue file through the local file layer.
TMoLoadResult LoadMoCatalogue(const std::u16string& path, TMoCatalog& catalog, bool& fileFound);
