// Nokia's FBUS framing, spoken over DKU-5 cables once the phone took
// AT*NOKIAFBUS. One frame:
//   1E  receiver  sender  type  length-hi  length-lo  data...  [00 when odd]  even-check  odd-check
// The checks are the exclusive-or of the bytes at even and at odd offsets before
// them. A message longer than 120 bytes travels in fragments; every fragment's
// data ends with two bytes: the fragments still to come counting this one, and
// the sender's sequence number (0-7, +0x40 on the first fragment). The receiver
// acknowledges each fragment with a frame of type 0x7F whose data is the
// fragment's type and the low four bits of its sequence byte. Portable: bytes in,
// bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t FbusFrameId = 0x1E;
constexpr uint8_t FbusAddressPhone = 0x00;
constexpr uint8_t FbusAddressComputer = 0x10;
constexpr uint8_t FbusTypeAck = 0x7F;
constexpr size_t FbusHeaderSize = 6;
constexpr size_t FbusFragmentMax = 120;       // message bytes per fragment
constexpr size_t FbusFragmentTrailer = 2;     // count and sequence
constexpr uint8_t FbusFirstFragment = 0x40;   // in the sequence byte
// The longest data a frame may carry: a full fragment and its trailer. Longer
// length fields are line noise (or a stray 0x1E), never a frame.
constexpr size_t FbusFrameDataMax = FbusFragmentMax + FbusFragmentTrailer;
constexpr size_t FbusFrameMax = FbusHeaderSize + FbusFrameDataMax + 2;

// One whole frame: header, data, the pad byte when the data length is odd, the
// two check bytes.
std::vector<uint8_t> FbusFrame(uint8_t receiver, uint8_t sender, uint8_t type, const uint8_t* data, size_t length);

// The acknowledgement of a fragment of `type` whose sequence byte was `sequence`.
std::vector<uint8_t> FbusAckFrame(uint8_t receiver, uint8_t sender, uint8_t type, uint8_t sequence);

// A message cut into fragment frames. `sequence` is the link's send sequence
// (0-7), advanced by one per fragment; each frame's sequence byte is returned
// in `sequenceBytes` (for matching the acknowledgements). An empty message
// is one fragment of no bytes.
std::vector<std::vector<uint8_t>> FbusMessageFrames(uint8_t receiver, uint8_t sender, uint8_t type,
                                                    const uint8_t* data, size_t length, uint8_t& sequence,
                                                    std::vector<uint8_t>* sequenceBytes = nullptr);

struct TFbusFrame {
    uint8_t receiver = 0;
    uint8_t sender = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;   // without pad and checks
};

// Cuts frames out of the bytes the port delivers. The buffer is bounded and
// compacts: what has been taken is moved out before new bytes come in, and bytes
// that cannot fit are refused (Push takes what fits). Bytes before a frame id are
// skipped; a frame with a length above FbusFrameDataMax, a pad byte that is not
// zero or check bytes that do not fit is not a frame: one byte is skipped and the
// search starts again at the next frame id. Whole frames for another receiver
// (our own frames echoed by the cable, frames between other devices) are
// skipped.
class TFbusFrameReader {
public:
    explicit TFbusFrameReader(uint8_t ownAddress, size_t capacity = 4096);

    // Appends what fits of `data`; returns how many bytes were taken.
    size_t Push(const uint8_t* data, size_t length);
    // Room for the next Push (after compacting).
    size_t Room() const;
    // The next whole frame for us; false when more bytes are needed.
    bool Next(TFbusFrame& frame);

    size_t Buffered() const { return fill_ - read_; }
    // Counters for the debug output and the tests.
    size_t SkippedBytes() const { return skipped_; }
    size_t BadFrames() const { return badFrames_; }
    size_t OtherReceivers() const { return otherReceivers_; }
    void Clear();

private:
    void Compact();

    uint8_t own_;
    std::vector<uint8_t> buffer_;
    size_t read_ = 0;
    size_t fill_ = 0;
    size_t skipped_ = 0;
    size_t badFrames_ = 0;
    size_t otherReceivers_ = 0;
};
