// The phone pane's model: service tables, cell texts, sort order, the "Get a file"
// name rule, the delete question, and the folder changes against a scripted phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/remote_view_model.h"
#include "test_peer.h"

namespace {

using namespace vtest;

// Builds ASCII text for failure messages only. Every unit at or above 0x80, including each half of
// a surrogate pair, becomes '?'.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Sets only year to second; with the defaults, Date(2021, 5, 1) means midnight of that day.
TSystemTime Date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
    TSystemTime t;
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    return t;
}

// Builds a listing entry from kind, name and size; every other field keeps its default-constructed
// value.
TFolderListItem Item(TFolderListItemKind kind, const std::u16string& name, int32_t size = 0) {
    TFolderListItem item;
    item.Kind = kind;
    item.Name = name;
    item.Size = size;
    return item;
}

// ---------------------------------------------------------------------------
// What each service shows and enables.

struct TServiceCase {
    TOBEXService service;
    TPhoneFolderLayout layout;
    // Number of columns the service's view has; nine for the file and message layouts, two for the
    // phonebook.
    size_t columns;
    // Number of fixed folder entries the view offers: six for Message Access, ten for Phonebook
    // Access, none for the file services.
    size_t folders;
    int tileLines;
    // Refresh, view style, root/parent, change/create/path box, push message, delete, copy/move
    bool refresh, rootParent, changeCreate, push, del, copyMove;
};

// Parameterised fixture; each TServiceCase row below runs the test once.
class RemoteServiceView : public ::testing::TestWithParam<TServiceCase> {};

// One flag covers each of these groups: Refresh and ViewStyle; Root and Parent; ChangeFolder,
// CreateFolder and PathBox. The members of a group must stay enabled or disabled together.
TEST_P(RemoteServiceView, LayoutColumnsFoldersAndActions) {
    const TServiceCase& c = GetParam();
    const TServiceView view = InitServiceView(c.service);
    EXPECT_EQ(c.layout, view.Layout);
    EXPECT_EQ(c.columns, view.Columns.size());
    EXPECT_EQ(c.folders, view.Folders.size());
    EXPECT_EQ(c.tileLines, view.TileLines);
    const TRemoteViewActions& a = view.Actions;
    EXPECT_EQ(c.refresh, a.Refresh);
    EXPECT_EQ(c.refresh, a.ViewStyle);
    EXPECT_EQ(c.rootParent, a.Root);
    EXPECT_EQ(c.rootParent, a.Parent);
    EXPECT_EQ(c.changeCreate, a.ChangeFolder);
    EXPECT_EQ(c.changeCreate, a.CreateFolder);
    EXPECT_EQ(c.changeCreate, a.PathBox);
    EXPECT_EQ(c.push, a.PushMessage);
    EXPECT_EQ(c.del, a.Delete);
    EXPECT_EQ(c.copyMove, a.CopyMove);
}

// Among these services, Object Push enables nothing and only Siemens Data Exchange enables copy
// and move. Only Message Access can push a message. Image Pull keeps refresh and delete but loses
// every folder move.
INSTANTIATE_TEST_SUITE_P(
    Services, RemoteServiceView,
    ::testing::Values(
        TServiceCase{OBEXService_FolderBrowsing, TPhoneFolderLayout::Files, 9, 0, 3, true, true, true, false, true, false},
        TServiceCase{OBEXService_NokiaPCCS, TPhoneFolderLayout::Files, 9, 0, 3, true, true, true, false, true, false},
        TServiceCase{OBEXService_SiemensDataExchange, TPhoneFolderLayout::Files, 9, 0, 3, true, true, true, false, true, true},
        TServiceCase{OBEXService_SharpPCSoftware, TPhoneFolderLayout::Files, 9, 0, 3, true, true, true, false, true, false},
        TServiceCase{OBEXService_ImagePull, TPhoneFolderLayout::Files, 9, 0, 3, true, false, false, false, true, false},
        TServiceCase{OBEXService_MessageAccess, TPhoneFolderLayout::Messages, 9, 6, 2, true, true, false, true, true, false},
        TServiceCase{OBEXService_PhonebookAccess, TPhoneFolderLayout::Phonebook, 2, 10, 2, true, true, false, false, false, false},
        TServiceCase{OBEXService_ObjectPush, TPhoneFolderLayout::Files, 9, 0, 3, false, false, false, false, false, false}));

