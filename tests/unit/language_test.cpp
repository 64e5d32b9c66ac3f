/*
 * Tests for the language table lookup, for listing installed languages from folder entries, and
 * for the MO catalogue reader. The reader is fed msgfmt output in both byte orders, and also
 * catalogues damaged field by field or truncated at every length. A failed parse must leave the
 * catalogue empty, and a lookup that misses falls back to the English text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/language_info.h"
#include "app/mo_catalog.h"
#include "obex/obex_packet.h"

// kLittleEndianCatalogue and kBigEndianCatalogue: msgfmt's output for
// tests/unit/data/catalogue_test.po, made at build time.
#include "mo_test_catalogues.inc"

namespace {

// The table has 234 entries. A search matches a full code case-insensitively ("ZH_tw"), a language
// part ("de" gives the first de_ entry), or a display name ("konkani", which has no code). An
// exact code beats a language part, so "az" finds "az" itself.
TEST(FindLanguage, Table) {
    EXPECT_EQ(LanguageInfo().size(), 234u);
    const struct {
        const char16_t* text;
        bool found;
        const char16_t* code;
        const char16_t* name;
    } cases[] = {
        {u"de", true, u"de_DE", u"German"},                        // first entry of language part "de"
        {u"German (Swiss)", true, u"de_CH", u"German (Swiss)"},
        {u"zh_TW", true, u"zh_TW", u"Chinese"},                    // first of three entries with that code
        {u"ZH_tw", true, u"zh_TW", u"Chinese"},
        {u"en_us", true, u"en_US", u"English (U.S.)"},            // the default setting's spelling
        {u"en", true, u"en_GB", u"English"},
        {u"es", true, u"es_ES", u"Spanish"},
        {u"az", true, u"az", u"Azeri"},                            // an exact code wins over a language part
        {u"sr_RS@latin", true, u"sr_RS@latin", u"Serbian (Latin)"},
        {u"konkani", true, u"", u"Konkani"},                       // by name, though it has no code
        {u"ca_ES@valencia", true, u"ca_ES@valencia", u"Valencian (Southern Catalan)"},
        {u"xx", false, nullptr, nullptr},
        {u"", false, nullptr, nullptr},
        {u"_", false, nullptr, nullptr},
        {u"German (", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        TLanguageInfo info{};
        ASSERT_EQ(FindLanguage(c.text, info), c.found);
        if (!c.found) continue;
        EXPECT_EQ(std::u16string(info.code), c.code);
        EXPECT_EQ(std::u16string(info.name), c.name);
        // identifier is the entry's index, and info.name points into that table entry rather than
        // a copy of it.
        EXPECT_EQ(&LanguageInfo()[info.identifier].name[0], &info.name[0]);
    }
    TLanguageInfo info{};
    ASSERT_TRUE(FindLanguage(u"he_IL", info));
    EXPECT_EQ(info.rightToLeft, 1);
    ASSERT_TRUE(FindLanguage(u"ar_EG", info));
    EXPECT_EQ(info.rightToLeft, 1);
    ASSERT_TRUE(FindLanguage(u"de_DE", info));
    EXPECT_EQ(info.rightToLeft, 0);
}

// Only folder entries are kept, and only those named after a known language, in input order. "."
// and "..", the unknown "xx" and the non-folder "fr_FR" are all dropped. The display name comes
// from the table.
TEST(FindLanguage, InstalledLanguagesAreKnownFolders) {
    const std::vector<TFolderEntry> entries = {
        {u".", true}, {u"..", true}, {u"de", true}, {u"xx", true}, {u"fr_FR", false}, {u"pt_BR", true},
    };
    const std::vector<TLanguageInfoItem> items = InstalledLanguages(entries);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].folderName, u"de");
    EXPECT_EQ(items[0].displayName, u"German");
    EXPECT_EQ(items[1].folderName, u"pt_BR");
    EXPECT_EQ(items[1].displayName, u"Portuguese (Brazilian)");
    EXPECT_TRUE(InstalledLanguages({}).empty());
}

// Find returns null for anything without a translation, including the empty header id and a bare
// text that exists only with a context. Translate returns the input unchanged in that case. A
// context joins the text with the 0x04 byte, and a plural entry is found by its singular form.
// Count excludes the header.
void ExpectTestCatalogue(const TMoCatalog& catalog) {
    ASSERT_NE(catalog.Find("&Connect"), nullptr);
    EXPECT_EQ(*catalog.Find("&Connect"), "&Verbinden");
    EXPECT_EQ(catalog.Translate("Could not connect to the remote device"), "Keine Verbindung zum Gerät möglich");
    EXPECT_EQ(catalog.Translate("Invalid port number: %d"), "Ungültige Portnummer: %d");
    EXPECT_EQ(catalog.Translate("%d file"), "%d Datei");                   // plural: first form
    EXPECT_EQ(catalog.Translate("menu\x04View"), "Ansicht");               // context and text
    EXPECT_EQ(catalog.Find("View"), nullptr);
    EXPECT_EQ(catalog.Find("Settings"), nullptr);                          // left untranslated
    EXPECT_EQ(catalog.Translate("Settings"), "Settings");
    EXPECT_EQ(catalog.Find(""), nullptr);                                  // the header is no text
    EXPECT_EQ(catalog.Count(), 6u);
}

TEST(MoCatalog, ReadsWhatMsgfmtWritesInBothByteOrders) {
    TMoCatalog little;
    ASSERT_EQ(little.Parse(kLittleEndianCatalogue, sizeof kLittleEndianCatalogue), TMoLoadResult::Ok);
    ExpectTestCatalogue(little);
    TMoCatalog big;
    ASSERT_EQ(big.Parse(kBigEndianCatalogue, sizeof kBigEndianCatalogue), TMoLoadResult::Ok);
    ExpectTestCatalogue(big);
    EXPECT_EQ(kBigEndianCatalogue[0], 0x95);   // the big-endian file really is one
}

// Writes a word low byte first, matching the little-endian catalogue being damaged.
void PutU32(std::vector<uint8_t>& data, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) data[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads a word low byte first, building it from the highest byte down.
uint32_t GetU32(const std::vector<uint8_t>& data, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | data[offset + static_cast<size_t>(i)];
    return value;
}

// The header words are the magic, revision, count, and the offsets of the originals and
// translations tables at 0, 4, 8, 12 and 16. Each table entry is a length followed by an offset,
// so originals + 8 and originals + 12 hit the second original's length and offset.
TEST(MoCatalog, DamagedCataloguesAreRefusedWhole) {
    const std::vector<uint8_t> good(kLittleEndianCatalogue, kLittleEndianCatalogue + sizeof kLittleEndianCatalogue);
    const uint32_t originals = GetU32(good, 12);
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
        TMoLoadResult result;
    };
    const Damage damages[] = {
        {"magic", 0, 0x12345678, TMoLoadResult::BadMagic},
        {"major revision 2", 4, 0x00020000, TMoLoadResult::BadRevision},
        {"huge count", 8, 0xFFFFFFFF, TMoLoadResult::BadTable},
        {"originals past the end", 12, 0xFFFFFFF0, TMoLoadResult::BadTable},
        {"translations past the end", 16, static_cast<uint32_t>(good.size()), TMoLoadResult::BadTable},
        {"string length past the end", originals + 8, 0xFFFFFFFF, TMoLoadResult::BadString},
        {"string offset past the end", originals + 12, static_cast<uint32_t>(good.size()), TMoLoadResult::BadString},
        {"string offset wrapping", originals + 12, 0xFFFFFFFE, TMoLoadResult::BadString},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> data = good;
        PutU32(data, d.offset, d.value);
        TMoCatalog catalog;
        // A good file is loaded first, so the Count of 0 below proves that a failed Parse discards
        // earlier contents as well as anything half-read.
        ASSERT_EQ(catalog.Parse(kLittleEndianCatalogue, sizeof kLittleEndianCatalogue), TMoLoadResult::Ok);
        EXPECT_EQ(catalog.Parse(data.data(), data.size()), d.result);
        EXPECT_EQ(catalog.Count(), 0u);   // nothing half-read stays
    }
    // A string whose zero byte is gone (its length runs one byte further).
    {
        std::vector<uint8_t> data = good;
        // Lengthening the second original by one makes its string end on a byte that is not zero.
        PutU32(data, originals + 8, GetU32(good, originals + 8) + 1);
        TMoCatalog catalog;
        EXPECT_EQ(catalog.Parse(data.data(), data.size()), TMoLoadResult::BadString);
    }
    // Every truncation is refused or read within bounds; none crashes.
    for (size_t size = 0; size < good.size(); ++size) {
        TMoCatalog catalog;
        const TMoLoadResult result = catalog.Parse(good.data(), size);
        if (size < 20) {
            EXPECT_EQ(result, TMoLoadResult::TooShort);
        }
        EXPECT_NE(result, TMoLoadResult::Ok) << size;
    }
    TMoCatalog empty;
    // A null buffer of size 0 counts as too short. An empty catalogue still translates by
    // returning its input.
    EXPECT_EQ(empty.Parse(nullptr, 0), TMoLoadResult::TooShort);
    EXPECT_EQ(empty.Translate("x"), "x");
}

}  // namespace
