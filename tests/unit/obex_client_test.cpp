// The OBEX client session against a scripted peer: the bytes it sends, how it reads
// the answers, and what it leaves behind when things go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/local_file.h"
#include "obex/folder_listing.h"
#include "obex/obex_packet.h"
#include "scoped_time_zone.h"
#include "scratch_folder.h"
#include "test_peer.h"

namespace {

using namespace vtest;
namespace fs = std::filesystem;

// Header builders for the ids used here: 0x01 Name as UTF-16 text, 0x48 Body, 0x49 End of Body,
// and 0xC3 Length as a four-byte number.
Bytes Name(const std::u16string& name) { return UnicodeHeader(0x01, name); }
Bytes Body(const Bytes& data) { return ByteSeqHeader(0x48, data); }
Bytes EndOfBody(const Bytes& data) { return ByteSeqHeader(0x49, data); }
Bytes Length(uint32_t value) { return U32Header(0xC3, value); }

// SETPATH with flags 02, so the server must not create the folder; SetPathCreate below sends 00,
// so it may. An empty name means the root.
Bytes SetPath(const std::u16string& name) {
    return Packet(0x85, {Hex("02 00"), ConnectionIdHeader(), Name(name)});
}
Bytes SetPathCreate(const std::u16string& name) {
    return Packet(0x85, {Hex("00 00"), ConnectionIdHeader(), Name(name)});
}
// SETPATH with flags 03, up one level without creating, and no Name: 0x0A = 10 bytes, made of 3 of
// frame, 2 of flags and constants, and 5 of Connection Id.
const Bytes kSetPathUp = Hex("85 00 0A 03 00 CB 00 00 00 01");
// A GET final carrying only the Connection Id, the request sent after each 0x90 answer; it has no
// Name.
const Bytes kContinuation = Hex("83 00 08 CB 00 00 00 01");
// ABORT, opcode 0xFF, with only the Connection Id.
const Bytes kAbort = Hex("FF 00 08 CB 00 00 00 01");
// A bare Not Found answer: three bytes with no headers.
const Bytes kNotFound = Hex("C4 00 03");

// The first GET of an object: Connection Id, then Name.
Bytes GetRequest(const std::u16string& name) { return Packet(0x83, {ConnectionIdHeader(), Name(name)}); }

// One progress call: total (-1 while unknown), bytes done, bytes of this packet, and the stage. In
// these tests stage 1 opens or announces the total, 0 reports data and 2 closes.
struct TProgressEvent {
    int64_t total;
    int64_t done;
    int32_t packet;
    uint8_t stage;
    // Defaulted equality lets whole event vectors be compared with EXPECT_EQ; the operator<< below
    // prints them on a mismatch.
    bool operator==(const TProgressEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TProgressEvent& e) {
    return out << "{" << e.total << "," << e.done << "," << e.packet << ",stage " << int(e.stage) << "}";
}

// Records every progress call and answers `verdict` once `when` calls were made.
struct TProgressLog {
    std::vector<TProgressEvent> events;
    // Zero-based index of the call that returns verdict. SIZE_MAX never matches, so by default
    // every call continues.
    size_t cancelAt = SIZE_MAX;
    uint8_t verdict = ProgressVerdict_Cancel;
    // Runs inside each call after the event is recorded, so it can see how many calls came before
    // or act on the client in the middle of an operation.
    std::function<void()> during;

    TOBEXProgressCallback Callback() {
        return [this](int64_t total, int64_t done, int32_t packet, uint8_t stage) -> uint8_t {
            events.push_back({total, done, packet, stage});
            if (during) during();
            // For cancelAt = 2, the third call returns verdict, and the client has to stop at that
            // packet.
            return events.size() - 1 == cancelAt ? verdict : ProgressVerdict_Continue;
        };
    }
    // Counts the events of one stage; the open and close counts show that each operation opens and
    // closes its progress once.
    size_t Count(uint8_t stage) const {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [&](const TProgressEvent& e) { return e.stage == stage; }));
    }
};

std::string Text(const TMemoryStream& stream) {
    return std::string(stream.Data().begin(), stream.Data().end());
}

// Each test starts connected. TearDown fails the test when a scripted exchange was not used, so a
// test must consume every Expect it adds.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { rig.Connect(); }
    void TearDown() override { EXPECT_TRUE(peer().Finished()) << "left: " << peer().Remaining(); }

    TScriptedPeer& peer() { return *rig.peer; }
    // Enters `path` as one SETPATH so a test starts below the root.
    void StartIn(const std::u16string& path) {
        // One SETPATH with the whole path as its Name, since ChangeFolder is called with
        // levelByLevel false.
        peer().Expect("start", SetPath(path), Success());
        ASSERT_EQ(0xA0, rig.client.ChangeFolder(path, false));
    }

    TClientRig rig;
};

// ---------------------------------------------------------------------------
// CONNECT

TEST(ClientConnect, SendsTargetStoresConnectionIdAndTakesTheSmallerPacketSize) {
    TClientRig rig;
    // The request is 0x1A = 26 bytes: 3 of frame, then version, flags and the asked size 0x8000,
    // then the 19-byte Target. The server answers with 0x0FFF and the Connection Id 12 34 56 78.
    rig.peer->Expect("CONNECT",
                     Cat({Hex("80 00 1A 10 00 80 00"), FolderBrowsingTarget()}),
                     Hex("A0 00 0C 10 00 0F FF CB 12 34 56 78"));
    ASSERT_EQ(0xA0, rig.client.Connect(0x8000, ""));
    EXPECT_TRUE(rig.client.IsConnected());
    // The smaller of the asked 0x8000 and the server's 0x0FFF.
    EXPECT_EQ(0x0FFF, rig.client.MaxPacketLength());
    ASSERT_TRUE(rig.client.HasConnectionId());

    // The token goes back in the byte order it came.
    rig.peer->Expect("DISCONNECT", Hex("81 00 08 CB 12 34 56 78"), Success());
    EXPECT_EQ(0xA0, rig.client.Disconnect());
    EXPECT_FALSE(rig.client.IsConnected());
    EXPECT_TRUE(rig.peer->Finished());
}

TEST(ClientConnect, WhoGoesIntoConnectAndEveryLaterRequest) {
    // Without a Target the server hands out no Connection Id, so the Who header 0x4A "me" takes
    // its place in CONNECT and in every later request.
    TClientRig rig(OBEXService_ObjectPush);
    rig.peer->Expect("CONNECT without Target", Hex("80 00 0C 10 00 04 00 4A 00 05 'me'"),
                     Hex("A0 00 07 10 00 04 00"));
    ASSERT_EQ(0xA0, rig.client.Connect(0x0400, "me"));
    EXPECT_FALSE(rig.client.HasConnectionId());
    // The root is a SETPATH with flags 02 and an empty Name, 01 00 03, followed here by Who: 0x0D
    // = 13 bytes.
    rig.peer->Expect("SETPATH root", Hex("85 00 0D 02 00 01 00 03 4A 00 05 'me'"), Success());
    EXPECT_EQ(0xA0, rig.client.SetPathRoot());
    rig.peer->Expect("DISCONNECT", Hex("81 00 08 4A 00 05 'me'"), Hex("C3 00 03"));
    // A refused DISCONNECT returns -1, yet the client still counts itself disconnected.
    EXPECT_EQ(-1, rig.client.Disconnect());
    EXPECT_FALSE(rig.client.IsConnected());
    EXPECT_TRUE(rig.peer->Finished());
}

TEST(ClientConnect, BadSuccessAnswersFailClearly) {
    struct TCase {
        const char* name;
        Bytes answer;
        OBEXResult expected;
        uint16_t maxPacket;   // when connected
    };
    // A success must hold the four fixed fields and headers that fit its length. In "headers that
    // do not index", the length 0x0A leaves only CB 00 00, three of the five bytes a Connection Id
    // needs. A server packet size of 0xFE is refused, and 0xFF, 255, is the smallest one taken. A
    // refusal code comes back as it is.
    const TCase cases[] = {
        {"bare 3-byte success", Hex("A0 00 03"), OBEXResult_BadPacketLength, 0},
        {"success cut inside the fixed fields", Hex("A0 00 06 10 00 01"), OBEXResult_BadPacketLength, 0},
        {"server packet size below 255", Hex("A0 00 07 10 00 00 FE"), OBEXResult_BadPacketLength, 0},
        {"headers that do not index", Hex("A0 00 0A 10 00 20 00 CB 00 00"), OBEXResult_BadPacketLength, 0},
        {"server packet size of exactly 255", Hex("A0 00 07 10 00 00 FF"), 0xA0, 255},
        {"refused", Hex("C3 00 03"), 0xC3, 0},
    };
    for (const TCase& c : cases) {
        TClientRig rig;
        rig.peer->ExpectIf("CONNECT", [](const Bytes& r) { return r[0] == 0x80; }, c.answer);
        TDebugCapture debug;
        EXPECT_EQ(c.expected, rig.client.Connect(0x2000, "")) << c.name;
        EXPECT_EQ(c.expected == 0xA0, rig.client.IsConnected()) << c.name;
        if (c.expected == 0xA0) {
            EXPECT_EQ(c.maxPacket, rig.client.MaxPacketLength()) << c.name;
        } else if (c.expected == OBEXResult_BadPacketLength) {
            // Each malformed success writes a debug line that names CONNECT.
            EXPECT_TRUE(debug.Contains("CONNECT")) << c.name << ": no debug line saying why";
        }
    }
}

TEST(ClientConnect, SilentPeerGivesMinusOne) {
    TClientRig rig;
    // With a 500 ms time-out and a silent peer, Connect gives -1 once the wait has run. The rig's
    // clock sums the time slept, and the limit of 502 allows only a small slack.
    rig.client.SetTimeout(500);
    rig.peer->ExpectIf("CONNECT", [](const Bytes& r) { return r[0] == 0x80; }, {});
    EXPECT_EQ(-1, rig.client.Connect(0x2000, ""));
    EXPECT_FALSE(rig.client.IsConnected());
    EXPECT_LE(rig.clock.slept, 502u);
}