TEST(RemoteServiceViewColumns, CaptionsWidthsAndTheRightAlignedSize) {
    struct TExpected { TOBEXService service; std::vector<std::pair<std::u16string, int>> columns; };
    const std::vector<TExpected> table = {
        {OBEXService_FolderBrowsing,
         {{u"Name", 160}, {u"Size", 80}, {u"Type", 120}, {u"Date Modified", 120}, {u"Date Created", 120},
          {u"Date Accessed", 120}, {u"User Permission", 100}, {u"Group Permission", 100}, {u"Description", 120}}},
        {OBEXService_MessageAccess,
         {{u"Handle", 120}, {u"Subject", 300}, {u"Type", 60}, {u"Date Time", 120}, {u"Size", 60},
          {u"Sender Name", 120}, {u"Sender Addressing", 120}, {u"Recipient Name", 120},
          {u"Recipient Addressing", 120}}},
        {OBEXService_PhonebookAccess, {{u"Handle", 80}, {u"Name", 240}}},
    };
    for (const TExpected& expected : table) {
        const TServiceView view = InitServiceView(expected.service);
        ASSERT_EQ(expected.columns.size(), view.Columns.size());
        for (size_t i = 0; i < view.Columns.size(); ++i) {
            const TRemoteColumn& column = view.Columns[i];
            EXPECT_EQ(expected.columns[i].first, column.Caption) << i;
            EXPECT_EQ(expected.columns[i].second, column.Width) << Narrow(column.Caption);
            // RightAligned must be true exactly when the caption is "Size": column 1 for files,
            // column 4 for messages, and no column for the phonebook.
            EXPECT_EQ(expected.columns[i].first == u"Size", column.RightAligned) << Narrow(column.Caption);
        }
    }
    // These two checks pin the order of the fixed folder tables: the inbox is the second Message
    // Access folder, and "SIM1 Phonebook" is the sixth Phonebook Access folder.
    EXPECT_EQ(u"telecom/msg/inbox", InitServiceView(OBEXService_MessageAccess).Folders[1].Path);
    EXPECT_EQ(u"SIM1 Phonebook", InitServiceView(OBEXService_PhonebookAccess).Folders[5].Caption);
}

TEST(RemoteViewStyle, StoredNumbersOutsideTheMenuFallBackToDetails) {
    // Values 0 to 3 map straight to the first four styles and 5 maps to Tiles. The value 4 is not
    // a menu entry, so it falls back to Details, as do 6 and -1.
    const std::vector<std::pair<int32_t, TRemoteViewStyle>> table = {
        {0, RemoteViewStyle_Icons}, {1, RemoteViewStyle_SmallIcons}, {2, RemoteViewStyle_List},
        {3, RemoteViewStyle_Details}, {5, RemoteViewStyle_Tiles}, {4, RemoteViewStyle_Details},
        {6, RemoteViewStyle_Details}, {-1, RemoteViewStyle_Details}};
    for (const auto& [stored, style] : table) EXPECT_EQ(style, RemoteViewStyleFromSetting(stored)) << stored;
}

// ---------------------------------------------------------------------------
// Cell texts.

