// Listing records from the four listing formats, the made-up Phonebook Access
// folders, the listing request per service and the folder-listing writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obex/folder_listing.h"
#include "obex/obex_packet.h"
#include "scoped_time_zone.h"
#include "test_peer.h"

namespace {

using namespace vtest;

using TReader = TListingReadResult (*)(const uint8_t*, size_t, TFolderListItemArray&);

// An unset date (year zero) renders as an empty string, so a record whose date was never filled
// adds nothing to the expected text.
std::string Date(const TSystemTime& t) { return t.wYear ? FormatObexTime(t) : std::string(); }

// A record as its kind and the fields that differ from a fresh record, so one
// expected string checks every field: "3 n=a.jpg s=1234 m=20080102T030405Z".
std::string Render(const TFolderListItem& item) {
    // Fields are appended in one fixed order, so expected strings must follow it: in the "every
    // attribute" case the name comes first, then type, size, the modified, created and accessed
    // dates, the permissions, regno, label and memory type. Text shows only when non-empty,
    // numbers only when they differ from their "none" value, and dates when any of year, month or
    // day is set.
    const TFolderListItem fresh;
    std::string out = std::to_string(item.Kind);
    auto text = [&](const char* tag, const std::u16string& value) {
        if (!value.empty()) out += std::string(" ") + tag + "=" + Utf16ToUtf8(value);
    };
    auto number = [&](const char* tag, int64_t value, int64_t none) {
        if (value != none) out += std::string(" ") + tag + "=" + std::to_string(value);
    };
    auto date = [&](const char* tag, const TSystemTime& value) {
        if (value.wYear || value.wMonth || value.wDay) out += std::string(" ") + tag + "=" + Date(value);
    };
    text("n", item.Name);
    text("dn", item.DisplayName);
    text("h", item.Handle);
    text("t", item.Type);
    number("s", item.Size, 0);
    date("m", item.Modified);
    date("c", item.Created);
    date("a", item.Accessed);
    number("up", item.UserPerm, 0);
    number("gp", item.GroupPerm, 0);
    number("op", item.OtherPerm, 0);
    if (item.RegNo) out += " regno=" + std::to_string(*item.RegNo);
    text("label", item.Label);
    text("mem", item.MemType);
    text("mh", item.MessageHandle);
    number("mt", item.MessageType, 0);
    date("dt", item.MessageDateTime);
    text("subj", item.Subject);
    text("sn", item.SenderName);
    text("sa", item.SenderAddressing);
    text("rn", item.RecipientName);
    text("ra", item.RecipientAddressing);
    number("as", item.AttachmentSize, 0);
    number("rs", item.ReceptionStatus, 0);
    // Each flag is written by its bare name, and only when it is set. "read" therefore appears
    // only for a record the reader marked as read.
    for (auto [tag, on] : {std::pair{"text", item.Text}, {"prio", item.Priority}, {"read", item.Read},
                           {"sent", item.Sent}, {"prot", item.Protected}})
        if (on) out += std::string(" ") + tag;
    // The icon index is compared with the value a freshly built record holds, not with zero, so a
    // default icon adds nothing to the text.
    number("icon", item.IconIndex, fresh.IconIndex);
    return out;
}

// Records are joined with " | ". An empty array gives an empty string, which is what the cases
// expect for documents with no records.
std::string Render(const TFolderListItemArray& items) {
    std::string out;
    for (const TFolderListItem& item : items) out += (out.empty() ? "" : " | ") + Render(item);
    return out;
}

struct TRead {
    std::string items;
    TListingReadResult result;
};

// The reader gets an empty array and the raw bytes of the text. Both its result and everything it
// appended are returned, so a failing read can still be checked for the records it kept.
TRead Read(TReader reader, const std::string& text) {
    TFolderListItemArray items;
    const auto result = reader(reinterpret_cast<const uint8_t*>(text.data()), text.size(), items);
    return {Render(items), result};
}

// Lines here end in a bare "\n", unlike the writer's "\r\n". The reader is therefore also tested
// on input it did not write itself.
std::string FolderListing(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n"
           "<folder-listing version=\"1.0\">" + body + "</folder-listing>";
}

// Builds `levels` opening `<x>` tags around `innermost`, then the same number of closing tags. For
// example, Nested(2, "y") gives "<x><x>y</x></x>".
std::string Nested(int levels, const std::string& innermost) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<x>";
    text += innermost;
    for (int i = 0; i < levels; ++i) text += "</x>";
    return text;
}

