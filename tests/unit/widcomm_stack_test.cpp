// The main program's Widcomm stack in host mode, its requests answered by the
// host's own dispatcher over a kit in memory: the search in batches, services,
// pairing, the transport's connect and bytes, and replies that claim more than
// they carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/bluetooth_stack_support.h"
#include "unit/widcomm_fake_kit.h"
#include "widcomm/widcomm_stack.h"
#include "widcomm/wrenhost_dispatch.h"

namespace {

// The service class GUID used as the query filter and as the scripted discovery record's class.
const TGuid kFtp{0x1106, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// The searches here are in memory: one that takes 20 seconds is hung.
class Notifier : public link_test::TSearchNotifier {
public:
    Notifier() : TSearchNotifier(std::chrono::seconds(20)) {}
};

// A transport owner that counts link losses and otherwise answers with fixed values.
class NullOwner : public TOBEXLinkOwner {
public:
    uint32_t Timeout() const override { return 5000; }
    bool IsBusy() const override { return false; }
    void SetFixedChunk(uint16_t) override {}
    void LinkLost() override { ++lost; }
    int lost = 0;
};

// Builds a host dispatcher over the fake kit and registry and joins the stack to it through a
// backend whose send callback calls Dispatch directly, so every request is answered in memory. The
// callback records each request's time-out and holds hostMutex_. Tests hold the same mutex while
// firing kit notifications, so the two never run at once.
class WidcommHostMode : public ::testing::Test {
protected:
    WidcommHostMode() {
        THostServices services;
        services.kit = &kit_;
        services.registry = &registry_;
        services.kitVersion = {5, 1, 0, 1100};
        host_ = std::make_unique<THostDispatcher>(services);
        stack_ = std::make_unique<TBluetoothStackBTWC>(CreateHostBackend(
            [this](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply, uint32_t timeoutMs) {
                std::lock_guard<std::mutex> lock(hostMutex_);
                timeouts_.push_back(timeoutMs);
                // When a test sets tamper_, the reply is built by the test instead of the host,
                // and such requests are not counted in requests_.
                if (tamper_) return tamper_(request, reply);
                reply = host_->Dispatch(request.data(), request.size());
                ++requests_;
                return true;
            }));
    }
    // Resetting the stack in the body sends its closing requests while the host, the mutex and the
    // kit are all still alive.
    ~WidcommHostMode() override { stack_.reset(); }

    TFakeKit kit_;
    TFakeDeviceRegistry registry_;
    std::unique_ptr<THostDispatcher> host_;
    std::mutex hostMutex_;
    std::vector<uint32_t> timeouts_;
    int requests_ = 0;
    std::function<bool(const std::vector<uint8_t>&, std::vector<uint8_t>&)> tamper_;
    std::unique_ptr<TBluetoothStackBTWC> stack_;
};

}  // namespace

// Creating the stack opened one client on the host. The version text comes from the kitVersion set
// in the fixture, and the radio address from the fake state's localAddress. Destroying the stack
// makes the host ask to exit.
TEST_F(WidcommHostMode, OpensThroughInitializeAndClosesThroughFinalize) {
    EXPECT_EQ(host_->ClientCount(), 1);
    EXPECT_TRUE(stack_->Available());
    TBluetoothVersion version;
    ASSERT_TRUE(stack_->GetStackVersion(version));
    EXPECT_EQ(BluetoothVersionText(version, true), "5.1.0.1100");
    TBluetoothRadioInfo radio;
    ASSERT_TRUE(stack_->GetLocalRadioInfo(radio));
    EXPECT_EQ(BluetoothAddressText(radio.Address), "00:1a:7d:da:71:13");
    stack_.reset();
    EXPECT_TRUE(host_->ExitRequested());
}

TEST_F(WidcommHostMode, InquiryReportsDevicesInBatches) {
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    Notifier notifier;
    ASSERT_TRUE(stack_->StartDeviceSearch(list.get(), true, &notifier));
    // The pauses before and between the bursts let the first three answers and the late one reach
    // the stack in separate batches. All four still end up in the list, each with one DeviceAdded
    // code.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int i = 0; i < 3; ++i) {
        // The lock keeps these notifications from running while the backend is inside Dispatch.
        std::lock_guard<std::mutex> lock(hostMutex_);
        kit_.state.stackEvents->OnDeviceResponded({0, 0x12, 0x37, 1, 0xaa, static_cast<uint8_t>(i)}, {0x5a, 2, 0x0c},
                                                  "Phone " + std::to_string(i), false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        kit_.state.stackEvents->OnDeviceResponded({0, 0x12, 0x37, 1, 0xaa, 9}, {0x5a, 2, 0x0c}, "Late", false);
        kit_.state.stackEvents->OnInquiryComplete();
    }
    ASSERT_TRUE(notifier.WaitForEnd());
    ASSERT_EQ(list->Count, 4);
    EXPECT_EQ(DeviceName(list->Devices[3]), u"Late");
    EXPECT_EQ(std::count(notifier.codes.begin(), notifier.codes.end(), BluetoothSearch_DeviceAdded), 4);
}

// A search without inquiry lists devices from the registry. Of the two opened keys, only the one
// with a link key is listed.
TEST_F(WidcommHostMode, RememberedDevicesArePairedOnes) {
    TRegistryDeviceKey key;
    key.keyName = "00:12:37:01:aa:01";
    key.opened = true;
    key.hasLinkKey = true;
    key.hasName = true;
    key.name = "N95";
    registry_.keys = {key};
    key.keyName = "00:12:37:01:aa:02";
    key.hasLinkKey = false;
    registry_.keys.push_back(key);
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    Notifier notifier;
    ASSERT_TRUE(stack_->StartDeviceSearch(list.get(), false, &notifier));
    ASSERT_TRUE(notifier.WaitForEnd());
    ASSERT_EQ(list->Count, 1);
    EXPECT_EQ(DeviceName(list->Devices[0]), u"N95");
}

TEST_F(WidcommHostMode, ServicesAndPairing) {
    TKitDiscoveryRecord record;
    record.serviceClass = kFtp;
    record.name = "OBEX File Transfer";
    record.channelFound = true;
    record.channel = 10;
    kit_.state.records = {record};
    kit_.state.reportedRecords = 1;
    auto services = std::make_unique<TBluetoothServiceList>();
    // One record matches the filter, and its channel, 10, is carried back.
    EXPECT_EQ(stack_->QueryDeviceServices(0x00123701aa01ull, *services, &kFtp), 1);
    EXPECT_EQ(+services->Services[0].RfcommChannel, 10);
    kit_.state.discoveryResult = 4;
    // A discovery result other than 0 makes the query fail and empties the list.
    EXPECT_EQ(stack_->QueryDeviceServices(0x00123701aa01ull, *services, nullptr), -1);
    EXPECT_EQ(services->Count, 0);

    // A 17-character PIN is refused by the stack itself, and the unchanged requests_ shows nothing
    // was sent. A kit bond failure comes back as a nonzero result. A good pairing passes the PIN
    // through as "1234".
    const int before = requests_;
    EXPECT_EQ(stack_->PairDevice(0x00123701aa01ull, u"12345678901234567"), OBEXResult_InvalidParameter);
    EXPECT_EQ(requests_, before) << "refused before anything is sent";
    kit_.state.bondResult = 3;
    EXPECT_NE(stack_->PairDevice(0x00123701aa01ull, u"0000"), 0);
    kit_.state.bondResult = 0;
    EXPECT_EQ(stack_->PairDevice(0x00123701aa01ull, u"1234"), 0);
    EXPECT_EQ(kit_.state.lastPin, "1234");
    EXPECT_NE(std::find(timeouts_.begin(), timeouts_.end(), 30000u), timeouts_.end()) << "pairing waits 30 s";
}

TEST_F(WidcommHostMode, TransportConnectsAndCarriesBytes) {
    TKitDiscoveryRecord record;
    record.serviceClass = kFtp;
    record.name = "OBEX File Transfer";
    record.channelFound = true;
    record.channel = 10;
    kit_.state.records = {record};
    kit_.state.reportedRecords = 1;
    NullOwner owner;
    // Connect finds channel 10 in the scripted record and assigns it on the kit's port.
    auto transport = stack_->CreateTransport(&owner);
    ASSERT_TRUE(transport);
    transport->SetDeviceAddress(0x00123701aa01ull);
    transport->SetService(OBEXService_FolderBrowsing);
    transport->SetTimeout(3000);
    ASSERT_EQ(transport->Connect(), 0);
    EXPECT_TRUE(transport->IsConnected());
    EXPECT_EQ(kit_.state.assignedChannel, 10);

    // All 65514 bytes reach the host as one request. The host's port writes them as four
    // 16000-byte pieces and a 1514-byte rest: 4 × 16000 + 1514 = 65514.
    std::vector<uint8_t> packet(65514, 0x42);
    EXPECT_EQ(transport->WriteRaw(packet.data(), static_cast<int32_t>(packet.size())), 65514)
        << "the largest packet goes as one request";
    EXPECT_EQ(kit_.state.writes, (std::vector<uint16_t>{16000, 16000, 16000, 16000, 1514}));
    const uint8_t answer[] = {0xA0, 0x00, 0x03};
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        // Data from the kit lands in the transport's buffer. Reading 8 bytes returns the 3 held
        // and empties it.
        kit_.state.portEvents->OnDataReceived(answer, 3);
    }
    EXPECT_EQ(transport->BytesAvailable(), 3);
    uint8_t got[8] = {};
    EXPECT_EQ(transport->ReadRaw(got, 8), 3);
    EXPECT_EQ(std::memcmp(got, answer, 3), 0);
    EXPECT_EQ(transport->BytesAvailable(), 0);
    {
        std::lock_guard<std::mutex> lock(hostMutex_);
        // A connection error makes the transport report -1 rather than 0 and tells the owner once.
        kit_.state.portEvents->OnEventReceived(KitPortEvent_ConnectionError);
    }
    EXPECT_EQ(transport->BytesAvailable(), -1) << "a link that went down is broken, not quiet";
    EXPECT_EQ(owner.lost, 1);
    transport->Disconnect();
    // The request goes straight to Dispatch, outside the backend, after the transport
    // disconnected.
    EXPECT_EQ(host_->Dispatch(BuildHostRequest(HostCommand_PortState, {1, 0, 0, 0}).data(), 16)[8], 0xFF)
        << "the port was destroyed";
}

