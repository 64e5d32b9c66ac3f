// Siemens binary mode: the check sum, our data and link frames, and the receiver
// that takes the phone's answer apart. The phone's frames are laid out by hand
// here, with a check sum computed a different way than the code does it.
#include <gtest/gtest.h>

#include "test_peer.h"
#include "transport/siemens_binary.h"

namespace {

using namespace vtest;

// CRC-16/X-25 the long way: bytes and result bit-reversed around an MSB-first
// CRC with the forward polynomial 0x1021.
uint8_t Reverse8(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1) << (7 - i)));
    return r;
}
uint16_t ReferenceFcs(const Bytes& data) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        crc ^= static_cast<uint16_t>(Reverse8(b) << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    uint16_t out = 0;
    for (int i = 0; i < 16; ++i) out = static_cast<uint16_t>(out | (((crc >> i) & 1) << (15 - i)));
    return static_cast<uint16_t>(~out);
}

// A data frame as the phone sends it; `fcsXor` damages the check bytes.
Bytes PhoneDataFrame(uint8_t type, uint8_t sequence, const Bytes& packet, uint16_t fcsXor = 0) {
    Bytes frame = {type, static_cast<uint8_t>(~type), sequence, static_cast<uint8_t>(packet.size() >> 8),
                   static_cast<uint8_t>(packet.size())};
    frame.insert(frame.end(), packet.begin(), packet.end());
    const uint16_t fcs = ReferenceFcs(Bytes(frame.begin() + 2, frame.end())) ^ fcsXor;
    frame.push_back(static_cast<uint8_t>(fcs));
    frame.push_back(static_cast<uint8_t>(fcs >> 8));
    return frame;
}

Bytes Link(const Bytes& data) {
    Bytes out = {0x16, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(0x16 ^ data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Links(const Bytes& data, size_t chunk) {
    Bytes out;
    for (size_t at = 0; at < data.size(); at += chunk) {
        const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, data.size())));
        const Bytes framed = Link(part);
        out.insert(out.end(), framed.begin(), framed.end());
    }
    return out;
}

const Bytes kAck = Hex("16 02 14 01 FE");
const Bytes kAnswer = Packet(0xA0, {ByteSeqHeader(0x49, Ascii("Siemens says hi"))});

// ---------------------------------------------------------------------------

TEST(SiemensFcs, MatchesTheKnownCheckValueAndAnIndependentCalculation) {
    const Bytes check = Ascii("123456789");
    EXPECT_EQ(0x906E, SiemensFcs16(check.data(), check.size()));
    EXPECT_EQ(0x0000, SiemensFcs16(nullptr, 0));
    for (const Bytes& data : {Hex("00"), Hex("FF FF"), kAnswer, Bytes(300, 0x7E)}) {
        EXPECT_EQ(ReferenceFcs(data), SiemensFcs16(data.data(), data.size())) << ToHex(data);
        // Appended low byte first, the check bytes make the whole come out at the
        // fixed residue (0xF0B8 before the final complement).
        Bytes sealed = data;
        const uint16_t fcs = SiemensFcs16(data.data(), data.size());
        sealed.push_back(static_cast<uint8_t>(fcs));
        sealed.push_back(static_cast<uint8_t>(fcs >> 8));
        EXPECT_EQ(0x0F47, SiemensFcs16(sealed.data(), sealed.size())) << ToHex(data);
    }
}

TEST(SiemensDataFrame, TypeComplementSequenceLengthPacketAndCheckBytes) {
    const Bytes packet = Hex("80 00 07 10 00 20 00");
    struct TCase {
        uint8_t sequence;
        const char* head;
    } cases[] = {{0, "02 FD 00 00 07"}, {1, "03 FC 01 00 07"}, {255, "03 FC FF 00 07"}};
    for (const TCase& c : cases) {
        const Bytes head = Hex(c.head);
        const uint16_t fcs = ReferenceFcs(Cat({Bytes(head.begin() + 2, head.end()), packet}));
        const Bytes expected = Cat({head, packet, {static_cast<uint8_t>(fcs), static_cast<uint8_t>(fcs >> 8)}});
        EXPECT_EQ(ToHex(expected), ToHex(SiemensDataFrame(c.sequence, packet.data(), packet.size())))
            << int(c.sequence);
    }
    EXPECT_TRUE(SiemensDataFrame(0, packet.data(), 65536).empty());
}

