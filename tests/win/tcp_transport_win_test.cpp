// TOBEXTransportTCP on Winsock against a real loopback peer in the same program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/obex_stream.h"
#include "obex/obex_client.h"
#include "transport/obex_transport_tcp.h"
#include "transport/tcp_address.h"
#include "transport/win/message_window_win.h"
#include "win/loopback_peer_win.h"

namespace {

// Time-out in milliseconds given to most transports here. It is short, so receives that must fail
// end quickly, yet longer than any single pause a passing test makes the transport sit through.
constexpr uint32_t kShortTimeout = 300;

// Collects every stage the transport reports through its connect progress callback; `giveUp` makes
// the callback ask to stop at the first poll.
struct TStageLog {
    std::vector<int32_t> stages;
    bool giveUp = false;
};

// Matches the callback shape SetConnectProgress takes. It returns true only for a polling stage
// when `giveUp` is set, which the UserGivesUp case expects to end Connect with
// OBEXResult_ConnectionError.
bool RecordStage(void* userData, int32_t stage) {
    auto* log = static_cast<TStageLog*>(userData);
    log->stages.push_back(stage);
    return stage == ConnectStage_Polling && log->giveUp;
}

// Stage 0 first, only polls in between, `last` at the end.
void ExpectStages(const std::vector<int32_t>& stages, int32_t last) {
    // At least two entries are needed: the begin stage and the final one.
    ASSERT_GE(stages.size(), 2u);
    EXPECT_EQ(stages.front(), ConnectStage_Begun);
    EXPECT_EQ(stages.back(), last);
    // Every entry strictly between the first and the last must be a poll; the index is streamed so
    // a failure names the offending position.
    for (size_t i = 1; i + 1 < stages.size(); ++i) EXPECT_EQ(stages[i], ConnectStage_Polling) << i;
}

// Keeps the connection open until the transport closes it.
void DrainUntilClosed(SOCKET s) {
    // recv returns 0 on an orderly close and a negative value on error, and either ends the loop.
    // The bytes read are thrown away.
    char sink[4096];
    while (::recv(s, sink, sizeof(sink), 0) > 0) {
    }
}

// Each test holds a Winsock session for its whole life. `response_` has 65535 bytes, the largest
// size a 16-bit OBEX length field can state, so any packet fits.
class TcpTransportTest : public testing::Test {
protected:
    // Uses EXPECT rather than ASSERT because the ASSERT macros only work in functions returning
    // void. A failed step still returns the transport, and the caller's later checks then fail.
    // `client` may stay null when no link-lost callback is needed.
    std::unique_ptr<TOBEXTransportTCP> Connected(const TLoopbackPeer& peer, uint32_t timeout = kShortTimeout,
                                                 TOBEXConnection* client = nullptr) {
        auto transport = std::make_unique<TOBEXTransportTCP>(client);
        transport->SetTimeout(timeout);
        EXPECT_EQ(transport->SetAddress(peer.Address()), 0);
        EXPECT_EQ(transport->Connect(), 0);
        return transport;
    }