TEST(RemoteItemTexts, SizesDatesAndPermissions) {
    // A default-constructed TRemoteTexts supplies the English templates that the expected strings
    // use.
    const TRemoteTexts texts;
    struct TSize { int32_t size; bool details; const char16_t* text; };
    // Sizes outside the details view are in KB, rounded up: 1025 bytes gives 2 KB, 1 byte gives 1
    // KB, 0 stays 0 KB, and 2147483647 gives 2097152 KB with no overflow. The details view shows
    // the raw byte count.
    for (const TSize& c : std::vector<TSize>{{1500, false, u"2 KB"}, {1500, true, u"1500"}, {0, false, u"0 KB"},
                                             {1024, false, u"1 KB"}, {1025, false, u"2 KB"}, {1, false, u"1 KB"},
                                             {2147483647, false, u"2097152 KB"}, {0, true, u"0"}}) {
        EXPECT_EQ(c.text, RemoteSizeText(c.size, c.details, texts)) << c.size << " " << c.details;
    }
    EXPECT_EQ(u"2021-03-04 05:06:07", RemoteDateText(Date(2021, 3, 4, 5, 6, 7)));
    // Years below 1000 are zero-padded to four digits. A zero year or month gives an empty text
    // instead of a date.
    EXPECT_EQ(u"0999-12-01 00:00:00", RemoteDateText(Date(999, 12, 1)));
    EXPECT_EQ(u"", RemoteDateText(Date(0, 3, 4)));
    EXPECT_EQ(u"", RemoteDateText(Date(2021, 0, 4)));
    struct TPerm { uint8_t bits; const char16_t* text; };
    // Letters are written in R, W, D order and only for bits that are set, so Write plus Delete
    // gives "WD".
    for (const TPerm& c : std::vector<TPerm>{{0, u""}, {FolderListPerm_Read, u"R"},
                                             {FolderListPerm_Read | FolderListPerm_Write | FolderListPerm_Delete, u"RWD"},
                                             {FolderListPerm_Write | FolderListPerm_Delete, u"WD"},
                                             {FolderListPerm_Delete, u"D"}}) {
        EXPECT_EQ(c.text, RemotePermissionText(c.bits)) << int(c.bits);
    }
}

TEST(RemoteItemTexts, EveryLayoutColumnByKind) {
    const TRemoteTexts texts;
    // The parent entry's Name is empty, yet its first column reads "..".
    TFolderListItem parent = Item(fikParentFolder, u"");
    TFolderListItem folder = Item(fikFolder, u"Images");
    folder.Modified = Date(2020, 1, 2, 3, 4, 5);
    TFolderListItem file = Item(fikFile, u"a.jpg", 1500);
    file.Type = u"JPEG image";
    file.UserPerm = FolderListPerm_Read | FolderListPerm_Write;
    file.GroupPerm = FolderListPerm_Read;
    file.OtherPerm = FolderListPerm_Delete;
    // A file with no Type text shows the fallback word "File" in the type column.
    TFolderListItem untyped = Item(fikFile, u"b.bin", 10);
    TFolderListItem message = Item(fikMessage, u"");
    message.MessageHandle = u"1001";
    message.Subject = u"Hello";
    message.MessageType = MessageType_Mms;
    message.MessageDateTime = Date(2024, 3, 1, 10, 0, 0);
    message.Size = 1500;
    message.SenderName = u"Ann";
    message.RecipientAddressing = u"+49";
    // The email, cdma and gsm copies differ from message only in MessageType, so column 2 covers
    // each type word.
    TFolderListItem email = message;
    email.MessageType = MessageType_Email;
    TFolderListItem cdma = message;
    cdma.MessageType = MessageType_SmsCdma;
    TFolderListItem gsm = message;
    gsm.MessageType = MessageType_SmsGsm;
    TFolderListItem vcard = Item(fikVCardEntry, u"");
    vcard.Handle = u"1.vcf";
    vcard.DisplayName = u"Doe;John";

    struct TCell {
        const TFolderListItem* item;
        TPhoneFolderLayout layout;
        size_t column;
        bool details;
        const char16_t* text;
    };
    using L = TPhoneFolderLayout;
    // In the Files layout, column 1 is blank for the parent and for folders, and column 4 is blank
    // for a file with no created date. Columns 6 to 8 are user, group and other permissions.
    // Column 9 is past the nine columns and gives "". In the Messages layout, a typed file's type
    // gets " file" appended, while an untyped one stays "File".
    const std::vector<TCell> table = {
        {&parent, L::Files, 0, true, u".."},          {&parent, L::Files, 2, true, u"Parent Folder"},
        {&parent, L::Files, 1, true, u""},            {&folder, L::Files, 0, true, u"Images"},
        {&folder, L::Files, 2, true, u"Folder"},      {&folder, L::Files, 1, false, u""},
        {&folder, L::Files, 3, true, u"2020-01-02 03:04:05"},
        {&file, L::Files, 1, false, u"2 KB"},         {&file, L::Files, 1, true, u"1500"},
        {&file, L::Files, 2, true, u"JPEG image"},    {&untyped, L::Files, 2, true, u"File"},
        {&file, L::Files, 4, true, u""},              {&file, L::Files, 6, true, u"RW"},
        {&file, L::Files, 7, true, u"R"},             {&file, L::Files, 8, true, u"D"},
        {&file, L::Files, 9, true, u""},
        {&message, L::Messages, 0, true, u"1001"},    {&message, L::Messages, 1, true, u"Hello"},
        {&message, L::Messages, 2, true, u"MMS"},     {&email, L::Messages, 2, true, u"Email"},
        {&cdma, L::Messages, 2, true, u"SMS CDMA"},   {&gsm, L::Messages, 2, true, u"SMS GSM"},
        {&message, L::Messages, 3, true, u"2024-03-01 10:00:00"},
        {&message, L::Messages, 4, false, u"2 KB"},   {&message, L::Messages, 5, true, u"Ann"},
        {&message, L::Messages, 8, true, u"+49"},     {&parent, L::Messages, 0, true, u".."},
        {&folder, L::Messages, 0, true, u"Images"},   {&file, L::Messages, 2, true, u"JPEG image file"},
        {&untyped, L::Messages, 2, true, u"File"},    {&folder, L::Messages, 4, true, u""},
        {&vcard, L::Phonebook, 0, true, u"1.vcf"},    {&vcard, L::Phonebook, 1, true, u"Doe;John"},
    };
    for (const TCell& c : table) {
        EXPECT_EQ(c.text, RemoteItemText(*c.item, c.layout, c.column, c.details, texts))
            << "layout " << int(c.layout) << " column " << c.column << " name " << Narrow(c.item->Name);
    }
    // The focus text is the file name for files, the subject for messages and the display name for
    // phonebook entries.
    EXPECT_EQ(u"a.jpg", RemoteFocusText(file, L::Files));
    EXPECT_EQ(u"Hello", RemoteFocusText(message, L::Messages));
    EXPECT_EQ(u"Doe;John", RemoteFocusText(vcard, L::Phonebook));
    // The count is written into the template even when it is zero.
    EXPECT_EQ(u"12 objects", RemoteCountText(texts.Objects, 12));
    EXPECT_EQ(u"0 objects selected", RemoteCountText(texts.ObjectsSelected, 0));
}

