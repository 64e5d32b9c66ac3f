/*
 * Checks the local browser's model helpers case by case, with no file system involved:
 * TBrowseHistory's back and forward moves, drop-down lists and trimming to a capacity; new-folder
 * naming, file-name validity and virtual shell paths; count and size texts; row ordering and
 * prefix search; and the choice of start folder and view style from stored setting numbers. Folder
 * existence comes from a lambda over a fixed set, so each case depends only on its table row.
 */
#include "app/local_browser_model.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Keeps only the low byte of each unit, for failure messages; characters beyond Latin-1 print
// garbled.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(LocalHistory, BackForwardAndAVisitDropsTheEntriesAhead) {
    TBrowseHistory<std::u16string> history;
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.GoBack(), nullptr);
    // Four visits with the last repeated leave three entries, with the current one C:\a\b at index
    // 2.
    for (const char16_t* place : {u"C:\\", u"C:\\a", u"C:\\a\\b", u"C:\\a\\b"}) history.Visit(place);
    EXPECT_EQ(history.Entries().size(), 3u) << "visiting the current place again adds nothing";
    EXPECT_EQ(*history.GoBack(), u"C:\\a");
    EXPECT_EQ(history.BackEntries(), std::vector<std::u16string>({u"C:\\"}));
    EXPECT_EQ(history.ForwardEntries(), std::vector<std::u16string>({u"C:\\a\\b"}));
    EXPECT_EQ(*history.GoForward(), u"C:\\a\\b");
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.GoForward(), nullptr);
    EXPECT_EQ(*history.Current(), u"C:\\a\\b") << "a refused move stays put";
    // Two back, then a new place: the two entries ahead are gone.
    EXPECT_EQ(*history.GoBack(2), u"C:\\");
    EXPECT_EQ(history.GoBack(1), nullptr);
    history.Visit(u"D:\\");
    EXPECT_EQ(history.Entries(), std::vector<std::u16string>({u"C:\\", u"D:\\"}));
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_TRUE(history.CanGoBack());
}

TEST(LocalHistory, DropDownsListMostRecentFirstBackAndInOrderForward) {
    TBrowseHistory<int> history;
    for (int place = 1; place <= 5; ++place) history.Visit(place);
    history.GoBack(2);  // at 3
    // At 3 after visiting 1 to 5, BackEntries lists the nearest first and ForwardEntries the next
    // first.
    EXPECT_EQ(history.BackEntries(), std::vector<int>({2, 1}));
    EXPECT_EQ(history.ForwardEntries(), std::vector<int>({4, 5}));
    // Item k of a drop-down is k + 1 steps.
    EXPECT_EQ(*history.GoBack(2), 1);
    EXPECT_EQ(*history.GoForward(4), 5);
    EXPECT_EQ(history.GoForward(1), nullptr);
    EXPECT_EQ(history.GoBack(5), nullptr);
    EXPECT_EQ(history.GoBack(0), nullptr);
}

TEST(LocalHistory, KeepsOnlyTheNewestUpToItsCapacity) {
    // With capacity 3, seven visits keep only the newest three, and the current entry stays the
    // newest.
    TBrowseHistory<int> history(3);
    for (int place = 1; place <= 7; ++place) history.Visit(place);
    EXPECT_EQ(history.Entries(), std::vector<int>({5, 6, 7}));
    EXPECT_EQ(*history.Current(), 7);
    EXPECT_EQ(history.BackEntries(), std::vector<int>({6, 5}));
    // Without an argument the capacity is kLocalHistoryCapacity; after 200 visits the oldest kept
    // is 200 minus that capacity, which the test takes to be below 200.
    TBrowseHistory<int> standard;
    for (int place = 0; place < 200; ++place) standard.Visit(place);
    EXPECT_EQ(standard.Entries().size(), kLocalHistoryCapacity);
    EXPECT_EQ(standard.Entries().front(), 200 - static_cast<int>(kLocalHistoryCapacity));
}

TEST(LocalNames, NewFolderTakesTheFirstFreeNumber) {
    struct TCase { std::set<std::u16string> taken; std::u16string expected; };
    const std::vector<TCase> cases = {
        {{}, u"New Folder"},
        {{u"New Folder"}, u"New Folder (2)"},
        {{u"New Folder", u"New Folder (2)", u"New Folder (3)"}, u"New Folder (4)"},
        {{u"New Folder", u"New Folder (3)"}, u"New Folder (2)"},
        {{u"New Folder (2)"}, u"New Folder"},
    };
    // The base name is used when free; otherwise " (n)" is tried from 2 upward and the first free
    // n wins, so a gap at (2) is taken before (4), and a taken (2) alone leaves the base name
    // usable.
    for (const TCase& c : cases) {
        const std::u16string name =
            UniqueNewFolderName(u"New Folder", [&](const std::u16string& n) { return c.taken.count(n) != 0; });
        EXPECT_EQ(name, c.expected) << Narrow(c.expected);
    }
    EXPECT_EQ(UniqueNewFolderName(u"Neuer Ordner", [](const std::u16string& n) { return n == u"Neuer Ordner"; }),
              u"Neuer Ordner (2)");
    // When the predicate reports every name taken the result is an empty string, so the search
    // ends.
    EXPECT_EQ(UniqueNewFolderName(u"X", [](const std::u16string&) { return true; }), u"")
        << "all taken: no name rather than an endless search";
}