TEST(SiemensLinkFrames, CutsIntoChunksOfAtMost32WithCheckedHeaders) {
    struct TCase {
        size_t length;
        std::vector<size_t> chunks;
    } cases[] = {{0, {}}, {1, {1}}, {32, {32}}, {33, {32, 1}}, {107, {32, 32, 32, 11}}};
    for (const TCase& c : cases) {
        Bytes data(c.length);
        for (size_t i = 0; i < c.length; ++i) data[i] = static_cast<uint8_t>(i * 7);
        Bytes expected;
        size_t at = 0;
        for (size_t n : c.chunks) {
            expected = Cat({expected, Link(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                  data.begin() + static_cast<std::ptrdiff_t>(at + n)))});
            at += n;
        }
        EXPECT_EQ(ToHex(expected), ToHex(SiemensLinkFrames(data.data(), data.size()))) << c.length;
    }
    // The AT escape that leaves binary mode is a link frame of its own type.
    const Bytes at = Ascii("AT^SQWE=2\r");
    EXPECT_EQ(ToHex(Cat({Hex("06 0A 0C"), at})), ToHex(SiemensLinkFrames(at.data(), at.size(), SiemensLinkAT)));
}

// ---------------------------------------------------------------------------
// The receiver

struct TReceiveCase {
    const char* name;
    Bytes wire;
    TSiemensReceiver::TState state;   // after feeding everything it asks for
    int32_t result;
    Bytes response;                   // when Complete
};
void PrintTo(const TReceiveCase& c, std::ostream* out) { *out << c.name; }

Bytes WithLength(Bytes packet, uint16_t length) {
    packet[1] = static_cast<uint8_t>(length >> 8);
    packet[2] = static_cast<uint8_t>(length);
    return packet;
}

const Bytes kFrame = PhoneDataFrame(0x02, 0x00, kAnswer);
const Bytes kBigAnswer = Packet(0xA0, {ByteSeqHeader(0x49, Bytes(65535 - 6, 0xA5))});

const TReceiveCase kReceiveCases[] = {
    {"AckThenFrameIn32ByteLinks", Cat({kAck, Links(kFrame, 32)}), TSiemensReceiver::TState::Complete,
     static_cast<int32_t>(kAnswer.size()), kAnswer},
    {"FrameInTinyLinksHeaderSplitAcrossThem", Cat({kAck, Links(kFrame, 3)}), TSiemensReceiver::TState::Complete,
     static_cast<int32_t>(kAnswer.size()), kAnswer},
    {"LargestAnswerFillsTheBufferExactly", Cat({kAck, Links(PhoneDataFrame(0x03, 7, kBigAnswer), 32)}),
     TSiemensReceiver::TState::Complete, 65535, kBigAnswer},
    {"NoiseBeforeTheAckIsSkipped", Cat({Ascii("\r\nOK\r\n"), Hex("16 05 00 16 16 01 16"), kAck, Links(kFrame, 32)}),
     TSiemensReceiver::TState::Complete, static_cast<int32_t>(kAnswer.size()), kAnswer},
    {"NoiseBetweenLinkFramesIsSkipped",
     Cat({kAck, Hex("00 FF 16"), Link(Bytes(kFrame.begin(), kFrame.begin() + 10)), Hex("42"),
          Link(Bytes(kFrame.begin() + 10, kFrame.end()))}),
     TSiemensReceiver::TState::Complete, static_cast<int32_t>(kAnswer.size()), kAnswer},
    {"BytesAfterTheFrameEndInItsLinkAreDropped", Cat({kAck, Link(Cat({kFrame, Hex("DE AD BE EF")}))}),
     TSiemensReceiver::TState::Complete, static_cast<int32_t>(kAnswer.size()), kAnswer},
    {"DamagedCheckBytes", Cat({kAck, Links(PhoneDataFrame(0x02, 0, kAnswer, 0x0100), 32)}),
     TSiemensReceiver::TState::Failed, -1, {}},
    {"DamagedPacketByte",
     [] {
         Bytes frame = kFrame;
         frame[12] ^= 0x20;
         return Cat({kAck, Links(frame, 32)});
     }(),
     TSiemensReceiver::TState::Failed, -1, {}},
    {"DataFrameHeaderWithoutItsComplement", Cat({kAck, Link(Cat({Hex("02 FC"), Bytes(kFrame.begin() + 2, kFrame.end())}))}),
     TSiemensReceiver::TState::Failed, -1, {}},
    {"FirstLinkIsNotAnAck", Links(kFrame, 32), TSiemensReceiver::TState::Failed, 0, {}},
    {"AnswerLengthBelowThree", Cat({kAck, Link(PhoneDataFrame(0x02, 0, WithLength(kAnswer, 2)))}),
     TSiemensReceiver::TState::Failed, OBEXResult_BadPacketLength, {}},
    // The frame says 5 bytes; the answer inside claims 40000: neither is trusted
    // to size a copy, and the disagreement alone sinks the frame.
    {"AnswerClaimsMoreThanTheFrameCarries",
     Cat({kAck, Link(PhoneDataFrame(0x02, 0, WithLength(Hex("A0 00 05 00 00"), 40000)))}),
     TSiemensReceiver::TState::Failed, -1, {}},
};

