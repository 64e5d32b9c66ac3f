// OBEX over a Nokia DKU-5 cable: the phone is switched into FBUS mode, an OBEX
// channel is agreed over PhoNet, and every OBEX packet travels inside PhoNet
// messages of type 0xD9:
//   00 01 00 20 cc  OBEX bytes...        (cc the channel)
// A long answer may come in several such messages, each with that header; the
// bytes after the headers are joined until the answer's own length is reached.
// Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/obex_transport_serial.h"
#include "transport/phonet.h"

// How long each step of the channel handshake waits for the phone.
constexpr uint32_t Dku5HandshakeWaitMs = 3000;
constexpr int Dku5ChannelAttempts = 4;
// OBEX bytes per PhoNet message we send: the message and its 5-byte header fit
// the 255 fragments of 120 bytes an FBUS message can have.
constexpr size_t Dku5ObexPieceMax = 30000;

class TOBEXTransportSerialDKU5 : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    ~TOBEXTransportSerialDKU5() override;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_NokiaDKU5; }

    // Opens the port, FBUS mode, the channel handshake. 0 or the result code; on
    // failure the port is closed again.
    int32_t Connect() override;
    // Releases the channel while connected, leaves FBUS mode, closes the port.
    int32_t Disconnect() override;
    // The packet in PhoNet messages (one, unless longer than Dku5ObexPieceMax);
    // the packet length + 5, or -1.
    int32_t SendData(const uint8_t* buffer, int32_t length) override;
    // The answer on our channel: its length when exactly as many bytes as its
    // length field announces arrived (never more are copied); -1 when the time-out
    // or a lost link cut it short, or the phone sent more than it announced;
    // -1106 for a length field below 3.
    int32_t ReceiveResponse(uint8_t* destination) override;

    uint8_t Channel() const { return channel_; }
    std::shared_ptr<TPhonetConnection> Connection() const { return std::atomic_load(&connection_); }

private:
    OBEXResult Handshake(TPhonetConnection& link);
    void ReleaseChannel(TPhonetConnection& link);
    // Waits for a message of `type` whose id is `id`, skipping others of that type.
    bool ReceiveId(TPhonetConnection& link, uint8_t type, uint8_t id, uint32_t timeoutMs,
                   Phonet_Protocol_Message& message);

    std::shared_ptr<TPhonetConnection> connection_;
    uint8_t channel_ = 0;
};

// The channel request of the connect and the release: `request` 0x05 or 0x07,
// `attempt` 0-3.
std::vector<uint8_t> Dku5ChannelRequest(uint8_t request, uint8_t attempt);