TEST(LocalNames, OnlyNamesThatStayInTheFolderAreValid) {
    struct TCase { std::u16string name; bool valid; };
    const std::vector<TCase> cases = {
        {u"report.txt", true},   {u"New Folder (2)", true}, {u"Ärger ЖЖ", true}, {u".profile", true},
        {u"console", true},      {u"COM10", true},          {u"nullish.txt", true},
        {u"", false},            {u".", false},             {u"..", false},      {u"a\\b", false},
        {u"a/b", false},         {u"C:x", false},           {u"a*", false},      {u"a?", false},
        {u"\"q\"", false},       {u"<a>", false},           {u"a|b", false},     {u"tab\there", false},
        {u"trailing.", false},   {u"trailing ", false},     {u"CON", false},     {u"nul.txt", false},
        {u"Aux", false},         {u"prn.tar.gz", false},    {u"com1", false},    {u"LPT9.log", false},
    };
    // Refused: empty, "." and "..", path separators and colons, wildcards, quotes, angle brackets
    // and pipes, control characters such as tab, a trailing dot or space, and device names in any
    // case even with an extension (nul.txt, prn.tar.gz, LPT9.log). Names that only begin with a
    // device name (console, nullish.txt), COM10, non-ASCII letters and a leading dot stay valid.
    for (const TCase& c : cases) EXPECT_EQ(IsValidLocalFileName(c.name), c.valid) << Narrow(c.name);
}