// ---------------------------------------------------------------------------
// Busy, exceptions, link loss, not connected

TEST_F(ClientTest, SecondOperationWhileOneRunsIsRefusedAndBusyEndsWithIt) {
    peer().Expect("GET", GetRequest(u"a"), Packet(0xA0, {EndOfBody(Ascii("x"))}));
    TMemoryStream stream;
    TProgressLog log;
    OBEXResult nested = 0;
    bool busyInside = false;
    // Runs inside the progress callback, on the same thread, while GetObject is running. The
    // client reports busy, and the nested SetPathRoot is refused without sending anything.
    log.during = [&] {
        busyInside = rig.client.IsBusy();
        nested = rig.client.SetPathRoot();
    };
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, log.Callback(), nullptr));
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(OBEXResult_Busy, nested);
    // Busy ends when GetObject returns.
    EXPECT_FALSE(rig.client.IsBusy());
}

struct TThrowingStream : TMemoryStream {
    // Throws from inside the client's write, to check that an exception from a caller's stream is
    // caught.
    bool Write(const uint8_t*, int32_t) override { throw std::runtime_error("disk on fire"); }
};

TEST_F(ClientTest, ExceptionInsideAnOperationBecomesMinusOneWithADebugLine) {
    peer().Expect("GET", GetRequest(u"a"), Packet(0xA0, {EndOfBody(Ascii("x"))}));
    TThrowingStream stream;
    TDebugCapture debug;
    // The exception becomes -1, its message reaches the debug output, LastResult records -1, and
    // busy ends.
    EXPECT_EQ(-1, rig.client.GetObject(u"a", stream, nullptr, nullptr));
    EXPECT_TRUE(debug.Contains("disk on fire"));
    EXPECT_FALSE(rig.client.IsBusy());
    EXPECT_EQ(-1, rig.client.LastResult());

    // The session is still usable after the exception: the next SETPATH goes out and succeeds.
    peer().Expect("next operation", SetPath(u""), Success());
    EXPECT_EQ(0xA0, rig.client.SetPathRoot());
}

TEST(ClientLinkLost, DuringAnOperationBusyStaysUntilItEnds) {
    struct TCase {
        const char* name;
        bool whileSending;   // else while waiting for the answer
    };
    // Runs once with the loss during the GET's send, and once 20 ms into the wait for its answer.
    for (const TCase& c : {TCase{"while sending", true}, TCase{"while waiting for the answer", false}}) {
        TClientRig rig;
        rig.Connect();
        rig.client.SetTimeout(30000);
        int raised = 0;
        bool busyWhenRaised = false;
        OBEXResult secondOperation = 0;
        // The client raises OnLinkLost while it is still busy, so a Disconnect from inside the
        // handler is refused with OBEXResult_Busy.
        rig.client.OnLinkLost = [&] {
            ++raised;
            busyWhenRaised = rig.client.IsBusy();
            secondOperation = rig.client.Disconnect();
        };
        const uint64_t before = rig.clock.slept;
        rig.peer->Expect("GET", GetRequest(u"a"), {});
        if (c.whileSending) {
            // Do runs right after the GET is taken. The GET has no scripted answer, so the loss
            // comes before any reply.
            rig.peer->Do([&] { rig.transport->NotifyLinkLost(); });
        } else {
            // The clock's sleep hook reports the loss once 20 ms of the receive have passed.
            rig.clock.onSleep = [&] {
                if (rig.clock.slept - before == 20) rig.transport->NotifyLinkLost();
            };
        }
        TMemoryStream stream;
        EXPECT_EQ(-1, rig.client.GetObject(u"a", stream, nullptr, nullptr)) << c.name;
        EXPECT_EQ(1, raised) << c.name;
        EXPECT_TRUE(busyWhenRaised) << c.name;
        EXPECT_EQ(OBEXResult_Busy, secondOperation) << c.name;
        EXPECT_FALSE(rig.client.IsConnected()) << c.name;
        EXPECT_FALSE(rig.client.IsBusy()) << c.name;
        EXPECT_LT(rig.clock.slept - before, 100u) << c.name << ": the receive should stop at once, not at the time-out";
    }
}

TEST(ClientLinkLost, WhatArrivedBeforeTheLossIsStillTheAnswer) {
    // A phone may answer the last PUT and hang up at once; the report of the loss
    // can reach the client before the answer is read.
    struct TCase {
        const char* name;
        Bytes arrived;   // before the loss
        OBEXResult expected;
    };
    // A complete answer delivered before the loss is still read, while half an answer or none
    // gives -1. In every case the loss is raised once, and the client ends disconnected and idle.
    const TCase cases[] = {
        {"the whole answer", Success(), 0xA0},
        {"the answer in the read-ahead, cut in pieces", Success(), 0xA0},
        {"half an answer", Hex("A0 00"), -1},
        {"nothing", {}, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        rig.Connect();
        rig.client.SetTimeout(30000);
        // readChunk = 1 splits the delivered bytes, so the answer must be put together from pieces
        // read after the loss was reported.
        if (std::string(c.name).find("pieces") != std::string::npos) rig.transport->readChunk = 1;
        int raised = 0;
        rig.client.OnLinkLost = [&] { ++raised; };
        // Twenty bytes fit in one packet, so the only PUT is the final one, opcode 0x82. Do
        // delivers what arrived and then reports the loss.
        rig.peer->ExpectIf("PUT final", [](const Bytes& r) { return r[0] == 0x82; }, {}).Do([&] {
            if (!c.arrived.empty()) rig.transport->Deliver(c.arrived);
            rig.transport->NotifyLinkLost();
        });
        TMemoryStream stream;
        const Bytes data = Bytes(20, 3);
        stream.Write(data.data(), 20);
        const uint64_t before = rig.clock.slept;
        EXPECT_EQ(c.expected, rig.client.PutStream(stream, nullptr, {}, nullptr, u"a"));
        EXPECT_EQ(1, raised);
        EXPECT_FALSE(rig.client.IsConnected());
        EXPECT_FALSE(rig.client.IsBusy());
        EXPECT_LT(rig.clock.slept - before, 100u) << "a lost link is not waited for";
    }
}

TEST(ClientLinkLost, AGetWhoseLastAnswerCameBeforeTheLossKeepsItsData) {
    TClientRig rig;
    rig.Connect();
    // The final answer and the loss come together. The GET still returns 0xA0 with its data and
    // size, though the session has ended.
    rig.peer->Expect("GET", GetRequest(u"a"), {}).Do([&] {
        rig.transport->Deliver(Packet(0xA0, {Length(4), EndOfBody(Ascii("data"))}));
        rig.transport->NotifyLinkLost();
    });
    TMemoryStream stream;
    TOBEXObjectInfo info;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, nullptr, &info));
    EXPECT_EQ("data", Text(stream));
    EXPECT_EQ(4, info.Size);
    EXPECT_FALSE(rig.client.IsConnected());
}

// ---------------------------------------------------------------------------
// Teardown while an operation runs

TEST(ClientTeardown, ConfigurationIsRefusedWhileAnOperationRuns) {
    TClientRig rig;
    rig.Connect();
    // While idle, SetTimeout returns 0 and passes the value on to the transport, as the checks
    // after the operation show.
    ASSERT_EQ(0, rig.client.SetTimeout(1000));
    OBEXResult transport = 0;
    OBEXResult timeout = 0;
    OBEXResult service = 0;
    // Called inside the SETPATH exchange, so each setter meets a running operation.
    rig.peer->Expect("SETPATH", SetPath(u"x"), Success()).Do([&] {
        transport = rig.client.SetTransport(std::make_unique<TMemoryTransport>(nullptr, rig.clock));
        timeout = rig.client.SetTimeout(5);
        service = rig.client.SetService(OBEXService_ObjectPush);
    });
    EXPECT_EQ(0xA0, rig.client.ChangeFolder(u"x", false));
    EXPECT_EQ(OBEXResult_Busy, transport);
    EXPECT_EQ(OBEXResult_Busy, timeout);
    EXPECT_EQ(OBEXResult_Busy, service);
    // None of the three calls changed anything: the transport is the same, the old time-out holds
    // on client and transport, and the service is unchanged.
    EXPECT_EQ(rig.transport, rig.client.Transport());
    EXPECT_EQ(1000u, rig.client.Timeout());
    EXPECT_EQ(1000u, rig.transport->Timeout());
    EXPECT_EQ(OBEXService_FolderBrowsing, rig.client.Service());
    EXPECT_TRUE(rig.peer->Finished());

    // Idle again: taken.
    EXPECT_EQ(0, rig.client.SetTimeout(2000));
    // Once idle, the same setters return 0 and take effect, and the time-out reaches the
    // transport.
    EXPECT_EQ(2000u, rig.transport->Timeout());
    EXPECT_EQ(0, rig.client.SetService(OBEXService_ObjectPush));
    EXPECT_EQ(OBEXService_ObjectPush, rig.client.Service());
}

TEST(ClientTeardown, DisconnectWhenIdleWhileIdleEndsTheSessionAtOnce) {
    TClientRig rig;
    rig.Connect();
    rig.peer->Expect("DISCONNECT", Hex("81 00 08 CB 00 00 00 01"), Success());
    // Nothing is running, so the DISCONNECT is sent before DisconnectWhenIdle returns, and the
    // transport is closed.
    rig.client.DisconnectWhenIdle();
    EXPECT_FALSE(rig.client.IsConnected());
    EXPECT_FALSE(rig.transport->IsConnected());
    EXPECT_FALSE(rig.client.IsBusy());
    EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    // With the session over, the transport can be removed.
    EXPECT_EQ(0, rig.client.SetTransport(nullptr));
}

