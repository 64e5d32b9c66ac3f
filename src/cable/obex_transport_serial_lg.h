// An LG phone on a cable: after LG's own AT greeting the port carries the framed
// LG file protocol, and this transport answers our OBEX client as an OBEX server
// would (TLGEmulation), carrying each request out with LG messages. Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cable/lg_emulation.h"
#include "transport/obex_transport_serial.h"

class TOBEXTransportSerialLG : public TOBEXTransportSerial, private TLGMessageLink {
public:
    TOBEXTransportSerialLG(TOBEXLinkOwner* client, TSerialPortFactory opener);
    ~TOBEXTransportSerialLG() override;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_LG; }

    // Set before Connect when the cable's port is the phone's OBEX port (its
    // device name says "OBEX"): the greeting is then an OBEX CONNECT.
    void SetObexPortMode(bool on) { obexPortMode_ = on; }
    bool ObexPortMode() const { return obexPortMode_; }

    // Carries out one OBEX request; always the request's length.
    int32_t SendData(const uint8_t* buffer, int32_t length) override;
    // The oldest answer, 0 when none waits (the phone did not answer the request).
    int32_t ReceiveResponse(uint8_t* destination) override;

    const TLGEmulation& Emulation() const { return emulation_; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;

private:
    bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) override;
    // Sends a message in frames, each after the phone's FF 7E for the one before.
    bool SendFrames(const std::vector<uint8_t>& message);
    // One frame FF ... 7E from the port, at most LGMaxStuffedFrame bytes; what
    // came after its end stays for the next. False on silence for the time-out.
    bool ReceiveFrame(std::vector<uint8_t>& frame);
    bool ReadSome();
    // WaitForBytes with the short poll of this protocol's handshakes.
    bool WaitForInput(int32_t count);

    TLGEmulation emulation_;
    bool obexPortMode_ = false;
    std::vector<uint8_t> received_;   // read from the port, not yet part of a frame
};
