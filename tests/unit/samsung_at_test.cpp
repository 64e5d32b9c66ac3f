// The Samsung cable: the AT file commands as bytes (composition in both character
// sets, replies split with their quotes respected, binary read chunks taken by
// their count), and the OBEX face over a scripted phone: listings in blocks, reads
// and uploads in chunks, the CRC of what is sent, folder changes, refusals.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>

#include "fake_serial_port.h"
#include "obex/folder_listing.h"
#include "test_peer.h"
#include "transport/obex_transport_serial_samsung.h"
#include "transport/samsung_at.h"
#include "transport/samsung_emulation.h"
#include "transport/serial_cable.h"

namespace {

using namespace vtest;

// ---------------------------------------------------------------------------
// Composition

TEST(SamsungCommands, ComposedInTheCharsetTheyTravelIn) {
    // Each case pairs what a command builder returned with what it should return. std::nullopt on
    // both sides means a refused name, so EXPECT_EQ also checks that a refusal yields no string at
    // all. In IRA, folder paths get a leading "/" and file names do not. UCS2 writes each UTF-16
    // unit as four uppercase hex digits, slash included: "/Äb" becomes 002F 00C4 0062. The write
    // case shows the CRC sent as a signed 32-bit number: 0xCBF43926 = 3421780262, and 3421780262 −
    // 4294967296 = −873187034.
    struct Case {
        const char* what;
        std::optional<std::string> got;
        std::optional<std::string> expected;
    } cases[] = {
        {"folder info", SamsungFolderInfoCommand(u"Images/Camera", TSamsungCharset::IRA),
         "AT+FSCI=\"/Images/Camera\"\r\n"},
        {"list folders at the root", SamsungListFoldersCommand(u"", TSamsungCharset::IRA), "AT+FSDI=\"/\"\r\n"},
        {"list files", SamsungListFilesCommand(u"Sounds", TSamsungCharset::IRA), "AT+FSDL=\"/Sounds\"\r\n"},
        {"change folder", SamsungChangeFolderCommand(u"A b,c", TSamsungCharset::IRA), "AT+FSCD=\"/A b,c\"\r\n"},
        {"read", SamsungReadCommand(u"x, y.txt", TSamsungCharset::IRA), "AT+FSFR=-1, \"x, y.txt\"\r\n"},
        {"delete", SamsungDeleteCommand(u"old.jpg", TSamsungCharset::IRA), "AT+FSFE=0, \"old.jpg\"\r\n"},
        {"write, CRC above 2^31 as a negative number",
         SamsungWriteCommand(u"a.bin", 1300, 0xCBF43926u, TSamsungCharset::IRA),
         "AT+FSFW=-1, \"a.bin\", 0, \"\", 1300, -873187034\r\n"},
        {"write, small CRC", SamsungWriteCommand(u"e", 0, 0, TSamsungCharset::IRA),
         "AT+FSFW=-1, \"e\", 0, \"\", 0, 0\r\n"},
        {"UCS2 path", SamsungChangeFolderCommand(u"\u00c4b", TSamsungCharset::UCS2),
         "AT+FSCD=\"002F00C40062\"\r\n"},
        {"UCS2 name with a quote", SamsungReadCommand(u"\"\u043f", TSamsungCharset::UCS2),
         "AT+FSFR=-1, \"0022043F\"\r\n"},
        // Plain text cannot carry these: refused, never sent as something else.
        {"IRA refuses a Cyrillic name", SamsungReadCommand(u"\u043f.txt", TSamsungCharset::IRA), std::nullopt},
        {"IRA refuses a quote", SamsungDeleteCommand(u"a\"b", TSamsungCharset::IRA), std::nullopt},
        {"IRA refuses Latin-1", SamsungFolderInfoCommand(u"Gr\u00fc\u00dfe", TSamsungCharset::IRA), std::nullopt},
        {"a control character in either set", SamsungReadCommand(u"a\rb", TSamsungCharset::UCS2), std::nullopt},
        {"an empty name", SamsungReadCommand(u"", TSamsungCharset::IRA), std::nullopt},
    };
    // Streaming c.what tags a failure with the case that produced it, since every case shares this
    // one EXPECT.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Decoding reverses the UCS2 encoding four hex digits at a time. "004" is three digits, not a
// multiple of four, and "00G1" holds a non-hex digit, so both give std::nullopt rather than a
// partial name. IRA text passes through unchanged, comma included.
TEST(SamsungCommands, Ucs2NamesDecodeBackAndBrokenHexIsRefused) {
    EXPECT_EQ(DecodeSamsungText("0041043F00E4", TSamsungCharset::UCS2), std::u16string(u"A\u043f\u00e4"));
    EXPECT_EQ(DecodeSamsungText("004", TSamsungCharset::UCS2), std::nullopt);
    EXPECT_EQ(DecodeSamsungText("00G1", TSamsungCharset::UCS2), std::nullopt);
    EXPECT_EQ(DecodeSamsungText("a,b", TSamsungCharset::IRA), std::u16string(u"a,b"));
}

// 0xCBF43926 is the standard CRC-32 check value for "123456789". This pins SamsungCrc32 to zlib's
// crc32 both on that string and on a 70000-byte buffer.
TEST(SamsungCommands, CrcIsZlibsOverAnyPieces) {
    const Bytes data = Ascii("123456789");
    EXPECT_EQ(SamsungCrc32(0, data.data(), data.size()), 0xCBF43926u);
    Bytes big(70000);
    // Adding i >> 8 shifts the pattern every 256 bytes, so the buffer does not simply repeat with
    // a short period.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const uint32_t whole = SamsungCrc32(0, big.data(), big.size());
    EXPECT_EQ(whole, static_cast<uint32_t>(crc32(0, big.data(), static_cast<uInt>(big.size()))));
    // The CRC of the first 512 bytes, passed as the start value for the rest, must equal the CRC
    // of the whole. A CRC can therefore be built up chunk by chunk.
    EXPECT_EQ(SamsungCrc32(SamsungCrc32(0, big.data(), 512), big.data() + 512, big.size() - 512), whole);
}

// ---------------------------------------------------------------------------
// Replies

TEST(SamsungReplies, EndJudgedOnWholeLines) {
    // The second argument is an extra line that also counts as a successful end; here it is the
    // "##>" prompt. A "#OK#" line means another block follows (More). ERROR and +CME ERROR lines
    // mean Failed. Only a whole result line decides the state, so "OK" or "ERROR" inside a quoted
    // field, or a half-received "O", leaves the reply Pending.
    struct Case {
        const char* reply;
        const char* expected;
        TSamsungReplyState state;
    } cases[] = {
        {"\r\nOK\r\n", "", TSamsungReplyState::Done},
        {"\r\n+FSDL: 1,\"a\",0,0,0,0,5,0,\"2006/01/02 03:04:05\"\r\n\r\n#OK#\r\n", "", TSamsungReplyState::More},
        {"\r\nERROR\r\n", "", TSamsungReplyState::Failed},
        {"\r\n+CME ERROR: 4\r\n", "", TSamsungReplyState::Failed},
        {"\r\n##>\r\n", "##>", TSamsungReplyState::Done},
        // Not the end yet: the result line is still coming, or only part of it is in.
        {"\r\nO", "", TSamsungReplyState::Pending},
        {"\r\n+FSDI: 0,\"ERROR\"\r\n", "", TSamsungReplyState::Pending},
        {"\r\n+FSDL: 0,\"OK\r\n", "", TSamsungReplyState::Pending},
        {"", "", TSamsungReplyState::Pending},
    };
    // Streaming the raw reply tags a failure with the case that caused it.
    for (const Case& c : cases) EXPECT_EQ(SamsungReplyState(c.reply, c.expected), c.state) << c.reply;
}

// Sizes and years are gathered only for file entries, in order. A year of 0 means no usable date
// was parsed. A case with parses false expects ParseSamsungListing to return false, and its
// entries are not checked.
TEST(SamsungReplies, ListingLinesOverATableOfRealLookingReplies) {
    struct Case {
        const char* what;
        const char* reply;
        TSamsungCharset charset;
        bool parses;
        std::vector<std::u16string> names;
        std::vector<uint32_t> sizes;      // files only, in order
        std::vector<uint16_t> years;      // files only: 0 = no date
    } cases[] = {
        {"folders and files", "\r\n+FSDI: 0,\"Images\"\r\n+FSDI: 1,\"Sounds\"\r\n\r\nOK\r\n",
         TSamsungCharset::IRA, true, {u"Images", u"Sounds"}, {}, {}},
        {"a name with a comma and blanks",
         "\r\n+FSDL: 0,\"Me, myself.jpg\",0,0,0,0,1234,0,\"2006/05/04 12:34:56\"\r\n\r\nOK\r\n",
         TSamsungCharset::IRA, true, {u"Me, myself.jpg"}, {1234}, {2006}},
        {"date missing", "+FSDL: 0,\"a.txt\",0,0,0,0,7,0\r\n", TSamsungCharset::IRA, true, {u"a.txt"}, {7}, {0}},
        {"date short", "+FSDL: 0,\"a.txt\",0,0,0,0,7,0,\"2006/05\"\r\n", TSamsungCharset::IRA, true, {u"a.txt"},
         {7}, {0}},
        {"date not a date", "+FSDL: 0,\"a.txt\",0,0,0,0,7,0,\"2006/13/40 25:61:61\"\r\n", TSamsungCharset::IRA,
         true, {u"a.txt"}, {7}, {0}},
        {"echo and other lines skipped", "AT+FSDL=\"/\"\r\r\n+FSFR: 1\r\n+FSDL: 3,\"b\",0,0,0,0,0,0,\"x\"\r\nOK\r\n",
         TSamsungCharset::IRA, true, {u"b"}, {0}, {0}},
        {"UCS2 names", "+FSDI: 0,\"0041043F\"\r\n+FSDL: 0,\"002C0022\",0,0,0,0,3,0,\"2007/01/01 00:00:00\"\r\n",
         TSamsungCharset::UCS2, true, {u"A\u043f", u",\""}, {3}, {2007}},
        // Damaged lines make the whole listing fail, never a wrong entry.
        {"too few fields for a file", "+FSDL: 0,\"a.txt\",0,0\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a folder line with no name", "+FSDI: 0\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a name not quoted", "+FSDI: 0,Images\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a name of one quote", "+FSDI: 0,\"\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"an empty name", "+FSDI: 0,\"\"\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a quote left open", "+FSDL: 0,\"a.txt,0,0,0,0,7,0\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a size that is no number", "+FSDL: 0,\"a.txt\",0,0,0,0,12k,0\r\n", TSamsungCharset::IRA, false, {}, {},
         {}},
        {"a negative size", "+FSDL: 0,\"a.txt\",0,0,0,0,-5,0\r\n", TSamsungCharset::IRA, false, {}, {}, {}},
        {"a size past 2 GiB", "+FSDL: 0,\"a.txt\",0,0,0,0,99999999999,0\r\n", TSamsungCharset::IRA, false, {}, {},
         {}},
        {"UCS2 name that is not hex", "+FSDI: 0,\"Images\"\r\n", TSamsungCharset::UCS2, false, {}, {}, {}},
    };
    // SCOPED_TRACE labels every failure inside this iteration with the case name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TSamsungEntry> entries;
        // ASSERT_EQ stops the test at the first case whose parse result is wrong, before stale
        // entries are compared.
        ASSERT_EQ(ParseSamsungListing(c.reply, c.charset, entries), c.parses);
        // A listing that is expected to fail has no entries worth checking.
        if (!c.parses) continue;
        std::vector<std::u16string> names;
        std::vector<uint32_t> sizes;
        std::vector<uint16_t> years;
        // Collecting into parallel vectors lets one EXPECT_EQ check the count, the content and the
        // order of entries together.
        for (const TSamsungEntry& e : entries) {
            names.push_back(e.name);
            // Folders carry neither size nor date here, so only files add to the size and year
            // vectors.
            if (!e.folder) {
                sizes.push_back(e.size);
                years.push_back(e.modified.wYear);
            }
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(years, c.years);
    }
}

// For +FSCI, the fifth field says folder (1) or file (0). Fewer fields, or no +FSCI line at all,
// makes the parse fail.
TEST(SamsungReplies, FolderInfoReadStartAndCharsetsCountTheirFields) {
    bool folder = false;
    EXPECT_TRUE(ParseSamsungFolderInfo("\r\n+FSCI: \"/Images\",0,0,0,1\r\n\r\nOK\r\n", folder));
    EXPECT_TRUE(folder);
    // The comma inside the quoted path must not shift the field count.
    EXPECT_TRUE(ParseSamsungFolderInfo("+FSCI: \"/a,b\",0,0,0,0\r\nOK\r\n", folder));
    EXPECT_FALSE(folder);
    EXPECT_FALSE(ParseSamsungFolderInfo("+FSCI: \"/Images\",0,0\r\nOK\r\n", folder));
    // A line with no quoted path and a non-numeric flag is refused.
    EXPECT_FALSE(ParseSamsungFolderInfo("+FSCI: 0,0,0,0,yes\r\n", folder));
    EXPECT_FALSE(ParseSamsungFolderInfo("\r\nOK\r\n", folder));

    // For +FSFR the sixth field is the file size. Here 150000 is read past a quoted name that
    // holds a comma.
    uint32_t size = 0;
    EXPECT_TRUE(ParseSamsungReadStart("\r\n+FSFR: 0,\"a, b\",0,0,0,150000\r\n\r\nOK\r\n", size));
    EXPECT_EQ(size, 150000u);
    EXPECT_FALSE(ParseSamsungReadStart("+FSFR: 0,\"a\",0\r\nOK\r\n", size));
    EXPECT_FALSE(ParseSamsungReadStart("+FSFR: 0,\"a\",0,0,0,lots\r\nOK\r\n", size));
    EXPECT_FALSE(ParseSamsungReadStart("\r\nOK\r\n", size));

    // UCS2 is offered only when "UCS2" appears in the +CSCS list. A bare OK offers nothing.
    EXPECT_TRUE(SamsungOffersUcs2("\r\n+CSCS: (\"IRA\",\"GSM\",\"UCS2\")\r\n\r\nOK\r\n"));
    EXPECT_FALSE(SamsungOffersUcs2("\r\n+CSCS: (\"IRA\",\"GSM\")\r\n\r\nOK\r\n"));
    EXPECT_FALSE(SamsungOffersUcs2("\r\nOK\r\n"));
}

// ---------------------------------------------------------------------------
// Read chunks

Bytes Chunk(const Bytes& data, const std::string& trailer = "\r\n#OK#\r\n") {
    // Builds one binary read reply: "+FSFR: <count>,0," then the raw bytes, then the trailer. The
    // default "#OK#" trailer marks a chunk with more to follow. For example, "hi" becomes
    // "\r\n+FSFR: 2,0,hi\r\n#OK#\r\n".
    return Cat({Ascii("\r\n+FSFR: " + std::to_string(data.size()) + ",0,"), data, Ascii(trailer)});
}

// Feeds `reply` the way the emulation does (never more than Wanted), in pieces
// of at most `piece` bytes; the state at the end and how many bytes were taken.
std::pair<TSamsungChunkReader::TState, size_t> FeedChunk(TSamsungChunkReader& reader, const Bytes& reply,
                                                         size_t piece) {
    // Reset lets the same reader be fed again, which the hostile-reply test relies on when it
    // feeds each reply twice.
    reader.Reset();
    size_t at = 0;
    // Feeding stops as soon as the state leaves Pending. Any bytes after the reply's end stay
    // unfed, and at counts only what was fed.
    while (at < reply.size() && reader.State() == TSamsungChunkReader::TState::Pending) {
        // Never more than Wanted() bytes go in per call. With piece 7, a reader wanting 3 gets 3,
        // and a reader wanting 100 gets 7.
        const size_t n = std::min({piece, reader.Wanted(), reply.size() - at});
        reader.Feed(reply.data() + at, n);
        at += n;
    }
    return {reader.State(), at};
}

// The tricky payload contains ERROR, OK, #OK# and even a fake "+FSFR: 9,0," header. The empty
// payload has a count of 0. Only the count may decide where the data ends, whatever the bytes look
// like.
TEST(SamsungChunks, DataIsTakenByItsCountWhateverItHolds) {
    Bytes tricky = Cat({Ascii("ERROR\r\n"), Bytes{0, 0, 0}, Ascii("\r\nOK\r\n"), Ascii("#OK#\r\n+FSFR: 9,0,")});
    Bytes long_(1500);
    for (size_t i = 0; i < long_.size(); ++i) long_[i] = static_cast<uint8_t>(i % 251);
    const std::vector<Bytes> payloads = {tricky, Ascii("ends in OK\r\n"), long_, Bytes{0}, Bytes{}};
    for (const Bytes& payload : payloads) {
        // Both trailers must end a chunk the same way, whether more follows or not.
        for (const std::string trailer : {"\r\n#OK#\r\n", "\r\nOK\r\n"}) {
            for (const size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
                SCOPED_TRACE(std::to_string(payload.size()) + " bytes in pieces of " + std::to_string(piece));
                TSamsungChunkReader reader;
                const Bytes reply = Chunk(payload, trailer);
                // The appended "AT" stands for the next traffic on the line. Taking exactly
                // reply.size() bytes proves the reader stopped at its reply's end.
                const auto [state, taken] = FeedChunk(reader, Cat({reply, Ascii("AT")}), piece);
                EXPECT_EQ(state, TSamsungChunkReader::TState::Chunk);
                EXPECT_EQ(reader.Data(), payload);
                // Nothing past the reply's own end was taken.
                EXPECT_EQ(taken, reply.size());
            }
        }
    }
}

// A bare OK where a chunk was expected means the file is through (End). Non-numeric, oversized or
// over-long counts, extra data, or an ERROR after the data all give Failed. So does a header line
// of 200 digits, or noise with no header.
TEST(SamsungChunks, TheEndOfTheFileAndHostileReplies) {
    struct Case {
        const char* what;
        Bytes reply;
        TSamsungChunkReader::TState state;
    } cases[] = {
        {"the file is through", Ascii("\r\nOK\r\n"), TSamsungChunkReader::TState::End},
        {"the phone refuses", Ascii("\r\nERROR\r\n"), TSamsungChunkReader::TState::Failed},
        {"a count that is no number", Ascii("\r\n+FSFR: x1,0,abc\r\nOK\r\n"), TSamsungChunkReader::TState::Failed},
        {"a count past what a response carries", Ascii("\r\n+FSFR: 70000,0,abc\r\nOK\r\n"),
         TSamsungChunkReader::TState::Failed},
        {"a count past 32 bits", Ascii("\r\n+FSFR: 99999999999,0,"), TSamsungChunkReader::TState::Failed},
        {"more data than the count", Ascii("\r\n+FSFR: 2,0,abcdef\r\n#OK#\r\n"), TSamsungChunkReader::TState::Failed},
        {"an error after the data", Ascii("\r\n+FSFR: 2,0,ab\r\nERROR\r\n"), TSamsungChunkReader::TState::Failed},
        {"a header that never ends", Cat({Ascii("\r\n+FSFR: 1"), Bytes(200, '1')}),
         TSamsungChunkReader::TState::Failed},
        {"noise and no header", Bytes(200, 'x'), TSamsungChunkReader::TState::Failed},
        // A count that points past the bytes that came: the reader waits for the
        // rest (the emulation's time-out ends it) and never reads beyond the reply.
        {"a count past the data", Ascii("\r\n+FSFR: 5000,0,abc\r\n#OK#\r\n"), TSamsungChunkReader::TState::Pending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSamsungChunkReader reader;
        // Each reply is fed byte by byte and then in one large piece. The state must not depend on
        // how the bytes were split.
        EXPECT_EQ(FeedChunk(reader, c.reply, 1).first, c.state);
        EXPECT_EQ(FeedChunk(reader, c.reply, 4096).first, c.state);
        // Every failure carries a message, so a broken read can be reported with a cause.
        if (c.state == TSamsungChunkReader::TState::Failed) {
            EXPECT_FALSE(reader.Failure().empty());
        }
    }
}

// ---------------------------------------------------------------------------
// The listing text

TEST(SamsungListing, TextReadsBackThroughTheFolderListingReader) {
    // The names carry &, <, >, both quote kinds, a tab and non-Latin letters. The round trip
    // through ReadFolderListing must give them back unchanged, so the listing text has to escape
    // them.
    TSamsungEntry folder;
    folder.folder = true;
    folder.name = u"Fotos & <Clips>";
    TSamsungEntry file;
    file.name = u"\"quoted\", 'single' \u043f\u00e4.txt";
    file.size = 1300;
    // The fields run year, month, day of week, day, hour, minute, second, millisecond. This gives
    // 2006-05-04 12:34:56, which appears as 20060504T123456 below.
    file.modified = TSystemTime{2006, 5, 0, 4, 12, 34, 56, 0};
    // The default entry has no date, and its year must read back as 0.
    TSamsungEntry undated;
    undated.name = u"a\tb";
    // With false the listing is built as at the root, so no parent entry comes first.
    const std::string text = SamsungListingText({folder, file, undated}, false);
    // The phone's local time as local time: no "Z" that would shift it by the zone.
    EXPECT_NE(text.find("size=\"1300\" modified=\"20060504T123456\" />"), std::string::npos) << text;
    // A Complete result means the text is a whole listing, not a truncated one.
    TFolderListItemArray items;
    ASSERT_EQ(ReadFolderListing(reinterpret_cast<const uint8_t*>(text.data()), text.size(), items),
              TListingReadResult::Complete);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Kind, fikFolder);
    EXPECT_EQ(items[0].Name, folder.name);
    EXPECT_EQ(items[1].Kind, fikFile);
    EXPECT_EQ(items[1].Name, file.name);
    EXPECT_EQ(items[1].Size, 1300);
    EXPECT_EQ(items[1].Modified.wYear, 2006);
    EXPECT_EQ(items[1].Modified.wSecond, 56);
    EXPECT_EQ(items[2].Name, undated.name);
    EXPECT_EQ(items[2].Modified.wYear, 0);

    // Below the root the parent folder comes first, so the phone pane shows "..".
    const std::string below = SamsungListingText({file}, true);
    TFolderListItemArray belowItems;
    ASSERT_EQ(ReadFolderListing(reinterpret_cast<const uint8_t*>(below.data()), below.size(), belowItems),
              TListingReadResult::Complete);
    ASSERT_EQ(belowItems.size(), 2u);
    EXPECT_EQ(belowItems[0].Kind, fikParentFolder);
    EXPECT_EQ(belowItems[1].Name, file.name);
}

// ---------------------------------------------------------------------------
// The OBEX face over a scripted phone

class TPortLink : public TSamsungLink {
public:
    // Adapts the fake serial port to the link the emulator talks through, using the same fake
    // clock for its time-outs.
    TPortLink(TFakeSerialPort& port, TFakeClock& clock) : port_(port), clock_(clock) {}
    bool LinkWrite(const uint8_t* data, size_t length) override {
        // A short write counts as a failed write.
        return port_.Write(data, static_cast<uint32_t>(length)) == length;
    }
    // Reads only what is already waiting and never more than maximum. A zero or negative
    // InputCount is passed back unchanged, so the caller sees "nothing yet" or an error without
    // blocking.
    int32_t LinkRead(uint8_t* buffer, size_t maximum) override {
        const int32_t waiting = port_.InputCount();
        if (waiting <= 0) return waiting;
        return static_cast<int32_t>(port_.Read(buffer, std::min<uint32_t>(static_cast<uint32_t>(waiting),
                                                                           static_cast<uint32_t>(maximum))));
    }
    TOBEXClock& LinkClock() override { return clock_; }
    // Both links and the chunk owner below use 3000 as the time-out on the fake clock.
    uint32_t LinkTimeout() const override { return 3000; }

private:
    TFakeSerialPort& port_;
    TFakeClock& clock_;
};

// Members are initialised in declaration order. The clock must therefore come before the port, and
// the port before the link, and the link before the emulator, because each takes a reference to
// the ones above it.
struct TEmulationRig {
    TFakeClock clock;
    TFakeSerialPort phone{clock};
    TPortLink link{phone, clock};
    TSamsungFileEmulator emulator{link};

    explicit TEmulationRig(TSamsungCharset charset = TSamsungCharset::IRA) {
        phone.SetTimeouts({1, 0, 0, 0, 1000});
        // Reset sets the character set in which the emulator composes its AT commands.
        emulator.Reset(charset);
    }
    // Both overloads script one command and its reply on the fake phone, as a string or as raw
    // bytes.
    void Expect(const std::string& command, const std::string& reply) { phone.Expect(command, reply).Exactly(); }
    void Expect(const Bytes& command, const Bytes& reply) { phone.Expect(command, reply).Exactly(); }
    // One request and its response; "" when none was queued.
    std::string Ask(const Bytes& request) {
        // Only one response is taken per request, and it is formatted as spaced hex so tests can
        // compare whole packets.
        emulator.Request(request.data(), request.size());
        std::vector<uint8_t> response;
        if (!emulator.TakeResponse(response)) return "";
        return ToHex(Bytes(response.begin(), response.end()));
    }
    // Unlike Ask, this ignores whether a response was queued; an empty Bytes means none was.
    Bytes AskBytes(const Bytes& request) {
        emulator.Request(request.data(), request.size());
        std::vector<uint8_t> response;
        emulator.TakeResponse(response);
        return Bytes(response.begin(), response.end());
    }
};

const std::string kOk = "\r\nOK\r\n";
// 0x01 is the OBEX Name header, which carries a UTF-16 name.
Bytes Name(const std::u16string& name) { return UnicodeHeader(0x01, name); }
// A SETPATH (0x85) with flags 02 moves into the named folder without allowing it to be created.
Bytes SetPathDown(const std::u16string& name) { return Packet(0x85, {Hex("02 00"), Name(name)}); }
// Flags 03 add "back up one level" to "do not create", so the request carries no name.
const Bytes kSetPathUp = Packet(0x85, {Hex("03 00")});
// A GET (0x83) whose Type header names the folder-listing object. The type string carries its
// terminating NUL.
const Bytes kListing = Packet(0x83, {ByteSeqHeader(0x42, Ascii(std::string("x-obex/folder-listing") + '\0'))});
// A bare final GET asks for the next part of an object already being sent.
const Bytes kGetMore = Packet(0x83);

// Connect answers success with version 0x10, flags 0 and a maximum packet length of 0x0400 (1024),
// although the request offered 0x7FFF.
TEST(SamsungEmulation, ConnectDisconnectAndWhatItCannotDo) {
    TEmulationRig rig;
    EXPECT_EQ(rig.Ask(Packet(0x80, {Hex("10 00 7F FF")})), "A0 00 07 10 00 04 00");
    // ACTION (copy) and an unknown code are said plainly not to be there.
    EXPECT_EQ(rig.Ask(Packet(0x86, {Hex("94 00"), Name(u"a"), UnicodeHeader(0x15, u"b")})), "D1 00 03");
    EXPECT_EQ(rig.Ask(Packet(0x87)), "D1 00 03");
    // Disconnect (0x81) succeeds without touching the phone.
    EXPECT_EQ(rig.Ask(Packet(0x81)), "A0 00 03");
    // A packet whose length field lies, and headers running past the packet.
    EXPECT_EQ(rig.Ask(Hex("83 00 09 01 00 05")), "C0 00 03");
    // The Name header claims 0x4000 bytes inside a small packet.
    EXPECT_EQ(rig.Ask(Packet(0x83, {Hex("01 00 40 00 41")})), "C0 00 03");
    // A header length of 2 is below the 3 bytes of its own prefix.
    EXPECT_EQ(rig.Ask(Packet(0x83, {Hex("01 00 02")})), "C0 00 03");
    // None of these requests reached the phone.
    EXPECT_EQ(rig.phone.Writes().size(), 0u);
}

// Only one response can wait at a time. A request made while it is untaken is dropped, not queued
// behind it.
TEST(SamsungEmulation, ASecondRequestBeforeTheAnswerWasReadIsIgnored) {
    TEmulationRig rig;
    const Bytes connect = Packet(0x80, {Hex("10 00 7F FF")});
    rig.emulator.Request(connect.data(), connect.size());
    rig.emulator.Request(kSetPathUp.data(), kSetPathUp.size());
    EXPECT_EQ(rig.emulator.Queued(), 1u);
    std::vector<uint8_t> response;
    ASSERT_TRUE(rig.emulator.TakeResponse(response));
    EXPECT_EQ(ToHex(Bytes(response.begin(), response.end())), "A0 00 07 10 00 04 00");
    // The dropped SETPATH never produces a response.
    EXPECT_FALSE(rig.emulator.TakeResponse(response));
}

// Each step down checks the full path with +FSCI first. CurrentFolder changes only when the reply
// says "folder". A file, an ERROR, or a reply with too few fields all give Not Found (C4), and the
// path stays where it was.
TEST(SamsungEmulation, FolderChangesDownUpAndCreateRefused) {
    TEmulationRig rig;
    rig.Expect("AT+FSCI=\"/Images\"\r\n", "\r\n+FSCI: \"/Images\",0,0,0,1\r\n" + kOk);
    rig.Expect("AT+FSCI=\"/Images/Camera\"\r\n", "\r\n+FSCI: \"/Images/Camera\",0,0,0,1\r\n" + kOk);
    rig.Expect("AT+FSCI=\"/Images/Camera/x.jpg\"\r\n", "\r\n+FSCI: \"/Images/Camera/x.jpg\",0,0,0,0\r\n" + kOk);
    rig.Expect("AT+FSCI=\"/Images/Camera/none\"\r\n", "\r\nERROR\r\n");
    rig.Expect("AT+FSCI=\"/Images/Camera/odd\"\r\n", "\r\n+FSCI: 1\r\n" + kOk);
    EXPECT_EQ(rig.Ask(SetPathDown(u"Images")), "A0 00 03");
    EXPECT_EQ(rig.Ask(SetPathDown(u"Camera")), "A0 00 03");
    EXPECT_EQ(rig.emulator.CurrentFolder(), u"Images/Camera");
    EXPECT_EQ(rig.Ask(SetPathDown(u"x.jpg")), "C4 00 03");     // a file, not a folder
    EXPECT_EQ(rig.Ask(SetPathDown(u"none")), "C4 00 03");
    EXPECT_EQ(rig.Ask(SetPathDown(u"odd")), "C4 00 03");       // too few fields to tell
    EXPECT_EQ(rig.emulator.CurrentFolder(), u"Images/Camera");
    // Names that would reach another folder never go to the phone.
    EXPECT_EQ(rig.Ask(SetPathDown(u"..")), "C0 00 03");
    EXPECT_EQ(rig.Ask(SetPathDown(u"a/b")), "C0 00 03");
    // A folder is never made: the file commands have no way to.
    EXPECT_EQ(rig.Ask(Packet(0x85, {Hex("00 00"), Name(u"New")})), "C3 00 03");
    // Going up only trims the stored path. No command reaches the phone.
    EXPECT_EQ(rig.Ask(kSetPathUp), "A0 00 03");
    EXPECT_EQ(rig.emulator.CurrentFolder(), u"Images");
    EXPECT_EQ(rig.Ask(kSetPathUp), "A0 00 03");
    EXPECT_EQ(rig.emulator.CurrentFolder(), u"");
    EXPECT_EQ(rig.Ask(kSetPathUp), "A0 00 03");   // at the root it stays there
    EXPECT_EQ(rig.emulator.CurrentFolder(), u"");
    // Every scripted phone step was used, none left over.
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
    EXPECT_EQ(rig.phone.Unexpected(), 0);
}

// Folders come from +FSDI first, then files from +FSDL. While a block ends in #OK#, the emulator
// sends "##>" for the next one. All blocks are merged into one listing.
TEST(SamsungEmulation, ListingInSeveralBlocksBecomesOneFolderListing) {
    TEmulationRig rig;
    rig.Expect("AT+FSDI=\"/\"\r\n", "\r\n+FSDI: 0,\"Images\"\r\n\r\n#OK#\r\n");
    rig.Expect("##>\r\n", "\r\n+FSDI: 1,\"Sounds, old\"\r\n" + kOk);
    rig.Expect("AT+FSDL=\"/\"\r\n",
               "\r\n+FSDL: 0,\"a.txt\",0,0,0,0,12,0,\"2006/05/04 12:34:56\"\r\n\r\n#OK#\r\n");
    // A file line with no date field still counts as a file. Its name "OK" sits inside quotes and
    // is not taken as a result line.
    rig.Expect("##>\r\n", "\r\n+FSDL: 1,\"OK\",0,0,0,0,0,0\r\n\r\n#OK#\r\n");
    // "2006/05/04" lacks the time, so this file's year reads back as 0.
    rig.Expect("##>\r\n", "\r\n+FSDL: 2,\"ERROR.log\",0,0,0,0,5,0,\"2006/05/04\"\r\n" + kOk);
    const Bytes response = rig.AskBytes(kListing);
    ASSERT_GE(response.size(), 6u);
    // The response is 0xA0 (success), then a two-byte total length, then an End-of-Body header
    // (0x49) whose two length bytes end at offset 6. The listing text starts there.
    EXPECT_EQ(response[0], 0xA0);
    EXPECT_EQ(response[3], 0x49);
    EXPECT_EQ(size_t{response[1]} << 8 | response[2], response.size());
    TFolderListItemArray items;
    ASSERT_EQ(ReadFolderListing(response.data() + 6, response.size() - 6, items), TListingReadResult::Complete);
    // Two folders and three files.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].Name, u"Sounds, old");
    EXPECT_EQ(items[1].Kind, fikFolder);
    EXPECT_EQ(items[2].Name, u"a.txt");
    EXPECT_EQ(items[2].Size, 12);
    EXPECT_EQ(items[2].Modified.wHour, 12);
    EXPECT_EQ(items[3].Name, u"OK");
    EXPECT_EQ(items[4].Name, u"ERROR.log");
    EXPECT_EQ(items[4].Modified.wYear, 0);
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
}

// One unreadable size spoils the whole listing: Internal Server Error (D0) rather than a listing
// with a wrong entry.
TEST(SamsungEmulation, DamagedDirectoryLineIsAnErrorResponse) {
    TEmulationRig rig;
    rig.Expect("AT+FSDI=\"/\"\r\n", "\r\n+FSDI: 0,\"Images\"\r\n" + kOk);
    rig.Expect("AT+FSDL=\"/\"\r\n", "\r\n+FSDL: 0,\"a.txt\",0,0,0,0,big,0\r\n" + kOk);
    EXPECT_EQ(rig.Ask(kListing), "D0 00 03");
    // Another object type is not there.
    EXPECT_EQ(rig.Ask(Packet(0x83, {ByteSeqHeader(0x42, Ascii("x-obex/capability"))})), "C4 00 03");
}

// A read first sets the phone's folder ("/" at the root), then +FSFR gives the total size. 11 +
// 1024 + 8 = 1043 = 0x413 comes back in a Continue (90) with a Length header (C3). Each later GET
// sends "##>" and returns one chunk as a Body header (0x48). The chunk that ends in an OK trailer
// does not end the read. The bare OK to the fourth prompt does, and it is answered with A0.
TEST(SamsungEmulation, ReadOfAFileWhoseBytesLookLikeReplies) {
    TEmulationRig rig;
    const Bytes first = Cat({Ascii("ERROR"), Bytes{0, 0}, Ascii("OK\r\n")});
    Bytes second(1024);
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(255 - i % 256);
    const Bytes third = Ascii("\r\n#OK#\r\n");
    rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
    rig.Expect("AT+FSFR=-1, \"a, b.log\"\r\n", "\r\n+FSFR: 0,\"a, b.log\",0,0,0,1043\r\n" + kOk);
    rig.Expect(Ascii("##>\r\n"), Chunk(first));
    rig.Expect(Ascii("##>\r\n"), Chunk(second, "\r\nOK\r\n"));
    rig.Expect(Ascii("##>\r\n"), Chunk(third));
    rig.Expect("##>\r\n", kOk);
    EXPECT_EQ(rig.Ask(Packet(0x83, {Name(u"a, b.log")})), "90 00 08 C3 00 00 04 13");
    Bytes got;
    for (int i = 0; i < 3; ++i) {
        const Bytes response = rig.AskBytes(kGetMore);
        ASSERT_GE(response.size(), 6u) << i;
        EXPECT_EQ(response[0], 0x90);
        EXPECT_EQ(response[3], 0x48);
        got.insert(got.end(), response.begin() + 6, response.end());
    }
    EXPECT_EQ(got, Cat({first, second, third}));
    EXPECT_EQ(rig.Ask(kGetMore), "A0 00 03");
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
}

// The chunk reader's guarantee, seen through the emulator: a bad count never makes it take bytes
// that belong to something else.
TEST(SamsungEmulation, HostileReadRepliesNeverReadPastTheirData) {
    // A count beyond what the phone sent: the rest never comes, the read ends at
    // the time-out with no answer, like any broken link.
    {
        TEmulationRig rig;
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        rig.Expect("AT+FSFR=-1, \"a\"\r\n", "\r\n+FSFR: 0,\"a\",0,0,0,10\r\n" + kOk);
        rig.Expect("##>\r\n", "\r\n+FSFR: 5000,0,0123456789\r\n#OK#\r\n");
        // The Length header carries 10, taken from the start reply.
        EXPECT_EQ(rig.Ask(Packet(0x83, {Name(u"a")})), "90 00 08 C3 00 00 00 0A");
        // The count of 5000 is never met. The read waits out the time-out and queues no response.
        EXPECT_EQ(rig.Ask(kGetMore), "");
        // After the time-out the read is over, so a further GET is a bad request.
        EXPECT_EQ(rig.Ask(kGetMore), "C0 00 03");   // nothing is being read any more
    }
    // A count no response could carry, and more data than the count.
    for (const std::string reply : {"\r\n+FSFR: 65530,0,", "\r\n+FSFR: 2,0,0123\r\n#OK#\r\n"}) {
        TEmulationRig rig;
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        rig.Expect("AT+FSFR=-1, \"a\"\r\n", "\r\n+FSFR: 0,\"a\",0,0,0,10\r\n" + kOk);
        rig.Expect("##>\r\n", reply);
        EXPECT_EQ(rig.Ask(Packet(0x83, {Name(u"a")})), "90 00 08 C3 00 00 00 0A");
        EXPECT_EQ(rig.Ask(kGetMore), "D0 00 03") << reply;
    }
    // A start reply without its size field.
    TEmulationRig rig;
    rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
    rig.Expect("AT+FSFR=-1, \"a\"\r\n", "\r\n+FSFR: 0,\"a\"\r\n" + kOk);
    EXPECT_EQ(rig.Ask(Packet(0x83, {Name(u"a")})), "D0 00 03");
}

// An ABORT (0xFF) in the middle of a read sends "#END>" to the phone and succeeds. A GET
// afterwards finds nothing being read.
TEST(SamsungEmulation, CancelledReadEndsOnThePhone) {
    TEmulationRig rig;
    rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
    rig.Expect("AT+FSFR=-1, \"a\"\r\n", "\r\n+FSFR: 0,\"a\",0,0,0,4000\r\n" + kOk);
    rig.Expect(Ascii("##>\r\n"), Chunk(Bytes(1000, 'z')));
    rig.Expect("#END>\r\n", kOk);
    // 4000 = 0x0FA0.
    EXPECT_EQ(rig.Ask(Packet(0x83, {Name(u"a")})), "90 00 08 C3 00 00 0F A0");
    // 1000 data bytes + 3 bytes of packet header + 3 bytes of Body header = 1006.
    EXPECT_EQ(rig.AskBytes(kGetMore).size(), 1006u);
    EXPECT_EQ(rig.Ask(Packet(0xFF)), "A0 00 03");
    EXPECT_EQ(rig.Ask(kGetMore), "C0 00 03");
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
}

// Different seeds give the two uploads different bytes, and so different CRCs.
Bytes Upload(size_t size, uint8_t seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 7));
    return data;
}

