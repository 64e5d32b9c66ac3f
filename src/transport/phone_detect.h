// Finding phones behind COM ports: the USB walk by maker (which installed USB
// devices are phones, and on which COM port), the system's list of serial ports,
// the speed of a modem attached to a port, and the per-port step of the serial
// scan. Portable: the Win32 side answers the TDeviceInventory questions from
// SetupAPI and the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

class TOBEXClock;
class TSerialPortOpener;

enum class TSetupClass : uint8_t {
    Ports,   // {4D36E978-E325-11CE-BFC1-08002BE10318}
    Modem,   // {4D36E96D-E325-11CE-BFC1-08002BE10318}
};

// A present device of a setup class. Texts are UTF-8; a property that could not
// be read is absent.
struct TPresentDevice {
    std::string InstanceId;                   // "USB\VID_0FCE&PID_D0CF&MI_01\6&2B1C0E9&0&0001"
    std::optional<std::string> Service;       // the driver service
    std::optional<std::string> FriendlyName;
    std::optional<std::string> Location;      // the location information property
    // "PortName" under SYSTEM\CurrentControlSet\Enum\<instance id>\Device Parameters.
    std::optional<std::string> PortName;
};

// A registry value as read: its type (the system's REG_ numbers) and raw bytes.
struct TRegistryValue {
    uint32_t Type = 0;
    std::vector<uint8_t> Data;
};
constexpr uint32_t RegistryType_String = 1;   // REG_SZ
constexpr uint32_t RegistryType_Binary = 3;   // REG_BINARY
constexpr uint32_t RegistryType_Dword = 4;    // REG_DWORD, little-endian

// One subkey of the modem class key (SYSTEM\CurrentControlSet\Control\Class\{4D36E96D-...}).
struct TModemClassKey {
    std::optional<std::string> AttachedTo;            // "COM5"
    std::optional<TRegistryValue> MaximumPortSpeed;
};

class TDeviceInventory {
public:
    virtual ~TDeviceInventory() = default;
    // The present devices of a setup class that `enumerator` ("USB", "USBVSP") reported.
    virtual std::vector<TPresentDevice> PresentDevices(TSetupClass setupClass, const std::string& enumerator) = 0;
    // The texts of the values under HARDWARE\DEVICEMAP\SERIALCOMM ("COM1", ...).
    virtual std::vector<std::string> SerialCommPorts() = 0;
    // The subkeys of the modem class key, in the registry's order; none when the
    // key does not exist.
    virtual std::vector<TModemClassKey> ModemClassKeys() = 0;
};

// One maker's row of the USB walk.
struct TUsbMakerRow {
    const char* maker;          // must be in the first name property to prefer it
    const char* enumerator;
    uint16_t vendorId;          // 0: the instance id begins with the enumerator instead
    TSetupClass setupClass;
    const char* service;        // lower-case text the driver service must contain; "" none
    bool locationFirst;         // name from the location, then the friendly name
    bool probes;                // the phone must answer probeType's probe
    uint8_t probeType;
    TOBEXMedium medium;
};
constexpr int UsbMakerRowCount = 8;
extern const TUsbMakerRow UsbMakerRows[UsbMakerRowCount];

// A phone found on the USB.
struct TFoundPhone {
    std::string Name;   // at most FoundPhoneNameMax characters
    uint16_t ComPort = 0;
};
constexpr size_t FoundPhoneNameMax = 61;
constexpr size_t FoundPhonesPerRow = 10;

// (phone type, COM port, out model) -> found; ProbePhone with the system's opener.
using TPhoneProber = std::function<bool(uint8_t phoneType, int comPort, std::string& model)>;

// Fills `found` with the phones of maker row `row` (UsbMakerRows), at most
// FoundPhonesPerRow; returns the count. Devices it cannot read are skipped.
size_t EnumerateUsbPhones(int row, TDeviceInventory& inventory, const TPhoneProber& prober,
                          std::vector<TFoundPhone>& found);

// A phone of the USB walk over every maker row, with the medium to connect it by.
struct TUsbPhone {
    std::string Name;
    uint16_t ComPort = 0;
    TOBEXMedium Medium = OBEXMedium_COMUnknown;
};
// Every maker row in order (EnumerateUsbPhones for each): what the connection
// manager's USB button lists. Empty when no phone is found.
std::vector<TUsbPhone> FindUsbPhones(TDeviceInventory& inventory, const TPhoneProber& prober);

// True if the system lists COM port n among its serial ports.
bool ComPortListed(int comPort, TDeviceInventory& inventory);

// The highest rate of a modem attached to COM port n, 0 when no modem is.
uint32_t MaxPortSpeed(int comPort, TDeviceInventory& inventory);

// The per-port step of the serial scan for a configured connection: plain OBEX
// needs only a listed port (its name is "Plain OBEX"); every other type must
// answer its probe, and the model is the name.
bool ProbeConfiguredPort(uint8_t phoneType, int comPort, TSerialPortOpener& opener, TDeviceInventory& inventory,
                         TOBEXClock& clock, std::string& name);
// "Searching COM3 for Nokia mobile phone".
std::string SearchingPortText(int comPort, uint8_t phoneType);

// The number after the first three characters of a port name ("COM12" -> 12);
// nothing unless they are all decimal digits, at least one, and the number is at
// most 65535.
std::optional<uint16_t> PortNameNumber(const std::string& portName);
// Cuts UTF-8 text to at most `characters` characters without splitting one; a
// byte that is not part of a well-formed sequence counts as one character.
std::string CutToCharacters(const std::string& text, size_t characters);