TEST(ClientTeardown, DisconnectWhenIdleEndsATransferOnItsWorkerThread) {
    // The window thread asks for the disconnect while the worker is in the middle
    // of a download; the worker stops at the next packet, aborts, and ends the
    // session before the client is idle again.
    TClientRig rig;
    rig.Connect();
    rig.client.SetTimeout(30000);
    // The peer sets inTheMiddle after the second body packet and then holds the worker until
    // askedSignal fires, so the disconnect request lands while the GET runs.
    std::promise<void> inTheMiddle;
    std::promise<void> asked;
    std::shared_future<void> askedSignal = asked.get_future().share();
    rig.peer->Expect("GET", GetRequest(u"big"), Packet(0x90, {Length(1000), Body(Bytes(100, 1))}))
        .Expect("continuation", kContinuation, Packet(0x90, {Body(Bytes(100, 2))}))
        .Do([&] {
            inTheMiddle.set_value();
            // The wait is bounded so that a failure on the main thread cannot hang the worker.
            askedSignal.wait_for(std::chrono::seconds(10));
        })
        .Expect("ABORT", kAbort, Success())
        .Expect("DISCONNECT", Hex("81 00 08 CB 00 00 00 01"), Success());

    OBEXResult result = 0;
    TMemoryStream stream;
    // The GET runs on its own thread; result is read only after join.
    std::thread worker([&] { result = rig.client.GetObject(u"big", stream, nullptr, nullptr); });
    ASSERT_EQ(std::future_status::ready, inTheMiddle.get_future().wait_for(std::chrono::seconds(10)));

    EXPECT_TRUE(rig.client.IsBusy());
    // With the worker held, the request is only recorded; the worker acts on it at its next
    // packet.
    rig.client.DisconnectWhenIdle();
    EXPECT_EQ(OBEXResult_Busy, rig.client.SetTransport(nullptr)) << "the worker still uses the transport";
    // The worker is still held, so a 20 ms wait times out.
    EXPECT_EQ(OBEXResult_Timeout, rig.client.WaitUntilIdle(nullptr, 20));
    asked.set_value();

    int pumped = 0;
    // Once released, the worker aborts, disconnects and finishes, and the pump runs at least once
    // while WaitUntilIdle waits.
    EXPECT_EQ(0, rig.client.WaitUntilIdle([&] { ++pumped; }, 10000));
    // Idle means the session is already over.
    EXPECT_FALSE(rig.client.IsConnected());
    EXPECT_FALSE(rig.transport->IsConnected());
    worker.join();
    EXPECT_GE(pumped, 1);
    // The GET ends as cancelled, brought down by the disconnect request.
    EXPECT_EQ(OBEXResult_Cancelled, result);
    EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    EXPECT_EQ(0, rig.client.SetTransport(nullptr));
    EXPECT_EQ(nullptr, rig.client.Transport());
}

TEST(ClientNotConnected, EveryOperationAnswersMinusOneAndSendsNothing) {
    TClientRig rig;
    TMemoryStream stream;
    TOBEXClient& c = rig.client;
    // Every public operation, each run before any Connect.
    const std::vector<std::pair<const char*, std::function<OBEXResult()>>> operations = {
        {"Disconnect", [&] { return c.Disconnect(); }},
        {"Abort", [&] { return c.Abort(); }},
        {"SetPathRoot", [&] { return c.SetPathRoot(); }},
        {"SetPathUp", [&] { return c.SetPathUp(); }},
        {"ChangeFolder", [&] { return c.ChangeFolder(u"a", true); }},
        {"CreateFolder", [&] { return c.CreateFolder(u"a", false); }},
        {"GetToStream", [&] { return c.GetToStream("x-obex/folder-listing", u"", {}, stream); }},
        {"GetObject", [&] { return c.GetObject(u"a", stream, nullptr, nullptr); }},
        {"PutStream", [&] { return c.PutStream(stream, nullptr, {}, nullptr, u"a"); }},
        {"DeleteObject", [&] { return c.DeleteObject(u"a", nullptr); }},
        {"CopyObject", [&] { return c.CopyObject(u"a", u"b"); }},
        {"GetCapability", [&] { return c.GetCapability(stream); }},
    };
    for (const auto& [name, run] : operations) EXPECT_EQ(-1, run()) << name;
    // None of them wrote a single byte to the transport.
    EXPECT_TRUE(rig.transport->written.empty());
}

// ---------------------------------------------------------------------------
// SETPATH and the tracked path

TEST_F(ClientTest, SetPathRootAndUpBytes) {
    // Enters a\b in one SETPATH, tracked as a\b; one SetPathUp then drops the last level.
    StartIn(u"a\\b");
    peer().Expect("up", kSetPathUp, Success());
    EXPECT_EQ(0xA0, rig.client.SetPathUp());
    EXPECT_EQ(u"a", rig.client.CurrentPath());
    // The root request carries an empty Name, 01 00 03, which makes 0x0D = 13 bytes.
    peer().Expect("root", Hex("85 00 0D 02 00 CB 00 00 00 01 01 00 03"), Success());
    EXPECT_EQ(0xA0, rig.client.SetPathRoot());
    EXPECT_EQ(u"", rig.client.CurrentPath());
    // At the root, a refused up leaves the tracked path empty and returns the refusal code.
    peer().Expect("up refused at the root", kSetPathUp, Hex("C3 00 03"));
    EXPECT_EQ(0xC3, rig.client.SetPathUp());
    EXPECT_EQ(u"", rig.client.CurrentPath());
}

struct TPathCase {
    const char* name;
    std::u16string start;
    std::u16string path;
    // When true, one SETPATH is sent per component; when false, one SETPATH carries the path as
    // given.
    bool levelByLevel;
    std::vector<std::u16string> sent;   // the Names of the SETPATHs, in order
    std::u16string tracked;
};
void PrintTo(const TPathCase& c, std::ostream* out) { *out << c.name; }

class ChangeFolderTest : public ClientTest, public ::testing::WithParamInterface<TPathCase> {};

TEST_P(ChangeFolderTest, TrackedPathNamesTheFolderTheServerIsIn) {
    const TPathCase& c = GetParam();
    if (!c.start.empty()) StartIn(c.start);
    // One successful SETPATH is scripted per expected Name, so a request out of this order fails
    // the Expect.
    for (const std::u16string& name : c.sent) peer().Expect("SETPATH", SetPath(name), Success());
    EXPECT_EQ(0xA0, rig.client.ChangeFolder(c.path, c.levelByLevel));
    EXPECT_EQ(c.tracked, rig.client.CurrentPath());
}

