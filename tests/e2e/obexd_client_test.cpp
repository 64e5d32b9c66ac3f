// The OBEX client itself (no command-line client in between) against BlueZ obexd:
// a download cancelled in the middle. obexd sends no answer to an ABORT in the
// middle of a GET, so the cancel must end quickly and leave no session behind in
// which a late answer could be read as another request's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/obex_stream.h"
#include "e2e/e2e_support.h"
#include "obex/obex_client.h"
#include "transport/obex_transport_tcp.h"

namespace {

class ObexdClient : public e2e::WithSharedObexd<::testing::Test> {
protected:
    void SetUp() override { ASSERT_EQ(startError_, ""); }

    // A client connected to obexd's file service with a 30 s time-out.
    void Open(TOBEXClient& client) {
        auto owned = std::make_unique<TOBEXTransportTCP>(&client);
        TOBEXTransportTCP* tcp = owned.get();
        ASSERT_EQ(client.SetTransport(std::move(owned)), 0);
        ASSERT_EQ(client.SetService(OBEXService_FolderBrowsing), 0);
        ASSERT_EQ(client.SetTimeout(30000), 0);
        ASSERT_EQ(tcp->SetAddress("127.0.0.1:" + std::to_string(peer_->FtpPort())), 0);
        ASSERT_EQ(tcp->Connect(), 0);
        ASSERT_EQ(client.Connect(0x8000, ""), 0xA0);
    }

};

TEST_F(ObexdClient, ACancelledDownloadEndsQuicklyAndTheNextSessionWorks) {
    const std::string name = "cancel_me.bin";
    e2e::WriteFile(peer_->Root() + "/" + name, e2e::RandomBytes(4 * 1024 * 1024, 8));
    const std::string small = "small.txt";
    e2e::WriteText(peer_->Root() + "/" + small, "still here");

    TOBEXClient client;
    Open(client);
    if (HasFatalFailure()) return;
    TMemoryStream stream;
    int packets = 0;
    const auto started = std::chrono::steady_clock::now();
    const OBEXResult result = client.GetObject(
        std::u16string(name.begin(), name.end()), stream,
        [&](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
            if (stage == ProgressStage_Packet && ++packets == 2) return ProgressVerdict_Cancel;
            return ProgressVerdict_Continue;
        },
        nullptr);
    const auto took = std::chrono::steady_clock::now() - started;

    // Answered: cancelled, and the session goes on. Silent (obexd's way): the session
    // is over, and nothing later can read the late answer.
    EXPECT_TRUE(result == OBEXResult_Cancelled || result == OBEXResult_ConnectionError) << result;
    if (result == OBEXResult_ConnectionError) {
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_LT(took, std::chrono::seconds(5)) << "the user must not wait for the time-out";
    EXPECT_LT(stream.Data().size(), 4u * 1024 * 1024);

    TOBEXClient next;
    Open(next);
    if (HasFatalFailure()) return;
    TMemoryStream text;
    EXPECT_EQ(next.GetObject(std::u16string(small.begin(), small.end()), text, nullptr, nullptr), 0xA0);
    EXPECT_EQ(std::string(text.Data().begin(), text.Data().end()), "still here");
    EXPECT_EQ(next.Disconnect(), 0xA0);
    std::filesystem::remove(peer_->Root() + "/" + name);
    std::filesystem::remove(peer_->Root() + "/" + small);
}

}  // namespace
