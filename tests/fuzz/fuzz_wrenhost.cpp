// Wrenhost's request dispatcher over arbitrary requests from a pipe client: every
// reply is a well-formed reply within the pipe's data limit (or the twelve zero
// bytes of a request it refuses), whatever the fields claim. The input is a run of
// requests, each preceded by its length (2 bytes, little-endian), all sent to one
// host so that ports and lists carry state from one request to the next.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "unit/widcomm_fake_kit.h"
#include "widcomm/wrenhost_dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFakeKit kit;
    TFakeDeviceRegistry registry;
    for (int i = 0; i < 3; ++i) {
        TRegistryDeviceKey key;
        key.keyName = "00:12:37:01:aa:0" + std::to_string(i);
        key.opened = true;
        key.hasLinkKey = true;
        key.hasName = true;
        key.name = std::string(800, 'n');
        registry.keys.push_back(key);
    }
    THostServices services;
    services.kit = &kit;
    services.registry = &registry;
    THostDispatcher host(services);
    size_t offset = 0;
    int round = 0;
    while (offset + 2 <= size && round++ < 64) {
        const size_t length = std::min<size_t>(size_t{data[offset]} | (size_t{data[offset + 1]} << 8), size - offset - 2);
        offset += 2;
        // The request in a buffer of its own size, so a read past it is caught.
        std::vector<uint8_t> request(data + offset, data + offset + length);
        offset += length;
        const std::vector<uint8_t> reply = host.Dispatch(request.data(), request.size());
        FUZZ_CHECK(reply.size() >= kHostHeaderSize);
        FUZZ_CHECK(reply.size() <= kHostHeaderSize + kHostMaxReplyData);
        THostReply parsed;
        const bool wellFormed = ParseHostReply(reply.data(), reply.size(), parsed);
        FUZZ_CHECK(wellFormed || reply == std::vector<uint8_t>(kHostHeaderSize, 0));
        if (wellFormed && request.size() >= 4 && parsed.reply != 0) {
            uint32_t command;
            std::memcpy(&command, request.data(), 4);
            FUZZ_CHECK(parsed.reply == kHostReplyBase + command);
        }
        // The kit delivers a little data to the newest port now and then.
        if (kit.state.portEvents != nullptr && length % 3 == 0) {
            const uint8_t block[7] = {1, 2, 3, 4, 5, 6, 7};
            kit.state.portEvents->OnDataReceived(block, sizeof block);
        }
    }
    return 0;
}