// With no records scripted, no service is found. A kit refusal of 2 comes back as -2402. An open
// that never reports the link ends in OBEXResult_Timeout after the 300 ms set, leaving the
// transport unconnected.
TEST_F(WidcommHostMode, ConnectFailuresAreTranslated) {
    NullOwner owner;
    auto transport = stack_->CreateTransport(&owner);
    transport->SetDeviceAddress(0x00123701aa01ull);
    transport->SetService(OBEXService_FolderBrowsing);
    EXPECT_EQ(transport->Connect(), OBEXResult_ServiceNotExist) << "no service found";

    TKitDiscoveryRecord record;
    record.serviceClass = kFtp;
    record.channelFound = true;
    record.channel = 10;
    kit_.state.records = {record};
    kit_.state.reportedRecords = 1;
    kit_.state.openClientResult = 2;   // 10048
    EXPECT_EQ(transport->Connect(), -2402);
    kit_.state.openClientResult = 0;
    kit_.state.connectEventOnOpen = false;
    transport->SetTimeout(300);
    EXPECT_EQ(transport->Connect(), OBEXResult_Timeout);
    EXPECT_FALSE(transport->IsConnected());
    // Each code on the left maps to the result on the right. 10051, in the last row, comes back
    // negated as -10051.
    const std::pair<int32_t, OBEXResult> table[] = {{10064, -65}, {10054, -2404}, {10102, -1243},
                                                    {10110, -1243}, {10108, -55},  {10051, -10051}};
    for (const auto& [error, result] : table) EXPECT_EQ(WidcommConnectResult(error), result) << error;
}

