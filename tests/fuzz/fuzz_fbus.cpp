// The FBUS frame reader and the PhoNet receive above it, over bytes from a phone.
//
// Input: piece size byte (1 + value % 200 bytes per push), then the stream.
// 1. The frame reader with a small buffer takes the stream in pieces: every frame
//    it gives is for us, no longer than a fragment allows, and built again from
//    its fields it is read back the same; the buffer never holds more than its
//    capacity.
// 2. A PhoNet link on a port that answers the FBUS switch and then delivers the
//    stream: receives until nothing more comes; every message is bounded, and
//    every fragment the link acknowledged is a well-formed acknowledgement.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "transport/fbus.h"
#include "transport/phonet.h"

namespace {

constexpr size_t kReaderCapacity = FbusFrameMax + 17;

class TFuzzPort : public TSerialPortIO {
public:
    TFuzzPort(const uint8_t* stream, size_t size) : stream_(stream), size_(size) {}
    bool SetBaudRate(uint32_t rate) override {
        rate_ = rate;
        return true;
    }
    uint32_t BaudRate() const override { return rate_; }
    bool SetLineControl(TStopBits, TParityBits, TDataBits) override { return true; }
    bool SetSpecialChars(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) override { return true; }
    bool SetHandFlow(const TSerialHandFlow&) override { return true; }
    bool SetTimeouts(const TSerialTimeouts&) override { return true; }
    bool SetQueueSizes(uint32_t, uint32_t) override { return true; }
    bool SetDTR(bool) override { return true; }
    bool SetRTS(bool) override { return true; }
    bool Purge(bool, bool) override { return true; }
    int32_t InputCount() override {
        if (rate_ == 115200 && fbusStarted_) return static_cast<int32_t>(size_ - taken_);
        return static_cast<int32_t>(reply_.size());
    }
    uint32_t Write(const uint8_t* data, uint32_t count) override {
        if (rate_ == 115200) {
            fbusStarted_ = true;
            written.insert(written.end(), data, data + count);
        } else {
            static const char kOk[] = "\r\nOK\r\n";
            reply_.insert(reply_.end(), kOk, kOk + sizeof kOk - 1);
        }
        return count;
    }
    uint32_t Read(uint8_t* data, uint32_t count) override {
        uint32_t n = 0;
        if (rate_ == 115200 && fbusStarted_) {
            n = static_cast<uint32_t>(std::min<size_t>(count, size_ - taken_));
            std::memcpy(data, stream_ + taken_, n);
            taken_ += n;
            return n;
        }
        while (n < count && !reply_.empty()) {
            data[n++] = reply_.front();
            reply_.pop_front();
        }
        return n;
    }
    uint32_t LastSystemError() const override { return 0; }
    std::vector<uint8_t> written;

private:
    const uint8_t* stream_;
    size_t size_;
    size_t taken_ = 0;
    uint32_t rate_ = 0;
    bool fbusStarted_ = false;
    std::deque<uint8_t> reply_;
};

void ReadFrames(const uint8_t* stream, size_t size, size_t piece) {
    TFbusFrameReader reader(FbusAddressComputer, kReaderCapacity);
    size_t at = 0;
    TFbusFrame frame;
    while (at < size) {
        const size_t pushed = reader.Push(stream + at, std::min(piece, size - at));
        at += pushed;
        FUZZ_CHECK(reader.Buffered() <= kReaderCapacity);
        while (reader.Next(frame)) {
            FUZZ_CHECK(frame.receiver == FbusAddressComputer);
            FUZZ_CHECK(frame.data.size() <= FbusFrameDataMax);
            const std::vector<uint8_t> again =
                FbusFrame(frame.receiver, frame.sender, frame.type, frame.data.data(), frame.data.size());
            TFbusFrameReader second(FbusAddressComputer);
            FUZZ_CHECK(second.Push(again.data(), again.size()) == again.size());
            TFbusFrame back;
            FUZZ_CHECK(second.Next(back));
            FUZZ_CHECK(back.type == frame.type && back.sender == frame.sender && back.data == frame.data);
        }
        FUZZ_CHECK(pushed > 0 || reader.Room() == 0);
        if (pushed == 0) break;
    }
}

void ReceiveMessages(const uint8_t* stream, size_t size) {
    vfuzz::TFuzzClock clock;
    TFuzzPort* port = nullptr;
    TPhonetConnection link(
        [&](int32_t, uint32_t&) -> std::unique_ptr<TSerialPortIO> {
            auto opened = std::make_unique<TFuzzPort>(stream, size);
            port = opened.get();
            return opened;
        },
        clock);
    FUZZ_CHECK(link.Open() == 0);
    Phonet_Protocol_Message message;
    for (int i = 0; i < 64; ++i) {
        const uint8_t type = i % 2 == 0 ? PhonetType_Obex : 0x1B;
        if (!link.Receive(type, 50, message)) {
            if (port->InputCount() == 0) break;
            continue;
        }
        FUZZ_CHECK(message.type == type);
        FUZZ_CHECK(message.data.size() <= 65535 + 64);
    }
    // What the link wrote back: only acknowledgements, each a whole frame to the phone.
    TFbusFrameReader acks(FbusAddressPhone);
    size_t at = 0;
    TFbusFrame frame;
    const std::vector<uint8_t>& written = port->written;
    const size_t syncBytes = 8;   // the 0x55 row after the speed change
    FUZZ_CHECK(written.size() >= syncBytes);
    at = syncBytes;
    while (at < written.size()) {
        at += acks.Push(written.data() + at, written.size() - at);
        while (acks.Next(frame)) {
            FUZZ_CHECK(frame.type == FbusTypeAck);
            FUZZ_CHECK(frame.data.size() == 2);
            FUZZ_CHECK((frame.data[1] & 0xF0) == 0);
        }
    }
    FUZZ_CHECK(acks.BadFrames() == 0 && acks.SkippedBytes() == 0 && acks.Buffered() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 200;
    ReadFrames(data + 1, size - 1, piece);
    ReceiveMessages(data + 1, size - 1);
    return 0;
}
