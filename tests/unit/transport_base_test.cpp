// The medium-independent transport: packet cutting with the silence time-out, the
// whole-block send loop, the AT helper and the link-lost notification, over an
// in-memory medium and a clock that only moves when someone sleeps.
#include <gtest/gtest.h>

#include "test_peer.h"

namespace {

using namespace vtest;

// One piece of incoming data; the tests add each delay to a running total, so Deliver receives an
// absolute time in milliseconds rather than a gap.
struct TArrival {
    uint32_t delay;   // ms after the previous piece
    Bytes bytes;
};

// Describes one ReceivePacket scenario; countsBytes and readChunk are copied onto the medium
// before any data is delivered, so they shape how ReceivePacket sees the stream.
struct TReceiveCase {
    const char* name;
    std::vector<TArrival> arrivals;
    bool countsBytes;
    int32_t readChunk;
    int32_t expected;   // ReceivePacket's result
};
// Makes gtest print the case name instead of dumping the struct's bytes when a case fails.
void PrintTo(const TReceiveCase& c, std::ostream* out) { *out << c.name; }

// Appends one single-byte arrival per packet byte, each after the same gap. For example, kSmall
// with gap 30 arrives at 30, 60, … 240 ms. The packet is returned unchanged so a caller can chain
// it.
Bytes Bytewise(const Bytes& packet, uint32_t gap, std::vector<TArrival>& out) {
    for (uint8_t b : packet) out.push_back({gap, {b}});
    return packet;
}

std::vector<TArrival> OneByteAtATime(const Bytes& packet, uint32_t gap) {
    std::vector<TArrival> out;
    Bytewise(packet, gap, out);
    return out;
}

// A 40-byte packet that arrives in ten pieces, 80 ms apart: 800 ms in all, each
// pause well inside the 100 ms time-out.
std::vector<TArrival> SlowSteady() {
    // The 34-byte payload plus the two three-byte prefixes gives the 40 bytes. The loop cuts
    // 4-byte slices, and std::min only clips a last slice if the size were not a multiple of four.
    const Bytes packet = Packet(0x90, {ByteSeqHeader(0x48, Bytes(34, 0x5A))});
    std::vector<TArrival> out;
    for (size_t i = 0; i < packet.size(); i += 4)
        out.push_back({80, Bytes(packet.begin() + static_cast<std::ptrdiff_t>(i),
                                 packet.begin() + static_cast<std::ptrdiff_t>(std::min(i + 4, packet.size())))});
    return out;
}

// Receive time-out used by the parameterised cases; their delays are written relative to it, so
// the boundary cases move if it changes.
constexpr uint32_t kTimeout = 100;
// The length field 00 08 matches the eight bytes actually present, which is the 8 the success
// cases expect.
const Bytes kSmall = Hex("A0 00 08 49 00 05 'hi'");

class ReceivePacketTest : public ::testing::TestWithParam<TReceiveCase> {};

TEST_P(ReceivePacketTest, CutsOnePacketOrFails) {
    const TReceiveCase& c = GetParam();
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    medium.SetTimeout(kTimeout);
    medium.countsBytes = c.countsBytes;
    medium.readChunk = c.readChunk;
    Bytes whole;
    // Running arrival time; each case's delays are cumulative, not absolute.
    uint32_t at = 0;
    for (const TArrival& a : c.arrivals) {
        at += a.delay;
        medium.Deliver(a.bytes, at);
        whole.insert(whole.end(), a.bytes.begin(), a.bytes.end());
    }

    const int32_t result = medium.ReceivePacket();
    EXPECT_EQ(c.expected, result);
    // Only a positive result is a packet length. The first result bytes of everything delivered
    // must then equal the receive buffer, which checks that pieces were joined in order.
    if (result > 0) {
        EXPECT_EQ(ToHex(Bytes(whole.begin(), whole.begin() + result)),
                  ToHex(Bytes(medium.ReceiveBuffer(), medium.ReceiveBuffer() + result)));
    }
}

// Lengths 0, 1 and 2 are rejected because they cannot even cover the three bytes that carry the
// length. A pause of exactly kTimeout still succeeds, while kTimeout + 1 fails, so the silence
// limit is inclusive. NothingAtAll fails with -1, not a length error.
const TReceiveCase kReceiveCases[] = {
    {"WholePacketAtOnce", {{0, kSmall}}, true, 0, 8},
    {"OneByteAtATime", OneByteAtATime(kSmall, 30), true, 0, 8},
    {"OneByteAtATimeWithoutByteCount", OneByteAtATime(kSmall, 30), false, 0, 8},
    {"FirstReadsYieldOneThenTwoBytes", {{0, Hex("A0")}, {10, Hex("00 08")}, {10, Hex("49 00 05 'hi'")}}, true, 1, 8},
    {"ShortReadsEverywhere", {{0, kSmall}}, true, 3, 8},
    {"LengthFieldZero", {{0, Hex("A0 00 00")}}, true, 0, OBEXResult_BadPacketLength},
    {"LengthFieldOne", {{0, Hex("A0 00 01")}}, true, 0, OBEXResult_BadPacketLength},
    {"LengthFieldTwo", {{0, Hex("A0 00 02")}}, true, 0, OBEXResult_BadPacketLength},
    {"HalfPacketThenSilence", {{0, Hex("A0 00 08 49")}, {kTimeout + 50, Hex("00 05 'hi'")}}, true, 0, -1},
    {"HeaderOnlyThenSilence", {{0, Hex("A0 00")}, {kTimeout + 1, Hex("08 49 00 05 'hi'")}}, false, 0, -1},
    {"NothingAtAll", {}, true, 0, -1},
    {"SlowSteadyPeer", SlowSteady(), true, 0, 40},
    {"PauseJustInsideTimeOut", {{0, Hex("A0 00 08")}, {kTimeout, Hex("49 00 05 'hi'")}}, true, 0, 8},
};

// Uses the case name as the test name, so a filter can select a single case.
INSTANTIATE_TEST_SUITE_P(Cases, ReceivePacketTest, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivePacket, SilenceFailsAtTheDeadlineNotLater) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    medium.SetTimeout(kTimeout);
    EXPECT_EQ(-1, medium.ReceivePacket());
    // With nothing delivered, the fake clock must land between 100 and 102 ms, so failure comes at
    // the deadline with at most 2 ms of overshoot.
    EXPECT_GE(clock.slept, kTimeout);
    EXPECT_LE(clock.slept, kTimeout + 2);
}

