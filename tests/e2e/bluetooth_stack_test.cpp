// The stack suite: one set of tests over the Bluetooth stack interface, run
// against every stack that can reach the simulated radio. Natively that is the
// simulated radio's own stack; each Windows stack joins through its stand-in.
// The phones' RFCOMM services lead to phonesim on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_names.h"
#include "bluetooth/bluetooth_stack.h"
#include "common/obex_stream.h"
#include "e2e/e2e_support.h"
#include "obex/folder_listing.h"
#include "obex/obex_client.h"
#include "radiosim/simulated_radio.h"
#include "support/bluetooth_stack_support.h"

namespace {

// How a stack under test is made over a radio.
struct StackKind {
    // Printed as the parameter and used as the suffix of each test instance's name.
    std::string name;
    // Builds a fresh stack over the given radio. The radio is shared, so the test can still change
    // and inspect it while the stack runs.
    std::function<std::unique_ptr<TBluetoothStack>(std::shared_ptr<TSimulatedRadio>)> make;
};
// Lets gtest print the parameter by its name instead of as raw bytes.
void PrintTo(const StackKind& kind, std::ostream* os) { *os << kind.name; }

using link_test::kFarAway;
using link_test::kNokia;
using link_test::kSonyEricsson;
using Notifier = link_test::TSearchNotifier;

class BluetoothStackSuite : public ::testing::TestWithParam<StackKind> {
protected:
    // Each test gets its own scratch directory. The phone root holds a Pictures folder and
    // hello.txt, which the folder listings below look for.
    void SetUp() override {
        scratch_ = std::make_unique<e2e::ScratchDir>("btstack");
        phoneRoot_ = scratch_->Path() + "/phone";
        ASSERT_EQ(system(("mkdir -p '" + phoneRoot_ + "/Pictures'").c_str()), 0);
        e2e::WriteText(phoneRoot_ + "/hello.txt", "hello over the air");
    }

    // The world of most tests: a Nokia (paired before, file transfer, PC suite,
    // object push), a Sony Ericsson (push only, not paired) and a phone out of range.
    std::string BaseWorld(uint16_t port, const std::string& nokiaExtra = "") {
        return link_test::BluetoothBaseWorld("127.0.0.1:" + std::to_string(port), "StackVersion=10.0.19041.1\n",
                                             nokiaExtra);
    }

    // Writes the world and makes the stack under test over it.
    void MakeStack(const std::string& world) {
        radioPath_ = scratch_->Path() + "/radio.ini";
        e2e::WriteText(radioPath_, world);
        std::string error;
        radio_ = TSimulatedRadio::Open(radioPath_, error);
        // These asserts only end MakeStack itself, so every caller checks HasFatalFailure right
        // after it.
        ASSERT_TRUE(radio_) << error;
        // Called again in the loop tests, this replaces both radio and stack, so each case starts
        // from the world just written.
        stack_ = GetParam().make(radio_);
        ASSERT_TRUE(stack_);
    }

    std::string StartPhone(const std::vector<std::string>& options = {}) {
        // phonesim serves phoneRoot_. Start returns an empty string on success and an error text
        // otherwise.
        phonesim_ = std::make_unique<e2e::PhonesimPeer>();
        return phonesim_->Start(phoneRoot_, options);
    }

    std::vector<TBluetoothDeviceInfo> Search(bool inquiry, std::vector<int32_t>* codes = nullptr) {
        // With inquiry true the radio is asked for the phones in range; with false only the
        // remembered phones are listed.
        return link_test::SearchDevices(*stack_, inquiry, codes);
    }

    // Connects a client to `service` of `address` over the stack's RFCOMM link.
    OBEXResult ConnectClient(TOBEXClient& client, TBluetoothAddress address, TOBEXService service,
                             uint16_t maxPacket = 0x8000) {
        return link_test::ConnectBluetoothClient(*stack_, client, address, service, maxPacket);
    }

