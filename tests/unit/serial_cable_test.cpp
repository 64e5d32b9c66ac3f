// Wiring a cable transport to the system: the maker's class per medium, the
// modem's top speed for the rate search, the device instance taken from the
// port after the switch (so the Siemens disconnect leaves OBEX mode) and the
// system's cable-gone query behind DeviceChanged; and the USB walk over every
// maker row. The system is a scripted phone and an inventory in memory.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "fake_serial_port.h"
#include "obex/obex_client.h"
#include "test_peer.h"
#include "transport/phone_detect.h"
#include "transport/serial_at.h"
#include "transport/serial_cable.h"

namespace {

using namespace vtest;

// The text up to, but not including, the first '\n', so "AT&F\r\n" echoes as "AT&F\r". Appending
// "\r\n" then gives the "\r\r\n" echo ending the phone scripts use.
std::string Echo(const std::string& command) { return command.substr(0, command.find('\n')); }
std::string Ok(const std::string& command) { return Echo(command) + "\r\nOK\r\n"; }
// For example, "AT+CGMI\r\n" with "SIEMENS" gives "AT+CGMI\r\r\nSIEMENS\r\n\r\nOK\r\n".
std::string Answer(const std::string& command, const std::string& line) {
    return Echo(command) + "\r\n" + line + "\r\n\r\nOK\r\n";
}

class TMemoryInventory : public TDeviceInventory {
public:
    // Returns only the devices filed under both this setup class and this enumerator, in map
    // order.
    std::vector<TPresentDevice> PresentDevices(TSetupClass setupClass, const std::string& enumerator) override {
        std::vector<TPresentDevice> out;
        for (const auto& [key, device] : devices)
            if (key.first == setupClass && key.second == enumerator) out.push_back(device);
        return out;
    }
    // The inventory reports no serial COM ports; these tests reach phones only through devices and
    // modem keys.
    std::vector<std::string> SerialCommPorts() override { return {}; }
    std::vector<TModemClassKey> ModemClassKeys() override { return modemKeys; }

    // A multimap, so several devices can share one class and enumerator and keep their insertion
    // order.
    std::multimap<std::pair<TSetupClass, std::string>, TPresentDevice> devices;
    std::vector<TModemClassKey> modemKeys;
};

// The speed is stored as a four-byte little-endian DWORD: 460800 (0x70800) becomes bytes 00 08 07
// 00.
TModemClassKey ModemKey(const std::string& attachedTo, uint32_t speed) {
    TModemClassKey key;
    key.AttachedTo = attachedTo;
    key.MaximumPortSpeed = TRegistryValue{RegistryType_Dword,
                                          {static_cast<uint8_t>(speed), static_cast<uint8_t>(speed >> 8),
                                           static_cast<uint8_t>(speed >> 16), static_cast<uint8_t>(speed >> 24)}};
    return key;
}

struct TCableRig {
    TFakeClock clock;
    TFakeSerialPort phone{clock};
    TMemoryInventory inventory;
    // Every instance the transport asked about, in order, so a test can check which instance was
    // queried.
    std::vector<uint32_t> goneAsked;
    bool cableGone = false;
    int opened = 0;

    TSerialCableSystem System() {
        TSerialCableSystem system;
        // The port number and the out parameter are ignored; every open returns the rig's one
        // scripted phone and is counted.
        system.openPort = [this](int32_t, uint32_t&) -> std::unique_ptr<TSerialPortIO> {
            ++opened;
            return phone.Borrow();
        };
        // The real MaxPortSpeed runs over the memory inventory, so the modem keys decide where the
        // rate search starts.
        system.maxPortSpeed = [this](int32_t comPort) { return MaxPortSpeed(comPort, inventory); };
        system.cableGone = [this](uint32_t instance) {
            goneAsked.push_back(instance);
            return cableGone;
        };
        return system;
    }
    std::unique_ptr<TOBEXTransportSerial> Make(TOBEXMedium medium, TOBEXConnection* client = nullptr) {
        auto transport = CreateSerialTransport(medium, client, System());
        // The transport's waits then run on the fake clock and not on real time.
        if (transport) transport->SetClock(&clock);
        return transport;
    }
    // The four steps a Siemens connect must send, in order. Each is Exactly(), so each command
    // must match in full and StepsLeft reaches 0 only if all were sent.
    void ScriptSiemens() {
        phone.Expect("AT&F\r\n", Ok("AT&F\r\n")).Exactly();
        phone.Expect("AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SIEMENS")).Exactly();
        phone.Expect("AT+CGMM\r\n", Answer("AT+CGMM\r\n", "S55")).Exactly();
        phone.Expect("AT^SQWE=3\r\n", Ok("AT^SQWE=3\r\n")).Exactly();
    }
};