// Renders the zlib CRC as the phone command carries it: values from 0x80000000 up have 2^32
// subtracted. For example, 0xCBF43926 becomes −873187034.
std::string SignedCrc(const Bytes& data) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    return std::to_string(static_cast<int64_t>(crc) - (crc >= 0x80000000u ? 0x100000000LL : 0));
}

// +FSFW announces the name, size and CRC. A "##>" prompt invites each block of data. Each OBEX
// body goes out as one write. Non-final PUTs (0x02) get Continue (90), and the final PUT (0x82)
// gets success once the phone answers OK.
TEST(SamsungEmulation, UploadOf1300BytesGoesAs512And512And276WithItsOwnCrc) {
    TEmulationRig rig;
    // Two files after each other: each carries the CRC of its own bytes.
    for (const uint8_t seed : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(seed);
        const Bytes data = Upload(1300, seed);
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        // The CRC must be that of this file's 1300 bytes, not carried over from the previous
        // upload.
        rig.Expect("AT+FSFW=-1, \"up.bin\", 0, \"\", 1300, " + SignedCrc(data) + "\r\n", "\r\n##>\r\n");
        rig.Expect(Bytes(data.begin(), data.begin() + 512), Ascii("\r\n##>\r\n"));
        rig.Expect(Bytes(data.begin() + 512, data.begin() + 1024), Ascii("\r\n##>\r\n"));
        rig.Expect(Bytes(data.begin() + 1024, data.end()), Ascii(kOk));
        EXPECT_EQ(rig.Ask(Packet(0x02, {Name(u"up.bin"), U32Header(0xC3, 1300),
                                        ByteSeqHeader(0x48, Bytes(data.begin(), data.begin() + 512))})),
                  "90 00 03");
        EXPECT_EQ(rig.Ask(Packet(0x02, {ByteSeqHeader(0x48, Bytes(data.begin() + 512, data.begin() + 1024))})),
                  "90 00 03");
        EXPECT_EQ(rig.Ask(Packet(0x82, {ByteSeqHeader(0x49, Bytes(data.begin() + 1024, data.end()))})),
                  "A0 00 03");
        EXPECT_EQ(rig.phone.StepsLeft(), 0u);
        EXPECT_EQ(rig.phone.Unexpected(), 0);
    }
    // 5 writes per file (+FSCD, +FSFW and three data blocks) × 2 files = 10. Writes 2 to 4 are the
    // first file's blocks.
    const std::vector<Bytes>& writes = rig.phone.Writes();
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(writes[2].size(), 512u);
    EXPECT_EQ(writes[3].size(), 512u);
    EXPECT_EQ(writes[4].size(), 276u);
}

