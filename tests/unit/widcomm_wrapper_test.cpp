// The Widcomm wrapper logic over a kit in memory: conversions, the device-found
// merge, service records, pairing results, the port's connect, buffer and writes,
// and the remembered devices of the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "bluetooth/bluetooth_names.h"
#include "unit/widcomm_fake_kit.h"

namespace {

// A phone's address and class of device in the kit's byte form, shared by the tests below.
const TKitAddress kPhone{0x00, 0x12, 0x37, 0x01, 0xaa, 0x01};
const TKitClassOfDevice kPhoneClass{0x5a, 0x02, 0x0c};

// Builds a full GUID by putting a 16-bit short UUID in the first field of a fixed template.
TGuid Obex(uint16_t shortUuid) {
    TGuid guid{shortUuid, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    return guid;
}

// A 16-bit UUID element for an SDP list, its value stored high byte first, so 0x1106 becomes 0x11,
// 0x06.
TKitSdpElement Uuid16(uint16_t value) {
    TKitSdpElement element;
    element.type = KitElement_Uuid;
    element.size = 2;
    element.value[0] = static_cast<uint8_t>(value >> 8);
    element.value[1] = static_cast<uint8_t>(value);
    return element;
}

}  // namespace

// The first kit byte is the most significant, so 0x001237aabbcc becomes 00 12 37 aa bb cc. The
// all-ones 48-bit address survives the round trip, and the class bytes 5a 02 0c read the same way
// as 0x5a020c.
TEST(WidcommConversions, AddressesGoBothWaysMostSignificantFirst) {
    const TBluetoothAddress address = 0x001237aabbccull;
    const TKitAddress bytes = ToKitAddress(address);
    EXPECT_EQ(bytes, (TKitAddress{0x00, 0x12, 0x37, 0xaa, 0xbb, 0xcc}));
    EXPECT_EQ(FromKitAddress(bytes), address);
    EXPECT_EQ(FromKitAddress(ToKitAddress(0xFFFFFFFFFFFFull)), 0xFFFFFFFFFFFFull);
    EXPECT_EQ(FromKitClassOfDevice(kPhoneClass), 0x5a020cu);
}

// Kit codes 2 to 11 map to the values shown, with 7 and 8 both giving 10093. The codes 1, 12 and
// -5 all become -1.
TEST(WidcommConversions, OpenClientCodesAreTranslated) {
    const std::pair<int32_t, int32_t> table[] = {{2, 10048}, {3, 10057}, {4, 6},      {5, 10051}, {6, 10064},
                                                 {7, 10093}, {8, 10093}, {9, 10053},  {10, 10054}, {11, 10022},
                                                 {1, -1},    {12, -1},   {-5, -1}};
    for (const auto& [kit, expected] : table) EXPECT_EQ(TranslateOpenClientResult(kit), expected) << "kit code " << kit;
}

TEST(WidcommConversions, DiscoveryRecordBecomesServiceRecord) {
    TKitDiscoveryRecord record;
    record.serviceClass = Obex(0x1106);
    // The 23 characters hold the 18-character name, a NUL, then "junk". The service name ends at
    // the NUL.
    record.name = std::string("OBEX File Transfer\0junk", 23);
    record.channelFound = true;
    record.channel = 7;
    record.psmFound = false;
    record.psm = 99;   // not found: not used
    // Of the two profile UUIDs, the last one, 0x1106, is kept.
    record.profileList = {Uuid16(0x1105), Uuid16(0x1106)};
    // The protocol UUIDs 0x0100, 0x0003 and 0x0008 set bits 0, 3 and 8 of Protocols, and 0x1234
    // sets none.
    record.protocolList = {Uuid16(0x0100), Uuid16(0x0003), Uuid16(0x0008), Uuid16(0x1234)};
    TBluetoothServiceInfo service;
    DiscoveryRecordToServiceInfo(record, service);
    EXPECT_TRUE(SameGuid(ToGuid(service.ServiceClassUUID), Obex(0x1106)));
    EXPECT_TRUE(SameGuid(ToGuid(service.ProfileUUID), Obex(0x1106))) << "the last profile UUID wins";
    EXPECT_EQ(ServiceNameOf(service), u"OBEX File Transfer");
    EXPECT_EQ(+service.RfcommChannel, 7);
    EXPECT_EQ(+service.L2CapPsm, 0);
    EXPECT_EQ(+service.Protocols, (1u << 0) | (1u << 3) | (1u << 8));

    // A 128-bit profile UUID is taken as given; a name in UTF-8 is decoded, one
    // that is not UTF-8 is read a byte per unit.
    TKitSdpElement full;
    full.type = KitElement_Uuid;
    full.size = 16;
    // Data1 is read from the first four bytes high byte first, so 00 00 50 05 gives 0x00005005.
    // Data4 takes bytes 8 to 15, so Data4[4] is byte 12, 0xEE.
    const uint8_t bytes[16] = {0x00, 0x00, 0x50, 0x05, 0x00, 0x00, 0x10, 0x00,
                               0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01};
    std::memcpy(full.value.data(), bytes, 16);
    record.profileList = {full};
    // The bytes c3 a9 form one UTF-8 character, so the name decodes to five units.
    record.name = "Dat\xc3\xa9i";
    record.psmFound = true;
    record.psm = 0x1001;
    DiscoveryRecordToServiceInfo(record, service);
    EXPECT_EQ(+service.ProfileUUID.Data1, 0x00005005u);
    EXPECT_EQ(+service.ProfileUUID.Data4[4], 0xEE);
    EXPECT_EQ(ServiceNameOf(service), u"Dat\u00e9i");
    EXPECT_EQ(+service.L2CapPsm, 0x1001);
    // A lone 0xe9 is not valid UTF-8, so the whole name is read a byte per unit and 0xe9 becomes
    // U+00E9.
    record.name = "Caf\xe9";
    DiscoveryRecordToServiceInfo(record, service);
    EXPECT_EQ(ServiceNameOf(service), u"Caf\u00e9");
}

// A stack can be made while the device is not ready. Status starts at 0 and then follows each
// status notification. When the kit cannot make a stack, Create returns nothing.
TEST(WidcommStack, CreationReadsReadinessAndStatusNotificationsFollow) {
    TFakeKit kit;
    kit.state.deviceReady = false;
    auto stack = TWidcommStack::Create(kit);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->Status(), 0);
    kit.state.stackEvents->OnStackStatus(1);
    EXPECT_EQ(stack->Status(), 1);
    kit.canCreateStack = false;
    EXPECT_FALSE(TWidcommStack::Create(kit));
}