// Every cable medium must build a transport that reports that same medium. TCP and the unknown
// cable medium build none.
TEST(SerialCable, EachCableMediumHasItsMakersTransport) {
    const TOBEXMedium media[] = {OBEXMedium_COM_PLAIN, OBEXMedium_COM_Generic,  OBEXMedium_COM_SE,
                                 OBEXMedium_COM_Siemens, OBEXMedium_COM_Motorola, OBEXMedium_COM_Sharp,
                                 OBEXMedium_COM_SAMSUNG, OBEXMedium_COM_LG,
                                 OBEXMedium_COM_NokiaDKU5};
    TCableRig rig;
    for (TOBEXMedium medium : media) {
        auto transport = rig.Make(medium);
        ASSERT_NE(nullptr, transport) << medium;
        EXPECT_EQ(medium, transport->Medium());
    }
    for (TOBEXMedium medium : {OBEXMedium_TCP, OBEXMedium_COMUnknown})
        EXPECT_EQ(nullptr, rig.Make(medium)) << medium;
}

struct TInstanceCase {
    const char* name;
    uint32_t portInstance;
    uint32_t modemInstance;
    uint32_t expected;
};
void PrintTo(const TInstanceCase& c, std::ostream* out) { *out << c.name; }

class SerialCableInstanceTest : public ::testing::TestWithParam<TInstanceCase> {};

// The port's instance wins, the modem's is used when the port has none (0), and the result is 0
// when neither has one.
TEST_P(SerialCableInstanceTest, TheDeviceInstanceIsThePortsElseTheModems) {
    const TInstanceCase& c = GetParam();
    TCableRig rig;
    rig.phone.portInstID = c.portInstance;
    rig.phone.modemInstID = c.modemInstance;
    auto transport = rig.Make(OBEXMedium_COM_PLAIN);
    // The stale value must be overwritten even when the answer is 0, as in the "Neither" case.
    transport->SetDeviceInstance(0x999);   // left from an earlier connection
    ASSERT_EQ(0, ConnectSerialTransport(*transport, 7));
    EXPECT_EQ(7, transport->PortNumber());
    EXPECT_EQ(c.expected, transport->DeviceInstance());
}

