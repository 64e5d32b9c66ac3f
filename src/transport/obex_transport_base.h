// The medium-independent half of every phone link: packet cutting with the silence
// time-out, the whole-block send loop and the AT helper, over the medium's
// Connect / Disconnect / BytesAvailable / WriteRaw / ReadRaw. Portable; the Win32
// socket transports add the hidden message window and the socket notifications.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

// What a transport needs from the session that owns it: the time-out to start
// with, whether an operation runs, the body size to reset, and where to report a
// dropped link. The OBEX session implements it; the transport knows nothing more
// of the layer above it.
class TOBEXLinkOwner {
public:
    virtual uint32_t Timeout() const = 0;
    virtual bool IsBusy() const = 0;
    // 0: bodies sized from the negotiated packet length again.
    virtual void SetFixedChunk(uint16_t bodySize) = 0;
    // Called by the transport when the link dropped; may come from another thread.
    virtual void LinkLost() = 0;

protected:
    ~TOBEXLinkOwner() = default;
};

// Where the transport reads the time and sleeps; tests inject a fake one so that
// time-out cases need not really wait.
class TOBEXClock {
public:
    virtual ~TOBEXClock() = default;
    virtual uint32_t TickCount() = 0;   // milliseconds, wraps like GetTickCount
    virtual void Sleep(uint32_t milliseconds) = 0;
};
TOBEXClock& SystemClock();

// Connect progress: (user data, stage) -> give up. Stages: 0 begun, 1 polling
// (returning true asks the transport to give up), 2 connected, 3 failed.
using ConnectProgress = bool (*)(void* userData, int32_t stage);
constexpr int32_t ConnectStage_Begun = 0;
constexpr int32_t ConnectStage_Polling = 1;
constexpr int32_t ConnectStage_Connected = 2;
constexpr int32_t ConnectStage_Failed = 3;

constexpr int32_t TransportResult_NotImplemented = static_cast<int32_t>(0x80004001);  // E_NOTIMPL
constexpr int32_t TransportResult_WouldBlock = -10035;   // WSAEWOULDBLOCK
constexpr int32_t TransportResult_InProgress = -10036;   // WSAEINPROGRESS

class TOBEXTransportBase {
public:
    explicit TOBEXTransportBase(TOBEXLinkOwner* client);
    // Media close their link in their own destructor: a base destructor cannot
    // reach the derived Disconnect.
    virtual ~TOBEXTransportBase();

    TOBEXTransportBase(const TOBEXTransportBase&) = delete;
    TOBEXTransportBase& operator=(const TOBEXTransportBase&) = delete;

    // Takes every pending message of the calling thread (Win32 media); false when none.
    virtual bool ProcessMessages() { return false; }
    virtual bool SendATCommand(const std::string& command, std::string& reply, const std::string& expected);
    virtual int32_t Connect() = 0;      // 0 or a negative result code
    virtual int32_t Disconnect() = 0;   // always 0
    virtual int32_t BytesAvailable() { return TransportResult_NotImplemented; }  // -1: link broken
    virtual int32_t WriteRaw(const uint8_t* buffer, int32_t length);  // bytes or negated socket error
    virtual int32_t ReadRaw(uint8_t* buffer, int32_t length);         // bytes or negated socket error
    virtual int32_t ReceivePacket();    // whole packet into the receive buffer: its length, or < 0
    virtual int32_t SendData(const uint8_t* buffer, int32_t length);  // length, or -1 unless all was sent
    virtual int32_t ReceiveResponse(uint8_t* destination);           // destination holds 65535 bytes
    virtual int32_t ReadAvailable(uint8_t* buffer, int32_t maximum);
    // 0 when data is waiting, 258 (WAIT_TIMEOUT) when none came within the time.
    virtual int32_t WaitForData(uint32_t milliseconds);
    virtual void IdleHook() {}
    // Where the packet cutter and the send loop would sleep 1 ms waiting for the
    // medium. The default sleeps on the clock; socket media wait on the socket
    // instead (poll/select up to the given time), so a packet that arrives is read
    // at once rather than after the next tick. `forWrite` selects send space.
    virtual void WaitForMedium(uint32_t milliseconds, bool forWrite) { (void)forWrite; Clock().Sleep(milliseconds); }

    void SetTimeout(uint32_t milliseconds) { timeout_ = milliseconds; }
    uint32_t Timeout() const { return timeout_; }
    bool IsConnected() const { return connected_; }
    intptr_t Handle() const { return handle_; }
    int32_t ReceiveResponseTimed(uint8_t* destination, uint32_t milliseconds);
    const uint8_t* ReceiveBuffer() const { return receiveBuffer_.data(); }

    void SetClock(TOBEXClock* clock) { clock_ = clock ? clock : &SystemClock(); }
    TOBEXLinkOwner* Client() const { return client_; }

    // The medium reports that the link dropped (peer closed, reset). Acts only while
    // connected: clears the connected flags and tells the client, once.
    void NotifyLinkLost();

protected:
    TOBEXClock& Clock() { return *clock_; }
    bool TimePassed(uint32_t deadline);   // wrap-safe "now is past deadline"

    intptr_t handle_ = 0;
    uint32_t timeout_ = 30000;
    TOBEXLinkOwner* client_ = nullptr;
    // Atomic: a link-lost notification may clear it while a worker thread runs an
    // operation on this transport.
    std::atomic<bool> connected_{false};
    // Set by NotifyLinkLost: a receive that starts after the loss still takes what
    // arrived before it, and then fails at once instead of at the time-out.
    std::atomic<bool> linkLost_{false};
    std::vector<uint8_t> receiveBuffer_;   // 65535 bytes, the largest packet

private:
    TOBEXClock* clock_;
};
