// The Microsoft stack under Wine: "bthprops.cpl" is the stand-in, loaded by full
// path from the prefix's system folder, and the stack's Winsock table serves the
// Bluetooth family from the simulated radio (Wine has no Bluetooth sockets). The
// phones' RFCOMM services lead to phonesim, started by run-btms-tests.sh.
#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "bluetooth/bluetooth_names.h"
#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "common/obex_stream.h"
#include "obex/folder_listing.h"
#include "obex/obex_client.h"
#include "radiosim/simulated_radio.h"
#include "support/bluetooth_stack_support.h"
#include "win/loopback_peer_win.h"
#include "win/radio_standin_win.h"
#include "win/test_support_win.h"
#include "winsock/winsock_bth_standin.h"

namespace {

using namespace link_test;

// Each test builds its stack through MakeStack. MakeStack fails through ASSERT, which only leaves
// the helper, so tests check HasFatalFailure right after calling it.
class MicrosoftStack : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any test makes a stack.
    static void SetUpTestSuite() { PlaceBthpropsStandIn("run-btms-tests.sh"); }

    // The phone's port comes from the environment. nokiaExtra appends lines that tests use to
    // change how the phone behaves, such as "DropAfterBytes=150000\n" or "RefusePin=1\n".
    std::string BaseWorld(const std::string& nokiaExtra = "") {
        return BluetoothBaseWorld("127.0.0.1:" + Env("VANTREL_BTMS_PHONE_PORT"), "", nokiaExtra);
    }

    // The old stack is released before the new radio is opened. The device-class flag is captured
    // by value into the predicate given to the stack; false makes Available report false.
    void MakeStack(const std::string& world, bool deviceClassPresent = true) {
        stack_.reset();
        std::string error;
        radio_ = OpenRadioWorld("btms-radio.ini", world, worldPath_, error);
        ASSERT_TRUE(radio_) << error;
        winsock_ = RadioWinsockFunctions(radio_);
        stack_ = std::make_unique<TBluetoothStackBTMS>(winsock_, [deviceClassPresent] { return deviceClassPresent; });
    }

    // With inquiry false the result is the remembered devices, and with true it is the devices in
    // range. When codes is given, it receives the search's codes in order.
    std::vector<TBluetoothDeviceInfo> Search(bool inquiry, std::vector<int32_t>* codes = nullptr) {
        return SearchDevices(*stack_, inquiry, codes);
    }

    OBEXResult ConnectClient(TOBEXClient& client, TBluetoothAddress address, TOBEXService service,
                             uint16_t maxPacket = 0x8000) {
        return ConnectBluetoothClient(*stack_, client, address, service, maxPacket);
    }

    // Where the phone keeps a file, so a test can plant a file there or read one back directly.
    std::string PhonePath(const std::string& name) { return Env("VANTREL_BTMS_PHONE_ROOT") + "\\" + name; }

    std::string worldPath_;
    std::shared_ptr<TSimulatedRadio> radio_;
    TWinsockFunctions winsock_;
    std::unique_ptr<TBluetoothStackBTMS> stack_;
};

// Three stacks are built in turn. The normal one reports the radio's address, name and class. One
// built with the device class absent is not Available. One whose radio turns not ready loses its
// radio info, and its inquiry ends with codes 0, 4, 3 and search error 21.
TEST_F(MicrosoftStack, LoadsTheSystemLibraryAndTellsItsRadio) {
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(stack_->IsStackLoaded());
    EXPECT_TRUE(stack_->Available());
    TBluetoothRadioInfo radio;
    ASSERT_TRUE(stack_->GetLocalRadioInfo(radio));
    EXPECT_EQ(BluetoothAddressText(radio.Address), "00:1a:7d:da:71:13");
    EXPECT_EQ(DeviceName(radio), u"VANTREL-PC");
    EXPECT_EQ(radio.ClassOfDevice, 0x3e010cu);
    // Without the Bluetooth device class the stack is not offered.
    MakeStack(BaseWorld(), false);
    EXPECT_FALSE(stack_->Available());
    // The radio switched off: no radio, the search fails with the stack's code.
    MakeStack(BaseWorld());
    // Update returns an empty string on success. The change lands on the radio that this stack
    // already uses.
    ASSERT_EQ(radio_->Update([](TRadioDescription& world) { world.ready = false; }), "");
    EXPECT_FALSE(stack_->Available());
    EXPECT_FALSE(stack_->GetLocalRadioInfo(radio));
    std::vector<int32_t> codes;
    EXPECT_TRUE(Search(true, &codes).empty());
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 4, 3}));
    EXPECT_EQ(stack_->DeviceSearchError(), 21);
}

