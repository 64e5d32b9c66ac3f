// The transport's packet cutter over a medium that delivers a byte stream in pieces
// the fuzz input chooses, with silences, capped reads, a peer that closes and a
// link that drops. ReceivePacket runs until it fails; every packet it returns must
// be exactly the next packet of the stream, as long as its own length field says.
//
// Input: flags, time-out, read cap, schedule length n, n schedule steps, stream.
//   flags: 0x01 the medium counts waiting bytes, 0x02 the peer closes after the
//          stream, 0x04 step 0xFF drops the link, 0x08 through ReceiveResponse
//   read cap: 0 none; 1-0xBF bytes; 0xC0-0xFF (cap - 0xBF) KiB per ReadRaw
//   steps: one per millisecond (the first before the first read), cycled; 0 silence,
//          1-0xBF that many bytes arrive, 0xC0-0xFE (step - 0xBF) KiB. No steps: the
//          whole stream is there from the start.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "obex/obex_packet.h"

namespace {

using vfuzz::BigEndian16;

size_t StepBytes(uint8_t step) {
    if (step < 0xC0) return step;
    return static_cast<size_t>(step - 0xBF) * 1024;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = data[0];
    const uint32_t timeout = data[1];
    const uint8_t cap = data[2];
    const size_t steps = std::min<size_t>(data[3], size - 4);
    const uint8_t* schedule = data + 4;
    const uint8_t* stream = schedule + steps;
    const size_t streamSize = size - 4 - steps;
    const bool mayDrop = (flags & 0x04) != 0;
    const bool viaResponse = (flags & 0x08) != 0;

    vfuzz::TFuzzClock clock;
    vfuzz::TFuzzMedium medium(nullptr, clock, stream, streamSize);
    medium.countsBytes = (flags & 0x01) != 0;
    medium.closedAtEnd = (flags & 0x02) != 0;
    medium.readCap = static_cast<int32_t>(StepBytes(cap));
    medium.SetTimeout(timeout);
    medium.Connect();

    size_t nextStep = 0;
    bool dropped = false;
    size_t takenAtDrop = 0;
    // The bytes that had arrived when the cutter last went to wait: whatever came
    // before that it had the chance to read.
    size_t arrivedBeforeWait = 0;
    auto step = [&] {
        const uint8_t s = schedule[nextStep];
        nextStep = (nextStep + 1) % steps;
        if (s == 0xFF && mayDrop) {
            if (!dropped) {
                dropped = true;
                takenAtDrop = medium.Taken();
                medium.NotifyLinkLost();
            }
            return;
        }
        medium.Arrive(StepBytes(s));
    };
    if (steps == 0) {
        medium.Arrive(streamSize);
    } else {
        step();
        clock.onTick = [&] {
            arrivedBeforeWait = medium.Arrived();
            step();
        };
    }

    static std::vector<uint8_t> destination(OBEXMaxPacket);
    for (;;) {
        const size_t position = medium.Taken();
        arrivedBeforeWait = medium.Arrived();
        const bool droppedBefore = dropped;
        const int32_t result = viaResponse ? medium.ReceiveResponse(destination.data()) : medium.ReceivePacket();

        const size_t left = streamSize - position;
        const int own = left >= 3 ? BigEndian16(stream + position + 1) : -1;
        if (result > 0) {
            // Exactly the next packet, as long as its own length field, and not one
            // byte of the packet after it.
            FUZZ_CHECK(!dropped || droppedBefore);
            FUZZ_CHECK(own >= 3 && result == own && result <= OBEXMaxPacket);
            FUZZ_CHECK(static_cast<size_t>(result) <= left);
            FUZZ_CHECK(std::memcmp(medium.ReceiveBuffer(), stream + position, static_cast<size_t>(result)) == 0);
            if (viaResponse)
                FUZZ_CHECK(std::memcmp(destination.data(), stream + position, static_cast<size_t>(result)) == 0);
            FUZZ_CHECK(medium.Taken() == position + static_cast<size_t>(result));
            continue;
        }
        if (result == OBEXResult_BadPacketLength) {
            // Said as soon as the three frame bytes are in, before reading further.
            FUZZ_CHECK(own >= 0 && own < 3);
            FUZZ_CHECK(medium.Taken() == position + 3);
            break;
        }
        FUZZ_CHECK(result == -1);
        if (dropped && !droppedBefore) {
            // A dropped link ends the wait at once: nothing more is read.
            FUZZ_CHECK(medium.Taken() == takenAtDrop);
            break;
        }
        // Silence or the peer closing: only when the packet had not all arrived by the
        // time the cutter last waited. A packet that lay there whole is never lost.
        const size_t need = (own >= 3) ? position + static_cast<size_t>(own) : position + 3;
        FUZZ_CHECK(arrivedBeforeWait < need);
        break;
    }
    return 0;
}
