// Nokia USB cables: the 88-byte cable record, the device tree read into it, the
// choice of interface, and the transport over a fake driver whose OBEX interface
// leads to a phone in memory: the OBEX handshake, listing, Get and Put through
// whole-packet transfers, the refusals, a stalled write and read cancelled within
// the time-out (and the cancel waited for), and a pulled cable.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "obex/obex_client.h"
#include "common/obex_stream.h"
#include "test_peer.h"
#include "transport/nokia_cable.h"
#include "transport/obex_transport_nokia_usb.h"
#include "usb_packet_phone.h"

namespace {

using namespace vtest;

// The record is 48 zero-padded name bytes followed by ten little-endian 32-bit fields, so 48 + 10
// × 4 = 88 bytes. The OBEX value 0x01000000 is written as 00 00 00 01.
TEST(NokiaCableRecord, LaysOutEveryFieldLittleEndianAt88Bytes) {
    TNokiaCableRecord record;
    record.phoneName = "Nokia 6230 ";
    record.obexCount = 5;
    record.otherInterface = 0x11223344;
    record.modemInterface = 0x0A0B;
    record.obexInterfaces = {1, 2, 0x01000000, 4};
    record.javaInterface = 0x77;
    record.lcInterface = 0x88;
    record.devInterface = 0x99AABBCC;
    const auto bytes = WriteNokiaCableRecord(record);
    const Bytes got(bytes.begin(), bytes.end());
    Bytes expected = Ascii("Nokia 6230 ");
    expected.resize(48, 0);                                  // name, zero-padded
    expected = Cat({expected, Hex("05 00 00 00"),             // 48 OBEX interfaces found
                    Hex("44 33 22 11"),                       // 52 IF_OTH
                    Hex("0B 0A 00 00"),                       // 56 modem
                    Hex("01 00 00 00 02 00 00 00 00 00 00 01 04 00 00 00"),   // 60 four OBEX
                    Hex("77 00 00 00"), Hex("88 00 00 00"),   // 76 IF_JAVACOMM, 80 IF_LC
                    Hex("CC BB AA 99")});                     // 84 IF_DEV
    EXPECT_EQ(ToHex(got), ToHex(expected));
    ASSERT_EQ(got.size(), 88u);

    TNokiaCableRecord back;
    ASSERT_TRUE(ReadNokiaCableRecord(got.data(), got.size(), back));
    EXPECT_EQ(back, record);
    // Reading needs all 88 bytes.
    EXPECT_FALSE(ReadNokiaCableRecord(got.data(), 87, back));
    Bytes unterminated = got;
    // A name field with no zero byte in its 48 bytes is refused.
    std::fill(unterminated.begin(), unterminated.begin() + 48, 'x');
    EXPECT_FALSE(ReadNokiaCableRecord(unterminated.data(), unterminated.size(), back));
}

TEST(NokiaCableRecord, PhoneNameFromTheParentDevice) {
    // The name is what comes before " USB Phone Parent", empty without that suffix. It is kept to
    // 47 bytes so the 48-byte field keeps a zero, so 60 'N' become 47.
    const std::string longName(60, 'N');
    // "é" is two bytes in UTF-8: 46 'a' and it make 48 bytes, so the cut keeps 46.
    const std::string accented = std::string(46, 'a') + "\xC3\xA9 USB Phone Parent";
    const struct {
        const char* name;
        std::string parent;
        std::string phone;
    } cases[] = {
        {"suffix present", "Nokia 6230 USB Phone Parent", "Nokia 6230 "},
        {"suffix absent", "Nokia 6230 Modem", ""},
        {"nothing before it", " USB Phone Parent", " "},
        {"long name cut to 47", longName + " USB Phone Parent", std::string(47, 'N')},
        {"cut keeps characters whole", accented, std::string(46, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NokiaPhoneName(c.parent), c.phone);
        // And it survives the record.
        TNokiaCableRecord record;
        record.phoneName = NokiaPhoneName(c.parent);
        const auto bytes = WriteNokiaCableRecord(record);
        TNokiaCableRecord back;
        ASSERT_TRUE(ReadNokiaCableRecord(bytes.data(), bytes.size(), back));
        EXPECT_EQ(back.phoneName, c.phone);
    }
}

TEST(NokiaCableRecord, DeviceTreeIntoTheRecord) {
    const std::string parent = "Nokia N70 USB Phone Parent";
    const auto child = [](const char* id, uint32_t inst) { return TNokiaChildDevice{id, inst}; };
    {
        SCOPED_TRACE("every kind, five OBEX interfaces: all counted, four kept");
        // Ids are matched by their IF_ part regardless of case, so "usb\\vid_0421&if_oth" gives
        // 30. All five OBX children are counted, but only the first four in the order given fill
        // obexInterfaces, and IF_MASS is ignored.
        const auto record = BuildNokiaCableRecord(
            parent, {child("USB\\VID_0421&PID_0445&IF_OBX_1\\5", 11), child("USB\\VID_0421&IF_ATC\\1", 20),
                     child("USB\\VID_0421&IF_OBX_2\\6", 12), child("usb\\vid_0421&if_oth\\2", 30),
                     child("USB\\VID_0421&IF_OBX_3\\7", 13), child("USB\\VID_0421&IF_JAVACOMM\\3", 40),
                     child("USB\\VID_0421&IF_OBX_4\\8", 14), child("USB\\VID_0421&IF_LC\\4", 50),
                     child("USB\\VID_0421&IF_OBX_5\\9", 15), child("USB\\VID_0421&IF_DEV\\0", 60),
                     child("USB\\VID_0421&IF_MASS\\0", 70)});
        ASSERT_TRUE(record);
        EXPECT_EQ(record->phoneName, "Nokia N70 ");
        EXPECT_EQ(record->obexCount, 5u);
        EXPECT_EQ(record->obexInterfaces, (std::array<uint32_t, 4>{11, 12, 13, 14}));
        EXPECT_EQ(record->modemInterface, 20u);
        EXPECT_EQ(record->otherInterface, 30u);
        EXPECT_EQ(record->javaInterface, 40u);
        EXPECT_EQ(record->lcInterface, 50u);
        EXPECT_EQ(record->devInterface, 60u);
    }
    // A record is built only when there is an OBEX, modem or other interface. Java and LC alone,
    // or no children, give none.
    const struct {
        const char* name;
        std::vector<TNokiaChildDevice> children;
        bool kept;
    } cases[] = {
        {"modem only (a DKU-5 kind of cable)", {child("USB\\X&CDC_MODEM\\1", 5)}, true},
        {"old modem id", {child("USB\\X&IF_MOD_2K\\1", 5)}, true},
        {"other interface only", {child("USB\\X&IF_OTH\\1", 5)}, true},
        {"only Java and LC: nothing to talk to", {child("USB\\X&IF_JAVACOMM\\1", 5), child("USB\\X&IF_LC\\1", 6)},
         false},
        {"no children", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildNokiaCableRecord(parent, c.children).has_value(), c.kept);
    }
}

// The table traces the rule: no OBEX interface takes the modem, one takes the first, two or three
// the second, four the third unless a Java interface exists, and five or more the second. An empty
// record gives 0.
TEST(NokiaCableRecord, InterfaceChosenByTheNumberOfObexInterfaces) {
    const struct {
        uint32_t count;
        bool java;
        uint32_t chosen;
    } cases[] = {
        {0, false, 90},   // the modem
        {1, false, 1}, {2, false, 2}, {3, false, 2},
        {4, true, 2}, {4, false, 3},
        {5, false, 2}, {9, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.java ? " with Java" : ""));
        TNokiaCableRecord record;
        record.obexCount = c.count;
        record.obexInterfaces = {1, 2, 3, 4};
        record.modemInterface = 90;
        record.javaInterface = c.java ? 70 : 0;
        EXPECT_EQ(ChooseNokiaInterface(record), c.chosen);
    }
    EXPECT_EQ(ChooseNokiaInterface(TNokiaCableRecord{}), 0u);
}

// ---------------------------------------------------------------------------
// A fake driver: the interface of each device instance leads to one phone.

struct TFakeUsb;

// Stands for one opened interface. pending_ marks a transfer the driver still holds until a cancel
// gives it back.
class TFakeInterface : public TNokiaUsbInterface {
public:
    TFakeInterface(TFakeUsb& usb, uint32_t devInst) : usb_(usb), devInst_(devInst) {}
    ~TFakeInterface() override;
    TNokiaIoState StartWrite(const uint8_t* data, uint32_t length, uint32_t& transferred, uint32_t& error) override;
    TNokiaIoState StartRead(uint32_t capacity, uint32_t& transferred, uint32_t& error) override;
    TNokiaIoState Wait(uint32_t milliseconds, uint32_t& transferred, uint32_t& error) override;
    bool CancelAndWait(uint32_t milliseconds) override;
    const uint8_t* ReadData() const override { return readData_.data(); }

private:
    TFakeUsb& usb_;
    uint32_t devInst_;
    Bytes readData_;
    bool pending_ = false;
};

// Holds what the tests check: every open attempt, each write as one transfer, the cancels, and
// interfaces destroyed while a transfer was pending.
struct TFakeUsb : TNokiaUsbDriver {
    TFakeClock clock;
    TUsbPacketPhone phone;
    std::map<uint32_t, uint32_t> openErrors;   // device instance -> system error
    std::vector<uint32_t> opened;
    std::vector<Bytes> writes;                 // one per transfer
    Bytes answer;                              // waiting for the next read
    bool stallWrites = false;                  // writes stay pending until cancelled
    bool stallReads = false;
    bool cancelSticks = false;                 // a cancel never finishes
    bool working = true;
    int cancels = 0;
    int freedWhilePending = 0;                 // interfaces destroyed with a transfer held by the driver
    uint32_t readOffered = 0;

