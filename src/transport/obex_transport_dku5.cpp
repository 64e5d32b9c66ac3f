// The DKU-5 transport: PhoNet's OBEX channel over FBUS.
#include "transport/obex_transport_dku5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "common/debug_output.h"

namespace {

// Message id of OBEX data, the fourth byte of the channel header both directions use.
constexpr uint8_t kIdObexData = 0x20;
// Five bytes ahead of the OBEX bytes in every data message: the fixed 00 01 00, the id, then the
// channel.
constexpr size_t kObexHeader = 5;   // 00 01 00 20 cc
// The largest value the OBEX 16-bit length field can hold; SendData refuses anything longer.
constexpr int32_t kLargestPacket = 65535;

// Formats one byte for the debug log as "0x" and two uppercase digits, e.g. 10 gives "0x0A".
std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// Only byte 3 (`request`) and byte 6 (`attempt`) vary; Handshake sends 0x05 and ReleaseChannel
// 0x07, each numbering its tries from 0.
std::vector<uint8_t> Dku5ChannelRequest(uint8_t request, uint8_t attempt) {
    // The release asks for the same channel kind as the connect did.
    return {0x00, 0x01, 0x01, request, 0x00, 0x00, attempt, 0x07, 0x05, 0xD9, 0x10, 0x01, 0x00, 0x00};
}

// Qualified call, so this class's channel release and link close run here rather than being
// dispatched virtually during destruction.
TOBEXTransportSerialDKU5::~TOBEXTransportSerialDKU5() { TOBEXTransportSerialDKU5::Disconnect(); }

// The time left is recomputed on each pass, so skipped messages never stretch the whole wait past
// `timeoutMs`: with 3000 ms and an unwanted message after 1200 ms, the next Receive gets 1800.
bool TOBEXTransportSerialDKU5::ReceiveId(TPhonetConnection& link, uint8_t type, uint8_t id, uint32_t timeoutMs,
                                         Phonet_Protocol_Message& message) {
    const uint32_t deadline = Clock().TickCount() + timeoutMs;
    for (;;) {
        const uint32_t now = Clock().TickCount();
        const int32_t left = static_cast<int32_t>(deadline - now);
        if (left <= 0) return false;
        if (!link.Receive(type, static_cast<uint32_t>(left), message)) return false;
        if (message.Id() == id) return true;
        DebugOutput("PhoNet: message " + Hex(message.Id()) + " skipped while waiting for " + Hex(id));
    }
}

// Each step must succeed before the next, and the open steps echo the Parameter of the phone's
// previous reply: the 0x40 offer's to 0x41, the 0x61's to 0x60, the 0x46's to 0x47. The 0x64
// reply's parameter becomes the channel. Every failure returns OBEXResult_SwitchFailed.
OBEXResult TOBEXTransportSerialDKU5::Handshake(TPhonetConnection& link) {
    Phonet_Protocol_Message reply;
    if (!link.Send(0xDA, {0x00, 0x01, 0x01, 0x00})) return OBEXResult_SwitchFailed;
    if (!link.Send(0x10, {0x00, 0x01, 0x00, 0x10, 0x06, 0x01, 0x02, 0x0A, 0x14, 0x17, 0x39}))
        return OBEXResult_SwitchFailed;
    if (!link.Send(PhonetType_Query, {0x00, 0x01, 0x00, 0x15, 0x01, 0x00}) ||
        !ReceiveId(link, PhonetType_Query, 0x16, Dku5HandshakeWaitMs, reply)) {
        DebugOutput("DKU-5: the phone did not answer the PhoNet query");
        return OBEXResult_SwitchFailed;
    }
    // Only a missing 0x40 offer retries with the next attempt number; no answer or a refusal
    // (nonzero parameter) ends the handshake at once.
    bool offered = false;
    for (int attempt = 0; attempt < Dku5ChannelAttempts && !offered; ++attempt) {
        if (!link.Send(PhonetType_Channel, Dku5ChannelRequest(0x05, static_cast<uint8_t>(attempt))) ||
            !link.Receive(PhonetType_Channel, Dku5HandshakeWaitMs, reply)) {
            DebugOutput("DKU-5: no answer to the channel request");
            return OBEXResult_SwitchFailed;
        }
        if (reply.Parameter() != 0) {
            DebugOutput("DKU-5: channel request refused, " + Hex(reply.Parameter()));
            return OBEXResult_SwitchFailed;
        }
        offered = ReceiveId(link, PhonetType_Obex, 0x40, Dku5HandshakeWaitMs, reply);
        if (!offered) DebugOutput("DKU-5: no channel offer on attempt " + std::to_string(attempt));
    }
    if (!offered) return OBEXResult_SwitchFailed;
    // `reply` still holds the 0x40 offer here, since ReceiveId only returns true after filling it
    // with that message.
    if (!link.Send(PhonetType_Obex, {0x00, 0x01, 0x01, 0x41, reply.Parameter(), 0x00}) ||
        !ReceiveId(link, PhonetType_Obex, 0x61, Dku5HandshakeWaitMs, reply)) {
        DebugOutput("DKU-5: no 0x61 after the channel offer");
        return OBEXResult_SwitchFailed;
    }
    if (!link.Send(PhonetType_Obex,
                   {0x00, 0x01, 0x01, 0x60, reply.Parameter(), 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF}) ||
        !ReceiveId(link, PhonetType_Obex, 0x46, Dku5HandshakeWaitMs, reply)) {
        DebugOutput("DKU-5: no 0x46 after the channel settings");
        return OBEXResult_SwitchFailed;
    }
    if (!link.Send(PhonetType_Obex, {0x00, 0x01, 0x01, 0x47, reply.Parameter(), 0x00}) ||
        !ReceiveId(link, PhonetType_Obex, 0x64, Dku5HandshakeWaitMs, reply)) {
        DebugOutput("DKU-5: the phone did not open the channel");
        return OBEXResult_SwitchFailed;
    }
    link.SetChannel(reply.Parameter());
    return 0;
}

int32_t TOBEXTransportSerialDKU5::Connect() {
    if (Connection() || SharedPort()) Disconnect();
    // A fresh link every time; Connect has first dropped any earlier link and port.
    auto link = std::make_shared<TPhonetConnection>(Opener(), Clock());
    link->SetComPort(PortNumber());
    link->SetLinkKind(TPhonetLinkKind::Fbus);
    OBEXResult result = 0;
    // An exception from opening or the handshake counts as a connection error, and the link is
    // closed below like any other failure.
    try {
        result = link->Open();
        if (result == 0) result = Handshake(*link);
    } catch (const std::exception& e) {
        DebugOutput(std::string("DKU-5 connect: ") + e.what());
        result = OBEXResult_ConnectionError;
    }
    if (result != 0) {
        link->Close();
        return result;
    }
    channel_ = link->Channel();
    DebugOutput("DKU-5: OBEX on PhoNet channel " + Hex(channel_));
    // Connection and port are published atomically before `connected_` turns true, so a thread
    // that sees the link up also finds the link to use.
    std::atomic_store(&connection_, link);
    const std::shared_ptr<TSerialPortIO> port = link->Port();
    std::atomic_store(&port_, port);
    handle_ = reinterpret_cast<intptr_t>(port.get());
    SetModelName(u"Nokia DKU-5");
    connected_ = true;
    return 0;
}

// Gives up silently if a request goes unanswered or is refused; when the phone answers with 0x42,
// it is acknowledged with 0x43 on the held channel and the loop ends. If no attempt brings 0x42,
// nothing more is sent.
void TOBEXTransportSerialDKU5::ReleaseChannel(TPhonetConnection& link) {
    Phonet_Protocol_Message reply;
    for (int attempt = 0; attempt < Dku5ChannelAttempts; ++attempt) {
        if (!link.Send(PhonetType_Channel, Dku5ChannelRequest(0x07, static_cast<uint8_t>(attempt))) ||
            !link.Receive(PhonetType_Channel, Dku5HandshakeWaitMs, reply) || reply.Parameter() != 0) {
            DebugOutput("DKU-5: channel release not answered");
            return;
        }
        if (ReceiveId(link, PhonetType_Obex, 0x42, Dku5HandshakeWaitMs, reply)) {
            link.Send(PhonetType_Obex, {0x00, 0x01, 0x01, 0x43, link.Channel(), 0x00});
            return;
        }
    }
}

int32_t TOBEXTransportSerialDKU5::Disconnect() {
    // The exchange takes the link out, so a second Disconnect, such as the destructor's, skips
    // straight to the serial base.
    if (const std::shared_ptr<TPhonetConnection> link =
            std::atomic_exchange(&connection_, std::shared_ptr<TPhonetConnection>())) {
        if (connected_) {
            // Only when no transfer is inside the link: else closing the port ends it.
            auto use = link->TryUse();
            if (use.owns_lock()) ReleaseChannel(*link);
        }
        // The link closes the port it opened; the base must not close it again.
        std::atomic_store(&port_, std::shared_ptr<TSerialPortIO>());
        link->Close();
    }
    return TOBEXTransportSerial::Disconnect();
}

// 100 bytes go as one 105-byte message and return 105; 65535 bytes go as 30000, 30000 and 5535
// bytes, each behind its own header, yet the result is still only length + 5.
int32_t TOBEXTransportSerialDKU5::SendData(const uint8_t* buffer, int32_t length) {
    const std::shared_ptr<TPhonetConnection> link = Connection();
    if (!link || buffer == nullptr || length <= 0 || length > kLargestPacket) return -1;
    // A PhoNet message over FBUS holds at most 255 fragments: a larger packet
    // goes in several messages, each with the channel header, joined by the phone.
    const size_t total = static_cast<size_t>(length);
    size_t at = 0;
    while (at < total) {
        const size_t take = std::min(Dku5ObexPieceMax, total - at);
        std::vector<uint8_t> message(kObexHeader + take);
        const uint8_t header[kObexHeader] = {0x00, 0x01, 0x00, kIdObexData, channel_};
        std::memcpy(message.data(), header, kObexHeader);
        std::memcpy(message.data() + kObexHeader, buffer + at, take);
        if (!link->Send(PhonetType_Obex, message)) return -1;
        at += take;
    }
    return length + static_cast<int32_t>(kObexHeader);
}

// Each Receive waits the full `timeout_`, so the time-out bounds the silence between messages, not
// the whole answer. `destination` must hold 65535 bytes, since up to the announced length is
// copied.
int32_t TOBEXTransportSerialDKU5::ReceiveResponse(uint8_t* destination) {
    const std::shared_ptr<TPhonetConnection> link = Connection();
    if (!link || destination == nullptr) return -1;
    size_t total = 0;      // from the answer's length field, once known
    size_t have = 0;
    uint8_t head[3];
    size_t headHave = 0;
    Phonet_Protocol_Message message;
    try {
        for (;;) {
            if (!link->Receive(PhonetType_Obex, timeout_, message)) {
                if (have > 0 || headHave > 0)
                    DebugOutput("DKU-5: answer cut short after " + std::to_string(std::max(have, headHave)) + " bytes");
                return -1;
            }
            if (message.Id() != kIdObexData || message.data.size() < kObexHeader) {
                DebugOutput("DKU-5: message " + Hex(message.Id()) + " skipped while waiting for an answer");
                continue;
            }
            // Byte 4 of the header is the channel the data was sent on.
            const uint8_t channel = message.data[4];
            if (channel != channel_) {
                // Data on a channel we do not hold: the phone is told so, and we wait on.
                link->Send(PhonetType_Obex, {0x00, 0x01, 0x00, kIdObexData, channel, 0xC3, 0x00, 0x03});
                continue;
            }
            const uint8_t* bytes = message.data.data() + kObexHeader;
            size_t count = message.data.size() - kObexHeader;
            // The length field may itself be split over two messages.
            while (total == 0 && count > 0) {
                head[headHave++] = *bytes;
                destination[have++] = *bytes++;
                --count;
                if (headHave == 3) {
                    total = (static_cast<size_t>(head[1]) << 8) | head[2];
                    if (total < 3) return OBEXResult_BadPacketLength;
                }
            }
            // Reached with count 0 whenever total is still 0; with 300 announced and 200 bytes
            // held, a following message of 101 bytes is rejected, while one of 100 completes the
            // answer.
            if (count > total - std::min(total, have) && total != 0) {
                DebugOutput("DKU-5: the phone sent more than its answer's length; answer dropped");
                return -1;
            }
            if (count > 0) {
                std::memcpy(destination + have, bytes, count);
                have += count;
            }
            if (total != 0 && have == total) return static_cast<int32_t>(total);
        }
    } catch (const std::exception& e) {
        DebugOutput(std::string("DKU-5 ReceiveResponse: ") + e.what());
        return -1;
    }
}
