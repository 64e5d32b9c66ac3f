// The native TCP link over real loopback sockets, against a peer scripted in the
// test: how packets are cut from what the socket delivers, how the peer's close,
// silence and malformed lengths end a receive, the send loop against a slow
// reader, and the outcomes of the connect.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/obex_stream.h"
#include "e2e/e2e_support.h"
#include "obex/obex_client.h"
#include "transport/obex_transport_tcp.h"
#include "transport/tcp_address.h"

namespace {

using e2e::SendAll;

using namespace std::chrono_literals;

// An OBEX packet of `length` bytes: response code, length, then a counting pattern.
std::vector<uint8_t> Packet(uint8_t code, int length) {
    std::vector<uint8_t> p(static_cast<size_t>(length));
    p[0] = code;
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = static_cast<uint8_t>(length);
    for (size_t i = 3; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    return p;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to) {
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

// A listening socket on 127.0.0.1; the script runs on its own thread with the
// accepted connection and returns when it is done with it.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(int)> script, int backlog = 4) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
            ::listen(listener_, backlog) == 0) {
            port_ = ntohs(a.sin_port);
        }
        if (script) {
            thread_ = std::thread([this, script] {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                script(fd);
                ::close(fd);
            });
        }
    }
    ~ScriptedPeer() {
        Join();
        ::close(listener_);
    }
    // Waits until the script is done.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t Port() const { return port_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A transport owned by a client, connected to `address`, counting link losses.
struct Link {
    explicit Link(uint32_t timeoutMs) {
        client.OnLinkLost = [this] { ++linkLost; };
        auto owned = std::make_unique<TOBEXTransportTCP>(&client);
        tcp = owned.get();
        client.SetTransport(std::move(owned));
        client.SetTimeout(timeoutMs);
    }
    int32_t Open(const std::string& address) {
        const OBEXResult set = tcp->SetAddress(address);
        return set != 0 ? set : tcp->Connect();
    }
    std::vector<uint8_t> Received(int32_t length) const {
        return std::vector<uint8_t>(tcp->ReceiveBuffer(), tcp->ReceiveBuffer() + length);
    }

    TOBEXClient client;
    TOBEXTransportTCP* tcp = nullptr;
    std::atomic<int> linkLost{0};
};

TEST(TcpTransport, CutsPacketsHoweverTheyArrive) {
    const std::vector<uint8_t> first = Packet(0x90, 40000);
    const std::vector<uint8_t> second = Packet(0xA0, 5);
    const std::vector<uint8_t> third = Packet(0xA0, 65535);
    ScriptedPeer peer([&](int fd) {
        // One byte, then the rest of the header, then the body in two parts.
        SendAll(fd, Slice(first, 0, 1));
        std::this_thread::sleep_for(30ms);
        SendAll(fd, Slice(first, 1, 3));
        std::this_thread::sleep_for(30ms);
        SendAll(fd, Slice(first, 3, 20000));
        std::this_thread::sleep_for(30ms);
        SendAll(fd, Slice(first, 20000, first.size()));
        // Two packets in one write: the second must not be lost or merged.
        std::vector<uint8_t> both = second;
        both.insert(both.end(), third.begin(), third.end());
        SendAll(fd, both);
        char ignored;
        ::recv(fd, &ignored, 1, 0);   // hold the line until the client closes
    });
    Link link(5000);
    ASSERT_EQ(link.Open(peer.Address()), 0);
    for (const std::vector<uint8_t>* expected : {&first, &second, &third}) {
        const int32_t length = link.tcp->ReceivePacket();
        ASSERT_EQ(length, static_cast<int32_t>(expected->size()));
        EXPECT_TRUE(link.Received(length) == *expected);
    }
    EXPECT_EQ(link.linkLost, 0);
    link.tcp->Disconnect();
}

TEST(TcpTransport, LengthBelowThreeIsABadPacket) {
    for (uint8_t length : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(length));
        ScriptedPeer peer([&](int fd) {
            SendAll(fd, {0xA0, 0x00, length});
            char ignored;
            ::recv(fd, &ignored, 1, 0);
        });
        Link link(5000);
        ASSERT_EQ(link.Open(peer.Address()), 0);
        EXPECT_EQ(link.tcp->ReceivePacket(), OBEXResult_BadPacketLength);
        link.tcp->Disconnect();
    }
}