TEST(ReceivePacket, TakesOnlyItsOwnPacketFromAStreamOfTwo) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    const Bytes second = Hex("90 00 06 48 00 03");
    // Both packets arrive in one piece; ReceivePacket must stop at the first packet's length and
    // leave the other six bytes waiting for the next call.
    medium.Deliver(Cat({kSmall, second}));
    ASSERT_EQ(8, medium.ReceivePacket());
    EXPECT_EQ(second.size(), medium.Pending());
    ASSERT_EQ(6, medium.ReceivePacket());
    EXPECT_EQ(ToHex(second), ToHex(Bytes(medium.ReceiveBuffer(), medium.ReceiveBuffer() + 6)));
}

TEST(ReceivePacket, BrokenOrClosedLinkFailsAtOnce) {
    struct TCase {
        const char* name;
        bool broken;
        bool closed;
        bool countsBytes;
    };
    // Two separate ways the link can be down, each expected to fail without sleeping at all.
    for (const TCase& c : {TCase{"byte count says broken", true, false, true},
                           TCase{"peer closed", false, true, false}}) {
        TFakeClock clock;
        TMemoryTransport medium(nullptr, clock);
        medium.Connect();
        medium.broken = c.broken;
        medium.closed = c.closed;
        medium.countsBytes = c.countsBytes;
        EXPECT_EQ(-1, medium.ReceivePacket()) << c.name;
        EXPECT_EQ(0u, clock.slept) << c.name;
    }
}

TEST(ReceivePacket, LargestPacketFitsTheBuffer) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    // 65529 payload bytes plus two three-byte prefixes make 65535, the largest value a 16-bit
    // length field holds. readChunk 1000 forces the packet to be gathered over many reads.
    Bytes packet = Packet(0x90, {ByteSeqHeader(0x48, Bytes(65535 - 6, 0x11))});
    ASSERT_EQ(65535u, packet.size());
    medium.Deliver(packet);
    medium.readChunk = 1000;
    EXPECT_EQ(65535, medium.ReceivePacket());
    // Index 65534 is the last byte, proving the buffer holds the full maximum packet.
    EXPECT_EQ(0x11, medium.ReceiveBuffer()[65534]);
}

TEST(ReceiveResponse, CopiesThePacketAndTimedVersionRestoresTheTimeOut) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    medium.SetTimeout(30000);
    Bytes destination(65535, 0xEE);

    // The timed call waits only its own 50 ms despite the 30000 ms setting, and afterwards the
    // transport's time-out is back to 30000.
    EXPECT_EQ(-1, medium.ReceiveResponseTimed(destination.data(), 50));
    EXPECT_LE(clock.slept, 52u);
    EXPECT_EQ(30000u, medium.Timeout());

    medium.Deliver(kSmall);
    ASSERT_EQ(8, medium.ReceiveResponse(destination.data()));
    EXPECT_EQ(ToHex(kSmall), ToHex(Bytes(destination.begin(), destination.begin() + 8)));
    // The 0xEE filler just past byte 8 shows only the packet's own length was copied into the
    // destination.
    EXPECT_EQ(0xEE, destination[8]);
}