    // The attempt is recorded before the failure check, so a failed open still shows in opened. An
    // instance in openErrors yields no interface and sets its error.
    std::unique_ptr<TNokiaUsbInterface> OpenInterface(uint32_t devInst, uint32_t& systemError) override {
        opened.push_back(devInst);
        const auto failure = openErrors.find(devInst);
        if (failure != openErrors.end()) {
            systemError = failure->second;
            return nullptr;
        }
        return std::make_unique<TFakeInterface>(*this, devInst);
    }
    bool DeviceWorking(uint32_t) override { return working; }
};

TFakeInterface::~TFakeInterface() {
    if (pending_) ++usb_.freedWhilePending;
}

// A write that is not stalled is exchanged with the phone at once, and its answer waits for the
// next read. A stalled write is recorded but never reaches the phone.
TNokiaIoState TFakeInterface::StartWrite(const uint8_t* data, uint32_t length, uint32_t& transferred,
                                         uint32_t& error) {
    (void)error;
    const Bytes request(data, data + length);
    usb_.writes.push_back(request);
    if (usb_.stallWrites) {
        pending_ = true;
        return TNokiaIoState::Pending;
    }
    usb_.answer = usb_.phone.Exchange(request);
    transferred = length;
    return TNokiaIoState::Done;
}

// Records the room offered to the read. The waiting answer is returned whole in one transfer, and
// the read stays pending when stalled or when no answer waits.
TNokiaIoState TFakeInterface::StartRead(uint32_t capacity, uint32_t& transferred, uint32_t& error) {
    (void)error;
    usb_.readOffered = capacity;
    if (usb_.stallReads || usb_.answer.empty()) {
        pending_ = true;
        return TNokiaIoState::Pending;
    }
    readData_ = usb_.answer;
    usb_.answer.clear();
    transferred = static_cast<uint32_t>(readData_.size());
    return TNokiaIoState::Done;
}

// Spends the whole wait on the fake clock and stays pending, so time-outs are measured in fake
// milliseconds.
TNokiaIoState TFakeInterface::Wait(uint32_t milliseconds, uint32_t& transferred, uint32_t& error) {
    (void)transferred;
    (void)error;
    usb_.clock.Sleep(milliseconds);   // nothing finishes a stalled transfer but a cancel
    return TNokiaIoState::Pending;
}

// With cancelSticks the cancel uses up its wait and fails, and the transfer stays pending.
// Otherwise the transfer is given back at once.
bool TFakeInterface::CancelAndWait(uint32_t milliseconds) {
    ++usb_.cancels;
    if (usb_.cancelSticks) {
        usb_.clock.Sleep(milliseconds);
        return false;
    }
    pending_ = false;
    return true;
}

TNokiaCableRecord TwoObexCable() {
    TNokiaCableRecord record;
    record.phoneName = "Nokia 6230 ";
    record.obexCount = 2;
    record.obexInterfaces = {101, 102, 0, 0};
    record.modemInterface = 100;
    return record;
}

// A client on the fake cable.
struct TUsbRig {
    TFakeUsb usb;
    TOBEXClient client;
    TOBEXTransportNokiaUSB* transport = nullptr;

