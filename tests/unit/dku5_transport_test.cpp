// The DKU-5 transport against a Nokia that speaks FBUS: the switch (AT&F,
// AT*NOKIAFBUS, the speed change), the PhoNet channel handshake with the offer on
// each attempt, acknowledgements that come late, status messages nobody asked
// for, OBEX packets both ways in fragments and split answers, an answer cut short
// by the time-out, a phone that sends more than it announced, data for another
// channel, the channel release, and the whole OBEX session over it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "fbus_phone.h"
#include "obex/obex_client.h"
#include "test_peer.h"
#include "transport/obex_transport_dku5.h"
#include "transport/serial_cable.h"
#include "transport/serial_at.h"

namespace {

using namespace vtest;

// Lets the transport own and destroy a port while the phone stays with the test.
class TBorrowedPhonePort : public TSerialPortIO {
public:
    explicit TBorrowedPhonePort(TFbusPhone& phone) : phone_(phone) {}
    bool SetBaudRate(uint32_t rate) override { return phone_.SetBaudRate(rate); }
    uint32_t BaudRate() const override { return phone_.BaudRate(); }
    bool SetLineControl(TStopBits s, TParityBits p, TDataBits d) override { return phone_.SetLineControl(s, p, d); }
    bool SetSpecialChars(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f) override {
        return phone_.SetSpecialChars(a, b, c, d, e, f);
    }
    bool SetHandFlow(const TSerialHandFlow& f) override { return phone_.SetHandFlow(f); }
    bool SetTimeouts(const TSerialTimeouts& t) override { return phone_.SetTimeouts(t); }
    bool SetQueueSizes(uint32_t i, uint32_t o) override { return phone_.SetQueueSizes(i, o); }
    bool SetDTR(bool on) override { return phone_.SetDTR(on); }
    bool SetRTS(bool on) override { return phone_.SetRTS(on); }
    bool Purge(bool i, bool o) override { return phone_.Purge(i, o); }
    int32_t InputCount() override { return phone_.InputCount(); }
    uint32_t Write(const uint8_t* d, uint32_t n) override { return phone_.Write(d, n); }
    uint32_t Read(uint8_t* d, uint32_t n) override { return phone_.Read(d, n); }
    uint32_t LastSystemError() const override { return phone_.LastSystemError(); }
    void Close() override { phone_.Close(); }
    uint32_t PortInstID() const override { return phone_.PortInstID(); }

private:
    TFbusPhone& phone_;
};

struct TRig {
    TFakeClock clock;
    TFbusPhone phone{clock};
    int opens = 0;
    std::unique_ptr<TOBEXTransportSerialDKU5> transport;

