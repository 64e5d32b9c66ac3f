// LG's framed file protocol: stuffing, frame cutting, the requests byte for
// byte, and the replies read only within the message they came in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/lg_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays each UTF-16 code unit down low byte first, two bytes per unit and no terminator, so u"Ab"
// becomes 41 00 62 00; the replies built below carry their text in this order.
Bytes Utf16(const std::u16string& text) {
    Bytes out;
    for (const char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// A listing reply: C2 carries its data length at 9 and data at 11; 43 and C3 at 15 and 17.
Bytes ListingReply(uint8_t command, const std::u16string& data) {
    const Bytes text = Utf16(data);
    Bytes fields;
    // The length field counts bytes of UTF-16 text, not characters, low byte first: u"abc" gives
    // 06 00. Each branch puts zero filler ahead of it so that the length and data land at the
    // offsets named above.
    if (command == LGReply_ListRoot) {
        fields = {0x00};
    } else {
        fields = {0, 0, 0, 0, 0, 0, 0};
    }
    fields.push_back(static_cast<uint8_t>(text.size() & 0xFF));
    fields.push_back(static_cast<uint8_t>(text.size() >> 8));
    fields.insert(fields.end(), text.begin(), text.end());
    return LGMessage(LGGroupFile, command, 7, fields);
}

// Only 7D, 7E and FF are escaped, each as 7D followed by the byte XOR 20 (7E becomes 7D 5E). The
// escaped forms 5D, 5E and DF and a neighbour such as 7F pass through unchanged. Unstuffing each
// framed result must give the single byte back.
TEST(LGFrames, EverySpecialByteIsStuffedAndComesBack) {
    struct Case {
        uint8_t plain;
        Bytes stuffed;
    } cases[] = {
        {0x7D, {0x7D, 0x5D}}, {0x7E, {0x7D, 0x5E}}, {0xFF, {0x7D, 0xDF}},
        {0x00, {0x00}},       {0x5D, {0x5D}},       {0xDF, {0xDF}}, {0x7F, {0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.plain));
        EXPECT_EQ(LGStuff(&c.plain, 1), c.stuffed);
        // LGUnstuffFrame takes a whole frame, start and end bytes included, so each stuffed case
        // is wrapped before it is read back.
        Bytes frame = {LGFrameStart};
        frame.insert(frame.end(), c.stuffed.begin(), c.stuffed.end());
        frame.push_back(LGFrameEnd);
        Bytes back;
        ASSERT_TRUE(LGUnstuffFrame(frame.data(), frame.size(), back));
        EXPECT_EQ(back, Bytes{c.plain});
    }
    // Every byte value once, through stuffing, one frame and back.
    Bytes all;
    // Three of the 256 values double when stuffed, so the stream is 259 bytes, well under the
    // 635-byte cut, and LGSplitFrames must return exactly one frame.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    const auto frames = LGSplitFrames(LGStuff(all.data(), all.size()));
    ASSERT_EQ(frames.size(), 1u);
    Bytes back;
    ASSERT_TRUE(LGUnstuffFrame(frames[0].data(), frames[0].size(), back));
    EXPECT_EQ(back, all);
}

TEST(LGFrames, MalformedFramesAreRefused) {
    const Bytes cases[] = {
        {0x00, 0x01, 0x7E},              // no start byte
        {0xFF, 0x01, 0x02},              // no end byte
        {0xFF, 0x01, 0x7E, 0x02, 0x7E},  // an end byte inside
        {0xFF, 0x01, 0xFF, 0x7E},        // a start byte inside
        {0xFF, 0x01, 0x7D, 0x7E},        // an escape cut off by the end
        {0xFF, 0x7D, 0x41, 0x7E},        // an escape of a byte that needs none
        {0xFF},                          // one byte
    };
    // Every case must be refused; the frame size is streamed only to tell the failing case apart.
    for (const Bytes& frame : cases) {
        Bytes out;
        EXPECT_FALSE(LGUnstuffFrame(frame.data(), frame.size(), out)) << frame.size();
    }
}

TEST(LGFrames, StuffedMessagesAreCutAt635Bytes) {
    // 1300 stuffed bytes: 635, 635 and 30.
    const Bytes plain(1300, 0x41);
    // 0x41 needs no escape, so 1300 plain bytes stuff to 1300 and split 635, 635, 30; each frame
    // adds its start and end byte, hence the + 2.
    const auto frames = LGSplitFrames(LGStuff(plain.data(), plain.size()));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size(), 635u + 2);
    EXPECT_EQ(frames[1].size(), 635u + 2);
    EXPECT_EQ(frames[2].size(), 30u + 2);
    for (const Bytes& f : frames) {
        EXPECT_EQ(f.front(), LGFrameStart);
        EXPECT_EQ(f.back(), LGFrameEnd);
    }
    // An escape pair that would straddle the cut stays whole in the next frame,
    // and each frame unstuffs on its own.
    Bytes straddle(634, 0x41);
    straddle.push_back(0x7E);   // stuffed at 634 and 635
    straddle.resize(700, 0x42);
    // Stuffed, this is 634 + 2 + 65 = 701 bytes. Cutting at 635 would separate 7D from 5E, so the
    // first frame stops at 634 and the second carries the pair and the 65 'B's, 67 bytes in all.
    const auto cut = LGSplitFrames(LGStuff(straddle.data(), straddle.size()));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 634u + 2);
    Bytes back;
    // Both frames unstuff into the same back; the final comparison with the whole input holds only
    // because LGUnstuffFrame appends to what back already holds.
    ASSERT_TRUE(LGUnstuffFrame(cut[0].data(), cut[0].size(), back));
    ASSERT_TRUE(LGUnstuffFrame(cut[1].data(), cut[1].size(), back));
    EXPECT_EQ(back, straddle);
}