// Address and name come from the kit's local values. ClassOfDevice is set beforehand so the test
// can see it left alone. Once the device is not ready, RadioInfo fails.
TEST(WidcommStack, RadioInfoOnlyWhenReady) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    TBluetoothRadioInfo radio;
    ClearDeviceInfo(radio);
    radio.ClassOfDevice = 0x123456;
    ASSERT_TRUE(stack->RadioInfo(radio));
    EXPECT_EQ(+radio.Address, 0x001a7dda7113ull);
    EXPECT_EQ(DeviceName(radio), u"Desk radio");
    EXPECT_EQ(+radio.ClassOfDevice, 0x123456u) << "the class is not written";
    kit.state.deviceReady = false;
    EXPECT_FALSE(stack->RadioInfo(radio));
}

TEST(WidcommStack, DeviceAnsweringTwiceIsOneRecordWithItsNameRefreshed) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    auto list = std::make_unique<TBluetoothDeviceList>();
    // A stale count of 9 shows that starting an inquiry empties the list.
    list->Count = 9;
    ASSERT_EQ(stack->StartInquiry(list.get()), 0);
    EXPECT_EQ(list->Count, 0);
    EXPECT_EQ(stack->InquiryRunning(), 1);
    // The first answer carries no name. The third is the same address again, with a different
    // class and a UTF-8 name.
    kit.state.stackEvents->OnDeviceResponded(kPhone, kPhoneClass, "", false);
    kit.state.stackEvents->OnDeviceResponded({0, 0x12, 0x37, 1, 0xaa, 2}, {0, 1, 2}, "Other", true);
    kit.state.stackEvents->OnDeviceResponded(kPhone, {9, 9, 9}, "K750i \xc3\xa9", true);
    ASSERT_EQ(list->Count, 2);
    EXPECT_EQ(+list->Devices[0].Address, 0x00123701aa01ull);
    EXPECT_EQ(DeviceName(list->Devices[0]), u"K750i \u00e9");
    EXPECT_EQ(+list->Devices[0].ClassOfDevice, 0x5a020cu) << "a second answer changes only the name";
    // The phone keeps 7 although its repeat answer passed true, because a repeat answer updates
    // only the name. The other device's 39 is 7 plus 32.
    EXPECT_EQ(+list->Devices[0].Flags, 7u);
    EXPECT_EQ(+list->Devices[1].Flags, 39u) << "connected flag";
    kit.state.stackEvents->OnInquiryComplete();
    EXPECT_EQ(stack->InquiryRunning(), 0);
}

