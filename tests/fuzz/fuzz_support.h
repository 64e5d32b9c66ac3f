// What the fuzz targets share: a check that aborts (so libFuzzer keeps the input), a
// clock whose Sleep only moves time on, and a medium that hands out a fixed byte
// stream as the fuzz input decides, with no socket and no real waiting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "transport/obex_transport_base.h"

// An assertion that survives NDEBUG: a broken invariant is a finding, not a warning.
#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

namespace vfuzz {

// Time passes only when someone sleeps, one tick per millisecond, so every time-out
// costs a loop and no wall-clock time. It starts just before the 32-bit wrap so the
// deadline arithmetic crosses it on every input. A loop that sleeps forever would
// otherwise only end at libFuzzer's own time-out; the tick budget turns that into
// an immediate, readable failure.
class TFuzzClock : public TOBEXClock {
public:
    static constexpr uint32_t kStart = 0xFFFFFF00u;
    static constexpr uint64_t kTickBudget = 2000000;

    uint32_t TickCount() override { return now; }
    void Sleep(uint32_t milliseconds) override {
        for (uint32_t i = 0; i < milliseconds; ++i) {
            ++now;
            ++ticks;
            if (ticks > kTickBudget) {
                std::fprintf(stderr, "the clock passed %llu ticks: the code under test does not end\n",
                             static_cast<unsigned long long>(kTickBudget));
                std::abort();
            }
            if (onTick) onTick();
        }
    }

    uint32_t now = kStart;
    uint64_t ticks = 0;
    std::function<void()> onTick;
};

// A medium over one fixed byte stream (the peer's side of the link). Bytes become
// readable when Arrive releases them; ReadRaw hands out at most `readCap` of them
// per call (0: no cap). Written bytes are kept for the caller to inspect.
class TFuzzMedium : public TOBEXTransportBase {
public:
    TFuzzMedium(TOBEXLinkOwner* client, TFuzzClock& clock, const uint8_t* stream, size_t size)
        : TOBEXTransportBase(client), stream_(stream), size_(size) {
        SetClock(&clock);
    }
    ~TFuzzMedium() override = default;

    int32_t Connect() override {
        connected_ = true;
        return 0;
    }
    int32_t Disconnect() override {
        connected_ = false;
        return 0;
    }
    int32_t BytesAvailable() override {
        if (!countsBytes) return TransportResult_NotImplemented;
        return static_cast<int32_t>(Queued());
    }
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override {
        if (length <= 0) return 0;
        size_t take = std::min(static_cast<size_t>(length), Queued());
        if (readCap > 0) take = std::min(take, static_cast<size_t>(readCap));
        if (take == 0) return closedAtEnd && arrived_ == size_ ? 0 : TransportResult_WouldBlock;
        std::memcpy(buffer, stream_ + taken_, take);
        taken_ += take;
        return static_cast<int32_t>(take);
    }
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        if (length <= 0) return 0;
        written.insert(written.end(), buffer, buffer + length);
        if (onWrite) onWrite();
        return length;
    }

    // Releases up to `count` more bytes of the stream; returns how many came.
    size_t Arrive(size_t count) {
        const size_t now = std::min(count, size_ - arrived_);
        arrived_ += now;
        return now;
    }
    size_t Queued() const { return arrived_ - taken_; }
    size_t Arrived() const { return arrived_; }
    size_t Taken() const { return taken_; }
    size_t Size() const { return size_; }

    bool countsBytes = true;     // false: BytesAvailable answers E_NOTIMPL, as a USB link does
    bool closedAtEnd = false;    // true: once all is read, ReadRaw reports the peer closed (0)
    int32_t readCap = 0;
    std::vector<uint8_t> written;
    std::function<void()> onWrite;

private:
    const uint8_t* stream_;
    size_t size_;
    size_t arrived_ = 0;
    size_t taken_ = 0;
};

inline uint16_t BigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace vfuzz
