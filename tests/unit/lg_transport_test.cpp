// The LG cable transport on a scripted port: its AT greeting, and its frames on
// the line both ways (the phone's FF 7E before each next frame of ours, ours
// before each next frame of the phone's reply, a reply cut at its frame's end,
// and a reply that never ends given up at the longest a message can be).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cable/obex_transport_serial_lg.h"
#include "fake_serial_port.h"
#include "obex/obex_packet.h"
#include "test_peer.h"

namespace {

using vtest::Bytes;
using vtest::TFakeClock;
using vtest::TFakeSerialPort;

// An empty frame, start byte straight followed by end byte; each side sends it to ask the other
// for its next frame.
const Bytes kNext = {0xFF, 0x7E};

// Wraps a whole message in a single frame with no cut at LGFrameChunk, so it suits only messages
// whose stuffed form travels in one frame.
Bytes Frame(const Bytes& message) {
    Bytes frame = {LGFrameStart};
    const Bytes stuffed = LGStuff(message.data(), message.size());
    frame.insert(frame.end(), stuffed.begin(), stuffed.end());
    frame.push_back(LGFrameEnd);
    return frame;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The transport's port factory hands out the scripted phone's port, so each write is matched
// against the phone's expectations and each read comes from its scripted answers; the fake clock
// lets timeouts pass without real waiting.
struct TRig {
    TFakeClock clock;
    TFakeSerialPort phone{clock};
    std::unique_ptr<TOBEXTransportSerialLG> transport;

    TRig() {
        transport = std::make_unique<TOBEXTransportSerialLG>(
            nullptr, [this](int32_t, uint32_t&) -> std::unique_ptr<TSerialPortIO> { return phone.Borrow(); });
        transport->SetClock(&clock);
        transport->SetTimeout(1000);
        transport->SetPortNumber(3);
    }

    // Scripts the greeting in the order Connect sends it. The IMEI command has a NUL inside, so
    // its string is built with an explicit length of 16. The at$lgapp answer carries an LG connect
    // reply frame between the echo and OK; without that frame Connect fails, as the next test but
    // one shows.
    void Greeting() {
        phone.Expect("AT\r\n", "AT\r\r\nOK\r\n").Exactly();
        phone.Expect(std::string("AT%IMEI\r\0ports#0", 16), "AT%IMEI\r\r\n354321000000001\r\n\r\nOK\r\n");
        phone.Expect("AT+CGMM\r\n", "AT+CGMM\r\r\nKG800\r\n\r\nOK\r\n").Exactly();
        Bytes greeting = Text("at$lgapp=1\r");
        const Bytes frame = Frame(LGMessage(0x00, LGReply_Connect, 0, {}));
        greeting.insert(greeting.end(), frame.begin(), frame.end());
        const Bytes ok = Text("\r\nOK\r\n");
        greeting.insert(greeting.end(), ok.begin(), ok.end());
        phone.Expect(Text("at$lgapp=1\r\n"), greeting).Exactly();
    }

    // Sends one OBEX request and returns the OBEX reply the transport builds from the phone's
    // answer; a negative count from ReceiveResponse becomes an empty reply, and 65535 bytes leaves
    // room for the largest 16-bit OBEX packet length.
    Bytes Send(const Bytes& request) {
        EXPECT_EQ(transport->SendData(request.data(), static_cast<int32_t>(request.size())),
                  static_cast<int32_t>(request.size()));
        Bytes response(65535);
        const int32_t n = transport->ReceiveResponse(response.data());
        response.resize(static_cast<size_t>(std::max(n, 0)));
        return response;
    }
};

// An OBEX connect packet with 0x8000 in its packet-size field, trimmed to the length FinishPacket
// returns.
Bytes ObexConnect() {
    Bytes buffer(64);
    TPacketWriter w(buffer.data(), static_cast<int>(buffer.size()));
    BeginConnectPacket(w, 0x8000);
    buffer.resize(static_cast<size_t>(FinishPacket(w)));
    return buffer;
}

TEST(LGTransport, GreetsWithItsATCommandsAndNamesTheModel) {
    TRig rig;
    rig.Greeting();
    ASSERT_EQ(rig.transport->Connect(), 0);
    // The model name is "LG " plus the model line of the AT+CGMM answer. The call log must show
    // RTS and DTR raised, then the handshake flags, then the 1000 given to SetTimeout as the last
    // timeout value.
    EXPECT_EQ(rig.transport->ModelName(), u"LG KG800");
    EXPECT_EQ(rig.transport->Medium(), OBEXMedium_COM_LG);
    const auto settings = rig.phone.CallLog({"SetHandFlow", "SetTimeouts", "SetRTS", "SetDTR"});
    EXPECT_EQ(settings, (std::vector<std::string>{"SetRTS 1", "SetDTR 1", "SetHandFlow 0x01 0x40 0 0",
                                                  "SetTimeouts 1 0 0 0 1000"}));
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
}

TEST(LGTransport, APhoneThatDoesNotSpeakTheFileProtocolIsRefused) {
    TRig rig;
    rig.phone.Expect("AT\r\n", "AT\r\r\nOK\r\n").Exactly();
    rig.phone.Expect(std::string("AT%IMEI\r\0ports#0", 16), "\r\nOK\r\n");
    rig.phone.Expect("AT+CGMM\r\n", "AT+CGMM\r\r\nKG800\r\n\r\nOK\r\n").Exactly();
    rig.phone.Expect("at$lgapp=1\r\n", "at$lgapp=1\r\r\nOK\r\n").Exactly();
    // The at$lgapp answer here has only the echo and OK, no connect frame, so Connect must report
    // OBEXResult_SwitchFailed.
    EXPECT_EQ(rig.transport->Connect(), OBEXResult_SwitchFailed);
}

TEST(LGTransport, OnThePhonesOBEXPortTheGreetingIsAnOBEXConnect) {
    const Bytes greeting = {0x80, 0x00, 0x10, 0x11, 0x00, 0x40, 0x00, 0x4A,
                            0x00, 0x09, 'L',  'i',  'n',  'u',  'x',  0x00};
    struct Case {
        Bytes answer;
        OBEXResult expected;
    } cases[] = {
        {{0xA0, 0x00, 0x07, 0x10, 0x00, 0x40, 0x00}, 0},
        {{0xC3, 0x00, 0x03}, OBEXResult_SwitchFailed},
        {{}, OBEXResult_SwitchFailed},
    };
    // In OBEX port mode the only write is this OBEX connect (80, length 0x0010); an A0 answer
    // means success, while C3 or silence gives OBEXResult_SwitchFailed.
    for (const Case& c : cases) {
        TRig rig;
        rig.transport->SetObexPortMode(true);
        rig.phone.Expect(greeting, c.answer).Exactly();
        EXPECT_EQ(rig.transport->Connect(), c.expected);
        EXPECT_EQ(rig.phone.StepsLeft(), 0u);
        // No AT command goes to an OBEX port.
        EXPECT_EQ(rig.phone.Writes().size(), 1u);
    }
}

TEST(LGTransport, AReplyInTwoFramesIsAskedForWithFF7E) {
    TRig rig;
    rig.Greeting();
    ASSERT_EQ(rig.transport->Connect(), 0);
    // The phone cuts its connect reply after four stuffed bytes.
    const Bytes stuffed = [] {
        const Bytes m = LGMessage(0x00, LGReply_Connect, 0, {1, 2, 3});
        return LGStuff(m.data(), m.size());
    }();
    Bytes first = {LGFrameStart};
    first.insert(first.end(), stuffed.begin(), stuffed.begin() + 4);
    first.push_back(LGFrameEnd);
    Bytes second = {LGFrameStart};
    second.insert(second.end(), stuffed.begin() + 4, stuffed.end());
    second.push_back(LGFrameEnd);
    Bytes connect;
    LGConnectRequest(0, connect);
    // The OBEX connect must go out as an LG connect request with sequence number 0, in one frame.
    rig.phone.Expect(Frame(connect), first).Exactly();
    rig.phone.Expect(kNext, second).Exactly();
    EXPECT_EQ(rig.Send(ObexConnect()), (Bytes{0xA0, 0x00, 0x07, 0x10, 0x00, 0x1B, 0xEC}));
    EXPECT_EQ(rig.phone.StepsLeft(), 0u);
    EXPECT_EQ(rig.phone.Unexpected(), 0);
}

TEST(LGTransport, AReplyIsCutAtItsFrameEndAndAnEndlessOneIsGivenUp) {
    TRig rig;
    rig.Greeting();
    ASSERT_EQ(rig.transport->Connect(), 0);
    // The reply and, in the same read, the start of something else.
    Bytes reply = Frame(LGMessage(0x00, LGReply_Connect, 0, {}));
    const Bytes noise = {0xFF, 0x20, 0x41, 0x42};
    reply.insert(reply.end(), noise.begin(), noise.end());
    rig.phone.ExpectAny(reply);
    EXPECT_EQ(rig.Send(ObexConnect()), (Bytes{0xA0, 0x00, 0x07, 0x10, 0x00, 0x1B, 0xEC}));

    // A "frame" that never ends: taken no further than any message could need,
    // and answered with a failure, not read for ever.
    Bytes endless = {LGFrameStart};
    // A start byte then LGMaxStuffedFrame + 4000 bytes with no end byte; Send must return a
    // three-byte OBEX reply whose code is 0xC0 or above.
    endless.resize(LGMaxStuffedFrame + 4000, 0x41);
    rig.phone.ExpectAny(endless);
    const Bytes failed = rig.Send(ObexConnect());
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_GE(failed[0], 0xC0);
}

TEST(LGTransport, ALongRequestGoesInFramesEachAfterThePhonesFF7E) {
    TRig rig;
    rig.Greeting();
    ASSERT_EQ(rig.transport->Connect(), 0);
    // A name of 254 "~" characters: each travels as 7D 5E 00, so the request
    // needs two frames.
    const std::u16string name(254, u'~');
    // The reply's fields: one byte, an empty path, the name, the numbers 1, 0 and 0, and a single
    // data byte 'x'.
    Bytes fields = {0};
    LGAppendText(fields, u"");
    LGAppendText(fields, name);
    LGAppendUInt32(fields, 1);
    LGAppendUInt32(fields, 0);
    LGAppendUInt32(fields, 0);
    fields.push_back('x');
    // The phone answers the request's first frame with kNext and the last with the whole reply.
    rig.phone.ExpectAny(kNext);
    rig.phone.ExpectAny(Frame(LGMessage(0x20, LGReply_ReadLast, 0, fields)));
    Bytes get(2048);
    TPacketWriter w(get.data(), static_cast<int>(get.size()));
    BeginPacket(w, 0x83);
    AppendUnicodeHeader(w, 0x01, name);
    get.resize(static_cast<size_t>(FinishPacket(w)));
    const Bytes response = rig.Send(get);
    ASSERT_FALSE(response.empty());
    EXPECT_EQ(response[0], 0xA0);
    EXPECT_EQ(response.back(), 'x');
    // The second-to-last write must be a full chunk plus its start and end byte, and the last
    // write must close the request with the end byte.
    const auto& writes = rig.phone.Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2].size(), LGFrameChunk + 2);
    EXPECT_EQ(writes[writes.size() - 2].front(), LGFrameStart);
    EXPECT_EQ(writes.back().back(), LGFrameEnd);
}

}  // namespace