// Each request starts with an eight-byte header: FF, a group byte (00 for connect and disconnect,
// 20 for file requests), the command, the sequence number, two zero bytes and the whole message
// length, header included, low byte first. Connect is 8 + "easyman" with its NUL = 16 = 0x10.
TEST(LGMessages, RequestsAreBuiltByteForByte) {
    Bytes m;
    LGConnectRequest(0x0102, m);
    EXPECT_EQ(m, (Bytes{0xFF, 0x00, 0x81, 0x02, 0x01, 0x00, 0x10, 0x00, 'e', 'a', 's', 'y', 'm', 'a', 'n', 0x00}));
    LGDisconnectRequest(3, m);
    EXPECT_EQ(m, (Bytes{0xFF, 0x00, 0x82, 0x03, 0x00, 0x00, 0x09, 0x00, 0x00}));
    LGListRootRequest(4, m);
    EXPECT_EQ(m, (Bytes{0xFF, 0x20, 0x82, 0x04, 0x00, 0x00, 0x08, 0x00}));

    // 0x1B = 27 = 8 header + 23 01 (0x0123 low byte first) + 22 00 + count 07 (six characters plus
    // one) + 12 bytes of "Images" + a 16-bit zero. m[10] is the storage byte, switched to
    // LGStorageMemoryCard when the path begins with "My Memory card".
    ASSERT_TRUE(LGListFolderRequest(5, 0x0123, u"Images", m));
    EXPECT_EQ(m, (Bytes{0xFF, 0x20, 0x83, 0x05, 0x00, 0x00, 0x1B, 0x00, 0x23, 0x01, 0x22, 0x00, 0x07,
                        'I', 0, 'm', 0, 'a', 0, 'g', 0, 'e', 0, 's', 0, 0, 0}));
    ASSERT_TRUE(LGListFolderRequest(5, 0, u"My Memory card/Music", m));
    EXPECT_EQ(m[10], LGStorageMemoryCard);
    ASSERT_TRUE(LGListFolderRequest(5, 0, u"my Memory card", m));
    EXPECT_EQ(m[10], LGStoragePhone);   // the storage name is matched with its case

    // A text field is a count byte of characters plus one, the UTF-16 characters and a 16-bit
    // zero, so "A" and "b" take five bytes each and the message is 8 + 10 = 18 = 0x12.
    ASSERT_TRUE(LGEntryInfoRequest(6, u"A", u"b", m));
    EXPECT_EQ(m, (Bytes{0xFF, 0x20, 0x84, 0x06, 0x00, 0x00, 0x12, 0x00, 0x02, 'A', 0, 0, 0, 0x02, 'b', 0, 0, 0}));

    const uint8_t data[] = {0xFF, 0x7E};
    // After the two texts come three 32-bit little-endian numbers (0x01020304, 0x10, 2) and the
    // data: 8 + 10 + 12 + 2 = 32 = 0x20. The data's FF and 7E stay raw in the message; escaping
    // happens only when it is framed.
    ASSERT_TRUE(LGWriteRequest(7, true, u"A", u"b", 0x01020304, 0x10, 2, data, sizeof data, m));
    EXPECT_EQ(m, (Bytes{0xFF, 0x20, 0x85, 0x07, 0x00, 0x00, 0x20, 0x00, 0x02, 'A', 0, 0, 0, 0x02, 'b', 0, 0, 0,
                        0x04, 0x03, 0x02, 0x01, 0x10, 0, 0, 0, 0x02, 0, 0, 0, 0xFF, 0x7E}));
    // With the flag false the same builder puts LGCmd_WriteMore in the command byte instead of
    // 0x85.
    ASSERT_TRUE(LGWriteRequest(7, false, u"A", u"b", 9, 0, 1, data, 1, m));
    EXPECT_EQ(m[2], LGCmd_WriteMore);

    // The flag sets the first field byte: 2 when true, 1 when false.
    ASSERT_TRUE(LGAbortRequest(8, true, u"A", u"b", m));
    EXPECT_EQ(m[8], 2);
    ASSERT_TRUE(LGAbortRequest(8, false, u"A", u"b", m));
    EXPECT_EQ(m[8], 1);

    // Create folder: one count for folder and name, the "/" uncounted.
    ASSERT_TRUE(LGCreateFolderRequest(9, u"Ab", u"c", m));
    EXPECT_EQ(m, (Bytes{0xFF, 0x20, 0x8B, 0x09, 0x00, 0x00, 0x13, 0x00, 0x04, 'A', 0, 'b', 0, '/', 0, 'c', 0, 0, 0}));
}

