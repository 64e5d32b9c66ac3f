// The OBEX wire format: packet frame, header writers and readers, the service
// table and the time text. Pure functions over byte buffers; no I/O, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/text_convert.h"
#include "common/vantrel_types.h"

// Operation codes (the high bit is the final bit).
constexpr uint8_t OBEXOp_Connect = 0x80;
constexpr uint8_t OBEXOp_Disconnect = 0x81;
constexpr uint8_t OBEXOp_Put = 0x02;
constexpr uint8_t OBEXOp_PutFinal = 0x82;
constexpr uint8_t OBEXOp_GetFinal = 0x83;
constexpr uint8_t OBEXOp_SetPath = 0x85;
constexpr uint8_t OBEXOp_Action = 0x86;
constexpr uint8_t OBEXOp_Abort = 0xFF;

// Header identifiers.
constexpr uint8_t OBEXHeader_Name = 0x01;
constexpr uint8_t OBEXHeader_Description = 0x05;
constexpr uint8_t OBEXHeader_DestName = 0x15;
constexpr uint8_t OBEXHeader_Type = 0x42;
constexpr uint8_t OBEXHeader_Time = 0x44;
constexpr uint8_t OBEXHeader_Target = 0x46;
constexpr uint8_t OBEXHeader_Body = 0x48;
constexpr uint8_t OBEXHeader_EndOfBody = 0x49;
constexpr uint8_t OBEXHeader_Who = 0x4A;
constexpr uint8_t OBEXHeader_AppParameters = 0x4C;
constexpr uint8_t OBEXHeader_AuthChallenge = 0x4D;
constexpr uint8_t OBEXHeader_AuthResponse = 0x4E;
constexpr uint8_t OBEXHeader_ActionId = 0x94;
constexpr uint8_t OBEXHeader_Length = 0xC3;
constexpr uint8_t OBEXHeader_TimeSeconds = 0xC4;
constexpr uint8_t OBEXHeader_ConnectionId = 0xCB;

constexpr int OBEXMaxPacket = 65535;      // the 16-bit length field's limit
constexpr int OBEXMinMaxPacket = 255;     // smallest maximum packet a peer may offer
constexpr int OBEXMaxIndexedHeaders = 255;

// A request under construction: a caller-owned buffer with its capacity and the
// running position. Writers never pass the capacity; a write that would not fit
// sets `overflow` and writes nothing, so the builder can refuse the request
// (OBEXResult_BufferOverflow) before anything is sent.
struct TPacketWriter {
    uint8_t* buffer = nullptr;
    int capacity = 0;
    int position = 0;
    bool overflow = false;

    TPacketWriter(uint8_t* buf, int cap) : buffer(buf), capacity(cap) {}
    int Room() const { return capacity - position; }
    bool Reserve(int count);               // false (and overflow set) when count bytes do not fit
    void Byte(uint8_t value);
    void Word(uint16_t value);             // big-endian
    void Bytes(const uint8_t* data, int count);
};

// Starts a packet: operation code at 0, position 3 (the length is patched by FinishPacket).
void BeginPacket(TPacketWriter& w, uint8_t opcode);
// CONNECT: code, version 0x10, flags 0, maximum packet length; position 7.
void BeginConnectPacket(TPacketWriter& w, uint16_t maxPacketLength);
// SETPATH: code, flags, constants 0x00; position 5.
void BeginSetPathPacket(TPacketWriter& w, uint8_t flags);
// Patches bytes 1-2 with the position reached. Returns the packet length, or
// OBEXResult_BufferOverflow when any write overflowed or the packet passes 65535 bytes.
int FinishPacket(TPacketWriter& w);

void AppendUnicodeHeader(TPacketWriter& w, uint8_t id, const std::u16string& text);
void AppendTextHeader(TPacketWriter& w, uint8_t id, const std::string& text, bool terminator);
void AppendByteSeqHeader(TPacketWriter& w, uint8_t id, const uint8_t* bytes, int count);
void AppendConnectionId(TPacketWriter& w, const uint8_t connectionId[4]);
void AppendLength(TPacketWriter& w, uint32_t value);
void AppendTime(TPacketWriter& w, const TSystemTime& time);
void AppendByteHeader(TPacketWriter& w, uint8_t id, uint8_t value);   // 1-byte value header (Action Identifier)

// One header found by IndexHeaders.
struct THeaderRef {
    uint8_t id = 0;
    int offset = 0;   // of the identifier byte, within the packet
};
struct THeaderIndex {
    int count = 0;
    THeaderRef entries[OBEXMaxIndexedHeaders];
};

// Walks the headers of `packet` (of `length` bytes) from `start`. Returns the number
// of headers, or -1 when the packet is malformed: a Unicode or byte-sequence header
// whose length is below 3 or runs past the packet, a fixed-size header cut short,
// or a 256th header. On -1 the index is left empty.
int IndexHeaders(const uint8_t* packet, int length, int start, THeaderIndex& index);
// Offset of the first header `id` at or after `start`, or -1 (also when the walk
// meets a malformed header before it).
int FindHeader(uint8_t id, const uint8_t* packet, int length, int start);

// Readers for a header at `offset` of a packet whose headers indexed (so the header
// lies inside the packet). None reads outside the header.
int HeaderTotalLength(const uint8_t* packet, int offset);           // 2, 5 or the 16-bit length
const uint8_t* HeaderData(const uint8_t* packet, int offset);       // first data byte of a byte-sequence/Unicode header
int HeaderDataLength(const uint8_t* packet, int offset);            // length - 3 for byte sequences and Unicode
uint32_t ReadHeaderUInt32(const uint8_t* packet, int offset);       // 4-byte value headers
std::u16string ReadUnicodeHeader(const uint8_t* packet, int offset);

// "%.4d%.2d%.2dT%.2d%.2d%.2dZ"
std::string FormatObexTime(const TSystemTime& time);
// All zero when the text is not a time; a time outside the calendar (month 13,
// day 40, hour 25...) is no time either.
TSystemTime ParseObexTime(const std::string& text);

const char* ResponseText(uint8_t code);
// The connection manager's caption; empty for SyncML (not listed) and unknown values.
const char* ServiceCaption(TOBEXService service);
const char* ServiceName(uint8_t service);
bool ServiceClassUuid(uint8_t service, TGuid& uuid);
// The CONNECT Target bytes of a service; empty for Object Push and unknown values.
std::string ServiceTarget(TOBEXService service);

// Cuts `text` at each `separator`; once the list holds maxCount - 1 entries the rest
// (separators included) is the last entry. maxCount <= 0: no limit. An empty text
// gives an empty list; an empty separator gives the whole text as one entry.
void SplitText(const std::string& separator, const std::string& text,
               std::vector<std::string>& list, int maxCount);