// An empty upload announces size 0 and CRC 0. An OK answer completes it without any data write.
TEST(SamsungEmulation, EmptyUploadRefusedUploadAndShortUpload) {
    {
        TEmulationRig rig;
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        rig.Expect("AT+FSFW=-1, \"empty\", 0, \"\", 0, 0\r\n", kOk);
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"empty"), U32Header(0xC3, 0), ByteSeqHeader(0x49, {})})),
                  "A0 00 03");
        EXPECT_EQ(rig.phone.StepsLeft(), 0u);
    }
    {
        // The phone refuses the file (full, say): forbidden, no data sent.
        TEmulationRig rig;
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        rig.Expect("AT+FSFW=-1, \"a\", 0, \"\", 3, " + SignedCrc(Ascii("abc")) + "\r\n", "\r\nERROR\r\n");
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"a"), U32Header(0xC3, 3), ByteSeqHeader(0x49, Ascii("abc"))})),
                  "C3 00 03");
        // Only +FSCD and +FSFW were written; the data never went out.
        EXPECT_EQ(rig.phone.Writes().size(), 2u);
    }
    {
        // The phone rejects the data (its CRC check failed): bad request.
        TEmulationRig rig;
        rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
        rig.Expect("AT+FSFW=-1, \"a\", 0, \"\", 3, " + SignedCrc(Ascii("abc")) + "\r\n", "\r\n##>\r\n");
        rig.Expect("abc", "\r\nERROR\r\n");
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"a"), U32Header(0xC3, 3), ByteSeqHeader(0x49, Ascii("abc"))})),
                  "C0 00 03");
    }
    {
        // Fewer bytes than the Length header promised, or more: nothing reaches the phone.
        TEmulationRig rig;
        // Length 5 with 3 bytes of body is a bad request (C0).
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"a"), U32Header(0xC3, 5), ByteSeqHeader(0x49, Ascii("abc"))})),
                  "C0 00 03");
        // Length 2 with 3 bytes of body is too large (CD).
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"a"), U32Header(0xC3, 2), ByteSeqHeader(0x49, Ascii("abc"))})),
                  "CD 00 03");
        // A continuation with no file started.
        EXPECT_EQ(rig.Ask(Packet(0x02, {ByteSeqHeader(0x48, Ascii("abc"))})), "C0 00 03");
        EXPECT_EQ(rig.phone.Writes().size(), 0u);
    }
}

