// Wrenhost's commands as bytes: every command's request and reply, the bounds of
// each field against what was received, the port slots and the finalize count.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "unit/widcomm_fake_kit.h"
#include "widcomm/wrenhost_dispatch.h"

namespace {

// Casts to uint32_t before shifting, so a negative value comes out in two's complement, low byte
// first. For example, -5 gives FB FF FF FF. Every int32 field in a payload is built this way.
std::vector<uint8_t> Le32(int32_t value) {
    std::vector<uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
// Eight bytes, low byte first. kPhoneAddress gives 01 AA 01 37 12 00 00 00.
std::vector<uint8_t> Address(uint64_t address) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(address >> (8 * i));
    return bytes;
}
std::vector<uint8_t> GuidBytes(const TGuid& guid) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &guid, 16);   // little-endian host: the wire's layout
    return bytes;
}

// This equals the address the fake reports for the device whose last address byte is 1 in the
// inquiry tests, so pairing and connecting use a phone the kit already knows.
const uint64_t kPhoneAddress = 0x00123701aa01ull;
const TGuid kFtp{0x1106, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// A fresh fake kit, fake registry and dispatcher for each test. kit_ and registry_ are declared
// before host_, so they already exist when the constructor passes their addresses to host_. Moving
// host_ above them would hand it pointers to members not yet constructed.
class HostDispatch : public ::testing::Test {
protected:
    HostDispatch() : host_(Services()) {}
    THostServices Services() {
        THostServices services;
        services.kit = &kit_;
        services.registry = &registry_;
        // The Version reply sends this back as four little-endian 16-bit values, so 1100 appears
        // as 4C 04.
        services.kitVersion = {5, 1, 0, 1100};
        return services;
    }
    // Send wraps the payload in a 12-byte header. SendRaw fails the test if the reply does not
    // parse, naming the request size, and returns the parsed reply either way.
    THostReply Send(uint32_t command, const std::vector<uint8_t>& payload = {}) {
        const std::vector<uint8_t> request = BuildHostRequest(command, payload);
        return SendRaw(request);
    }
    THostReply SendRaw(const std::vector<uint8_t>& request) {
        const std::vector<uint8_t> bytes = host_.Dispatch(request.data(), request.size());
        THostReply reply;
        EXPECT_TRUE(ParseHostReply(bytes.data(), bytes.size(), reply)) << "reply to " << request.size() << " bytes";
        return reply;
    }
    // The result field is the new port's handle, or -1 when no slot is free.
    int32_t CreatePort() { return Send(HostCommand_PortCreate).result; }

    TFakeKit kit_;
    TFakeDeviceRegistry registry_;
    THostDispatcher host_;
};

}  // namespace

// A request is command, payload length and a reserved word, each 4 bytes little-endian, then the
// payload. A reply is the command with 0x10000000 set (33 becomes 0x10000021), a signed result (FE
// FF FF FF reads as -2), a data length and the data. Parsing fails when the data length exceeds
// the bytes (13 given), when fewer than 12 bytes arrive, or when the length is negative.
TEST(HostWire, RequestAndReplyBytes) {
    const std::vector<uint8_t> request = BuildHostRequest(33, {1, 2, 3});
    EXPECT_EQ(request, (std::vector<uint8_t>{33, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3})) << "Reserved is zero";
    const uint8_t reply[] = {0x21, 0, 0, 0x10, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 9, 8};
    THostReply parsed;
    ASSERT_TRUE(ParseHostReply(reply, sizeof reply, parsed));
    EXPECT_EQ(parsed.reply, 0x10000021u);
    EXPECT_EQ(parsed.result, -2);
    EXPECT_EQ(parsed.data, (std::vector<uint8_t>{9, 8}));
    EXPECT_FALSE(ParseHostReply(reply, sizeof reply - 1, parsed)) << "DataLength beyond the bytes";
    EXPECT_FALSE(ParseHostReply(reply, 11, parsed));
    uint8_t negative[12] = {0x21, 0, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(ParseHostReply(negative, sizeof negative, parsed));
}

// Version answers result 1 with 8 data bytes holding kitVersion. Each Initialize adds a client.
// Finalize removes one and asks for exit only once the count reaches zero; that last reply is
// 0x10000002 with no data.
TEST_F(HostDispatch, VersionInitializeFinalizeAndExit) {
    const std::vector<uint8_t> bytes = host_.Dispatch(BuildHostRequest(0, {}).data(), 12);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0x10, 8, 0, 0, 0, 1, 0, 0, 0, 5, 0, 1, 0, 0, 0, 0x4c, 0x04}));
    EXPECT_EQ(Send(HostCommand_Initialize).result, 1);
    EXPECT_EQ(Send(HostCommand_Initialize).result, 1);
    EXPECT_EQ(host_.ClientCount(), 2);
    EXPECT_EQ(Send(HostCommand_Finalize).result, 1);
    EXPECT_FALSE(host_.ExitRequested());
    const THostReply last = Send(HostCommand_Finalize);
    EXPECT_EQ(last.reply, 0x10000002u);
    EXPECT_EQ(last.dataLength, 0);
    EXPECT_TRUE(host_.ExitRequested());
}

