// The infrared link under Wine: the transport's Winsock table is the stand-in's,
// whose infrared family reaches the simulated infrared world (Wine has no IrDA
// sockets). The phones' services lead to phonesim, started by run-irda-tests.sh,
// or to a scripted peer inside this program.
#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "obex/folder_listing.h"
#include "obex/obex_client.h"
#include "transport/win/obex_transport_irda_win.h"
#include "win/loopback_peer_win.h"
#include "win/test_support_win.h"
#include "winsock/winsock_irda_standin.h"

namespace {

// Tests TOBEXTransportIRDA and the IrDA helpers against a simulated infrared world written as
// text. Its [Device] sections give an Id, Name, Hints, IAS entries as class;attribute;type;value,
// services as name;address, and InRange. The Infrared fixture parses that text with
// ParseInfraredWorld and keeps the Winsock table that InfraredWinsockFunctions builds from it,
// which the transport and helpers then use. InfraredTrace reports what the simulation saw, and the
// cases expect its counts to start anew with each MakeWorld. The device constants match the Id
// lines of the worlds.
constexpr uint32_t kNokia = 0x1A2B3C4D;
constexpr uint32_t kSiemens = 0x00C0FFEE;
constexpr uint32_t kSharp = 0x5A5A0001;
constexpr uint32_t kGone = 0x0BADF00D;   // remembered from yesterday, out of range now

using namespace link_test;

class Infrared : public ::testing::Test {
protected:
    // The phones of most cases: a Nokia whose OBEX selector is 3 and a Siemens whose
    // IAS answers the selector as text (a phone that gets the type wrong).
    std::string BaseWorld() {
        // All services lead to one TCP address taken from VANTREL_IRDA_PHONE_PORT. Two devices are
        // in range; the third has InRange=0, so discovery leaves it out and queries to it get no
        // answer.
        const std::string phone = "127.0.0.1:" + Env("VANTREL_IRDA_PHONE_PORT");
        return "[Device]\nId=0x1a2b3c4d\nName=Nokia 6230\nHints=0x91,0x04\n"
               "Ias=OBEX;IrDA:TinyTP:LsapSel;int;3\n"
               "Service=LSAP-SEL3;" + phone + "\nService=OBEX;" + phone + "\nService=PC Suite Services;" + phone +
               "\n\n[Device]\nId=0x00c0ffee\nName=S65\nHints=0x82,0x01\n"
               "Ias=OBEX;IrDA:TinyTP:LsapSel;string;3\nService=LSAP-SEL3;" + phone + "\nService=OBEX;" + phone +
               "\n\n[Device]\nId=0x0badf00d\nName=Yesterday\nHints=0x04,0x00\nInRange=0\n";
    }

    // ASSERT_EQ only leaves this helper, so every caller checks HasFatalFailure before going on.
    // An empty error string means the text parsed, and the new table replaces the previous world.
    void MakeWorld(const std::string& text) {
        TInfraredWorld world;
        const std::string error = ParseInfraredWorld(text, world);
        ASSERT_EQ(error, "");
        winsock_ = InfraredWinsockFunctions(world);
    }

    // Builds the transport on the fixture's table, aims it at the device and service, and leaves
    // the rest to ConnectOverTransport; the tests compare its result with 0xA0.
    OBEXResult ConnectClient(TOBEXClient& client, uint32_t device, TOBEXService service, uint16_t maxPacket = 0x8000) {
        auto transport = std::make_unique<TOBEXTransportIRDA>(&client, winsock_);
        transport->SetDeviceId(device);
        transport->SetService(service);
        return ConnectOverTransport(client, std::move(transport), service, maxPacket);
    }

    // Path of a file in the phone's storage folder, named by VANTREL_IRDA_PHONE_ROOT.
    std::string PhonePath(const std::string& name) { return Env("VANTREL_IRDA_PHONE_ROOT") + "\\" + name; }