TEST(TcpTransport, PeerClosingInsideAPacketLosesTheLinkOnce) {
    const std::vector<uint8_t> packet = Packet(0xA0, 1000);
    ScriptedPeer peer([&](int fd) { SendAll(fd, Slice(packet, 0, 400)); });
    // A long time-out: only the close can end this receive soon, and only the
    // close reports the link lost.
    Link link(60000);
    ASSERT_EQ(link.Open(peer.Address()), 0);
    EXPECT_EQ(link.tcp->ReceivePacket(), -1);
    EXPECT_EQ(link.linkLost, 1);
    EXPECT_FALSE(link.tcp->IsConnected());
    EXPECT_EQ(link.tcp->BytesAvailable(), -1);
    EXPECT_EQ(link.tcp->ReceivePacket(), -1);
    EXPECT_EQ(link.linkLost, 1);
}

TEST(TcpTransport, AWholeLastPacketIsReadBeforeTheClose) {
    const std::vector<uint8_t> packet = Packet(0xA0, 3000);
    ScriptedPeer peer([&](int fd) { SendAll(fd, packet); });   // answer, then close at once
    Link link(60000);
    ASSERT_EQ(link.Open(peer.Address()), 0);
    const int32_t length = link.tcp->ReceivePacket();
    ASSERT_EQ(length, 3000);
    EXPECT_TRUE(link.Received(length) == packet);
}

// Reads one whole OBEX packet from `fd`; empty when the client closed first.
std::vector<uint8_t> ReadRequest(int fd) {
    std::vector<uint8_t> packet(3);
    size_t have = 0;
    size_t want = 3;
    while (have < want) {
        const ssize_t got = ::recv(fd, packet.data() + have, want - have, 0);
        if (got <= 0) return {};
        have += static_cast<size_t>(got);
        if (have == 3 && want == 3) {
            want = static_cast<size_t>((packet[1] << 8) | packet[2]);
            if (want < 3) return {};
            packet.resize(want);
        }
    }
    return packet;
}

TEST(TcpTransport, AnAnswerFollowedAtOnceByTheCloseIsStillTheAnswer) {
    // An Object Push phone answers the last PUT and hangs up in the same breath. The
    // operation runs on a worker thread of its own, as transfers do; many rounds,
    // because the close and the answer race each other.
    constexpr int kRounds = 200;
    const std::vector<uint8_t> connectAnswer = {0xA0, 0x00, 0x07, 0x10, 0x00, 0x20, 0x00};
    // Success, with the Name the phone stored the object under.
    const std::vector<uint8_t> success = {0xA0, 0x00, 0x0A, 0x01, 0x00, 0x07, 0x00, 'a', 0x00, 0x00};
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        ScriptedPeer peer([&](int fd) {
            if (ReadRequest(fd).empty()) return;
            SendAll(fd, connectAnswer);
            for (;;) {
                const std::vector<uint8_t> put = ReadRequest(fd);
                if (put.empty()) return;
                if (put[0] == 0x82) break;
                SendAll(fd, {0x90, 0x00, 0x03});
            }
            SendAll(fd, success);   // and the script's end closes the socket at once
        });
        Link link(5000);
        // Every other round the worker is held up after sending (descheduled, or busy
        // posting progress): the answer and the close are both waiting when it reads.
        const bool slowWorker = round % 2 == 0;
        link.client.OnActivity = [&](uint8_t stage) {
            if (slowWorker && stage == 1) std::this_thread::sleep_for(15ms);
        };
        ASSERT_EQ(link.Open(peer.Address()), 0);
        OBEXResult connected = 0;
        OBEXResult put = 0;
        std::thread worker([&] {
            connected = link.client.Connect(0x2000, "");
            TMemoryStream stream;
            stream.Write(data.data(), static_cast<int32_t>(data.size()));
            put = link.client.PutStream(stream, nullptr, {}, nullptr, u"a.bin");
        });
        worker.join();
        peer.Join();
        ASSERT_EQ(connected, 0xA0) << "round " << round;
        if (put != 0xA0) {
            ++failures;
            ADD_FAILURE() << "round " << round << ": the PUT answered " << put;
        }
        if (failures > 3) break;
    }
    EXPECT_EQ(failures, 0);
}

TEST(TcpTransport, SilenceInsideAPacketEndsAtTheTimeout) {
    const std::vector<uint8_t> packet = Packet(0xA0, 1000);
    std::atomic<bool> done{false};
    ScriptedPeer peer([&](int fd) {
        SendAll(fd, Slice(packet, 0, 400));
        while (!done) std::this_thread::sleep_for(10ms);
    });
    Link link(300);
    ASSERT_EQ(link.Open(peer.Address()), 0);
    EXPECT_EQ(link.tcp->ReceivePacket(), -1);
    EXPECT_EQ(link.linkLost, 0);   // silence is no close: the link stays up
    EXPECT_TRUE(link.tcp->IsConnected());
    done = true;
    link.tcp->Disconnect();
}

