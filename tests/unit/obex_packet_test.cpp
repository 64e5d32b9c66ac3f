/*
 * Checks the OBEX packet layer byte for byte. One group of tests writes headers and whole packets
 * through a TPacketWriter over a fixed buffer. The writer keeps a position and a sticky overflow
 * flag, and FinishPacket turns that state into a packet length or OBEXResult_BufferOverflow.
 * Another group walks received packets with IndexHeaders and FindHeader, then reads single headers
 * at the offsets they return. The last groups check the response and service tables, SplitText,
 * the OBEX time text and UTF-8/UTF-16 conversion. Expected bytes come from hand-worked encodings
 * or from obexftp/obexd captures.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "scoped_time_zone.h"
#include "obex/obex_packet.h"
#include "unit/test_peer.h"

namespace {

using vtest::Bytes;
using vtest::Hex;
using vtest::ToHex;

// Runs `build` on a writer over a buffer of `capacity` and returns what it wrote.
Bytes Written(int capacity, const std::function<void(TPacketWriter&)>& build) {
    // The 0xEE fill makes bytes the writer never touched easy to tell from bytes it wrote.
    // Trimming to w.position then keeps only what was written.
    Bytes buffer(static_cast<size_t>(capacity), 0xEE);
    TPacketWriter w(buffer.data(), capacity);
    build(w);
    // Every single-header case must fit in the given capacity, so a set overflow flag here means
    // the case itself is wrong.
    EXPECT_FALSE(w.overflow);
    buffer.resize(static_cast<size_t>(w.position));
    return buffer;
}

// Builds a whole packet and returns its bytes (empty when FinishPacket refused).
Bytes Packet(int capacity, const std::function<void(TPacketWriter&)>& build) {
    Bytes buffer(static_cast<size_t>(capacity), 0xEE);
    TPacketWriter w(buffer.data(), capacity);
    build(w);
    // FinishPacket returns the total packet length, or a negative result such as
    // OBEXResult_BufferOverflow when the writer overflowed or the packet cannot be framed.
    const int length = FinishPacket(w);
    if (length < 0) return {};
    // The returned length is the whole packet, frame included. For the captured Connect it is 0x1A
    // = 26, the same value as the two bytes after the opcode.
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// Fills only the date and clock fields that AppendTime and FormatObexTime print. The tests never
// read the other fields of this value.
TSystemTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
    TSystemTime t;
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    return t;
}

// ---------------------------------------------------------------------------
// Header writers

struct WriterCase {
    const char* name;
    std::function<void(TPacketWriter&)> write;
    // Hex text in which a quoted run stands for its ASCII bytes. For example, 'IRMC-SYNC' is nine
    // bytes, so that header's length is 3 + 9 = 12 = 0x0C.
    const char* expected;
};

TEST(ObexHeaderWriter, WritesExactBytes) {
    const TScopedTimeZone utc("UTC0");  // the Time header carries UTC
    // Written out unchanged after the CB id, with no length field, exactly as the four bytes were
    // received.
    const uint8_t connectionId[4] = {0x00, 0x00, 0x00, 0x01};
    const uint8_t appParams[3] = {0x14, 0x01, 0x01};
    // Unicode (01, 15) and byte-sequence (42, 44, 49, 4A, 4C) headers carry a big-endian 2-byte
    // length that counts the 3-byte prefix. Four-byte (CB, C3) and one-byte (94) headers have no
    // length field. "a" gives 3 + 2 + 2 = 7, with the terminator. The empty name has no
    // terminator, so it is 01 00 03. U+1F600 stays a surrogate pair D83D DE00, giving 3 + 4 + 2 =
    // 9.
    const WriterCase cases[] = {
        {"EmptyName", [](TPacketWriter& w) { AppendUnicodeHeader(w, OBEXHeader_Name, u""); },
         "01 00 03"},
        {"NameA", [](TPacketWriter& w) { AppendUnicodeHeader(w, OBEXHeader_Name, u"a"); },
         "01 00 07 00 61 00 00"},
        {"NameOutsideBmpKeepsSurrogates",
         [](TPacketWriter& w) { AppendUnicodeHeader(w, OBEXHeader_Name, u"\U0001F600"); },
         "01 00 09 D8 3D DE 00 00 00"},
        {"DestNameNonAscii",
         [](TPacketWriter& w) { AppendUnicodeHeader(w, OBEXHeader_DestName, u"\u00e9"); },
         "15 00 07 00 E9 00 00"},
        {"TypeWithTerminator",
         [](TPacketWriter& w) {
             // With the terminator flag set, one 00 is added after the text: 3 + 21 + 1 = 25 =
             // 0x19. The Who case below passes false and gets no terminator.
             AppendTextHeader(w, OBEXHeader_Type, "x-obex/folder-listing", true);
         },
         "42 00 19 'x-obex/folder-listing' 00"},
        {"WhoWithoutTerminator",
         [](TPacketWriter& w) { AppendTextHeader(w, OBEXHeader_Who, "IRMC-SYNC", false); },
         "4A 00 0C 'IRMC-SYNC'"},
        {"EmptyBody",
         [](TPacketWriter& w) { AppendByteSeqHeader(w, OBEXHeader_EndOfBody, nullptr, 0); },
         "49 00 03"},
        {"AppParameters",
         [&](TPacketWriter& w) { AppendByteSeqHeader(w, OBEXHeader_AppParameters, appParams, 3); },
         "4C 00 06 14 01 01"},
        {"ConnectionIdEchoedAsReceived",
         [&](TPacketWriter& w) { AppendConnectionId(w, connectionId); }, "CB 00 00 00 01"},
        {"LengthBigEndian", [](TPacketWriter& w) { AppendLength(w, 0x01020304); },
         "C3 01 02 03 04"},
        {"Time", [](TPacketWriter& w) { AppendTime(w, Time(2007, 3, 5, 14, 7, 9)); },
         "44 00 13 '20070305T140709Z'"},
        {"ActionMove", [](TPacketWriter& w) { AppendByteHeader(w, OBEXHeader_ActionId, 1); },
         "94 01"},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 64 bytes is enough for every case, so an overflow can only come from a writer fault.
        EXPECT_EQ(ToHex(Written(64, c.write)), ToHex(Hex(c.expected)));
    }
}

// Requests built with the writers match what a real client (obexftp) sent to obexd.
TEST(ObexPacketBuilder, MatchesCapturedRequests) {
    // The connection id that obexd handed out in the captured session. Every later request echoes
    // it.
    const uint8_t connectionId[4] = {0x00, 0x00, 0x00, 0x05};
    // The 16-byte Folder Browsing target (F9 EC 7B C4 ...), sent raw in a Target header without a
    // terminator.
    const std::string target = ServiceTarget(OBEXService_FolderBrowsing);
    struct Case {
        const char* name;
        std::function<void(TPacketWriter&)> build;
        const char* captured;
    };
    const Case cases[] = {
        {"Connect",
         [&](TPacketWriter& w) {
             // After the opcode and length, the CONNECT frame holds the version byte 10, the flags
             // byte 00 and the maximum packet size as 2 big-endian bytes: 1024 = 04 00.
             BeginConnectPacket(w, 1024);
             // 46 00 13 is a Target header of 3 + 16 = 19 bytes.
             AppendTextHeader(w, OBEXHeader_Target, target, false);
         },
         "80 00 1a 10 00 04 00 46 00 13 f9 ec 7b c4 95 3c 11 d2 98 4e 52 54 00 dc 9e 09"},
        {"GetListing",
         [&](TPacketWriter& w) {
             BeginPacket(w, OBEXOp_GetFinal);
             AppendConnectionId(w, connectionId);
             AppendTextHeader(w, OBEXHeader_Type, "x-obex/folder-listing", true);
         },
         "83 00 21 cb 00 00 00 05 42 00 19 78 2d 6f 62 65 78 2f 66 6f 6c 64 65 72 2d 6c 69 73 "
         "74 69 6e 67 00"},
        {"SetPathEnter",
         [&](TPacketWriter& w) {
             // SETPATH adds a flags byte (02 here) and a constants byte (00) after the length, so
             // its headers start at offset 5.
             BeginSetPathPacket(w, 0x02);
             AppendConnectionId(w, connectionId);
             AppendUnicodeHeader(w, OBEXHeader_Name, u"Pictures");
         },
         "85 00 1f 02 00 cb 00 00 00 05 01 00 15 00 50 00 69 00 63 00 74 00 75 00 72 00 65 00 "
         "73 00 00"},
        {"DeleteIsPutFinalWithoutBody",
         [&](TPacketWriter& w) {
             // A delete is a final PUT that carries a Name but no Body or EndOfBody header.
             BeginPacket(w, OBEXOp_PutFinal);
             AppendConnectionId(w, connectionId);
             AppendUnicodeHeader(w, OBEXHeader_Name, u"old.txt");
         },
         "82 00 1b cb 00 00 00 05 01 00 13 00 6f 00 6c 00 64 00 2e 00 74 00 78 00 74 00 00"},
        {"Disconnect",
         [&](TPacketWriter& w) {
             BeginPacket(w, OBEXOp_Disconnect);
             AppendConnectionId(w, connectionId);
         },
         "81 00 08 cb 00 00 00 05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Packet() returns empty on refusal, so a refused build would show up as a mismatch
        // against the capture.
        EXPECT_EQ(ToHex(Packet(1024, c.build)), ToHex(Hex(c.captured)));
    }
}

TEST(ObexPacketBuilder, HeaderThatDoesNotFitIsNotWrittenAndRefusesThePacket) {
    // 3 + "abc" (3 + 6 + 2 = 11) needs 14 bytes.
    Bytes buffer(13, 0xEE);
    // The frame takes 3 bytes and the Name header 11 (3 + 3 characters × 2 + terminator 2), so 13
    // bytes is one short.
    TPacketWriter w(buffer.data(), 13);
    BeginPacket(w, OBEXOp_PutFinal);
    AppendUnicodeHeader(w, OBEXHeader_Name, u"abc");
    EXPECT_TRUE(w.overflow);
    // The header is refused whole: position stays after the frame and no partial bytes are
    // written, as the loop below confirms.
    EXPECT_EQ(w.position, 3);
    for (size_t i = 3; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;
    // Later headers that would fit do not rescue the request.
    AppendByteHeader(w, OBEXHeader_ActionId, 0);
    // ActionId needs only 2 bytes and 13 would hold it, but the overflow flag sticks, so nothing
    // more is appended once a header fails.
    EXPECT_EQ(w.position, 3);
    // A request that lost a header must never go out, so FinishPacket refuses it.
    EXPECT_EQ(FinishPacket(w), OBEXResult_BufferOverflow);

    // One byte more and the same request fits exactly.
    const Bytes exact = Packet(14, [](TPacketWriter& pw) {
        BeginPacket(pw, OBEXOp_PutFinal);
        AppendUnicodeHeader(pw, OBEXHeader_Name, u"abc");
    });
    // 82 00 0E: the length field is 14, exactly the buffer size.
    EXPECT_EQ(ToHex(exact), ToHex(Hex("82 00 0E 01 00 0B 00 61 00 62 00 63 00 00")));
}

TEST(ObexPacketBuilder, RefusesWhatTheLengthFieldsCannotHold) {
    // The buffers are far larger than any case, so only the 16-bit length fields can cause a
    // refusal.
    const int big = 70000;
    struct Case {
        const char* name;
        std::function<void(TPacketWriter&)> build;
    };
    const std::u16string longestName(32765, u'x');   // 3 + 65530 + 2 = 65535
    // Each of these builds must make FinishPacket return OBEXResult_BufferOverflow.
    const Case refused[] = {
        // 3 + 2 * 32767 + 2 = 65539: the 16-bit header length would wrap.
        {"UnicodeHeaderPast65535",
         [](TPacketWriter& w) {
             BeginPacket(w, OBEXOp_PutFinal);
             AppendUnicodeHeader(w, OBEXHeader_Name, std::u16string(32767, u'x'));
         }},
        {"TextHeaderPast65535",
         [](TPacketWriter& w) {
             BeginPacket(w, OBEXOp_PutFinal);
             // 3 + 65532 + 1 terminator = 65536, one more than the 2-byte header length can hold.
             AppendTextHeader(w, OBEXHeader_Type, std::string(65532, 'x'), true);
         }},
        {"ByteSequencePast65535",
         [](TPacketWriter& w) {
             // 3 + 65533 = 65536, again one more than the 2-byte header length can hold.
             const Bytes body(65533, 0x41);
             BeginPacket(w, OBEXOp_PutFinal);
             AppendByteSeqHeader(w, OBEXHeader_Body, body.data(), static_cast<int>(body.size()));
         }},
        // The header fits its own length field, but the packet then passes 65535.
        {"PacketPast65535",
         [&](TPacketWriter& w) {
             BeginPacket(w, OBEXOp_PutFinal);
             // The 65535-byte header is valid by itself, but with the 3-byte frame the packet is
             // 65538 bytes, past its own 16-bit length field.
             AppendUnicodeHeader(w, OBEXHeader_Name, longestName);
         }},
        {"NegativeCount",
         [](TPacketWriter& w) {
             const uint8_t one = 1;
             BeginPacket(w, OBEXOp_PutFinal);
             // A negative byte count is refused rather than treated as a length.
             AppendByteSeqHeader(w, OBEXHeader_Body, &one, -1);
         }},
        {"BufferSmallerThanFrame", [](TPacketWriter& w) { w.capacity = 2; BeginPacket(w, 0x81); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Bytes buffer(big);
        TPacketWriter w(buffer.data(), big);
        c.build(w);
        EXPECT_EQ(FinishPacket(w), OBEXResult_BufferOverflow);
    }

    // The longest header on its own is still a valid header.
    Bytes buffer(big);
    TPacketWriter w(buffer.data(), big);
    // No BeginPacket here, so the buffer holds only this header, starting at offset 0.
    AppendUnicodeHeader(w, OBEXHeader_Name, longestName);
    EXPECT_FALSE(w.overflow);
    EXPECT_EQ(w.position, 65535);
    // HeaderTotalLength reads the big-endian length field, here FF FF.
    EXPECT_EQ(HeaderTotalLength(buffer.data(), 0), 65535);
}

// ---------------------------------------------------------------------------
// Header walking

struct WalkCase {
    const char* name;
    const char* packet;
    int start;
    // How many headers IndexHeaders reports, which must also equal index.count.
    int count;                  // IndexHeaders' result
    std::vector<int> offsets;   // of the indexed headers
};

TEST(ObexHeaderWalk, IndexesWellFormedPackets) {
    const WalkCase cases[] = {
        {"FrameOnly", "A0 00 03", 3, 0, {}},
        {"ConnectResponse",   // obexd's answer to obexftp's CONNECT
         "a0 00 1f 10 00 7f ff cb 00 00 00 05 4a 00 13 f9 ec 7b c4 95 3c 11 d2 98 4e 52 54 00 "
         "dc 9e 09",
         7, 2, {7, 12}},
        {"EndOfBodyEmpty", "a0 00 06 49 00 03", 3, 1, {3}},
        {"CapturedPut",
         "02 00 3e cb 00 00 00 05 01 00 19 00 75 00 70 00 6c 00 6f 00 61 00 64 00 2e 00 74 00 "
         "78 00 74 00 00 c3 00 00 00 15 48 00 18 75 70 6c 6f 61 64 65 64 20 76 69 61 20 6f 62 "
         "65 78 66 74 70 0a",
         3, 4, {3, 8, 33, 38}},
        {"AllFourEncodings", "A0 00 10 94 01 CB 00 00 00 01 01 00 03 48 00 03", 3, 4,
         {3, 5, 10, 13}},
        {"StartAtEnd", "A0 00 05 94 01", 5, 0, {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes p = Hex(c.packet);
        THeaderIndex index;
        ASSERT_EQ(IndexHeaders(p.data(), static_cast<int>(p.size()), c.start, index), c.count);
        ASSERT_EQ(index.count, c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(index.entries[i].offset, c.offsets[static_cast<size_t>(i)]);
            // Each entry's id is the first byte of the header at its offset.
            EXPECT_EQ(index.entries[i].id, p[static_cast<size_t>(c.offsets[static_cast<size_t>(i)])]);
            // The ids within each case are distinct, so FindHeader's first match must be the same
            // offset IndexHeaders recorded.
            EXPECT_EQ(FindHeader(index.entries[i].id, p.data(), static_cast<int>(p.size()), c.start),
                      c.offsets[static_cast<size_t>(i)]);
        }
    }
}

TEST(ObexHeaderWalk, ReadsCapturedHeaders) {
    const Bytes put = Hex(
        "02 00 3e cb 00 00 00 05 01 00 19 00 75 00 70 00 6c 00 6f 00 61 00 64 00 2e 00 74 00 "
        "78 00 74 00 00 c3 00 00 00 15 48 00 18 75 70 6c 6f 61 64 65 64 20 76 69 61 20 6f 62 "
        "65 78 66 74 70 0a");
    const int length = static_cast<int>(put.size());
    const int name = FindHeader(OBEXHeader_Name, put.data(), length, 3);
    const int size = FindHeader(OBEXHeader_Length, put.data(), length, 3);
    const int body = FindHeader(OBEXHeader_Body, put.data(), length, 3);
    ASSERT_GE(name, 0);
    ASSERT_GE(size, 0);
    ASSERT_GE(body, 0);
    // The Name header's UTF-16BE text, without its terminator.
    EXPECT_EQ(ReadUnicodeHeader(put.data(), name), u"upload.txt");
    // The 4 big-endian bytes after C3: 00 00 00 15 = 21.
    EXPECT_EQ(ReadHeaderUInt32(put.data(), size), 0x15u);
    // The data length is the length field minus its 3-byte prefix: 0x18 - 3 = 21, the same count
    // the Length header announced.
    EXPECT_EQ(HeaderDataLength(put.data(), body), 0x15);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(HeaderData(put.data(), body)), 0x15),
              "uploaded via obexftp\n");
    EXPECT_EQ(FindHeader(OBEXHeader_EndOfBody, put.data(), length, 3), -1);
    // A search may start at a later header.
    EXPECT_EQ(FindHeader(OBEXHeader_Body, put.data(), length, size), body);
}

// Packets a careless or hostile peer could send. Each must index to -1, and a search
// for a header behind the fault must give -1 rather than loop or read past the end.
TEST(ObexHeaderWalk, RejectsMalformedPackets) {
    struct Case {
        const char* name;
        Bytes packet;
        // The id searched for: a header that lies behind the fault, or the broken header itself.
        uint8_t soughtBehindFault;
    };
    // 94 is a 2-byte header, used as the "header behind the fault".
    std::vector<Case> cases = {
        {"UnicodeLength0", Hex("A0 00 08 01 00 00 94 01"), 0x94},
        {"UnicodeLength1", Hex("A0 00 08 01 00 01 94 01"), 0x94},
        {"UnicodeLength2", Hex("A0 00 08 01 00 02 94 01"), 0x94},
        {"BytesLength0", Hex("A0 00 08 48 00 00 94 01"), 0x94},
        {"BytesLength2", Hex("A0 00 08 48 00 02 94 01"), 0x94},
        {"LengthPastEnd", Hex("A0 00 08 48 00 07 94 01"), 0x94},
        {"LastHeaderOverruns", Hex("A0 00 08 94 01 48 00 04"), 0x48},
        {"LengthFieldCutShort", Hex("A0 00 07 94 01 48 00"), 0x48},
        {"IdOnly", Hex("A0 00 06 94 01 01"), 0x01},
        {"FourByteHeaderCutShort", Hex("A0 00 08 94 01 C3 00 00"), 0xC3},
        {"OneByteHeaderCutShort", Hex("A0 00 06 48 00 03 94"), 0x94},
        {"StartPastEnd", Hex("A0 00 05 94 01"), 0x94},
    };
    // The 256th header: 255 two-byte headers and then the sought one.
    Bytes many = Hex("A0 00 00");
    for (int i = 0; i < 255; ++i) {
        many.push_back(0x94);
        many.push_back(0x00);
    }
    many.push_back(0xC4);
    many.insert(many.end(), {0, 0, 0, 1});
    // 255 headers of 2 bytes fill the index, so C4 at offset 513 is one too many.
    cases.push_back({"Header256", many, 0xC4});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int length = static_cast<int>(c.packet.size());
        const int start = std::string(c.name) == "StartPastEnd" ? 6 : 3;
        THeaderIndex index;
        EXPECT_EQ(IndexHeaders(c.packet.data(), length, start, index), -1);
        // A failed walk leaves the index empty rather than holding the headers read before the
        // fault.
        EXPECT_EQ(index.count, 0);
        // A search must reach the fault and stop there, returning -1, rather than skip over it or
        // read past the end.
        EXPECT_EQ(FindHeader(c.soughtBehindFault, c.packet.data(), length, start), -1);
    }
}

TEST(ObexHeaderWalk, HoldsExactly255Headers) {
    Bytes packet = Hex("A0 00 00");
    // 254 two-byte headers plus C4 make exactly 255, the most the index holds.
    for (int i = 0; i < 254; ++i) packet.insert(packet.end(), {0x94, 0x00});
    packet.insert(packet.end(), {0xC4, 0, 0, 0, 7});
    THeaderIndex index;
    const int length = static_cast<int>(packet.size());
    EXPECT_EQ(IndexHeaders(packet.data(), length, 3, index), 255);
    EXPECT_EQ(index.entries[254].id, 0xC4);
    const int last = FindHeader(0xC4, packet.data(), length, 3);
    // 3 + 254 × 2 = 511, the offset of the 255th header.
    ASSERT_EQ(last, 3 + 254 * 2);
    EXPECT_EQ(ReadHeaderUInt32(packet.data(), last), 7u);
}

TEST(ObexHeaderWalk, FindsAHeaderAheadOfALaterFault) {
    // The walk stops at the header it looks for, so the broken tail is never reached;
    // IndexHeaders, which must reach the end, rejects the same packet.
    const Bytes p = Hex("A0 00 09 CB 00 00 00 01 48 00");
    // CB sits at 3, before the broken tail, so the search succeeds there.
    EXPECT_EQ(FindHeader(OBEXHeader_ConnectionId, p.data(), static_cast<int>(p.size()), 3), 3);
    THeaderIndex index;
    EXPECT_EQ(IndexHeaders(p.data(), static_cast<int>(p.size()), 3, index), -1);
}

// ---------------------------------------------------------------------------
// Unicode header reading

TEST(ObexUnicodeHeader, StaysInsideItsHeader) {
    struct Case {
        const char* name;
        // Hex bytes of a single header, whose length field matches its size.
        const char* header;   // the packet ends right after it
        std::u16string text;
    };
    const Case cases[] = {
        {"Terminated", "01 00 09 00 61 00 62 00 00", u"ab"},
        {"Empty", "01 00 03", u""},
        {"TerminatorOnly", "01 00 05 00 00", u""},
        {"NoTerminator", "01 00 07 00 61 00 62", u"ab"},
        {"OddTrailingByteIgnored", "01 00 08 00 61 00 62 63", u"ab"},
        {"StopsAtFirstZero", "01 00 0B 00 61 00 00 00 62 00 00", u"a"},
        {"NonAscii", "01 00 09 00 E9 20 AC 00 00", u"\u00e9\u20ac"},
        {"LoneSurrogateKept", "01 00 07 D8 00 00 00", u"\xD800"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Heap copy of exactly the header, so a read past it is caught by ASan.
        const Bytes header = Hex(c.header);
        // Puts a bare 3-byte frame in front, so the header sits at offset 3 as it would in a
        // received packet.
        const Bytes packet = [&] {
            Bytes p = Hex("A0 00 00");
            p.insert(p.end(), header.begin(), header.end());
            return p;
        }();
        THeaderIndex index;
        // The header indexes cleanly as exactly one, so the read below is checked only on headers
        // the walker accepts.
        ASSERT_EQ(IndexHeaders(packet.data(), static_cast<int>(packet.size()), 3, index), 1);
        EXPECT_EQ(ReadUnicodeHeader(packet.data(), 3), c.text);
    }
}

TEST(ObexUnicodeHeader, WriterAndReaderAgree) {
    // The empty name, ASCII with a space, and CJK plus one non-BMP character (a surrogate pair).
    const std::u16string names[] = {u"", u"x", u"Sub Folder", u"\u65e5\u672c\U0001F600"};
    for (const std::u16string& name : names) {
        // The longest name, "Sub Folder", needs 3 + 22 = 25 bytes, well within 128.
        const Bytes header = Written(128, [&](TPacketWriter& w) {
            AppendUnicodeHeader(w, OBEXHeader_Name, name);
        });
        EXPECT_EQ(ReadUnicodeHeader(header.data(), 0), name);
        // The length field written matches the bytes actually written.
        EXPECT_EQ(HeaderTotalLength(header.data(), 0), static_cast<int>(header.size()));
    }
}

// ---------------------------------------------------------------------------
// Tables

TEST(ObexResponseText, AddsTheFinalBitAndNamesUnknownCodes) {
    const struct {
        uint8_t code;
        const char* text;
    } cases[] = {
        {0x20, "Success"},         {0xA0, "Success"},
        {0x10, "Continue"},        {0x90, "Continue"},
        {0xC0, "Bad Request"},     {0xC1, "Unauthorized"},
        {0xC3, "Forbidden"},       {0xC4, "Not found"},
        {0xC6, "Not Acceptable"},  {0xD5, "Version not supported"},
        {0xE1, "Database locked"}, {0x70, "Aborted"},
        {0x99, "Unknown response "}, {0x00, "Unknown response "},
        {0xA7, "Unknown response "}, {0xFF, "Unknown response "},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ResponseText(c.code), c.text) << std::hex << int(c.code);
    }
    // 39 codes have a text, each reachable with and without the final bit.
    int named = 0;
    // Scans all 256 byte values, counting every code whose text is not the unknown text.
    for (int code = 0; code < 256; ++code) {
        if (std::string(ResponseText(static_cast<uint8_t>(code))) != "Unknown response ") ++named;
    }
    // 39 distinct codes, each counted once with bit 7 clear and once with it set.
    EXPECT_EQ(named, 2 * 39);
}

std::string GuidText(const TGuid& g) {
    // The 36 characters of the 8-4-4-4-12 form plus the terminator fit in 40.
    char text[40];
    // Data1 is cast to unsigned so it matches %08X. The Data4 bytes print as two groups, 2 and 6.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

TEST(ObexServiceTable, GivesTargetsClassesAndNames) {
    struct Case {
        TOBEXService service;
        const char* caption;
        const char* target;
        const char* uuid;
        const char* name;
    };
    // One row per service. An empty target means no Target header. Quoted targets are ASCII and
    // the rest are 16 raw bytes. Nokia PCCS reuses the Folder Browsing target under its own class
    // UUID.
    const Case cases[] = {
        {OBEXService_ObjectPush, "Object Push", "", "00001105-0000-1000-8000-00805F9B34FB",
         "OBEX Object Push"},
        {OBEXService_FolderBrowsing, "Folder Browsing",
         "F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09",
         "00001106-0000-1000-8000-00805F9B34FB", "OBEX File Transfer"},
        {OBEXService_NokiaPCCS, "Nokia PCCS", "F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09",
         "00005005-0000-1000-8000-0002EE000001", "Nokia OBEX PC Suite Services"},
        {OBEXService_SiemensDataExchange, "Siemens Data Exchange",
         "6B 01 CB 31 41 06 11 D4 9A 77 00 50 DA 3F 47 1F",
         "00001106-0000-1000-8000-00805F9B34FB", "OBEX File Transfer"},
        {OBEXService_SharpPCSoftware, "Sharp PC Software", "'PCSOFTWARE'",
         "00001101-0000-1000-8000-00805F9B34FB", "Serial Port"},
        {OBEXService_ImagePush, "Imaging - Image Push",
         "E3 3D 95 45 83 74 4A D7 9E C5 C1 6B E3 1E DE 8E",
         "0000111B-0000-1000-8000-00805F9B34FB", "Imaging"},
        {OBEXService_ImagePull, "Imaging - Image Pull",
         "8E E9 B3 D0 46 08 11 D5 84 1A 00 02 A5 32 5B 4E",
         "0000111B-0000-1000-8000-00805F9B34FB", "Imaging"},
        {OBEXService_IrMC, "IRMC", "'IRMC-SYNC'", "00001104-0000-1000-8000-00805F9B34FB", "IRMC"},
        {OBEXService_MessageAccess, "Message Access",
         "BB 58 2B 40 42 0C 11 DB B0 DE 08 00 20 0C 9A 66",
         "00001132-0000-1000-8000-00805F9B34FB", "OBEX Message Access"},
        {OBEXService_PhonebookAccess, "Phonebook Access",
         "79 61 35 F0 F0 C5 11 D8 09 66 08 00 20 0C 9A 66",
         "0000112F-0000-1000-8000-00805F9B34FB", ""},
        {OBEXService_SyncML, "", "'SYNCML-SYNC'", "00000002-0000-1000-8000-0002EE000002",
         "SYNCML"},
    };
    // OBEXService_Count must equal the number of rows, so a new service without a row fails here.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(OBEXService_Count));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_STREQ(ServiceCaption(c.service), c.caption);
        const std::string target = ServiceTarget(c.service);
        EXPECT_EQ(ToHex(Bytes(target.begin(), target.end())), ToHex(Hex(c.target)));
        TGuid uuid;
        ASSERT_TRUE(ServiceClassUuid(c.service, uuid));
        EXPECT_EQ(GuidText(uuid), c.uuid);
        // The top bit of the argument is ignored.
        TGuid flagged;
        // The argument is a byte, so ORing in 0x80 needs the cast.
        ASSERT_TRUE(ServiceClassUuid(static_cast<uint8_t>(c.service | 0x80), flagged));
        EXPECT_EQ(GuidText(flagged), c.uuid);
        EXPECT_STREQ(ServiceName(c.service), c.name);
    }
}

TEST(ObexServiceTable, KnowsNothingPastSyncML) {
    // 11 is the first value past the table, and 0x8B is 11 with the top bit set, so masking that
    // bit still finds nothing.
    for (const int value : {11, 12, 0x7F, 0x8B, 0xFF}) {
        SCOPED_TRACE(value);
        TGuid uuid;
        // A marker value in Data1 shows that a failed lookup leaves uuid untouched.
        uuid.Data1 = 0x12345678;
        EXPECT_FALSE(ServiceClassUuid(static_cast<uint8_t>(value), uuid));
        EXPECT_EQ(uuid.Data1, 0x12345678u);
        EXPECT_STREQ(ServiceName(static_cast<uint8_t>(value)), "");
        EXPECT_STREQ(ServiceCaption(static_cast<TOBEXService>(value)), "");
        EXPECT_EQ(ServiceTarget(static_cast<TOBEXService>(value)), "");
    }
}

// ---------------------------------------------------------------------------
// SplitText

TEST(SplitText, CutsAtSeparatorsUpToTheMaximum) {
    struct Case {
        const char* name;
        std::string separator;
        std::string text;
        int maxCount;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"EmptyText", ",", "", 5, {}},
        {"NoSeparator", ",", "abc", 5, {"abc"}},
        {"AllFields", ",", "a,b,c", 10, {"a", "b", "c"}},
        {"ExactlyMaximum", ",", "a,b,c", 3, {"a", "b", "c"}},
        {"RestKeepsSeparators", ",", "a,b,c,d", 2, {"a", "b,c,d"}},
        {"MaximumOneIsWholeText", ",", "a,b", 1, {"a,b"}},
        {"EmptyFields", ",", ",a,,b,", 10, {"", "a", "", "b", ""}},
        {"MultiCharSeparator", "\r\n", "OK\r\n1,2\r\n", 10, {"OK", "1,2", ""}},
        {"SeparatorNotReused", "::", "a:::b", 10, {"a", ":b"}},
        {"NoMaximum", ",", "a,b,c", 0, {"a", "b", "c"}},
        {"EmptySeparator", "", "abc", 5, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a leftover entry, to check that SplitText clears the list before filling it.
        std::vector<std::string> list = {"stale"};
        SplitText(c.separator, c.text, list, c.maxCount);
        EXPECT_EQ(list, c.expected);
    }
}

// ---------------------------------------------------------------------------
// Time text

TEST(ObexTime, FormatsSixteenCharacters) {
    EXPECT_EQ(FormatObexTime(Time(2007, 3, 5, 14, 7, 9)), "20070305T140709Z");
    // Each field is zero-padded to its width, so year 999 prints as 0999.
    EXPECT_EQ(FormatObexTime(Time(999, 12, 31, 0, 0, 0)), "09991231T000000Z");
    EXPECT_EQ(FormatObexTime(TSystemTime{}), "00000000T000000Z");
}

TEST(ObexTime, ParsesValidAndRejectsImpossibleTimes) {
    struct Case {
        const char* text;
        // All fields zero is how ParseObexTime reports text it cannot use.
        int y, mo, d, h, mi, s;   // all zero: no time
    };
    const Case cases[] = {
        {"20070305T140709Z", 2007, 3, 5, 14, 7, 9},
        {"20070305T140709", 2007, 3, 5, 14, 7, 9},
        {"20240229T235959Z", 2024, 2, 29, 23, 59, 59},
        {"20000229T000000Z", 2000, 2, 29, 0, 0, 0},
        {"20070305T140709+0100", 2007, 3, 5, 14, 7, 9},
        // Not a time at all.
        {"", 0, 0, 0, 0, 0, 0},
        {"20070305T14070", 0, 0, 0, 0, 0, 0},       // 14 characters
        {"2007030T5140709Z", 0, 0, 0, 0, 0, 0},     // T not the 9th character
        {"20070305 140709Z", 0, 0, 0, 0, 0, 0},
        {"00000000T000000Z", 0, 0, 0, 0, 0, 0},
        // Outside the calendar.
        {"20071305T140709Z", 0, 0, 0, 0, 0, 0},
        {"20070005T140709Z", 0, 0, 0, 0, 0, 0},
        {"20070300T140709Z", 0, 0, 0, 0, 0, 0},
        {"20070340T140709Z", 0, 0, 0, 0, 0, 0},
        {"20070431T140709Z", 0, 0, 0, 0, 0, 0},
        {"20230229T140709Z", 0, 0, 0, 0, 0, 0},
        {"19000229T140709Z", 0, 0, 0, 0, 0, 0},
        {"20070305T240000Z", 0, 0, 0, 0, 0, 0},
        {"20070305T146000Z", 0, 0, 0, 0, 0, 0},
        {"20070305T140760Z", 0, 0, 0, 0, 0, 0},
        {"00000305T140709Z", 0, 0, 0, 0, 0, 0},
        // A field that is not a number keeps the fields before it and zeroes the rest...
        {"20070305Txx0709Z", 2007, 3, 5, 0, 0, 0},
        {"20070305T14xx09Z", 2007, 3, 5, 14, 0, 0},
        {"20070305T1407 9Z", 2007, 3, 5, 14, 7, 0},
        {"20070305T-10709Z", 2007, 3, 5, 0, 0, 0},
        // ...unless what is left is no date.
        {"2007xx05T140709Z", 0, 0, 0, 0, 0, 0},
        {"200703xxT140709Z", 0, 0, 0, 0, 0, 0},
        {"+0070305T140709Z", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TSystemTime t = ParseObexTime(c.text);
        EXPECT_EQ(t.wYear, c.y);
        EXPECT_EQ(t.wMonth, c.mo);
        EXPECT_EQ(t.wDay, c.d);
        EXPECT_EQ(t.wHour, c.h);
        EXPECT_EQ(t.wMinute, c.mi);
        EXPECT_EQ(t.wSecond, c.s);
        // Fields the text does not carry always come back zero.
        EXPECT_EQ(t.wMilliseconds, 0);
        EXPECT_EQ(t.wDayOfWeek, 0);
    }
}

// ---------------------------------------------------------------------------
// UTF-8 / UTF-16

TEST(TextConvert, Utf16ToUtf8ReplacesUnpairedSurrogates) {
    struct Case {
        const char* name;
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {"Ascii", u"readme.txt", "readme.txt"},
        {"TwoAndThreeBytes", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {"Pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"LoneHigh", u"a\xD83D" u"b", "a\xEF\xBF\xBD" "b"},
        {"LoneLowFirst", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"HighAtEnd", u"x\xD800", "x\xEF\xBF\xBD"},
        {"Empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
    }
}

TEST(TextConvert, Utf8ToUtf16ReplacesBrokenSequences) {
    struct Case {
        const char* name;
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"Ascii", "Sub Folder", u"Sub Folder"},
        {"Multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600"},
        {"LoneContinuation", "a\x80" "b", u"a\uFFFDb"},
        {"Latin1Byte", "caf\xE9", u"caf\uFFFD"},
        {"TruncatedAtEnd", "a\xE2\x82", u"a\uFFFD"},
        {"TruncatedBeforeAscii", "\xE2\x82z", u"\uFFFDz"},
        {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"PastMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"LeadF5", "\xF5", u"\uFFFD"},
        {"Empty", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    }
    // Every scalar value survives the round trip.
    std::u16string all;
    // Steps by 1 below 0x800, so every 1- and 2-byte UTF-8 form is covered, then by 97 to keep the
    // string short across the 3- and 4-byte ranges.
    for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x800 ? 1 : 97)) {
        // The surrogate range holds no scalar values, so it is left out.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all.push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600: 0x1F600 - 0x10000 = 0xF600. 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 &
            // 0x3FF = 0x200 gives DE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

}  // namespace