// Short names for the reader results, used in the case tables below.
constexpr auto kComplete = TListingReadResult::Complete;
constexpr auto kBadNumber = TListingReadResult::BadNumber;
constexpr auto kTooDeep = TListingReadResult::TooDeep;
constexpr auto kCutShort = TListingReadResult::CutShort;

struct TReadCase {
    const char* name;
    std::string text;
    std::string expected;
    TListingReadResult result;
};

// Results are compared as ints so that gtest can print them. The case name is streamed into each
// failure, so a bad case in a long table can be found.
void RunCases(TReader reader, const std::vector<TReadCase>& cases) {
    for (const TReadCase& c : cases) {
        const TRead got = Read(reader, c.text);
        EXPECT_EQ(c.expected, got.items) << c.name;
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(got.result)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// x-obex/folder-listing

TEST(FolderListingReader, Documents) {
    // With the zone at UTC, local time and UTC agree, so the dates the reader gives back print as
    // the same text that went in.
    const TScopedTimeZone utc("UTC0");  // dates ending in Z are read as local time
    // Both strings are longer than the caps the cases expect. Names are kept to 255 characters,
    // types to 76 and labels to 32.
    const std::string longName(300, 'n');
    const std::string longType(100, 't');
    // The expected permission values follow from the cases. "r" counts 2 and "w" counts 4 in
    // either case; "rwd" gives 22, so "d" counts 16, and "DxW" gives 20, so "x" adds nothing.
    // Sizes at or above 2^31 are clamped to 2147483647. Regno values past 32 bits are clamped to
    // 4294967295. A bad size stops the reading at that record, and only the fields before the size
    // attribute are kept.
    RunCases(ReadFolderListing, {
        {"empty root", FolderListing(""), "", kComplete},
        {"empty-element root", "<folder-listing/>", "", kComplete},
        {"parent folder with no name", FolderListing("<parent-folder/>"), "1", kComplete},
        {"every attribute",
         FolderListing("<file name=\"a.jpg\" size=\"1234\" type=\"image/jpeg\""
                       " created=\"20070203T040506Z\" modified=\"20080102T030405Z\""
                       " accessed=\"20090101T000000\" regno=\"17\" user-perm=\"RW\""
                       " group-perm=\"r\" other-perm=\"\" label=\"Phone\" mem-type=\"DEV\"/>"),
         "3 n=a.jpg t=image/jpeg s=1234 m=20080102T030405Z c=20070203T040506Z a=20090101T000000Z"
         " up=6 gp=2 regno=17 label=Phone mem=DEV",
         kComplete},
        {"rwd is 22, empty is 0, other -perm names ignored",
         FolderListing("<file user-perm=\"rwd\" group-perm=\"\" other-perm=\"DxW\" x-perm=\"rwd\"/>"),
         "3 up=22 op=20", kComplete},
        {"a folder holding a file gives the folder only",
         FolderListing("<folder name=\"a\"><file name=\"b\" size=\"1\"/></folder><file name=\"c\"/>"),
         "2 n=a | 3 n=c", kComplete},
        {"unknown element: kind 0, its attributes read",
         FolderListing("<link name=\"x\" size=\"5\" modified=\"20080102T030405Z\"/>"),
         "0 n=x s=5 m=20080102T030405Z", kComplete},
        {"element kinds are case-sensitive, attribute names and the root are not",
         "<Folder-Listing><File NAME=\"a\" Size=\"3\"/><folder Name=\"b\"/></Folder-Listing>",
         "0 n=a s=3 | 2 n=b", kComplete},
        {"children of another root are not records", "<other><file name=\"a\"/></other>", "",
         kComplete},
        {"name=\"\" and \".\" folders",
         FolderListing("<folder name=\"\" mem-type=\"MMC\"/><folder name=\".\"/>"),
         "2 mem=MMC | 2 n=.", kComplete},
        {"size 12x ends the reading at that record",
         FolderListing("<file name=\"a\" size=\"1\"/><file name=\"b\" type=\"t\" size=\"12x\""
                       " modified=\"20080102T030405Z\"/><file name=\"c\"/>"),
         "3 n=a s=1 | 3 n=b t=t", kBadNumber},
        {"an empty size is not a number", FolderListing("<file size=\"\"/><file/>"), "3",
         kBadNumber},
        {"a leading zero is decimal, not octal", FolderListing("<file size=\"0755\"/>"),
         "3 s=755", kComplete},
        {"2 GiB and more is the largest size", FolderListing("<file size=\"4294967296\"/>"),
         "3 s=2147483647", kComplete},
        {"dates outside the calendar or written YYYY-MM-DD are no dates",
         FolderListing("<file created=\"20081301T000000Z\" modified=\"20080140T000000Z\""
                       " accessed=\"2008-01-02\"/><file modified=\"2008-01-02T03:04:05Z\"/>"),
         "3 | 3", kComplete},
        {"regno takes the leading digits; none leaves it absent; 0 and 32 bits are numbers",
         FolderListing("<file regno=\"12ab\"/><file regno=\"x\"/><file regno=\"0\"/>"
                       "<file regno=\"4294967295\"/><file regno=\"99999999999\"/>"),
         "3 regno=12 | 3 | 3 regno=0 | 3 regno=4294967295 | 3 regno=4294967295", kComplete},
        {"long texts are cut",
         FolderListing("<file name=\"" + longName + "\" type=\"" + longType + "\" label=\"" +
                       longName + "\"/>"),
         ("3 n=" + std::string(255, 'n') + " t=" + std::string(76, 't') + " label=" +
          std::string(32, 'n')),
         kComplete},
        {"entities in names, and a raw '&' a careless writer left",
         FolderListing("<file name=\"Tom &amp; Jerry &lt;1&gt;\"/><file name=\"R&B\"/>"),
         "3 n=Tom & Jerry <1> | 3 n=R&B", kComplete},
        {"old Nokia DOCTYPE and NULs after the closing tag",
         std::string("<!DOCTYPE folder-listing SYSTEM\"obex-folder-listing.dtd\">"
                     "<folder-listing><file name=\"a\"/></folder-listing>") +
             std::string("\0\0<x", 4),
         "3 n=a", kComplete},
        {"unterminated document keeps what was read",
         FolderListing("<file name=\"a\"/><file name=\"b"), "3 n=a", kCutShort},
        {"missing closing tag", "<folder-listing><file name=\"a\"/>", "3 n=a", kCutShort},
        {"text, comments and CDATA are not records",
         FolderListing("hello<!-- <file name=\"x\"/> --><![CDATA[<file/>]]><file name=\"a\"/>"),
         "3 n=a", kComplete},
    });
}

// The root plus 63 nested levels is still within the bound. One level more ends the reading with
// TooDeep.
TEST(FolderListingReader, NestingIsBounded) {
    const std::string entry = "<file name=\"a\"/>";
    // The root and 63 levels below it: still read, the deep element skipped.
    EXPECT_EQ(kComplete,
              Read(ReadFolderListing, FolderListing(entry + Nested(63, "<file/>") + entry)).result);
    // One level more: the reading ends there, with the records before it.
    const TRead deep = Read(ReadFolderListing, FolderListing(entry + Nested(64, "") + entry));
    // The first `<x>` at the top level has already become a kind-0 record before the bound stops
    // the reading. The entry placed after it is never reached.
    EXPECT_EQ(kTooDeep, deep.result);
    EXPECT_EQ("3 n=a | 0", deep.items);
    // 20,000 levels neither exhaust the stack nor read on.
    const TRead hostile = Read(ReadFolderListing, FolderListing(entry + Nested(20000, entry)));
    EXPECT_EQ(kTooDeep, hostile.result);
    EXPECT_EQ("3 n=a | 0", hostile.items);
}

// ---------------------------------------------------------------------------
// Message, image and vCard listings

TEST(MessageListingReader, Documents) {
    // Message records are kind 4, and the message size goes under "s". By the expected values,
    // sms_cdma is type 1, MMS is 2 and EMAIL is 3, while SMS_GSM and fax leave the type at 0.
    // Fractioned is reception status 1 and notification is 2. Flags accept "yes" in any case, and
    // "no" leaves a flag off. A bad attachment size ends the reading after the handle, so the
    // subject that follows it is lost.
    RunCases(ReadMessageListing, {
        {"every attribute",
         "<MAP-msg-listing version=\"1.0\"><msg handle=\"20000100001\" subject=\"Hi\""
         " datetime=\"20090512T151500\" sender_name=\"Ann\" sender_addressing=\"+100\""
         " recipient_name=\"Bob\" recipient_addressing=\"+200\" type=\"sms_cdma\" size=\"25\""
         " attachment_size=\"0\" reception_status=\"Fractioned\" text=\"yes\" priority=\"YES\""
         " read=\"no\" sent=\"yes\" protected=\"Yes\"/></MAP-msg-listing>",
         "4 s=25 mh=20000100001 mt=1 dt=20090512T151500Z subj=Hi sn=Ann sa=+100 rn=Bob ra=+200"
         " rs=1 text prio sent prot",
         kComplete},
        {"message types and reception states",
         "<map-msg-listing><msg type=\"EMAIL\" reception_status=\"notification\"/>"
         "<msg type=\"MMS\"/><msg type=\"SMS_GSM\"/><msg type=\"fax\"/></map-msg-listing>",
         "4 mt=3 rs=2 | 4 mt=2 | 4 | 4", kComplete},
        {"reception_status=\"(null)\" survives",
         "<map-msg-listing><msg handle=\"1\" reception_status=\"(null)\" read=\"yes\"/>"
         "<msg handle=\"2\"/></map-msg-listing>",
         "4 mh=1 read | 4 mh=2", kComplete},
        {"handle cut at 16", "<map-msg-listing><msg handle=\"12345678901234567890\"/></map-msg-listing>",
         "4 mh=1234567890123456", kComplete},
        {"a bad attachment size ends the reading",
         "<map-msg-listing><msg handle=\"1\" attachment_size=\"lots\" subject=\"x\"/><msg/>"
         "</map-msg-listing>",
         "4 mh=1", kBadNumber},
        {"other elements: kind 0 and nothing read",
         "<map-msg-listing><note handle=\"1\" size=\"x\"/><msg size=\"1\"/></map-msg-listing>",
         "0 | 4 s=1", kComplete},
        {"a folder listing is not a message listing", FolderListing("<file name=\"a\"/>"), "",
         kComplete},
    });
}

// An image handle is stored as the record name. The size attribute is not read, which is why
// "s=99" is absent from the expected text.
TEST(ImageListingReader, Documents) {
    const TScopedTimeZone utc("UTC0");
    RunCases(ReadImageListing, {
        {"handle is the name, both dates",
         "<images-listing version=\"1.0\"><image handle=\"1000001\" created=\"20080102T030405Z\""
         " modified=\"20080203T040506Z\" size=\"99\"/></images-listing>",
         "3 n=1000001 m=20080203T040506Z c=20080102T030405Z", kComplete},
        {"other elements: kind 0 and nothing read",
         "<images-listing><thumb handle=\"1\"/></images-listing>", "0", kComplete},
    });
}

// Cards are kind 6: the card name goes to the display name and the handle to the handle field. The
// character reference &#xFC; comes back as its UTF-8 bytes C3 BC.
TEST(VCardListingReader, Documents) {
    RunCases(ReadVCardListing, {
        {"handle and contact name",
         "<vCard-listing version=\"1.0\"><card handle=\"0.vcf\" name=\"Doe;John\"/>"
         "<card handle=\"1.vcf\" name=\"M&#xFC;ller\"/></vCard-listing>",
         "6 dn=Doe;John h=0.vcf | 6 dn=M\xC3\xBCller h=1.vcf", kComplete},
        {"other elements: kind 0 and nothing read",
         "<vcard-listing><folder name=\"x\"/></vcard-listing>", "0", kComplete},
    });
}

// ---------------------------------------------------------------------------
// Phonebook Access folders

TEST(PhonebookVirtualFolders, RootTelecomAndElsewhere) {
    // Inside a telecom folder: five folders (kind 2) that carry their name as the display name,
    // then the matching five .vcf entries (kind 5) that carry the name as the handle.
    const std::string kTelecom =
        "2 n=pb dn=pb | 2 n=ich dn=ich | 2 n=mch dn=mch | 2 n=och dn=och | 2 n=cch dn=cch"
        " | 5 n=pb.vcf h=pb.vcf | 5 n=ich.vcf h=ich.vcf | 5 n=mch.vcf h=mch.vcf"
        " | 5 n=och.vcf h=och.vcf | 5 n=cch.vcf h=cch.vcf";
    struct TCase {
        std::u16string path;
        bool made;
        std::string expected;
    };
    // The empty path gives the three telecom roots. The telecom folder and its SIM1 form give the
    // phonebook set. A backslash path, a capitalised name and a partial name are refused.
    const TCase cases[] = {
        {u"", true,
         "2 n=telecom dn=telecom | 2 n=SIM1/telecom dn=SIM1/telecom"
         " | 2 n=SIM2/telecom dn=SIM2/telecom"},
        {u"telecom", true, kTelecom},
        {u"SIM1/telecom", true, kTelecom},
        {u"telecom\\pb", false, "0 n=keep"},
        {u"Telecom", false, "0 n=keep"},
        {u"elecom", false, "0 n=keep"},
    };
    for (const TCase& c : cases) {
        TFolderListItemArray items;
        // Only refused paths start with a record. That record must come back untouched, which
        // proves a refusal leaves the array alone.
        if (!c.made) items.emplace_back().Name = u"keep";
        EXPECT_EQ(c.made, PhonebookVirtualFolders(c.path, items)) << Utf16ToUtf8(c.path);
        EXPECT_EQ(c.expected, Render(items)) << Utf16ToUtf8(c.path);
    }
}

// ---------------------------------------------------------------------------
// The writer

TSystemTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
    // Only the date and time-of-day fields are set; the rest keep whatever a default-built
    // TSystemTime holds.
    TSystemTime t;
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    return t;
}

// Sets only the kind, name, size and modified date, so every other field stays at its fresh value
// and adds nothing to the rendered text.
TFolderListItem Item(TFolderListItemKind kind, const std::u16string& name, int32_t size = 0,
                     TSystemTime modified = {}) {
    TFolderListItem item;
    item.Kind = kind;
    item.Name = name;
    item.Size = size;
    item.Modified = modified;
    return item;
}

TEST(WriteFolderListing, ExactText) {
    // The expected text shows how the writer treats each kind. The parent folder is written
    // without its name. Message and unknown records are left out. A negative size is written as it
    // is, and a record without a date gets an all-zero modified stamp.
    const TScopedTimeZone utc("UTC0");  // local dates are written as UTC
    const TFolderListItemArray items = {
        Item(fikParentFolder, u"ignored"),
        Item(fikFolder, u"Images", 0, Time(2008, 1, 2, 3, 4, 5)),
        Item(fikFile, u"a.jpg", 1234, Time(2008, 1, 2, 3, 4, 5)),
        Item(fikMessage, u"not written"),
        Item(fikUnknown, u"not written"),
        Item(fikFile, u"neg", -5),
    };
    // The text starts with "old" to prove the writer replaces the string rather than appending to
    // it. The returned length must also match the new text.
    std::string text = "old";
    const size_t length = WriteFolderListing(items, text);
    EXPECT_EQ("<?xml version=\"1.0\"?>\r\n"
              "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\r\n"
              "<folder-listing version=\"1.0\">\r\n"
              "<parent-folder />\r\n"
              "<folder name=\"Images\" modified=\"20080102T030405Z\" />\r\n"
              "<file name=\"a.jpg\" size=\"1234\" modified=\"20080102T030405Z\" />\r\n"
              "<file name=\"neg\" size=\"-5\" modified=\"00000000T000000Z\" />\r\n"
              "</folder-listing>\r\n",
              text);
    EXPECT_EQ(text.size(), length);
}

TEST(WriteFolderListing, EveryNameReadsBack) {
    // 127 two-byte characters fill 254 bytes; the 128th would pass 255 and goes.
    const std::u16string wide(200, u'\u00E9');
    // Names with markup characters, quotes, an attempt to close the attribute and add a record,
    // control characters and an already-escaped entity must all survive a write and read back.
    // This can only hold if the writer escapes each of them.
    const TFolderListItemArray items = {
        Item(fikParentFolder, u""),
        Item(fikFile, u"Tom & Jerry.mp3", 10, Time(2010, 12, 31, 23, 59, 59)),
        Item(fikFolder, u"a<b>c", 0, Time(2001, 2, 3, 4, 5, 6)),
        Item(fikFile, u"quote\"apos'", 1),
        Item(fikFile, u"\"/><file name=\"injected\" size=\"1\"/><x a=\"", 2),
        Item(fikFile, u"tab\tline\r\nend", 3),
        Item(fikFile, u"&amp; already", 4),
        Item(fikFile, wide, 5),
        Item(fikFile, u"last", 6),
    };
    std::string text;
    WriteFolderListing(items, text);
    TFolderListItemArray back;
    ASSERT_EQ(kComplete, ReadFolderListing(reinterpret_cast<const uint8_t*>(text.data()),
                                           text.size(), back));
    ASSERT_EQ(items.size(), back.size()) << text;
    for (size_t i = 0; i < items.size(); ++i) {
        TFolderListItem expected = items[i];
        // The writer drops the parent folder's name, so the read-back record is compared against
        // an empty name. Record 7 is the wide name, which must come back cut to 127 characters.
        if (expected.Kind == fikParentFolder) expected.Name.clear();
        if (i == 7) expected.Name = wide.substr(0, 127);
        EXPECT_EQ(Render(expected), Render(back[i])) << i;
    }
}

// ---------------------------------------------------------------------------
// Capability and device information trees

// "name=value{children}" per node, siblings separated by ",".
std::string Render(const std::vector<TPropertyNode>& nodes) {
    // Renders nodes recursively, one "name=value{children}" per node. Attributes become child
    // nodes, as in "Memory{Free=12,Used=3}", and a node with neither value nor children shows only
    // its name.
    std::string out;
    for (const TPropertyNode& node : nodes) {
        if (!out.empty()) out += ',';
        out += Utf16ToUtf8(node.Name);
        if (!node.Value.empty()) out += "=" + Utf16ToUtf8(node.Value);
        if (!node.Children.empty()) out += "{" + Render(node.Children) + "}";
    }
    return out;
}

TEST(CapabilityTree, Documents) {
    struct TCase {
        const char* name;
        std::string text;
        std::string expected;
        TListingReadResult result;
    };
    // Within an element, later text replaces earlier text: the CDATA "three" replaces "one" and
    // the comment is skipped. Text outside any element is dropped. A document cut short keeps its
    // finished nodes, but not the unclosed `<c`.
    const TCase cases[] = {
        {"elements, attributes and values",
         "<?xml version=\"1.0\"?><Capability><General><Manufacturer>Nokia</Manufacturer>"
         "<Model>6230</Model></General><Service><Name>Folder-Browsing</Name>"
         "<Memory Free=\"12\" Used='3'/></Service></Capability>",
         "Capability{General{Manufacturer=Nokia,Model=6230},Service{Name=Folder-Browsing,"
         "Memory{Free=12,Used=3}}}",
         kComplete},
        {"the last text wins; top-level text is dropped",
         "top<a>one<!--two--><![CDATA[three]]></a>", "a=three", kComplete},
        {"cut short", "<a><b>x</b><c", "a{b=x}", kCutShort},
        {"nesting is bounded", Nested(65, "") + "<y/>", std::string(), kTooDeep},
        // The fuzzer's find: an empty element with attributes inside the deepest open
        // one built a tree two levels deeper than the bound.
        {"an empty element below the deepest is bounded too", Nested(64, "<y a='1'/>"), std::string(), kTooDeep},
    };
    for (const TCase& c : cases) {
        std::vector<TPropertyNode> roots;
        const auto result = ReadCapabilityTree(reinterpret_cast<const uint8_t*>(c.text.data()),
                                               c.text.size(), roots);
        EXPECT_EQ(static_cast<int>(c.result), static_cast<int>(result)) << c.name;
        // Trees from TooDeep reads are not compared as text here; the check after the loop counts
        // their levels instead.
        if (c.result != kTooDeep) {
            EXPECT_EQ(c.expected, Render(roots)) << c.name;
        }
    }
    std::vector<TPropertyNode> roots;
    const std::string deep = Nested(65, "");
    ReadCapabilityTree(reinterpret_cast<const uint8_t*>(deep.data()), deep.size(), roots);
    size_t levels = 0;
    // Walks down through the first child of each level. 65 nested elements must leave exactly the
    // 64 levels that fit within the bound.
    for (const std::vector<TPropertyNode>* level = &roots; !level->empty(); level = &level->front().Children)
        ++levels;
    EXPECT_EQ(64u, levels) << "the levels before the bound stay";
}

TEST(DeviceInfoTree, Lines) {
    // Each line splits at its first colon, so "6230: rev 2" stays whole. An indented line is
    // trimmed and joined to the previous value with no separator. The opening line has no colon
    // and is dropped, the blank line adds nothing, and the NUL byte ends the reading before
    // "IGNORED".
    const std::string text = std::string(
        "before the first node\r\n"
        "MANU:Nokia\r\n"
        "MOD:6230: rev 2\r\n"
        "   continued   \n"
        "\r\n"
        "SN:123") + std::string("\0IGNORED:x", 10);
    std::vector<TPropertyNode> roots;
    ReadDeviceInfoTree(reinterpret_cast<const uint8_t*>(text.data()), text.size(), roots);
    EXPECT_EQ("MANU=Nokia,MOD=6230: rev 2continued,SN=123", Render(roots));
}

// ---------------------------------------------------------------------------
// The listing request per service

Bytes Get(const std::string& type, const Bytes& appParameters = {}) {
    // The type is sent as ASCII with a terminating zero byte. The application parameters header is
    // added only when parameters are given, so the request must match the peer's expectation byte
    // for byte.
    Bytes typeHeader = ByteSeqHeader(0x42, Cat({Ascii(type), Hex("00")}));
    if (appParameters.empty()) return Packet(0x83, {ConnectionIdHeader(), typeHeader});
    return Packet(0x83, {ConnectionIdHeader(), typeHeader, ByteSeqHeader(0x4C, appParameters)});
}
// A success answer whose only header carries the listing text.
Bytes Answer(const std::string& text) { return Packet(0xA0, {ByteSeqHeader(0x49, Ascii(text))}); }

class GetFolderListingTest : public ::testing::Test {
protected:
    // Each test starts from a connected client.
    void SetUp() override { rig.Connect(); }
    // Every exchange a test queued on the peer must have been used. Any leftover is printed to
    // show which request never went out.
    void TearDown() override { EXPECT_TRUE(rig.peer->Finished()) << "left: " << rig.peer->Remaining(); }

    // Enters `path` with one SETPATH, then switches to `service`.
    void Start(TOBEXService service, const std::u16string& path) {
        // The folder is entered under the current service before switching, so the SETPATH is sent
        // with the name header and then checked for the 0xA0 answer.
        if (!path.empty()) {
            rig.peer->Expect("SETPATH", Packet(0x85, {Hex("02 00"), ConnectionIdHeader(),
                                                      UnicodeHeader(0x01, path)}),
                             Success());
            ASSERT_EQ(0xA0, rig.client.ChangeFolder(path, false));
        }
        rig.client.SetService(service);
    }
    std::string List(OBEXResult expected) {
        // The array starts with two records, so a test can see that GetFolderListing empties it
        // even when the listing fails.
        TFolderListItemArray items(2);   // emptied first, whatever happens
        EXPECT_EQ(expected, GetFolderListing(rig.client, items));
        return Render(items);
    }

    TClientRig rig;
};

TEST_F(GetFolderListingTest, RequestsPerService) {
    struct TCase {
        const char* name;
        TOBEXService service;
        std::u16string path;
        Bytes request;
        std::string answer;
        std::string expected;
    };
    const TCase cases[] = {
        {"file browsing", OBEXService_FolderBrowsing, u"",
         Get("x-obex/folder-listing"), FolderListing("<folder name=\"a\"/><file name=\"b\" size=\"3\"/>"),
         "2 n=a | 3 n=b s=3"},
        {"messages below telecom\\msg\\", OBEXService_MessageAccess, u"telecom\\msg\\inbox",
         Get("x-bt/MAP-msg-listing", Hex("14 01 01")),
         "<MAP-msg-listing><msg handle=\"7\"/></MAP-msg-listing>", "4 mh=7"},
        {"message service elsewhere", OBEXService_MessageAccess, u"telecom\\msg",
         Get("x-obex/folder-listing"), FolderListing("<folder name=\"inbox\"/>"), "2 n=inbox"},
        {"images", OBEXService_ImagePull, u"", Get("x-bt/img-listing"),
         "<images-listing><image handle=\"1000001\"/></images-listing>", "3 n=1000001"},
        {"image push", OBEXService_ImagePush, u"", Get("x-bt/img-listing"),
         "<images-listing/>", ""},
        {"phonebook below telecom", OBEXService_PhonebookAccess, u"telecom\\pb",
         Get("x-bt/vcard-listing"), "<vCard-listing><card handle=\"0.vcf\" name=\"Me\"/></vCard-listing>",
         "6 dn=Me h=0.vcf"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case first goes back to the root under folder browsing. The root SETPATH is
        // expected only when the client is away from the root, so the peer's queue stays exact.
        rig.client.SetService(OBEXService_FolderBrowsing);
        if (!rig.client.CurrentPath().empty()) {
            rig.peer->Expect("root", Packet(0x85, {Hex("02 00"), ConnectionIdHeader(), Hex("01 00 03")}),
                             Success());
            ASSERT_EQ(0xA0, rig.client.SetPathRoot());
        }
        Start(c.service, c.path);
        rig.peer->Expect(c.name, c.request, Answer(c.answer));
        EXPECT_EQ(c.expected, List(0xA0));
    }
}

TEST_F(GetFolderListingTest, PhonebookFoldersNeedNoRequest) {
    // For this path the phonebook folders are built without asking the phone. The list starts with
    // the pb folder and ends with the cch.vcf entry, as in the telecom set.
    Start(OBEXService_PhonebookAccess, u"SIM1/telecom");
    const std::string items = List(0xA0);
    EXPECT_EQ(2u, rig.peer->Requests().size()) << "only CONNECT and SETPATH went out";
    EXPECT_EQ(0u, items.find("2 n=pb dn=pb | "));
    EXPECT_NE(std::string::npos, items.find("| 5 n=cch.vcf h=cch.vcf"));
}

TEST_F(GetFolderListingTest, RefusedGetLeavesNothing) {
    // The peer refuses the GET. List must return that code and leave no records.
    rig.peer->Expect("GET", Get("x-obex/folder-listing"), Hex("C3 00 03"));
    EXPECT_EQ("", List(0xC3));
}

// A bad number and a cut-short document still give 0xA0 and keep the records read so far. Too deep
// a nesting gives OBEXResult_ListingUnparsable together with the records read before the bound.
// The debug capture must hold a message for the bad number and one for the depth.
TEST_F(GetFolderListingTest, FaultsKeepTheRecordsBefore) {
    TDebugCapture debug;
    rig.peer->Expect("bad size", Get("x-obex/folder-listing"),
                     Answer(FolderListing("<file name=\"a\"/><file name=\"b\" size=\"12x\"/><file/>")));
    EXPECT_EQ("3 n=a | 3 n=b", List(0xA0));
    rig.peer->Expect("cut short", Get("x-obex/folder-listing"),
                     Answer("<folder-listing><file name=\"a\"/><file na"));
    EXPECT_EQ("3 n=a", List(0xA0));
    rig.peer->Expect("too deep", Get("x-obex/folder-listing"),
                     Answer(FolderListing("<file name=\"a\"/>" + Nested(64, ""))));
    EXPECT_EQ("3 n=a | 0", List(OBEXResult_ListingUnparsable));
    EXPECT_TRUE(debug.Contains("not a number")) << debug.Text();
    EXPECT_TRUE(debug.Contains("nested deeper than 64")) << debug.Text();
}

TEST(GetFolderListing, NotConnected) {
    // Without a connection the call returns a connection error, empties the array and writes
    // nothing to the transport.
    TClientRig rig(OBEXService_PhonebookAccess);
    TFolderListItemArray items(1);
    EXPECT_EQ(OBEXResult_ConnectionError, GetFolderListing(rig.client, items));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(rig.transport->written.empty());
}

}  // namespace
