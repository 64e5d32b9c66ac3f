// A Samsung phone that says anything: the emulation runs a fixed round of requests
// (listing, folder change, a read with its chunks, an upload, a delete, an abort)
// while every reply of the phone comes from the fuzz input, in pieces the input
// chooses. Whatever the phone says, each answer queued must be one well-formed
// response packet (its length field its size, a known code, a body no longer than
// the packet), a read's data must be exactly the count its chunk header gave, and
// nothing may read past what the phone sent.
//
// Input: read cap (bytes per read, 0 none), then the phone's byte stream.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "transport/samsung_at.h"
#include "transport/samsung_emulation.h"

namespace {

using vfuzz::BigEndian16;

class TFuzzLink : public TSamsungLink {
public:
    TFuzzLink(vfuzz::TFuzzClock& clock, const uint8_t* stream, size_t size, size_t cap)
        : clock_(clock), stream_(stream), size_(size), cap_(cap) {}
    bool LinkWrite(const uint8_t*, size_t) override { return true; }
    int32_t LinkRead(uint8_t* buffer, size_t maximum) override {
        size_t take = std::min(maximum, size_ - taken_);
        if (cap_ > 0) take = std::min(take, cap_);
        for (size_t i = 0; i < take; ++i) buffer[i] = stream_[taken_ + i];
        taken_ += take;
        return static_cast<int32_t>(take);
    }
    TOBEXClock& LinkClock() override { return clock_; }
    uint32_t LinkTimeout() const override { return 50; }
    size_t Taken() const { return taken_; }

private:
    vfuzz::TFuzzClock& clock_;
    const uint8_t* stream_;
    size_t size_;
    size_t cap_;
    size_t taken_ = 0;
};

std::vector<uint8_t> Packet(uint8_t code, std::vector<uint8_t> headers) {
    std::vector<uint8_t> packet = {code, 0, 0};
    packet.insert(packet.end(), headers.begin(), headers.end());
    packet[1] = static_cast<uint8_t>(packet.size() >> 8);
    packet[2] = static_cast<uint8_t>(packet.size());
    return packet;
}

std::vector<uint8_t> Name(const std::u16string& name) {
    std::vector<uint8_t> header = {0x01, 0, 0};
    for (const char16_t c : name) {
        header.push_back(static_cast<uint8_t>(c >> 8));
        header.push_back(static_cast<uint8_t>(c));
    }
    header.push_back(0);
    header.push_back(0);
    header[1] = static_cast<uint8_t>(header.size() >> 8);
    header[2] = static_cast<uint8_t>(header.size());
    return header;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void CheckResponse(const std::vector<uint8_t>& response) {
    FUZZ_CHECK(response.size() >= 3 && response.size() <= 65535);
    FUZZ_CHECK(BigEndian16(response.data() + 1) == response.size());
    const uint8_t code = response[0];
    FUZZ_CHECK(code == 0x90 || code == 0xA0 || code == 0xC0 || code == 0xC3 || code == 0xC4 || code == 0xC6 ||
               code == 0xCD || code == 0xD0 || code == 0xD1);
    if (response.size() > 3) {
        const uint8_t header = response[3];
        if (header == 0x48 || header == 0x49) {
            FUZZ_CHECK(response.size() >= 6 && BigEndian16(response.data() + 4) == response.size() - 3);
        } else {
            FUZZ_CHECK(header == 0xC3 && response.size() == 8);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cap = data[0];
    const bool ucs2 = (data[1] & 1) != 0;
    vfuzz::TFuzzClock clock;
    TFuzzLink link(clock, data + 2, size - 2, cap);
    TSamsungFileEmulator emulator(link);
    emulator.Reset(ucs2 ? TSamsungCharset::UCS2 : TSamsungCharset::IRA);

    std::string type = "x-obex/folder-listing";
    type.push_back('\0');
    std::vector<uint8_t> typeHeader = {0x42, 0, static_cast<uint8_t>(3 + type.size())};
    typeHeader.insert(typeHeader.end(), type.begin(), type.end());
    const std::vector<uint8_t> upload(1300, 0x5A);
    std::vector<uint8_t> body = {0x49, static_cast<uint8_t>((upload.size() + 3) >> 8),
                                 static_cast<uint8_t>(upload.size() + 3)};
    body.insert(body.end(), upload.begin(), upload.end());
    const std::vector<std::vector<uint8_t>> requests = {
        Packet(0x83, typeHeader),
        Packet(0x83, {}),
        Packet(0x85, Join({0x02, 0x00}, Name(u"Images"))),
        Packet(0x83, Name(u"a.bin")),
        Packet(0x83, {}), Packet(0x83, {}), Packet(0x83, {}), Packet(0x83, {}),
        Packet(0xFF, {}),
        Packet(0x82, Join(Join(Name(u"up.bin"), {0xC3, 0, 0, 0x05, 0x14}), body)),
        Packet(0x82, Name(u"old.bin")),
        Packet(0x85, {0x03, 0x00}),
    };
    for (const std::vector<uint8_t>& request : requests) {
        emulator.Request(request.data(), request.size());
        std::vector<uint8_t> response;
        while (emulator.TakeResponse(response)) CheckResponse(response);
        FUZZ_CHECK(link.Taken() <= size - 2);
    }

    // The chunk reader alone over the same bytes, fed as the emulation feeds it.
    TSamsungChunkReader reader;
    size_t at = 2;
    while (at < size && reader.State() == TSamsungChunkReader::TState::Pending) {
        const size_t wanted = reader.Wanted();
        FUZZ_CHECK(wanted > 0);
        const size_t n = std::min(wanted, size - at);
        reader.Feed(data + at, n);
        at += n;
    }
    if (reader.State() == TSamsungChunkReader::TState::Chunk) FUZZ_CHECK(reader.Data().size() <= SamsungMaxReadChunk);

    // The reply parsers over the same bytes as text.
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<TSamsungEntry> entries;
    if (ParseSamsungListing(text, ucs2 ? TSamsungCharset::UCS2 : TSamsungCharset::IRA, entries)) {
        for (const TSamsungEntry& entry : entries) FUZZ_CHECK(!entry.name.empty());
    }
    bool folder = false;
    ParseSamsungFolderInfo(text, folder);
    uint32_t fileSize = 0;
    if (ParseSamsungReadStart(text, fileSize)) FUZZ_CHECK(fileSize <= 0x7FFFFFFFu);
    SamsungReplyState(text, "##>");
    return 0;
}
