// The transfer batch against BlueZ obexd: a nested folder uploaded and downloaded
// again through the worker thread, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/transfer/transfer_batch.h"
#include "common/text_convert.h"
#include "e2e/e2e_support.h"
#include "obex/obex_client.h"
#include "obex/result_text.h"
#include "transport/obex_transport_tcp.h"

namespace {

namespace fs = std::filesystem;

// Uploads a nested folder to a BlueZ obexd peer and downloads it again, then checks the peer's
// file set, the downloaded file set and each file's bytes. TPlainHost lets the batch run with no
// user interface. It keeps log lines for failure messages, passes commands and tasks to the
// connection worker, and answers prompts and progress calls without effect. The client connects
// and opens the OBEX session on this thread before the worker and batch are built over it. Both
// transfers share one progress object.
class TPlainHost : public TTransferHost {
public:
    explicit TPlainHost(TOBEXConnThread& worker) : worker_(worker) {}
    void LogText(const std::u16string& text) override { lines.push_back(Utf16ToUtf8(text)); }
    void LogResult(OBEXResult result) override { lines.push_back("= " + ResultLogText(result)); }
    OBEXResult RunCommand(TOBEXConnRequest request) override { return worker_.RunCommand(std::move(request), nullptr); }
    OBEXResult RunTask(std::function<OBEXResult()> task) override { return worker_.RunTask(std::move(task), nullptr); }
    void ShowProgress() override {}
    void CloseProgress() override {}
    void DispatchMessages() override {}
    // Sleep returns at once and the tick count stays at zero, so any wait the batch asks of the
    // host ends immediately.
    void Sleep(uint32_t) override {}
    uint32_t TickCount() override { return 0; }
    // Every confirmation is answered yes, so no prompt can stop the batch.
    bool Confirm(const std::u16string&, const std::u16string&) override { return true; }
    std::vector<std::string> lines;

private:
    TOBEXConnThread& worker_;
};

// Lists only regular files, as paths relative to root with forward slashes, sorted. Folders are
// left out, so an empty file is counted but an empty folder would not be.
std::vector<std::string> FilesUnder(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(TransferBatchObexd, ANestedFolderGoesUpAndComesBackByteForByte) {
    e2e::ObexdPeer peer;
    ASSERT_EQ("", peer.Start());
    e2e::ScratchDir scratch("vantrel-batch-obexd");
    const std::string top = scratch / "up/tree";
    fs::create_directories(top + "/sub/deeper");
    const std::vector<std::pair<std::string, size_t>> files = {
        {"a.txt", 11}, {"sub/b.bin", 300000}, {"sub/deeper/c.bin", 70000}, {"sub/empty.txt", 0}};
    // Seeds run from 1 to 4 in list order, one for each file.
    uint64_t seed = 1;
    for (const auto& [name, size] : files) e2e::WriteFile(top + "/" + name, e2e::RandomBytes(size, seed++));

    TOBEXClient client;
    auto owned = std::make_unique<TOBEXTransportTCP>(&client);
    TOBEXTransportTCP* tcp = owned.get();
    ASSERT_EQ(0, client.SetTransport(std::move(owned)));
    ASSERT_EQ(0, client.SetService(OBEXService_FolderBrowsing));
    ASSERT_EQ(0, tcp->SetAddress("127.0.0.1:" + std::to_string(peer.FtpPort())));
    ASSERT_EQ(0, tcp->Connect());
    ASSERT_EQ(0xA0, client.Connect(0x8000, ""));

    TOBEXConnThread worker(client);
    TTransferProgress progress;
    worker.SetProgressCallback([&](int64_t total, int64_t done, int32_t bytes, uint8_t stage) {
        return progress.Callback(total, done, bytes, stage);
    });
    TPlainHost host(worker);
    TTransferBatch batch(client, host, progress);

    // tree, sub, deeper and the four files.
    EXPECT_EQ(7, batch.PutPaths({Utf8ToUtf16(top)}, Utf8ToUtf16(scratch / "up"))) << Joined(host.lines);
    // Both directions count seven items, and these four files must appear on each side.
    const std::vector<std::string> expected = {"a.txt", "sub/b.bin", "sub/deeper/c.bin", "sub/empty.txt"};
    EXPECT_EQ(expected, FilesUnder(peer.Root() + "/tree"));

    const std::string down = scratch / "down";
    fs::create_directories(down);
    // The download selects the uploaded folder as a single folder entry, named as it is stored on
    // the peer.
    TFolderListItem folder;
    folder.Kind = fikFolder;
    folder.Name = u"tree";
    EXPECT_EQ(7, batch.GetSelection({folder}, Utf8ToUtf16(down))) << Joined(host.lines);
    EXPECT_EQ(expected, FilesUnder(down + "/tree"));
    for (const std::string& name : expected) {
        std::vector<uint8_t> sent, back;
        ASSERT_TRUE(e2e::ReadFile(top + "/" + name, sent));
        ASSERT_TRUE(e2e::ReadFile(down + "/tree/" + name, back));
        EXPECT_TRUE(sent == back) << name;
    }
    // After both batches the client must be back at the peer's root folder.
    EXPECT_EQ(u"", client.CurrentPath());
    client.Disconnect();
}

}  // namespace
