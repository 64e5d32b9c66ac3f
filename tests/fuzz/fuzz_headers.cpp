// The header walk over arbitrary packet bytes: IndexHeaders, FindHeader and every
// header reader on every indexed header. Besides "no read outside the packet"
// (ASan), the walk must tile the packet exactly, each reader must agree with the
// bytes it reads, and FindHeader must agree with the index.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "obex/obex_packet.h"

namespace {

using vfuzz::BigEndian16;

// Headers the client looks for in answers, plus one id of each encoding.
const uint8_t kLookedFor[] = {
    OBEXHeader_Name,          OBEXHeader_Type,         OBEXHeader_Time,      OBEXHeader_Body,
    OBEXHeader_EndOfBody,     OBEXHeader_Who,          OBEXHeader_AuthChallenge,
    OBEXHeader_AuthResponse,  OBEXHeader_ConnectionId, OBEXHeader_Length,    OBEXHeader_TimeSeconds,
    OBEXHeader_ActionId,
};

int FirstInIndex(const THeaderIndex& index, uint8_t id) {
    for (int i = 0; i < index.count; ++i)
        if (index.entries[i].id == id) return index.entries[i].offset;
    return -1;
}

// Reads every data byte of a header, so a header that reaches past the packet is an
// ASan report here rather than in some later consumer.
uint32_t TouchAll(const uint8_t* data, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum = sum * 31u + data[i];
    return sum;
}

void CheckHeader(const uint8_t* packet, int length, const THeaderRef& header) {
    const int offset = header.offset;
    FUZZ_CHECK(offset >= 0 && offset < length);
    FUZZ_CHECK(header.id == packet[offset]);
    const int total = HeaderTotalLength(packet, offset);
    FUZZ_CHECK(total >= 2 && total <= length - offset);
    switch (header.id & 0xC0) {
    case 0x80:
        FUZZ_CHECK(total == 2);
        break;
    case 0xC0: {
        FUZZ_CHECK(total == 5);
        const uint32_t value = ReadHeaderUInt32(packet, offset);
        const uint8_t* p = packet + offset + 1;
        FUZZ_CHECK(value == ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]));
        break;
    }
    default: {
        FUZZ_CHECK(total >= 3 && total == BigEndian16(packet + offset + 1));
        const int dataLength = HeaderDataLength(packet, offset);
        const uint8_t* data = HeaderData(packet, offset);
        FUZZ_CHECK(dataLength == total - 3);
        FUZZ_CHECK(data == packet + offset + 3);
        (void)TouchAll(data, dataLength);
        if ((header.id & 0xC0) == 0x00) {
            // Stops at the first zero character or the header's end; a lone
            // trailing byte is dropped.
            const std::u16string text = ReadUnicodeHeader(packet, offset);
            const size_t units = static_cast<size_t>(dataLength / 2);
            FUZZ_CHECK(text.size() <= units);
            for (size_t i = 0; i < text.size(); ++i)
                FUZZ_CHECK(text[i] == BigEndian16(data + 2 * i) && text[i] != 0);
            if (text.size() < units) FUZZ_CHECK(BigEndian16(data + 2 * text.size()) == 0);
        }
        break;
    }
    }
}

// FindHeader on a packet whose walk fails: it may still find a header that lies
// before the fault, but then everything up to that header must walk cleanly and
// hold no earlier header of that id.
void CheckFindOnMalformed(const uint8_t* packet, int length, int start, uint8_t id) {
    const int found = FindHeader(id, packet, length, start);
    if (found < 0) {
        FUZZ_CHECK(found == -1);
        return;
    }
    FUZZ_CHECK(found >= start && found < length && packet[found] == id);
    THeaderIndex before;
    const int count = IndexHeaders(packet, found, start, before);
    FUZZ_CHECK(count >= 0 && count < OBEXMaxIndexedHeaders);
    FUZZ_CHECK(FirstInIndex(before, id) == -1);
    THeaderRef ref;
    ref.id = id;
    ref.offset = found;
    CheckHeader(packet, length, ref);
}

void CheckWalk(const uint8_t* packet, int length, int start) {
    THeaderIndex index;
    const int count = IndexHeaders(packet, length, start, index);
    if (count < 0) {
        FUZZ_CHECK(count == -1 && index.count == 0);
        for (uint8_t id : kLookedFor) CheckFindOnMalformed(packet, length, start, id);
        if (start < length) CheckFindOnMalformed(packet, length, start, packet[start]);
        return;
    }
    FUZZ_CHECK(count == index.count && count <= OBEXMaxIndexedHeaders);

    // The headers tile the packet: each starts where the one before it ends, and the
    // last ends exactly at the packet's end.
    int next = start;
    for (int i = 0; i < index.count; ++i) {
        FUZZ_CHECK(index.entries[i].offset == next);
        CheckHeader(packet, length, index.entries[i]);
        next += HeaderTotalLength(packet, index.entries[i].offset);
    }
    FUZZ_CHECK(next == length);

    for (uint8_t id : kLookedFor)
        FUZZ_CHECK(FindHeader(id, packet, length, start) == FirstInIndex(index, id));
    // And every id the packet does hold (the first few, to keep the target fast).
    for (int i = 0; i < index.count && i < 16; ++i) {
        const uint8_t id = index.entries[i].id;
        FUZZ_CHECK(FindHeader(id, packet, length, start) == FirstInIndex(index, id));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    const int length = static_cast<int>(size);

    // The headers start after the frame: 3 bytes for most packets, 5 after SETPATH's
    // flags, 7 after CONNECT's version, flags and packet size; 0 for a bare header list.
    for (int start : {0, 3, 5, 7})
        if (start <= length) CheckWalk(data, length, start);

    // As the client walks an answer: bounded by the packet's own length field, in a
    // buffer of exactly that size so a read past the field's end is caught too.
    if (length >= 3) {
        const int own = BigEndian16(data + 1);
        if (own >= 3 && own < length) {
            const std::vector<uint8_t> packet(data, data + own);
            CheckWalk(packet.data(), own, 3);
        }
    }

    // Arguments that name no part of the packet are refused, never followed.
    THeaderIndex index;
    FUZZ_CHECK(IndexHeaders(data, length, length + 1, index) == -1);
    FUZZ_CHECK(IndexHeaders(data, length, -1, index) == -1);
    FUZZ_CHECK(FindHeader(OBEXHeader_Body, data, length, length + 1) == -1);
    return 0;
}