// The remembered list holds the paired Nokia and kFarAway, which is out of range but still listed.
// An inquiry instead finds the two phones in range: the Nokia and the unpaired Sony Ericsson.
TEST_F(MicrosoftStack, ListsRememberedDevicesAndFindsThePhonesInRange) {
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    std::vector<int32_t> codes;
    auto devices = Search(false, &codes);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(TBluetoothAddress{devices[0].Address}, kNokia);
    EXPECT_EQ(DeviceName(devices[0]), u"Nokia N95");
    EXPECT_EQ(ClassOfDeviceText(devices[0].ClassOfDevice), "Smart Phone");
    EXPECT_TRUE(devices[0].Flags & BluetoothDevice_Paired);
    EXPECT_EQ(TBluetoothAddress{devices[1].Address}, kFarAway);   // remembered, even out of range
    EXPECT_FALSE(devices[1].Flags & BluetoothDevice_Paired);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 2, 2, 3}));

    devices = Search(true, &codes);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(TBluetoothAddress{devices[0].Address}, kNokia);
    EXPECT_EQ(TBluetoothAddress{devices[1].Address}, kSonyEricsson);
    EXPECT_EQ(DeviceCaption(devices[1]), u"W810i");
    EXPECT_FALSE(devices[1].Flags & BluetoothDevice_Paired);
}

TEST_F(MicrosoftStack, AnInquiryStopsAtTheTwoHundredFiftyFifthPhone) {
    std::string world = "[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nReady=1\n";
    for (int i = 1; i <= 300; ++i) {
        char address[32];
        // The last two address bytes come from i >> 8 and i & 0xFF, so every phone differs. For
        // example, phone 300 gets 00:aa:00:00:01:2c. The inquiry keeps the first 255 in order, so
        // the last one kept is Phone 255.
        std::snprintf(address, sizeof address, "00:aa:00:00:%02x:%02x", i >> 8, i & 0xFF);
        world += std::string("[Phone]\nAddress=") + address + "\nName=Phone " + std::to_string(i) + "\n";
    }
    MakeStack(world);
    if (HasFatalFailure()) return;
    const auto devices = Search(true);
    ASSERT_EQ(devices.size(), 255u);
    EXPECT_EQ(DeviceName(devices[254]), u"Phone 255");
}

// Without a filter, all three Nokia services come back. Filtering by BluetoothBaseGuid(0x1105)
// leaves one service, on channel 9, written at index 0 over the earlier list. A device out of
// range gives -1.
TEST_F(MicrosoftStack, ListsADevicesServices) {
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    auto services = std::make_unique<TBluetoothServiceList>();
    ASSERT_EQ(stack_->QueryDeviceServices(kNokia, *services, nullptr), 3);
    EXPECT_EQ(ServiceNameOf(services->Services[1]), u"OBEX File Transfer");
    EXPECT_EQ(int{services->Services[1].RfcommChannel}, 10);
    EXPECT_EQ(ServiceClassText(services->Services[1].ServiceClassUUID.Data1), "OBEXFileTransfer");
    EXPECT_EQ(ProtocolsText(services->Services[1].Protocols), "L2CAP, RFCOMM, OBEX");
    const TGuid push = BluetoothBaseGuid(0x1105);
    ASSERT_EQ(stack_->QueryDeviceServices(kNokia, *services, &push), 1);
    EXPECT_EQ(int{services->Services[0].RfcommChannel}, 9);
    EXPECT_EQ(stack_->QueryDeviceServices(kFarAway, *services, nullptr), -1);
}

// A missing service and a failing device query both end before any radio socket or link is opened,
// as the two counters at the end show.
TEST_F(MicrosoftStack, AMissingServiceGivesServiceNotExistWithoutASocket) {
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    struct Case { TBluetoothAddress device; TOBEXService service; OBEXResult result; };
    const Case cases[] = {
        {kSonyEricsson, OBEXService_FolderBrowsing, OBEXResult_ServiceNotExist},
        {kNokia, OBEXService_MessageAccess, OBEXResult_ServiceNotExist},
        {kFarAway, OBEXService_FolderBrowsing, OBEXResult_DeviceNotExist},   // the query itself fails
    };
    for (const Case& c : cases) {
        TOBEXClient client;
        EXPECT_EQ(ConnectClient(client, c.device, c.service), c.result);
    }
    EXPECT_EQ(RadioSocketsCreated(), 0);
    EXPECT_EQ(radio_->LinksOpened(), 0);
}