TEST_F(WidcommHostMode, RepliesClaimingMoreThanTheyCarryAreBounded) {
    // The host answers with a reply whose count promises more records than it holds.
    tamper_ = [](const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
        uint32_t command;
        std::memcpy(&command, request.data(), 4);
        // The services reply carries one record and every other reply carries two, each record
        // filled with its own byte (0x41, then 0x42). Both the header count and the data's leading
        // count claim 5000.
        const int32_t records = command == HostCommand_Services ? 1 : 2;
        const size_t recordSize = command == HostCommand_Services ? sizeof(TBluetoothServiceInfo) : sizeof(TBluetoothDeviceInfo);
        std::vector<uint8_t> data(4 + records * recordSize, 0);
        for (int32_t i = 0; i < records; ++i)
            std::memset(data.data() + 4 + i * recordSize, 0x41 + i, recordSize);
        const int32_t claimed = 5000;
        std::memcpy(data.data(), &claimed, 4);
        reply.assign(12, 0);
        // The reply code is the request's command plus kHostReplyBase, so the stack takes it as
        // the answer to that request. The length field matches the data actually sent.
        const uint32_t code = kHostReplyBase + command;
        const int32_t length = static_cast<int32_t>(data.size());
        std::memcpy(reply.data(), &code, 4);
        std::memcpy(reply.data() + 4, &length, 4);
        std::memcpy(reply.data() + 8, &claimed, 4);
        reply.insert(reply.end(), data.begin(), data.end());
        return true;
    };
    auto services = std::make_unique<TBluetoothServiceList>();
    // The stack keeps to the one record the data holds, not the 5000 claimed. The device search
    // likewise lists only the two records held.
    EXPECT_EQ(stack_->QueryDeviceServices(1, *services, nullptr), 1);
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    Notifier notifier;
    ASSERT_TRUE(stack_->StartDeviceSearch(list.get(), false, &notifier));
    ASSERT_TRUE(notifier.WaitForEnd());
    EXPECT_EQ(list->Count, 2);
    // A reply that is not the answer to the request is no answer.
    tamper_ = [](const std::vector<uint8_t>&, std::vector<uint8_t>& reply) {
        reply = {0x04, 0, 0, 0x10, 0, 0, 0, 0, 1, 0, 0, 0};
        return true;
    };
    EXPECT_EQ(stack_->QueryDeviceServices(1, *services, nullptr), -1);
}

TEST(WidcommWrapperChoice, TheKitVersionPicksTheWrapperLibrary) {
    const struct {
        TBluetoothVersion version;
        const char* wrapper;
    } cases[] = {
        {{1, 3, 0, 0}, "Wrenlegacy.DLL"}, {{1, 0, 2, 7}, "Wrenlegacy.DLL"}, {{1, 4, 0, 0}, "Wrenlink.DLL"},
        {{5, 1, 0, 1100}, "Wrenlink.DLL"}, {{6, 0, 0, 0}, "Wrenlink.DLL"},   {{0, 9, 0, 0}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WidcommWrapperFor(c.version), c.wrapper) << BluetoothVersionText(c.version);
}