// ---------------------------------------------------------------------------
// Sorting.

std::vector<std::u16string> Names(const TFolderListItemArray& items, const std::vector<size_t>& order) {
    // Maps a sort order back to names, writing ".." for the parent because its Name is empty.
    std::vector<std::u16string> names;
    for (size_t i : order) names.push_back(items[i].Kind == fikParentFolder ? u".." : items[i].Name);
    return names;
}

TEST(RemoteSort, KindFirstThenTheColumnsKeyAndDescendingReversesAll) {
    TFolderListItemArray items = {Item(fikFile, u"b.txt", 30), Item(fikFolder, u"Zeta"), Item(fikFile, u"A.txt", 200),
                                  Item(fikParentFolder, u""), Item(fikFolder, u"alpha"), Item(fikFile, u"c.txt", 5)};
    items[0].Modified = Date(2021, 5, 1);
    items[2].Modified = Date(2021, 4, 30, 23, 59, 59);
    items[5].Modified = Date(2020, 12, 31);
    items[0].UserPerm = FolderListPerm_Read;   // the permission columns have no key
    using V = std::vector<std::u16string>;
    struct TSortCase { int column; bool descending; V names; };
    // Ascending order always puts the parent first, then folders, then files, with names compared
    // regardless of case. Descending reverses the whole list, parent included. Equal keys keep
    // listing order: both folders have size 0, so Zeta stays before alpha. The dates order the
    // files c, A, b, since A is one second before midnight. A column with no key still groups by
    // kind. Columns -1 and 42 leave the listing order completely untouched, even for descending.
    const std::vector<TSortCase> table = {
        {0, false, {u"..", u"alpha", u"Zeta", u"A.txt", u"b.txt", u"c.txt"}},
        {0, true, {u"c.txt", u"b.txt", u"A.txt", u"Zeta", u"alpha", u".."}},
        {1, false, {u"..", u"Zeta", u"alpha", u"c.txt", u"b.txt", u"A.txt"}},
        {3, false, {u"..", u"Zeta", u"alpha", u"c.txt", u"A.txt", u"b.txt"}},
        {6, false, {u"..", u"Zeta", u"alpha", u"b.txt", u"A.txt", u"c.txt"}},
        {-1, false, {u"b.txt", u"Zeta", u"A.txt", u"..", u"alpha", u"c.txt"}},
        {42, true, {u"b.txt", u"Zeta", u"A.txt", u"..", u"alpha", u"c.txt"}},
    };
    for (const TSortCase& c : table) {
        EXPECT_EQ(c.names, Names(items, SortedRemoteOrder(items, TPhoneFolderLayout::Files, c.column, c.descending)))
            << "column " << c.column << " descending " << c.descending;
    }
}

