// The Bluetooth dialogs' window-free rules: the service list's row texts and
// columns, the service query's filter, the typed address, and how the shown
// device list follows the searcher's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bluetooth/bluetooth_dialog_rules.h"
#include "bluetooth/bluetooth_names.h"

namespace {

// Starts from a cleared record so the fields not set here, such as description and provider, come
// out empty. Profile and class are the Base-UUID GUIDs of the given short values, packed as the
// record stores them.
TBluetoothServiceInfo Service(uint32_t profile, uint32_t serviceClass, const char16_t* name, uint8_t channel,
                              uint16_t psm, uint32_t protocols) {
    TBluetoothServiceInfo service;
    ClearServiceInfo(service);
    service.ProfileUUID = ToPackedGuid(BluetoothBaseGuid(profile));
    service.ServiceClassUUID = ToPackedGuid(BluetoothBaseGuid(serviceClass));
    SetServiceName(service, name);
    service.RfcommChannel = channel;
    service.L2CapPsm = psm;
    service.Protocols = protocols;
    return service;
}

TEST(BluetoothServiceRow, ShowsNamesNumbersGuidAndProtocols) {
    // L2CAP (bit 0), RFCOMM (bit 3) and OBEX (bit 8).
    const TBluetoothServiceInfo ftp = Service(0x1106, 0x1106, u"OBEX File Transfer", 7, 0, 0x1u | 0x8u | 0x100u);
    // ServiceRowTexts gives one text per ServiceColumn_* index.
    const auto row = ServiceRowTexts(ftp);
    // The profile and class columns show the same name that ServiceClassText gives for 0x1106.
    EXPECT_EQ(row[ServiceColumn_Profile], u"OBEXFileTransfer");
    EXPECT_EQ(row[ServiceColumn_Name], u"OBEX File Transfer");
    EXPECT_EQ(row[ServiceColumn_Channel], u"7");
    EXPECT_EQ(row[ServiceColumn_Psm], u"");   // 0 shows nothing
    EXPECT_EQ(row[ServiceColumn_Class], u"OBEXFileTransfer");
    // The GUID column prints the full Base-UUID form in upper case inside braces.
    EXPECT_EQ(row[ServiceColumn_Guid], u"{00001106-0000-1000-8000-00805F9B34FB}");
    // Protocol bits are named in bit order and joined by a comma and a space.
    EXPECT_EQ(row[ServiceColumn_Protocol], u"L2CAP, RFCOMM, OBEX");
    EXPECT_EQ(row[ServiceColumn_Description], u"");
    EXPECT_EQ(row[ServiceColumn_Provider], u"");

    // An L2CAP-only service: a PSM and no channel; a profile that differs from the class.
    const auto hid = ServiceRowTexts(Service(0x1124, 0x1124, u"", 0, 17, 0x1u));
    EXPECT_EQ(hid[ServiceColumn_Channel], u"");
    EXPECT_EQ(hid[ServiceColumn_Psm], u"17");
    EXPECT_EQ(hid[ServiceColumn_Protocol], u"L2CAP");
    // Profile 0x1105 and class 0x1101 are named separately. The largest channel and PSM values
    // still print as numbers, and a protocol mask of 0 prints nothing.
    const auto push = ServiceRowTexts(Service(0x1105, 0x1101, u"Push", 255, 65535, 0));
    EXPECT_EQ(push[ServiceColumn_Profile], u"OBEXObjectPush");
    EXPECT_EQ(push[ServiceColumn_Class], u"SerialPort");
    EXPECT_EQ(push[ServiceColumn_Channel], u"255");
    EXPECT_EQ(push[ServiceColumn_Psm], u"65535");
    EXPECT_EQ(push[ServiceColumn_Protocol], u"");
}

TEST(BluetoothServiceRow, NameWithoutTerminatorStopsAtTheField) {
    TBluetoothServiceInfo service = Service(0x1105, 0x1105, u"", 1, 0, 0);
    // Overwriting every unit leaves the name with no terminator, so the row text must stop at the
    // end of the field rather than run past it.
    for (char16_t& unit : service.Name) unit = u'x';
    EXPECT_EQ(ServiceRowTexts(service)[ServiceColumn_Name].size(), static_cast<size_t>(kBluetoothServiceNameUnits));
}

TEST(BluetoothServiceColumns, BlueSoleilHidesProfilePsmAndProtocol) {
    ASSERT_EQ(std::string(ServiceColumnCaption(ServiceColumn_Profile)), "Profile");
    ASSERT_EQ(std::string(ServiceColumnCaption(ServiceColumn_Provider)), "Provider");
    // Captions exist only for indexes from 0 up to, but not including, ServiceColumn_Count;
    // outside that range the caption is null.
    EXPECT_EQ(ServiceColumnCaption(ServiceColumn_Count), nullptr);
    EXPECT_EQ(ServiceColumnCaption(-1), nullptr);
    for (int column = 0; column < ServiceColumn_Count; ++column) {
        for (TOBEXMedium medium : {OBEXMedium_BTMS, OBEXMedium_BTWC, OBEXMedium_BTTS}) {
            EXPECT_TRUE(ServiceColumnShown(column, medium)) << column;
        }
        // Only the BTBS medium hides columns, and only these three; every other column shows under
        // every medium tested.
        const bool hidden = column == ServiceColumn_Profile || column == ServiceColumn_Psm ||
                            column == ServiceColumn_Protocol;
        EXPECT_EQ(ServiceColumnShown(column, OBEXMedium_BTBS), !hidden) << column;
    }
}

TEST(BluetoothServiceQuery, FilterIsL2capExceptForBlueSoleil) {
    for (TOBEXMedium medium : {OBEXMedium_BTMS, OBEXMedium_BTWC, OBEXMedium_BTTS}) {
        TGuid filter{};
        // For these three mediums the filter is the Base-UUID GUID of 0x0100, the value that
        // ProtocolText names L2CAP.
        ASSERT_TRUE(ServiceQueryFilter(medium, filter));
        EXPECT_EQ(GuidText(filter), "{00000100-0000-1000-8000-00805F9B34FB}");
    }
    TGuid untouched{};
    // BTBS has no filter, and the call reports false.
    EXPECT_FALSE(ServiceQueryFilter(OBEXMedium_BTBS, untouched));
}

TEST(BluetoothAddressEntry, TwelveHexDigitsInEitherCaseOnly) {
    struct Case { const char16_t* text; bool accepted; TBluetoothAddress address; };
    const Case cases[] = {
        {u"00123701aA0F", true, 0x00123701AA0Full},
        {u"FFFFFFFFFFFF", true, 0xFFFFFFFFFFFFull},
        {u"000000000000", true, 0},
        {u"00:12:37:01:aa:0f", false, 0},   // the printed form is not what is typed
        {u"00123701aa0", false, 0},
        {u"00123701aa0f0", false, 0},
        {u"00123701aa0g", false, 0},
        {u" 0123701aa0f", false, 0},
        {u"", false, 0},
        {u"\uFF10\uFF10123701aa0f", false, 0},   // full-width digits are not hexadecimal
    };
    for (const Case& c : cases) {
        // The address starts at 0x5555 so each rejected entry can be shown to leave it unchanged;
        // only an accepted entry writes it.
        TBluetoothAddress address = 0x5555;
        // Only exactly twelve ASCII hex digits, in either case, pass. Separators, a leading space,
        // eleven or thirteen digits, a non-hex letter, full-width digits and empty text are all
        // refused.
        EXPECT_EQ(ParseAddressEntry(c.text, address), c.accepted);
        EXPECT_EQ(address, c.accepted ? c.address : TBluetoothAddress{0x5555});
    }
}

class FoundDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is created fresh and cleared in each SetUp, so every test starts with a Count
        // of 0.
        found_ = std::make_unique<TBluetoothDeviceList>();
        ClearDeviceList(*found_);
    }
    void Found(TBluetoothAddress address, const char16_t* name, uint32_t classOfDevice) {
        // Appends at Count without any bound check, so tests must stay within
        // kBluetoothMaxDevices, as the bounded-count test does.
        TBluetoothDeviceInfo& record = found_->Devices[found_->Count++];
        ClearDeviceInfo(record);
        record.Address = address;
        record.ClassOfDevice = classOfDevice;
        SetDeviceName(record, name);
    }
    std::unique_ptr<TBluetoothDeviceList> found_;
    // Holds what the dialog shows; CopyFoundDevices appends to it and fills in names in place.
    std::vector<TListedBluetoothDevice> shown_;
};