const TInstanceCase kInstanceCases[] = {
    {"PortAndModem", 0x11, 0x22, 0x11},
    {"ModemOnly", 0, 0x22, 0x22},
    {"Neither", 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Instances, SerialCableInstanceTest, ::testing::ValuesIn(kInstanceCases),
                         [](const ::testing::TestParamInfo<TInstanceCase>& info) { return info.param.name; });

// Sony Ericsson's connect fails when AT+CGMI is answered with ERROR. The call returns -22, and the
// instance is cleared to 0 rather than left at 0x999 or taken from the port's 0x11.
TEST(SerialCable, AFailedConnectLeavesNoDeviceInstance) {
    TCableRig rig;
    rig.phone.portInstID = 0x11;
    auto transport = rig.Make(OBEXMedium_COM_SE);
    transport->SetDeviceInstance(0x999);
    rig.phone.Expect("AT+CGMI\r\n", "\r\nERROR\r\n");
    EXPECT_EQ(-22, ConnectSerialTransport(*transport, 3));
    EXPECT_EQ(0u, transport->DeviceInstance());
}

// With the instance known, the Siemens disconnect leaves OBEX mode: "+++"
// between two seconds of silence, then the port closes.
TEST(SerialCable, SiemensConnectedThroughTheSystemLeavesObexModeOnDisconnect) {
    TCableRig rig;
    rig.phone.portInstID = 0x4711;
    rig.ScriptSiemens();
    auto transport = rig.Make(OBEXMedium_COM_Siemens);
    ASSERT_EQ(0, ConnectSerialTransport(*transport, 5));
    // After connect the script is exhausted; ExpectAny lets the disconnect's writes through
    // unscripted so they can be counted.
    rig.phone.ExpectAny();
    const size_t before = rig.phone.Writes().size();
    EXPECT_EQ(0, transport->Disconnect());
    // Disconnect writes exactly once, and that write is "+++".
    ASSERT_EQ(before + 1, rig.phone.Writes().size());
    EXPECT_EQ(Ascii("+++"), rig.phone.Writes().back());
    EXPECT_FALSE(rig.phone.IsOpen());
}

// The port has no instance, so the modem's 0x3C is the one queried. A change that does not remove
// the cable leaves the link up. Two changes with the cable gone report the loss once.
TEST(SerialCable, RemovalIsToldByTheSystemsQueryForTheCablesInstance) {
    TCableRig rig;
    rig.phone.modemInstID = 0x3C;
    TOBEXClient client;
    int lost = 0;
    client.OnLinkLost = [&] { ++lost; };
    auto owned = rig.Make(OBEXMedium_COM_PLAIN, &client);
    TOBEXTransportSerial* transport = owned.get();
    client.SetTransport(std::move(owned));
    ASSERT_EQ(0, ConnectSerialTransport(*transport, 2));

    transport->DeviceChanged();   // some other device came or went
    EXPECT_EQ(0, lost);
    EXPECT_TRUE(transport->IsConnected());
    rig.cableGone = true;
    transport->DeviceChanged();
    transport->DeviceChanged();
    EXPECT_EQ(1, lost);
    EXPECT_FALSE(transport->IsConnected());
    ASSERT_FALSE(rig.goneAsked.empty());
    for (uint32_t asked : rig.goneAsked) EXPECT_EQ(0x3Cu, asked);
}

// The rate search of the makers that need one starts at the attached modem's
// top speed, as detection did.
struct TRateCase {
    const char* name;
    TOBEXMedium medium;
    std::vector<std::pair<std::string, std::string>> script;   // after the "AT" of the search
};
void PrintTo(const TRateCase& c, std::ostream* out) { *out << c.name; }

class SerialCableRateTest : public ::testing::TestWithParam<TRateCase> {};

TEST_P(SerialCableRateTest, TheSearchStartsAtTheModemsTopSpeed) {
    const TRateCase& c = GetParam();
    TCableRig rig;
    // Two modems: the transport is connected on port 6, so the COM6 key's 460800 must be the
    // chosen maximum and not COM3's 115200.
    rig.inventory.modemKeys = {ModemKey("COM3", 115200), ModemKey("COM6", 460800)};
    // The phone answers AT only at 460800, so any other starting rate would make the first try
    // fail and the search go lower.
    rig.phone.Expect("AT\r\n", Ok("AT\r\n")).Exactly().AtRates({460800});
    for (const auto& [command, reply] : c.script) rig.phone.Expect(command, reply).Exactly();
    auto transport = rig.Make(c.medium);
    ASSERT_EQ(0, ConnectSerialTransport(*transport, 6));
    EXPECT_EQ(460800u, rig.phone.BaudRate());
    const std::vector<std::string> writes = rig.phone.WrittenTexts();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ("AT\r\n", writes.front()) << "answered at the first rate tried";
    // Every scripted step, including the maker's own commands after the search, was used.
    EXPECT_EQ(0u, rig.phone.StepsLeft());
}

// Motorola switches mode with AT+MODE=2, identifies itself and ends with AT+MODE=22. Generic uses
// AT+GMI and AT+GMM and ends when AT+CPROT=0 gets CONNECT.
const TRateCase kRateCases[] = {
    {"Motorola", OBEXMedium_COM_Motorola,
     {{"AT+MODE=2\r\n", Ok("AT+MODE=2\r\n")},
      {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Motorola CE")},
      {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "+CGMM: \"MODEL=V3\"")},
      {"AT+MODE=22\r\n", Ok("AT+MODE=22\r\n")}}},
    {"Generic", OBEXMedium_COM_Generic,
     {{"AT+GMI\r\n", Answer("AT+GMI\r\n", "Philips")},
      {"AT+GMM\r\n", Answer("AT+GMM\r\n", "Fisio")},
      {"AT+CPROT=0\r\n", "\r\nCONNECT\r\n"}}},
};
INSTANTIATE_TEST_SUITE_P(Makers, SerialCableRateTest, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<TRateCase>& info) { return info.param.name; });