// Each case rebuilds the world, so the Nokia starts paired with the key "first-bond". Every
// failure leaves it paired, remembered and holding that key, and only the right PIN replaces the
// key. A 17-character PIN is refused as an invalid parameter.
TEST_F(MicrosoftStack, PairingKeepsTheOldBondUntilANewOneIsMade) {
    struct Case {
        const char* what;
        const char* phoneChange;
        std::u16string pin;
        OBEXResult result;
        bool bondReplaced;
    };
    const Case cases[] = {
        {"wrong PIN", "", u"9999", OBEXResult_NotAuthenticated, false},
        {"PIN refused by the phone", "RefusePin=1\n", u"1234", OBEXResult_NotAuthenticated, false},
        {"pairing cancelled", "CancelPairing=1\n", u"1234", OBEXResult_Cancelled, false},
        {"PIN of 17 characters", "", u"12345678901234567", OBEXResult_InvalidParameter, false},
        {"right PIN", "", u"1234", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStack(BaseWorld(c.phoneChange));
        if (HasFatalFailure()) return;
        EXPECT_EQ(stack_->PairDevice(kNokia, c.pin), c.result);
        const TRadioDescription world = radio_->Snapshot();
        EXPECT_TRUE(world.phones[0].paired);
        EXPECT_TRUE(world.phones[0].remembered);
        EXPECT_EQ(world.phones[0].linkKey != "first-bond", c.bondReplaced) << world.phones[0].linkKey;
    }
    // A phone never paired becomes paired and remembered.
    EXPECT_EQ(stack_->PairDevice(kSonyEricsson, u"0000"), 0);
    // The stack left by the last case pairs the Sony Ericsson, which was never paired, so the
    // remembered list grows from two devices to three.
    EXPECT_TRUE(radio_->Snapshot().phones[1].paired);
    EXPECT_EQ(Search(false).size(), 3u);
}

// With packets of up to 0xFFFF, 700001 random bytes go up, match the phone's copy and come back
// byte for byte. One radio socket serves the whole session.
TEST_F(MicrosoftStack, ConnectsListsAndCopiesByteIdenticalAtTheLargestPacketSize) {
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing, 0xFFFF), 0xA0);
    EXPECT_EQ(RadioSocketsCreated(), 1);
    TFolderListItemArray items;
    ASSERT_EQ(GetFolderListing(client, items), 0xA0);
    std::vector<std::u16string> names;
    for (const auto& item : items) names.push_back(item.Name);
    EXPECT_NE(std::find(names.begin(), names.end(), u"hello.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Pictures"), names.end());

    const std::vector<uint8_t> bytes = RandomBytes(700001, 11);
    const std::string sent = TempFolder() + "btms-sent.bin";
    WriteBytes(sent, bytes);
    ASSERT_EQ(client.PutFile(U16(sent), u"up.bin", nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadBytes(PhonePath("up.bin")) == bytes);
    const std::string back = TempFolder() + "btms-back.bin";
    ASSERT_EQ(client.GetToFile(u"up.bin", U16(back), nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadBytes(back) == bytes);
    client.Disconnect();
    ::DeleteFileA(sent.c_str());
    ::DeleteFileA(back.c_str());
}

// The phone drops the link after 150000 of the million bytes. The get must fail with
// ConnectionError within 10 seconds, and the local file must keep its earlier content "yesterday"
// rather than a partial copy.
TEST_F(MicrosoftStack, ALinkDroppedMidGetEndsClearlyAndKeepsTheLocalFile) {
    WriteBytes(PhonePath("big.bin"), RandomBytes(1000000, 5));
    MakeStack(BaseWorld("DropAfterBytes=150000\n"));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing), 0xA0);
    const std::string local = TempFolder() + "btms-big.bin";
    const std::vector<uint8_t> yesterday = {'y', 'e', 's', 't', 'e', 'r', 'd', 'a', 'y'};
    WriteBytes(local, yesterday);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.GetToFile(u"big.bin", U16(local), nullptr, nullptr), OBEXResult_ConnectionError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(ReadBytes(local) == yesterday);
    ::DeleteFileA(local.c_str());
}