TEST(WidcommStack, InquiryStopsAtTheListsCapacity) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    // With a capacity of 64, the list stops at 64 of 100 distinct addresses whose low two bytes
    // hold i. The list was cleared, so the record after the last one stays zero.
    ASSERT_EQ(stack->StartInquiry(list.get(), 64), 0);
    for (int i = 0; i < 100; ++i)
        kit.state.stackEvents->OnDeviceResponded({0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
                                                 kPhoneClass, "p", false);
    EXPECT_EQ(list->Count, 64);
    EXPECT_EQ(+list->Devices[64].Address, 0u) << "nothing past the capacity";
    stack->StopInquiry();
    // Without a capacity, the same list fills to kBluetoothMaxDevices from 300 answers.
    ASSERT_EQ(stack->StartInquiry(list.get()), 0);
    for (int i = 0; i < 300; ++i)
        kit.state.stackEvents->OnDeviceResponded({0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
                                                 kPhoneClass, "p", false);
    EXPECT_EQ(list->Count, kBluetoothMaxDevices);
}

// A second start while one runs returns -1 without touching its list, and the running inquiry
// keeps its device. StopInquiry returns 1 when it stopped one. A kit refusal returns -1 and leaves
// nothing running. A device that is not ready is refused even when the kit would accept.
TEST(WidcommStack, SecondInquiryRefusedAndKitRefusalClearsRunning) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    auto list = std::make_unique<TBluetoothDeviceList>();
    auto other = std::make_unique<TBluetoothDeviceList>();
    ASSERT_EQ(stack->StartInquiry(list.get()), 0);
    kit.state.stackEvents->OnDeviceResponded(kPhone, kPhoneClass, "K750i", false);
    other->Count = 5;
    EXPECT_EQ(stack->StartInquiry(other.get()), -1);
    EXPECT_EQ(other->Count, 5) << "the second list is untouched";
    EXPECT_EQ(list->Count, 1);
    EXPECT_EQ(stack->StopInquiry(), 1);
    EXPECT_EQ(stack->InquiryRunning(), 0);
    kit.state.startInquiryAccepted = false;
    EXPECT_EQ(stack->StartInquiry(list.get()), -1);
    EXPECT_EQ(stack->InquiryRunning(), 0);
    kit.state.deviceReady = false;
    kit.state.startInquiryAccepted = true;
    EXPECT_EQ(stack->StartInquiry(list.get()), -1);
}

TEST(WidcommStack, PairingReportsRealFailures) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    const TBluetoothAddress phone = FromKitAddress(kPhone);
    EXPECT_FALSE(stack->IsAuthenticated(phone));
    // Removing a device that was never paired returns 1.
    EXPECT_EQ(stack->Remove(phone), 1) << "not paired";
    kit.state.bondResult = 3;
    // The kit's bond failure code, 3, is returned as is and leaves the device unpaired.
    EXPECT_EQ(stack->Authenticate(phone, "0000"), 3);
    EXPECT_FALSE(stack->IsAuthenticated(phone));
    // PINs are limited to 16 characters. The 17-character one is refused with -1 before Bond, so
    // bondCalls stays at 1, while the 16-character one reaches the kit whole.
    EXPECT_EQ(stack->Authenticate(phone, "12345678901234567"), -1) << "17 characters never reach the kit";
    EXPECT_EQ(kit.state.bondCalls, 1);
    kit.state.bondResult = 0;
    EXPECT_EQ(stack->Authenticate(phone, "1234567890123456"), 0);
    EXPECT_EQ(kit.state.lastPin, "1234567890123456");
    EXPECT_TRUE(stack->IsAuthenticated(phone));
    kit.state.unbondResult = 0;
    // With unbondResult at 0, Remove returns 0 and the bond is gone.
    EXPECT_EQ(stack->Remove(phone), 0);
    EXPECT_FALSE(stack->IsAuthenticated(phone));
}

