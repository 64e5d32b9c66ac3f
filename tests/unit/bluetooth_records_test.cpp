// The Bluetooth records: address texts both ways, names in their fixed fields,
// class-of-device, service-class and protocol texts, Base-UUID GUIDs, versions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bluetooth/bluetooth_names.h"
#include "bluetooth/bluetooth_types.h"
#include "common/debug_output.h"

namespace {

// Only the low 48 bits form the address. The text is six lower-case hex pairs joined by colons,
// most significant first, and the bracketed form adds parentheses around it.
TEST(BluetoothAddress, PrintedFormsPutTheMostSignificantByteFirst) {
    struct Case { TBluetoothAddress address; const char* plain; };
    const Case cases[] = {
        {0x001A7DDA7113ull, "00:1a:7d:da:71:13"},
        {0xFFFFFFFFFFFFull, "ff:ff:ff:ff:ff:ff"},
        {0x000000000001ull, "00:00:00:00:00:01"},
        // Bits above 48 are not part of the address.
        {0xABCD112233445566ull, "11:22:33:44:55:66"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BluetoothAddressText(c.address), c.plain);
        EXPECT_EQ(BluetoothAddressBracketed(c.address), std::string("(") + c.plain + ")");
        TBluetoothAddress back = 0;
        ASSERT_TRUE(ParseBluetoothAddressText(c.plain, back)) << c.plain;
        // Parsing the text back yields the masked address, so 0xABCD112233445566 comes back as
        // 0x112233445566.
        EXPECT_EQ(back, c.address & kBluetoothAddressMask);
    }
}

TEST(BluetoothAddress, TypedAddressIsExactlyTwelveHexDigits) {
    struct Case { const char* text; bool accepted; TBluetoothAddress address; };
    const Case cases[] = {
        {"001A7DDA7113", true, 0x001A7DDA7113ull},
        {"001a7dda7113", true, 0x001A7DDA7113ull},
        {"001A7DDA711", false, 0},      // 11 digits
        {"001A7DDA71130", false, 0},    // 13 digits
        {"001A7DDA711G", false, 0},     // not hexadecimal
        {"00:1A:7D:DA:", false, 0},
        {"", false, 0},
        {" 01A7DDA7113", false, 0},
    };
    for (const Case& c : cases) {
        // 42 is a sentinel: a rejected entry must leave it as it was.
        TBluetoothAddress address = 42;
        // The typed form is exactly twelve hex digits in either case, with no separators or
        // spaces.
        EXPECT_EQ(ParseTypedBluetoothAddress(c.text, address), c.accepted) << c.text;
        EXPECT_EQ(address, c.accepted ? c.address : 42) << c.text;
    }
    TBluetoothAddress address = 0;
    // The printed form needs colons and two digits per pair, so dashes or a one-digit last pair
    // fail.
    EXPECT_FALSE(ParseBluetoothAddressText("00-1a-7d-da-71-13", address));
    EXPECT_FALSE(ParseBluetoothAddressText("00:1a:7d:da:71:1", address));
}

TEST(BluetoothRecords, NamesAreCutToTheFieldAndAlwaysTerminated) {
    struct Case { size_t length; size_t deviceKept; size_t serviceKept; };
    // The device field keeps 247 units and the service field 255, each followed by a terminator.
    // For example, a 248-unit name fits the service field whole but loses one unit in the device
    // field.
    const Case cases[] = {{0, 0, 0}, {10, 10, 10}, {247, 247, 247}, {248, 247, 248},
                          {255, 247, 255}, {256, 247, 255}, {300, 247, 255}};
    for (const Case& c : cases) {
        std::u16string name(c.length, u'n');
        auto device = std::make_unique<TBluetoothDeviceInfo>();
        // Filling the field with 'x' first proves that SetDeviceName writes the terminator itself
        // rather than leaving one over from zeroed memory.
        std::fill(std::begin(device->Name), std::end(device->Name), u'x');
        SetDeviceName(*device, name);
        EXPECT_EQ(DeviceName(*device).size(), c.deviceKept) << c.length;
        EXPECT_EQ(device->Name[kBluetoothDeviceNameUnits - 1], u'\0');
        auto service = std::make_unique<TBluetoothServiceInfo>();
        SetServiceName(*service, name);
        EXPECT_EQ(ServiceNameOf(*service).size(), c.serviceKept) << c.length;
        EXPECT_EQ(service->Name[kBluetoothServiceNameUnits - 1], u'\0');
    }
    // A name copies up to its terminator, not its whole buffer.
    TBluetoothDeviceInfo device{};
    // The view is 13 units long with a NUL after "Nokia", and the copy stops at that NUL.
    SetDeviceName(device, std::u16string_view(u"Nokia\0garbage", 13));
    EXPECT_EQ(DeviceName(device), u"Nokia");
    // The UTF-8 setter also stops at an embedded NUL, even within the given byte count of 11.
    SetDeviceNameUtf8(device, "K800i\0after", 11);
    EXPECT_EQ(DeviceName(device), u"K800i");
    const std::string longUtf8(600, 'a');
    // 496 ASCII bytes decode to 496 units, which are cut to the field's 247.
    SetDeviceNameUtf8(device, longUtf8.data(), 496);
    EXPECT_EQ(DeviceName(device).size(), 247u);
    // A record from outside without any terminator still reads within its field.
    std::fill(std::begin(device.Name), std::end(device.Name), u'z');
    // With no terminator anywhere, DeviceName reads the whole 248-unit field and stops there.
    EXPECT_EQ(DeviceName(device).size(), 248u);
}

TEST(BluetoothRecords, ADeviceWithoutANameIsCaptionedByItsBracketedAddress) {
    TBluetoothDeviceInfo device{};
    device.Address = 0x0012D2A1B2C3ull;
    // An empty name falls back to the bracketed address text; once a name is set, the name is the
    // caption.
    EXPECT_EQ(DeviceCaption(device), u"(00:12:d2:a1:b2:c3)");
    SetDeviceName(device, u"W810i");
    EXPECT_EQ(DeviceCaption(device), u"W810i");
}

// The major class is bits 8 to 12 and the minor class is bits 2 to 7. For 0x000584 the major is 5,
// the top two minor bits give Pointer and the low four give Joystick, hence "PointerJoystick".
TEST(BluetoothNames, ClassOfDeviceTexts) {
    struct Case { uint32_t cod; const char* text; };
    const Case cases[] = {
        {0x5A020C, "Smart Phone"},        // major 2, minor 3 (service bits above are ignored)
        {0x000204, "Cellular Phone"},
        {0x000200, "Unclassified Phone"},
        {0x000218, "Unclassified"},       // phone minor 6: not listed
        {0x00010C, "Laptop"},
        {0x000304, "LAN Access 17% used"},
        {0x00030C, "LAN Access 33% used"},
        {0x000448, "Gaming Toy"},
        {0x000444, "Unclassified"},       // audio minor 17: not listed
        {0x0005C0, "KeyboardPointerNo Category"},   // minor 0x30
        {0x000540, "KeyboardNo Category"},
        {0x000584, "PointerJoystick"},
        {0x0005A8, "Pointer"},            // low bits 10: no category text
        {0x000500, "No Category"},
        {0x000680, "Printer"},
        {0x000690, "Unclassified"},       // imaging 0x24: not exactly one kind
        {0x000704, "Wrist Watch"},
        {0x000814, "Game"},
        {0x001F00, "Unclassified"},
        {0x000000, "Unclassified"},
    };
    // Printing the code in hex names the failing case.
    for (const Case& c : cases) EXPECT_EQ(ClassOfDeviceText(c.cod), c.text) << std::hex << c.cod;
}

TEST(BluetoothNames, ServiceClassAndProtocolTexts) {
    std::string debugLines;
    // The sink gathers debug lines into a local string; lookups of unknown IDs write a line there.
    SetDebugOutputSink([&](const std::string& line) { debugLines += line + "\n"; });
    EXPECT_EQ(ServiceClassText(0x1106), "OBEXFileTransfer");
    EXPECT_EQ(ServiceClassText(0x1112), "Headset - Audio Gateway (AG)");
    EXPECT_EQ(ServiceClassText(0x1822), "Pulse Oximeter");
    EXPECT_EQ(ServiceClassText(0x1817), "");
    EXPECT_EQ(ProtocolText(0x0100), "L2CAP");
    EXPECT_EQ(ProtocolText(0x001D), "UDI C PLANE");
    EXPECT_EQ(ProtocolText(0x000B), "");
    // The sink is cleared before the string goes out of scope, because the lambda holds the string
    // by reference.
    SetDebugOutputSink(nullptr);
    // Unknown IDs are logged in lower-case hex without leading zeros: 0x1817 as 1817, and 0x000B
    // as b.
    EXPECT_NE(debugLines.find("Unknown profile/service class uuid 1817"), std::string::npos) << debugLines;
    EXPECT_NE(debugLines.find("Unknown protocol uuid b"), std::string::npos) << debugLines;
    // Bits 0, 3 and 8 name L2CAP, RFCOMM and OBEX, in that order.
    EXPECT_EQ(ProtocolsText((1u << 0) | (1u << 3) | (1u << 8)), "L2CAP, RFCOMM, OBEX");
}

TEST(BluetoothNames, BaseUuidGuidsAndTheirTexts) {
    const TGuid ftp = BluetoothBaseGuid(0x1106);
    // A short value goes into Data1 of the Base UUID shown here.
    EXPECT_EQ(GuidText(ftp), "{00001106-0000-1000-8000-00805F9B34FB}");
    EXPECT_TRUE(IsBluetoothBaseGuid(ftp));
    struct Case { const char* text; bool ok; const char* guid; };
    // Short forms with or without 0x, and full GUIDs with or without braces, are accepted and
    // printed in upper case. A wrong separator, non-hex text, empty text or nine digits are
    // refused.
    const Case cases[] = {
        {"1106", true, "{00001106-0000-1000-8000-00805F9B34FB}"},
        {"0x112f", true, "{0000112F-0000-1000-8000-00805F9B34FB}"},
        {"00005005-0000-1000-8000-0002EE000001", true, "{00005005-0000-1000-8000-0002EE000001}"},
        {"{00000002-0000-1000-8000-0002ee000002}", true, "{00000002-0000-1000-8000-0002EE000002}"},
        {"00005005-0000-1000-8000+0002EE000001", false, nullptr},
        {"xyz", false, nullptr},
        {"", false, nullptr},
        {"123456789", false, nullptr},
    };
    for (const Case& c : cases) {
        TGuid guid;
        ASSERT_EQ(ParseGuidOrShortUuid(c.text, guid), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(GuidText(guid), c.guid); }
    }
    TGuid nokia;
    ASSERT_TRUE(ParseGuidOrShortUuid("00005005-0000-1000-8000-0002EE000001", nokia));
    // The Nokia GUID has a tail other than the Base UUID's, so it is not a Base-UUID GUID even
    // though its Data1 is small.
    EXPECT_FALSE(IsBluetoothBaseGuid(nokia));
}

TEST(BluetoothVersion, TextShowsAsManyPartsAsCarryAValue) {
    struct Case { TBluetoothVersion version; bool all; const char* text; };
    // Trailing zero parts are left out unless `all` is set; a zero between non-zero parts stays,
    // as in 1.0.0.7.
    const Case cases[] = {
        {{5, 1, 2600, 5512}, false, "5.1.2600.5512"},
        {{6, 2, 9200, 0}, false, "6.2.9200"},
        {{6, 2, 0, 0}, false, "6.2"},
        {{6, 2, 0, 0}, true, "6.2.0.0"},
        {{1, 0, 0, 7}, false, "1.0.0.7"},
    };
    for (const Case& c : cases) EXPECT_EQ(BluetoothVersionText(c.version, c.all), c.text);
    // The high and low words of 0x00060001 give 6 and 1. 0x1DB10000 gives 0x1DB1, which is 7601,
    // and 0, so the text is 6.1.7601.
    const TBluetoothVersion fromFile = BluetoothVersionFromFileVersion(0x00060001, 0x1DB10000);
    EXPECT_EQ(BluetoothVersionText(fromFile), "6.1.7601");
}

}  // namespace