    std::unique_ptr<e2e::ScratchDir> scratch_;
    std::string phoneRoot_;
    std::string radioPath_;
    std::shared_ptr<TSimulatedRadio> radio_;
    std::unique_ptr<TBluetoothStack> stack_;
    std::unique_ptr<e2e::PhonesimPeer> phonesim_;
};

TEST_P(BluetoothStackSuite, TellsItsRadioAndVersion) {
    MakeStack(BaseWorld(1));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(stack_->Available());
    TBluetoothRadioInfo radio;
    ASSERT_TRUE(stack_->GetLocalRadioInfo(radio));
    EXPECT_EQ(BluetoothAddressText(radio.Address), "00:1a:7d:da:71:13");
    EXPECT_EQ(DeviceName(radio), u"VANTREL-PC");
    TBluetoothVersion version;
    ASSERT_TRUE(stack_->GetStackVersion(version));
    EXPECT_EQ(BluetoothVersionText(version), "10.0.19041.1");
    // The radio switched off: not available, no radio, a search fails with 21.
    ASSERT_EQ(radio_->Update([](TRadioDescription& world) { world.ready = false; }), "");
    EXPECT_FALSE(stack_->Available());
    EXPECT_FALSE(stack_->GetLocalRadioInfo(radio));
    std::vector<int32_t> codes;
    EXPECT_TRUE(Search(true, &codes).empty());
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 4, 3}));
    EXPECT_EQ(stack_->DeviceSearchError(), 21);
}

TEST_P(BluetoothStackSuite, ListsTheRememberedDevicesWithoutAnInquiry) {
    MakeStack(BaseWorld(1));
    if (HasFatalFailure()) return;
    std::vector<int32_t> codes;
    const auto devices = Search(false, &codes);
    // The Sony Ericsson was never paired, so it is not remembered and only two devices come back.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(TBluetoothAddress{devices[0].Address}, kNokia);
    EXPECT_EQ(DeviceName(devices[0]), u"Nokia N95");
    EXPECT_EQ(ClassOfDeviceText(devices[0].ClassOfDevice), "Smart Phone");
    EXPECT_TRUE(devices[0].Flags & BluetoothDevice_Paired);
    EXPECT_EQ(TBluetoothAddress{devices[1].Address}, kFarAway);   // remembered, even out of range
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 2, 2, 3}));
}

TEST_P(BluetoothStackSuite, AnInquiryFindsThePhonesInRange) {
    MakeStack(BaseWorld(1));
    if (HasFatalFailure()) return;
    // The phone out of range is left out of an inquiry even though it is remembered.
    const auto devices = Search(true);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(TBluetoothAddress{devices[0].Address}, kNokia);
    EXPECT_EQ(TBluetoothAddress{devices[1].Address}, kSonyEricsson);
    EXPECT_FALSE(devices[1].Flags & BluetoothDevice_Paired);
    EXPECT_EQ(DeviceCaption(devices[1]), u"W810i");
}

TEST_P(BluetoothStackSuite, AnInquiryStopsAtTheTwoHundredFiftyFifthPhone) {
    std::string world = "[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nReady=1\n";
    for (int i = 1; i <= 300; ++i) {
        char address[32];
        // i is split over two address bytes, so 256 gives "00:aa:00:00:01:00" and all 300
        // addresses differ.
        std::snprintf(address, sizeof address, "00:aa:00:00:%02x:%02x", i >> 8, i & 0xFF);
        world += std::string("[Phone]\nAddress=") + address + "\nName=Phone " + std::to_string(i) + "\n";
    }
    MakeStack(world);
    if (HasFatalFailure()) return;
    const auto devices = Search(true);
    // The inquiry keeps only 255 of the 300 phones, in description order, so the last one kept is
    // "Phone 255".
    ASSERT_EQ(devices.size(), 255u);
    EXPECT_EQ(DeviceName(devices[254]), u"Phone 255");
}

TEST_P(BluetoothStackSuite, AStopEndsASlowInquiry) {
    // The Nokia is found only after 30 s, so the inquiry is still running when the stop comes.
    MakeStack(BaseWorld(1, "FoundAfterMs=30000\n"));
    if (HasFatalFailure()) return;
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    Notifier notifier;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(stack_->StartDeviceSearch(list.get(), true, &notifier));
    // Gives the search time to start before it is checked and stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(stack_->DeviceSearchActive());
    EXPECT_TRUE(stack_->StopDeviceSearch());
    ASSERT_TRUE(notifier.WaitForEnd());
    // Ending well under 30 s shows that the stop cut the search short instead of waiting for the
    // Nokia.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Nothing was found before the stop, so the list stays empty.
    EXPECT_EQ(list->Count, 0);
}

