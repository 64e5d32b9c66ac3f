// FBUS frames: building, fragmenting and cutting them out of a byte stream.
#include "transport/fbus.h"

#include <algorithm>
#include <cstring>

namespace {

// Runs last, over everything already in the frame including the pad byte. Example: for bytes 1E 00
// 10, even is 1E^10 = 0E and odd is 00.
void AppendChecks(std::vector<uint8_t>& frame) {
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (i % 2 == 0)
            even ^= frame[i];
        else
            odd ^= frame[i];
    }
    frame.push_back(even);
    frame.push_back(odd);
}

}  // namespace

std::vector<uint8_t> FbusFrame(uint8_t receiver, uint8_t sender, uint8_t type, const uint8_t* data, size_t length) {
    std::vector<uint8_t> frame = {FbusFrameId,
                                  receiver,
                                  sender,
                                  type,
                                  static_cast<uint8_t>((length >> 8) & 0xFF),
                                  static_cast<uint8_t>(length & 0xFF)};
    // The frame holds the header, the data, at most one pad byte and two checks, so this reserve
    // covers the whole frame.
    frame.reserve(FbusHeaderSize + length + 3);
    if (length > 0) frame.insert(frame.end(), data, data + length);
    // The pad makes the checked bytes even in number, while the length field still carries the
    // unpadded length.
    if (length % 2 != 0) frame.push_back(0x00);
    AppendChecks(frame);
    return frame;
}

std::vector<uint8_t> FbusAckFrame(uint8_t receiver, uint8_t sender, uint8_t type, uint8_t sequence) {
    // Only the low four bits are echoed, so the first-fragment flag 0x40 never appears in an
    // acknowledgement.
    const uint8_t data[2] = {type, static_cast<uint8_t>(sequence & 0x0F)};
    return FbusFrame(receiver, sender, FbusTypeAck, data, sizeof data);
}

std::vector<std::vector<uint8_t>> FbusMessageFrames(uint8_t receiver, uint8_t sender, uint8_t type,
                                                    const uint8_t* data, size_t length, uint8_t& sequence,
                                                    std::vector<uint8_t>* sequenceBytes) {
    std::vector<std::vector<uint8_t>> frames;
    // This is a ceiling division: 250 bytes give 3 fragments of 120, 120 and 10, and an empty
    // message still makes one.
    const size_t count = length == 0 ? 1 : (length + FbusFragmentMax - 1) / FbusFragmentMax;
    // The count travels in one byte: a longer message cannot be sent at all.
    if (count > 0xFF) return frames;
    std::vector<uint8_t> fragment;
    fragment.reserve(FbusFrameDataMax);
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * FbusFragmentMax;
        // Each fragment takes the remaining bytes, capped at 120. For a 250-byte message the third
        // fragment starts at 240 and takes 10.
        const size_t take = std::min(FbusFragmentMax, length - std::min(length, from));
        // A null data pointer yields an empty fragment instead of pointer arithmetic on null.
        fragment.assign(data == nullptr ? nullptr : data + from, data == nullptr ? nullptr : data + from + take);
        const uint8_t seq = static_cast<uint8_t>((sequence & 0x07) | (i == 0 ? FbusFirstFragment : 0));
        // The trailer follows the data: first the fragments left counting this one (3, 2, 1 for
        // three fragments), then the sequence byte.
        fragment.push_back(static_cast<uint8_t>(count - i));
        fragment.push_back(seq);
        frames.push_back(FbusFrame(receiver, sender, type, fragment.data(), fragment.size()));
        if (sequenceBytes) sequenceBytes->push_back(seq);
        // The caller's sequence wraps from 7 to 0 and carries over into the next message on the
        // link.
        sequence = static_cast<uint8_t>((sequence + 1) & 0x07);
    }
    return frames;
}

TFbusFrameReader::TFbusFrameReader(uint8_t ownAddress, size_t capacity)
    : own_(ownAddress), buffer_(std::max(capacity, FbusFrameMax)) {}

void TFbusFrameReader::Clear() {
    read_ = fill_ = 0;
}

void TFbusFrameReader::Compact() {
    if (read_ == 0) return;
    std::memmove(buffer_.data(), buffer_.data() + read_, fill_ - read_);
    fill_ -= read_;
    read_ = 0;
}

// Counts free bytes as if compacted: consumed bytes before read_ count as room.
size_t TFbusFrameReader::Room() const { return buffer_.size() - (fill_ - read_); }

size_t TFbusFrameReader::Push(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    // Compacts only when the tail lacks space, moving the unread bytes to the front of the buffer.
    if (buffer_.size() - fill_ < length) Compact();
    const size_t take = std::min(length, buffer_.size() - fill_);
    std::memcpy(buffer_.data() + fill_, data, take);
    fill_ += take;
    return take;
}

bool TFbusFrameReader::Next(TFbusFrame& frame) {
    for (;;) {
        // To the next frame id.
        while (read_ < fill_ && buffer_[read_] != FbusFrameId) {
            ++read_;
            ++skipped_;
        }
        // Only noise was buffered, so reset to the front; the next Push then needs no compaction.
        if (read_ == fill_) {
            read_ = fill_ = 0;
            return false;
        }
        const uint8_t* p = buffer_.data() + read_;
        const size_t have = fill_ - read_;
        // A partial header stays at read_ until the next Push completes it.
        if (have < FbusHeaderSize) return false;
        const size_t length = (static_cast<size_t>(p[4]) << 8) | p[5];
        if (length > FbusFrameDataMax) {
            // Not a frame: a stray 0x1E. Look again one byte further.
            ++read_;
            ++skipped_;
            ++badFrames_;
            continue;
        }
        // A length of 5 gives padded 6 and whole 6 + 6 + 2 = 14 bytes.
        const size_t padded = length + (length % 2);
        const size_t whole = FbusHeaderSize + padded + 2;
        if (have < whole) return false;
        uint8_t even = 0, odd = 0;
        for (size_t i = 0; i < FbusHeaderSize + padded; ++i) {
            if (i % 2 == 0)
                even ^= p[i];
            else
                odd ^= p[i];
        }
        // An odd length must be followed by a zero pad byte, or the candidate is rejected like a
        // bad check.
        const bool padOk = length % 2 == 0 || p[FbusHeaderSize + length] == 0x00;
        if (!padOk || even != p[FbusHeaderSize + padded] || odd != p[FbusHeaderSize + padded + 1]) {
            ++read_;
            ++skipped_;
            ++badFrames_;
            continue;
        }
        // The frame is consumed before the receiver check, so a valid frame for another address is
        // skipped whole, not byte by byte.
        read_ += whole;
        if (p[1] != own_) {
            ++otherReceivers_;
            continue;
        }
        frame.receiver = p[1];
        frame.sender = p[2];
        frame.type = p[3];
        frame.data.assign(p + FbusHeaderSize, p + FbusHeaderSize + length);
        // Resetting when drained keeps later Pushes writing from the buffer's start.
        if (read_ == fill_) read_ = fill_ = 0;
        return true;
    }
}