// A final PUT with a Name and no body deletes the file, after setting the phone's folder again
// each time. An ERROR from +FSFE makes it Forbidden (C3).
TEST(SamsungEmulation, DeleteAndItsRefusal) {
    TEmulationRig rig;
    rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
    rig.Expect("AT+FSFE=0, \"old, one.jpg\"\r\n", kOk);
    rig.Expect("AT+FSCD=\"/\"\r\n", kOk);
    rig.Expect("AT+FSFE=0, \"locked\"\r\n", "\r\nERROR\r\n");
    EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"old, one.jpg")})), "A0 00 03");
    EXPECT_EQ(rig.Ask(Packet(0x82, {Name(u"locked")})), "C3 00 03");
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
}

// With UCS2, "/" travels as 002F and the Cyrillic name as hex. Names in the listing are decoded
// back, and "00C4" becomes "Ä". The read of "hi" returns Body 0x48 with length 5.
TEST(SamsungEmulation, NamesOutsidePlainTextTravelAsUcs2OrAreRefused) {
    const std::u16string name = u"\u041f\u0440\u0438.txt";
    {
        TEmulationRig rig(TSamsungCharset::UCS2);
        rig.Expect("AT+FSCD=\"002F\"\r\n", kOk);
        rig.Expect("AT+FSFR=-1, \"041F04400438002E007400780074\"\r\n",
                   "\r\n+FSFR: 0,\"041F04400438002E007400780074\",0,0,0,2\r\n" + kOk);
        rig.Expect(Ascii("##>\r\n"), Chunk(Ascii("hi")));
        rig.Expect("##>\r\n", kOk);
        rig.Expect("AT+FSDI=\"002F\"\r\n", "\r\n+FSDI: 0,\"00C4\"\r\n" + kOk);
        rig.Expect("AT+FSDL=\"002F\"\r\n", "\r\n+FSDL: 0,\"041F04400438002E007400780074\",0,0,0,0,2,0\r\n" + kOk);
        EXPECT_EQ(rig.Ask(Packet(0x83, {Name(name)})), "90 00 08 C3 00 00 00 02");
        EXPECT_EQ(rig.Ask(kGetMore), "90 00 08 48 00 05 68 69");
        EXPECT_EQ(rig.Ask(kGetMore), "A0 00 03");
        const Bytes listing = rig.AskBytes(kListing);
        ASSERT_GT(listing.size(), 6u);
        TFolderListItemArray items;
        // The result is not asserted. The item count and names checked next catch a bad listing.
        ReadFolderListing(listing.data() + 6, listing.size() - 6, items);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].Name, u"\u00c4");
        EXPECT_EQ(items[1].Name, name);
        EXPECT_EQ(rig.phone.StepsLeft(), 0u);
    }
    {
        // A phone without UCS2: the name is refused before anything is sent.
        TEmulationRig rig(TSamsungCharset::IRA);
        // A name IRA cannot carry gets Not Acceptable (C6) for a read, a delete, an upload and a
        // folder change alike.
        EXPECT_EQ(rig.Ask(Packet(0x83, {Name(name)})), "C6 00 03");
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(name)})), "C6 00 03");
        EXPECT_EQ(rig.Ask(Packet(0x82, {Name(name), U32Header(0xC3, 1), ByteSeqHeader(0x49, Ascii("x"))})),
                  "C6 00 03");
        EXPECT_EQ(rig.Ask(SetPathDown(name)), "C6 00 03");
        EXPECT_EQ(rig.phone.Writes().size(), 0u);
    }
}

