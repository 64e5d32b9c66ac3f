/*
 * Tests the connection manager's pure rules, each of which maps typed text or device data to a
 * decision or a display string. Covered are device images from class codes, packet-size and
 * timeout boxes, medium-to-transport mapping, captions and error texts, infrared discovery rows
 * and auto-connect, and address, port and COM-port validation. Infrared rows are built by
 * formatting a device list into bytes and parsing it back, so the name decoding and the class
 * taken from the hint bytes are checked together.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "app/connection_rules.h"
#include "obex/obex_packet.h"

namespace {

// 0x2000|524 gives 5, not the 7 that 524 gives, so bits above the low ones change the result.
// 0xFFFF falls back to 15.
TEST(ConnectionRules, DeviceImages) {
    const struct {
        uint16_t classCode;
        int image;
    } cases[] = {
        {256, 0},  {260, 0},  {264, 1},  {268, 2},  {272, 3},  {276, 4},  {280, 0},     // computers
        {512, 14}, {516, 5},  {520, 6},  {524, 7},  {528, 8},  {532, 5},             // phones
        {768, 13}, {780, 13},                                                        // network access
        {1540, 9}, {1544, 10}, {1548, 11}, {1552, 12}, {1536, 15}, {1556, 15},      // imaging
        {0, 15},   {1024, 15}, {1280, 15}, {0x2000 | 524, 5}, {0xFFFF, 15},   // the whole value counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceImageIndex(c.classCode), c.image) << "class " << c.classCode;
    }
}

// Sizes below 1024 are raised to 1024 and sizes above 65535 are held at 65535. Blanks around the
// number are accepted. Empty text, trailing letters and a number too large to read fail.
TEST(ConnectionRules, PacketSizeAndTimeoutBoxes) {
    const struct {
        const char* text;
        bool ok;
        uint16_t size;
    } sizes[] = {
        {"500", true, 1024}, {"1024", true, 1024}, {"32767", true, 32767}, {"65535", true, 65535},
        {"70000", true, 65535}, {"-5", true, 1024}, {" 4096 ", true, 4096},
        {"", false, 0}, {"12k", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : sizes) {
        uint16_t size = 0;
        EXPECT_EQ(ParsePacketSizeBox(c.text, size), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
    // Only whole numbers from 15 to 120 inclusive pass, and a unit suffix fails.
    const struct {
        const char* text;
        bool ok;
    } timeouts[] = {
        {"10", false}, {"14", false}, {"15", true}, {"90", true}, {"120", true}, {"121", false},
        {"", false}, {"abc", false}, {"30s", false},
    };
    for (const auto& c : timeouts) {
        int seconds = 0;
        EXPECT_EQ(ParseTimeoutBox(c.text, seconds), c.ok) << c.text;
        if (c.ok) {
            // The value read back prints as exactly the typed text.
            EXPECT_EQ(std::to_string(seconds), c.text);
        }
    }
    // Through the 64-bit Widcomm host a packet must fit one pipe message.
    EXPECT_EQ(PacketSizeForMedium(65535, OBEXMedium_BTWC, true), WidcommHostLargestPacket);
    // The Widcomm cap applies only when the flag is true and the medium is BTWC. A size already
    // under the cap, such as 32767, is kept.
    EXPECT_EQ(PacketSizeForMedium(65535, OBEXMedium_BTWC, false), 65535);
    EXPECT_EQ(PacketSizeForMedium(65535, OBEXMedium_BTMS, true), 65535);
    EXPECT_EQ(PacketSizeForMedium(32767, OBEXMedium_BTWC, true), 32767);
}

// Unknown numbers 18 and 255 give kind None and image 0. BTUnknown and COMUnknown also give None,
// but they keep the Bluetooth image 3 and the serial image 5.
TEST(ConnectionRules, MediumToTransport) {
    const struct {
        TOBEXMedium medium;
        TTransportKind kind;
        int statusImage;
    } cases[] = {
        {OBEXMedium_TCP, TTransportKind::TCP, 1},
        {OBEXMedium_IRDA, TTransportKind::IrDA, 2},
        {OBEXMedium_BTMS, TTransportKind::BluetoothMS, 3},
        {OBEXMedium_BTWC, TTransportKind::BluetoothWidcomm, 3},
        {OBEXMedium_BTTS, TTransportKind::BluetoothToshiba, 3},
        {OBEXMedium_BTBS, TTransportKind::BluetoothBlueSoleil, 3},
        {OBEXMedium_COM_Generic, TTransportKind::SerialGeneric, 5},
        {OBEXMedium_COM_PLAIN, TTransportKind::SerialPlain, 5},
        {OBEXMedium_COM_SE, TTransportKind::SerialSonyEricsson, 5},
        {OBEXMedium_COM_Siemens, TTransportKind::SerialSiemens, 5},
        {OBEXMedium_COM_Motorola, TTransportKind::SerialMotorola, 5},
        {OBEXMedium_COM_Sharp, TTransportKind::SerialSharp, 5},
        {OBEXMedium_DKU2, TTransportKind::NokiaUSB, 4},
        {OBEXMedium_COM_NokiaDKU5, TTransportKind::SerialNokiaDKU5, 5},
        {OBEXMedium_COM_LG, TTransportKind::SerialLG, 5},
        {OBEXMedium_COM_SAMSUNG, TTransportKind::SerialSamsung, 5},
        {OBEXMedium_COMUnknown, TTransportKind::None, 5},
        {OBEXMedium_BTUnknown, TTransportKind::None, 3},
        {static_cast<TOBEXMedium>(18), TTransportKind::None, 0},
        {static_cast<TOBEXMedium>(255), TTransportKind::None, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransportKindForMedium(c.medium), c.kind) << "medium " << int(c.medium);
        EXPECT_EQ(StatusMediumImage(c.medium), c.statusImage) << "medium " << int(c.medium);
    }
    // Tags 1, 2, 3 and 6 choose a Bluetooth medium. The other tags return false, and the test
    // expects TCP in medium.
    const struct {
        int tag;
        bool bluetooth;
        TOBEXMedium medium;
    } buttons[] = {
        {0, false, OBEXMedium_TCP}, {1, true, OBEXMedium_BTMS}, {2, true, OBEXMedium_BTWC},
        {3, true, OBEXMedium_BTTS}, {4, false, OBEXMedium_TCP}, {5, false, OBEXMedium_TCP},
        {6, true, OBEXMedium_BTBS}, {7, false, OBEXMedium_TCP},
    };
    for (const auto& b : buttons) {
        TOBEXMedium medium = OBEXMedium_TCP;
        EXPECT_EQ(BluetoothButtonMedium(b.tag, medium), b.bluetooth) << b.tag;
        EXPECT_EQ(medium, b.medium) << b.tag;
    }
}

TEST(ConnectionRules, ServiceListAndTexts) {
    EXPECT_STREQ(ServiceListCaption(OBEXService_ObjectPush), "Object Push");
    EXPECT_STREQ(ServiceListCaption(OBEXService_FolderBrowsing), "Folder Browsing");
    EXPECT_STREQ(ServiceListCaption(OBEXService_ImagePull), "Imaging - Image Pull");
    EXPECT_STREQ(ServiceListCaption(OBEXService_PhonebookAccess), "Phonebook Access");
    // Indexes outside 0..ServiceListCount-1, here -1 and ServiceListCount itself, give nullptr.
    EXPECT_EQ(ServiceListCaption(-1), nullptr);
    EXPECT_EQ(ServiceListCaption(ServiceListCount), nullptr);

    EXPECT_EQ(TcpDisplayAddress("192.168.0.5", 650), "192.168.0.5:650");
    // An address with colons is bracketed so the port stays readable.
    EXPECT_EQ(TcpDisplayAddress("fe80::1", 650), "[fe80::1]:650");
    EXPECT_EQ(TcpDisplayAddress("phone", 0), "phone:0");
    // Lowercase hex pairs joined by colons, in parentheses.
    EXPECT_EQ(BluetoothAddressCaption(0x0012A0B1C2D3ull), "(00:12:a0:b1:c2:d3)");
    // Known codes get a sentence. Code 0 depends on the flag. Any other code shows "Inquiry
    // failed" with the code in lowercase hex.
    EXPECT_EQ(BluetoothSearchErrorText(21, false), "Bluetooth device turned off");
    EXPECT_EQ(BluetoothSearchErrorText(1733, true), "Bluetooth Support Service not running");
    EXPECT_EQ(BluetoothSearchErrorText(0x8007001F, false), "Inquiry failed\r\nError code: 0x8007001f");
    EXPECT_EQ(BluetoothSearchErrorText(0, true), "No remembered device.\rClick again to search for devices.");
    EXPECT_EQ(BluetoothSearchErrorText(0, false), "No device found");

    // The hint bytes choose the class. 0x80 with 0x01 gives 516, but 0x80 with 0x04 gives 0.
    EXPECT_EQ(IrDADeviceClass(0x04, 0), 260);
    EXPECT_EQ(IrDADeviceClass(0x02, 0), 276);
    EXPECT_EQ(IrDADeviceClass(0x08, 0), 1552);
    EXPECT_EQ(IrDADeviceClass(0x10, 0), 516);
    EXPECT_EQ(IrDADeviceClass(0x80, 0x01), 516);
    EXPECT_EQ(IrDADeviceClass(0x80, 0x04), 0);
}

// The manager's infrared rows from the bytes a discovery round returns: the name
// as shown (8-bit names are ISO 8859-1), the picture's class from the hint bytes,
// the device id the connect needs.
TEST(ConnectionRules, InfraredRowsFromADiscoveryList) {
    const struct {
        TIrdaDevice device;
        const char* name;
        uint16_t classCode;
    } cases[] = {
        {{0x0A0B0C0D, "SH902i", 0x80, 0x01, 0}, "SH902i", 516},              // telephony
        {{0x00000002, "Modem", 0x10, 0x00, 0}, "Modem", 516},                // modem
        {{0x00000003, "Laptop", 0x04, 0x00, 0}, "Laptop", 260},              // computer
        {{0x00000004, "Palm", 0x02, 0x00, 0}, "Palm", 276},                  // PDA
        {{0x00000005, "Printer", 0x08, 0x00, 0}, "Printer", 1552},           // printer
        {{0x00000006, "K\xF6ln \xC9t\xE9", 0x80, 0x01, 1}, "K\xC3\xB6ln \xC3\x89t\xC3\xA9", 516},   // Latin-1
        {{0x00000007, "a\tb\x7F", 0x00, 0x00, 0}, "a?b?", 0},              // control characters
        {{0xFEDCBA98, "", 0x80, 0x01, 0}, "(0xfedcba98)", 516},               // no name sent
        {{0x00000009, "ABCDEFGHIJKLMNOPQRSTUV", 0x80, 0x04, 0}, "ABCDEFGHIJKLMNOPQRSTUV", 0},   // 22, no zero
    };
    std::vector<TIrdaDevice> sent;
    for (const auto& c : cases) sent.push_back(c.device);
    // The devices are written into a discovery buffer and parsed back, so the byte layout and the
    // row building are tested together.
    const std::vector<uint8_t> buffer = FormatIrdaDeviceList(sent);
    const std::vector<TIrdaDeviceRow> rows = IrdaDeviceRows(ParseIrdaDeviceList(buffer.data(), buffer.size()));
    // One row per device sent, including the 22-character name that has no terminating zero.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].name, cases[i].name);
        EXPECT_EQ(rows[i].classCode, cases[i].classCode);
        EXPECT_EQ(rows[i].deviceId, cases[i].device.deviceId);
    }
    EXPECT_TRUE(IrdaDeviceRows({}).empty());
}

// Auto-connect compares the remembered name as it was shown, so a device whose
// name has letters beyond ASCII is found again; a name nobody answers with finds
// nothing.
TEST(ConnectionRules, InfraredAutoConnectByShownName) {
    // The third device sent no name, so it is shown and stored as its id in hex.
    const std::vector<TIrdaDevice> discovered = {
        {0x11, "M\xFCller T610", 0x80, 0x01, 1}, {0x22, "SH902i", 0x80, 0x01, 0}, {0x33, "", 0x80, 0x01, 0}};
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"M\xC3\xBCller T610", 0}, {"SH902i", 1}, {"(0x00000033)", 2},
        {"M\xFCller T610", -1},   // the raw 8-bit name is not what was shown and stored
        {"sh902i", -1}, {"", -1}, {"W810i", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The stored name must match the shown name exactly: letter case counts, and the raw
        // Latin-1 bytes do not match their UTF-8 display. No match gives -1.
        EXPECT_EQ(IrdaAutoConnectDevice(discovered, c.stored), c.expected);
    }
    EXPECT_EQ(IrdaAutoConnectDevice({}, "SH902i"), -1);
}

TEST(ConnectionRules, AutoConnectAddress) {
    const struct {
        TOBEXMedium medium;
        const char* text;
    } cases[] = {
        {OBEXMedium_TCP, "fe80::1"},          {OBEXMedium_IRDA, "Nokia 6230"},
        {OBEXMedium_DKU2, "Nokia 6230"},      {OBEXMedium_BTMS, "18446744073709551615"},
        {OBEXMedium_BTUnknown, "18446744073709551615"}, {OBEXMedium_COM_SE, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        // TCP uses the address, IrDA and DKU2 use the device name, and every other medium uses the
        // number in decimal.
        EXPECT_EQ(AutoConnectAddressText(c.medium, "fe80::1", UINT64_MAX, "Nokia 6230"), c.text) << int(c.medium);
    }
    EXPECT_EQ(AutoConnectAddressText(OBEXMedium_COM_Generic, "", 7, ""), "7");
    uint64_t value = 0;
    ASSERT_TRUE(ParseAutoConnectNumber("18446744073709551615", value));
    EXPECT_EQ(value, UINT64_MAX);
    ASSERT_TRUE(ParseAutoConnectNumber("7", value));
    EXPECT_EQ(value, 7u);
    // An empty string, one past UINT64_MAX, a sign, a trailing blank, a hex prefix and letters are
    // all refused.
    for (const char* bad : {"", "18446744073709551616", "-1", "7 ", "0x10", "COM7"}) {
        EXPECT_FALSE(ParseAutoConnectNumber(bad, value)) << bad;
    }
}

TEST(TCPConnectionEditor, Addresses) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        // IPv4
        {"192.168.0.5", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
        // host names: single labels, labels starting with digits, hyphens inside
        {"localhost", true}, {"phone", true}, {"my-phone.local", true}, {"3com.example", true},
        {"a.b.c.d.e", true}, {"x1", true}, {"256.1.1.1x", true},
        // an all-digit last label is a mistyped IPv4 address, not a name
        {"123", false}, {"256.1.1.1", false}, {"1.2.3", false}, {"1.2.3.4.5", false},
        {"-phone", false}, {"phone-", false}, {"a..b", false}, {".a", false}, {"a.", false},
        {"pho|ne", false}, {"a[b", false}, {"a?b", false}, {"under_score", false}, {"sp ace", false},
        {"", false}, {"10.0.0.01", false},
        // IPv6, with zone and blanks around
        {"::1", true}, {"::", true}, {"fe80::1%eth0", true}, {"fe80::1%12", true}, {" ::1 ", true},
        {"2001:db8:0:0:0:0:2:1", true}, {"2001:db8::2:1", true}, {"::ffff:192.168.0.1", true},
        {"1:2:3:4:5:6:7::", true}, {"1:2:3:4:5:6:1.2.3.4", true},
        {"1:2:3:4:5:6:7:8:9", false}, {"1::2::3", false}, {"12345::1", false}, {"fe80::1%", false},
        {"::1.2.3", false}, {"g::1", false}, {":1", false}, {"1:2:3:4:5:6:7", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidTCPAddress(c.address), c.valid) << "\"" << c.address << "\"";
    }
    // Length limits: a label of 63 is fine, 64 is not; 253 characters in all.
    const std::string label63(63, 'a');
    EXPECT_TRUE(IsValidHostName(label63));
    EXPECT_FALSE(IsValidHostName(label63 + "a"));
    // Three 63-character labels, three dots and 61 more characters make 253.
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(name253.size(), 253u);
    EXPECT_TRUE(IsValidHostName(name253));
    EXPECT_FALSE(IsValidHostName(name253 + "b"));
}

// Checks run name, then address, then port, and only the first failure is reported. "bad host"
// with port "nope" gives InvalidAddress.
TEST(TCPConnectionEditor, FirstFailureInFieldOrder) {
    const struct {
        const char16_t* name;
        const char16_t* address;
        const char16_t* port;
        TTCPEntryCheck check;
        uint16_t portValue;
    } cases[] = {
        {u"Home", u"192.168.0.5", u"650", TTCPEntryCheck::Ok, 650},
        {u"Телефон_$1", u"localhost", u"0", TTCPEntryCheck::Ok, 0},
        {u"v6", u"fe80::1%eth0", u"65535", TTCPEntryCheck::Ok, 65535},
        {u"with,comma", u"localhost", u"650", TTCPEntryCheck::InvalidName, 0},
        {u"with blank", u"localhost", u"650", TTCPEntryCheck::InvalidName, 0},
        {u"\"q\"", u"localhost", u"650", TTCPEntryCheck::InvalidName, 0},
        {u"", u"localhost", u"650", TTCPEntryCheck::InvalidName, 0},
        {u"x", u"bad host", u"650", TTCPEntryCheck::InvalidAddress, 0},
        {u"x", u"bad host", u"nope", TTCPEntryCheck::InvalidAddress, 0},
        {u"x", u"localhost", u"65536", TTCPEntryCheck::InvalidPort, 0},
        {u"x", u"localhost", u"-1", TTCPEntryCheck::InvalidPort, 0},
        {u"x", u"localhost", u"", TTCPEntryCheck::InvalidPort, 0},
    };
    for (const auto& c : cases) {
        uint16_t port = 0;
        EXPECT_EQ(CheckTCPEntry(c.name, c.address, c.port, port), c.check) << Utf16ToUtf8(c.name);
        if (c.check == TTCPEntryCheck::Ok) {
            EXPECT_EQ(port, c.portValue);
        }
    }
}

TEST(SerialConnectionEditor, ComPortText) {
    const struct {
        const char16_t* text;
        bool ok;
        uint16_t port;
    } cases[] = {
        {u"COM1", true, 1}, {u"COM3", true, 3}, {u"COM256", true, 256},
        {u"COM0", false, 0}, {u"COM257", false, 0}, {u"COM", false, 0}, {u"COM1a", false, 0},
        {u"com3", false, 0}, {u"LPT1", false, 0}, {u"COM0003", false, 0}, {u"", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t port = 0;
        // Only uppercase COM followed by 1 to 256 written without leading zeros is accepted.
        EXPECT_EQ(ParseComPortText(c.text, port), c.ok) << Utf16ToUtf8(c.text);
        if (c.ok) {
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(TCPPortPrompt, AcceptsOneTo65535) {
    const struct {
        const char* text;
        TPortPromptCheck check;
        int64_t typed;
    } cases[] = {
        {"650", TPortPromptCheck::Ok, 650}, {"1", TPortPromptCheck::Ok, 1},
        {"65535", TPortPromptCheck::Ok, 65535}, {"0", TPortPromptCheck::OutOfRange, 0},
        {"65536", TPortPromptCheck::OutOfRange, 65536}, {"-3", TPortPromptCheck::OutOfRange, -3},
        {"abc", TPortPromptCheck::NotANumber, 0}, {"", TPortPromptCheck::NotANumber, 0},
    };
    for (const auto& c : cases) {
        uint16_t port = 0;
        int64_t typed = 0;
        // An out-of-range entry still reports the typed number, 0, 65536 or -3. For NotANumber the
        // typed value is not checked.
        EXPECT_EQ(CheckPortPrompt(c.text, port, typed), c.check) << c.text;
        if (c.check != TPortPromptCheck::NotANumber) {
            EXPECT_EQ(typed, c.typed) << c.text;
        }
        if (c.check == TPortPromptCheck::Ok) {
            EXPECT_EQ(port, c.typed);
        }
    }
}

}  // namespace