TEST(TcpTransport, SendsABlockLargerThanTheSocketBuffersToASlowReader) {
    const std::vector<uint8_t> block = Packet(0x02, 65535);
    std::vector<uint8_t> big;
    for (int i = 0; i < 64; ++i) big.insert(big.end(), block.begin(), block.end());   // 4 MB
    std::vector<uint8_t> received;
    ScriptedPeer peer([&](int fd) {
        std::this_thread::sleep_for(200ms);   // the sender meets full buffers first
        uint8_t buffer[65536];
        while (received.size() < big.size()) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.insert(received.end(), buffer, buffer + n);
        }
    });
    Link link(10000);
    ASSERT_EQ(link.Open(peer.Address()), 0);
    EXPECT_EQ(link.tcp->SendData(big.data(), static_cast<int32_t>(big.size())), static_cast<int32_t>(big.size()));
    link.tcp->Disconnect();
    peer.Join();
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big);
}

struct StageLog {
    std::vector<int32_t> stages;
    bool giveUp = false;
    static bool Report(void* userData, int32_t stage) {
        auto* log = static_cast<StageLog*>(userData);
        if (log->stages.empty() || log->stages.back() != stage) log->stages.push_back(stage);
        return log->giveUp && stage == ConnectStage_Polling;
    }
};

TEST(TcpTransport, ConnectReportsItsStagesAndMapsFailures) {
    // A listener whose one-place queue is taken: the next connect stays pending.
    ScriptedPeer full(nullptr, 0);
    const int occupant = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(full.Port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(occupant, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    ScriptedPeer open([](int fd) {
        char ignored;
        ::recv(fd, &ignored, 1, 0);
    });
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);   // bound, not listening
    sockaddr_in r{};
    r.sin_family = AF_INET;
    r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t rl = sizeof r;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&r), sizeof r), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&r), &rl), 0);
    const std::string refused = "127.0.0.1:" + std::to_string(ntohs(r.sin_port));

    struct Case {
        const char* what;
        std::string address;
        uint32_t timeoutMs;
        bool giveUp;
        int32_t result;
        std::vector<int32_t> stages;
    } cases[] = {
        {"connected", open.Address(), 5000, false, 0, {0, 2}},
        {"refused", refused, 5000, false, MapConnectError(10061), {0, 3}},
        {"pending past the time-out", full.Address(), 400, false, MapConnectError(10060), {0, 1, 3}},
        {"given up while pending", full.Address(), 30000, true, -1, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Link link(c.timeoutMs);
        StageLog log;
        log.giveUp = c.giveUp;
        link.tcp->SetConnectProgress(&StageLog::Report, &log);
        EXPECT_EQ(link.Open(c.address), c.result);
        EXPECT_EQ(log.stages, c.stages);
        EXPECT_EQ(link.tcp->IsConnected(), c.result == 0);
        EXPECT_EQ(link.tcp->Handle() != 0, c.result == 0);
        link.tcp->Disconnect();
        EXPECT_EQ(link.tcp->Handle(), 0);
    }
    ::close(occupant);
    ::close(refusing);
}

TEST(TcpTransport, AddressTextIsParsedAndNamesResolved) {
    struct Case {
        std::string text;
        OBEXResult result;
        std::string host;
        uint16_t port;
        bool ipv6;
    } cases[] = {
        {"192.168.0.5:650", 0, "192.168.0.5", 650, false},   // used as it is, never contacted
        {"127.0.0.1", 0, "127.0.0.1", 650, false},
        {"[::1]:6651", 0, "::1", 6651, true},
        {"localhost:7", 0, "127.0.0.1", 7, false},           // a name: its first IPv4 address
        {"[127.0.0.1]:650", OBEXResult_InvalidAddress, "", 0, false},
        {"[::1:650", OBEXResult_InvalidAddress, "", 0, false},
        {"127.0.0.1:0", OBEXResult_InvalidAddress, "", 0, false},
        {"127.0.0.1:65536", OBEXResult_InvalidAddress, "", 0, false},
        {"127.0.0.1:6x", OBEXResult_InvalidAddress, "", 0, false},
        {"", OBEXResult_InvalidAddress, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TOBEXTransportTCP tcp(nullptr);
        EXPECT_EQ(tcp.SetAddress(c.text), c.result);
        if (c.result == 0) {
            EXPECT_EQ(tcp.Host(), c.host);
            EXPECT_EQ(tcp.Port(), c.port);
            EXPECT_EQ(tcp.IsIPv6(), c.ipv6);
        }
    }
}

}  // namespace