const TPathCase kPathCases[] = {
    {"MixedSeparators", u"x", u"a/b\\c", true, {u"a", u"b", u"c"}, u"x\\a\\b\\c"},
    {"LeadingSeparatorGoesToTheRoot", u"x", u"\\telecom", true, {u"", u"telecom"}, u"telecom"},
    {"DoubledSeparatorRestartsAtTheRoot", u"x", u"a//b", true, {u"a", u"", u"b"}, u"b"},
    {"TrailingSeparatorAddsNothing", u"", u"a/b/", true, {u"a", u"b"}, u"a\\b"},
    {"SlashPathInOneRequest", u"x", u"SIM1/telecom", false, {u"SIM1/telecom"}, u"x\\SIM1\\telecom"},
    {"EmptyPathIsTheRoot", u"x", u"", true, {u""}, u""},
    {"LoneSeparatorIsTheRoot", u"x", u"/", true, {u""}, u""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangeFolderTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, SetPathUpAfterASlashPathLeavesOneLevel) {
    peer().Expect("SIM1", SetPath(u"SIM1"), Success()).Expect("telecom", SetPath(u"telecom"), Success());
    // Tracked as SIM1\telecom, so one SetPathUp leaves SIM1.
    ASSERT_EQ(0xA0, rig.client.ChangeFolder(u"SIM1/telecom", true));
    peer().Expect("up", kSetPathUp, Success());
    EXPECT_EQ(0xA0, rig.client.SetPathUp());
    EXPECT_EQ(u"SIM1", rig.client.CurrentPath());
}

TEST_F(ClientTest, FailedLevelByLevelChangeReturnsToTheOldFolder) {
    StartIn(u"old");
    peer()
        .Expect("a", SetPath(u"a"), Success())
        .Expect("b", SetPath(u"b"), Success())
        .Expect("c is missing", SetPath(u"c"), kNotFound)
        .Expect("back to the root", Hex("85 00 0D 02 00 CB 00 00 00 01 01 00 03"), Success())
        .Expect("re-enter old", SetPath(u"old"), Success());
    // When c fails, the client goes back to the root and enters old again in one SETPATH, then
    // returns the failure 0xC4.
    EXPECT_EQ(0xC4, rig.client.ChangeFolder(u"a/b\\c", true));
    EXPECT_EQ(u"old", rig.client.CurrentPath());
}

TEST_F(ClientTest, FailureAtTheFirstLevelMovesNothing) {
    StartIn(u"old");
    // The first level failed, so nothing moved and no return trip is sent.
    peer().Expect("a is missing", SetPath(u"a"), kNotFound);
    EXPECT_EQ(0xC4, rig.client.ChangeFolder(u"a/b", true));
    EXPECT_EQ(u"old", rig.client.CurrentPath());
}

TEST_F(ClientTest, SetPathTransportFailureIsZero) {
    rig.client.SetTimeout(100);
    peer().Expect("silence", SetPath(u"a"), {});
    // A SETPATH with no answer makes ChangeFolder return 0, not -1.
    EXPECT_EQ(0, rig.client.ChangeFolder(u"a", true));
}

struct TCreateCase {
    const char* name;
    bool stayInside;
    uint8_t enterAnswer;    // 0xA0: the folder exists
    uint8_t createAnswer;   // when it did not
    OBEXResult expected;
    std::u16string tracked;
};
void PrintTo(const TCreateCase& c, std::ostream* out) { *out << c.name; }

class CreateFolderTest : public ClientTest, public ::testing::WithParamInterface<TCreateCase> {};

// CreateFolder first tries to enter without create, and only if that fails does it retry with
// create allowed.
TEST_P(CreateFolderTest, EntersCreatesAndComesBack) {
    const TCreateCase& c = GetParam();
    StartIn(u"x");
    peer().Expect("enter only", SetPath(u"New"), Packet(c.enterAnswer));
    const bool exists = c.enterAnswer == 0xA0;
    if (!exists) peer().Expect("enter or create", SetPathCreate(u"New"), Packet(c.createAnswer));
    // The client ends inside New when the folder existed or the create answer was 0xA0 or 0xA1.
    // Only then, unless it was asked to stay, does it go back through the root and x.
    const bool inside = exists || c.createAnswer == 0xA0 || c.createAnswer == 0xA1;
    if (inside && !c.stayInside) {
        peer().Expect("root", SetPath(u""), Success()).Expect("re-enter x", SetPath(u"x"), Success());
    }
    EXPECT_EQ(c.expected, rig.client.CreateFolder(u"New", c.stayInside));
    EXPECT_EQ(c.tracked, rig.client.CurrentPath());
}

// An existing folder left at once reports OBEXResult_AlreadyExists. A 0xA1 answer is passed on as
// it is. A refused create leaves the path at x and returns 0xC3.
const TCreateCase kCreateCases[] = {
    {"ExistingStayInside", true, 0xA0, 0, 0xA0, u"x\\New"},
    {"ExistingComeBack", false, 0xA0, 0, OBEXResult_AlreadyExists, u"x"},
    {"NewStayInside", true, 0xC4, 0xA0, 0xA0, u"x\\New"},
    {"NewComeBack", false, 0xC4, 0xA0, 0xA0, u"x"},
    {"CreatedAnswerStayInside", true, 0xC4, 0xA1, 0xA1, u"x\\New"},
    {"CreationRefused", false, 0xC4, 0xC3, 0xC3, u"x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateFolderTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// GET

TEST_F(ClientTest, SingleAnswerGetCompletesInOneExchange) {
    // 0x17 = 23 bytes: 3 of frame, 5 of Connection Id, and a 15-byte Name made of 3 header bytes,
    // five UTF-16 letters and a two-byte closing zero.
    peer().Expect("GET", Hex("83 00 17 CB 00 00 00 01 01 00 0F 00 61 00 2E 00 74 00 78 00 74 00 00"),
                  Packet(0xA0, {Length(5), EndOfBody(Ascii("hello"))}));
    TMemoryStream stream;
    TOBEXObjectInfo info;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a.txt", stream, nullptr, &info));
    EXPECT_EQ("hello", Text(stream));
    EXPECT_EQ(5, info.Size);
    // A single 0xA0 answer ends the GET with no continuation.
    EXPECT_EQ(2u, peer().Requests().size());   // CONNECT and the one GET
}

TEST_F(ClientTest, ContinueAnswerGetsAContinuationWithoutName) {
    peer()
        .Expect("GET", GetRequest(u"a"), Packet(0x90, {Length(5), Body(Ascii("hel"))}))
        .Expect("continuation", kContinuation, Packet(0xA0, {EndOfBody(Ascii("lo"))}));
    TMemoryStream stream;
    TProgressLog log;
    // The continuation carries no Name, and the two bodies join into hello.
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, log.Callback(), nullptr));
    EXPECT_EQ("hello", Text(stream));
    // Open with total -1, stage 1 again when Length 5 arrives, 3 bytes of data, then the close
    // with the last 2.
    const std::vector<TProgressEvent> expected = {
        {-1, 0, 0, 1}, {5, 0, 0, 1}, {5, 3, 3, 0}, {5, 5, 2, 2}};
    EXPECT_EQ(expected, log.events);
}

// Only the 0xA0 answer ends the GET; a Length of 0 in a 0x90 answer neither ends it nor drops the
// body beside it.
TEST_F(ClientTest, LengthZeroInAContinueAnswerDoesNotEndTheGet) {
    // Samsung's emulated server puts a Length in every 0x90 answer.
    peer()
        .Expect("GET", GetRequest(u"a"), Packet(0x90, {Length(0)}))
        .Expect("continuation", kContinuation, Packet(0x90, {Length(0), Body(Ascii("ab"))}))
        .Expect("continuation", kContinuation, Packet(0xA0, {EndOfBody({})}));
    TMemoryStream stream;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, nullptr, nullptr));
    EXPECT_EQ("ab", Text(stream));
}

TEST_F(ClientTest, ZeroLengthObjectIsFetched) {
    peer().Expect("GET", GetRequest(u"empty"), Packet(0xA0, {Length(0), EndOfBody({})}));
    TMemoryStream stream;
    TOBEXObjectInfo info;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"empty", stream, nullptr, &info));
    // Length 0 and an empty End of Body give an empty stream and a size of 0.
    EXPECT_TRUE(stream.Data().empty());
    EXPECT_EQ(0, info.Size);
}