// The loopback peer plays the phone. It answers "AT" with OK, then answers "AT+XLNK" as the case
// says. Only OK there lets Connect succeed; ERROR gives ServiceNotExist.
TEST_F(MicrosoftStack, ASharpPhoneOpensOnlyAfterItsATHandshake) {
    struct Case {
        const char* what;
        const char* linkAnswer;   // the answer to "AT+XLNK"
        OBEXResult result;
    };
    const Case cases[] = {
        {"handshake taken", "\r\nOK\r\n", 0},
        {"AT+XLNK refused", "\r\nERROR\r\n", OBEXResult_ServiceNotExist},
    };
    TWinsockSession winsock;   // the phone's side uses Winsock before the stack starts it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLoopbackPeer phone;
        std::vector<std::string> heard;
        bool closedAfter = false;
        phone.Serve([&](SOCKET s) {
            heard.push_back(ReadLine(s));
            ::send(s, "\r\nOK\r\n", 6, 0);
            heard.push_back(ReadLine(s));
            ::send(s, c.linkAnswer, static_cast<int>(std::strlen(c.linkAnswer)), 0);
            // A refused handshake closes the link: the next read ends at once.
            char byte = 0;
            timeval limit = {5, 0};
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(s, &readable);
            // select waits up to 5 seconds for the link to become readable. A recv of 0 or less
            // then means the other side closed, and anything else leaves closedAfter false.
            closedAfter = ::select(0, &readable, nullptr, nullptr, &limit) == 1 && ::recv(s, &byte, 1, 0) <= 0;
        });
        // The phone's one service points at the loopback peer's address. Its device address
        // 00:09:2d:04:04:04 is the 0x00092D040404 set on the transport below.
        MakeStack("[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nReady=1\n\n[Phone]\nAddress=00:09:2d:04:04:04\n"
                  "Name=SH902i\nRemembered=1\nService=1101;3;" + phone.Address() + ";Serial Port\n");
        if (HasFatalFailure()) return;
        auto transport = stack_->CreateTransport(nullptr);
        ASSERT_TRUE(transport);
        transport->SetDeviceAddress(0x00092D040404ull);
        transport->SetService(OBEXService_SharpPCSoftware);
        transport->SetTimeout(5000);
        EXPECT_EQ(transport->Connect(), c.result);
        EXPECT_EQ(transport->IsConnected(), c.result == 0);
        // Disconnect has to come before Join. In the accepted case, the peer's wait for a close
        // ends only at this call or at its 5-second limit.
        transport->Disconnect();
        phone.Join();
        EXPECT_EQ(heard, (std::vector<std::string>{"AT", "AT+XLNK"}));
        EXPECT_TRUE(closedAfter);
    }
}

// The occupied peer never answers, so only the 600 ms time-out or a progress callback that gives
// up can end the connect. Giving up yields Cancelled and the time-out yields -1460. Either way,
// the stages run Begun, Polling and finally Failed, and one socket is made.
TEST_F(MicrosoftStack, AConnectThatIsNeverAnsweredEndsByCancelOrTimeOut) {
    struct Case {
        const char* what;
        bool giveUp;
        OBEXResult result;
    };
    const Case cases[] = {
        {"the user gives up", true, OBEXResult_Cancelled},
        {"nobody watches: the time-out ends it", false, -1460},
    };
    TWinsockSession winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLoopbackPeer phone(false, 0);
        phone.Occupy();   // the next connect is never answered
        MakeStack("[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nReady=1\n\n[Phone]\nAddress=00:12:37:01:aa:01\n"
                  "Name=Silent\nService=1106;10;" + phone.Address() + ";OBEX File Transfer\n");
        if (HasFatalFailure()) return;
        auto transport = stack_->CreateTransport(nullptr);
        ASSERT_TRUE(transport);
        StageLog log;
        log.giveUp = c.giveUp;
        transport->SetDeviceAddress(kNokia);
        transport->SetConnectProgress(&RecordStage, &log);
        transport->SetTimeout(600);
        EXPECT_EQ(transport->Connect(), c.result);
        EXPECT_FALSE(transport->IsConnected());
        ASSERT_GE(log.stages.size(), 3u);
        EXPECT_EQ(log.stages.front(), ConnectStage_Begun);
        EXPECT_EQ(log.stages[1], ConnectStage_Polling);
        EXPECT_EQ(log.stages.back(), ConnectStage_Failed);
        EXPECT_EQ(RadioSocketsCreated(), 1);
    }
}

