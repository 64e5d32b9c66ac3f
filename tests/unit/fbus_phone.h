// A Nokia on the far end of a DKU-5 cable, for the PhoNet unit tests: AT&F and
// AT*NOKIAFBUS at 19200 baud, then FBUS at 115200. It takes the computer's
// frames apart with its own reader (so a frame with wrong checks is never heard),
// acknowledges each fragment (at once, or only after its own answer, as real
// phones often do), joins fragments into messages and plays the PhoNet side of
// the OBEX channel handshake. Everything the computer sent is kept for the tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "test_peer.h"
#include "transport/fbus.h"
#include "transport/serial_port_io.h"

namespace vtest {

class TFbusPhone : public TSerialPortIO {
public:
    enum class TAckMode {
        AtOnce,      // each fragment acknowledged as it arrives
        AfterReply,  // after the phone's answer to the message (or the computer's next message)
        Never,
    };
    struct TMessage {
        uint8_t type;
        Bytes data;
    };

    explicit TFbusPhone(TFakeClock& clock) : clock_(clock), reader_(FbusAddressPhone) {}

    // ---- behaviour -------------------------------------------------------------
    bool answersAT = true;
    TAckMode ackMode = TAckMode::AtOnce;
    int offerOnAttempt = 0;     // the channel request attempt the phone offers a channel on; -1 never
    uint8_t channel = 0x0B;
    bool answersRelease = true;
    // A status message (type 0x0A) before each answer of the handshake.
    bool chatty = false;
    // OBEX bytes on our channel; the test answers through Reply / ObexReply.
    std::function<void(const Bytes& obex)> onObex;

    // Sends a message of `type` in fragments, as the phone does.
    void Reply(uint8_t type, const Bytes& data);
    // The OBEX answer on `channel` as one PhoNet message per piece of `splitAt` bytes.
    void ObexReply(const Bytes& obex, size_t splitAt = 0, uint8_t onChannel = 0xFF);
    // Raw bytes to the computer (noise, damaged frames).
    void SendRaw(const Bytes& bytes);

    // ---- what happened -------------------------------------------------------
    std::vector<TMessage> received;            // whole messages from the computer
    std::vector<uint8_t> channelAttempts;      // attempt byte of each channel request
    std::vector<uint8_t> releaseAttempts;
    std::vector<std::string> atCommands;
    int acksFromComputer = 0;
    int unmatchedAcksFromComputer = 0;
    int badFrames() const { return static_cast<int>(reader_.BadFrames()); }
    bool inFbus = false;
    bool released = false;
    bool leftFbus = false;
    int closes = 0;
    size_t AcksOwedByComputer() const { return owed_.size(); }
    std::vector<TMessage> Received(uint8_t type) const;

    // ---- TSerialPortIO ---------------------------------------------------------
    bool SetBaudRate(uint32_t rate) override { rate_ = rate; return true; }
    uint32_t BaudRate() const override { return rate_; }
    bool SetLineControl(TStopBits, TParityBits, TDataBits) override { return true; }
    bool SetSpecialChars(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override { return true; }
    bool SetHandFlow(const TSerialHandFlow&) override { return true; }
    bool SetTimeouts(const TSerialTimeouts&) override { return true; }
    bool SetQueueSizes(uint32_t, uint32_t) override { return true; }
    bool SetDTR(bool) override { return true; }
    bool SetRTS(bool) override { return true; }
    bool Purge(bool, bool) override { return true; }
    int32_t InputCount() override;
    uint32_t Write(const uint8_t* data, uint32_t count) override;
    uint32_t Read(uint8_t* data, uint32_t count) override;
    uint32_t LastSystemError() const override { return gone_ ? 22 : 0; }
    void Close() override { gone_ = true; ++closes; }
    uint32_t PortInstID() const override { return portInstID; }
    uint32_t portInstID = 0;
    // The cable is pulled: every call fails from now on.
    void Unplug() { gone_ = true; }

private:
    void OnAtBytes(const uint8_t* data, size_t count);
    void OnFrame(const TFbusFrame& frame);
    void OnMessage(uint8_t type, const Bytes& data);
    void Ack(uint8_t type, uint8_t sequence);
    void FlushLateAcks();

    mutable std::recursive_mutex mutex_;
    TFakeClock& clock_;
    uint32_t rate_ = 0;
    bool gone_ = false;
    std::string atLine_;
    TFbusFrameReader reader_;
    std::deque<uint8_t> out_;
    uint8_t sequence_ = 0;
    std::vector<std::pair<uint8_t, uint8_t>> owed_;       // our fragments the computer has to acknowledge
    std::vector<std::pair<uint8_t, uint8_t>> lateAcks_;   // acknowledgements we hold back
    uint8_t partialType_ = 0;
    int partialLeft_ = 0;
    Bytes partial_;
};

}  // namespace vtest
