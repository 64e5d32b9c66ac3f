// Name tables of the Bluetooth numbers.
#include "bluetooth/bluetooth_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "common/debug_output.h"

namespace {

// A row of the linear lookups: a 16-bit UUID value and its text.
struct TNamedValue {
    uint32_t value;
    const char* text;
};

// Minor-class names indexed by the 6-bit minor value ClassOfDeviceText computes; a value past the
// end or a null entry ends as "Unclassified".
constexpr const char* kComputer[] = {"Unclassified Computer", "Desktop", "Server", "Laptop", "Handheld", "Palm",
                                     "Wearable"};
constexpr const char* kPhone[] = {"Unclassified Phone", "Cellular Phone", "Cordless Phone", "Smart Phone",
                                  "Wired Modem", "ISDN Access"};
constexpr const char* kLan[] = {"LAN Access", "LAN Access 17% used", "LAN Access 33% used", "LAN Access 33% used",
                                "LAN Access 67% used", "LAN Access 82% used", "LAN Access 99% used",
                                "LAN Access 100% used"};
// Index 17 has no name, so that minor value shows "Unclassified".
constexpr const char* kAudio[] = {"Unclassified Audio", "Headset", "Hands Free", "Headset Hands Free", "Microphone",
                                  "Loudspeaker", "Headphones", "Portable Audio", "Car Audio", "Set Top Box",
                                  "HiFi Audio", "VCR", "Video Camera", "Camcorder", "Video Monitor",
                                  "Video Display Loudspeaker", "Video Display Conferencing", nullptr, "Gaming Toy"};
// Indexed by the low four minor bits only; the keyboard and pointer bits are added apart.
constexpr const char* kPeripheral[] = {"No Category", "Joystick", "Gamepad", "Remote Control", "Sensing", "Sensing",
                                       "Card Reader", "Digital Pen", "Handheld Scanner", "Handheld Gestural"};
// Index 0 is null here and in kToy, so an uncategorised wearable or toy shows "Unclassified".
constexpr const char* kWearable[] = {nullptr, "Wrist Watch", "Pager", "Jacket", "Helmet", "Glasses"};
constexpr const char* kToy[] = {nullptr, "Robot", "Vehicle", "Doll", "Controller", "Game"};

// Bounds-checked lookup; N comes from the array itself, so any of the tables can be passed.
template <size_t N>
const char* Pick(const char* const (&table)[N], uint32_t index) {
    return index < N ? table[index] : nullptr;
}

// Looked up by a linear scan on the 16-bit value, so order does not matter, but a duplicated value
// would hide the later text.
constexpr TNamedValue kServiceClasses[] = {
    {0x1000, "ServiceDiscoveryServerServiceClassID"}, {0x1001, "BrowseGroupDescriptorServiceClassID"},
    {0x1101, "SerialPort"}, {0x1102, "LANAccessUsingPPP"}, {0x1103, "DialupNetworking"}, {0x1104, "IrMCSync"},
    {0x1105, "OBEXObjectPush"}, {0x1106, "OBEXFileTransfer"}, {0x1107, "IrMCSyncCommand"}, {0x1108, "Headset"},
    {0x1109, "CordlessTelephony"}, {0x110A, "AudioSource"}, {0x110B, "AudioSink"},
    {0x110C, "A/V_RemoteControlTarget"}, {0x110D, "AdvancedAudioDistribution"}, {0x110E, "A/V_RemoteControl"},
    {0x110F, "A/V_RemoteControlController"}, {0x1110, "Intercom"}, {0x1111, "Fax"},
    {0x1112, "Headset - Audio Gateway (AG)"}, {0x1113, "WAP"}, {0x1114, "WAP_CLIENT"}, {0x1115, "PANU"},
    {0x1116, "NAP"}, {0x1117, "GN"}, {0x1118, "DirectPrinting"}, {0x1119, "ReferencePrinting"},
    {0x111A, "Basic Imaging Profile"}, {0x111B, "ImagingResponder"}, {0x111C, "ImagingAutomaticArchive"},
    {0x111D, "ImagingReferencedObjects"}, {0x111E, "Handsfree"}, {0x111F, "HandsfreeAudioGateway"},
    {0x1120, "DirectPrintingReferenceObjectsService"}, {0x1121, "ReflectedUI"}, {0x1122, "BasicPrinting"},
    {0x1123, "PrintingStatus"}, {0x1124, "HumanInterfaceDeviceService"}, {0x1125, "HardcopyCableReplacement"},
    {0x1126, "HCR_Print"}, {0x1127, "HCR_Scan"}, {0x1128, "Common_ISDN_Access"}, {0x112D, "SIM_Access"},
    {0x112E, "Phonebook Access - PCE"}, {0x112F, "Phonebook Access - PSE"}, {0x1130, "Phonebook Access"},
    {0x1131, "Headset - HS"}, {0x1132, "Message Access Server"}, {0x1133, "Message Notification Server"},
    {0x1134, "Message Access Profile"}, {0x1135, "GNSS"}, {0x1136, "GNSS_Server"}, {0x1137, "3D Display"},
    {0x1138, "3D Glasses"}, {0x1139, "3D Synchronization"}, {0x113A, "MPS Profile UUID"}, {0x113B, "MPS SC UUID"},
    {0x113C, "CTN Access Service"}, {0x113D, "CTN Notification Service"}, {0x113E, "CTN Profile"},
    {0x1200, "PnPInformation"}, {0x1201, "GenericNetworking"}, {0x1202, "GenericFileTransfer"},
    {0x1203, "GenericAudio"}, {0x1204, "GenericTelephony"}, {0x1205, "UPNP_Service"}, {0x1206, "UPNP_IP_Service"},
    {0x1300, "ESDP_UPNP_IP_PAN"}, {0x1301, "ESDP_UPNP_IP_LAP"}, {0x1302, "ESDP_UPNP_L2CAP"},
    {0x1303, "VideoSource"}, {0x1304, "VideoSink"}, {0x1305, "VideoDistribution"}, {0x1400, "HDP"},
    {0x1401, "HDP Source"}, {0x1402, "HDP Sink"}, {0x1800, "Generic Access"}, {0x1801, "Generic Attribute"},
    {0x1802, "Immediate Alert"}, {0x1803, "Link Loss"}, {0x1804, "Tx Power"}, {0x1805, "Current Time Service"},
    {0x1806, "Reference Time Update Service"}, {0x1807, "Next DST Change Service"}, {0x1808, "Glucose"},
    {0x1809, "Health Thermometer"}, {0x180A, "Device Information"}, {0x180D, "Heart Rate"},
    {0x180E, "Phone Alert Status Service"}, {0x180F, "Battery Service"}, {0x1810, "Blood Pressure"},
    {0x1811, "Alert Notification Service"}, {0x1812, "Human Interface Device"}, {0x1813, "Scan Parameters"},
    {0x1814, "Running Speed and Cadence"}, {0x1815, "Automation IO"}, {0x1816, "Cycling Speed and Cadence"},
    {0x1818, "Cycling Power"}, {0x1819, "Location and Navigation"}, {0x181A, "Environmental Sensing"},
    {0x181B, "Body Composition"}, {0x181C, "User Data"}, {0x181D, "Weight Scale"}, {0x181E, "Bond Management"},
    {0x181F, "Continuous Glucose Monitoring"}, {0x1820, "Internet Protocol Support"},
    {0x1821, "Indoor Positioning"}, {0x1822, "Pulse Oximeter"},
};
// Pins the entry count so an entry added or dropped by mistake stops the build; adding one means
// raising the count.
static_assert(std::size(kServiceClasses) == 108);

// 0x0100 is L2CAP: ProtocolsText maps bit 0 to it, and the service query filter puts it on the
// Base UUID.
constexpr TNamedValue kProtocols[] = {
    {0x0001, "SDP"}, {0x0002, "UDP"}, {0x0003, "RFCOMM"}, {0x0004, "TCP"}, {0x0005, "TCSBIN"},
    {0x0006, "TCSAT"}, {0x0007, "ATT"}, {0x0008, "OBEX"}, {0x0009, "IP"}, {0x000A, "FTP"},
    {0x000C, "HTTP"}, {0x000E, "WSP"}, {0x000F, "BNEP"}, {0x0010, "UPNP"}, {0x0011, "HID"},
    {0x0012, "HCCC"}, {0x0014, "HCDC"}, {0x0016, "HCN"}, {0x0017, "AVCTP"}, {0x0019, "AVDTP"},
    {0x001B, "CMPT"}, {0x001D, "UDI C PLANE"}, {0x0100, "L2CAP"},
};
static_assert(std::size(kProtocols) == 23);

// The first entry with the value wins; null when none has it.
template <size_t N>
const char* Find(const TNamedValue (&table)[N], uint32_t value) {
    for (const auto& entry : table) {
        if (entry.value == value) return entry.text;
    }
    return nullptr;
}

// Lower-case digits without a prefix, for the debugger lines; eight digits at most, which the
// 16-byte buffer holds.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The Base UUID's Data4 bytes, shared by the builder and the test below.
constexpr uint8_t kBaseData4[8] = {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly `digits` hexadecimal digits at `text[at]`.
bool ReadHex(const std::string& text, size_t at, int digits, uint64_t& value) {
    // A run reaching past the end fails before any digit is read; on a bad digit `value` keeps the
    // digits read so far.
    if (at + static_cast<size_t>(digits) > text.size()) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexDigit(text[at + static_cast<size_t>(i)]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

// Example: 0x5A020C gives major (0x5A020C >> 8) & 0x1F = 2, a phone, and minor 0x0C >> 2 = 3,
// "Smart Phone"; the shift drops the two low bits.
std::string ClassOfDeviceText(uint32_t classOfDevice) {
    const uint32_t major = (classOfDevice >> 8) & 0x1F;
    const uint32_t minor = (classOfDevice & 0xFF) >> 2;
    const char* text = nullptr;
    switch (major) {
    case 1: text = Pick(kComputer, minor); break;
    case 2: text = Pick(kPhone, minor); break;
    case 3: text = Pick(kLan, minor); break;
    case 4: text = Pick(kAudio, minor); break;
    // Built from the bits rather than picked, and returned without the "Unclassified" fallback; it
    // is empty only when neither bit is set and the low category is 10 or more.
    case 5: {
        std::string built;
        if (minor & 0x10) built += "Keyboard";
        if (minor & 0x20) built += "Pointer";
        if (const char* category = Pick(kPeripheral, minor & 0x0F)) built += category;
        return built;
    }
    // Only the single values 4, 8, 16 and 32 name a device; any mix of them falls to
    // "Unclassified".
    case 6:
        switch (minor) {
        case 4: text = "Display"; break;
        case 8: text = "Camera"; break;
        case 16: text = "Scanner"; break;
        case 32: text = "Printer"; break;
        default: break;
        }
        break;
    case 7: text = Pick(kWearable, minor); break;
    case 8: text = Pick(kToy, minor); break;
    default: break;
    }
    // Major classes 0 and 9 to 31, and minors without a name, end here.
    return text ? text : "Unclassified";
}

// An unknown value writes one debugger line with its hexadecimal and gives an empty text.
std::string ServiceClassText(uint32_t uuid16) {
    if (const char* text = Find(kServiceClasses, uuid16)) return text;
    DebugOutput("Unknown profile/service class uuid " + Hex(uuid16));
    return {};
}

std::string ProtocolText(uint32_t uuid16) {
    if (const char* text = Find(kProtocols, uuid16)) return text;
    DebugOutput("Unknown protocol uuid " + Hex(uuid16));
    return {};
}

// Example: 0x9, bits 0 and 3, gives "L2CAP, RFCOMM"; a bit with no name is left out after its
// debugger line and adds no separator.
std::string ProtocolsText(uint32_t protocolBits) {
    std::string joined;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(protocolBits & (1u << bit))) continue;
        const std::string text = ProtocolText(bit == 0 ? 0x0100 : bit);
        if (text.empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += text;
    }
    return joined;
}

// Only Data1 carries the value, so a 32-bit value fills it whole; Data2 and Data3 are fixed.
TGuid BluetoothBaseGuid(uint32_t shortUuid) {
    TGuid guid;
    guid.Data1 = shortUuid;
    guid.Data2 = 0x0000;
    guid.Data3 = 0x1000;
    std::copy(std::begin(kBaseData4), std::end(kBaseData4), guid.Data4);
    return guid;
}

// Data1 is not looked at, so any short value passes.
bool IsBluetoothBaseGuid(const TGuid& guid) {
    return guid.Data2 == 0 && guid.Data3 == 0x1000 && std::equal(std::begin(kBaseData4), std::end(kBaseData4), guid.Data4);
}

// Field by field, all eight Data4 bytes included.
bool SameGuid(const TGuid& a, const TGuid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), b.Data4);
}

// The 38 characters and the terminator fit the 48-byte buffer.
std::string GuidText(const TGuid& guid) {
    char text[48];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

bool ParseGuidOrShortUuid(const std::string& input, TGuid& guid) {
    std::string text = input;
    // Braces come off only as a pair; a lone brace stays in the text, and a length or digit check
    // then fails.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    if (text.size() == 36) {
        // The four dashes must sit at offsets 8, 13, 18 and 23, and each group between them must
        // be all hexadecimal digits.
        if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
        uint64_t data1 = 0, data2 = 0, data3 = 0, data4a = 0, data4b = 0;
        if (!ReadHex(text, 0, 8, data1) || !ReadHex(text, 9, 4, data2) || !ReadHex(text, 14, 4, data3) ||
            !ReadHex(text, 19, 4, data4a) || !ReadHex(text, 24, 12, data4b)) {
            return false;
        }
        TGuid parsed;
        parsed.Data1 = static_cast<uint32_t>(data1);
        parsed.Data2 = static_cast<uint16_t>(data2);
        parsed.Data3 = static_cast<uint16_t>(data3);
        // The fourth group gives Data4[0] and Data4[1], high byte first.
        parsed.Data4[0] = static_cast<uint8_t>(data4a >> 8);
        parsed.Data4[1] = static_cast<uint8_t>(data4a);
        // The twelve digits of the last group fill Data4[2] to Data4[7], most significant first: a
        // shift of 40 for Data4[2].
        for (int i = 0; i < 6; ++i) parsed.Data4[2 + i] = static_cast<uint8_t>(data4b >> (8 * (5 - i)));
        guid = parsed;
        return true;
    }
    // The prefix is removed only when digits follow it, so "0x" alone stays and fails on its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    // One to eight digits: "1106" and "0x1106" both give 0x1106 in Data1 of the Base UUID, and a
    // ninth digit fails.
    if (text.empty() || text.size() > 8) return false;
    uint64_t value = 0;
    if (!ReadHex(text, 0, static_cast<int>(text.size()), value)) return false;
    guid = BluetoothBaseGuid(static_cast<uint32_t>(value));
    return true;
}
