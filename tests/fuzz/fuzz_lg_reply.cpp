// LG phone replies: the frame unstuffer and the reply readers over arbitrary
// bytes, then the OBEX server over LG answering a fixed session of client
// requests from phone replies cut out of the input. No crash, no read outside a
// reply, every reader's result inside its message, and every OBEX response a
// whole packet of its own stated length.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cable/lg_emulation.h"
#include "fuzz_support.h"
#include "obex/obex_packet.h"
#include "transport/lg_protocol.h"

namespace {

void ReadersStayInside(const uint8_t* data, size_t size) {
    std::vector<uint8_t> unstuffed;
    if (LGUnstuffFrame(data, size, unstuffed)) FUZZ_CHECK(unstuffed.size() <= size);

    std::vector<TLGEntry> entries;
    if (LGReadListing(data, size, entries)) {
        size_t characters = 0;
        for (const TLGEntry& e : entries) {
            FUZZ_CHECK(!e.name.empty());
            characters += e.name.size();
        }
        FUZZ_CHECK(characters * 2 <= size);
    }
    TLGEntryInfo info;
    if (LGReadEntryInfo(data, size, info)) FUZZ_CHECK(size >= 37);
    TLGReadReply read;
    if (LGReadData(data, size, read)) {
        FUZZ_CHECK(read.dataOffset <= size);
        FUZZ_CHECK(read.dataOffset + read.dataLength == size);
    }
    // Stuffing and framing what came in gives it back whole.
    const auto frames = LGSplitFrames(LGStuff(data, size));
    std::vector<uint8_t> back;
    for (const auto& frame : frames) {
        FUZZ_CHECK(frame.size() <= LGFrameChunk + 2);
        FUZZ_CHECK(LGUnstuffFrame(frame.data(), frame.size(), back));
    }
    FUZZ_CHECK(back.size() == size && std::equal(back.begin(), back.end(), data));
}

// Replies cut from the input: a 16-bit length (big-endian), then that many bytes;
// the input's end is a phone that stopped answering.
class TInputPhone : public TLGMessageLink {
public:
    TInputPhone(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) override {
        FUZZ_CHECK(request.size() >= LGHeaderSize && request.size() <= LGMaxMessage);
        FUZZ_CHECK(request[0] == LGFrameStart);
        FUZZ_CHECK((request[6] | (request[7] << 8)) == static_cast<int>(request.size()));
        if (at_ + 2 > size_) return false;
        const size_t length = vfuzz::BigEndian16(data_ + at_);
        at_ += 2;
        const size_t take = std::min(length, size_ - at_);
        reply.assign(data_ + at_, data_ + at_ + take);
        at_ += take;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::vector<uint8_t> Request(uint8_t code, const std::function<void(TPacketWriter&)>& headers, bool connect = false,
                             int setPathFlags = -1) {
    std::vector<uint8_t> buffer(65535);
    TPacketWriter w(buffer.data(), static_cast<int>(buffer.size()));
    if (connect)
        BeginConnectPacket(w, 0x2000);
    else if (setPathFlags >= 0)
        BeginSetPathPacket(w, static_cast<uint8_t>(setPathFlags));
    else
        BeginPacket(w, code);
    if (headers) headers(w);
    buffer.resize(static_cast<size_t>(FinishPacket(w)));
    return buffer;
}

void SessionOverReplies(const uint8_t* data, size_t size) {
    TInputPhone phone(data, size);
    TLGEmulation emulation(phone);
    const uint8_t body[] = {1, 2, 3, 4, 5};
    const std::vector<std::vector<uint8_t>> session = {
        Request(0x80, nullptr, true),
        Request(0x83, [](TPacketWriter& w) { AppendTextHeader(w, 0x42, "x-obex/folder-listing", true); }),
        Request(0x85, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"Images"); }, false, 2),
        Request(0x83, [](TPacketWriter& w) { AppendTextHeader(w, 0x42, "x-obex/folder-listing", true); }),
        Request(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"a.jpg"); }),
        Request(0x83, nullptr),
        Request(0x83, nullptr),
        Request(0xFF, nullptr),
        Request(0x82,
                [&](TPacketWriter& w) {
                    AppendUnicodeHeader(w, 0x01, u"b.jpg");
                    AppendLength(w, sizeof body);
                    AppendByteSeqHeader(w, 0x49, body, sizeof body);
                }),
        Request(0x82, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"b.jpg"); }),
        Request(0x85, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"New"); }, false, 0),
        Request(0x81, nullptr),
    };
    std::vector<uint8_t> response(65535);
    for (const auto& request : session) {
        emulation.HandleRequest(request.data(), request.size());
        const int32_t n = emulation.TakeResponse(response.data());
        FUZZ_CHECK(n == 0 || (n >= 3 && n <= 65535));
        if (n > 0) FUZZ_CHECK(((response[1] << 8) | response[2]) == n);
        FUZZ_CHECK(emulation.WaitingResponses() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadersStayInside(data, size);
    SessionOverReplies(data, size);
    return 0;
}