    // The client owns the transport after SetTransport, and transport keeps a plain pointer for
    // the tests. The fake clock is set before any connect, so every wait in a test runs on it.
    explicit TUsbRig(TOBEXService service = OBEXService_FolderBrowsing,
                     const TNokiaCableRecord& record = TwoObexCable()) {
        client.SetService(service);
        auto owned = std::make_unique<TOBEXTransportNokiaUSB>(&client, usb);
        transport = owned.get();
        transport->SetClock(&usb.clock);
        transport->SetCableRecord(record);
        transport->SetService(service);
        client.SetTransport(std::move(owned));
        client.SetTimeout(5000);
    }
};

// Folder browsing and PC Suite open interface 102, the second of two. Other services, and cables
// without OBEX interfaces, are refused before any interface is opened.
TEST(NokiaUsbTransport, ConnectsThroughTheChosenInterfaceForTheServicesItCarries) {
    const struct {
        const char* name;
        TOBEXService service;
        TNokiaCableRecord record;
        OBEXResult result;
        std::vector<uint32_t> opened;
    } cases[] = {
        {"two OBEX interfaces: the second", OBEXService_FolderBrowsing, TwoObexCable(), 0, {102}},
        {"PC Suite service", OBEXService_NokiaPCCS, TwoObexCable(), 0, {102}},
        {"object push refused", OBEXService_ObjectPush, TwoObexCable(), OBEXResult_ServiceNotExist, {}},
        {"imaging refused", OBEXService_ImagePush, TwoObexCable(), OBEXResult_ServiceNotExist, {}},
        {"modem-only cable refused", OBEXService_FolderBrowsing,
         [] { TNokiaCableRecord r; r.modemInterface = 100; return r; }(), OBEXResult_ServiceNotExist, {}},
        {"empty record refused", OBEXService_FolderBrowsing, TNokiaCableRecord{}, OBEXResult_ServiceNotExist, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TUsbRig rig(c.service, c.record);
        EXPECT_EQ(rig.transport->Connect(), c.result);
        EXPECT_EQ(rig.transport->IsConnected(), c.result == 0);
        EXPECT_EQ(rig.usb.opened, c.opened);
    }
}

// Each system error from opening interface 102 maps to a result. An unlisted one such as 87 comes
// back negated, and 0 becomes a connection error.
TEST(NokiaUsbTransport, OpenFailuresMappedToResults) {
    const struct {
        uint32_t systemError;
        OBEXResult result;
    } cases[] = {
        {2, OBEXResult_DeviceNotExist}, {123, OBEXResult_DeviceNotExist}, {5, OBEXResult_DeviceInUse},
        {31, OBEXResult_DeviceNotFound}, {10102, OBEXResult_ServiceNotExist}, {10110, OBEXResult_ServiceNotExist},
        {87, -87}, {0, OBEXResult_ConnectionError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemError);
        TUsbRig rig;
        rig.usb.openErrors[102] = c.systemError;
        EXPECT_EQ(rig.transport->Connect(), c.result);
        EXPECT_FALSE(rig.transport->IsConnected());
    }
}

// The OBEX handshake, a listing, Get and Put: every request leaves as one transfer
// holding exactly one packet, and every read is offered a whole packet's room.
TEST(NokiaUsbTransport, WholeSessionThroughWholePacketTransfers) {
    TUsbRig rig;
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    // AddFolder returns the new folder, so the file lands in Images.
    rig.usb.phone.Phone().Root.AddFolder(u"Images").AddFile(u"cat.jpg", big);

    // Connect on the transport opens the cable, and the client's Connect then runs the OBEX
    // handshake over it.
    ASSERT_EQ(rig.transport->Connect(), 0);
    ASSERT_EQ(rig.client.Connect(0x0400, ""), 0xA0);
    // CONNECT: version 1.0, no flags, packet length 0x0400, the folder-browsing target.
    ASSERT_FALSE(rig.usb.writes.empty());
    // The length is 0x1A = 26: seven bytes of opcode, length, version, flags and packet length,
    // plus a target header of 0x13 = 19 bytes, three of head and a 16-byte id.
    EXPECT_EQ(ToHex(rig.usb.writes[0]),
              ToHex(Cat({Hex("80 00 1A 10 00 04 00 46 00 13"),
                         Hex("F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09")})));
    EXPECT_EQ(rig.usb.readOffered, NokiaUsbReadMax);

    ASSERT_EQ(rig.client.ChangeFolder(u"Images", true), 0xA0);
    TMemoryStream listing;
    ASSERT_EQ(rig.client.GetFolderListingRaw(listing), 0xA0);
    const std::string xml(listing.Data().begin(), listing.Data().end());
    EXPECT_NE(xml.find("cat.jpg"), std::string::npos) << xml;

    TMemoryStream got;
    ASSERT_EQ(rig.client.GetObject(u"cat.jpg", got, nullptr, nullptr), 0xA0);
    EXPECT_EQ(std::string(got.Data().begin(), got.Data().end()), big);

    TMemoryStream upload;
    std::string sent(3000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 17 % 253);
    upload.Data().assign(sent.begin(), sent.end());
    ASSERT_EQ(rig.client.PutStream(upload, nullptr, {}, nullptr, u"up.bin"), 0xA0);
    // The upload lands in the folder entered with ChangeFolder.
    const TPhoneNode* stored = rig.usb.phone.Phone().Root.Find(u"Images/up.bin");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Data, sent);

    // Each write's length field must equal its transfer size and stay within the 0x0400 agreed at
    // connect.
    for (const Bytes& write : rig.usb.writes) {
        ASSERT_GE(write.size(), 3u);
        EXPECT_EQ(write.size(), static_cast<size_t>((write[1] << 8) | write[2])) << ToHex(write);
        EXPECT_LE(write.size(), 0x0400u);
    }
    // The phone sends at most 1018 body bytes per answer, so 5000 bytes take five GET answers, and
    // 3000 bytes also need several PUT packets.
    EXPECT_GT(rig.usb.writes.size(), 8u);   // the 5000 and 3000 bytes went in pieces
    EXPECT_EQ(rig.usb.cancels, 0);
    rig.transport->Disconnect();
    EXPECT_FALSE(rig.transport->IsConnected());
}

// A stalled pipe: the write is cancelled at the time-out, and the cancel waited
// for, so the transfer's buffer is never left to the driver; likewise the read.
TEST(NokiaUsbTransport, StalledTransfersEndAtTheTimeoutAfterTheCancelFinished) {
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        TUsbRig rig;
        // The time-out is 3000 fake milliseconds, and the bounds below allow up to 200 more for
        // the cancel and the waits.
        rig.transport->SetTimeout(3000);
        ASSERT_EQ(rig.transport->Connect(), 0);
        (write ? rig.usb.stallWrites : rig.usb.stallReads) = true;
        const uint32_t before = rig.usb.clock.now;
        const Bytes request = Hex("83 00 03");
        if (write) {
            EXPECT_EQ(rig.transport->WriteRaw(request.data(), 3), OBEXResult_Timeout);
        } else {
            std::vector<uint8_t> destination(65535);
            // A read that never completes ends as -1.
            EXPECT_EQ(rig.transport->ReceiveResponse(destination.data()), -1);
        }
        const uint32_t waited = rig.usb.clock.now - before;
        EXPECT_GE(waited, 3000u);
        EXPECT_LE(waited, 3200u);
        // Exactly one cancel, and no interface destroyed while the driver held its transfer.
        EXPECT_EQ(rig.usb.cancels, 1);
        EXPECT_EQ(rig.usb.freedWhilePending, 0);
        // The link stays usable: the cancel gave the transfer back.
        EXPECT_TRUE(rig.transport->IsConnected());
        // With the stall lifted and no answer queued, a plain write goes through with all 3 bytes.
        rig.usb.stallWrites = rig.usb.stallReads = false;
        rig.usb.answer.clear();
        EXPECT_EQ(rig.transport->WriteRaw(request.data(), 3), 3);
    }
}

