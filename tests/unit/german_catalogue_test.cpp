// The German catalogue that ships beside the program translates every interface
// text of the template, keeps each text's mnemonic and the line ends of log texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mo_catalog.h"
#include "obex/result_text.h"

namespace {

// kGermanCatalogue: msgfmt's output for po/de.po; kInterfaceTemplate: po/vantrel.pot.
#include "german_catalogue.inc"

// The msgids of a template: each "msgid" line with its continuation lines, the
// C escapes the templates use (\n \r \t \" \\) undone. The header (empty msgid) is left out.
std::vector<std::string> TemplateMessageIds(const std::string& text) {
    std::vector<std::string> ids;
    std::string current;
    bool inId = false;
    auto unquote = [](const std::string& line) {
        std::string out;
        const size_t first = line.find('"');
        const size_t last = line.rfind('"');
        for (size_t i = first + 1; i < last; ++i) {
            if (line[i] == '\\' && i + 1 < last) {
                const char next = line[++i];
                out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
            } else {
                out.push_back(line[i]);
            }
        }
        return out;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("msgid ", 0) == 0) {
            inId = true;
            current = unquote(line);
        } else if (inId && !line.empty() && line[0] == '"') {
            current += unquote(line);
        } else if (inId) {
            if (!current.empty()) ids.push_back(current);
            inId = false;
        }
    }
    return ids;
}

// The printf conversions of a text in order: "%d of %s" gives {"%d", "%s"}.
std::vector<std::string> Conversions(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && std::string("0123456789.-+ #l").find(text[end]) != std::string::npos) ++end;
        if (end < text.size()) found.push_back(text.substr(at, end - at + 1));
        at = end;
    }
    return found;
}

size_t CountOf(const std::string& text, char c) {
    size_t count = 0;
    for (char each : text) count += each == c ? 1 : 0;
    return count;
}

TEST(GermanCatalogue, TranslatesEveryInterfaceTextOfTheTemplate) {
    TMoCatalog german;
    ASSERT_EQ(german.Parse(kGermanCatalogue, sizeof kGermanCatalogue), TMoLoadResult::Ok);
    const std::vector<std::string> ids = TemplateMessageIds(
        std::string(reinterpret_cast<const char*>(kInterfaceTemplate), sizeof kInterfaceTemplate));
    ASSERT_GT(ids.size(), 80u);
    for (const std::string& id : ids) {
        const std::string* translated = german.Find(id);
        ASSERT_NE(translated, nullptr) << "no German for \"" << id << "\"";
        EXPECT_FALSE(translated->empty()) << id;
        // A text with a mnemonic keeps exactly one; log lines keep their line ends.
        EXPECT_EQ(CountOf(*translated, '&'), CountOf(id, '&')) << id << " -> " << *translated;
        EXPECT_EQ(CountOf(*translated, '\n'), CountOf(id, '\n')) << id;
        EXPECT_EQ(CountOf(*translated, '\r'), CountOf(id, '\r')) << id;
        // Tabs part the columns of a line and the short-cut of a menu item.
        EXPECT_EQ(CountOf(*translated, '\t'), CountOf(id, '\t')) << id;
        // A format keeps its conversions, in order ("%d", "%s", ...).
        EXPECT_EQ(Conversions(*translated), Conversions(id)) << id << " -> " << *translated;
    }
    EXPECT_EQ(german.Count(), ids.size()) << "the catalogue has texts the template lacks";
}

TEST(GermanCatalogue, SpotChecks) {
    TMoCatalog german;
    ASSERT_EQ(german.Parse(kGermanCatalogue, sizeof kGermanCatalogue), TMoLoadResult::Ok);
    EXPECT_EQ(german.Translate("&File"), "&Datei");
    EXPECT_EQ(german.Translate("About Vantrel"), "\xC3\x9C" "ber Vantrel");
    EXPECT_EQ(german.Translate("Disconnected"), "Getrennt");
    EXPECT_EQ(german.Translate("Searching COM%d for %s"), "Suche auf COM%d nach %s");
    EXPECT_EQ(german.Translate("&Serial port"), "&Serieller Anschluss");
    EXPECT_EQ(german.Translate("Invalid port number: %d"), "Ung\xC3\xBCltige Portnummer: %d");
}

// The log's result lines: the phone's answer and our own failures in German, the
// system's message kept in its own words after the translated template.
TEST(GermanCatalogue, ResultTexts) {
    TMoCatalog german;
    ASSERT_EQ(german.Parse(kGermanCatalogue, sizeof kGermanCatalogue), TMoLoadResult::Ok);
    const auto shown = [&](OBEXResult code) {
        const TResultLogWords words = ResultLogWords(code);
        return FillLogWords(german.Translate(words.english), words.fill);
    };
    EXPECT_EQ(shown(0xC4), "Nicht gefunden");
    EXPECT_EQ(shown(0xA0), "Erfolgreich");
    EXPECT_EQ(shown(0x99), "Unbekannte Antwort ");
    EXPECT_EQ(shown(-1460), "Zeit\xC3\xBC" "berschreitung");
    EXPECT_EQ(shown(-87), "fehlgeschlagen, " + SystemErrorText(87));
    EXPECT_EQ(shown(300), "fehlgeschlagen 300");
}

}  // namespace
