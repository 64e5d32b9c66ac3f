// Siemens binary mode: the data and link frames, and the receiver of the phone's answer.
#include "transport/siemens_binary.h"

#include <algorithm>

// Sent as it stands after every complete answer; SiemensAckFrame is the only thing in this file
// that refers to it.
const uint8_t SiemensAckFrame[5] = {0x16, 0x02, 0x14, 0x01, 0xFE};

namespace {

// Type, length and check byte of a link frame; the check byte is the type XORed with the length.
constexpr size_t kLinkHeaderSize = 3;
// The receiver reads the OBEX length from the last two of these, which follow the five-byte data
// frame header.
constexpr size_t kObexHeaderSize = 3;               // code + 16-bit length
constexpr size_t kLargestPacket = 65535;            // the receive buffer; the length field's limit

}  // namespace

uint16_t SiemensFcs16(const uint8_t* data, size_t length) {
    uint16_t fcs = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        // Bitwise, least significant bit first: each byte is XORed into the low end and shifted
        // out eight times, XORing in the polynomial whenever a one drops off. An empty input gives
        // the complement of 0xFFFF, that is 0.
        fcs ^= data[i];
        for (int bit = 0; bit < 8; ++bit) fcs = (fcs & 1) ? static_cast<uint16_t>((fcs >> 1) ^ 0x8408) : static_cast<uint16_t>(fcs >> 1);
    }
    return static_cast<uint16_t>(~fcs);
}

std::vector<uint8_t> SiemensDataFrame(uint8_t sequence, const uint8_t* packet, size_t length) {
    // A null packet, or one longer than the 16-bit length field can hold, gives an empty vector,
    // which no real frame can be, since every frame has at least 7 bytes.
    if (packet == nullptr || length > kLargestPacket) return {};
    // The second byte is the type's complement, which the receiver checks once the header is in.
    const uint8_t type = sequence == 0 ? 0x02 : 0x03;
    std::vector<uint8_t> frame;
    frame.reserve(length + SiemensDataHeaderSize + SiemensDataTrailerSize);
    frame.push_back(type);
    frame.push_back(static_cast<uint8_t>(~type));
    frame.push_back(sequence);
    frame.push_back(static_cast<uint8_t>(length >> 8));
    frame.push_back(static_cast<uint8_t>(length));
    frame.insert(frame.end(), packet, packet + length);
    // The type and its complement are outside the check; it covers the sequence, the two length
    // bytes and the packet, and is appended low byte first.
    const uint16_t fcs = SiemensFcs16(frame.data() + 2, frame.size() - 2);
    frame.push_back(static_cast<uint8_t>(fcs));
    frame.push_back(static_cast<uint8_t>(fcs >> 8));
    return frame;
}

std::vector<uint8_t> SiemensLinkFrames(const uint8_t* data, size_t length, uint8_t type) {
    std::vector<uint8_t> out;
    if (data == nullptr) return out;
    // One header per started chunk plus one spare: for 70 bytes it reserves 70 + (2 + 1) * 3 = 79,
    // and three frames of 32, 32 and 6 bytes use exactly 79.
    out.reserve(length + (length / SiemensLinkChunkMax + 1) * kLinkHeaderSize);
    // An empty input gives no frames at all, not one frame of length zero.
    for (size_t at = 0; at < length; at += SiemensLinkChunkMax) {
        const size_t n = std::min(SiemensLinkChunkMax, length - at);
        out.push_back(type);
        out.push_back(static_cast<uint8_t>(n));
        // n fits in the length byte because it is at most SiemensLinkChunkMax.
        out.push_back(static_cast<uint8_t>(type ^ n));
        out.insert(out.end(), data + at, data + at + n);
    }
    return out;
}

// ---------------------------------------------------------------------------

TSiemensReceiver::TSiemensReceiver() { Reset(); }

void TSiemensReceiver::Reset() {
    state_ = TState::AwaitAck;
    headerHave_ = 0;
    chunkLeft_ = 0;
    chunkTaken_ = 0;
    frame_.clear();
    // Until the OBEX length is read, only the data header plus the OBEX code and length are
    // collected.
    frameNeed_ = SiemensDataHeaderSize + kObexHeaderSize;
    lengthKnown_ = false;
    response_.clear();
    result_ = 0;
    failure_.clear();
    skipped_ = 0;
    dropped_ = 0;
}

size_t TSiemensReceiver::Wanted() const {
    if (state_ == TState::Complete || state_ == TState::Failed) return 0;
    // Inside a link frame only its remaining data may be fed; between frames only the bytes that
    // complete a three-byte header, so a single feed never crosses into the next link frame.
    if (chunkLeft_ > 0) return chunkLeft_;
    return kLinkHeaderSize - headerHave_;
}

TSiemensReceiver::TState TSiemensReceiver::Feed(const uint8_t* data, size_t count) {
    if (data == nullptr) return state_;
    for (size_t i = 0; i < count; ++i) {
        // Bytes after the answer completes or fails are left unconsumed; the returned state tells
        // the caller.
        if (state_ == TState::Complete || state_ == TState::Failed) break;
        if (chunkLeft_ > 0) {
            // The first data byte of each link frame is the one the acknowledgement check looks
            // at.
            const bool first = chunkTaken_ == 0;
            ++chunkTaken_;
            --chunkLeft_;
            TakeChunkByte(data[i], first);
            // The end of a chunk is where an acknowledgement gives way to the data frame and where
            // a complete data frame gets checked.
            if (chunkLeft_ == 0 && state_ != TState::Failed) EndOfChunk();
        } else {
            TakeHeaderByte(data[i]);
        }
    }
    return state_;
}