    TRig() {
        transport = std::make_unique<TOBEXTransportSerialDKU5>(
            nullptr, [this](int32_t, uint32_t&) -> std::unique_ptr<TSerialPortIO> {
                ++opens;
                return std::make_unique<TBorrowedPhonePort>(phone);
            });
        transport->SetClock(&clock);
        transport->SetPortNumber(7);
        transport->SetTimeout(3000);
    }
};

Bytes ObexPacket(uint8_t code, size_t length, uint8_t fill) {
    Bytes p(length, fill);
    p[0] = code;
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = static_cast<uint8_t>(length & 0xFF);
    return p;
}

TEST(Dku5Transport, SwitchesToFbusAndAgreesTheChannelOnEachAttempt) {
    for (int offer = 0; offer < Dku5ChannelAttempts; ++offer) {
        SCOPED_TRACE("offer on attempt " + std::to_string(offer));
        TRig rig;
        rig.phone.offerOnAttempt = offer;
        rig.phone.channel = static_cast<uint8_t>(0x10 + offer);
        ASSERT_EQ(rig.transport->Connect(), 0);
        EXPECT_TRUE(rig.transport->IsConnected());
        EXPECT_EQ(rig.transport->Channel(), 0x10 + offer);
        EXPECT_EQ(rig.phone.atCommands, (std::vector<std::string>{"AT&F", "AT*NOKIAFBUS"}));
        EXPECT_EQ(rig.phone.BaudRate(), 115200u);
        std::vector<uint8_t> attempts;
        for (int i = 0; i <= offer; ++i) attempts.push_back(static_cast<uint8_t>(i));
        EXPECT_EQ(rig.phone.channelAttempts, attempts);
        // The whole script, in order, byte for byte.
        const std::vector<std::pair<uint8_t, std::string>> script = {
            {0xDA, "00 01 01 00"},
            {0x10, "00 01 00 10 06 01 02 0A 14 17 39"},
            {0x1B, "00 01 00 15 01 00"},
        };
        ASSERT_GE(rig.phone.received.size(), script.size() + attempts.size() + 3);
        for (size_t i = 0; i < script.size(); ++i) {
            EXPECT_EQ(rig.phone.received[i].type, script[i].first);
            EXPECT_EQ(ToHex(rig.phone.received[i].data), script[i].second);
        }
        for (size_t i = 0; i < attempts.size(); ++i) {
            EXPECT_EQ(rig.phone.received[3 + i].type, 0xDB);
            EXPECT_EQ(ToHex(rig.phone.received[3 + i].data), ToHex(Dku5ChannelRequest(0x05, attempts[i])));
        }
        const size_t after = 3 + attempts.size();
        EXPECT_EQ(ToHex(rig.phone.received[after].data), "00 01 01 41 21 00");
        EXPECT_EQ(ToHex(rig.phone.received[after + 1].data), "00 01 01 60 22 05 01 00 00 FF FF");
        EXPECT_EQ(ToHex(rig.phone.received[after + 2].data), "00 01 01 47 23 00");
        // Every fragment acknowledged both ways, and nothing acknowledged twice or wrongly.
        EXPECT_EQ(rig.phone.unmatchedAcksFromComputer, 0);
        EXPECT_EQ(rig.phone.AcksOwedByComputer(), 0u);
        EXPECT_EQ(rig.transport->Connection()->UnmatchedAcks(), 0u);
        EXPECT_EQ(rig.phone.badFrames(), 0);
    }
}

TEST(Dku5Transport, NoChannelOfferInFourAttemptsFailsAndClosesThePort) {
    TRig rig;
    rig.phone.offerOnAttempt = -1;
    EXPECT_EQ(rig.transport->Connect(), OBEXResult_SwitchFailed);
    EXPECT_FALSE(rig.transport->IsConnected());
    EXPECT_EQ(rig.phone.channelAttempts, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(rig.phone.closes, 1);
    EXPECT_EQ(rig.transport->Connection(), nullptr);
}

TEST(Dku5Transport, PhoneThatIgnoresTheSwitchFailsWithoutFbus) {
    TRig rig;
    rig.phone.answersAT = false;
    EXPECT_EQ(rig.transport->Connect(), OBEXResult_SwitchFailed);
    EXPECT_FALSE(rig.phone.inFbus);
    EXPECT_EQ(rig.phone.closes, 1);
}

// Real phones acknowledge a fragment when they get to it, which is often after
// their answer or after our next message has gone out. Those acknowledgements
// must be matched to what they acknowledge and never read as data; status
// messages nobody waits for are acknowledged and dropped.
TEST(Dku5Transport, LateAcknowledgementsAndStatusMessagesDoNotDisturbTheHandshake) {
    struct Case {
        const char* name;
        TFbusPhone::TAckMode mode;
        bool chatty;
    } cases[] = {
        {"acks at once", TFbusPhone::TAckMode::AtOnce, false},
        {"acks after the answer", TFbusPhone::TAckMode::AfterReply, false},
        {"acks after the answer, status chatter", TFbusPhone::TAckMode::AfterReply, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRig rig;
        rig.phone.ackMode = c.mode;
        rig.phone.chatty = c.chatty;
        ASSERT_EQ(rig.transport->Connect(), 0);
        EXPECT_EQ(rig.transport->Connection()->UnmatchedAcks(), 0u);
        // A 1000-byte request and a 2000-byte answer in two PhoNet messages.
        const Bytes request = ObexPacket(0x02, 1000, 0x61);
        const Bytes answer = ObexPacket(0xA0, 2000, 0x62);
        Bytes heard;
        rig.phone.onObex = [&](const Bytes& obex) {
            heard = obex;
            if (c.chatty) rig.phone.Reply(0x0A, {0x01, 0x02, 0x03});
            rig.phone.ObexReply(answer, 1500);
        };
        EXPECT_EQ(rig.transport->SendData(request.data(), static_cast<int32_t>(request.size())), 1005);
        std::vector<uint8_t> destination(65535);
        EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), 2000);
        EXPECT_EQ(heard, request);
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), destination.begin()));
        EXPECT_EQ(rig.transport->Connection()->UnmatchedAcks(), 0u);
        EXPECT_EQ(rig.phone.unmatchedAcksFromComputer, 0);
        EXPECT_EQ(rig.phone.AcksOwedByComputer(), 0u);
    }
}

