// A Samsung phone on a cable that has no OBEX: the phone's AT file commands turned
// into OBEX answers (TSamsungFileEmulator). Towards the OBEX client it behaves
// like any serial OBEX transport: each request goes to SendData and its answer
// comes from ReceiveResponse, built here instead of read from the cable. Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/obex_transport_serial.h"
#include "transport/samsung_emulation.h"

class TOBEXTransportSerialSamsung : public TOBEXTransportSerial, private TSamsungLink {
public:
    TOBEXTransportSerialSamsung(TOBEXLinkOwner* client, TSerialPortFactory opener);
    ~TOBEXTransportSerialSamsung() override;   // drops DTR, closes the port
    TOBEXMedium Medium() const override { return OBEXMedium_COM_SAMSUNG; }

    int32_t Connect() override;
    int32_t Disconnect() override;
    // One command on the cable: `command` may be any bytes (file chunks go this
    // way too); true when the reply ended in success or `expected` came.
    bool SendATCommand(const std::string& command, std::string& reply, const std::string& expected) override;
    // Carries out one request; always the request's length.
    int32_t SendData(const uint8_t* buffer, int32_t length) override;
    // The oldest answer built: its length, 0 when there is none.
    int32_t ReceiveResponse(uint8_t* destination) override;

    // The character set names travel in: UCS2 when the phone offered it.
    TSamsungCharset Charset() const { return emulator_.Charset(); }
    const std::u16string& CurrentFolder() const { return emulator_.CurrentFolder(); }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;

private:
    bool LinkWrite(const uint8_t* data, size_t length) override;
    int32_t LinkRead(uint8_t* buffer, size_t maximum) override;
    TOBEXClock& LinkClock() override { return Clock(); }
    uint32_t LinkTimeout() const override { return timeout_; }

    TSamsungFileEmulator emulator_;
    TSamsungCharset offered_ = TSamsungCharset::IRA;
};