TEST(LocalNames, VirtualShellPathsStartWithTwoColons) {
    struct TCase { std::u16string path; bool isVirtual; };
    const std::vector<TCase> cases = {
        {u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", true},
        {u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}", true},
        {u"C:\\users", false}, {u"\\\\server\\share", false}, {u":", false}, {u"", false}, {u"C::", false},
    };
    // A path is virtual only when its first two characters are "::"; a lone colon, an empty path
    // and "C::" are not.
    for (const TCase& c : cases) EXPECT_EQ(IsVirtualShellPath(c.path), c.isVirtual) << Narrow(c.path);
}

TEST(LocalTexts, CountsAndSizes) {
    // FormatCount replaces %d with the decimal count wherever it sits and leaves a pattern without
    // %d unchanged.
    EXPECT_EQ(FormatCount(u"%d objects", 0), u"0 objects");
    EXPECT_EQ(FormatCount(u"%d objects selected", 12345), u"12345 objects selected");
    EXPECT_EQ(FormatCount(u"Objekte: %d", 7), u"Objekte: 7");
    EXPECT_EQ(FormatCount(u"no number", 7), u"no number");
    struct TCase { uint64_t bytes; char16_t separator; std::u16string text; };
    // Sizes round up to whole kilobytes: 1025 bytes is 2 KB, 0 stays 0 KB, and 5000000000 / 1024 =
    // 4882812.5 becomes 4,882,813. The separator groups three digits and 0 means none. UINT64_MAX
    // rounds up to 2^64 / 1024 = 18,014,398,509,481,984 without overflowing.
    const std::vector<TCase> cases = {
        {0, u',', u"0 KB"},           {1, u',', u"1 KB"},          {1024, u',', u"1 KB"},
        {1025, u',', u"2 KB"},        {1048576, u',', u"1,024 KB"}, {1048576, u'.', u"1.024 KB"},
        {1048576, 0, u"1024 KB"},     {999 * 1024, u',', u"999 KB"}, {5000000000ull, u',', u"4,882,813 KB"},
        {UINT64_MAX, u',', u"18,014,398,509,481,984 KB"},
    };
    for (const TCase& c : cases) EXPECT_EQ(LocalSizeText(c.bytes, c.separator), c.text) << c.bytes;
}

TEST(LocalRows, NamesCompareIgnoringCaseAndNumbersByValue) {
    struct TCase { std::u16string a, b; int sign; };
    // Runs of digits compare by value, so file2 < file10, x007 equals x7 and x08 > x7; letters
    // compare without case, Ä and ä included. A 23-digit run still orders below a 24-digit one,
    // beyond 64-bit range. After img1, '.' sorts before 'a', and an empty name sorts first.
    const std::vector<TCase> cases = {
        {u"file2", u"file10", -1}, {u"File10", u"file9", 1},  {u"abc", u"ABC", 0},   {u"a", u"ab", -1},
        {u"x007", u"x7", 0},       {u"x08", u"x7", 1},        {u"Äpfel", u"äpfel", 0}, {u"b", u"A", 1},
        {u"img1.jpg", u"img1a.jpg", -1},                       {u"", u"a", -1},
        {u"99999999999999999999999", u"100000000000000000000000", -1},
    };
    for (const TCase& c : cases) {
        const int result = CompareNamesLogically(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << Narrow(c.a) << " vs " << Narrow(c.b);
    }
}

// Sorts a copy of the rows with LocalRowLess as the strict ordering and returns their names in the
// resulting order.
std::vector<std::u16string> SortedNames(std::vector<TLocalRow> rows, TLocalSortColumn column, bool ascending) {
    std::sort(rows.begin(), rows.end(),
              [&](const TLocalRow& a, const TLocalRow& b) { return LocalRowLess(a, b, column, ascending); });
    std::vector<std::u16string> names;
    for (const TLocalRow& row : rows) names.push_back(row.name);
    return names;
}

TEST(LocalRows, FoldersFirstThenTheColumnThenTheName) {
    // Each row gives the name, the folder flag, the size, the modified value and the type text.
    const std::vector<TLocalRow> rows = {
        {u"b.txt", false, 300, 20, u"Text Document"},
        {u"Zeta", true, 0, 10, u"File folder"},
        {u"a.jpg", false, 300, 30, u"JPEG image"},
        {u"alpha", true, 0, 40, u"File folder"},
        {u"c10.txt", false, 5, 10, u"Text Document"},
        {u"c9.txt", false, 7000, 40, u"Text Document"},
    };
    struct TCase { TLocalSortColumn column; bool ascending; std::vector<std::u16string> order; };
    // Folders come first in both directions. Ties on the column fall back to the name in the
    // column's direction: ascending Size puts a.jpg before b.txt at 300 bytes each, descending
    // puts b.txt first. Names compare logically, so c9.txt precedes c10.txt ascending, and Type
    // puts JPEG image before Text Document.
    const std::vector<TCase> cases = {
        {TLocalSortColumn::Name, true, {u"alpha", u"Zeta", u"a.jpg", u"b.txt", u"c9.txt", u"c10.txt"}},
        {TLocalSortColumn::Name, false, {u"Zeta", u"alpha", u"c10.txt", u"c9.txt", u"b.txt", u"a.jpg"}},
        {TLocalSortColumn::Size, true, {u"alpha", u"Zeta", u"c10.txt", u"a.jpg", u"b.txt", u"c9.txt"}},
        {TLocalSortColumn::Size, false, {u"Zeta", u"alpha", u"c9.txt", u"b.txt", u"a.jpg", u"c10.txt"}},
        {TLocalSortColumn::Type, true, {u"alpha", u"Zeta", u"a.jpg", u"b.txt", u"c9.txt", u"c10.txt"}},
        {TLocalSortColumn::Modified, true, {u"Zeta", u"alpha", u"c10.txt", u"b.txt", u"a.jpg", u"c9.txt"}},
        {TLocalSortColumn::Modified, false, {u"alpha", u"Zeta", u"c9.txt", u"a.jpg", u"b.txt", u"c10.txt"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SortedNames(rows, c.column, c.ascending), c.order)
            << "column " << static_cast<int>(c.column) << (c.ascending ? " ascending" : " descending");
    }
}

TEST(LocalRows, IncrementalSearchFindsTheNextNameStartingWithTheTypedText) {
    std::vector<TLocalRow> rows;
    for (const char16_t* name : {u"Documents", u"data.bin", u"Downloads", u"music", u"do", u"Übersicht"}) {
        rows.push_back({name, false, 0, 0, u""});
    }
    struct TCase { std::u16string typed; size_t start; int found; };
    // The search begins at start, wraps past the end to the first row and compares without case, Ü
    // and ü included; a start past the rows (99) still finds row 0. From row 4, "dow" skips "do"
    // as too short and Übersicht, wraps and finds Downloads at 2. Empty typed text, no match and
    // no rows give -1.
    const std::vector<TCase> cases = {
        {u"d", 0, 0},   {u"d", 1, 1},    {u"D", 2, 2},   {u"d", 3, 4},  {u"d", 5, 0},  {u"dow", 0, 2},
        {u"DOWN", 3, 2}, {u"mus", 0, 3}, {u"x", 0, -1},  {u"", 0, -1},  {u"üb", 0, 5}, {u"d", 99, 0},
        // A name shorter than the typed text is no match ("do" for "dow").
        {u"dow", 4, 2}, {u"downloads-old", 0, -1},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FindRowByPrefix(rows, c.typed, c.start), c.found) << Narrow(c.typed) << " from " << c.start;
    }
    EXPECT_EQ(FindRowByPrefix({}, u"a", 0), -1);
}

TEST(LocalStart, ChosenFromTheSettings) {
    const std::set<std::u16string> folders = {u"C:\\start", u"C:\\last"};
    auto exists = [&](const std::u16string& path) { return folders.count(path) != 0; };
    using TKind = TLocalStart::TKind;
    struct TCase {
        int startupIn; std::u16string directory; int isSF; int sf; std::u16string pathBrowse;
        TKind kind; std::u16string folder; TSpecialFolder special;
    };
    // Mode 1 opens the configured directory when it exists, else the default location; in these
    // cases the special-folder setting plays no part. Mode 2 opens the special folder when isSF is
    // set and its number is known (16, 17, 18, 26), even with a last folder present; otherwise the
    // last browsed folder if it exists, else the default. Mode 0 opens the last browsed folder.
    const std::vector<TCase> cases = {
        {1, u"C:\\start", 1, 17, u"C:\\last", TKind::Folder, u"C:\\start", TSpecialFolder::Desktop},
        {1, u"C:\\gone", 1, 17, u"C:\\last", TKind::DefaultLocation, u"", TSpecialFolder::Desktop},
        {1, u"", 0, 17, u"C:\\last", TKind::DefaultLocation, u"", TSpecialFolder::Desktop},
        {2, u"C:\\start", 0, 17, u"C:\\last", TKind::Folder, u"C:\\last", TSpecialFolder::Desktop},
        {2, u"C:\\start", 0, 17, u"C:\\gone", TKind::DefaultLocation, u"", TSpecialFolder::Desktop},
        {2, u"", 1, 16, u"", TKind::Special, u"", TSpecialFolder::Desktop},
        {2, u"", 1, 17, u"C:\\last", TKind::Special, u"", TSpecialFolder::DesktopDirectory},
        {2, u"", 1, 18, u"", TKind::Special, u"", TSpecialFolder::Computer},
        {2, u"", 1, 26, u"", TKind::Special, u"", TSpecialFolder::Network},
        // An unknown special number falls back to the last folder, then the default.
        {2, u"", 1, 99, u"C:\\last", TKind::Folder, u"C:\\last", TSpecialFolder::Desktop},
        {2, u"", 1, 99, u"", TKind::DefaultLocation, u"", TSpecialFolder::Desktop},
        {0, u"", 0, 0, u"C:\\last", TKind::Folder, u"C:\\last", TSpecialFolder::Desktop},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const TLocalStart start = ChooseLocalStart(c.startupIn, c.directory, c.isSF, c.sf, c.pathBrowse, exists);
        EXPECT_EQ(start.kind, c.kind) << "case " << i;
        EXPECT_EQ(start.folder, c.folder) << "case " << i;
        if (c.kind == TKind::Special) {
            EXPECT_EQ(start.special, c.special) << "case " << i;
        }
    }
}

TEST(LocalStart, SpecialFolderNumbersRoundTripAndViewStylesAreClamped) {
    // Only 16, 17, 18 and 26 map to a special folder, and NumberOfSpecialFolder gives each back;
    // their neighbours and negatives map to none.
    for (int number : {16, 17, 18, 26}) {
        const std::optional<TSpecialFolder> folder = SpecialFolderFromNumber(number);
        ASSERT_TRUE(folder.has_value()) << number;
        EXPECT_EQ(NumberOfSpecialFolder(*folder), number);
    }
    for (int number : {-1, 0, 15, 19, 25, 27}) EXPECT_FALSE(SpecialFolderFromNumber(number).has_value()) << number;
    struct TCase { int stored; TLocalViewStyle style; };
    // Stored view styles 0 to 6 map in order; anything outside that range, such as 7, -1 or 1000,
    // falls back to LocalView_Details.
    const std::vector<TCase> cases = {{0, LocalView_Icons},      {1, LocalView_SmallIcons}, {2, LocalView_List},
                                      {3, LocalView_Details},    {4, LocalView_Thumbnails}, {5, LocalView_Tiles},
                                      {6, LocalView_Filmstrip},  {7, LocalView_Details},    {-1, LocalView_Details},
                                      {1000, LocalView_Details}};
    for (const TCase& c : cases) EXPECT_EQ(LocalViewStyleFromNumber(c.stored), c.style) << c.stored;
}

}  // namespace