// An FBUS message has at most 255 fragments: the largest packet leaves in several
// PhoNet messages, each with the channel header, in order.
TEST(Dku5Transport, LargestPacketLeavesInSeveralMessages) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    Bytes request = ObexPacket(0x02, 65535, 0);
    for (size_t i = 3; i < request.size(); ++i) request[i] = static_cast<uint8_t>(i * 7);
    Bytes heard;
    int messages = 0;
    rig.phone.onObex = [&](const Bytes& obex) {
        heard.insert(heard.end(), obex.begin(), obex.end());
        ++messages;
        if (heard.size() == request.size()) rig.phone.ObexReply(ObexPacket(0x90, 3, 0));
    };
    EXPECT_EQ(rig.transport->SendData(request.data(), 65535), 65540);
    std::vector<uint8_t> destination(65535);
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), 3);
    EXPECT_EQ(messages, 3);
    EXPECT_EQ(heard, request);
    EXPECT_EQ(rig.phone.AcksOwedByComputer(), 0u);
    EXPECT_EQ(rig.phone.unmatchedAcksFromComputer, 0);
}

// The answer, a status message and a message of another type all wait when the
// receive starts: the status message is dropped, the answer taken, the other kept.
TEST(Dku5Transport, StatusMessageBehindTheAnswerIsDroppedAndOthersKept) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    const Bytes answer = ObexPacket(0xA0, 40, 0x12);
    rig.phone.onObex = [&](const Bytes&) {
        rig.phone.ObexReply(answer);
        rig.phone.Reply(0x17, {0x01, 0x02, 0x03});
        rig.phone.Reply(0x1B, {0x00, 0x01, 0x00, 0x16, 0x01, 0x00});
    };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535);
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), 40);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), destination.begin()));
    Phonet_Protocol_Message kept;
    EXPECT_TRUE(rig.transport->Connection()->Receive(0x1B, 100, kept));
    EXPECT_EQ(kept.Id(), 0x16);
    EXPECT_EQ(rig.transport->Connection()->DroppedMessages(), 1u);
}

// A fragment chain that breaks (a later fragment with the wrong count) ends the
// receive at once: nothing of it is ever delivered as a message.
TEST(Dku5Transport, BrokenFragmentChainFailsTheReceive) {
    TRig rig;
    rig.transport->SetTimeout(30000);
    ASSERT_EQ(rig.transport->Connect(), 0);
    rig.phone.onObex = [&](const Bytes&) {
        Bytes first = {0x00, 0x01, 0x00, 0x20, rig.phone.channel, 0xA0, 0x01, 0x00};
        first.resize(120, 0x11);
        first.push_back(3);      // three fragments to come, this one included
        first.push_back(0x45);   // first fragment
        rig.phone.SendRaw(FbusFrame(0x10, 0x00, 0xD9, first.data(), first.size()));
        Bytes skipped(50, 0x22);
        skipped.push_back(1);    // the last one: the second never came
        skipped.push_back(0x06);
        rig.phone.SendRaw(FbusFrame(0x10, 0x00, 0xD9, skipped.data(), skipped.size()));
    };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535);
    const uint32_t before = rig.clock.now;
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), -1);
    EXPECT_LT(rig.clock.now - before, 1000u);
}