// A Finalize with no clients left keeps the count at zero rather than taking it negative.
TEST_F(HostDispatch, FinalizeTwiceAfterOneInitializeExitsAtTheFirst) {
    Send(HostCommand_Initialize);
    Send(HostCommand_Finalize);
    EXPECT_TRUE(host_.ExitRequested());
    EXPECT_EQ(host_.ClientCount(), 0);
    Send(HostCommand_Finalize);
    EXPECT_EQ(host_.ClientCount(), 0);
}

// The kit cannot create a stack and no registry is given. Every command from 0 to 7, Version
// included, still gets a well-formed reply, with result 0.
TEST(HostDispatchWithoutStack, AnswersWithFailures) {
    TFakeKit kit;
    kit.canCreateStack = false;
    THostServices services;
    services.kit = &kit;
    THostDispatcher host(services);
    for (uint32_t command : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        const std::vector<uint8_t> bytes = host.Dispatch(BuildHostRequest(command, {}).data(), 12);
        THostReply reply;
        ASSERT_TRUE(ParseHostReply(bytes.data(), bytes.size(), reply));
        EXPECT_EQ(reply.result, 0) << "command " << command;
    }
}

// RadioInfo always carries 512 bytes and returns result 0 while the device is not ready;
// StartInquiry then also fails. Unary plus turns the field into a plain value before EXPECT_EQ
// takes it by reference.
TEST_F(HostDispatch, StatusRadioAndInquiry) {
    EXPECT_EQ(Send(HostCommand_StackStatus).result, 1);
    const THostReply radio = Send(HostCommand_RadioInfo);
    EXPECT_EQ(radio.result, 1);
    ASSERT_EQ(radio.dataLength, 512);
    TBluetoothRadioInfo info;
    std::memcpy(&info, radio.data.data(), 512);
    EXPECT_EQ(+info.Address, 0x001a7dda7113ull);
    kit_.state.deviceReady = false;
    EXPECT_EQ(Send(HostCommand_RadioInfo).dataLength, 512) << "always 512 bytes";
    EXPECT_EQ(Send(HostCommand_RadioInfo).result, 0);
    EXPECT_EQ(Send(HostCommand_StartInquiry).result, 0) << "radio not ready";
    kit_.state.deviceReady = true;

    // Each response gives its address most significant byte first, so device i is 0x00123701aa0i.
    // NewDevices takes a 4-byte First and returns the devices from First to the end, 512 bytes
    // each. With three devices, First 2 returns one record, the third device.
    EXPECT_EQ(Send(HostCommand_StartInquiry).result, 1);
    EXPECT_EQ(Send(HostCommand_InquiryRunning).result, 1);
    for (int i = 0; i < 3; ++i)
        kit_.state.stackEvents->OnDeviceResponded({0, 0x12, 0x37, 1, 0xaa, static_cast<uint8_t>(i)}, {0x5a, 2, 0x0c},
                                                  "Phone", false);
    const THostReply all = Send(HostCommand_NewDevices, Le32(0));
    EXPECT_EQ(all.result, 3);
    EXPECT_EQ(all.dataLength, 3 * 512);
    const THostReply tail = Send(HostCommand_NewDevices, Le32(2));
    ASSERT_EQ(tail.result, 1);
    TBluetoothDeviceInfo device;
    std::memcpy(&device, tail.data.data(), 512);
    EXPECT_EQ(+device.Address, 0x00123701aa02ull);
    const THostReply none = Send(HostCommand_NewDevices, Le32(3));
    EXPECT_EQ(none.result, 0) << "First equal to Count";
    EXPECT_EQ(none.dataLength, 0);
    EXPECT_EQ(Send(HostCommand_StopInquiry).result, 1);
    EXPECT_EQ(Send(HostCommand_InquiryRunning).result, 0);
}