TEST(WidcommStack, QueryServicesReadsAtMost32RecordsAndReportsTheKitsCount) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    TKitDiscoveryRecord record;
    record.serviceClass = Obex(0x1106);
    record.name = "FTP";
    record.channelFound = true;
    record.channel = 10;
    // 40 records are held and 40 reported. The list takes the first 32, and the return value is
    // the kit's 40, not the 32 copied.
    kit.state.records.assign(40, record);
    kit.state.reportedRecords = 40;
    auto services = std::make_unique<TBluetoothServiceList>();
    const TGuid filter = Obex(0x1106);
    EXPECT_EQ(stack->QueryServices(FromKitAddress(kPhone), *services, &filter, nullptr), 40);
    EXPECT_TRUE(kit.state.filterGiven);
    EXPECT_EQ(services->Count, 32);
    EXPECT_EQ(+services->Services[31].RfcommChannel, 10);
}

TEST(WidcommStack, QueryServicesFailures) {
    TFakeKit kit;
    auto stack = TWidcommStack::Create(kit);
    auto services = std::make_unique<TBluetoothServiceList>();
    const TBluetoothAddress phone = FromKitAddress(kPhone);
    services->Count = 3;
    // A refused start fails with -1 and still clears the stale count of 3.
    kit.state.startDiscoveryAccepted = false;
    EXPECT_EQ(stack->QueryServices(phone, *services, nullptr, nullptr), -1);
    EXPECT_EQ(services->Count, 0);
    kit.state.startDiscoveryAccepted = true;
    // A nonzero discovery result is a failure even though 2 records are reported, and the list
    // stays empty.
    kit.state.discoveryResult = 5;
    kit.state.reportedRecords = 2;
    EXPECT_EQ(stack->QueryServices(phone, *services, nullptr, nullptr), -1) << "a failed discovery is a failure";
    EXPECT_EQ(services->Count, 0);
    // The second call passed no filter, and the fake records that on every start, refused or not.
    EXPECT_FALSE(kit.state.filterGiven);
}

TEST(WidcommStack, QueryServicesWaitIsBoundedAndPumpsMeanwhile) {
    TFakeKit kit;
    // The kit never reports completion here, so the 400 ms wait runs out. The call returns -1
    // after about 400 ms, well under 3 s, having called the pump at least twice.
    kit.state.completeDiscovery = false;
    auto stack = TWidcommStack::Create(kit);
    auto services = std::make_unique<TBluetoothServiceList>();
    int pumped = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stack->QueryServices(FromKitAddress(kPhone), *services, nullptr, [&] { ++pumped; }, 400), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(390));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
    EXPECT_GE(pumped, 2);
    // A discovery completing from the kit's thread while the caller waits ends the wait.
    kit.state.reportedRecords = 0;
    // The other thread fires the completion 150 ms in. The 5000 ms wait ends then and, with 0
    // records reported, returns 0.
    std::thread kitThread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kit.state.stackEvents->OnDiscoveryComplete();
    });
    EXPECT_EQ(stack->QueryServices(FromKitAddress(kPhone), *services, nullptr, nullptr, 5000), 0);
    kitThread.join();
}