// A cancel the driver never finishes: the session ends instead of going on with a
// transfer still in the driver's hands.
TEST(NokiaUsbTransport, CancelThatNeverFinishesEndsTheLink) {
    TUsbRig rig;
    rig.transport->SetTimeout(1000);
    ASSERT_EQ(rig.client.Transport()->Connect(), 0);
    rig.usb.stallWrites = true;
    rig.usb.cancelSticks = true;
    const Bytes request = Hex("83 00 03");
    // The cancel fails here, so the transport reports the time-out and ends the link. Later writes
    // fail at once with a connection error.
    EXPECT_EQ(rig.transport->WriteRaw(request.data(), 3), OBEXResult_Timeout);
    EXPECT_EQ(rig.usb.cancels, 1);
    EXPECT_FALSE(rig.transport->IsConnected());
    EXPECT_EQ(rig.transport->WriteRaw(request.data(), 3), OBEXResult_ConnectionError);
}

TEST(NokiaUsbTransport, PulledCableEndsTheSession) {
    TUsbRig rig;
    ASSERT_EQ(rig.transport->Connect(), 0);
    ASSERT_EQ(rig.client.Connect(0x0400, ""), 0xA0);
    // A change notice while the device still works leaves the link up. Once DeviceWorking returns
    // false, the next notice ends the link.
    rig.transport->DeviceChanged();   // some other device came or went
    EXPECT_TRUE(rig.transport->IsConnected());
    rig.usb.working = false;
    rig.transport->DeviceChanged();
    EXPECT_FALSE(rig.transport->IsConnected());
}

}  // namespace