// The library comes from the system folder by its full path: a copy beside the
// program is never loaded in its place.
TEST_F(MicrosoftStack, LoadsBthpropsOnlyFromTheSystemFolder) {
    // The system copy is moved aside and a copy is placed next to the program. The results are
    // kept in flags, and the file is put back before the checks run.
    const std::wstring system = SystemLibraryPath(L"bthprops.cpl");
    const std::wstring saved = system + L".saved";
    ASSERT_TRUE(::MoveFileExW(system.c_str(), saved.c_str(), MOVEFILE_REPLACE_EXISTING));
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring beside(self);
    beside = beside.substr(0, beside.find_last_of(L"\\/") + 1) + L"bthprops.cpl";
    EXPECT_TRUE(::CopyFileW(saved.c_str(), beside.c_str(), FALSE));
    MakeStack(BaseWorld());
    // MakeStack clears stack_ first and can stop before building a new stack, which is why each
    // result checks stack_ for null.
    const bool loadedWithoutTheSystemFile = stack_ && stack_->IsStackLoaded();
    TBluetoothRadioInfo radio;
    const bool radioWithoutTheSystemFile = stack_ && stack_->GetLocalRadioInfo(radio);
    const bool pairedWithoutTheSystemFile = stack_ && stack_->PairDevice(kSonyEricsson, u"0000") == 0;
    stack_.reset();
    ::DeleteFileW(beside.c_str());
    ASSERT_TRUE(::MoveFileExW(saved.c_str(), system.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(loadedWithoutTheSystemFile);
    EXPECT_FALSE(radioWithoutTheSystemFile);
    EXPECT_FALSE(pairedWithoutTheSystemFile);
    // With the system file back in place, a new stack loads again.
    MakeStack(BaseWorld());
    EXPECT_TRUE(stack_->IsStackLoaded());
}

// Each socket error maps to a fixed result. For 10061 the cancelled flag takes precedence, giving
// Cancelled instead of -10061.
TEST(MicrosoftStackConnectErrors, MapsTheSocketErrors) {
    struct Case { int error; bool cancelled; OBEXResult result; };
    const Case cases[] = {
        {10048, false, -2402}, {10051, false, -1231}, {10054, false, -2404}, {10060, false, -1460},
        {10064, false, -65},   {10102, false, -1243}, {10110, false, -1243}, {10108, false, -55},
        {1460, false, -1460},  {10061, false, -10061}, {10061, true, OBEXResult_Cancelled},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TOBEXTransportBTMS::MapBluetoothConnectError(c.error, c.cancelled), c.result) << c.error;
    }
}

// The stack's version is the file version of the system's "bthci.dll" (read from
// the 64-bit system folder also by a 32-bit program); without the file there is none.
TEST_F(MicrosoftStack, StackVersionIsTheFileVersionOfTheSystemsBthci) {
    // The fixture library next to the test program is copied over the system bthci.dll, so the
    // version read must be 10.0.19041.1. Once the file is deleted, the read fails.
    MakeStack(BaseWorld());
    if (HasFatalFailure()) return;
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring fixture(program);
    fixture = fixture.substr(0, fixture.find_last_of(L"\\/") + 1) + L"bthci_version_fixture.dll";
    const std::wstring target = SystemLibraryPath(L"bthci.dll");
    // The copy goes where the stack reads, past a 32-bit program's folder redirection.
    using DisableFunction = BOOL(WINAPI*)(PVOID*);
    using RevertFunction = BOOL(WINAPI*)(PVOID);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto disable = reinterpret_cast<DisableFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    auto revert = reinterpret_cast<RevertFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    BOOL wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &wow64);
    // Redirection is turned off only in a WOW64 process whose kernel32 offers both functions. It
    // is turned back on only if turning it off worked; otherwise the action simply runs as is.
    auto withoutRedirection = [&](const std::function<BOOL()>& action) {
        PVOID redirection = nullptr;
        const bool redirected = wow64 && disable && revert && disable(&redirection);
        const BOOL done = action();
        if (redirected) revert(redirection);
        return done;
    };
    // Whatever the prefix had there is kept aside and put back.
    const std::wstring kept = target + L".kept";
    // hadOne records whether a bthci.dll was already there, so the last line puts it back only in
    // that case.
    const bool hadOne = withoutRedirection([&] { return ::MoveFileExW(target.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING); });
    ASSERT_TRUE(withoutRedirection([&] { return ::CopyFileW(fixture.c_str(), target.c_str(), FALSE); }))
        << "cannot place the version fixture, error " << ::GetLastError();
    TBluetoothVersion version{9, 9, 9, 9};
    EXPECT_TRUE(stack_->GetStackVersion(version));
    EXPECT_EQ(BluetoothVersionText(version), "10.0.19041.1");
    // Deleting the fixture, without restoring the kept file yet, is what makes the second read
    // fail.
    withoutRedirection([&] { return ::DeleteFileW(target.c_str()); });
    version = TBluetoothVersion{9, 9, 9, 9};
    EXPECT_FALSE(stack_->GetStackVersion(version));
    EXPECT_EQ(BluetoothVersionText(version, true), "0.0.0.0");
    if (hadOne) withoutRedirection([&] { return ::MoveFileExW(kept.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING); });
}

}  // namespace