TEST(WidcommPort, ConnectWaitsForTheLinkAndRefusalLeavesThePortIdle) {
    TFakeKit kit;
    auto port = TWidcommPort::Create(kit);
    ASSERT_TRUE(port);
    const TBluetoothAddress phone = FromKitAddress(kPhone);
    // OpenClient fires the connect notification inside the call, so a connect allowed 3000 ms
    // returns 0 at once. The port names its security "Bluetooth Serial Port" and assigns channel
    // 4.
    EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 32767, 3000, nullptr), 0);
    EXPECT_EQ(port->State(), PortState_Connected);
    EXPECT_EQ(kit.state.securityName, "Bluetooth Serial Port");
    EXPECT_EQ(kit.state.assignedChannel, 4);
    EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 32767, 3000, nullptr), -1) << "already connected";
    EXPECT_EQ(port->Close(), 0);
    EXPECT_EQ(port->State(), PortState_Idle);

    // Kit codes 2 and 9 come back translated as TranslateOpenClientResult gives them, and 42 comes
    // back as -1. Each leaves the port idle.
    for (const auto& [kitCode, result] : {std::pair{2, 10048}, std::pair{9, 10053}, std::pair{42, -1}}) {
        kit.state.openClientResult = kitCode;
        EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 32767, 3000, nullptr), result);
        EXPECT_EQ(port->State(), PortState_Idle) << "a refused connect does not stay connecting";
    }
}

TEST(WidcommPort, ConnectInTheBackgroundAndTimeOut) {
    TFakeKit kit;
    kit.state.connectEventOnOpen = false;
    auto port = TWidcommPort::Create(kit);
    const TBluetoothAddress phone = FromKitAddress(kPhone);
    // With no notification on open and a time-out of 0, Connect returns 10036 and the port stays
    // connecting. Later notifications move it to connected, then, on an error, to idle.
    EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 1000, 0, nullptr), 10036);
    EXPECT_EQ(port->State(), PortState_Connecting);
    kit.state.portEvents->OnEventReceived(KitPortEvent_Connected);
    EXPECT_EQ(port->State(), PortState_Connected);
    kit.state.portEvents->OnEventReceived(KitPortEvent_ConnectionError);
    EXPECT_EQ(port->State(), PortState_Idle);

    int pumped = 0;
    const int closesBefore = kit.state.closeCalls;
    // A 300 ms wait with a pump and no notification returns 10064 after three pumps. The kit's
    // Close is called once to end the attempt.
    EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 1000, 300, [&] { ++pumped; }), 10064);
    EXPECT_EQ(pumped, 3);
    EXPECT_EQ(port->State(), PortState_Idle);
    EXPECT_EQ(kit.state.closeCalls, closesBefore + 1) << "the attempt is ended";

    // The event fires but the link is not up: a time-out result at once.
    kit.state.connectEventOnOpen = true;
    kit.state.linkUp = false;
    EXPECT_EQ(port->Connect(phone, Obex(0x1106), 4, 1000, 5000, nullptr), 10064);
    EXPECT_EQ(port->State(), PortState_Idle);
}

TEST(WidcommPort, ReceiveBufferFillsAndDrainsAndReadLeavesTheStateAlone) {
    TFakeKit kit;
    auto port = TWidcommPort::Create(kit);
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    // Data received on an idle port is still buffered: 1000 and 500 bytes make 1500.
    port->DataReceived(block.data(), 1000);
    port->DataReceived(block.data(), 500);
    EXPECT_EQ(port->Buffered(), 1500);
    std::vector<uint8_t> out(2000);
    EXPECT_EQ(port->Read(out.data(), 600), 600);
    EXPECT_EQ(std::memcmp(out.data(), block.data(), 600), 0);
    EXPECT_EQ(port->Buffered(), 900);
    // The second read returns the 900 bytes left, in order: bytes 600 to 999 of the first block,
    // then the 500 of the second.
    EXPECT_EQ(port->Read(out.data(), 2000), 900);
    EXPECT_EQ(std::memcmp(out.data(), block.data() + 600, 400), 0);
    EXPECT_EQ(std::memcmp(out.data() + 400, block.data(), 500), 0);
    EXPECT_EQ(port->Read(out.data(), 2000), 0);
    EXPECT_EQ(port->Buffered(), 0);
    EXPECT_EQ(port->State(), PortState_Idle) << "reading does not make a port connected";
    // A null buffer is refused with -1.
    EXPECT_EQ(port->Read(nullptr, 5), -1);
}