TEST_F(ClientTest, GetReadsTimeAndTimeInSeconds) {
    struct TCase {
        const char* name;
        Bytes header;
        TSystemTime expected;
    };
    const TScopedTimeZone utc("UTC0");  // a time ending in Z is kept as local time
    // TSystemTime holds year, month, day of week, day, hour, minute, second and milliseconds, and
    // the day of week is not compared. Text may stop after the date, and a space may stand in
    // place of T. A date outside the calendar or a non-digit yields all zeros, and empty text
    // yields 1970-01-01. The four-byte 0xC4 header counts seconds since 1970.
    const TCase cases[] = {
        {"Time text", ByteSeqHeader(0x44, Ascii("20070305T140709Z")), {2007, 3, 0, 5, 14, 7, 9, 0}},
        {"Time text without Z", ByteSeqHeader(0x44, Ascii("20070305T140709")), {2007, 3, 0, 5, 14, 7, 9, 0}},
        {"Time text cut after the day", ByteSeqHeader(0x44, Ascii("20070305")), {2007, 3, 0, 5, 0, 0, 0, 0}},
        {"leap day", ByteSeqHeader(0x44, Ascii("20080229T235959Z")), {2008, 2, 0, 29, 23, 59, 59, 0}},
        {"another separator", ByteSeqHeader(0x44, Ascii("20070305 140709Z")), {2007, 3, 0, 5, 14, 7, 9, 0}},
        // Outside the calendar or not all numbers: no time, never the phone's fields
        // mixed with what the caller held.
        {"month 13, day 99, hour 25", ByteSeqHeader(0x44, Ascii("20071399T256199Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"day 30 of February", ByteSeqHeader(0x44, Ascii("20070230T000000Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"29 February of a common year", ByteSeqHeader(0x44, Ascii("20070229T000000Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"minute 60", ByteSeqHeader(0x44, Ascii("20070305T146009Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"month 0", ByteSeqHeader(0x44, Ascii("20070005T140709Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"year 0", ByteSeqHeader(0x44, Ascii("00000305T140709Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a day that is no number", ByteSeqHeader(0x44, Ascii("200703xxT140709Z")), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty", ByteSeqHeader(0x44, {}), {1970, 1, 0, 1, 0, 0, 0, 0}},
        {"seconds since 1970", U32Header(0xC4, 1173103629u), {2007, 3, 0, 5, 14, 7, 9, 0}},
        {"seconds on a leap day", U32Header(0xC4, 951782400u), {2000, 2, 0, 29, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        peer().Expect(c.name, GetRequest(u"t"), Packet(0xA0, {c.header, EndOfBody({})}));
        TMemoryStream stream;
        TOBEXObjectInfo info;
        // Nines that a failed read must replace with zeros rather than leave in place.
        info.Modified = {9, 9, 9, 9, 9, 9, 9, 0};
        EXPECT_EQ(0xA0, rig.client.GetObject(u"t", stream, nullptr, &info)) << c.name;
        const TSystemTime& t = info.Modified;
        EXPECT_EQ(c.expected.wYear, t.wYear) << c.name;
        EXPECT_EQ(c.expected.wMonth, t.wMonth) << c.name;
        EXPECT_EQ(c.expected.wDay, t.wDay) << c.name;
        EXPECT_EQ(c.expected.wHour, t.wHour) << c.name;
        EXPECT_EQ(c.expected.wMinute, t.wMinute) << c.name;
        EXPECT_EQ(c.expected.wSecond, t.wSecond) << c.name;
    }
}

// The phone's "Z" times and the 4-byte Time header are UTC; the program keeps local
// times and sends its own as UTC. In a zone three hours east of UTC:
TEST_F(ClientTest, TimesCrossBetweenUtcAndLocal) {
    const TScopedTimeZone east("XYZ-3");
    struct TCase {
        const char* name;
        Bytes header;
        uint16_t day, hour;
    };
    // In this zone, 22:07 UTC on the 5th is 01:07 on the 6th. Text without Z is already local, and
    // 14:07 UTC is 17:07 local.
    const TCase cases[] = {
        {"UTC text", ByteSeqHeader(0x44, Ascii("20070305T220709Z")), 6, 1},
        {"local text", ByteSeqHeader(0x44, Ascii("20070305T220709")), 5, 22},
        {"seconds since 1970", U32Header(0xC4, 1173103629u), 5, 17},  // 14:07:09 UTC
    };
    for (const TCase& c : cases) {
        peer().Expect(c.name, GetRequest(u"t"), Packet(0xA0, {c.header, EndOfBody({})}));
        TMemoryStream stream;
        TOBEXObjectInfo info;
        EXPECT_EQ(0xA0, rig.client.GetObject(u"t", stream, nullptr, &info)) << c.name;
        EXPECT_EQ(c.day, info.Modified.wDay) << c.name;
        EXPECT_EQ(c.hour, info.Modified.wHour) << c.name;
        EXPECT_EQ(7, info.Modified.wMinute) << c.name;
    }
    // Turned on so that the PUT carries a Time header.
    rig.client.SetFileDatesOption(true);
    TOBEXObjectInfo info;
    // Local 01:07:09 on the 6th goes out as UTC 20070305T220709Z, a 0x13 = 19-byte header: 3
    // header bytes and 16 letters.
    info.Modified = {2007, 3, 0, 6, 1, 7, 9, 0};
    peer().Expect("PUT",
                  Packet(0x82, {ConnectionIdHeader(), Name(u"a"), Length(1), Hex("44 00 13 '20070305T220709Z'"),
                                EndOfBody(Ascii("x"))}),
                  Success());
    TMemoryStream stream;
    stream.Write(reinterpret_cast<const uint8_t*>("x"), 1);
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, &info, {}, nullptr, u"a"));
    EXPECT_TRUE(peer().Finished());
}

TEST_F(ClientTest, FailedGetReturnsTheCodeAndClosesTheProgress) {
    peer().Expect("GET", GetRequest(u"missing"), kNotFound);
    TMemoryStream stream;
    TProgressLog log;
    EXPECT_EQ(0xC4, rig.client.GetObject(u"missing", stream, log.Callback(), nullptr));
    // Even a failed GET opens and closes its progress once.
    EXPECT_EQ(1u, log.Count(1));
    EXPECT_EQ(1u, log.Count(2));
}

TEST(ClientSharp, GetAndDeleteCarryTypeAndRegisterNumber) {
    // With this service, GET adds a Type header and puts the RegisterNumber in Application
    // Parameters 0x4C: tag 00, length 04, then the number high byte first.
    TClientRig sharp(OBEXService_SharpPCSoftware);
    sharp.peer->ExpectIf("CONNECT", [](const Bytes& r) { return r[0] == 0x80; },
                         Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader()}));
    ASSERT_EQ(0xA0, sharp.client.Connect(0x2000, ""));
    TOBEXObjectInfo info;
    info.Type = "text/x-vcard";
    info.RegisterNumber = 0x01020304;
    sharp.peer->Expect("GET",
                       Packet(0x83, {ConnectionIdHeader(), Name(u"a"), Hex("42 00 10 'text/x-vcard' 00"),
                                     Hex("4C 00 09 00 04 01 02 03 04")}),
                       Packet(0xA0, {EndOfBody(Ascii("v"))}));
    TMemoryStream stream;
    EXPECT_EQ(0xA0, sharp.client.GetObject(u"a", stream, nullptr, &info));
    // DELETE is a PUT final with no body, and it carries the same Application Parameters.
    sharp.peer->Expect("DELETE",
                       Packet(0x82, {ConnectionIdHeader(), Name(u"a"), Hex("4C 00 09 00 04 01 02 03 04")}),
                       Success());
    EXPECT_EQ(0xA0, sharp.client.DeleteObject(u"a", &info));
    EXPECT_TRUE(sharp.peer->Finished());
}

TEST(ClientSharp, AnObjectWithoutRegisterNumberSendsNoApplicationParameters) {
    struct TCase {
        const char* name;
        std::optional<uint32_t> registerNumber;
        Bytes parameters;   // the Application Parameters header expected, or none
    };
    // RegisterNumber is optional. Only its absence leaves the header out; 0 and the largest value
    // are both sent as they are.
    const TCase cases[] = {
        {"none", std::nullopt, {}},
        {"0 is a register number", 0u, Hex("4C 00 09 00 04 00 00 00 00")},
        {"the largest", 0xFFFFFFFFu, Hex("4C 00 09 00 04 FF FF FF FF")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig sharp(OBEXService_SharpPCSoftware);
        sharp.peer->ExpectIf("CONNECT", [](const Bytes& r) { return r[0] == 0x80; },
                             Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader()}));
        ASSERT_EQ(0xA0, sharp.client.Connect(0x2000, ""));
        TOBEXObjectInfo info;
        info.Type = "text/x-vcard";
        info.RegisterNumber = c.registerNumber;
        sharp.peer->Expect("GET",
                           Packet(0x83, {ConnectionIdHeader(), Name(u"a"), Hex("42 00 10 'text/x-vcard' 00"),
                                         c.parameters}),
                           Packet(0xA0, {EndOfBody(Ascii("v"))}));
        TMemoryStream stream;
        EXPECT_EQ(0xA0, sharp.client.GetObject(u"a", stream, nullptr, &info));
        sharp.peer->Expect("DELETE", Packet(0x82, {ConnectionIdHeader(), Name(u"a"), c.parameters}), Success());
        EXPECT_EQ(0xA0, sharp.client.DeleteObject(u"a", &info));
        EXPECT_TRUE(sharp.peer->Finished());
    }
}

TEST(ClientSharp, AListingItemsRegisterNumberReachesTheRequestAsItIs) {
    // Absent in the listing, absent on the wire; present, sent as listed.
    TFolderListItemArray items;
    // 3000000000 is above INT32_MAX, and sent high byte first it is B2 D0 5E 00, so the number
    // must stay unsigned all the way through.
    const std::string listing =
        "<folder-listing><file name=\"a.vcf\" regno=\"3000000000\"/><file name=\"b.vcf\"/></folder-listing>";
    ASSERT_EQ(TListingReadResult::Complete,
              ReadFolderListing(reinterpret_cast<const uint8_t*>(listing.data()), listing.size(), items));
    ASSERT_EQ(2u, items.size());
    TClientRig sharp(OBEXService_SharpPCSoftware);
    sharp.peer->ExpectIf("CONNECT", [](const Bytes& r) { return r[0] == 0x80; },
                         Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader()}));
    ASSERT_EQ(0xA0, sharp.client.Connect(0x2000, ""));
    sharp.peer
        ->Expect("DELETE a", Packet(0x82, {ConnectionIdHeader(), Name(u"a.vcf"), Hex("4C 00 09 00 04 B2 D0 5E 00")}),
                 Success())
        .Expect("DELETE b", Packet(0x82, {ConnectionIdHeader(), Name(u"b.vcf")}), Success());
    for (const TFolderListItem& item : items) {
        TOBEXObjectInfo info;
        info.RegisterNumber = item.RegNo;
        // Each listed item's RegNo is copied as it is, present or absent.
        EXPECT_EQ(0xA0, sharp.client.DeleteObject(item.Name, &info));
    }
    EXPECT_TRUE(sharp.peer->Finished()) << sharp.peer->Remaining();
}

TEST_F(ClientTest, GetToStreamRequestAndZeroTerminatedCapability) {
    // Type comes first, then Name, then the parameters as given. The Type header is 0x0E = 14
    // bytes: 3 header bytes, ten letters and a closing zero.
    peer().Expect("GET listing",
                  Packet(0x83, {ConnectionIdHeader(), Hex("42 00 0E 'x-bt/vcard' 00"), Name(u"pb"),
                                ByteSeqHeader(0x4C, Hex("07 01 00"))}),
                  Packet(0xA0, {EndOfBody(Ascii("<x/>"))}));
    TMemoryStream stream;
    EXPECT_EQ(0xA0, rig.client.GetToStream("x-bt/vcard", u"pb", Hex("07 01 00"), stream));
    EXPECT_EQ("<x/>", Text(stream));

    // The capability GET has a Type and no Name. Its two packets are joined and a zero byte is
    // added at the end, giving 7 bytes for "<cap/>".
    peer().Expect("GET capability",
                  Packet(0x83, {ConnectionIdHeader(), Hex("42 00 15 'x-obex/capability' 00")}),
                  Packet(0x90, {Body(Ascii("<cap"))}))
        .Expect("continuation", kContinuation, Packet(0xA0, {EndOfBody(Ascii("/>"))}));
    TMemoryStream capability;
    EXPECT_EQ(0xA0, rig.client.GetCapability(capability));
    EXPECT_EQ(std::string("<cap/>\0", 7), Text(capability));
}

TEST_F(ClientTest, ListingPastTheLimitIsAbortedAndUnparsable) {
    // With a limit of 10, the first 8 bytes fit and the next 8 pass it, so the client aborts and
    // reports OBEXResult_ListingUnparsable.
    peer()
        .ExpectIf("GET", [](const Bytes& r) { return r[0] == 0x83; }, Packet(0x90, {Body(Ascii("12345678"))}))
        .Expect("continuation", kContinuation, Packet(0x90, {Body(Ascii("12345678"))}))
        .Expect("ABORT", kAbort, Success());
    TMemoryStream stream;
    EXPECT_EQ(OBEXResult_ListingUnparsable,
              rig.client.GetToStreamLimited("x-obex/folder-listing", u"", {}, stream, 10));

    // Over the limit in the last packet: nothing left to abort.
    peer().ExpectIf("GET", [](const Bytes& r) { return r[0] == 0x83; },
                    Packet(0xA0, {EndOfBody(Ascii("12345678901"))}));
    // Eleven bytes, one past the limit, give the same result.
    EXPECT_EQ(OBEXResult_ListingUnparsable,
              rig.client.GetToStreamLimited("x-obex/folder-listing", u"", {}, stream, 10));
}

TEST_F(ClientTest, CapabilityIsCappedAtSixteenMegabytes) {
    const Bytes packet = Packet(0x90, {Body(Bytes(65000, 'x'))});
    const size_t fitting = OBEXListingLimit / 65000;   // 258 packets fit, the next does not
    peer().ExpectIf("GET", [](const Bytes& r) { return r[0] == 0x83; }, packet);
    // The first answer and `fitting` continuations bring fitting + 1 packets. The last of them
    // would pass OBEXListingLimit, so the client aborts and does not write it.
    for (size_t i = 0; i < fitting; ++i) peer().Expect("continuation", kContinuation, packet);
    peer().Expect("ABORT", kAbort, Success());
    TMemoryStream stream;
    EXPECT_EQ(OBEXResult_ListingUnparsable, rig.client.GetCapability(stream));
    // Only the packets that fitted reached the stream.
    EXPECT_EQ(fitting * 65000, stream.Data().size());
}

// ---------------------------------------------------------------------------
// Cancel and ABORT

TEST_F(ClientTest, CancelledGetSendsAbort) {
    struct TCase {
        const char* name;
        uint8_t verdict;
        bool fromAnotherThreadsFlag;
        Bytes abortAnswer;
        OBEXResult expected;
    };
    // Verdicts 1 and 2 both cancel. RequestCancel from inside the callback cancels even though the
    // verdict returned there is 0. A refused ABORT gives -1.
    const TCase cases[] = {
        {"verdict 1", 1, false, Success(), OBEXResult_Cancelled},
        {"verdict 2", 2, false, Success(), OBEXResult_Cancelled},
        {"RequestCancel", 0, true, Success(), OBEXResult_Cancelled},
        {"ABORT refused", 1, false, Hex("C3 00 03"), -1},
    };
    for (const TCase& c : cases) {
        peer()
            .Expect(c.name, GetRequest(u"big"), Packet(0x90, {Length(100), Body(Bytes(10, 1))}))
            .Expect("ABORT", kAbort, c.abortAnswer);
        TMemoryStream stream;
        TProgressLog log;
        log.cancelAt = 2;   // open, Length, first body
        log.verdict = c.verdict;
        // At the first body, as the verdicts do (a cancel at the open asks for nothing).
        if (c.fromAnotherThreadsFlag)
            log.during = [&] {
                if (log.events.size() - 1 == log.cancelAt) rig.client.RequestCancel();
            };
        EXPECT_EQ(c.expected, rig.client.GetObject(u"big", stream, log.Callback(), nullptr)) << c.name;
        // Progress closes once, whichever way the cancel came.
        EXPECT_EQ(1u, log.Count(2)) << c.name;
    }
}

TEST_F(ClientTest, GetCancelledAtTheOpenAsksForNothing) {
    TMemoryStream stream;
    TProgressLog log;
    // A cancel at the open sends no GET, and the progress still closes once.
    log.cancelAt = 0;
    EXPECT_EQ(OBEXResult_Cancelled, rig.client.GetObject(u"a", stream, log.Callback(), nullptr));
    EXPECT_EQ(1u, peer().Requests().size());   // only the CONNECT
    EXPECT_EQ(1u, log.Count(2));
}

TEST_F(ClientTest, AnAbortEndsInItsAnswerOrInTheEndOfTheSession) {
    // OBEX answers carry no request number: an ABORT answer read late would be taken
    // for the next request's, and every answer after it would be one off.
    struct TCase {
        const char* name;
        bool peerAnsweredBefore;   // an earlier ABORT of this session was answered
        uint32_t answerAfter;      // ms; 0 with `silent`
        bool silent;
        OBEXResult expected;
        uint64_t longestWait;      // ms the cancel may take
    };
    // A peer that has never answered an ABORT in this session gets a short wait, which these
    // limits put between 1500 and 2000 ms. A peer that has answered before gets the full 30000 ms.
    // An answer in time gives OBEXResult_Cancelled; no answer ends the session with -1.
    const TCase cases[] = {
        // obexd answers nothing to an ABORT in the middle of a GET: the user waits
        // the short wait, not the time-out, and the session ends.
        {"unknown peer, silent", false, 0, true, -1, 2002},
        {"unknown peer, answer after the short wait", false, 5000, false, -1, 2002},
        {"unknown peer, answer within the short wait", false, 1500, false, OBEXResult_Cancelled, 1502},
        {"answering peer, late answer", true, 5000, false, OBEXResult_Cancelled, 5002},
        {"answering peer, silent", true, 0, true, -1, 30002},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TClientRig rig;
        rig.Connect();
        rig.client.SetTimeout(30000);
        // An ABORT answered earlier marks the peer as one that answers.
        if (c.peerAnsweredBefore) {
            rig.peer->Expect("earlier ABORT", kAbort, Success());
            ASSERT_EQ(0xA0, rig.client.Abort());
        }
        // After delays the ABORT's answer by that many ms on the rig's clock, and an empty answer
        // never comes.
        rig.peer->Expect("GET", GetRequest(u"big"), Packet(0x90, {Body(Bytes(10, 1))}))
            .Expect("ABORT", kAbort, c.silent ? Bytes{} : Success())
            .After(c.answerAfter);
        TMemoryStream stream;
        TProgressLog log;
        // The second call, at the first body, cancels.
        log.cancelAt = 1;
        const uint64_t before = rig.clock.slept;
        EXPECT_EQ(c.expected, rig.client.GetObject(u"big", stream, log.Callback(), nullptr));
        EXPECT_LE(rig.clock.slept - before, c.longestWait);
        // Whatever wait the ABORT used, the transport's time-out is 30000 again after it.
        EXPECT_EQ(30000u, rig.transport->Timeout());
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();

        if (c.expected == OBEXResult_Cancelled) {
            // The session goes on, and the next request reads its own answer.
            EXPECT_TRUE(rig.client.IsConnected());
            rig.peer->Expect("next request", SetPath(u"nope"), kNotFound);
            EXPECT_EQ(0xC4, rig.client.ChangeFolder(u"nope", false));
        } else {
            // The link is closed: whatever comes late reaches no later request.
            EXPECT_FALSE(rig.client.IsConnected());
            EXPECT_FALSE(rig.transport->IsConnected());
            const size_t sent = rig.peer->Requests().size();
            // Ten seconds give any late answer time to arrive. The closed client sends nothing
            // more and returns -1.
            rig.clock.Sleep(10000);
            EXPECT_EQ(-1, rig.client.ChangeFolder(u"nope", false));
            EXPECT_EQ(sent, rig.peer->Requests().size());
        }
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    }
}

TEST_F(ClientTest, AbortAnsweredLateByAnAnsweringPeerIsNotTakenForTheNextAnswer) {
    // The public Abort too: once the peer has answered one, the next is waited for.
    rig.client.SetTimeout(30000);
    peer().Expect("first ABORT", kAbort, Success());
    // One answered ABORT makes this peer one that answers.
    ASSERT_EQ(0xA0, rig.client.Abort());
    // The refusal comes after 4000 ms, longer than the short wait, and is still read as this
    // ABORT's answer.
    peer().Expect("second ABORT", kAbort, Hex("C3 00 03")).After(4000);
    EXPECT_EQ(-1, rig.client.Abort());   // answered, refused: the session stays
    EXPECT_TRUE(rig.client.IsConnected());
    peer().Expect("next request", SetPath(u"nope"), kNotFound);
    EXPECT_EQ(0xC4, rig.client.ChangeFolder(u"nope", false));
}

// ---------------------------------------------------------------------------
// Which operation a cancel reaches

TEST_F(ClientTest, ACancelWhileIdleDoesNotReachTheNextOperation) {
    struct TCase {
        const char* name;
        std::function<OBEXResult(TOBEXClient&)> run;
    };
    // Three hundred bytes: with a fixed chunk of 200 the PUT takes two packets, which leaves a
    // packet boundary where a stale cancel would act.
    const Bytes data = Bytes(300, 7);
    const TCase cases[] = {
        {"GET",
         [&](TOBEXClient& client) {
             peer()
                 .Expect("GET", GetRequest(u"a"), Packet(0x90, {Body(Bytes(10, 1))}))
                 .Expect("continuation", kContinuation, Packet(0xA0, {EndOfBody(Bytes(10, 2))}));
             TMemoryStream stream;
             return client.GetObject(u"a", stream, nullptr, nullptr);
         }},
        {"PUT",
         [&](TOBEXClient& client) {
             peer()
                 .ExpectIf("PUT", [](const Bytes& r) { return r[0] == 0x02; }, Hex("90 00 03"))
                 .ExpectIf("PUT final", [](const Bytes& r) { return r[0] == 0x82; }, Success());
             TMemoryStream stream;
             stream.Write(data.data(), static_cast<int32_t>(data.size()));
             // Reset to 0 so the setting does not outlive this case.
             client.SetFixedChunk(200);
             const OBEXResult result = client.PutStream(stream, nullptr, {}, nullptr, u"a");
             client.SetFixedChunk(0);
             return result;
         }},
    };
    for (const TCase& c : cases) {
        // A cancel with nothing running is dropped: each operation must complete with 0xA0 and use
        // all of its scripted exchanges.
        rig.client.RequestCancel();   // the user pressed cancel with nothing running
        EXPECT_EQ(0xA0, c.run(rig.client)) << c.name;
        EXPECT_TRUE(peer().Finished()) << c.name << ": " << peer().Remaining();
    }
}

TEST_F(ClientTest, ACancelDuringOneOperationDoesNotReachTheNext) {
    // Asked while a small command runs, which has no packet boundary to stop at.
    peer().Expect("SETPATH", SetPath(u"x"), Success()).Do([&] { rig.client.RequestCancel(); });
    // RequestCancel was called during this exchange. The SETPATH still succeeds, and the next GET
    // runs through its continuation.
    EXPECT_EQ(0xA0, rig.client.ChangeFolder(u"x", false));
    peer()
        .Expect("GET", GetRequest(u"a"), Packet(0x90, {Body(Bytes(10, 1))}))
        .Expect("continuation", kContinuation, Packet(0xA0, {EndOfBody(Bytes(10, 2))}));
    TMemoryStream stream;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, nullptr, nullptr));
}

