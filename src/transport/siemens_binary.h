// Siemens binary mode ("BFB"): after AT^SBFB=1 the phone carries OBEX inside two
// framing layers. Each OBEX packet becomes a data frame
//   [02 | 03] [complement] [sequence] [length hi] [length lo] [packet] [FCS lo] [FCS hi]
// (02 for sequence 0, 03 otherwise; the FCS-16 of IrLAP/PPP over the sequence byte
// up to the end of the packet), and the data frame travels in link frames
//   [16] [n] [16 ^ n] [n bytes]          n at most 32 when we send.
// The phone acknowledges our frame with a link frame whose data starts with 01,
// then sends its answer as a data frame of the same layout; we acknowledge that
// with 16 02 14 01 FE. Portable: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

constexpr uint8_t SiemensLinkData = 0x16;      // link frame carrying OBEX data
constexpr uint8_t SiemensLinkAT = 0x06;        // link frame carrying an AT command
constexpr size_t SiemensLinkChunkMax = 32;     // data bytes per link frame we send
constexpr size_t SiemensDataHeaderSize = 5;    // type, complement, sequence, length
constexpr size_t SiemensDataTrailerSize = 2;   // the FCS
constexpr uint8_t SiemensAckByte = 0x01;       // first data byte of an acknowledgement
// What we send after each complete answer of the phone.
extern const uint8_t SiemensAckFrame[5];

// FCS-16 (initial 0xFFFF, reflected polynomial 0x8408, complemented at the end).
uint16_t SiemensFcs16(const uint8_t* data, size_t length);

// The data frame for one OBEX packet (at most 65535 bytes): packet length + 7 bytes.
std::vector<uint8_t> SiemensDataFrame(uint8_t sequence, const uint8_t* packet, size_t length);

// `data` cut into link frames of at most SiemensLinkChunkMax bytes, back to back.
std::vector<uint8_t> SiemensLinkFrames(const uint8_t* data, size_t length, uint8_t type = SiemensLinkData);

// Takes the phone's answer apart as it arrives: the acknowledgement link frame,
// then the link frames of its data frame. Bytes that cannot start a link frame
// (line noise, a stray "OK") are skipped until a header whose check byte fits.
// Every length is bounded: nothing is copied beyond the data frame that the
// answer's own length field announces, and the check bytes are verified.
//
// Feed it at most Wanted() bytes at a time, so that it never takes bytes past the
// end of the link frame it is in.
class TSiemensReceiver {
public:
    enum class TState {
        AwaitAck,    // nothing of the answer yet
        AwaitData,   // acknowledged; collecting the data frame
        Complete,    // Response() holds the OBEX answer
        Failed,      // Result() tells why
    };

    TSiemensReceiver();
    void Reset();

    // How many bytes may be fed next (at least 1 until Complete or Failed).
    size_t Wanted() const;
    TState Feed(const uint8_t* data, size_t count);
    TState State() const { return state_; }

    // Complete: the length of the OBEX answer. Failed:
    // OBEXResult_TransportFailed (0) when the phone did not acknowledge,
    // OBEXResult_BadPacketLength for an answer shorter than its own header,
    // OBEXResult_ConnectionError for a damaged frame (check bytes, header, length mismatch).
    int32_t Result() const { return result_; }
    const std::vector<uint8_t>& Response() const { return response_; }
    // A short reason when Failed, for the debug output.
    const std::string& Failure() const { return failure_; }
    // Bytes skipped while looking for a link header, and data bytes dropped after
    // the end of the data frame.
    size_t SkippedBytes() const { return skipped_; }
    size_t DroppedBytes() const { return dropped_; }

private:
    void TakeHeaderByte(uint8_t byte);
    void TakeChunkByte(uint8_t byte, bool first);
    void EndOfChunk();
    void Fail(int32_t result, const char* why);
    void Finish();

    TState state_ = TState::AwaitAck;
    // Link layer.
    uint8_t header_[3] = {};
    size_t headerHave_ = 0;
    size_t chunkLeft_ = 0;     // data bytes of the current link frame still to come
    size_t chunkTaken_ = 0;
    // Data-frame layer.
    std::vector<uint8_t> frame_;
    size_t frameNeed_ = SiemensDataHeaderSize + 3;   // until the OBEX length is known
    bool lengthKnown_ = false;
    std::vector<uint8_t> response_;
    int32_t result_ = 0;
    std::string failure_;
    size_t skipped_ = 0;
    size_t dropped_ = 0;
};