    // Declared before winsock_, so the session is opened before the table exists and closed after
    // it.
    TWinsockSession session_;
    TWinsockFunctions winsock_;
};

// Only the two in-range devices come back, in the world's order, with their names and hint bytes.
// With nobody in range, enumeration returns -1 after waiting at least 450 ms but under 3 s. The
// trace shows a single discovery, so the wait is not a series of retries.
TEST_F(Infrared, DiscoveryListsTheDevicesInRangeAndWaitsWhenThereIsNobody) {
    MakeWorld(BaseWorld());
    if (HasFatalFailure()) return;
    const SOCKET s = IrdaSocket(winsock_);
    ASSERT_NE(s, INVALID_SOCKET);
    std::vector<TIrdaDevice> devices;
    ASSERT_EQ(IrdaEnumerateDevices(winsock_, s, devices), 2);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceId, kNokia);
    EXPECT_EQ(devices[0].name, "Nokia 6230");
    EXPECT_EQ(devices[0].hint1, 0x91);
    EXPECT_EQ(devices[0].hint2, 0x04);
    EXPECT_EQ(devices[1].deviceId, kSiemens);
    EXPECT_EQ(devices[1].name, "S65");
    winsock_.CloseSocket(s);

    MakeWorld("[Device]\nId=1\nName=Far away\nInRange=0\n");
    if (HasFatalFailure()) return;
    const SOCKET quiet = IrdaSocket(winsock_);
    ASSERT_NE(quiet, INVALID_SOCKET);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(IrdaEnumerateDevices(winsock_, quiet, devices), -1);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(devices.empty());
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(InfraredTrace().discoveries, 1);
    winsock_.CloseSocket(quiet);
}

// Only an integer answer yields a selector: the first device's int 3 gives 3. A text answer,
// octets, a missing class or attribute, or an out-of-range device all give -1.
TEST_F(Infrared, TheIasAnswerCountsOnlyWhenItIsAnInteger) {
    MakeWorld(BaseWorld() + "\n[Device]\nId=0x5a5a0001\nName=SH902i\nIas=IrDA:IrCOMM;Parameters;octets;abc\n");
    if (HasFatalFailure()) return;
    const SOCKET s = IrdaSocket(winsock_);
    ASSERT_NE(s, INVALID_SOCKET);
    struct Case {
        uint32_t device;
        const char* className;
        const char* attribute;
        int32_t expected;
    };
    const Case cases[] = {
        {kNokia, "OBEX", "IrDA:TinyTP:LsapSel", 3},
        {kSiemens, "OBEX", "IrDA:TinyTP:LsapSel", -1},   // answered as text
        {kSharp, "IrDA:IrCOMM", "Parameters", -1},       // octets, whatever they spell
        {kNokia, "IrDA:IrCOMM", "Parameters", -1},       // no such class
        {kNokia, "OBEX", "Parameters", -1},              // no such attribute
        {kGone, "OBEX", "IrDA:TinyTP:LsapSel", -1},      // nobody answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device) + " " + c.className + "/" + c.attribute);
        EXPECT_EQ(IrdaQueryIas(winsock_, s, c.device, c.className, c.attribute), c.expected);
    }
    winsock_.CloseSocket(s);
}