void TSiemensReceiver::TakeHeaderByte(uint8_t byte) {
    header_[headerHave_++] = byte;
    // Resynchronises one byte at a time, so a valid header that starts inside a rejected
    // three-byte window is still found.
    while (headerHave_ > 0) {
        if (header_[0] != SiemensLinkData) {
            // Not where a link frame can start: drop it and look at what follows.
            ++skipped_;
            std::copy(header_ + 1, header_ + headerHave_, header_);
            --headerHave_;
            continue;
        }
        if (headerHave_ < kLinkHeaderSize) return;
        // A zero length is refused, so an accepted header always opens a chunk. For example, 16 05
        // 13 opens five data bytes, since 0x16 ^ 0x05 = 0x13.
        if (header_[1] != 0 && header_[2] == static_cast<uint8_t>(SiemensLinkData ^ header_[1])) {
            chunkLeft_ = header_[1];
            chunkTaken_ = 0;
            headerHave_ = 0;
            return;
        }
        // A 16 whose check byte does not fit is noise too; a real header may
        // begin inside these three bytes.
        ++skipped_;
        std::copy(header_ + 1, header_ + headerHave_, header_);
        --headerHave_;
    }
}

void TSiemensReceiver::TakeChunkByte(uint8_t byte, bool first) {
    if (state_ == TState::AwaitAck) {
        // Only the first byte says what the frame is; the rest (its complement) is
        // not needed.
        if (first && byte != SiemensAckByte) Fail(OBEXResult_TransportFailed, "no acknowledgement");
        return;
    }
    if (frame_.size() >= frameNeed_) {
        ++dropped_;   // past the data frame's end
        return;
    }
    frame_.push_back(byte);
    // Once the five header bytes are in, the second must be the complement of the first.
    if (frame_.size() == SiemensDataHeaderSize && frame_[1] != static_cast<uint8_t>(~frame_[0])) {
        Fail(OBEXResult_ConnectionError, "data frame header damaged");
        return;
    }
    if (frame_.size() == SiemensDataHeaderSize + kObexHeaderSize && !lengthKnown_) {
        // Bytes 3 and 4 are the data frame's length, and bytes 6 and 7 are the OBEX packet length
        // that follows its code at byte 5; both are big-endian and must agree.
        const size_t framed = (static_cast<size_t>(frame_[3]) << 8) | frame_[4];
        const size_t packet = (static_cast<size_t>(frame_[6]) << 8) | frame_[7];
        if (packet < kObexHeaderSize) {
            Fail(OBEXResult_BadPacketLength, "answer shorter than its header");
            return;
        }
        if (packet > kLargestPacket || framed != packet) {
            Fail(OBEXResult_ConnectionError, "data frame and answer lengths differ");
            return;
        }
        lengthKnown_ = true;
        // For an OBEX length of 3 the frame needs 5 + 3 + 2 = 10 bytes; anything beyond that is
        // counted as dropped.
        frameNeed_ = SiemensDataHeaderSize + packet + SiemensDataTrailerSize;
        frame_.reserve(frameNeed_);
    }
}

void TSiemensReceiver::EndOfChunk() {
    if (state_ == TState::AwaitAck) {
        state_ = TState::AwaitData;
        return;
    }
    // Whatever the link frame held after the data frame's end has been read and
    // dropped, so the port is left at a frame boundary.
    if (lengthKnown_ && frame_.size() >= frameNeed_) Finish();
}

void TSiemensReceiver::Finish() {
    // The packet length is recovered from frameNeed_. The FCS sits right after the packet, low
    // byte first, as SiemensDataFrame writes it.
    const size_t packet = frameNeed_ - SiemensDataHeaderSize - SiemensDataTrailerSize;
    const size_t fcsAt = SiemensDataHeaderSize + packet;
    const uint16_t stored = static_cast<uint16_t>(frame_[fcsAt] | (frame_[fcsAt + 1] << 8));
    // Checked over the same span as when sending: from the sequence byte to the end of the packet.
    if (stored != SiemensFcs16(frame_.data() + 2, fcsAt - 2)) {
        Fail(OBEXResult_ConnectionError, "check bytes wrong");
        return;
    }
    response_.assign(frame_.begin() + SiemensDataHeaderSize, frame_.begin() + static_cast<std::ptrdiff_t>(fcsAt));
    // A successful result is the answer's length, at least 3, so it cannot be taken for the 0 of
    // OBEXResult_TransportFailed.
    result_ = static_cast<int32_t>(packet);
    state_ = TState::Complete;
}

void TSiemensReceiver::Fail(int32_t result, const char* why) {
    // Once Failed, Feed takes no more bytes and Wanted returns 0 until Reset.
    result_ = result;
    failure_ = why;
    state_ = TState::Failed;
}