TEST_P(BluetoothStackSuite, ListsADevicesServices) {
    MakeStack(BaseWorld(1));
    if (HasFatalFailure()) return;
    auto services = std::make_unique<TBluetoothServiceList>();
    // With no filter every Nokia service is written and the return value is their count; the
    // second one listed is file transfer on channel 10.
    ASSERT_EQ(stack_->QueryDeviceServices(kNokia, *services, nullptr), 3);
    EXPECT_EQ(ServiceNameOf(services->Services[1]), u"OBEX File Transfer");
    EXPECT_EQ(int{services->Services[1].RfcommChannel}, 10);
    EXPECT_EQ(ServiceClassText(services->Services[1].ServiceClassUUID.Data1), "OBEXFileTransfer");
    EXPECT_EQ(ProtocolsText(services->Services[1].Protocols), "L2CAP, RFCOMM, OBEX");
    // The base UUID with short id 0x1105 selects the object push service alone, which is on
    // channel 9.
    const TGuid push = BluetoothBaseGuid(0x1105);
    ASSERT_EQ(stack_->QueryDeviceServices(kNokia, *services, &push), 1);
    EXPECT_EQ(int{services->Services[0].RfcommChannel}, 9);
    // A remembered phone out of range and an address the radio never heard of both give
    // DeviceNotExist.
    EXPECT_EQ(stack_->QueryDeviceServices(kFarAway, *services, nullptr), OBEXResult_DeviceNotExist);
    EXPECT_EQ(stack_->QueryDeviceServices(0x000000000042ull, *services, nullptr), OBEXResult_DeviceNotExist);
}

TEST_P(BluetoothStackSuite, AMissingServiceGivesServiceNotExistWithoutALink) {
    MakeStack(BaseWorld(1));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    // The Sony Ericsson offers only object push, and the Nokia has no message access service.
    EXPECT_EQ(ConnectClient(client, kSonyEricsson, OBEXService_FolderBrowsing), OBEXResult_ServiceNotExist);
    EXPECT_EQ(ConnectClient(client, kNokia, OBEXService_MessageAccess), OBEXResult_ServiceNotExist);
    // No link was opened, so a missing service is caught from the service records before any
    // RFCOMM link is made.
    EXPECT_EQ(radio_->LinksOpened(), 0);
}

TEST_P(BluetoothStackSuite, PairingKeepsTheOldBondUntilANewOneIsMade) {
    struct Case {
        const char* what;
        std::string phoneChange;   // "refuse", "cancel" or ""
        std::u16string pin;
        OBEXResult result;
        bool bondReplaced;
    };
    const Case cases[] = {
        {"wrong PIN", "", u"9999", OBEXResult_NotAuthenticated, false},
        {"PIN refused by the phone", "refuse", u"1234", OBEXResult_NotAuthenticated, false},
        {"pairing cancelled", "cancel", u"1234", OBEXResult_Cancelled, false},
        {"PIN of 17 characters", "", u"12345678901234567", OBEXResult_InvalidParameter, false},
        {"right PIN", "", u"1234", 0, true},
    };
    // Each case writes its own world, so the Nokia always starts paired with the bond the base
    // world gives it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeStack(BaseWorld(1, c.phoneChange == "refuse" ? "RefusePin=1\n"
                               : c.phoneChange == "cancel" ? "CancelPairing=1\n" : ""));
        if (HasFatalFailure()) return;
        EXPECT_EQ(stack_->PairDevice(kNokia, c.pin), c.result);
        const TRadioDescription world = radio_->Snapshot();
        const TRadioPhone& nokia = world.phones[0];
        // A failed pairing leaves the phone paired with its old key. Only the right PIN replaces
        // the key.
        EXPECT_TRUE(nokia.paired);
        EXPECT_EQ(nokia.linkKey != "first-bond", c.bondReplaced) << nokia.linkKey;
    }
    // A phone never paired becomes paired, and is remembered from then on.
    EXPECT_EQ(stack_->PairDevice(kSonyEricsson, u"0000"), 0);
    EXPECT_TRUE(radio_->Snapshot().phones[1].paired);
    // The newly paired Sony Ericsson joins the remembered list, making three.
    EXPECT_EQ(Search(false).size(), 3u);
    EXPECT_EQ(stack_->PairDevice(kFarAway, u"0000"), OBEXResult_DeviceNotExist);
}

TEST_P(BluetoothStackSuite, ConnectsAndListsAFolderOverAShapedLink) {
    ASSERT_EQ(StartPhone(), "");
    e2e::WriteFile(phoneRoot_ + "/song.bin", e2e::RandomBytes(131072, 3));
    // Bluetooth EDR: about 2.1 Mbit/s and 20 ms per exchange.
    MakeStack(BaseWorld(phonesim_->Port(), "RateBitsPerSecond=2100000\nLatencyMs=20\n"));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    // 0xA0 is the OBEX success response. Exactly one radio link is opened for the session.
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing), 0xA0);
    EXPECT_EQ(radio_->LinksOpened(), 1);
    TFolderListItemArray items;
    ASSERT_EQ(GetFolderListing(client, items), 0xA0);
    std::vector<std::u16string> names;
    for (const auto& item : items) names.push_back(item.Name);
    EXPECT_NE(std::find(names.begin(), names.end(), u"hello.txt"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), u"Pictures"), names.end());

    // 128 KiB at 2.1 Mbit/s take at least half a second on the air.
    TMemoryStream stream;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(client.GetObject(u"song.bin", stream, nullptr, nullptr), 0xA0);
    const auto took = std::chrono::steady_clock::now() - started;
    // 131072 bytes are 1,048,576 bits, about 0.499 s at 2.1 Mbit/s, and the bound sits a little
    // below that.
    EXPECT_GE(took, std::chrono::milliseconds(480));
    EXPECT_EQ(stream.Size(), 131072);
    client.Disconnect();
}