TEST_F(ClientTest, CancelBeforeAnythingIsSentAsksForNothingOnGetAndPut) {
    // One rule for both: nothing went out, so there is no transfer to abort.
    struct TCase {
        const char* name;
        bool put;
        bool byRequestCancel;   // else the progress verdict at the open
    };
    const TCase cases[] = {
        {"GET, verdict at the open", false, false},
        {"GET, RequestCancel at the open", false, true},
        {"PUT, verdict at the open", true, false},
        {"PUT, RequestCancel at the open", true, true},
    };
    for (const TCase& c : cases) {
        TProgressLog log;
        if (c.byRequestCancel) {
            // RequestCancel in the first callback, at the open, before anything is sent.
            log.during = [&] { rig.client.RequestCancel(); };
        } else {
            log.cancelAt = 0;
        }
        TMemoryStream stream;
        const Bytes data = Bytes(100, 5);
        OBEXResult result = 0;
        if (c.put) {
            stream.Write(data.data(), 100);
            result = rig.client.PutStream(stream, nullptr, {}, log.Callback(), u"a");
        } else {
            result = rig.client.GetObject(u"a", stream, log.Callback(), nullptr);
        }
        EXPECT_EQ(OBEXResult_Cancelled, result) << c.name;
        EXPECT_EQ(1u, peer().Requests().size()) << c.name << ": only the CONNECT";
        EXPECT_EQ(1u, log.Count(ProgressStage_Open)) << c.name;
        EXPECT_EQ(1u, log.Count(ProgressStage_Close)) << c.name;
        // The session is left untouched.
        EXPECT_TRUE(rig.client.IsConnected()) << c.name;
    }
}