// ---------------------------------------------------------------------------

struct TSendCase {
    const char* name;
    // Scripted return values for successive writes; AllAtOnce shows an empty script lets the whole
    // block through in one write.
    std::vector<int32_t> writeResults;
    int32_t expected;
    size_t delivered;   // bytes that reached the medium
};
void PrintTo(const TSendCase& c, std::ostream* out) { *out << c.name; }

constexpr int32_t kBlock = 100;
constexpr int32_t WB = TransportResult_WouldBlock;

// One 30-byte write and then only would-block results, so the send stalls partway through the
// block.
std::vector<int32_t> PartialThenBlocked() {
    std::vector<int32_t> out = {30};
    out.insert(out.end(), 200, WB);
    return out;
}

class SendDataTest : public ::testing::TestWithParam<TSendCase> {};

TEST_P(SendDataTest, WritesTheWholeBlockOrFails) {
    const TSendCase& c = GetParam();
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    medium.SetTimeout(50);
    medium.writeResults.assign(c.writeResults.begin(), c.writeResults.end());
    Bytes block(kBlock);
    // Ascending byte values let std::equal catch bytes that were reordered, repeated or skipped
    // between writes.
    for (int32_t i = 0; i < kBlock; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

    EXPECT_EQ(c.expected, medium.SendData(block.data(), kBlock));
    ASSERT_EQ(c.delivered, medium.written.size());
    EXPECT_TRUE(std::equal(medium.written.begin(), medium.written.end(), block.begin()));
}

// 10+20+30+40 and 40+60 each total the 100-byte block. Would-block and in-progress results are
// retried, while a negative error or a zero-byte write ends the send with -1 after whatever was
// already delivered.
const TSendCase kSendCases[] = {
    {"AllAtOnce", {}, kBlock, kBlock},
    {"PieceByPiece", {10, 20, 30, 40}, kBlock, kBlock},
    {"ThroughWouldBlockRetries", {40, WB, WB, WB, TransportResult_InProgress, 60}, kBlock, kBlock},
    {"SocketErrorEndsIt", {40, -10054}, -1, 40},
    {"ZeroWrittenEndsIt", {0}, -1, 0},
    {"PartialWriteThenDeadlineIsAFailure", PartialThenBlocked(), -1, 30},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendDataTest, ::testing::ValuesIn(kSendCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct TATCase {
    const char* name;
    std::vector<TArrival> arrivals;
    std::string expectedText;
    bool ok;
    // Upper bound on clock.slept, so a case fails if the helper waits longer than this.
    uint32_t maxWait;   // ms the helper may take
};
void PrintTo(const TATCase& c, std::ostream* out) { *out << c.name; }

class SendATCommandTest : public ::testing::TestWithParam<TATCase> {};

TEST_P(SendATCommandTest, AnswersByTheReply) {
    const TATCase& c = GetParam();
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    std::string sent;
    uint32_t at = 0;
    for (const TArrival& a : c.arrivals) {
        at += a.delay;
        medium.Deliver(a.bytes, at);
        sent.append(a.bytes.begin(), a.bytes.end());
    }
    // Seeded with text so the prefix check below proves the helper replaced it with the received
    // bytes.
    std::string reply = "stale";
    EXPECT_EQ(c.ok, medium.SendATCommand("AT+CPROT=0\r", reply, c.expectedText));
    EXPECT_EQ("AT+CPROT=0\r", std::string(medium.written.begin(), medium.written.end()));
    // The reply must be a prefix of what arrived; it may stop early once the answer is recognised.
    EXPECT_EQ(sent.substr(0, reply.size()), reply);
    EXPECT_LE(clock.slept, c.maxWait);
}

// Thirty lines, 10 ms apart, that never contain OK or ERROR, so the helper must give up on its own
// within the limit.
std::vector<TArrival> Chatter() {
    std::vector<TArrival> out;
    for (int i = 0; i < 30; ++i) out.push_back({10, Ascii("+CIND: 1,2,3\r\n")});
    return out;
}

// Lower-case ok is accepted, and OK still counts when more text follows it. The pieces in
// OkInPieces arrive at 50, 300 and 600 ms, inside the 700 ms bound. A partial CONN does not
// satisfy the expected text CONNECT.
const TATCase kATCases[] = {
    {"EchoThenOk", {{0, Ascii("AT+CPROT=0\r\r\nOK\r\n")}}, "", true, 0},
    {"LowerCaseOkAtTheEnd", {{0, Ascii("\r\nok\r\n")}}, "", true, 0},
    {"OkInsideTheReply", {{0, Ascii("\r\nOK\r\n\r\n+XLNK")}}, "", true, 0},
    {"OkInPiecesOverTime", {{50, Ascii("AT+CPROT=0\r")}, {250, Ascii("\r\nO")}, {300, Ascii("K\r\n")}}, "", true, 700},
    {"ExpectedText", {{0, Ascii("AT+CPROT=0\r\r\nCONNECT\r\n")}}, "CONNECT", true, 0},
    {"ExpectedTextNotYetComplete", {{0, Ascii("\r\nCONN")}}, "CONNECT", false, 1100},
    {"ErrorFailsAtOnce", {{0, Ascii("AT+CPROT=0\r\r\nERROR\r\n")}}, "", false, 0},
    {"SilenceFailsAfterOneSecond", {}, "", false, 1100},
    {"ChatterPastTheLimitFails", Chatter(), "", false, 1100},
};

INSTANTIATE_TEST_SUITE_P(Cases, SendATCommandTest, ::testing::ValuesIn(kATCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendATCommand, SilenceTakesTheWholeSecondAndLeavesAnEmptyReply) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    std::string reply = "stale";
    EXPECT_FALSE(medium.SendATCommand("AT\r", reply, ""));
    EXPECT_EQ("", reply);
    // An empty reply after a full second of sleeping shows silence is waited out rather than cut
    // short.
    EXPECT_GE(clock.slept, 1000u);
}

TEST(SendATCommand, ShortWriteFailsBeforeReading) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    // Only 2 of the 3 command bytes are written; zero read calls show the helper stops before
    // reading the waiting reply.
    medium.writeResults = {2};
    medium.Deliver(Ascii("OK\r\n"));
    std::string reply;
    EXPECT_FALSE(medium.SendATCommand("AT\r", reply, ""));
    EXPECT_EQ(0, medium.readCalls);
}

// ---------------------------------------------------------------------------

TEST(WaitForData, ReportsDataOrTimeOut) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    // Nothing is pending, so the call returns 258 after sleeping the full 40 ms.
    EXPECT_EQ(258, medium.WaitForData(40));
    EXPECT_GE(clock.slept, 40u);
    medium.Deliver(Hex("01"), 30);
    // Data delivered at 30 ms, inside the wait, yields 0, and Pending stays 1 because waiting does
    // not consume bytes.
    EXPECT_EQ(0, medium.WaitForData(40));
    EXPECT_EQ(1u, medium.Pending());
}

TEST(ReadAvailable, ReadsNoMoreThanWaitingOrAsked) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    uint8_t buffer[8] = {};
    EXPECT_EQ(0, medium.ReadAvailable(buffer, 8));
    medium.Deliver(Ascii("0123456789"));
    EXPECT_EQ(8, medium.ReadAvailable(buffer, 8));
    // The second call gets the remaining two bytes, and buffer[0] being '8' shows it resumed where
    // the first read stopped.
    EXPECT_EQ(2, medium.ReadAvailable(buffer, 8));
    EXPECT_EQ('8', buffer[0]);
}

