// PhoNet messages over FBUS on a DKU-5 cable: the switch of the phone into FBUS
// mode, sending a message in fragments, and receiving one: fragments joined,
// every fragment the phone sends acknowledged, every acknowledgement the phone
// sends matched to the fragment it acknowledges (it may come after the phone's
// answer, or after our next message), never taken as data.
//
// Only the thread that calls Send / Receive reads the port; nothing reads it
// behind that thread's back, so the frame buffer has one owner. A mutex keeps a
// second caller (a disconnect from the window thread while a transfer runs) from
// interleaving with it. Portable: any TSerialPortIO and clock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/vantrel_types.h"
#include "transport/fbus.h"
#include "transport/obex_transport_serial.h"

class TOBEXClock;

// One received message: its type and its bytes, fragment trailers taken off.
struct Phonet_Protocol_Message {
    uint8_t type = 0;
    std::vector<uint8_t> data;
    // Byte 3 is the message id, byte 4 its parameter (0 when the message is shorter).
    uint8_t Id() const { return data.size() > 3 ? data[3] : 0; }
    uint8_t Parameter() const { return data.size() > 4 ? data[4] : 0; }
};

// PhoNet message types and ids of the OBEX channel.
constexpr uint8_t PhonetType_Obex = 0xD9;
constexpr uint8_t PhonetType_Channel = 0xDB;
constexpr uint8_t PhonetType_Query = 0x1B;
constexpr uint8_t PhonetType_LeaveFbus = 0xD7;

enum class TPhonetLinkKind : uint8_t { None, Fbus };

class TPhonetConnectionBase {
public:
    virtual ~TPhonetConnectionBase() = default;
    virtual OBEXResult Open() = 0;
    virtual void Close() = 0;
    virtual void SetLinkKind(TPhonetLinkKind kind) = 0;
    virtual void SetComPort(int32_t comPort) = 0;
    virtual void SetDeviceInstance(uint32_t instance) = 0;
};

class TPhonetConnection : public TPhonetConnectionBase {
public:
    TPhonetConnection(TSerialPortFactory opener, TOBEXClock& clock);
    ~TPhonetConnection() override;

    // Opens the COM port and switches the phone into FBUS mode at 115200 baud.
    // 0, or the mapped system error (-22 when the phone did not answer).
    OBEXResult Open() override;
    // Leaves FBUS mode when the cable is known, closes the port.
    void Close() override;
    void SetLinkKind(TPhonetLinkKind kind) override { kind_ = kind; }
    void SetComPort(int32_t comPort) override { comPort_ = comPort; }
    void SetDeviceInstance(uint32_t instance) override { deviceInstance_ = instance; }
    uint32_t DeviceInstance() const { return deviceInstance_; }

    // Sends `data` as a message of `type`, in fragments. After each fragment what
    // the phone sent meanwhile is taken in. False when the port took less.
    bool Send(uint8_t type, const std::vector<uint8_t>& data);
    // Waits for a whole message of `type`. It is delivered once every fragment of
    // the last message sent has been acknowledged too. The time-out counts from
    // the last frame that brought it closer. Status messages nobody waits for
    // (types 0x0A, 0x01, 0x17, 0xFC) are dropped; the ninth ends the wait.
    // False at the time-out, for a broken fragment chain of `type`, or a gone port.
    bool Receive(uint8_t type, uint32_t timeoutMs, Phonet_Protocol_Message& message);
    // Waits for any frame at all (the close's farewell); true when one came.
    bool AwaitAnyFrame(uint32_t timeoutMs);

    // Lets a second thread in only when nobody is using the link (Disconnect
    // while a transfer is inside Receive closes the port instead).
    std::unique_lock<std::recursive_mutex> TryUse() { return std::unique_lock<std::recursive_mutex>(use_, std::try_to_lock); }
    std::unique_lock<std::recursive_mutex> Use() { return std::unique_lock<std::recursive_mutex>(use_); }

    std::shared_ptr<TSerialPortIO> Port() const { return std::atomic_load(&port_); }
    uint8_t Channel() const { return channel_; }
    void SetChannel(uint8_t channel) { channel_ = channel; }
    uint8_t SendSequence() const { return sendSequence_; }

    // Counters for the debug output and the tests.
    size_t AcksOwed() const { return owed_.size(); }
    size_t UnmatchedAcks() const { return unmatchedAcks_; }
    size_t DroppedMessages() const { return droppedMessages_; }
    const TFbusFrameReader& Reader() const { return reader_; }

private:
    struct TOwedAck {
        uint8_t type;
        uint8_t sequence;   // low four bits
        uint32_t message;   // which Send it belongs to
    };
    struct TPartial {
        uint8_t type = 0;
        uint8_t remaining = 0;
        std::vector<uint8_t> data;
    };

    bool WriteAll(TSerialPortIO& port, const std::vector<uint8_t>& bytes);
    // Reads what waits and handles every whole frame. True when a frame handled
    // was an acknowledgement or a fragment of `awaited` (progress for its wait);
    // `anyFrame` tells whether any frame came at all. False `alive`: the port is gone.
    bool Pump(int awaited, bool& anyFrame, bool& alive);
    void HandleFrame(const TFbusFrame& frame, TSerialPortIO& port);
    bool LastMessageAcknowledged() const;

    TSerialPortFactory opener_;
    TOBEXClock& clock_;
    std::recursive_mutex use_;
    std::shared_ptr<TSerialPortIO> port_;
    TPhonetLinkKind kind_ = TPhonetLinkKind::Fbus;
    int32_t comPort_ = 0;
    uint32_t deviceInstance_ = 0;
    uint8_t media_ = FbusFrameId;
    uint8_t channel_ = 0;
    uint8_t sendSequence_ = 0;
    uint32_t messagesSent_ = 0;

    TFbusFrameReader reader_;
    std::deque<TOwedAck> owed_;
    std::vector<TPartial> partials_;               // at most one per type
    std::deque<Phonet_Protocol_Message> complete_;  // whole messages not yet taken
    std::vector<uint8_t> brokenTypes_;             // fragment chains that broke
    bool haveLastFragment_ = false;
    uint8_t lastFragmentType_ = 0;
    uint8_t lastFragmentSequence_ = 0;
    size_t unmatchedAcks_ = 0;
    size_t droppedMessages_ = 0;
};