TEST_F(ClientTest, PublicAbortAnswersSuccessOrMinusOne) {
    peer().Expect("ABORT", kAbort, Success());
    // Any answer other than 0xA0, here 0xC0, makes Abort return -1, and the session stays.
    EXPECT_EQ(0xA0, rig.client.Abort());
    peer().Expect("ABORT", kAbort, Hex("C0 00 03"));
    EXPECT_EQ(-1, rig.client.Abort());
    EXPECT_TRUE(rig.client.IsConnected());
}

// ---------------------------------------------------------------------------
// PUT

Bytes Sequence(size_t size) {
    Bytes data(size);
    // Byte i is (i*7+3) mod 256, so a lost, repeated or shifted chunk changes the hex compared.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

// The data carried by the Body and End of Body headers of PUT requests.
Bytes CarriedData(const std::vector<Bytes>& requests, size_t from) {
    Bytes data;
    for (size_t i = from; i < requests.size(); ++i) {
        const Bytes& r = requests[i];
        THeaderIndex index;
        // Indexes the headers of each request; a request whose headers do not index adds a failure
        // and is skipped.
        if (IndexHeaders(r.data(), static_cast<int>(r.size()), 3, index) < 0) {
            ADD_FAILURE() << "request headers do not index: " << ToHex(r);
            continue;
        }
        for (int k = 0; k < index.count; ++k) {
            // Only Body and End of Body data are gathered, in request order. from skips the
            // earlier requests, such as CONNECT at index 0.
            if (index.entries[k].id != 0x48 && index.entries[k].id != 0x49) continue;
            const uint8_t* p = HeaderData(r.data(), index.entries[k].offset);
            data.insert(data.end(), p, p + HeaderDataLength(r.data(), index.entries[k].offset));
        }
    }
    return data;
}

class PutTest : public ::testing::Test {
protected:
    // Asks for 0x8000, but the server gives 255, so each PUT packet is at most 255 bytes.
    void SetUp() override { rig.Connect(0x8000, 255); }
    TScriptedPeer& peer() { return *rig.peer; }
    TClientRig rig;
};

TEST_F(PutTest, SmallNegotiatedPacketWithALongName) {
    ASSERT_EQ(255, rig.client.MaxPacketLength());
    // Fifty letters make a 105-byte Name: 3 header bytes, 100 bytes of text and a 2-byte closing
    // zero.
    const std::u16string name(50, u'n');
    const Bytes data = Sequence(500);
    // Headers of the first packet: 3 frame + 5 Connection Id + 105 Name + 5 Length.
    const int firstBody = 255 - (3 + 5 + 105 + 5) - 3;
    const int laterBody = 255 - (3 + 5) - 3;
    const Bytes first =
        Cat({Hex("02 00 FF"), ConnectionIdHeader(), Name(name), Length(500),
             Body(Bytes(data.begin(), data.begin() + firstBody))});
    // The second packet is matched by its size of 255 and by Body id 0x48 at byte 8, right after
    // frame and Connection Id.
    peer()
        .Expect("first", first, Hex("90 00 03"))
        .ExpectIf("second", [&](const Bytes& r) { return r.size() == 255 && r[0] == 0x02 && r[8] == 0x48; },
                  Hex("90 00 03"))
        .ExpectIf("last", [&](const Bytes& r) { return r[0] == 0x82 && r[8] == 0x49; }, Success());
    TMemoryStream stream;
    stream.Write(data.data(), 500);
    TProgressLog log;
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, nullptr, {}, log.Callback(), name));
    EXPECT_EQ(ToHex(data), ToHex(CarriedData(peer().Requests(), 1)));
    // Open with total 500, one data event per packet, then the close reporting the last 122 bytes.
    const std::vector<TProgressEvent> expected = {
        {500, 0, 0, 1},
        {500, firstBody, firstBody, 0},
        {500, firstBody + laterBody, laterBody, 0},
        {500, 500, 500 - firstBody - laterBody, 2}};
    EXPECT_EQ(expected, log.events);
    EXPECT_TRUE(peer().Finished());
}

TEST_F(PutTest, HeadersThatFillThePacketGoAloneAndTheDataFollows) {
    const std::u16string name(118, u'n');   // 3 + 5 + 241 + 5 = 254 bytes of headers
    const Bytes data = Sequence(300);
    // 254 bytes of headers leave one byte, too little for a Body header and data. So the first
    // packet, 0xFE long, carries headers only, and the 300 bytes follow as 244 in a full packet
    // and 56 in the final one.
    peer()
        .Expect("headers only", Cat({Hex("02 00 FE"), ConnectionIdHeader(), Name(name), Length(300)}),
                Hex("90 00 03"))
        .ExpectIf("data", [](const Bytes& r) { return r[0] == 0x02 && r.size() == 255; }, Hex("90 00 03"))
        .ExpectIf("rest", [](const Bytes& r) { return r[0] == 0x82; }, Success());
    TMemoryStream stream;
    stream.Write(data.data(), 300);
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, nullptr, {}, nullptr, name));
    EXPECT_EQ(ToHex(data), ToHex(CarriedData(peer().Requests(), 1)));
    EXPECT_TRUE(peer().Finished());
}

TEST_F(PutTest, HeadersLargerThanThePacketAreRefusedBeforeSending) {
    TMemoryStream stream;
    stream.Write(Sequence(10).data(), 10);
    // 125 letters make a 255-byte Name. With frame, Connection Id and Length, the headers need 268
    // bytes, so the PUT is refused before anything is sent, and the session stays.
    EXPECT_EQ(OBEXResult_BufferOverflow,
              rig.client.PutStream(stream, nullptr, {}, nullptr, std::u16string(125, u'n')));
    EXPECT_EQ(1u, peer().Requests().size());   // only the CONNECT
    EXPECT_TRUE(rig.client.IsConnected());
}

TEST_F(PutTest, ZeroLengthObjectIsOneFinalPacketWithEmptyEndOfBody) {
    // 0x1E = 30 bytes: frame 3, Connection Id 5, Name 7, Length 5, Type 7 and the empty End of
    // Body 3.
    peer().Expect("PUT",
                  Hex("82 00 1E CB 00 00 00 01 01 00 07 00 61 00 00 C3 00 00 00 00 42 00 07 't/x' 00 49 00 03"),
                  Success());
    TMemoryStream stream;
    TOBEXObjectInfo info;
    info.Type = "t/x";
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, &info, {}, nullptr, u"a"));
    EXPECT_TRUE(peer().Finished());
}

TEST_F(PutTest, FirstPacketHeaderOrderAndUnknownSizeTakesTheStreamsSize) {
    const TScopedTimeZone utc("UTC0");
    rig.client.SetFileDatesOption(true);
    TOBEXObjectInfo info;
    // -1 marks the size as unknown, so Length 3 is taken from the stream.
    info.Size = -1;
    info.Type = "text/plain";
    info.Modified = {2007, 3, 0, 5, 14, 7, 9, 0};
    // The header order in the first packet is Connection Id, Name, Length, Type, Time, Application
    // Parameters, then End of Body.
    peer().Expect("PUT",
                  Packet(0x82, {ConnectionIdHeader(), Name(u"a"), Length(3),
                                Hex("42 00 0E 'text/plain' 00"), Hex("44 00 13 '20070305T140709Z'"),
                                Hex("4C 00 06 01 01 09"), EndOfBody(Ascii("abc"))}),
                  Success());
    TMemoryStream stream;
    stream.Write(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, &info, Hex("01 01 09"), nullptr, u"a"));
    EXPECT_TRUE(peer().Finished());
}

TEST_F(PutTest, RefusalEndsThePutWithItsCode) {
    // A refusal of the first packet ends the PUT with 0xC3, and the close still comes once.
    peer().ExpectIf("PUT", [](const Bytes& r) { return r[0] == 0x02; }, Hex("C3 00 03"));
    TMemoryStream stream;
    const Bytes data = Sequence(1000);
    stream.Write(data.data(), 1000);
    TProgressLog log;
    EXPECT_EQ(0xC3, rig.client.PutStream(stream, nullptr, {}, log.Callback(), u"a"));
    EXPECT_EQ(1u, log.Count(2));
    EXPECT_TRUE(peer().Finished());
}

TEST_F(PutTest, CancelSendsAbort) {
    struct TCase {
        const char* name;
        size_t cancelAt;   // 0: at the open, before anything is sent
        size_t putsSent;
    };
    // At the open nothing was sent: no ABORT (CancelBeforeAnythingIsSentAsksForNothingOnGetAndPut).
    for (const TCase& c : {TCase{"after the first packet", 1, 1}, TCase{"after the second packet", 2, 2}}) {
        // 1000 bytes need more than two packets of 255 (232, then 244 data bytes), so both cancels
        // fall before the final packet.
        for (size_t i = 0; i < c.putsSent; ++i)
            peer().ExpectIf("PUT", [](const Bytes& r) { return r[0] == 0x02; }, Hex("90 00 03"));
        peer().Expect("ABORT", kAbort, Success());
        TMemoryStream stream;
        const Bytes data = Sequence(1000);
        stream.Write(data.data(), 1000);
        TProgressLog log;
        log.cancelAt = c.cancelAt;
        EXPECT_EQ(OBEXResult_Cancelled, rig.client.PutStream(stream, nullptr, {}, log.Callback(), u"a")) << c.name;
        EXPECT_TRUE(peer().Finished()) << c.name;
    }
}