// ---------------------------------------------------------------------------

TEST(NotifyLinkLost, ClearsBothFlagsAndTellsTheClientOnce) {
    TClientRig rig;
    rig.Connect();
    int raised = 0;
    rig.client.OnLinkLost = [&] { ++raised; };

    // The second call must be a no-op: one notification, with both connection flags cleared.
    rig.transport->NotifyLinkLost();
    rig.transport->NotifyLinkLost();   // a close after a reset: already down

    EXPECT_EQ(1, raised);
    EXPECT_FALSE(rig.transport->IsConnected());
    EXPECT_FALSE(rig.client.IsConnected());
    // Operations on the client fail with -1 once the link is reported lost.
    EXPECT_EQ(-1, rig.client.SetPathRoot());
}

TEST(NotifyLinkLost, StopsAReceiveInProgressWithoutWaitingForTheTimeOut) {
    TFakeClock clock;
    TMemoryTransport medium(nullptr, clock);
    medium.Connect();
    medium.SetTimeout(30000);
    // Drops the link from inside a sleep at 5 ms; ReceivePacket must notice within 10 ms instead
    // of waiting out the 30000 ms time-out.
    clock.onSleep = [&] {
        if (clock.slept == 5) medium.NotifyLinkLost();
    };
    EXPECT_EQ(-1, medium.ReceivePacket());
    EXPECT_LT(clock.slept, 10u);
}

TEST(TransportBase, NewTransportTakesTheClientsTimeOut) {
    TFakeClock clock;
    TOBEXClient client;
    client.SetTimeout(12345);
    // Built after the client's time-out was set, so the transport's 12345 can only have been
    // copied from the client.
    TMemoryTransport medium(&client, clock);
    EXPECT_EQ(12345u, medium.Timeout());
    EXPECT_EQ(&client, medium.Client());
}

}  // namespace