// ---- the USB walk over every maker ----------------------------------------------

TPresentDevice UsbDevice(const std::string& id, const std::string& friendly, const std::string& portName,
                         std::optional<std::string> service = std::nullopt) {
    // Service is left empty unless given; in the test below only the Sony Ericsson device has one.
    TPresentDevice device;
    device.InstanceId = id;
    device.FriendlyName = friendly;
    device.PortName = portName;
    device.Service = std::move(service);
    return device;
}

// The results follow maker rows, not inventory order: Sony Ericsson, then Siemens, then Motorola.
// The Sony Ericsson device with its service and the Motorola modem are taken without a probe and
// keep their friendly names. Siemens is probed and named by the returned model. Samsung is probed,
// refused and dropped. ComPort comes from the port name.
TEST(FindUsbPhones, ListsEveryMakersPhonesInRowOrderWithTheirMedium) {
    TMemoryInventory inventory;
    inventory.devices.insert({{TSetupClass::Modem, "USB"},
                              UsbDevice("USB\\VID_22B8&PID_4902\\5&1", "Motorola USB Modem", "COM9")});
    inventory.devices.insert({{TSetupClass::Ports, "USB"},
                              UsbDevice("USB\\VID_067B&PID_2303\\5&2", "SIEMENS DCA-500 (COM4)", "COM4")});
    inventory.devices.insert({{TSetupClass::Ports, "USB"},
                              UsbDevice("USB\\VID_0FCE&PID_D0CF&MI_01\\6&3", "Sony Ericsson Device (COM5)", "COM5",
                                        "se_obex")});
    inventory.devices.insert({{TSetupClass::Modem, "USB"},
                              UsbDevice("USB\\VID_04E8&PID_6601\\5&4", "Samsung Mobile Modem", "COM11")});
    std::vector<std::pair<uint8_t, int>> probed;
    const TPhoneProber prober = [&](uint8_t type, int port, std::string& model) {
        probed.push_back({type, port});
        // Returning false drops the device from the results entirely.
        if (type == PhoneType_Samsung) return false;   // the modem did not answer as a phone
        model = "probed " + std::to_string(port);
        return true;
    };

    const std::vector<TUsbPhone> phones = FindUsbPhones(inventory, prober);
    ASSERT_EQ(3u, phones.size());
    EXPECT_EQ("Sony Ericsson Device (COM5)", phones[0].Name);
    EXPECT_EQ(5, phones[0].ComPort);
    EXPECT_EQ(OBEXMedium_COM_PLAIN, phones[0].Medium);
    EXPECT_EQ("probed 4", phones[1].Name);
    EXPECT_EQ(4, phones[1].ComPort);
    EXPECT_EQ(OBEXMedium_COM_Siemens, phones[1].Medium);
    EXPECT_EQ("Motorola USB Modem", phones[2].Name);
    EXPECT_EQ(9, phones[2].ComPort);
    EXPECT_EQ(OBEXMedium_COM_Motorola, phones[2].Medium);
    const std::vector<std::pair<uint8_t, int>> expectedProbes = {{PhoneType_Siemens, 4}, {PhoneType_Samsung, 11}};
    EXPECT_EQ(expectedProbes, probed);
}

TEST(FindUsbPhones, NoDevicesNoPhonesAndNoProbe) {
    TMemoryInventory inventory;
    int probes = 0;
    // The comma operator counts the call and then returns true.
    const TPhoneProber prober = [&](uint8_t, int, std::string&) { return ++probes, true; };
    EXPECT_TRUE(FindUsbPhones(inventory, prober).empty());
    // With no devices present the prober is never called.
    EXPECT_EQ(0, probes);
}

}  // namespace
