// Helpers the link tests share, natively and under Wine: the environment the run
// scripts set, files of random bytes, a record of the connect stages, and a client
// connected over a transport the test made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "obex/obex_client.h"

namespace link_test {

// A variable of the environment; empty when it is not set.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same bytes for the same seed, so a failure can be repeated.
inline std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// ASCII text as wide text.
inline std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The stages a connect reported; with `giveUp` the user gives up at the first wait.
struct StageLog {
    std::vector<int32_t> stages;
    bool giveUp = false;
};
inline bool RecordStage(void* userData, int32_t stage) {
    auto* log = static_cast<StageLog*>(userData);
    log->stages.push_back(stage);
    return log->giveUp && stage == ConnectStage_Polling;
}

// Hands `transport` to the client for `service`, opens the link and connects OBEX
// over it: the link's failure, or the phone's answer to the OBEX connect.
template <class Transport>
OBEXResult ConnectOverTransport(TOBEXClient& client, std::unique_ptr<Transport> transport, TOBEXService service,
                                uint16_t maxPacket) {
    Transport* link = transport.get();
    EXPECT_EQ(client.SetTransport(std::move(transport)), 0);
    EXPECT_EQ(client.SetService(service), 0);
    EXPECT_EQ(client.SetTimeout(20000), 0);
    const int32_t connected = link->Connect();
    if (connected != 0) return connected;
    return client.Connect(maxPacket, "");
}

}  // namespace link_test