TEST(RemoteSort, MessagesByDateSizeAndHandle) {
    TFolderListItemArray items;
    // The rows make the handle, date and size orders all differ. Handle 3 is one second later than
    // handle 1 on the same day.
    const std::vector<std::tuple<const char16_t*, int32_t, TSystemTime>> rows = {
        {u"3", 10, Date(2024, 1, 1, 12, 0, 1)}, {u"1", 30, Date(2024, 1, 1, 12, 0, 0)}, {u"2", 20, Date(2023, 12, 31)}};
    for (const auto& [handle, size, date] : rows) {
        TFolderListItem m = Item(fikMessage, u"");
        m.MessageHandle = handle;
        m.Size = size;
        m.MessageDateTime = date;
        items.push_back(m);
    }
    auto handles = [&](int column, bool descending) {
        std::u16string out;
        for (size_t i : SortedRemoteOrder(items, TPhoneFolderLayout::Messages, column, descending))
            out += items[i].MessageHandle;
        return out;
    };
    // Column 0 orders by handle. Column 3 orders by date: 2 (2023), then 1 (12:00:00), then 3
    // (12:00:01). Column 4 orders by size: 10, 20, 30, which gives "321".
    EXPECT_EQ(u"123", handles(0, false));
    EXPECT_EQ(u"213", handles(3, false));
    EXPECT_EQ(u"312", handles(3, true));
    EXPECT_EQ(u"321", handles(4, false));
    EXPECT_EQ(u"312", handles(5, false));   // no key: the listing's order
}

// ---------------------------------------------------------------------------
// Prompts.

TEST(RemoteGetAFile, LastElementWithTheNineCharactersReplacedAndNoEscape) {
    // Only the last element after any slash or backslash is kept. The characters " * < > ? | and
    // :, and control characters such as tab, become '_'. Trailing dots and spaces are stripped. A
    // result of ".", ".." or nothing gives "". CON, NUL, COMn and LPTn get a leading '_', with or
    // without an extension, but COM10 and console do not. A drive-qualified path keeps only its
    // file name.
    const std::vector<std::pair<std::u16string, std::u16string>> table = {
        {u"a.txt", u"a.txt"},
        {u"Images/Camera/p1.jpg", u"p1.jpg"},
        {u"telecom\\pb.vcf", u"pb.vcf"},
        {u"x\"y*z<w>q?r|s.txt", u"x_y_z_w_q_r_s.txt"},
        {u"a:b", u"a_b"},
        {u"tab\there", u"tab_here"},
        {u"folder/", u"folder"},
        {u"..", u""},
        {u"a/..", u""},
        {u".", u""},
        {u"", u""},
        {u"///", u""},
        {u"name. . ", u"name"},
        {u"CON", u"_CON"},
        {u"nul.txt", u"_nul.txt"},
        {u"com1", u"_com1"},
        {u"LPT9.log", u"_LPT9.log"},
        {u"COM10", u"COM10"},
        {u"console", u"console"},
        {u"C:\\Windows\\evil.dll", u"evil.dll"},
    };
    for (const auto& [typed, local] : table) EXPECT_EQ(local, GetAFileLocalName(typed)) << Narrow(typed);
}

