// The installed devices as SetupAPI and the registry describe them: what the COM
// port (its attached modem, its own device instance) and the USB phone walk read,
// and the system's COM ports for the detection and the serial transports.
#pragma once

#include "common/win32_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/phone_detect.h"
#include "transport/phone_probe.h"

class TSerialPort;

// The ports and the modem setup classes.
extern const GUID SetupClass_Ports;   // {4D36E978-E325-11CE-BFC1-08002BE10318}
extern const GUID SetupClass_Modem;   // {4D36E96D-E325-11CE-BFC1-08002BE10318}

struct TSetupDevice {
    std::wstring InstanceId;
    uint32_t DevInst = 0;
    std::optional<std::wstring> FriendlyName;
    std::optional<std::wstring> Location;
    std::optional<std::wstring> Service;
};

// The present devices of a setup class, only those `enumerator` reported when it
// is given. Empty when SetupAPI lists none (Wine lists none at all).
std::vector<TSetupDevice> PresentSetupDevices(const GUID& setupClass, const wchar_t* enumerator = nullptr);

// A string value of an HKLM key; nothing when the key or value is missing or no text.
std::optional<std::wstring> MachineRegistryText(const std::wstring& key, const wchar_t* value);

// The "AttachedTo" of the modem whose class key's "FriendlyName" equals
// `friendlyName`, ignoring case; nothing when no such modem key exists.
std::optional<std::wstring> ModemAttachedTo(const std::wstring& friendlyName);

// False when the device node is gone or reports a problem.
bool DeviceNodeWorking(uint32_t devInst);

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b);

// TDeviceInventory over SetupAPI and the registry of this system.
class TWin32DeviceInventory : public TDeviceInventory {
public:
    std::vector<TPresentDevice> PresentDevices(TSetupClass setupClass, const std::string& enumerator) override;
    std::vector<std::string> SerialCommPorts() override;
    std::vector<TModemClassKey> ModemClassKeys() override;
};

// "COM" followed by the number, opened. No port when it does not open;
// `systemError` then says why (2 absent, 5 in use, ...).
std::unique_ptr<TSerialPort> OpenComPort(int comPort, uint32_t& systemError);

// The system's COM ports for the probes: OpenComPort, and the attached modem's
// speed from the registry.
class TWin32SerialPortOpener : public TSerialPortOpener {
public:
    std::unique_ptr<TSerialPortIO> OpenComPort(int comPort) override;
    uint32_t MaxPortSpeed(int comPort) override;

private:
    TWin32DeviceInventory inventory_;
};

// True when the device-change message means the cable of `devInst` is gone or
// broken (0: unknown, never gone).
bool CableGone(uint32_t devInst);