// The count byte holds characters plus one, so 254 characters give 255, the most a byte holds, and
// 255 would wrap to 0. A refused request leaves m empty rather than partly built. Create folder
// counts folder and name together: 200 + 54 + 1 = 255 fits, 200 + 55 + 1 = 256 does not.
TEST(LGMessages, TextsThatWouldWrapTheCountByteAreRefused) {
    Bytes m;
    const std::u16string longest(254, u'x');
    const std::u16string tooLong(255, u'x');
    EXPECT_TRUE(LGReadFileRequest(1, longest, u"a", m));
    EXPECT_EQ(m[8], 255);
    EXPECT_FALSE(LGReadFileRequest(1, tooLong, u"a", m));
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(LGDeleteRequest(1, u"a", std::u16string(300, u'y'), m));
    EXPECT_FALSE(LGListFolderRequest(1, 0, tooLong, m));
    EXPECT_FALSE(LGCloseListingRequest(1, tooLong, m));
    EXPECT_TRUE(LGCreateFolderRequest(1, std::u16string(200, u'a'), std::u16string(54, u'b'), m));
    EXPECT_FALSE(LGCreateFolderRequest(1, std::u16string(200, u'a'), std::u16string(55, u'b'), m));
}

// A root listing separates entries with "/"; each name ends at ":", and an optional "|" starts a
// comma-separated extension list kept with its case as sent. "Empty:" has no "|", so its list
// stays empty.
TEST(LGReplies, RootEntriesCarryTheirExtensionLists) {
    const Bytes reply = ListingReply(LGReply_ListRoot, u"Images:|jpg,gif/Sounds:|mp3,WAV/Other:|*/Empty:");
    std::vector<TLGEntry> entries;
    ASSERT_TRUE(LGReadListing(reply.data(), reply.size(), entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, u"Images");
    EXPECT_TRUE(entries[0].folder);
    EXPECT_EQ(entries[0].extensions, (std::vector<std::u16string>{u"jpg", u"gif"}));
    EXPECT_EQ(entries[1].extensions, (std::vector<std::u16string>{u"mp3", u"WAV"}));
    EXPECT_EQ(entries[2].extensions, (std::vector<std::u16string>{u"*"}));
    EXPECT_EQ(entries[3].name, u"Empty");
    EXPECT_TRUE(entries[3].extensions.empty());
}

// Folder listings separate names with ":" or a NUL, the last name needs no separator, and empty
// names are skipped. In the first case the entry written after ">/" comes out as the folder
// "Camera"; the other two are files.
TEST(LGReplies, FolderEntriesFilesFoldersAndAnUnterminatedLastName) {
    struct Case {
        uint8_t command;
        std::u16string data;
        std::vector<std::pair<std::u16string, bool>> expected;
    } cases[] = {
        {LGReply_ListLast, u"a.jpg:>/Camera:b.gif", {{u"a.jpg", false}, {u"Camera", true}, {u"b.gif", false}}},
        {LGReply_ListMore, std::u16string(u"x\0y\0", 4), {{u"x", false}, {u"y", false}}},
        {LGReply_ListLast, u"::", {}},   // empty names add nothing
        {LGReply_ListLast, u"", {}},
    };
    for (const Case& c : cases) {
        const Bytes reply = ListingReply(c.command, c.data);
        std::vector<TLGEntry> entries;
        ASSERT_TRUE(LGReadListing(reply.data(), reply.size(), entries));
        ASSERT_EQ(entries.size(), c.expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.expected[i].first);
            EXPECT_EQ(entries[i].folder, c.expected[i].second);
        }
    }
}