TEST_F(PutTest, FixedBodySize) {
    // Each Body carries exactly 100 bytes, whatever room is left. The first packet is 3+5+7+5+103
    // = 123 bytes, and the last is 3+5+3+50 = 61 with the remaining 50.
    rig.client.SetFixedChunk(100);
    peer()
        .ExpectIf("first", [](const Bytes& r) { return r[0] == 0x02 && r.size() == 3 + 5 + 7 + 5 + 103; },
                  Hex("90 00 03"))
        .ExpectIf("last", [](const Bytes& r) { return r[0] == 0x82 && r.size() == 3 + 5 + 3 + 50; }, Success());
    TMemoryStream stream;
    const Bytes data = Sequence(150);
    stream.Write(data.data(), 150);
    EXPECT_EQ(0xA0, rig.client.PutStream(stream, nullptr, {}, nullptr, u"a"));
    EXPECT_TRUE(peer().Finished());
}

struct THugeStream : TOBEXStream {
    // Reports INT32_MAX bytes without holding any data.
    int64_t Size() override { return 2147483647; }
    bool Rewind() override { return true; }
    int32_t Read(uint8_t*, int32_t) override { return 0; }
    bool Write(const uint8_t*, int32_t) override { return false; }
};

TEST_F(PutTest, ObjectOfTwoGigabytesIsRefused) {
    THugeStream stream;
    // The size alone is refused, before any request goes out.
    EXPECT_EQ(OBEXResult_FileTooLarge, rig.client.PutStream(stream, nullptr, {}, nullptr, u"a"));
    EXPECT_EQ(1u, peer().Requests().size());   // only the CONNECT
}

TEST_F(PutTest, SourceShorterThanItsSizeFailsWithoutSendingHalfAPacket) {
    TOBEXObjectInfo info;
    info.Size = 100;
    TMemoryStream stream;
    stream.Write(Sequence(10).data(), 10);
    // Ten bytes against a size of 100: -30 is returned and no packet goes out, not even a partial
    // one.
    EXPECT_EQ(-30, rig.client.PutStream(stream, &info, {}, nullptr, u"a"));
    EXPECT_EQ(1u, peer().Requests().size());   // only the CONNECT
}

// ---------------------------------------------------------------------------
// DELETE and ACTION

TEST_F(ClientTest, DeleteAndActionBytes) {
    // DELETE is a PUT final with a Name and no body: 0x0F = 15 bytes.
    peer().Expect("DELETE", Hex("82 00 0F CB 00 00 00 01 01 00 07 00 61 00 00"), Success());
    EXPECT_EQ(0xA0, rig.client.DeleteObject(u"a", nullptr));
    // ACTION 0x86 carries Action Id 0x94 (00 for copy, 01 for move), then Connection Id, Name and
    // DestName 0x15: 0x18 = 24 bytes.
    peer().Expect("copy", Hex("86 00 18 94 00 CB 00 00 00 01 01 00 07 00 61 00 00 15 00 07 00 62 00 00"),
                  Success());
    EXPECT_EQ(0xA0, rig.client.CopyObject(u"a", u"b"));
    peer().Expect("move", Hex("86 00 18 94 01 CB 00 00 00 01 01 00 07 00 61 00 00 15 00 07 00 62 00 00"),
                  Hex("C4 00 03"));
    EXPECT_EQ(0xC4, rig.client.MoveObject(u"a", u"b"));
    rig.client.SetTimeout(100);
    peer().ExpectIf("silent move", [](const Bytes& r) { return r[0] == 0x86; }, {});
    // With no answer, MoveObject returns 0 while DeleteObject returns -1.
    EXPECT_EQ(0, rig.client.MoveObject(u"a", u"b"));
    peer().ExpectIf("silent delete", [](const Bytes& r) { return r[0] == 0x82; }, {});
    EXPECT_EQ(-1, rig.client.DeleteObject(u"a", nullptr));
}

TEST_F(ClientTest, ActivityStagesAroundEveryExchange) {
    std::vector<uint8_t> stages;
    rig.client.OnActivity = [&](uint8_t stage) { stages.push_back(stage); };
    peer().Expect("DELETE", Packet(0x82, {ConnectionIdHeader(), Name(u"a")}), Success());
    EXPECT_EQ(0xA0, rig.client.DeleteObject(u"a", nullptr));
    // Four stages, 0 to 3 in order, around the one DELETE exchange.
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3}), stages);
}

// ---------------------------------------------------------------------------
// Local files

class ClientFileTest : public ClientTest {
protected:
    // The names in the scratch folder, used to show that no extra file is left.
    std::vector<std::string> Listing() const { return scratch.Names(); }

    ScratchFolder scratch{"vantrel-client-", this};
    const fs::path& folder = scratch.Path();
};

TEST_F(ClientFileTest, GetToFileKeepsTheOldFileWhenTheDownloadFails) {
    // The existing file that each failed download must leave as it was.
    const fs::path target = folder / "photo.jpg";
    WriteFile(target, "the user's own photo");
    struct TCase {
        const char* name;
        std::function<void()> script;
        size_t cancelAt;
    };
    const TCase cases[] = {
        {"not found", [&] { peer().Expect("GET", GetRequest(u"photo.jpg"), kNotFound); }, SIZE_MAX},
        {"broken after some data",
         [&] {
             // A short time-out ends the unanswered continuation quickly; each case restores 30000
             // afterwards.
             rig.client.SetTimeout(100);
             peer().Expect("GET", GetRequest(u"photo.jpg"), Packet(0x90, {Body(Ascii("partial"))}))
                 .Expect("continuation", kContinuation, {});
         },
         SIZE_MAX},
        {"cancelled",
         [&] {
             peer().Expect("GET", GetRequest(u"photo.jpg"), Packet(0x90, {Body(Ascii("partial"))}))
                 .Expect("ABORT", kAbort, Success());
         },
         1},
    };
    for (const TCase& c : cases) {
        c.script();
        TProgressLog log;
        log.cancelAt = c.cancelAt;
        EXPECT_NE(0xA0, rig.client.GetToFile(u"photo.jpg", target.u16string(), log.Callback(), nullptr)) << c.name;
        EXPECT_EQ("the user's own photo", ReadFile(target)) << c.name;
        EXPECT_EQ(std::vector<std::string>{"photo.jpg"}, Listing()) << c.name << ": a temporary file was left";
        // Later cases need a live session again.
        rig.client.SetTimeout(30000);
    }
}

TEST_F(ClientFileTest, GetToFileReplacesTheTargetAndSetsItsDate) {
    const TScopedTimeZone utc("UTC0");
    const fs::path target = folder / "a.txt";
    WriteFile(target, "old");
    rig.client.SetFileDatesOption(true);
    // Read in the UTC zone, the Time header becomes the file's modified time, which is read back
    // field by field.
    peer().Expect("GET", GetRequest(u"a.txt"),
                  Packet(0xA0, {ByteSeqHeader(0x44, Ascii("20070305T140709Z")), EndOfBody(Ascii("new"))}));
    EXPECT_EQ(0xA0, rig.client.GetToFile(u"a.txt", target.u16string(), nullptr, nullptr));
    EXPECT_EQ("new", ReadFile(target));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Listing());
    TSystemTime modified;
    ASSERT_EQ(0, GetLocalFileTime(target.u16string(), modified));
    EXPECT_EQ(2007, modified.wYear);
    EXPECT_EQ(3, modified.wMonth);
    EXPECT_EQ(5, modified.wDay);
    EXPECT_EQ(14, modified.wHour);
    EXPECT_EQ(7, modified.wMinute);
    EXPECT_EQ(9, modified.wSecond);
}

TEST_F(ClientFileTest, GetToFileIntoAMissingFolderIsANegatedSystemError) {
    const fs::path target = folder / "no-such-folder" / "a.txt";
    // The folder is missing, so the path error comes before any GET.
    EXPECT_EQ(OBEXResult_PathNotFound, rig.client.GetToFile(u"a.txt", target.u16string(), nullptr, nullptr));
    EXPECT_EQ(1u, peer().Requests().size());   // only the CONNECT
}

TEST_F(ClientFileTest, PutFileSendsTheFileWithItsSizeAndTime) {
    const TScopedTimeZone utc("UTC0");
    const fs::path source = folder / "up.txt";
    WriteFile(source, "0123456789");
    TSystemTime stamp = {2008, 1, 0, 2, 3, 4, 5, 0};
    // With the dates option on, the file's time goes out as the Time header, and Length is the
    // file's size of 10.
    ASSERT_EQ(0, SetLocalFileTime(source.u16string(), stamp));
    rig.client.SetFileDatesOption(true);
    peer().Expect("PUT",
                  Packet(0x82, {ConnectionIdHeader(), Name(u"up.txt"), Length(10),
                                Hex("44 00 13 '20080102T030405Z'"), EndOfBody(Ascii("0123456789"))}),
                  Success());
    TOBEXObjectInfo info;
    EXPECT_EQ(0xA0, rig.client.PutFile(source.u16string(), u"up.txt", nullptr, &info));
    // PutFile fills info.Size from the file.
    EXPECT_EQ(10, info.Size);
    // A missing source gives OBEXResult_NotFound, and no exchange is scripted for it.
    EXPECT_EQ(OBEXResult_NotFound,
              rig.client.PutFile((folder / "missing.txt").u16string(), u"missing.txt", nullptr, nullptr));
}

}  // namespace