class SiemensReceiverTest : public ::testing::TestWithParam<TReceiveCase> {};

// Fed as the transport feeds it (at most what it wants) and byte by byte.
TEST_P(SiemensReceiverTest, TakesTheAnswerApartOrRefusesIt) {
    const TReceiveCase& c = GetParam();
    for (bool bytewise : {false, true}) {
        TSiemensReceiver receiver;
        size_t at = 0;
        while (at < c.wire.size() && receiver.Wanted() > 0) {
            const size_t n = bytewise ? 1 : std::min(receiver.Wanted(), c.wire.size() - at);
            ASSERT_LE(n, receiver.Wanted());
            receiver.Feed(c.wire.data() + at, n);
            at += n;
        }
        EXPECT_EQ(c.state, receiver.State()) << (bytewise ? "bytewise " : "") << receiver.Failure();
        EXPECT_EQ(c.result, receiver.Result());
        if (c.state == TSiemensReceiver::TState::Complete) {
            EXPECT_EQ(ToHex(c.response), ToHex(receiver.Response()));
            EXPECT_EQ(c.wire.size(), at) << "stops at the end of the last link frame";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, SiemensReceiverTest, ::testing::ValuesIn(kReceiveCases),
                         [](const ::testing::TestParamInfo<TReceiveCase>& info) { return info.param.name; });

TEST(SiemensReceiver, AnAnswerThatNeverEndsWaitsWithoutGrowingPastItsFrame) {
    // The answer announces 65535 bytes; the phone keeps sending link frames far
    // beyond that. Nothing is kept past the frame, and it completes (or fails)
    // only on the check bytes.
    TSiemensReceiver receiver;
    const Bytes head = Cat({kAck, Link(Hex("02 FD 00 FF FF A0 FF FF"))});
    receiver.Feed(head.data(), head.size());
    ASSERT_EQ(TSiemensReceiver::TState::AwaitData, receiver.State());
    const Bytes noise = Link(Bytes(32, 0x33));
    int frames = 0;
    for (; frames < 3000 && receiver.State() == TSiemensReceiver::TState::AwaitData; ++frames)
        receiver.Feed(noise.data(), noise.size());
    EXPECT_EQ(TSiemensReceiver::TState::Failed, receiver.State());
    EXPECT_EQ(-1, receiver.Result());
    // 5 + 65535 + 2 frame bytes: 8 came in the first link, the rest in 2048 links
    // of 32, the last two bytes of which lie past the frame.
    EXPECT_EQ(2048, frames);
    EXPECT_EQ(2u, receiver.DroppedBytes());
}

}  // namespace