// Each case builds a fresh world, so the trace holds only its own connect. The time-out is 5000
// ms, yet every case must end within 2 s, so refusals and missing names come back without waiting.
// Exactly one socket is created per connect, and iasQueries and connects list what the transport
// asked and dialled.
TEST_F(Infrared, EachServiceConnectsUnderItsIrdaNameOrNotAtAll) {
    struct Case {
        const char* what;
        uint32_t device;
        TOBEXService service;
        OBEXResult result;
        std::vector<std::string> iasQueries;
        std::vector<std::string> connects;
    };
    const Case cases[] = {
        {"object push never asks the IAS", kNokia, OBEXService_ObjectPush, 0, {}, {"OBEX"}},
        {"image push goes to OBEX too", kNokia, OBEXService_ImagePush, 0, {}, {"OBEX"}},
        {"browsing reaches the selector the IAS gave", kNokia, OBEXService_FolderBrowsing, 0,
         {"OBEX/IrDA:TinyTP:LsapSel"}, {"LSAP-SEL3"}},
        {"PC Suite by its name", kNokia, OBEXService_NokiaPCCS, 0, {}, {"PC Suite Services"}},
        {"a selector answered as text gives no name and no connect", kSiemens, OBEXService_FolderBrowsing,
         OBEXResult_DeviceNotExist, {"OBEX/IrDA:TinyTP:LsapSel"}, {}},
        {"no name for message access", kNokia, OBEXService_MessageAccess, OBEXResult_DeviceNotExist, {}, {}},
        {"a service the phone lacks is refused at once", kSiemens, OBEXService_NokiaPCCS, OBEXResult_ServiceNotExist,
         {}, {"PC Suite Services"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeWorld(BaseWorld());
        if (HasFatalFailure()) return;
        TOBEXTransportIRDA transport(nullptr, winsock_);
        transport.SetDeviceId(c.device);
        transport.SetService(c.service);
        transport.SetTimeout(5000);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(transport.Connect(), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(transport.IsConnected(), c.result == 0);
        const TInfraredTrace trace = InfraredTrace();
        EXPECT_EQ(trace.iasQueries, c.iasQueries);
        EXPECT_EQ(trace.connects, c.connects);
        EXPECT_EQ(trace.socketsCreated, 1);
        transport.Disconnect();
    }
}

TEST_F(Infrared, ConnectsListsAndCopiesByteIdentical) {
    MakeWorld(BaseWorld());
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing, 0xFFFF), 0xA0);
    TFolderListItemArray items;
    ASSERT_EQ(GetFolderListing(client, items), 0xA0);
    std::vector<std::u16string> names;
    for (const auto& item : items) names.push_back(item.Name);
    EXPECT_NE(std::find(names.begin(), names.end(), u"hello.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Pictures"), names.end());

    const std::vector<uint8_t> bytes = RandomBytes(300001, 7);
    const std::string sent = TempFolder() + "irda-sent.bin";
    WriteBytes(sent, bytes);
    ASSERT_EQ(client.PutFile(U16(sent), u"up.bin", nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadBytes(PhonePath("up.bin")) == bytes);
    const std::string back = TempFolder() + "irda-back.bin";
    ASSERT_EQ(client.GetToFile(u"hello.txt", U16(back), nullptr, nullptr), 0xA0);
    const std::string hello = "hello over infrared";
    EXPECT_TRUE(ReadBytes(back) == std::vector<uint8_t>(hello.begin(), hello.end()));
    ASSERT_EQ(client.GetToFile(u"up.bin", U16(back), nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadBytes(back) == bytes);
    client.Disconnect();
    ::DeleteFileA(sent.c_str());
    ::DeleteFileA(back.c_str());
}

// With an 800 ms time-out, a device out of range polls until the time-out, taking between 750 and
// 2500 ms. A silent phone is abandoned by the user within 500 ms. A device without the service is
// refused within 500 ms with no polling stage. In every case the stages run from Begun to Failed
// and never reach Connected.
TEST_F(Infrared, AConnectToNobodyEndsWithinItsTimeOutOrWhenTheUserGivesUp) {
    struct Case {
        const char* what;
        const char* world;
        uint32_t device;
        bool giveUp;
        OBEXResult result;
        bool polls;   // stage 1 reported while waiting
    };
    const Case cases[] = {
        {"a device gone from range: the time-out ends it", "", kGone, false, OBEXResult_Timeout, true},
        {"a phone that never answers: the user gives up", "[Device]\nId=7\nName=Mute\nService=OBEX;silent\n", 7, true,
         OBEXResult_Cancelled, true},
        {"a refusal ends it at once", "[Device]\nId=7\nName=Mute\n", 7, false, OBEXResult_ServiceNotExist, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's own device comes before BaseWorld. For kGone the prefix is empty, and
        // BaseWorld's own out-of-range entry is used.
        MakeWorld(std::string(c.world) + "\n" + BaseWorld());
        if (HasFatalFailure()) return;
        TOBEXTransportIRDA transport(nullptr, winsock_);
        StageLog log;
        // RecordStage receives this log, with giveUp, as the context of the progress callback.
        log.giveUp = c.giveUp;
        transport.SetDeviceId(c.device);
        transport.SetService(OBEXService_ObjectPush);
        transport.SetConnectProgress(&RecordStage, &log);
        transport.SetTimeout(800);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(transport.Connect(), c.result);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(transport.IsConnected());
        EXPECT_LT(took, std::chrono::milliseconds(c.giveUp || !c.polls ? 500 : 2500));
        if (c.result == OBEXResult_Timeout) {
            EXPECT_GE(took, std::chrono::milliseconds(750));
        }
        ASSERT_GE(log.stages.size(), 2u);
        EXPECT_EQ(log.stages.front(), ConnectStage_Begun);
        EXPECT_EQ(log.stages.back(), ConnectStage_Failed);
        EXPECT_EQ(std::count(log.stages.begin(), log.stages.end(), ConnectStage_Polling) > 0, c.polls);
        EXPECT_EQ(std::count(log.stages.begin(), log.stages.end(), ConnectStage_Connected), 0);
    }
}

// The peer plays the phone's IrCOMM side: it reads AT, answers OK, reads AT+XLNK and answers with
// the case's reply. It then blocks in recv until the PC closes, so Join returns once the transport
// disconnects. Either way the service name is IrDA:IrCOMM, nine-wire mode is set and the IAS was
// asked only for IrCOMM Parameters; only OK to AT+XLNK ends in Connected.
TEST_F(Infrared, ASharpPhoneOpensOverIrCOMMOnlyAfterItsATHandshake) {
    struct Case {
        const char* what;
        const char* linkAnswer;   // the answer to "AT+XLNK"
        OBEXResult result;
        int32_t lastStage;
    };
    const Case cases[] = {
        {"handshake taken", "\r\nOK\r\n", 0, ConnectStage_Connected},
        {"AT+XLNK refused", "\r\nERROR\r\n", OBEXResult_ServiceNotExist, ConnectStage_Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLoopbackPeer phone;
        std::vector<std::string> heard;
        // heard is filled on the peer's thread and read only after Join.
        phone.Serve([&](SOCKET s) {
            heard.push_back(ReadLine(s));
            ::send(s, "\r\nOK\r\n", 6, 0);
            heard.push_back(ReadLine(s));
            ::send(s, c.linkAnswer, static_cast<int>(std::strlen(c.linkAnswer)), 0);
            char byte = 0;
            ::recv(s, &byte, 1, 0);   // until the PC closes
        });
        MakeWorld("[Device]\nId=0x5a5a0001\nName=SH902i\nHints=0x82,0x01\nIas=IrDA:IrCOMM;Parameters;int;0\n"
                  "Service=IrDA:IrCOMM;" + phone.Address() + "\n");
        if (HasFatalFailure()) return;
        TOBEXTransportIRDA transport(nullptr, winsock_);
        StageLog log;
        transport.SetDeviceId(kSharp);
        transport.SetService(OBEXService_SharpPCSoftware);
        transport.SetConnectProgress(&RecordStage, &log);
        transport.SetTimeout(5000);
        EXPECT_EQ(transport.Connect(), c.result);
        EXPECT_EQ(transport.IsConnected(), c.result == 0);
        EXPECT_EQ(transport.ServiceName(), "IrDA:IrCOMM");
        transport.Disconnect();
        phone.Join();
        EXPECT_EQ(heard, (std::vector<std::string>{"AT", "AT+XLNK"}));
        const TInfraredTrace trace = InfraredTrace();
        EXPECT_TRUE(trace.nineWireMode);
        EXPECT_EQ(trace.iasQueries, (std::vector<std::string>{"IrDA:IrCOMM/Parameters"}));
        ASSERT_FALSE(log.stages.empty());
        EXPECT_EQ(log.stages.back(), c.lastStage);
    }
}

}  // namespace