// ---------------------------------------------------------------------------
// The transport: the connect sequence and its place among the cables

class TChunkOwner : public TOBEXLinkOwner {
public:
    // Records the body size the transport fixes. The starting 9999 shows whether SetFixedChunk was
    // called at all.
    uint32_t Timeout() const override { return 3000; }
    bool IsBusy() const override { return false; }
    void SetFixedChunk(uint16_t bodySize) override { chunk = bodySize; }
    void LinkLost() override {}
    uint16_t chunk = 9999;
};

// The connect sequence runs AT, +CGMI, +CGMM, ATE0, +FSIF and AT+CSCS=?. AT+CSCS="UCS2" is sent
// only when UCS2 is offered. An ERROR to the query leaves IRA in place.
TEST(SamsungTransport, ConnectIdentifiesThePhoneAndChoosesUcs2WhenOffered) {
    struct Case {
        const char* charsets;
        TSamsungCharset charset;
    } cases[] = {
        {"\r\n+CSCS: (\"IRA\",\"GSM\",\"UCS2\")\r\n" "\r\nOK\r\n", TSamsungCharset::UCS2},
        {"\r\n+CSCS: (\"IRA\",\"GSM\")\r\n" "\r\nOK\r\n", TSamsungCharset::IRA},
        {"\r\nERROR\r\n", TSamsungCharset::IRA},
    };
    for (const Case& c : cases) {
        TFakeClock clock;
        TFakeSerialPort phone(clock);
        TChunkOwner owner;
        // The system's open function hands out the fake port; the other members are empty.
        const TSerialCableSystem system{[&](int32_t, uint32_t&) { return phone.Borrow(); }, {}, {}};
        std::unique_ptr<TOBEXTransportSerial> transport = CreateSerialTransport(OBEXMedium_COM_SAMSUNG, &owner, system);
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->Medium(), OBEXMedium_COM_SAMSUNG);
        transport->SetClock(&clock);
        phone.Expect("AT\r\n", "AT\r\r\nOK\r\n").Exactly();
        phone.Expect("AT+CGMI\r\n", "AT+CGMI\r\r\nSAMSUNG ELECTRONICS\r\n\r\nOK\r\n").Exactly();
        phone.Expect("AT+CGMM\r\n", "AT+CGMM\r\r\nSGH-D500\r\n\r\nOK\r\n").Exactly();
        phone.Expect("ATE0\r\n", "ATE0\r\r\nOK\r\n").Exactly();
        phone.Expect("AT+FSIF\r\n", "\r\n+FSIF: 1\r\n\r\nOK\r\n").Exactly();
        phone.Expect("AT+CSCS=?\r\n", c.charsets).Exactly();
        if (c.charset == TSamsungCharset::UCS2) phone.Expect("AT+CSCS=\"UCS2\"\r\n", "\r\nOK\r\n").Exactly();
        // ConnectSerialTransport returns 0 on success.
        ASSERT_EQ(ConnectSerialTransport(*transport, 3), 0) << c.charsets;
        // The model name is built from the model reply with a fixed maker word in front, not from
        // the maker reply's own text.
        EXPECT_EQ(transport->ModelName(), u"Samsung SGH-D500");
        EXPECT_EQ(static_cast<TOBEXTransportSerialSamsung&>(*transport).Charset(), c.charset);
        // The transport fixes OBEX bodies at 512 bytes, the same block size the upload test sees
        // going to the phone.
        EXPECT_EQ(owner.chunk, 512);
        EXPECT_EQ(phone.StepsLeft(), 0u);
        // DTR is raised while connected and dropped again by Disconnect below.
        EXPECT_TRUE(phone.dtr);
        EXPECT_EQ(phone.handFlow.ControlHandShake, 0x09u);

        // Requests go to the phone and the answers come back as packets.
        const std::string path = c.charset == TSamsungCharset::UCS2 ? "002F0049006D0061006700650073" : "/Images";
        phone.Expect("AT+FSCI=\"" + path + "\"\r\n", "\r\n+FSCI: \"" + path + "\",0,0,0,1\r\n\r\nOK\r\n").Exactly();
        const Bytes request = SetPathDown(u"Images");
        EXPECT_EQ(transport->SendData(request.data(), static_cast<int32_t>(request.size())),
                  static_cast<int32_t>(request.size()));
        uint8_t response[65535];
        // The SETPATH answer comes back as a three-byte packet.
        ASSERT_EQ(transport->ReceiveResponse(response), 3);
        EXPECT_EQ(response[0], 0xA0);
        EXPECT_EQ(transport->ReceiveResponse(response), 0);   // nothing more queued
        transport->Disconnect();
        EXPECT_FALSE(phone.dtr);
    }
}

// When the maker reply is not the one the transport looks for, connect ends with SwitchFailed
// after the +CGMI step, and the port is left closed. This transport is built with a null owner.
TEST(SamsungTransport, AnotherMakersPhoneIsNotTaken) {
    TFakeClock clock;
    TFakeSerialPort phone(clock);
    const TSerialCableSystem system{[&](int32_t, uint32_t&) { return phone.Borrow(); }, {}, {}};
    std::unique_ptr<TOBEXTransportSerial> transport = CreateSerialTransport(OBEXMedium_COM_SAMSUNG, nullptr, system);
    transport->SetClock(&clock);
    phone.Expect("AT\r\n", "AT\r\r\nOK\r\n").Exactly();
    phone.Expect("AT+CGMI\r\n", "AT+CGMI\r\r\nNokia\r\n\r\nOK\r\n").Exactly();
    EXPECT_EQ(ConnectSerialTransport(*transport, 3), OBEXResult_SwitchFailed);
    EXPECT_FALSE(transport->IsConnected());
    EXPECT_FALSE(phone.IsOpen());
}

}  // namespace
