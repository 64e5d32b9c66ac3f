// The medium-independent half of every phone link.
#include "transport/obex_transport_base.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "common/debug_output.h"

namespace {

constexpr int32_t kReceiveBufferSize = 65535;   // the largest packet the length field allows
constexpr int32_t kFrameHeaderSize = 3;         // code + 16-bit length
constexpr int32_t kWaitTimeout = 258;           // WAIT_TIMEOUT

constexpr uint32_t kATReplyTime = 1000;
constexpr size_t kATReplyBuffer = 1000;
constexpr size_t kATReplyMax = 999;             // one byte of the buffer stays free
constexpr size_t kATReplyGiveUp = 255;          // a phone that chatters this much is not answering us
constexpr uint32_t kATPoll = 100;

class TSteadyClock : public TOBEXClock {
public:
    uint32_t TickCount() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Truncated to 32 bits on purpose: callers compare ticks wrap-safely.
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void Sleep(uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

bool EndsWithOkIgnoringCase(const std::string& text) {
    if (text.size() < 4) return false;
    const char* tail = text.data() + text.size() - 4;
    return (tail[0] == 'O' || tail[0] == 'o') && (tail[1] == 'K' || tail[1] == 'k') &&
           tail[2] == '\r' && tail[3] == '\n';
}

}  // namespace

TOBEXClock& SystemClock() {
    static TSteadyClock clock;
    return clock;
}

TOBEXTransportBase::TOBEXTransportBase(TOBEXLinkOwner* client)
    : client_(client), receiveBuffer_(kReceiveBufferSize, 0), clock_(&SystemClock()) {
    if (client_ != nullptr) {
        timeout_ = client_->Timeout();
        // A new link starts with bodies sized from the negotiated packet length;
        // only the Samsung link asks for its fixed 512-byte chunks. Not under a
        // running transfer: the client refuses this transport then anyway.
        if (!client_->IsBusy()) client_->SetFixedChunk(0);
    }
}

TOBEXTransportBase::~TOBEXTransportBase() = default;

bool TOBEXTransportBase::TimePassed(uint32_t deadline) {
    // Signed distance: right across the 49-day wrap of the tick counter.
    return static_cast<int32_t>(Clock().TickCount() - deadline) > 0;
}

int32_t TOBEXTransportBase::WriteRaw(const uint8_t* buffer, int32_t length) {
    (void)buffer;
    (void)length;
    return TransportResult_NotImplemented;
}

int32_t TOBEXTransportBase::ReadRaw(uint8_t* buffer, int32_t length) {
    (void)buffer;
    (void)length;
    return TransportResult_NotImplemented;
}

int32_t TOBEXTransportBase::ReceivePacket() {
    // A link-lost notification from another thread ends the wait at once instead of
    // after the silence time-out, but only once nothing more is waiting: what the
    // peer sent before it closed (the answer to a last PUT, say) is still its answer.
    // Only a link that was up counts: some media read packets while they are still
    // connecting. A loss reported before this receive began (while the request was
    // being sent) counts too.
    bool wasConnected = connected_;
    if (wasConnected)
        linkLost_ = false;   // up now: an earlier loss was followed by a new link
    else
        wasConnected = linkLost_;
    uint32_t deadline = Clock().TickCount() + timeout_;
    int32_t want = kFrameHeaderSize;
    int32_t total = 0;
    int32_t length = -1;
    int32_t waiting = 0;

    for (;;) {
        const bool linkLost = wasConnected && !connected_;

        bool mediumCounts = false;
        if (waiting < want) {
            const int32_t available = BytesAvailable();
            if (available == -1) return -1;
            if (available != TransportResult_NotImplemented) {
                mediumCounts = true;
                waiting = std::max<int32_t>(available, 0);
            }
        } else {
            mediumCounts = true;
        }

        bool progressed = false;
        if (mediumCounts && waiting == 0) {
            if (linkLost) return -1;   // everything that came before the loss is read
            WaitForMedium(1, false);
        } else {
            // Take what is there even when it is less than the packet still needs:
            // a medium whose queue is smaller than a large packet would otherwise
            // never report enough waiting bytes.
            const int32_t ask = mediumCounts ? std::min(want, waiting) : want;
            const int32_t got = ReadRaw(receiveBuffer_.data() + total, ask);
            if (got > 0) {
                const int32_t taken = std::min(got, ask);   // a medium must not hand back more than asked
                total += taken;
                waiting = mediumCounts ? std::max<int32_t>(waiting - taken, 0) : 0;
                progressed = true;
            } else if (got == TransportResult_WouldBlock) {
                if (linkLost) return -1;
                waiting = 0;
                WaitForMedium(1, false);
            } else {
                return -1;   // read error, or the peer closed (0)
            }
        }

        if (progressed) {
            if (length < 0 && total >= kFrameHeaderSize) {
                length = (receiveBuffer_[1] << 8) | receiveBuffer_[2];
                if (length < kFrameHeaderSize) return OBEXResult_BadPacketLength;
            }
            if (length >= 0 && total >= length) return length;
            want = (length >= 0 ? length : kFrameHeaderSize) - total;
            // The time-out limits the silence between reads, not the whole packet.
            deadline = Clock().TickCount() + timeout_;
        }

        if (TimePassed(deadline)) return -1;
    }
}

int32_t TOBEXTransportBase::SendData(const uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return -1;
    const bool wasConnected = connected_;
    const uint32_t deadline = Clock().TickCount() + timeout_;   // not pushed by progress
    int32_t sent = 0;
    while (sent < length) {
        // A lost link fails the send only where it would have to wait for the peer:
        // a medium that still takes the bytes may yet carry them, and the answer with
        // them (the report of the loss can come before the peer's last answer is read).
        const bool linkLost = wasConnected && !connected_;
        const int32_t written = WriteRaw(buffer + sent, length - sent);
        if (written > 0) {
            sent += std::min(written, length - sent);
        } else if (written == TransportResult_WouldBlock || written == TransportResult_InProgress) {
            if (linkLost) return -1;
            WaitForMedium(1, true);
        } else {
            return -1;
        }
        // A block cut off at the deadline is a failure: the peer holds half a
        // request, and the session is out of step whatever we report.
        if (sent < length && TimePassed(deadline)) return -1;
    }
    return length;
}

int32_t TOBEXTransportBase::ReceiveResponse(uint8_t* destination) {
    try {
        const int32_t length = ReceivePacket();
        if (length > 0) {
            if (destination == nullptr) return -1;
            std::memcpy(destination, receiveBuffer_.data(), static_cast<size_t>(length));
        }
        return length;
    } catch (const std::exception& e) {
        DebugOutput(std::string("ReceiveResponse: ") + e.what());
        return -1;
    } catch (...) {
        DebugOutput("ReceiveResponse: unknown exception");
        return -1;
    }
}

int32_t TOBEXTransportBase::ReceiveResponseTimed(uint8_t* destination, uint32_t milliseconds) {
    struct TRestore {
        uint32_t& slot;
        uint32_t saved;
        ~TRestore() { slot = saved; }
    } restore{timeout_, timeout_};
    timeout_ = milliseconds;
    return ReceiveResponse(destination);
}

int32_t TOBEXTransportBase::ReadAvailable(uint8_t* buffer, int32_t maximum) {
    if (buffer == nullptr || maximum <= 0) return 0;
    const int32_t available = BytesAvailable();
    if (available <= 0) return 0;
    const int32_t got = ReadRaw(buffer, std::min(maximum, available));
    return got > 0 ? std::min(got, maximum) : 0;
}

int32_t TOBEXTransportBase::WaitForData(uint32_t milliseconds) {
    const uint32_t deadline = Clock().TickCount() + milliseconds;
    for (;;) {
        if (BytesAvailable() > 0) return 0;
        if (TimePassed(deadline)) return kWaitTimeout;
        WaitForMedium(1, false);
    }
}

bool TOBEXTransportBase::SendATCommand(const std::string& command, std::string& reply,
                                       const std::string& expected) {
    reply.clear();
    const uint32_t deadline = Clock().TickCount() + kATReplyTime;
    std::vector<uint8_t> buffer(kATReplyBuffer, 0);
    size_t received = 0;

    const int32_t commandLength = static_cast<int32_t>(command.size());
    const int32_t written =
        WriteRaw(reinterpret_cast<const uint8_t*>(command.data()), commandLength);
    if (written < commandLength) return false;

    for (;;) {
        int32_t got = 0;
        if (received < kATReplyMax)
            got = ReadAvailable(buffer.data() + received, static_cast<int32_t>(kATReplyMax - received));
        if (got > 0) {
            received += static_cast<size_t>(got);
            reply.assign(reinterpret_cast<const char*>(buffer.data()), received);
        } else {
            Clock().Sleep(kATPoll);
        }

        if (EndsWithOkIgnoringCase(reply) || reply.find("OK\r\n") != std::string::npos) return true;
        if (!expected.empty() && reply.size() >= expected.size() &&
            reply.find(expected) != std::string::npos)
            return true;
        if (reply.find("ERROR") != std::string::npos) return false;
        if (received >= kATReplyGiveUp) return false;
        if (TimePassed(deadline)) return false;
    }
}

void TOBEXTransportBase::NotifyLinkLost() {
    // The first notification wins; later ones (a close after a reset) find the
    // link already down and do nothing.
    if (!connected_) return;
    // Before the flag drops: a receive that finds the link down then also finds why.
    linkLost_ = true;
    bool expected = true;
    if (!connected_.compare_exchange_strong(expected, false)) return;
    if (client_ != nullptr) client_->LinkLost();
}