TEST(RemoteDelete, OneItemByItsTextSeveralByCount) {
    const TRemoteTexts texts;
    TFolderListItem file = Item(fikFile, u"a.txt");
    TFolderListItem folder = Item(fikFolder, u"Music");
    TFolderListItem message = Item(fikMessage, u"");
    message.MessageHandle = u"20000100001";
    TFolderListItem vcard = Item(fikVCardEntry, u"");
    vcard.Handle = u"3.vcf";
    TFolderListItem book = Item(fikPhonebookObject, u"pb.vcf");
    book.Handle = u"telecom/pb.vcf";
    struct TQuestion { std::vector<const TFolderListItem*> selection; const char16_t* text; };
    // A single item is named by the text that identifies it: Name for files and folders, the
    // MessageHandle template for messages, and Handle for vCard entries and phonebook objects. The
    // last case shows "telecom/pb.vcf", not the Name "pb.vcf". Two or more items are counted
    // instead.
    const std::vector<TQuestion> table = {
        {{&file}, u"Are you sure you want to delete a.txt?"},
        {{&folder}, u"Are you sure you want to delete Music?"},
        {{&message}, u"Are you sure you want to delete Message handle 20000100001?"},
        {{&vcard}, u"Are you sure you want to delete 3.vcf?"},
        {{&book}, u"Are you sure you want to delete telecom/pb.vcf?"},
        {{&file, &folder}, u"Are you sure you want to delete these 2 items?"},
        {{&file, &folder, &message}, u"Are you sure you want to delete these 3 items?"},
    };
    for (const TQuestion& q : table) EXPECT_EQ(q.text, DeleteQuestion(q.selection, texts));
    TRemoteTexts german;
    // The translated DeleteOne template receives the text already built from the translated
    // MessageHandle template, so both translations appear in one sentence.
    german.DeleteOne = u"Wirklich %s löschen?";
    german.MessageHandle = u"Nachricht %s";
    EXPECT_EQ(u"Wirklich Nachricht 20000100001 löschen?", DeleteQuestion({&message}, german));
}

TEST(RemoteMenuCaption, AmpersandsAreDoubled) {
    const std::vector<std::pair<std::u16string, std::u16string>> table = {
        {u"Cam & Co", u"Cam && Co"}, {u"&&", u"&&&&"}, {u"plain", u"plain"}, {u"", u""}, {u"&end&", u"&&end&&"}};
    for (const auto& [caption, shown] : table) EXPECT_EQ(shown, MenuCaptionText(caption)) << Narrow(caption);
}

TEST(RemotePath, SlashesBecomeBackslashes) {
    // Every slash becomes a backslash, leading and trailing ones included; backslashes already
    // present are kept.
    EXPECT_EQ(u"Images\\Camera", ToPhonePath(u"Images/Camera"));
    EXPECT_EQ(u"\\a\\b\\", ToPhonePath(u"/a\\b/"));
    EXPECT_EQ(u"", ToPhonePath(u""));
}

// ---------------------------------------------------------------------------
// Folder changes against a scripted phone: the SETPATHs sent.

Bytes SetPath(const std::u16string& name) {
    // The expected SETPATH request: opcode 0x85, then the flags and constants bytes 02 00, the
    // connection id and a Name header (0x01). In OBEX, flag 0x02 means "do not create the folder",
    // and an empty Name means the root.
    return Packet(0x85, {Hex("02 00"), ConnectionIdHeader(), UnicodeHeader(0x01, name)});
}
const Bytes kRoot = SetPath(u"");
// A Not Found response with the final bit set, length 3, and no headers.
const Bytes kNotFound = Hex("C4 00 03");

class RemoteNavigation : public ::testing::Test {
protected:
    // Connects before each test and makes the log's Text and Result callbacks record into lines
    // and results for comparison.
    void SetUp() override {
        rig.Connect();
        log.Text = [this](const std::u16string& text) { lines.push_back(text); };
        log.Result = [this](OBEXResult result) { results.push_back(result); };
    }
    // Every scripted exchange must have been used; whatever remains is printed on failure.
    void TearDown() override { EXPECT_TRUE(rig.peer->Finished()) << "left: " << rig.peer->Remaining(); }
    // Puts the client in a known folder with one direct SETPATH that must succeed, so the later
    // scripts start from it.
    void StartIn(const std::u16string& path) {
        rig.peer->Expect("start", SetPath(path), Success());
        ASSERT_EQ(0xA0, rig.client.ChangeFolder(path, false));
    }

    TClientRig rig;
    // folder is built on rig.client, so rig must stay declared before folder in order to be
    // constructed first.
    TPhoneFolder folder{rig.client};
    TRemoteLog log;
    std::vector<std::u16string> lines;
    std::vector<OBEXResult> results;
};