TEST_P(BluetoothStackSuite, ReachesBlueZObexdThroughTheRadio) {
    e2e::ObexdPeer obexd;
    ASSERT_EQ(obexd.Start(), "");
    e2e::WriteText(obexd.Root() + "/from_obexd.txt", "served by obexd");
    // The Nokia's services point at obexd's file transfer port instead of phonesim.
    MakeStack(BaseWorld(obexd.FtpPort()));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing), 0xA0);
    TFolderListItemArray items;
    ASSERT_EQ(GetFolderListing(client, items), 0xA0);
    const bool listed = std::any_of(items.begin(), items.end(),
                                    [](const TFolderListItem& item) { return item.Name == u"from_obexd.txt"; });
    EXPECT_TRUE(listed);
    TMemoryStream stream;
    ASSERT_EQ(client.GetObject(u"from_obexd.txt", stream, nullptr, nullptr), 0xA0);
    // "served by obexd" is 15 bytes.
    EXPECT_EQ(stream.Size(), 15);
    client.Disconnect();
}

TEST_P(BluetoothStackSuite, PutAndGetAreByteIdenticalAtTheLargestPacketSize) {
    // Both ends ask for 0xFFFF, the largest size OBEX's 16-bit packet length can carry.
    ASSERT_EQ(StartPhone({"--max-packet", "65535"}), "");
    MakeStack(BaseWorld(phonesim_->Port()));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing, 0xFFFF), 0xA0);
    // An odd size, so the transfer ends on a partial packet.
    const std::vector<uint8_t> bytes = e2e::RandomBytes(700001, 11);
    const std::string sent = scratch_->Path() + "/sent.bin";
    e2e::WriteFile(sent, bytes);
    // Building a u16string from the std::string widens each char, which holds for ASCII paths.
    ASSERT_EQ(client.PutFile(std::u16string(sent.begin(), sent.end()), u"up.bin", nullptr, nullptr), 0xA0);
    std::vector<uint8_t> onPhone;
    ASSERT_TRUE(e2e::ReadFile(phoneRoot_ + "/up.bin", onPhone));
    EXPECT_TRUE(onPhone == bytes);
    const std::string back = scratch_->Path() + "/back.bin";
    ASSERT_EQ(client.GetToFile(u"up.bin", std::u16string(back.begin(), back.end()), nullptr, nullptr), 0xA0);
    std::vector<uint8_t> received;
    ASSERT_TRUE(e2e::ReadFile(back, received));
    EXPECT_TRUE(received == bytes);
    client.Disconnect();
}

