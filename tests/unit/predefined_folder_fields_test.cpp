/*
 * Checks how a predefined folder's two text fields become a stored entry.
 * PredefinedFolderFieldsComplete accepts the pair only when both path and alias still have text
 * after spaces and tabs are trimmed. PredefinedFolderFromFields trims both fields, then cuts them
 * to MaxFolderPathChars and MaxFolderAliasChars UTF-16 units, and it drops a surrogate pair that
 * would be split at the limit.
 */
#include "app/predefined_folder_fields.h"

#include <gtest/gtest.h>

namespace {

// One case: the path and alias as typed, and whether the pair should count as complete.
struct TFieldsCase {
    const char16_t* path;
    const char16_t* alias;
    bool complete;
};

TEST(PredefinedFolderFields, OkNeedsBothFieldsAfterTrimming) {
    const TFieldsCase cases[] = {
        {u"", u"", false},
        {u"Pictures", u"", false},
        {u"", u"Photos", false},
        {u"   ", u"Photos", false},
        {u"Pictures", u" \t ", false},
        {u"Pictures", u"Photos", true},
        {u" Pictures\\Camera ", u" x", true},
        {u"\u0424\u043e\u0442\u043e", u"\u5199\u771f", true},
    };
    for (const TFieldsCase& c : cases) {
        EXPECT_EQ(PredefinedFolderFieldsComplete(c.path, c.alias), c.complete)
            << "path \"" << std::u16string(c.path).size() << " units\"";
    }
}

TEST(PredefinedFolderFields, StoredEntryIsTrimmed) {
    const TPredefinedFolderItem item = PredefinedFolderFromFields(u"  Pictures\\Camera\t", u" My photos ");
    EXPECT_EQ(item.path, u"Pictures\\Camera");
    EXPECT_EQ(item.alias, u"My photos");
}

TEST(PredefinedFolderFields, LongFieldsAreCutToTheStoredLimits) {
    // Inputs of 300 and 80 units are longer than both limits, so each comes back as exactly the
    // limit's length. The second call shows that a field already at the limit is kept whole.
    const TPredefinedFolderItem item = PredefinedFolderFromFields(std::u16string(300, u'p'), std::u16string(80, u'a'));
    EXPECT_EQ(item.path, std::u16string(MaxFolderPathChars, u'p'));
    EXPECT_EQ(item.alias, std::u16string(MaxFolderAliasChars, u'a'));
    const TPredefinedFolderItem exact =
        PredefinedFolderFromFields(std::u16string(MaxFolderPathChars, u'p'), std::u16string(MaxFolderAliasChars, u'a'));
    EXPECT_EQ(exact.path.size(), MaxFolderPathChars);
    EXPECT_EQ(exact.alias.size(), MaxFolderAliasChars);
}

TEST(PredefinedFolderFields, CutNeverSplitsASurrogatePair) {
    // U+1F4F7 (camera) is the pair D83D DCF7; here its first half would be unit 63.
    std::u16string alias(MaxFolderAliasChars - 1, u'a');
    alias += u"\U0001F4F7";
    const TPredefinedFolderItem item = PredefinedFolderFromFields(u"Pictures", alias);
    // The whole pair is dropped, so the alias is 63 'a's and no lone high surrogate is left
    // behind.
    EXPECT_EQ(item.alias, std::u16string(MaxFolderAliasChars - 1, u'a'));
    // A pair that fits whole stays.
    std::u16string fits(MaxFolderAliasChars - 2, u'a');
    fits += u"\U0001F4F7";
    EXPECT_EQ(PredefinedFolderFromFields(u"Pictures", fits).alias, fits);
}

}  // namespace