// Status messages nobody waits for are acknowledged and dropped; the ninth in
// one wait ends it, so a phone that only chatters cannot hold the link.
TEST(Dku5Transport, NinthStatusMessageEndsTheWait) {
    for (int statuses : {8, 9}) {
        SCOPED_TRACE(statuses);
        TRig rig;
        ASSERT_EQ(rig.transport->Connect(), 0);
        const std::shared_ptr<TPhonetConnection> link = rig.transport->Connection();
        for (int i = 0; i < statuses; ++i) rig.phone.Reply(0x0A, {0x01, static_cast<uint8_t>(i)});
        rig.phone.Reply(0x1B, {0x00, 0x01, 0x00, 0x16, 0x01, 0x00});
        Phonet_Protocol_Message message;
        EXPECT_EQ(link->Receive(0x1B, 3000, message), statuses < 9);
        EXPECT_EQ(link->DroppedMessages(), static_cast<size_t>(statuses));
        EXPECT_EQ(rig.phone.AcksOwedByComputer(), 0u);
    }
}

// An answer is taken only once the phone acknowledged our request: a phone that
// never does has not heard it whole, whatever it sends.
TEST(Dku5Transport, AnswerWithoutTheRequestAcknowledgedIsNotTaken) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    rig.phone.ackMode = TFbusPhone::TAckMode::Never;
    rig.phone.onObex = [&](const Bytes&) { rig.phone.ObexReply(ObexPacket(0xA0, 3, 0)); };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535);
    const uint32_t before = rig.clock.now;
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), -1);
    EXPECT_GE(rig.clock.now - before, 3000u);
    EXPECT_EQ(rig.transport->Connection()->AcksOwed(), 1u);
}

TEST(Dku5Transport, AnswerCutShortByTheTimeOutIsNeverAGoodPacket) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    const Bytes answer = ObexPacket(0x90, 1000, 0x33);
    rig.phone.onObex = [&](const Bytes&) {
        // The length says 1000; only 600 bytes come, then nothing.
        rig.phone.ObexReply(Bytes(answer.begin(), answer.begin() + 600));
    };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535, 0xEE);
    const uint32_t before = rig.clock.now;
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), -1);
    EXPECT_GE(rig.clock.now - before, 3000u);
}

TEST(Dku5Transport, AnswerLongerThanAnnouncedIsRefusedAndNeverWrittenPastTheDestination) {
    struct Case {
        const char* name;
        size_t announced;
        size_t sent;
    } cases[] = {
        {"a few bytes more", 500, 520},
        // The largest answer and more: the destination holds exactly 65535 bytes,
        // so a copy past it would be caught by the address sanitizer.
        {"past the largest packet", 65535, 65535 + 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRig rig;
        rig.transport->SetTimeout(30000);
        ASSERT_EQ(rig.transport->Connect(), 0);
        Bytes answer = ObexPacket(0xA0, c.sent, 0x44);
        answer[1] = static_cast<uint8_t>(c.announced >> 8);
        answer[2] = static_cast<uint8_t>(c.announced & 0xFF);
        rig.phone.onObex = [&](const Bytes&) { rig.phone.ObexReply(answer, 4000); };
        const Bytes request = ObexPacket(0x83, 3, 0);
        ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
        auto destination = std::make_unique<uint8_t[]>(65535);
        EXPECT_EQ(rig.transport->ReceiveResponse(destination.get()), -1);
    }
}

TEST(Dku5Transport, LengthFieldBelowThreeIsABadPacket) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    rig.phone.onObex = [&](const Bytes&) { rig.phone.ObexReply(Hex("A0 00 02")); };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535);
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), OBEXResult_BadPacketLength);
}