TEST(LGReplies, LengthsAndCountsPointingPastTheMessageAreRefused) {
    std::vector<TLGEntry> entries;
    // Data length past the end.
    Bytes listing = ListingReply(LGReply_ListLast, u"abc");
    // In a ListLast reply byte 15 is the low byte of the data length: 0x40 claims 64 bytes where 6
    // arrived, and 5 below is an odd count that would end inside a UTF-16 unit.
    listing[15] = 0x40;
    EXPECT_FALSE(LGReadListing(listing.data(), listing.size(), entries));
    // Half a character.
    listing = ListingReply(LGReply_ListLast, u"abc");
    listing[15] = 5;
    EXPECT_FALSE(LGReadListing(listing.data(), listing.size(), entries));
    // A root reply too short for its length field.
    const Bytes shortRoot = LGMessage(LGGroupFile, LGReply_ListRoot, 1, {0x00});
    EXPECT_FALSE(LGReadListing(shortRoot.data(), shortRoot.size(), entries));
    // A message whose length field says more or less than arrived.
    Bytes head = ListingReply(LGReply_ListLast, u"abc");
    // Byte 6 is the low byte of the header's total length; adding one makes the header disagree
    // with the bytes received. entries must still be empty after every refusal, so a refused reply
    // adds nothing.
    head[6] = static_cast<uint8_t>(head[6] + 1);
    EXPECT_FALSE(LGReadListing(head.data(), head.size(), entries));
    EXPECT_TRUE(entries.empty());

    TLGEntryInfo info;
    // Entry info needs 29 field bytes, 37 with the header, so 28 is refused. In goodInfo, D6 07
    // read low byte first is 0x07D6 = 2006.
    const Bytes shortInfo = LGMessage(LGGroupFile, LGReply_EntryInfo, 1, Bytes(28, 0));
    EXPECT_FALSE(LGReadEntryInfo(shortInfo.data(), shortInfo.size(), info));
    Bytes goodInfo(29, 0);
    goodInfo[1] = 0xD6;   // year 2006 at offset 9
    goodInfo[2] = 0x07;
    goodInfo[25] = 0x10;  // size at 33
    const Bytes infoReply = LGMessage(LGGroupFile, LGReply_EntryInfo, 1, goodInfo);
    ASSERT_TRUE(LGReadEntryInfo(infoReply.data(), infoReply.size(), info));
    EXPECT_EQ(info.modified.year, 2006);
    EXPECT_EQ(info.size, 0x10u);

    TLGReadReply read;
    // Read reply: a path count that runs past the end, then a name count that does.
    const Bytes pathPast = LGMessage(LGGroupFile, LGReply_ReadLast, 1, {0, 0x40, 'a', 0});
    EXPECT_FALSE(LGReadData(pathPast.data(), pathPast.size(), read));
    const Bytes namePast = LGMessage(LGGroupFile, LGReply_ReadLast, 1, {0, 1, 'a', 0, 0x30, 'b', 0});
    EXPECT_FALSE(LGReadData(namePast.data(), namePast.size(), read));
    // The three numbers cut short.
    const Bytes numbersShort = LGMessage(LGGroupFile, LGReply_ReadLast, 1, {0, 1, 'a', 0, 1, 'b', 0, 1, 2, 3});
    EXPECT_FALSE(LGReadData(numbersShort.data(), numbersShort.size(), read));
    // A whole one: length 3, data "xyz".
    Bytes fields = {0, 1, 'a', 0, 1, 'b', 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'};
    const Bytes whole = LGMessage(LGGroupFile, LGReply_ReadLast, 1, fields);
    ASSERT_TRUE(LGReadData(whole.data(), whole.size(), read));
    EXPECT_EQ(read.fileLength, 3u);
    EXPECT_EQ(read.dataLength, 3u);
    EXPECT_EQ(whole[read.dataOffset], 'x');
}

TEST(LGReplies, ExtensionOfANameIsAfterItsLastDotOnly) {
    // Only the text after the last dot counts, kept with its case; a backslash after that dot, no
    // dot at all ("noext", "c:file") or a trailing dot yields an empty extension.
    EXPECT_EQ(LGExtensionOf(u"song.mp3"), u"mp3");
    EXPECT_EQ(LGExtensionOf(u"a.b.JPG"), u"JPG");
    EXPECT_EQ(LGExtensionOf(u"noext"), u"");
    EXPECT_EQ(LGExtensionOf(u"dir.x\\file"), u"");
    EXPECT_EQ(LGExtensionOf(u"c:file"), u"");
    EXPECT_EQ(LGExtensionOf(u"trailing."), u"");
}

}  // namespace