// With one device listed, any First below 0 or at or past 1 is refused with result 0 and no data.
// So is a payload too short to hold First.
TEST_F(HostDispatch, NewDevicesRefusesFirstOutsideTheList) {
    Send(HostCommand_StartInquiry);
    kit_.state.stackEvents->OnDeviceResponded({0, 0x12, 0x37, 1, 0xaa, 1}, {0x5a, 2, 0x0c}, "Phone", false);
    for (int32_t first : {-1, -64, INT32_MIN, 2, INT32_MAX}) {
        const THostReply reply = Send(HostCommand_NewDevices, Le32(first));
        EXPECT_EQ(reply.result, 0) << first;
        EXPECT_EQ(reply.dataLength, 0) << first;
    }
    const THostReply shortPayload = Send(HostCommand_NewDevices, {0, 0});
    EXPECT_EQ(shortPayload.result, 0);
    EXPECT_EQ(shortPayload.dataLength, 0);
}

// 200 distinct addresses respond but the list keeps 64, so the reply holds 64 * 512 = 32768 bytes.
TEST_F(HostDispatch, InquiryHoldsAtMost64Devices) {
    Send(HostCommand_StartInquiry);
    for (int i = 0; i < 200; ++i)
        kit_.state.stackEvents->OnDeviceResponded({0, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
                                                  {0, 0, 0}, "p", false);
    const THostReply reply = Send(HostCommand_NewDevices, Le32(0));
    EXPECT_EQ(reply.result, 64);
    EXPECT_EQ(reply.dataLength, 64 * 512);
}

// Only keys with a link key count, so 50 of the 100 are returned. The data is a 4-byte count
// followed by 512 bytes per device. With all 100 paired the list stops at 64, giving 4 + 32768
// bytes within kHostMaxReplyData. An empty registry gives count 0; a missing registry gives -1.
TEST_F(HostDispatch, RememberedDevicesArePairedOnlyAndCappedToFitTheReply) {
    for (int i = 0; i < 100; ++i) {
        TRegistryDeviceKey key;
        char name[18];
        std::snprintf(name, sizeof name, "00:12:37:01:%02x:%02x", i >> 8, i & 0xFF);
        key.keyName = name;
        key.opened = true;
        key.hasLinkKey = i % 2 == 0;
        registry_.keys.push_back(key);
    }
    const THostReply reply = Send(HostCommand_RememberedDevices);
    EXPECT_EQ(reply.result, 50);
    ASSERT_EQ(reply.dataLength, 4 + 50 * 512);
    EXPECT_EQ(reply.data[0], 50);
    for (auto& key : registry_.keys) key.hasLinkKey = true;
    const THostReply capped = Send(HostCommand_RememberedDevices);
    EXPECT_EQ(capped.result, 64);
    EXPECT_EQ(capped.dataLength, 4 + 64 * 512);
    EXPECT_LE(static_cast<size_t>(capped.dataLength), kHostMaxReplyData);
    registry_.keys.clear();
    const THostReply empty = Send(HostCommand_RememberedDevices);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.data, (std::vector<uint8_t>{0, 0, 0, 0}));
    registry_.present = false;
    EXPECT_EQ(Send(HostCommand_RememberedDevices).result, -1);
}