    TWinsockSession winsock_;
    std::vector<uint8_t> response_ = std::vector<uint8_t>(65535);
};

// --- connect, exchange, disconnect ---------------------------------------------

class ConnectFamilyTest : public TcpTransportTest, public testing::WithParamInterface<bool> {};

TEST_P(ConnectFamilyTest, ConnectsExchangesAndDisconnects) {
    // true runs the test over IPv6, false over IPv4.
    const bool ipv6 = GetParam();
    TLoopbackPeer peer(ipv6);
    std::vector<uint8_t> request;
    bool sawClose = false;
    // A 7-byte packet starting 0xA0. ReceiveResponse must report exactly this length.
    const std::vector<uint8_t> answer = MakePacket(0xA0, 7);
    // The peer answers once exactly the 3-byte request has arrived. It then keeps reading, so that
    // `sawClose` can show whether the transport's Disconnect ended the link with an orderly close.
    peer.Serve([&](SOCKET s) {
        uint8_t buffer[64];
        int got = 0;
        while ((got = ::recv(s, reinterpret_cast<char*>(buffer), sizeof(buffer), 0)) > 0) {
            request.insert(request.end(), buffer, buffer + got);
            if (request.size() == 3) SendAll(s, answer.data(), answer.size());
        }
        // 0 means an orderly close; a negative result would mean a reset or other error.
        sawClose = got == 0;
    });

    TOBEXTransportTCP transport(nullptr);
    TStageLog log;
    transport.SetTimeout(kShortTimeout);
    // Registered before Connect so that the begin stage is logged too.
    transport.SetConnectProgress(&RecordStage, &log);
    ASSERT_EQ(transport.SetAddress(peer.Address()), 0);
    EXPECT_EQ(transport.IsIPv6(), ipv6);
    ASSERT_EQ(transport.Connect(), 0);
    // A successful attempt ends with the connected stage after any number of polls.
    ExpectStages(log.stages, ConnectStage_Connected);
    EXPECT_TRUE(transport.IsConnected());
    EXPECT_NE(transport.Handle(), 0);

    // Opcode 0x80 followed by a big-endian length of 3, which is the size of the whole packet
    // including the header.
    const uint8_t connect[] = {0x80, 0x00, 0x03};
    EXPECT_EQ(transport.SendData(connect, sizeof(connect)), 3);
    // The return value is the length of the one packet cut from the stream, not the number of
    // bytes read.
    ASSERT_EQ(transport.ReceiveResponse(response_.data()), 7);
    EXPECT_EQ(std::vector<uint8_t>(response_.begin(), response_.begin() + 7), answer);

    // After Disconnect the handle reads 0 and the transport reports itself unconnected.
    EXPECT_EQ(transport.Disconnect(), 0);
    EXPECT_EQ(transport.Handle(), 0);
    EXPECT_FALSE(transport.IsConnected());
    // The peer thread writes `request` and `sawClose`, so they are read only after it has been
    // joined.
    peer.Join();
    EXPECT_EQ(request, std::vector<uint8_t>(connect, connect + 3));
    EXPECT_TRUE(sawClose);
}

// The name generator turns the parameter into "IPv4" or "IPv6" for the test name.
INSTANTIATE_TEST_SUITE_P(Families, ConnectFamilyTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "IPv6" : "IPv4"; });

// --- the packet cutter on a real socket -----------------------------------------

struct SendPattern {
    const char* name;
    uint16_t length;
    uint16_t chunk;
    DWORD pauseMs;   // between chunks; the time-out is kShortTimeout
};

// Every pause is below kShortTimeout, and all three patterns must succeed. The time-out must
// therefore bound each silence, not the time the whole packet takes. The 65535-byte row is the
// largest length the header can state.
const SendPattern kSendPatterns[] = {
    {"ByteAtATime", 12, 1, 15},
    {"LargestPacketAtOnce", 65535, 65535, 0},
    // Twelve pauses of 100 ms: the packet takes far longer than the time-out, but
    // the peer is never silent for that long.
    {"SlowSteadyPeer", 1200, 100, 100},
};

class ReceivePatternTest : public TcpTransportTest, public testing::WithParamInterface<SendPattern> {};