TEST(WidcommPort, OverflowBreaksTheLinkInsteadOfDroppingData) {
    TFakeKit kit;
    auto port = TWidcommPort::Create(kit);
    ASSERT_EQ(port->Connect(FromKitAddress(kPhone), Obex(0x1106), 4, 1000, 1000, nullptr), 0);
    std::vector<uint8_t> block(65535, 0x5a);
    port->DataReceived(block.data(), 65535);
    // Two blocks of 65535 bytes make 131070, which fits. Reading 100 and receiving 100 fills it to
    // 131070 again, so the buffer holds exactly that many.
    port->DataReceived(block.data(), 65535);   // 131,070 bytes: fits
    EXPECT_EQ(port->Buffered(), 131070);
    EXPECT_EQ(port->State(), PortState_Connected);
    // Reading some makes room behind the unread bytes.
    std::vector<uint8_t> out(131071);
    EXPECT_EQ(port->Read(out.data(), 100), 100);
    port->DataReceived(block.data(), 100);
    EXPECT_EQ(port->Buffered(), 131070);
    EXPECT_FALSE(port->Overflowed());
    // One byte more than the buffer holds: the link is broken, the bytes before stay.
    port->DataReceived(block.data(), 1);
    EXPECT_TRUE(port->Overflowed());
    EXPECT_EQ(port->State(), PortState_Idle);
    port->DataReceived(block.data(), 1);
    EXPECT_EQ(port->Buffered(), 131070) << "nothing is appended after the break";
    // A read asking for 131071 bytes gets back the 131070 kept before the break.
    EXPECT_EQ(port->Read(out.data(), 131071), 131070);
}

TEST(WidcommPort, ReadRacesWithTheKitThreadWithoutLosingBytes) {
    TFakeKit kit;
    auto port = TWidcommPort::Create(kit);
    constexpr int kBlocks = 4000;
    // The kit thread sends 4000 blocks of 10 bytes, each byte holding its overall position
    // truncated to 8 bits. This thread reads in 37-byte pieces that do not line up with the
    // blocks.
    std::thread kitThread([&] {
        for (int i = 0; i < kBlocks; ++i) {
            uint8_t block[10];
            for (int j = 0; j < 10; ++j) block[j] = static_cast<uint8_t>(i * 10 + j);
            port->DataReceived(block, 10);
        }
    });
    std::vector<uint8_t> all;
    uint8_t buffer[37];
    // A read of 0 just loops again. The loop ends once all 40000 bytes are in.
    while (all.size() < size_t{kBlocks} * 10) {
        const int32_t read = port->Read(buffer, sizeof buffer);
        ASSERT_GE(read, 0);
        all.insert(all.end(), buffer, buffer + read);
    }
    kitThread.join();
    // Each byte must equal its position modulo 256, so a lost, doubled or reordered block shows.
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<uint8_t>(i)) << "at " << i;
}

TEST(WidcommPort, WritesGoInPiecesOf16000) {
    TFakeKit kit;
    auto port = TWidcommPort::Create(kit);
    std::vector<uint8_t> data(70000, 1);
    // 40000 bytes go as 16000, 16000 and 8000.
    EXPECT_EQ(port->Write(data.data(), 40000), 40000);
    EXPECT_EQ(kit.state.writes, (std::vector<uint16_t>{16000, 16000, 8000}));
    kit.state.writes.clear();
    // 70000 bytes split at 16000 make four full pieces and a 6000-byte rest.
    EXPECT_EQ(port->Write(data.data(), 70000), 70000) << "no 16-bit truncation";
    EXPECT_EQ(kit.state.writes.size(), 5u);
    kit.state.writes.clear();
    // When the second piece fails, the call returns the 16000 bytes already written. When the
    // first fails, it returns -1.
    kit.state.failWriteAt = 1;
    EXPECT_EQ(port->Write(data.data(), 40000), 16000) << "the bytes before the failed piece";
    kit.state.writes.clear();
    kit.state.failWriteAt = 0;
    EXPECT_EQ(port->Write(data.data(), 40000), -1) << "nothing written is a failure";
    // A negative length is refused with -1, and a zero length returns 0.
    EXPECT_EQ(port->Write(data.data(), -1), -1);
    EXPECT_EQ(port->Write(data.data(), 0), 0);
}