// Pair's payload is the 8-byte address followed by a 17-byte PIN field holding a NUL-terminated
// PIN. Pair and Unpair answer 0 on success, while IsPaired answers 1 or 0. A second Unpair answers
// 1.
TEST_F(HostDispatch, PairingCommands) {
    EXPECT_EQ(Send(HostCommand_IsPaired, Address(kPhoneAddress)).result, 0);
    std::vector<uint8_t> pair = Address(kPhoneAddress);
    std::vector<uint8_t> pin(17, 0);
    std::memcpy(pin.data(), "1234", 4);
    Append(pair, pin);
    EXPECT_EQ(Send(HostCommand_Pair, pair).result, 0);
    EXPECT_EQ(kit_.state.lastPin, "1234");
    EXPECT_EQ(Send(HostCommand_IsPaired, Address(kPhoneAddress)).result, 1);
    EXPECT_EQ(Send(HostCommand_Unpair, Address(kPhoneAddress)).result, 0);
    EXPECT_EQ(Send(HostCommand_Unpair, Address(kPhoneAddress)).result, 1) << "not paired any more";

    // A PIN field with no NUL, or one cut to 12 of its 17 bytes, is refused with -1. bondCalls
    // staying at 1 shows neither refused Pair reached the kit.
    std::vector<uint8_t> unterminated = Address(kPhoneAddress);
    Append(unterminated, std::vector<uint8_t>(17, '7'));
    EXPECT_EQ(Send(HostCommand_Pair, unterminated).result, -1);
    std::vector<uint8_t> cut(pair.begin(), pair.begin() + 20);
    EXPECT_EQ(Send(HostCommand_Pair, cut).result, -1) << "PIN field not all there";
    EXPECT_EQ(Send(HostCommand_IsPaired, {1, 2, 3}).result, 0);
    EXPECT_EQ(kit_.state.bondCalls, 1);
}

// The payload is 28 bytes: address, 16-byte service GUID as filter, then four more bytes, here
// zero. The reply is a 4-byte count and 551 bytes per service, 4 + 2 * 551 = 1106. The second
// record starts at offset 555.
TEST_F(HostDispatch, ServicesCarryCountAndRecords) {
    TKitDiscoveryRecord record;
    record.serviceClass = kFtp;
    record.name = "OBEX File Transfer";
    record.channelFound = true;
    record.channel = 9;
    kit_.state.records = {record, record};
    kit_.state.reportedRecords = 2;
    std::vector<uint8_t> payload = Address(kPhoneAddress);
    Append(payload, GuidBytes(kFtp));
    Append(payload, {0, 0, 0, 0});
    const THostReply reply = Send(HostCommand_Services, payload);
    EXPECT_EQ(reply.result, 2);
    ASSERT_EQ(reply.dataLength, 4 + 2 * 551);
    EXPECT_TRUE(kit_.state.filterGiven);
    TBluetoothServiceInfo service;
    std::memcpy(&service, reply.data.data() + 4 + 551, 551);
    EXPECT_EQ(+service.RfcommChannel, 9);

    // A failing discovery answers count 0 with four zero bytes. A payload one byte short of 28 is
    // also refused.
    kit_.state.discoveryResult = 1;
    const THostReply failed = Send(HostCommand_Services, payload);
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(failed.data, (std::vector<uint8_t>{0, 0, 0, 0}));
    payload.resize(27);
    EXPECT_EQ(Send(HostCommand_Services, payload).result, 0);
}

// Seven slots give handles 1 to 7, and an eighth create gets -1. Destroy answers handle minus one,
// and the freed handle comes back on the next create.
TEST_F(HostDispatch, SlotsAreAllocatedAndReused) {
    for (int32_t expected = 1; expected <= 7; ++expected) EXPECT_EQ(CreatePort(), expected);
    EXPECT_EQ(CreatePort(), -1) << "an eighth port";
    EXPECT_EQ(Send(HostCommand_PortDestroy, Le32(3)).result, 2);
    EXPECT_EQ(CreatePort(), 3);
    EXPECT_EQ(Send(HostCommand_PortDestroy, Le32(5)).result, 4);
    EXPECT_EQ(Send(HostCommand_PortDestroy, Le32(5)).result, -1) << "a free slot";
    // Every listed command refuses any handle outside 1..7 or on a free slot, with -1, even given
    // a full 40-byte payload. PortRead on free slot 5 instead answers 0 with no data.
    for (uint32_t command : {18u, 19u, 20u, 21u, 32u, 34u}) {
        for (int32_t handle : {0, 5, 8, -1, INT32_MAX}) {
            std::vector<uint8_t> payload = Le32(handle);
            payload.resize(40);
            EXPECT_EQ(Send(command, payload).result, -1) << "command " << command << " handle " << handle;
        }
    }
    std::vector<uint8_t> read = Le32(5);
    Append(read, Le32(100));
    const THostReply reply = Send(HostCommand_PortRead, read);
    EXPECT_EQ(reply.result, 0);
    EXPECT_EQ(reply.dataLength, 0);
}