TEST_P(BluetoothStackSuite, ALinkDroppedMidGetEndsClearlyAndKeepsTheLocalFile) {
    ASSERT_EQ(StartPhone(), "");
    e2e::WriteFile(phoneRoot_ + "/big.bin", e2e::RandomBytes(1000000, 5));
    // The link drops after 150000 of the 1000000 bytes, partway through the get.
    MakeStack(BaseWorld(phonesim_->Port(), "DropAfterBytes=150000\n"));
    if (HasFatalFailure()) return;
    TOBEXClient client;
    ASSERT_EQ(ConnectClient(client, kNokia, OBEXService_FolderBrowsing), 0xA0);
    const std::string local = scratch_->Path() + "/big.bin";
    e2e::WriteText(local, "the copy from yesterday");
    const std::u16string localPath(local.begin(), local.end());
    const auto started = std::chrono::steady_clock::now();
    const OBEXResult result = client.GetToFile(u"big.bin", localPath, nullptr, nullptr);
    EXPECT_EQ(result, OBEXResult_ConnectionError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The file that was already there keeps its old text after the failed get.
    EXPECT_EQ(e2e::ReadText(local), "the copy from yesterday");
}

TEST_P(BluetoothStackSuite, APhoneThatAnswersSlowlyIsWaitedForUpToTheTimeOut) {
    ASSERT_EQ(StartPhone(), "");
    struct Case { uint32_t answerDelayMs; uint32_t timeoutMs; bool answered; };
    // In the first case the phone answers at 400 ms, inside a 5 s time-out. In the second it would
    // answer at 3 s, but the session gives up at 800 ms.
    const Case cases[] = {{400, 5000, true}, {3000, 800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answerDelayMs);
        MakeStack(BaseWorld(phonesim_->Port(), "AnswerDelayMs=" + std::to_string(c.answerDelayMs) + "\n"));
        if (HasFatalFailure()) return;
        TOBEXClient client;
        auto transport = stack_->CreateTransport(&client);
        transport->SetDeviceAddress(kNokia);
        transport->SetService(OBEXService_FolderBrowsing);
        // The raw pointer is taken before the transport moves to the client, which owns it from
        // then on.
        TOBEXTransportBluetooth* link = transport.get();
        ASSERT_EQ(client.SetTransport(std::move(transport)), 0);
        ASSERT_EQ(client.SetService(OBEXService_FolderBrowsing), 0);
        ASSERT_EQ(client.SetTimeout(c.timeoutMs), 0);
        // The RFCOMM link is opened before the clock starts, so only the OBEX connect is timed.
        ASSERT_EQ(link->Connect(), 0);
        const auto started = std::chrono::steady_clock::now();
        const OBEXResult result = client.Connect(0x8000, "");
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.answered) {
            EXPECT_EQ(result, 0xA0);
            // Less a tick: the link counts in whole milliseconds of the tick counter.
            EXPECT_GE(took, std::chrono::milliseconds(c.answerDelayMs - 2));
        } else {
            EXPECT_EQ(result, OBEXResult_ConnectionError);   // the session gives up on a silent phone
            EXPECT_GE(took, std::chrono::milliseconds(c.timeoutMs - 2));
            EXPECT_LT(took, std::chrono::milliseconds(c.answerDelayMs));
        }
    }
}

// Only the simulated radio's own stack is listed here, and its name becomes the suffix of every
// test instance.
INSTANTIATE_TEST_SUITE_P(Stacks, BluetoothStackSuite,
                         ::testing::Values(StackKind{"SimulatedRadio",
                                                     [](std::shared_ptr<TSimulatedRadio> radio) {
                                                         return std::unique_ptr<TBluetoothStack>(
                                                             new TSimulatedRadioStack(std::move(radio)));
                                                     }}),
                         [](const ::testing::TestParamInfo<StackKind>& info) { return info.param.name; });

// The description file itself: a typo fails loudly instead of half-working, and
// what is written reads back the same.
TEST(RadioDescription, ReadsWritesAndRefusesWhatItCannotRead) {
    struct Case { const char* text; const char* error; };
    const Case bad[] = {
        {"[Radio]\nAdress=00:1a:7d:da:71:13\n", "line 2"},
        {"[Phone]\nName=no address\n", "without an Address"},
        {"[Phone]\nAddress=00:12:37:01:aa:01\nService=1106;31;127.0.0.1:1;x\n", "line 3"},
        {"[Phone]\nAddress=00:12:37:01:aa:01\nPaired=yes\n", "line 3"},
        {"Name=outside\n", "line 1"},
        {"[Modem]\n", "line 1"},
    };
    for (const Case& c : bad) {
        TRadioDescription description;
        const std::string error = ParseRadioDescription(c.text, description);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
    TRadioDescription description;
    // DropAfterBytes here is over 32 bits, and the service name is everything after the third
    // semicolon, semicolons included.
    ASSERT_EQ(ParseRadioDescription("[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nStackVersion=6.1\n"
                                    "[Phone]\nAddress=00:12:37:01:aa:01\nName=N95\nPaired=1\nPin=1234\n"
                                    "DropAfterBytes=5000000000\n"
                                    "Service=00005005-0000-1000-8000-0002EE000001;15;127.0.0.1:650;PC Suite; with ;\n",
                                    description),
              "");
    ASSERT_EQ(description.phones.size(), 1u);
    EXPECT_EQ(description.phones[0].services[0].name, "PC Suite; with ;");
    // 5000000000 comes back whole, so the field keeps more than 32 bits.
    EXPECT_EQ(description.phones[0].dropAfterBytes, 5000000000ull);
    TRadioDescription again;
    // Format, parse and format again must give the same text, so nothing is lost in the round
    // trip.
    ASSERT_EQ(ParseRadioDescription(FormatRadioDescription(description), again), "");
    EXPECT_EQ(FormatRadioDescription(again), FormatRadioDescription(description));
    EXPECT_EQ(again.phones[0].services[0].channel, 15);
    EXPECT_EQ(again.phones[0].pin, "1234");
}

}  // namespace