TEST_F(RemoteNavigation, PathBoxImagesCameraGoesToTheRootThenOneLevelAtATime) {
    StartIn(u"old");
    // Starting from the root sends one SETPATH for the root, then one per path element. The log
    // still gets one line with the backslash form of the path and one result.
    rig.peer->Expect("root", kRoot, Success())
        .Expect("Images", SetPath(u"Images"), Success())
        .Expect("Camera", SetPath(u"Camera"), Success());
    EXPECT_EQ(0xA0, DeviceChangeFolderFromRoot(folder, u"Images/Camera", log));
    EXPECT_EQ(u"Images\\Camera", folder.Path());
    EXPECT_EQ(std::vector<std::u16string>{u"SETPATH to Images\\Camera ..."}, lines);
    EXPECT_EQ(std::vector<OBEXResult>{0xA0}, results);
}

TEST_F(RemoteNavigation, AnEmptyPathBoxGoesToTheRoot) {
    StartIn(u"old");
    // An empty path box sends just the root SETPATH.
    rig.peer->Expect("root", kRoot, Success());
    EXPECT_EQ(0xA0, DeviceChangeFolderFromRoot(folder, u"", log));
    EXPECT_TRUE(folder.AtRoot());
}

TEST_F(RemoteNavigation, ANokiaPhoneTakesTheWholePathInOneSetPath) {
    // With the maker set to NOKIA, the whole backslash path goes as one Name in a single SETPATH,
    // with no root step first.
    folder.SetMaker(u"NOKIA");
    rig.peer->Expect("a\\b", SetPath(u"a\\b"), Success());
    EXPECT_EQ(0xA0, DeviceChangeFolderTo(folder, u"a\\b", log));
    EXPECT_EQ(u"a\\b", folder.Path());
    EXPECT_EQ(std::vector<std::u16string>{u"SETPATH to a\\b ..."}, lines);
}

TEST_F(RemoteNavigation, OtherPhonesGoLevelByLevelAndAFailureReturnsToTheOldFolder) {
    StartIn(u"old");
    // After "b" fails, the code goes back to the root and re-enters "old", so Path() is unchanged.
    // The failing 0xC4 is both returned and logged.
    rig.peer->Expect("a", SetPath(u"a"), Success())
        .Expect("b is missing", SetPath(u"b"), kNotFound)
        .Expect("root", kRoot, Success())
        .Expect("old", SetPath(u"old"), Success());
    EXPECT_EQ(0xC4, DeviceChangeFolderTo(folder, u"a/b", log));
    EXPECT_EQ(u"old", folder.Path());
    EXPECT_EQ(std::vector<OBEXResult>{0xC4}, results);
}

TEST_F(RemoteNavigation, WhileATransferRunsBothChangesSayBusyAndSendNothing) {
    std::vector<OBEXResult> during;
    // The progress callback runs in the middle of GetObject and tries both kinds of folder change
    // on its first call. Each must return OBEXResult_Busy without sending anything: the script
    // holds only the two GET exchanges, so a stray SETPATH would fail the test.
    const TOBEXProgressCallback progress = [&](int64_t, int64_t, int32_t, uint8_t) {
        if (during.empty()) {
            during = {DeviceChangeFolderTo(folder, u"a/b", log), DeviceChangeFolderFromRoot(folder, u"a", log)};
        }
        return ProgressVerdict_Continue;
    };
    // The first GET sends the object's Name and gets Continue (0x90) with a Body header (0x48).
    // The follow-up is a final GET of length 8 that carries only connection id 1 (CB). It gets
    // Success (0xA0) with End-of-Body (0x49).
    rig.peer->Expect("first part", Packet(0x83, {ConnectionIdHeader(), UnicodeHeader(0x01, u"big.bin")}),
                     Packet(0x90, {ByteSeqHeader(0x48, Ascii("one"))}))
        .Expect("last part", Hex("83 00 08 CB 00 00 00 01"), Packet(0xA0, {ByteSeqHeader(0x49, Ascii("two"))}));
    TMemoryStream object;
    ASSERT_EQ(0xA0, rig.client.GetObject(u"big.bin", object, progress, nullptr));
    EXPECT_EQ(std::vector<OBEXResult>(2, OBEXResult_Busy), during);
    // The busy results are logged exactly as they were returned.
    EXPECT_EQ(during, results);
    // The refused changes leave the folder at the root it had after connecting.
    EXPECT_TRUE(folder.AtRoot());
}

}  // namespace