TEST_F(HostDispatch, PortConnectStateReadWriteClose) {
    const int32_t handle = CreatePort();
    // The connect payload is 40 bytes: handle, address, GUID, a 4-byte channel (5), a 4-byte value
    // whose low 16 bits are used (0x17FFF gives 32767), and a time-out in ms. After it, PortState
    // answers 3, and one byte less is refused.
    std::vector<uint8_t> connect = Le32(handle);
    Append(connect, Address(kPhoneAddress));
    Append(connect, GuidBytes(kFtp));
    Append(connect, {5, 0, 0, 0});
    Append(connect, Le32(0x10000 + 32767));   // taken as uint16
    Append(connect, Le32(3000));
    ASSERT_EQ(connect.size(), 40u);
    EXPECT_EQ(Send(HostCommand_PortConnect, connect).result, 0);
    EXPECT_EQ(kit_.state.assignedChannel, 5);
    EXPECT_EQ(Send(HostCommand_PortState, Le32(handle)).result, 3);
    EXPECT_EQ(Send(HostCommand_PortConnect, std::vector<uint8_t>(connect.begin(), connect.begin() + 39)).result, -1);


    // Two arrival events buffer 70000 bytes. A read asking for INT32_MAX gets at most
    // kHostMaxReplyData, and a second read gets the rest. Because 251 does not divide the chunk
    // sizes, a dropped or reordered chunk would break the comparison.
    std::vector<uint8_t> block(70000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i % 251);
    kit_.state.portEvents->OnDataReceived(block.data(), 60000);
    kit_.state.portEvents->OnDataReceived(block.data() + 60000, 10000);
    EXPECT_EQ(Send(HostCommand_PortBuffered, Le32(handle)).result, 70000);
    std::vector<uint8_t> read = Le32(handle);
    Append(read, Le32(INT32_MAX));
    const THostReply first = Send(HostCommand_PortRead, read);
    EXPECT_EQ(first.result, static_cast<int32_t>(kHostMaxReplyData)) << "capped to the reply's room";
    EXPECT_EQ(first.dataLength, first.result);
    const THostReply second = Send(HostCommand_PortRead, read);
    EXPECT_EQ(second.result, 70000 - static_cast<int32_t>(kHostMaxReplyData));
    std::vector<uint8_t> received = first.data;
    Append(received, second.data);
    EXPECT_EQ(received, block);
    std::vector<uint8_t> negative = Le32(handle);
    Append(negative, Le32(-5));
    EXPECT_EQ(Send(HostCommand_PortRead, negative).dataLength, 0);

    // A 40000-byte write reaches the kit in pieces of at most 16000: 16000, 16000, 8000.
    std::vector<uint8_t> write = Le32(handle);
    Append(write, Le32(40000));
    Append(write, std::vector<uint8_t>(40000, 0x11));
    EXPECT_EQ(Send(HostCommand_PortWrite, write).result, 40000);
    EXPECT_EQ(kit_.state.writes, (std::vector<uint16_t>{16000, 16000, 8000}));
    // A length beyond the bytes received is refused, and nothing reaches the kit.
    std::vector<uint8_t> lying = Le32(handle);
    Append(lying, Le32(500));
    Append(lying, std::vector<uint8_t>(499, 0x22));
    kit_.state.writes.clear();
    EXPECT_EQ(Send(HostCommand_PortWrite, lying).result, -1);
    std::vector<uint8_t> negativeWrite = Le32(handle);
    Append(negativeWrite, Le32(-1));
    EXPECT_EQ(Send(HostCommand_PortWrite, negativeWrite).result, -1);
    EXPECT_TRUE(kit_.state.writes.empty());

    // After Close, state falls back to 0 and the slot can be destroyed, again answering handle
    // minus one.
    EXPECT_EQ(Send(HostCommand_PortClose, Le32(handle)).result, 0);
    EXPECT_EQ(Send(HostCommand_PortState, Le32(handle)).result, 0);
    EXPECT_EQ(Send(HostCommand_PortDestroy, Le32(handle)).result, handle - 1);
}