TEST(Dku5Transport, DataForAnotherChannelIsAnsweredAndDoesNotEndTheReceive) {
    TRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    const Bytes answer = ObexPacket(0xA0, 300, 0x55);
    rig.phone.onObex = [&](const Bytes&) {
        rig.phone.ObexReply(ObexPacket(0xA0, 10, 0x01), 0, 0x3C);
        // Noise and a damaged frame on the line between the two.
        rig.phone.SendRaw(Hex("00 55 1E 10 00 D9 FF FF"));
        Bytes damaged = FbusFrame(0x10, 0x00, 0xD9, Hex("00 01 00 20").data(), 4);
        damaged[7] ^= 0x10;
        rig.phone.SendRaw(damaged);
        rig.phone.ObexReply(answer, 100);
    };
    const Bytes request = ObexPacket(0x83, 3, 0);
    ASSERT_GT(rig.transport->SendData(request.data(), 3), 0);
    std::vector<uint8_t> destination(65535);
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), 300);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), destination.begin()));
    bool refused = false;
    for (const auto& m : rig.phone.Received(0xD9))
        refused = refused || ToHex(m.data) == "00 01 00 20 3C C3 00 03";
    EXPECT_TRUE(refused);
    EXPECT_GT(rig.transport->Connection()->Reader().BadFrames(), 0u);
}

TEST(Dku5Transport, ReleasesTheChannelOnDisconnect) {
    struct Case {
        const char* name;
        bool answers;
        uint32_t instance;
        std::vector<uint8_t> attempts;
    } cases[] = {
        {"answered", true, 0, {0}},
        {"release not answered", false, 0, {0}},
        // A known cable is told to leave FBUS mode too.
        {"known cable", true, 77, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRig rig;
        rig.phone.answersRelease = c.answers;
        rig.phone.portInstID = c.instance;
        ASSERT_EQ(rig.transport->Connect(), 0);
        EXPECT_EQ(rig.transport->Disconnect(), 0);
        EXPECT_FALSE(rig.transport->IsConnected());
        EXPECT_EQ(rig.phone.releaseAttempts, c.attempts);
        EXPECT_EQ(rig.phone.released, c.answers);
        EXPECT_EQ(rig.phone.leftFbus, c.instance != 0);
        EXPECT_EQ(rig.phone.closes, 1);
        const auto release = rig.phone.Received(0xDB);
        ASSERT_FALSE(release.empty());
        EXPECT_EQ(release.back().data.size(), 14u);
    }
}

TEST(Dku5Transport, UnpluggedCableEndsTheReceiveAtOnce) {
    TRig rig;
    rig.transport->SetTimeout(30000);
    ASSERT_EQ(rig.transport->Connect(), 0);
    rig.phone.onObex = [&](const Bytes&) { rig.phone.Unplug(); };
    const Bytes request = ObexPacket(0x83, 3, 0);
    rig.transport->SendData(request.data(), 3);
    std::vector<uint8_t> destination(65535);
    const uint32_t before = rig.clock.now;
    EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), -1);
    EXPECT_LT(rig.clock.now - before, 1000u);
}

// The window thread's disconnect while a transfer waits in the link: the port is
// closed under the waiting thread, which ends at once; nothing else reads it.
TEST(Dku5Transport, DisconnectFromAnotherThreadEndsAWaitingReceive) {
    TRig rig;
    rig.transport->SetTimeout(30000);
    ASSERT_EQ(rig.transport->Connect(), 0);
    rig.transport->SetClock(&SystemClock());
    std::vector<uint8_t> destination(65535);
    int32_t result = 0;
    std::thread worker([&] { result = rig.transport->ReceiveResponse(destination.data()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    rig.transport->Disconnect();
    worker.join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(rig.phone.closes, 1);
}

// The connection manager and the command line reach it through the medium.
TEST(Dku5Transport, CreatedForTheNokiaMediumAndConnected) {
    TFakeClock clock;
    TFbusPhone phone(clock);
    TSerialCableSystem system;
    system.openPort = [&](int32_t, uint32_t&) -> std::unique_ptr<TSerialPortIO> {
        return std::make_unique<TBorrowedPhonePort>(phone);
    };
    std::unique_ptr<TOBEXTransportSerial> transport = CreateSerialTransport(OBEXMedium_COM_NokiaDKU5, nullptr, system);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->Medium(), OBEXMedium_COM_NokiaDKU5);
    EXPECT_EQ(PhoneTypeMedium(PhoneType_Nokia), OBEXMedium_COM_NokiaDKU5);
    transport->SetClock(&clock);
    EXPECT_EQ(ConnectSerialTransport(*transport, 9), 0);
    EXPECT_TRUE(transport->IsConnected());
}

}  // namespace