TEST_F(FoundDevices, NewEntriesAreAppendedAndLateNamesFilledIn) {
    Found(0x001237AABB01, u"Nokia 6230", 0x5A0204);
    Found(0x001237AABB02, u"", 0x5A020C);
    // The first copy shows both phones; the unnamed one is captioned by its bracketed address
    // until a name arrives.
    TDeviceListChanges first = CopyFoundDevices(*found_, shown_);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(first.added, (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(first.renamed.empty());
    EXPECT_EQ(ListedDeviceCaption(shown_[0]), u"Nokia 6230");
    EXPECT_EQ(ListedDeviceCaption(shown_[1]), u"(00:12:37:aa:bb:02)");
    EXPECT_EQ(shown_[1].classOfDevice, 0x5A020Cu);

    // The second phone's name arrives and a third phone answers.
    SetDeviceName(found_->Devices[1], u"K750i");
    Found(0x001237AABB03, u"Razr", 0x5A0204);
    // The changes report indexes into shown_: the third phone is added at index 2, and the second
    // is renamed because its empty name was filled in.
    TDeviceListChanges second = CopyFoundDevices(*found_, shown_);
    EXPECT_EQ(second.added, (std::vector<size_t>{2}));
    EXPECT_EQ(second.renamed, (std::vector<size_t>{1}));
    EXPECT_EQ(shown_[1].name, u"K750i");
    // sourceIndex records the device's position in the searcher's list.
    EXPECT_EQ(shown_[2].sourceIndex, 2u);

    // Nothing new: nothing changes, and a name once shown stays.
    SetDeviceName(found_->Devices[0], u"Renamed");
    // The first phone's name changed from one non-empty value to another, yet nothing is reported
    // and the shown name stays.
    TDeviceListChanges third = CopyFoundDevices(*found_, shown_);
    EXPECT_TRUE(third.added.empty());
    EXPECT_TRUE(third.renamed.empty());
    EXPECT_EQ(shown_[0].name, u"Nokia 6230");
}

TEST_F(FoundDevices, CountOutsideTheListIsBounded) {
    for (int i = 0; i < kBluetoothMaxDevices; ++i) Found(static_cast<TBluetoothAddress>(i + 1), u"x", 0);
    // A Count far above the list is cut to kBluetoothMaxDevices entries instead of reading past
    // the array.
    found_->Count = 100000;
    CopyFoundDevices(*found_, shown_);
    EXPECT_EQ(shown_.size(), static_cast<size_t>(kBluetoothMaxDevices));
    shown_.clear();
    // A negative Count shows nothing and reports no additions.
    found_->Count = -3;
    EXPECT_TRUE(CopyFoundDevices(*found_, shown_).added.empty());
    EXPECT_TRUE(shown_.empty());
}

TEST(BluetoothConnectWindow, ToshibaAndBlueSoleilCannotBeCancelled) {
    EXPECT_TRUE(ConnectCanBeCancelled(OBEXMedium_BTMS));
    EXPECT_TRUE(ConnectCanBeCancelled(OBEXMedium_BTWC));
    // The BTTS and BTBS mediums report that a connect cannot be cancelled; BTMS and BTWC report
    // that it can.
    EXPECT_FALSE(ConnectCanBeCancelled(OBEXMedium_BTTS));
    EXPECT_FALSE(ConnectCanBeCancelled(OBEXMedium_BTBS));
}

}  // namespace