TEST_F(HostDispatch, ConnectWaitIsBoundedBelowTheClientsTimeOut) {
    // A connect that never comes up holds the host's one thread at most 4.5 s,
    // whatever time-out the request asks for.
    const int32_t slowPort = CreatePort();
    // The fake never reports the link as up, so the host waits out its own bound instead of the
    // INT32_MAX time-out asked for. The port is then left in state 0.
    kit_.state.connectEventOnOpen = false;
    std::vector<uint8_t> slow = Le32(slowPort);
    Append(slow, Address(kPhoneAddress));
    Append(slow, GuidBytes(kFtp));
    Append(slow, {5, 0, 0, 0});
    Append(slow, Le32(1000));
    Append(slow, Le32(INT32_MAX));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(HostCommand_PortConnect, slow).result, 10064);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4400));
    EXPECT_LT(waited, std::chrono::milliseconds(6000));
    EXPECT_EQ(Send(HostCommand_PortState, Le32(slowPort)).result, 0);
}

TEST_F(HostDispatch, LargestWriteFitsOneRequest) {
    const int32_t handle = CreatePort();
    // A write payload is handle, declared count, then the bytes.
    auto writeRequest = [&](int32_t declared, size_t bytes) {
        std::vector<uint8_t> write = Le32(handle);
        Append(write, Le32(declared));
        Append(write, std::vector<uint8_t>(bytes, 0x33));
        return write;
    };
    // The count is 16-bit: 65,535 bytes is the largest write, and one more is
    // refused rather than cut short.
    EXPECT_EQ(Send(HostCommand_PortWrite, writeRequest(65535, 65535)).result, 65535);
    EXPECT_EQ(Send(HostCommand_PortWrite, writeRequest(65536, 65536)).result, -1);
    // A request longer than the host reads is refused whole.
    const size_t room = kHostRequestUsed - kHostHeaderSize - 8;
    const std::vector<uint8_t> request = BuildHostRequest(HostCommand_PortWrite, writeRequest(1, room + 1));
    EXPECT_EQ(host_.Dispatch(request.data(), request.size()), std::vector<uint8_t>(12, 0));
    const std::vector<uint8_t> fits = BuildHostRequest(HostCommand_PortWrite, writeRequest(1, room));
    THostReply reply;
    const std::vector<uint8_t> bytes = host_.Dispatch(fits.data(), fits.size());
    ASSERT_TRUE(ParseHostReply(bytes.data(), bytes.size(), reply));
    EXPECT_EQ(reply.result, 1);
}

// Unknown commands (17 and 0xFFFFFFFF), an 11-byte header, a payload length of 8 with 2 bytes
// present, and a payload length of 0xFFFFFFFF all get twelve zero bytes instead of a reply. So
// does a null buffer. Command 1 being Initialize, the client count staying at 0 shows these
// requests were never run.
TEST_F(HostDispatch, UnknownAndMalformedRequestsGetTwelveZeroBytes) {
    const std::vector<std::vector<uint8_t>> requests = {
        BuildHostRequest(17, {}),
        BuildHostRequest(0xFFFFFFFF, {1, 2, 3}),
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // short header
        {1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 2},  // PayloadLength beyond the bytes
        {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
    };
    for (const auto& request : requests) {
        EXPECT_EQ(host_.Dispatch(request.data(), request.size()), std::vector<uint8_t>(12, 0));
    }
    EXPECT_EQ(host_.Dispatch(nullptr, 0), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(host_.ClientCount(), 0) << "the malformed Initialize did nothing";
}
