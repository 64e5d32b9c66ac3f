// An in-memory phone link for unit tests: a transport over byte queues, a scripted
// OBEX peer that checks each request and answers it, and a clock whose Sleep only
// moves time on, so time-out cases run without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "obex/obex_client.h"
#include "transport/obex_transport_base.h"

namespace vtest {

using Bytes = std::vector<uint8_t>;

// "A0 00 03" -> bytes; text between single quotes is taken as ASCII ("4A 00 05 'me'").
Bytes Hex(const std::string& text);
std::string ToHex(const Bytes& bytes);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Ascii(const std::string& text);

// A whole packet: code, 16-bit length, then the parts.
Bytes Packet(uint8_t code, std::initializer_list<Bytes> parts = {});
// Headers, laid out by hand so a test does not check the codec against itself.
Bytes UnicodeHeader(uint8_t id, const std::u16string& text);
Bytes ByteSeqHeader(uint8_t id, const Bytes& data);
Bytes U32Header(uint8_t id, uint32_t value);

// Starts near the 32-bit wrap, so every time-out test also crosses it.
constexpr uint32_t kClockStart = 0xFFFFFF00u;

class TFakeClock : public TOBEXClock {
public:
    uint32_t TickCount() override { return now; }
    void Sleep(uint32_t milliseconds) override {
        now += milliseconds;
        slept += milliseconds;
        if (onSleep) onSleep();
    }
    uint32_t now = kClockStart;
    uint64_t slept = 0;
    std::function<void()> onSleep;
};

// A medium over queues. Bytes given to Deliver become readable when their time has
// come; WriteRaw results can be scripted (partial writes, would-block, errors).
class TMemoryTransport : public TOBEXTransportBase {
public:
    explicit TMemoryTransport(TOBEXConnection* client, TFakeClock& clock);

    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t BytesAvailable() override;
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;

    // Makes `bytes` readable `delay` ms from now (after anything delivered before).
    void Deliver(const Bytes& bytes, uint32_t delay = 0);
    size_t Pending() const;
    void SetConnectedFlag(bool on) { connected_ = on; }

    bool countsBytes = true;          // false: BytesAvailable answers E_NOTIMPL
    int32_t readChunk = 0;            // > 0: a read hands back at most this many bytes
    bool broken = false;              // BytesAvailable answers -1
    bool closed = false;              // with nothing to read, ReadRaw answers 0 (peer closed)
    // Results of the coming WriteRaw calls, in order: n > 0 takes at most n bytes,
    // anything else is returned as it is. When empty, every write takes all.
    std::deque<int32_t> writeResults;
    Bytes written;                    // everything the client sent
    std::function<void(const uint8_t*, int32_t)> onWrite;
    int32_t readCalls = 0;

private:
    struct TChunk {
        uint32_t due;
        Bytes data;
        size_t taken = 0;
    };
    bool Due(const TChunk& chunk) const;
    TFakeClock& clock_;
    std::deque<TChunk> chunks_;
};

// Plays the phone: each request the client sends is cut out of the written bytes,
// checked against the next step, and answered with the step's reply.
class TScriptedPeer {
public:
    explicit TScriptedPeer(TMemoryTransport& transport);

    // The request must equal `request` byte for byte.
    TScriptedPeer& Expect(const std::string& what, const Bytes& request, const Bytes& reply);
    // The request must satisfy `check`.
    TScriptedPeer& ExpectIf(const std::string& what, std::function<bool(const Bytes&)> check,
                            const Bytes& reply);
    // Runs `action` when the last added step's request arrives, before its reply goes out.
    TScriptedPeer& Do(std::function<void()> action);
    // The reply of the last added step comes `delay` ms after the request.
    TScriptedPeer& After(uint32_t delay);
    // The reply of the last added step is made from the request (an answer that
    // depends on what the client chose, such as its nonce).
    TScriptedPeer& ReplyWith(std::function<Bytes(const Bytes&)> make);

    // Requests received so far (whole packets).
    const std::vector<Bytes>& Requests() const { return requests_; }
    // True when every step was played and nothing unexpected came.
    bool Finished() const;
    std::string Remaining() const;

private:
    struct TStep {
        std::string what;
        Bytes request;
        std::function<bool(const Bytes&)> check;
        Bytes reply;
        std::function<void()> action;
        uint32_t delay = 0;
        std::function<Bytes(const Bytes&)> make;
    };
    void Received(const uint8_t* data, int32_t length);
    void Play(const Bytes& request);

    TMemoryTransport& transport_;
    std::vector<TStep> steps_;
    size_t next_ = 0;
    Bytes pending_;
    std::vector<Bytes> requests_;
    int unexpected_ = 0;
};

// A client on an in-memory link with a scripted peer and a fake clock.
struct TClientRig {
    explicit TClientRig(TOBEXService service = OBEXService_FolderBrowsing);

    // Scripts and runs a CONNECT: the server offers `serverMax` and Connection Id
    // 00 00 00 01. Checks that the client is connected.
    void Connect(uint16_t offered = 0x8000, uint16_t serverMax = 0x8000);

    TFakeClock clock;
    TOBEXClient client;
    TMemoryTransport* transport = nullptr;   // owned by the client
    std::unique_ptr<TScriptedPeer> peer;
};

// Captures the debug output while alive.
class TDebugCapture {
public:
    TDebugCapture();
    ~TDebugCapture();
    const std::string& Text() const { return text_; }
    bool Contains(const std::string& part) const { return text_.find(part) != std::string::npos; }

private:
    std::shared_ptr<std::string> shared_;
    std::string& text_;
};

// Frequent fixtures.
Bytes ConnectionIdHeader();                       // CB 00 00 00 01
Bytes FolderBrowsingTarget();                     // 46 00 13 F9 EC ...
inline Bytes Success() { return Hex("A0 00 03"); }

}  // namespace vtest