// Six two-digit hex groups, split by colons or dashes and in either case, parse high group first.
// No separators, a short group, a non-hex digit or a seventh group is refused, while one trailing
// separator is allowed.
TEST(WidcommRegistry, DeviceNamesParse) {
    const struct {
        const char* name;
        bool ok;
        TBluetoothAddress address;
    } cases[] = {
        {"00:1a:2b:3c:4d:5e", true, 0x001a2b3c4d5eull},
        {"00-1A-2B-3C-4D-5E", true, 0x001a2b3c4d5eull},
        {"001a2b3c4d5e", false, 0},
        {"00:1a:2b:3c:4d:5", false, 0},
        {"00:1a:2b:3c:4d:5g", false, 0},
        {"00:1a:2b:3c:4d:5e:", true, 0x001a2b3c4d5eull},
        {"00:1a:2b:3c:4d:5e:00", false, 0},
        {"0011a2b3c4d5e0000", false, 0},
    };
    for (const auto& c : cases) {
        TBluetoothAddress address = 0;
        EXPECT_EQ(ParseRegistryDeviceName(c.name, address), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.name;
        }
    }
}

// Of the four keys, the one not opened and the one whose name is not an address are skipped. The
// remembered key differs from the paired one in having no link key, no class and a 749-character
// name.
TEST(WidcommRegistry, RememberedDevicesFromNamesAndValues) {
    TFakeDeviceRegistry registry;
    TRegistryDeviceKey paired;
    paired.keyName = "00:12:37:01:aa:01";
    paired.opened = true;
    paired.hasLinkKey = true;
    paired.hasDevClass = true;
    paired.devClass = {0x5a, 0x02, 0x0c};
    paired.hasName = true;
    paired.name = "K750i";
    TRegistryDeviceKey remembered = paired;
    remembered.keyName = "00:12:37:01:AA:02";
    remembered.hasLinkKey = false;
    remembered.hasDevClass = false;
    remembered.name = std::string(745, 'x') + "tail";   // far longer than a record's name
    TRegistryDeviceKey closed = paired;
    closed.keyName = "00:12:37:01:aa:03";
    closed.opened = false;
    TRegistryDeviceKey bogus = paired;
    bogus.keyName = "Settings";
    // The registry order is paired, closed, bogus, remembered, so listed records follow that order
    // with the skipped keys left out.
    registry.keys = {paired, closed, bogus, remembered};

    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    // With paired-only set, only the key with a link key is listed, its class and name taken from
    // its values.
    EXPECT_EQ(ReadRememberedDevices(registry, *list, 255, true), 1);
    EXPECT_EQ(+list->Devices[0].Address, 0x00123701aa01ull);
    EXPECT_EQ(+list->Devices[0].ClassOfDevice, 0x5a020cu);
    EXPECT_EQ(DeviceName(list->Devices[0]), u"K750i");
    EXPECT_TRUE(list->Devices[0].Flags & BluetoothDevice_Paired);

    // Without paired-only, both keys are listed. The remembered one comes second, with class 0 and
    // no paired flag.
    EXPECT_EQ(ReadRememberedDevices(registry, *list, 255, false), 2);
    EXPECT_EQ(+list->Devices[1].Address, 0x00123701aa02ull);
    EXPECT_EQ(+list->Devices[1].ClassOfDevice, 0u);
    EXPECT_FALSE(list->Devices[1].Flags & BluetoothDevice_Paired);
    // The name is cut to kBluetoothDeviceNameUnits - 1 units, and the last unit is a terminating
    // 0.
    EXPECT_EQ(DeviceName(list->Devices[1]), std::u16string(kBluetoothDeviceNameUnits - 1, u'x'));
    EXPECT_EQ(list->Devices[1].Name[kBluetoothDeviceNameUnits - 1], 0);
    EXPECT_EQ(+list->Devices[2].Address, 0u) << "the next record is untouched";

    EXPECT_EQ(ReadRememberedDevices(registry, *list, 1, false), 1) << "the capacity ends the listing";
    registry.present = false;
    // A missing registry returns -1 and leaves an empty list.
    EXPECT_EQ(ReadRememberedDevices(registry, *list, 255, false), -1);
    EXPECT_EQ(list->Count, 0);
}