TEST_P(ReceivePatternTest, AssemblesTheWholePacket) {
    const SendPattern pattern = GetParam();
    const std::vector<uint8_t> packet = MakePacket(0xA0, pattern.length);
    TLoopbackPeer peer;
    peer.Serve([&](SOCKET s) {
        // Sends in steps of `chunk`. The last step is cut to what remains, e.g. 1200 bytes in
        // 100-byte steps give twelve sends.
        for (size_t at = 0; at < packet.size(); at += pattern.chunk) {
            // Pauses only between chunks, never before the first one.
            if (at > 0) ::Sleep(pattern.pauseMs);
            SendAll(s, packet.data() + at, std::min<size_t>(pattern.chunk, packet.size() - at));
        }
        // Keeps the socket open after the packet, so only the packet's own length can end the
        // receive.
        DrainUntilClosed(s);
    });
    auto transport = Connected(peer);

    // The length is checked first, and only then are the bytes compared.
    ASSERT_EQ(transport->ReceiveResponse(response_.data()), pattern.length);
    EXPECT_EQ(std::memcmp(response_.data(), packet.data(), packet.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ReceivePatternTest, testing::ValuesIn(kSendPatterns),
                         [](const testing::TestParamInfo<SendPattern>& info) { return info.param.name; });

// A single recv may take the next packet along with the end of this one; its bytes
// must wait for the next receive, and the close after them must still be seen.
TEST_F(TcpTransportTest, PacketsSentInOneWriteAreReceivedOneByOne) {
    const std::vector<uint8_t> first = MakePacket(0xA0, 700);
    std::vector<uint8_t> second = MakePacket(0x90, 9);
    second.back() = 0x5A;
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    TLoopbackPeer peer;
    // One write of 709 bytes, after which the lambda returns and the peer's side of the connection
    // ends.
    peer.Serve([&](SOCKET s) { SendAll(s, both.data(), both.size()); });
    auto transport = Connected(peer);

    // Only the 700 bytes of the first packet are returned; the 9 read along with them must be kept
    // for the next call.
    ASSERT_EQ(transport->ReceiveResponse(response_.data()), 700);
    EXPECT_EQ(std::memcmp(response_.data(), first.data(), first.size()), 0);
    ASSERT_EQ(transport->ReceiveResponse(response_.data()), 9);
    EXPECT_EQ(std::memcmp(response_.data(), second.data(), second.size()), 0);
    // The third receive finds only the close, so it fails. BytesAvailable then also reports -1.
    EXPECT_EQ(transport->ReceiveResponse(response_.data()), -1);
    EXPECT_EQ(transport->BytesAvailable(), -1);
}

class BadLengthTest : public TcpTransportTest, public testing::WithParamInterface<uint8_t> {};

// The length field counts the 3-byte header itself, so 0, 1 and 2 can never be valid.
TEST_P(BadLengthTest, LengthFieldBelowThreeIsRefused) {
    // Big-endian length with a high byte of 0: the parameter is the whole length.
    const uint8_t header[] = {0xA0, 0x00, GetParam()};
    TLoopbackPeer peer;
    peer.Serve([&](SOCKET s) {
        SendAll(s, header, sizeof(header));
        DrainUntilClosed(s);
    });
    auto transport = Connected(peer);
    // The transport refuses the packet from the header alone, with a distinct result instead of
    // the generic -1.
    EXPECT_EQ(transport->ReceiveResponse(response_.data()), OBEXResult_BadPacketLength);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BadLengthTest, testing::Values(0, 1, 2));

TEST_F(TcpTransportTest, HalfPacketThenSilenceFails) {
    // 40-byte packet, of which only the first 10 bytes are sent.
    const std::vector<uint8_t> packet = MakePacket(0xA0, 40);
    TLoopbackPeer peer;
    peer.Serve([&](SOCKET s) {
        SendAll(s, packet.data(), 10);
        DrainUntilClosed(s);   // open but silent
    });
    auto transport = Connected(peer);
    // Fails after kShortTimeout of silence.
    EXPECT_EQ(transport->ReceiveResponse(response_.data()), -1);
    // Silence is not a close: the link is still reported connected afterwards.
    EXPECT_TRUE(transport->IsConnected());
}

TEST_F(TcpTransportTest, PeerClosingMidPacketFailsWithoutWaitingOutTheTimeout) {
    const std::vector<uint8_t> packet = MakePacket(0xA0, 40);
    TLoopbackPeer peer;
    // Sends 10 of 40 bytes and then the peer's side ends.
    peer.Serve([&](SOCKET s) { SendAll(s, packet.data(), 10); });
    // A 20-second time-out, so a receive that waited it out would be plainly visible.
    auto transport = Connected(peer, 20000);
    // GetTickCount is unsigned, so the subtraction below stays right even if the counter wraps.
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(transport->ReceiveResponse(response_.data()), -1);
    // The close is seen on the socket itself; the 20 s of silence are not waited for.
    EXPECT_LT(::GetTickCount() - start, 10000u);
    EXPECT_EQ(transport->BytesAvailable(), -1);
}

// --- the send loop --------------------------------------------------------------

class TCountingTransport : public TOBEXTransportTCP {
public:
    using TOBEXTransportTCP::TOBEXTransportTCP;
    // Counts the WouldBlock results the base class returns, while passing every result through
    // unchanged.
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        const int32_t result = TOBEXTransportTCP::WriteRaw(buffer, length);
        if (result == TransportResult_WouldBlock) ++wouldBlock;
        return result;
    }
    int wouldBlock = 0;
};

TEST_F(TcpTransportTest, SendDataOfLargeBlockToSlowReaderCompletes) {
    // 4 MiB, far more than the socket buffers on both sides can hold while the reader sleeps.
    constexpr size_t kBlock = 4 * 1024 * 1024;
    std::vector<uint8_t> block(kBlock);
    // `i * 13 % 253` repeats every 253 bytes. A chunk lost or sent twice shifts the pattern and
    // shows as mismatches, unless its size is a multiple of 253.
    for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(i * 13 % 253);

    TLoopbackPeer peer;
    size_t received = 0;
    size_t mismatches = 0;
    peer.Serve([&](SOCKET s) {
        ::Sleep(300);   // let both socket buffers fill before reading at all
        std::vector<uint8_t> chunk(16384);
        int got = 0;
        while ((got = ::recv(s, reinterpret_cast<char*>(chunk.data()), static_cast<int>(chunk.size()), 0)) > 0) {
            for (int i = 0; i < got; ++i) {
                // Compares against the block at the offset reached so far, so both order and
                // content are checked.
                if (chunk[i] != block[received + i]) ++mismatches;
            }
            received += static_cast<size_t>(got);
            // Stops once the whole block is in; DrainUntilClosed then waits for the transport to
            // close.
            if (received >= kBlock) break;
            ::Sleep(1);
        }
        DrainUntilClosed(s);
    });

    TCountingTransport transport(nullptr);
    // A long time-out, so the slow reader's pauses cannot end the send loop.
    transport.SetTimeout(20000);
    ASSERT_EQ(transport.SetAddress(peer.Address()), 0);
    ASSERT_EQ(transport.Connect(), 0);
    // SendData must return the full length even though the socket would block many times on the
    // way.
    EXPECT_EQ(transport.SendData(block.data(), static_cast<int32_t>(kBlock)), static_cast<int32_t>(kBlock));
    // Proves the loop really met a full buffer and retried, rather than writing everything in one
    // go.
    EXPECT_GT(transport.wouldBlock, 0);
    // Closing here ends the peer's DrainUntilClosed, so that Join can return.
    transport.Disconnect();
    peer.Join();
    EXPECT_EQ(received, kBlock);
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(TcpTransportTest, WaitForDataReportsArrivalAndSilence) {
    TLoopbackPeer peer;
    peer.Serve([&](SOCKET s) {
        // The peer stays silent until released, so the first wait below surely sees no data.
        peer.WaitForRelease();
        ::Sleep(50);
        const uint8_t data[] = {1, 2, 3, 4, 5};
        SendAll(s, data, sizeof(data));
        DrainUntilClosed(s);
    });
    auto transport = Connected(peer);
    // 258 is the result the test expects when 30 ms pass with nothing to read.
    EXPECT_EQ(transport->WaitForData(30), 258);
    // Released only after the silent wait. The data then arrives about 50 ms later, well inside
    // the 5000 ms wait.
    peer.Release();
    EXPECT_EQ(transport->WaitForData(5000), 0);
    // All 5 bytes the peer sent are waiting to be read.
    EXPECT_EQ(transport->BytesAvailable(), 5);
}

// --- connect failures -----------------------------------------------------------

TEST_F(TcpTransportTest, RefusedPortIsServiceDoesNotExist) {
    // The block ends the peer's life, and the test expects connects to its port to be refused
    // afterwards.
    uint16_t closedPort = 0;
    {
        TLoopbackPeer gone;
        closedPort = gone.Port();
    }
    TOBEXTransportTCP transport(nullptr);
    TStageLog log;
    // No SetTimeout here: a refused connect must end without waiting out any time-out.
    transport.SetConnectProgress(&RecordStage, &log);
    ASSERT_EQ(transport.SetAddress("127.0.0.1:" + std::to_string(closedPort)), 0);
    // A refusal maps to OBEXResult_ServiceNotExist, and the stages end with the failed stage.
    EXPECT_EQ(transport.Connect(), OBEXResult_ServiceNotExist);
    ExpectStages(log.stages, ConnectStage_Failed);
    EXPECT_EQ(transport.Handle(), 0);
    EXPECT_FALSE(transport.IsConnected());
}

// One row per way a connect attempt to an unanswering address can end, with the result expected.
struct SilentCase {
    const char* name;
    bool giveUp;
    uint32_t timeout;
    OBEXResult result;
};

const SilentCase kSilentCases[] = {
    // The user cancels the "Connecting..." window.
    {"UserGivesUp", true, 30000, OBEXResult_ConnectionError},
    // Nobody watches: the connection's time-out ends the attempt.
    {"TimeoutEndsWait", false, kShortTimeout, OBEXResult_Timeout},
};

class SilentAddressTest : public TcpTransportTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentAddressTest, ConnectEndsWithTheSocketClosed) {
    // UserGivesUp stops at the first poll long before its 30 s time-out; TimeoutEndsWait has no
    // one to stop it, so it runs until kShortTimeout.
    const SilentCase c = GetParam();
    TLoopbackPeer peer(false, 0);
    peer.Occupy();   // the next connect is never answered

    TOBEXTransportTCP transport(nullptr);
    TStageLog log;
    log.giveUp = c.giveUp;
    transport.SetTimeout(c.timeout);
    transport.SetConnectProgress(&RecordStage, &log);
    ASSERT_EQ(transport.SetAddress(peer.Address()), 0);
    EXPECT_EQ(transport.Connect(), c.result);
    ExpectStages(log.stages, ConnectStage_Failed);
    // At least three entries: begin, one or more polls, and the final failed stage.
    EXPECT_GE(log.stages.size(), 3u);   // polled at least once
    // Whichever way the attempt ends, the socket is closed and the handle reads 0.
    EXPECT_EQ(transport.Handle(), 0);
    EXPECT_FALSE(transport.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentAddressTest, testing::ValuesIn(kSilentCases),
                         [](const testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

// --- addresses ------------------------------------------------------------------

struct AddressCase {
    const char* name;
    const char* text;
    OBEXResult result;
    const char* host;
    uint16_t port;
    bool ipv6;
};

// The unresolvable name has a label longer than 63 characters: the resolver refuses
// it without asking a name server, so the test sends nothing off this machine.
const std::string kUnresolvable = std::string(64, 'x') + ".example:650";

// Literals are kept as written, names are resolved, and text without a port gets port 650. Each
// accepted row uses its own port, so a wrong port shows.
const AddressCase kAddressCases[] = {
    {"DottedUsedAsIs", "192.168.0.5:650", 0, "192.168.0.5", 650, false},
    {"BracketedV6", "[::1]:651", 0, "::1", 651, true},
    {"NameResolvedToIPv4", "localhost:652", 0, "127.0.0.1", 652, false},
    {"NameDefaultPort", "localhost", 0, "127.0.0.1", 650, false},
    {"BracketedNotAnAddress", "[phone]:650", OBEXResult_InvalidAddress, "", 0, false},
    {"NameDoesNotResolve", kUnresolvable.c_str(), OBEXResult_InvalidAddress, "", 0, false},
    {"PortNotNumber", "localhost:abc", OBEXResult_InvalidAddress, "", 0, false},
};

class SetAddressTest : public TcpTransportTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(SetAddressTest, KeepsLiteralsAndResolvesNames) {
    const AddressCase c = GetParam();
    TOBEXTransportTCP transport(nullptr);
    // ASSERT, so a wrong result stops the row before its other fields are compared.
    ASSERT_EQ(transport.SetAddress(c.text), c.result);
    EXPECT_EQ(transport.Host(), c.host);
    // Port and family are compared only for accepted addresses.
    if (c.result == 0) {
        EXPECT_EQ(transport.Port(), c.port);
        EXPECT_EQ(transport.IsIPv6(), c.ipv6);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SetAddressTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// A refused SetAddress also drops the earlier good address. Connect then reports
// OBEXResult_DeviceNotExist instead of reaching the live peer.
TEST_F(TcpTransportTest, RefusedAddressLeavesNothingToConnectTo) {
    TLoopbackPeer peer;   // would accept a connect to the earlier address
    TOBEXTransportTCP transport(nullptr);
    ASSERT_EQ(transport.SetAddress(peer.Address()), 0);
    ASSERT_EQ(transport.SetAddress(kUnresolvable), OBEXResult_InvalidAddress);
    EXPECT_EQ(transport.Connect(), OBEXResult_DeviceNotExist);
    EXPECT_EQ(transport.Handle(), 0);
}

// --- notifications and the lost link --------------------------------------------

class LinkLostTest : public TcpTransportTest {
protected:
    void SetUp() override {
        // Counts the client's link-lost callbacks, so the tests can check both that it was raised
        // and how often.
        client_.OnLinkLost = [this] { ++linkLost_; };
    }

    // Takes the thread's messages until `done` holds or `milliseconds` pass.
    template <class Done>
    void Pump(TOBEXTransportTCP& transport, DWORD milliseconds, Done done) {
        // GetTickCount is unsigned, so the elapsed-time check survives a wrap of the counter.
        const DWORD start = ::GetTickCount();
        while (!done() && ::GetTickCount() - start < milliseconds) {
            // Sleeps 5 ms only when ProcessMessages returns false, so an idle pump does not spin.
            if (!transport.ProcessMessages()) ::Sleep(5);
        }
    }

    HWND Window() const {
        // Looks up a message-only window whose class name is derived from `client_`. The tests
        // expect the transport to have made it.
        return ::FindWindowExW(HWND_MESSAGE, nullptr, MessageWindowClassName(&client_).c_str(), nullptr);
    }

    // Posts a made-up socket notification to that window. WSAMAKESELECTREPLY packs the event into
    // the low word and the error into the high one. The 200 ms pump with a never-true predicate
    // lets the transport handle it before the checks.
    void Notify(TOBEXTransportTCP& transport, WPARAM socket, WORD events, WORD error) {
        ASSERT_TRUE(::PostMessageW(Window(), TransportMessage_Socket, socket, WSAMAKESELECTREPLY(events, error)));
        Pump(transport, 200, [] { return false; });
    }

    // Declared in the fixture, so it outlives every transport a test body creates.
    TOBEXClient client_;
    int linkLost_ = 0;
};

TEST_F(LinkLostTest, PeerCloseRaisesOnLinkLostOnce) {
    TLoopbackPeer peer;
    // The lambda returns at once, so the peer's side ends right after the accept.
    peer.Serve([](SOCKET) {});   // accepts and closes at once
    auto transport = Connected(peer, kShortTimeout, &client_);
    // Pumps until the close has been handled, or for at most 5 s.
    Pump(*transport, 5000, [this] { return linkLost_ > 0; });
    EXPECT_EQ(linkLost_, 1);
    EXPECT_FALSE(transport->IsConnected());

    // A second close notification finds the link already down.
    ASSERT_NE(Window(), nullptr);
    // The same handle and FD_CLOSE again must not raise OnLinkLost a second time.
    Notify(*transport, static_cast<WPARAM>(transport->Handle()), FD_CLOSE, 0);
    EXPECT_EQ(linkLost_, 1);
}

struct NotificationCase {
    const char* name;
    WORD events;
    WORD error;
    bool otherSocket;
    bool lost;
};

// The link counts as lost on FD_CLOSE with any error, or on WSAECONNABORTED even with FD_READ.
// Other errors without a close, plain read or write events, and a close for another handle must
// leave it up.
const NotificationCase kNotificationCases[] = {
    {"Close", FD_CLOSE, 0, false, true},
    {"CloseAfterReset", FD_CLOSE, WSAECONNRESET, false, true},
    {"CloseTimedOut", FD_CLOSE, WSAETIMEDOUT, false, true},
    {"Aborted", FD_READ, WSAECONNABORTED, false, true},
    {"OtherErrorWithoutClose", FD_READ, WSAETIMEDOUT, false, false},
    {"Read", FD_READ, 0, false, false},
    {"Write", FD_WRITE, 0, false, false},
    {"CloseOfAnotherSocket", FD_CLOSE, 0, true, false},
};

class NotificationTest : public LinkLostTest, public testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTest, OnlyACloseOfThisSocketLosesTheLink) {
    const NotificationCase c = GetParam();
    TLoopbackPeer peer;
    // Keeps its side open, so only the posted notification can end the link.
    peer.Serve([](SOCKET s) { DrainUntilClosed(s); });
    auto transport = Connected(peer, kShortTimeout, &client_);
    Pump(*transport, 100, [] { return false; });   // the real FD_WRITE of the new link
    ASSERT_EQ(linkLost_, 0);

    // Adding 4 gives a handle value other than the transport's own.
    const WPARAM socket = static_cast<WPARAM>(transport->Handle()) + (c.otherSocket ? 4 : 0);
    Notify(*transport, socket, c.events, c.error);
    EXPECT_EQ(linkLost_, c.lost ? 1 : 0);
    EXPECT_EQ(transport->IsConnected(), !c.lost);
}

INSTANTIATE_TEST_SUITE_P(Table, NotificationTest, testing::ValuesIn(kNotificationCases),
                         [](const testing::TestParamInfo<NotificationCase>& info) { return info.param.name; });

// Reads one whole OBEX packet; empty when the client closed first.
std::vector<uint8_t> ReadRequest(SOCKET s) {
    std::vector<uint8_t> packet(3);
    size_t have = 0;
    size_t want = 3;
    while (have < want) {
        const int got = ::recv(s, reinterpret_cast<char*>(packet.data() + have), static_cast<int>(want - have), 0);
        // A close (0) or an error (negative) gives an empty result.
        if (got <= 0) return {};
        have += static_cast<size_t>(got);
        if (have == 3 && want == 3) {
            want = static_cast<size_t>((packet[1] << 8) | packet[2]);
            // A length below 3 cannot hold its own header, so it is treated like a close.
            if (want < 3) return {};
            packet.resize(want);
        }
    }
    return packet;
}

// The system's time, but every look at it from another thread than the one that
// made the clock takes 2 ms: a worker that is slow between its reads.
class TSlowWorkerClock : public TOBEXClock {
public:
    // Adds 2 ms to each reading taken off the constructing thread; the test installs it to make
    // the worker thread slow.
    uint32_t TickCount() override {
        if (std::this_thread::get_id() != owner_) ::Sleep(2);
        return SystemClock().TickCount();
    }
    void Sleep(uint32_t milliseconds) override { SystemClock().Sleep(milliseconds); }

private:
    // The thread that built the clock, taken when the object is constructed.
    std::thread::id owner_ = std::this_thread::get_id();
};

TEST_F(TcpTransportTest, AnAnswerFollowedAtOnceByTheCloseIsStillTheAnswer) {
    // An Object Push phone answers the last PUT and hangs up in the same breath. The
    // window thread (here the test's) owns the transport and takes the close
    // notification; the transfer runs on a worker thread of its own. Many rounds,
    // because the close and the answer race each other.
    constexpr int kRounds = 200;
    // Success, length 7, then OBEX version 0x10, flags 0 and a maximum packet length of 0x2000.
    const std::vector<uint8_t> connectAnswer = {0xA0, 0x00, 0x07, 0x10, 0x00, 0x20, 0x00};
    // Success, with the Name the phone stored the object under.
    const std::vector<uint8_t> success = {0xA0, 0x00, 0x0A, 0x01, 0x00, 0x07, 0x00, 'a', 0x00, 0x00};
    // Continue (0x90) with only its 3-byte header, the answer to each PUT that is not the last.
    const std::vector<uint8_t> more = {0x90, 0x00, 0x03};
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    int failures = 0;
    int lostReported = 0;
    // Stops early once more than 3 rounds have failed, so a broken build does not run all 200.
    for (int round = 0; round < kRounds && failures <= 3; ++round) {
        TLoopbackPeer peer;
        peer.Serve([&](SOCKET s) {
            // Reads the CONNECT request first; the client closing early ends the script.
            if (ReadRequest(s).empty()) return;
            SendAll(s, connectAnswer.data(), connectAnswer.size());
            for (;;) {
                const std::vector<uint8_t> put = ReadRequest(s);
                if (put.empty()) return;
                // 0x82 is a PUT with the final bit set: the last one, which gets the success
                // answer.
                if (put[0] == 0x82) break;
                SendAll(s, more.data(), more.size());
            }
            SendAll(s, success.data(), success.size());   // the script's end closes at once
        });
        TSlowWorkerClock slowClock;
        TOBEXClient client;
        std::atomic<int> linkLost{0};
        client.OnLinkLost = [&] { ++linkLost; };
        auto owned = std::make_unique<TOBEXTransportTCP>(&client);
        // Kept as a raw pointer because the client owns the transport after SetTransport.
        TOBEXTransportTCP* transport = owned.get();
        // Every other round the worker is slow (descheduled, busy posting progress):
        // the window thread then takes the close, which Winsock posts once the socket
        // is drained into the read-ahead, before the answer is cut from it.
        if (round % 2 == 0) transport->SetClock(&slowClock);
        ASSERT_EQ(client.SetTransport(std::move(owned)), 0);
        ASSERT_EQ(client.SetTimeout(5000), 0);
        ASSERT_EQ(transport->SetAddress(peer.Address()), 0);
        // Connected on the test's thread, which is therefore the thread that pumps the transport's
        // messages.
        ASSERT_EQ(transport->Connect(), 0);

        std::atomic<bool> done{false};
        OBEXResult connected = 0;
        OBEXResult put = 0;
        // The worker writes `connected` and `put`; they are read only after join.
        std::thread worker([&] {
            connected = client.Connect(0x2000, "");
            TMemoryStream stream;
            stream.Write(data.data(), static_cast<int32_t>(data.size()));
            put = client.PutStream(stream, nullptr, {}, nullptr, u"a.bin");
            done = true;
        });
        // The window thread's loop: take the socket notifications as they come.
        const DWORD start = ::GetTickCount();
        // Ends when the worker is done, or after 20 s in any case.
        while (!done && ::GetTickCount() - start < 20000) {
            // Sleep(0) only gives up the time slice, so notifications are taken almost as soon as
            // they arrive.
            if (!transport->ProcessMessages()) ::Sleep(0);
        }
        worker.join();
        peer.Join();
        // Whatever is still queued (the close, when the worker was quicker).
        const DWORD drainStart = ::GetTickCount();
        // Gives a queued close up to 2 s to be handled before this round's count is added.
        while (linkLost == 0 && ::GetTickCount() - drainStart < 2000) {
            if (!transport->ProcessMessages()) ::Sleep(1);
        }
        lostReported += linkLost;
        // Every round must connect; only the PUT result is what the race can change.
        ASSERT_EQ(connected, 0xA0) << "round " << round;
        if (put != 0xA0) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": the PUT answered " << put;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(lostReported, 0) << "the close was never reported: the race was not run";
}

TEST_F(LinkLostTest, ProcessMessagesLeavesTheQuitMessageForTheThreadsOwnLoop) {
    TOBEXTransportTCP transport(&client_);
    ::PostQuitMessage(3);
    // Returns false, and WM_QUIT must still be queued afterwards, as PeekMessageW then shows.
    EXPECT_FALSE(transport.ProcessMessages());
    MSG message;
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(LinkLostTest, SecondTransportOfOneClientStillSeesLinkLoss) {
    {
        TLoopbackPeer first;
        first.Serve([](SOCKET s) { DrainUntilClosed(s); });
        auto transport = Connected(first, kShortTimeout, &client_);
    }
    TLoopbackPeer second;
    // Ends at once, so the second transport's link is lost right after connecting.
    second.Serve([](SOCKET) {});
    auto transport = Connected(second, kShortTimeout, &client_);
    Pump(*transport, 5000, [this] { return linkLost_ > 0; });
    // Exactly one callback: the second link's loss is reported, and tearing down the first
    // transport raised none.
    EXPECT_EQ(linkLost_, 1);
}

}  // namespace
