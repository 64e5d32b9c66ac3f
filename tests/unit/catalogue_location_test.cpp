/*
 * Checks how a locale code turns into the folders searched for its message catalogue. The
 * candidates run from the whole code, then without the @ part, then without the _ region. A code
 * that could name a path outside the locale folder gives no candidates. The relative path follows
 * the gettext locale\code\LC_MESSAGES layout.
 */
#include "app/catalogue_location.h"

#include <gtest/gtest.h>

namespace {

struct TCandidatesCase {
    const char16_t* code;
    std::vector<std::u16string> expected;
};

TEST(CatalogueLocation, CandidatesGoFromTheWholeCodeToTheLanguage) {
    const TCandidatesCase cases[] = {
        {u"de", {u"de"}},
        {u"de_DE", {u"de_DE", u"de"}},
        {u"en_us", {u"en_us", u"en"}},
        {u"sr_RS@latin", {u"sr_RS@latin", u"sr_RS", u"sr"}},
        {u"ca_ES@valencia", {u"ca_ES@valencia", u"ca_ES", u"ca"}},
        {u"ast", {u"ast"}},
        // An underscore first leaves no language part to fall back to.
        {u"_DE", {u"_DE"}},
    };
    for (const TCandidatesCase& c : cases) {
        EXPECT_EQ(CatalogueFolderCandidates(c.code), c.expected) << std::string(c.code, c.code + std::u16string(c.code).size());
    }
}

TEST(CatalogueLocation, CodesThatCouldLeaveTheLocaleFolderGiveNoCandidates) {
    // Empty, dot and dot-dot codes, separators, a drive prefix and a code with an embedded NUL
    // (the 4-character string) all give an empty list.
    for (const std::u16string& code : {std::u16string(u""), std::u16string(u"."), std::u16string(u".."),
                                      std::u16string(u"..\\..\\Windows"), std::u16string(u"de/../../x"),
                                      std::u16string(u"C:de"), std::u16string(u"de\0x", 4)}) {
        EXPECT_TRUE(CatalogueFolderCandidates(code).empty()) << code.size();
    }
}

TEST(CatalogueLocation, RelativePathIsTheGettextLayout) {
    EXPECT_EQ(CatalogueRelativePath(u"de"), u"locale\\de\\LC_MESSAGES\\default.mo");
}

}  // namespace
