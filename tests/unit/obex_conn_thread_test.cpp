// The transfer worker on a real thread: each command's request on the wire (through
// the real client and a scripted peer), the parameter rules, the pump being called
// while the worker runs, the completion hook and the busy refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/transfer/obex_conn_thread.h"
#include "scratch_folder.h"
#include "test_peer.h"

namespace {

using namespace vtest;
namespace fs = std::filesystem;

// Shared trailing bytes that appear in the CONNECT request and in every expected request below, so
// changing them changes every expectation in this file.
const Bytes kWho = Hex("4A 00 05 'me'");
Bytes Name(const std::u16string& name) { return UnicodeHeader(0x01, name); }
Bytes Type(const std::string& type) { return ByteSeqHeader(0x42, Cat({Ascii(type), Hex("00")})); }
Bytes Params(const Bytes& params) { return ByteSeqHeader(0x4C, params); }
Bytes EndOfBody(const Bytes& data) { return ByteSeqHeader(0x49, data); }
Bytes Length(uint32_t value) { return U32Header(0xC3, value); }

// Each rig scripts the CONNECT exchange and connects at once, so every test starts with a
// connected client and a peer holding only the expectations the test adds afterwards.
struct TWorkerRig : TClientRig {
    TWorkerRig() {
        peer->Expect("CONNECT", Packet(0x80, {Hex("10 00 80 00"), FolderBrowsingTarget(), kWho}),
                     Packet(0xA0, {Hex("10 00 80 00"), ConnectionIdHeader()}));
        // Connect returns the first byte of the scripted reply, which is 0xA0 here.
        EXPECT_EQ(0xA0, client.Connect(0x8000, "me"));
    }
};

// A pump that counts its calls and waits a little for the worker each time.
struct TCountingPump {
    explicit TCountingPump(TOBEXConnThread& worker) : worker_(worker) {}
    // The returned function captures this, so the TCountingPump must outlive every call the worker
    // makes to the pump.
    TWorkerPump Pump() {
        return [this] {
            ++calls;
            // Each call blocks for up to 5 ms on the worker's completion instead of spinning, so
            // the call count grows with how long the worker runs; the at-least-three check in the
            // pump test relies on this.
            worker_.WaitForCompletion(5);
        };
    }
    int calls = 0;

private:
    TOBEXConnThread& worker_;
};

TEST(OBEXConnThread, EachCommandSendsItsRequestOnTheWorker) {
    ScratchFolder scratch("vantrel-worker-", &scratch);
    const fs::path folder = scratch.Path();
    WriteFile(folder / "up.txt", "HELLO");
    const std::u16string local = (folder / "down.bin").u16string();
    const Bytes cid = ConnectionIdHeader();
    const Bytes vcardParams = Hex("07 01 00 06 08 FF FF FF FF FF FF FF FF");
    // Static, so the factory lambdas can refer to it; one stream serves every case, which is why
    // each stream case rewinds it before building its request.
    static TMemoryStream uploadStream;
    // These two bytes become the expected body "BM" and the Length(2) header of the stream cases.
    uploadStream.Data().assign({'B', 'M'});
    static TOBEXObjectInfo sharpInfo;
    // The 7 set here is expected to reach the wire in the parameters of the
    // Delete-with-information case.
    sharpInfo.RegisterNumber = 7;

    // The request is a factory so that it is built fresh inside the loop, after the stream has
    // been rewound; reply is the scripted answer, and its first byte is the result RunCommand must
    // return.
    struct TCase {
        const char* name;
        TOBEXService service;
        std::function<TOBEXConnRequest()> request;
        Bytes expected;
        Bytes reply;
    };
    // The peer compares whole packets, so header order matters: the vCard and phonebook gets put
    // Type before Name, and the Message Access upload drops the name it was given.
    const TCase cases[] = {
        {"ccPut from a file", OBEXService_FolderBrowsing,
         [&] { return TOBEXConnRequest::Put((folder / "up.txt").u16string(), u"up.txt", nullptr); },
         Packet(0x82, {cid, Name(u"up.txt"), Length(5), kWho, EndOfBody(Ascii("HELLO"))}), Success()},
        {"ccPut from a stream keeps its name", OBEXService_FolderBrowsing,
         [&] { uploadStream.Rewind(); return TOBEXConnRequest::PutStream(uploadStream, u"s.bin", nullptr); },
         Packet(0x82, {cid, Name(u"s.bin"), Length(2), kWho, EndOfBody(Ascii("BM"))}), Success()},
        {"ccPut from a stream on Message Access: no name, upload parameters", OBEXService_MessageAccess,
         [&] { uploadStream.Rewind(); return TOBEXConnRequest::PutStream(uploadStream, u"dropped", nullptr); },
         Packet(0x82, {cid, Hex("01 00 03"), Length(2), Params(Hex("14 01 01 0B 01 00 0C 01 01")), kWho,
                       EndOfBody(Ascii("BM"))}),
         Success()},
        {"ccGet to a file", OBEXService_FolderBrowsing,
         [&] { return TOBEXConnRequest::Get(u"a.txt", local, nullptr); },
         Packet(0x83, {cid, Name(u"a.txt"), kWho}), Packet(0xA0, {EndOfBody(Ascii("DATA"))})},
        {"ccGetMessage", OBEXService_MessageAccess,
         [&] { return TOBEXConnRequest::GetMessage(u"2001", local); },
         Packet(0x83, {cid, Name(u"2001"), Type("x-bt/message"), kWho, Params(Hex("14 01 01 0A 01 01"))}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:BMSG"))})},
        {"ccDeleteMessage", OBEXService_MessageAccess,
         [&] { return TOBEXConnRequest::DeleteMessage(u"2001"); },
         Packet(0x82, {cid, Name(u"2001"), Type("x-bt/messageStatus"), kWho, Params(Hex("17 01 01 18 01 01")),
                       Hex("49 00 04 30")}),
         Success()},
        {"ccGetVCard", OBEXService_PhonebookAccess,
         [&] { return TOBEXConnRequest::GetVCard(u"3.vcf", local); },
         Packet(0x83, {cid, Type("x-bt/vcard"), Name(u"3.vcf"), Params(vcardParams), kWho}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:VCARD"))})},
        {"ccGetPhonebook", OBEXService_PhonebookAccess,
         [&] { return TOBEXConnRequest::GetPhonebook(u"telecom/pb.vcf", local); },
         Packet(0x83, {cid, Type("x-bt/phonebook"), Name(u"telecom/pb.vcf"), Params(vcardParams), kWho}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:VCARD"))})},
        {"ccDelete with a register number", OBEXService_SharpPCSoftware,
         [&] { return TOBEXConnRequest::Delete(u"a", &sharpInfo); },
         Packet(0x82, {cid, Name(u"a"), Params(Hex("00 04 00 00 00 07")), kWho}), Success()},
        {"ccDelete without information sends none", OBEXService_SharpPCSoftware,
         [&] { return TOBEXConnRequest::Delete(u"a", nullptr); },
         Packet(0x82, {cid, Name(u"a"), kWho}), Success()},
    };
    // Each case gets a fresh rig, connection and worker, so only the static stream and info carry
    // over between cases.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWorkerRig rig;
        // The service is set before the worker is built; it decides which headers a command
        // writes, as the two stream uploads show.
        ASSERT_EQ(0, rig.client.SetService(c.service));
        TOBEXConnThread worker(rig.client);
        // Atomic because the peer's Do action stores into it from whichever thread sends the
        // request.
        std::atomic<std::thread::id> ranOn{};
        rig.peer->Expect(c.name, c.expected, c.reply).Do([&] { ranOn = std::this_thread::get_id(); });
        TCountingPump pump(worker);
        // RunCommand blocks until the worker finishes and returns the reply's response byte, for
        // example 0xA0 for a success or for the scripted get replies.
        EXPECT_EQ(c.reply[0], worker.RunCommand(c.request(), pump.Pump()));
        // Finished shows that the single scripted request was consumed; otherwise the unmet
        // expectations are printed.
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
        // The request was sent from a thread other than the test's, so the command ran on the
        // worker.
        EXPECT_NE(std::this_thread::get_id(), ranOn.load());
        // Once RunCommand has returned, the worker is idle again.
        EXPECT_FALSE(worker.IsRunning());
    }
}

// Every factory sets what its command takes and clears the rest.
TEST(OBEXConnThread, ACommandCarriesOnlyItsOwnParameters) {
    // Only their addresses matter: each case checks whether the request holds a pointer, not what
    // it points to.
    TMemoryStream stream;
    TOBEXObjectInfo info;
    struct TCase {
        TOBEXConnRequest request;
        TOBEXConnCommand command;
        std::u16string first, second, handle;
        bool stream, info;
    };
    // Get swaps the order of names relative to Put (remote first, local second), GetStream leaves
    // the second name empty, and the message commands carry the handle in MessageHandle with an
    // empty first name.
    const TCase cases[] = {
        {TOBEXConnRequest::Put(u"L", u"R", &info), ccPut, u"L", u"R", u"", false, true},
        {TOBEXConnRequest::PutStream(stream, u"R", nullptr), ccPut, u"", u"R", u"", true, false},
        {TOBEXConnRequest::Get(u"R", u"L", &info), ccGet, u"R", u"L", u"", false, true},
        {TOBEXConnRequest::GetStream(u"R", stream, &info), ccGet, u"R", u"", u"", true, true},
        {TOBEXConnRequest::GetMessage(u"H", u"L"), ccGetMessage, u"", u"L", u"H", false, false},
        {TOBEXConnRequest::DeleteMessage(u"H"), ccDeleteMessage, u"", u"", u"H", false, false},
        {TOBEXConnRequest::GetVCard(u"1.vcf", u"L"), ccGetVCard, u"1.vcf", u"L", u"", false, false},
        {TOBEXConnRequest::GetPhonebook(u"telecom/pb.vcf", u"L"), ccGetPhonebook, u"telecom/pb.vcf", u"L", u"",
         false, false},
        {TOBEXConnRequest::Delete(u"R", nullptr), ccDelete, u"R", u"", u"", false, false},
    };
    for (const TCase& c : cases) {
        // Put and PutStream both trace as ccPut, and Get and GetStream both as ccGet, so the trace
        // alone does not tell those pairs apart.
        SCOPED_TRACE(static_cast<int>(c.command));
        EXPECT_EQ(c.command, c.request.Command);
        EXPECT_EQ(c.first, c.request.FirstName);
        EXPECT_EQ(c.second, c.request.SecondName);
        EXPECT_EQ(c.handle, c.request.MessageHandle);
        EXPECT_EQ(c.stream, c.request.Stream != nullptr);
        EXPECT_EQ(c.info, c.request.Info != nullptr);
        // No factory request carries a task; only RunTask requests do.
        EXPECT_FALSE(c.request.Task);
    }
}

TEST(OBEXConnThread, TheStartHookRunsOnTheWorkerBeforeItsFirstCommand) {
    TWorkerRig rig;
    std::atomic<std::thread::id> hookThread{};
    std::atomic<bool> hookDone{false};
    TOBEXConnThread worker(rig.client, [&] {
        hookThread = std::this_thread::get_id();
        hookDone = true;
    });
    TCountingPump pump(worker);
    std::atomic<std::thread::id> taskThread{};
    // Written by the task on the worker and read here only after RunTask has returned.
    bool hookBeforeTask = false;
    EXPECT_EQ(0xA0, worker.RunTask(
                        [&] {
                            taskThread = std::this_thread::get_id();
                            // Reading hookDone from inside the first task shows that the hook had
                            // already finished before the task began.
                            hookBeforeTask = hookDone;
                            return OBEXResult(0xA0);
                        },
                        pump.Pump()));
    EXPECT_TRUE(hookBeforeTask);
    // Hook and task ran on the same thread, and the next check shows that thread is not the
    // test's.
    EXPECT_EQ(taskThread.load(), hookThread.load());
    EXPECT_NE(std::this_thread::get_id(), hookThread.load());
}

TEST(OBEXConnThread, ThePumpRunsUntilTheWorkerSignalsAndTheHookWakesIt) {
    TWorkerRig rig;
    TOBEXConnThread worker(rig.client);
    std::atomic<int> hookCalls{0};
    std::atomic<std::thread::id> hookThread{};
    worker.SetCompletionHook([&] {
        ++hookCalls;
        hookThread = std::this_thread::get_id();
    });
    TCountingPump pump(worker);
    std::atomic<std::thread::id> taskThread{};
    const OBEXResult result = worker.RunTask(
        [&] {
            taskThread = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return OBEXResult(0xA0);
        },
        pump.Pump());
    EXPECT_EQ(0xA0, result);
    // 60 ms of work against 5 ms waits: the pump ran throughout, not once at the end.
    EXPECT_GE(pump.calls, 3);
    // The hook runs right after the completion is signalled, maybe after RunTask returned.
    const auto hookCount = [&](int wanted) {
        // The hook may run after RunTask returns, so this polls for up to about one second, in 1
        // ms steps, until the wanted count is reached.
        for (int i = 0; i < 1000 && hookCalls.load() < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return hookCalls.load();
    };
    EXPECT_EQ(1, hookCount(1));
    EXPECT_EQ(taskThread.load(), hookThread.load());
    EXPECT_NE(std::this_thread::get_id(), taskThread.load());

    // The same worker takes the next command; an empty pump waits on the signal alone.
    EXPECT_EQ(-1223, worker.RunTask([] { return OBEXResult(-1223); }, nullptr));
    EXPECT_EQ(2, hookCount(2));
    // Once the hook is taken away it is not called again.
    worker.SetCompletionHook(nullptr);
    EXPECT_EQ(0xA0, worker.RunTask([] { return OBEXResult(0xA0); }, nullptr));
    // Gives a stray hook call time to happen before the count is checked to be unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(2, hookCalls.load());
}

TEST(OBEXConnThread, ASecondCommandWhileOneRunsIsRefusedAsBusy) {
    TWorkerRig rig;
    TOBEXConnThread worker(rig.client);
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    // Start returns 0 at once while the task keeps the worker busy until release is set.
    ASSERT_EQ(0, worker.Start(TOBEXConnRequest::RunTask([&] {
        ++runs;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return OBEXResult(0xA0);
    })));
    EXPECT_TRUE(worker.IsRunning());
    // Start and RunTask are both refused with OBEXResult_Busy, and neither refused task runs,
    // which is why runs ends at 1.
    EXPECT_EQ(OBEXResult_Busy, worker.Start(TOBEXConnRequest::RunTask([&] { ++runs; return OBEXResult(0); })));
    EXPECT_EQ(OBEXResult_Busy, worker.RunTask([&] { ++runs; return OBEXResult(0); }, nullptr));
    release = true;
    while (!worker.IsDone()) worker.WaitForCompletion(10);
    EXPECT_EQ(0xA0, worker.Result());
    EXPECT_EQ(1, runs.load());
}

TEST(OBEXConnThread, TheProgressCallbackRunsOnTheWorkerAndItsCancelAbortsAPut) {
    TWorkerRig rig;
    TOBEXConnThread worker(rig.client);
    std::atomic<int> callbacks{0};
    // Starts true and is cleared if any callback runs on the test's own thread, the one stored in
    // window.
    std::atomic<bool> onWorker{true};
    const std::thread::id window = std::this_thread::get_id();
    worker.SetProgressCallback([&](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
        ++callbacks;
        if (std::this_thread::get_id() == window) onWorker = false;
        // Cancelling at the packet stage stops the upload after its first packet; other stages
        // continue.
        return stage == ProgressStage_Packet ? ProgressVerdict_Cancel : ProgressVerdict_Continue;
    });
    TMemoryStream big;
    // Far larger than any body in the earlier cases, so the upload cannot finish in the single
    // final request seen there.
    big.Data().assign(100000, 'x');
    // Matched on its first byte only, since the exact packet depends on how the client splits the
    // body.
    rig.peer->ExpectIf("first PUT packet", [](const Bytes& r) { return r[0] == 0x02; }, Hex("90 00 03"));
    // After the cancel the client sends an abort carrying the connection id and the shared
    // trailing bytes.
    rig.peer->Expect("ABORT", Packet(0xFF, {ConnectionIdHeader(), kWho}), Success());
    EXPECT_EQ(OBEXResult_Cancelled, worker.RunCommand(TOBEXConnRequest::PutStream(big, u"big", nullptr), nullptr));
    EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    // At least two callbacks ran: one before the packet stage's cancel and the cancelling one
    // itself.
    EXPECT_GE(callbacks.load(), 2);
    EXPECT_TRUE(onWorker.load());
}

}  // namespace
