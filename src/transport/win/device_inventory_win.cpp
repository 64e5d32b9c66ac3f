/*
 * Reads the system's description of serial ports and modems: SetupAPI lists the present devices of
 * the ports or modem setup class, and registry keys under HKLM give port names, the attached ports
 * of modem class keys and their raw values. Text reads follow one pattern: a first call learns the
 * size, and a second reads into a buffer one element longer, cut at the first zero.
 * TWin32DeviceInventory converts the wide results to UTF-8 for the portable inventory interface.
 * The file also opens a numbered COM port for the probes and checks whether a device node still
 * works, which is how CableGone decides.
 */
#include "transport/win/device_inventory_win.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include "common/text_convert.h"
#include "transport/win/serial_port_win.h"

const GUID SetupClass_Ports = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID SetupClass_Modem = {0x4D36E96D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace {

const wchar_t kModemClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";

// A property that is missing or not text gives nothing. For REG_MULTI_SZ only the first string
// survives, because the result is cut at the first zero.
std::optional<std::wstring> DeviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                             static_cast<DWORD>(text.size() * sizeof(wchar_t)), &size)) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::optional<std::wstring> KeyText(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    // A separate variable, because RegQueryValueExW overwrites it with the number of bytes it
    // wrote.
    DWORD capacity = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &capacity) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Registry strings need not end with a zero; the extra element gives one.
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

std::string Utf8(const std::wstring& text) {
    // The reinterpretation holds on Windows, where wchar_t and char16_t are both UTF-16 code
    // units.
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::optional<std::string> Utf8(const std::optional<std::wstring>& text) {
    if (!text) return std::nullopt;
    return Utf8(*text);
}

std::wstring Wide(const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

// Any value of an open key, raw.
std::optional<TRegistryValue> KeyValue(HKEY key, const wchar_t* value) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    TRegistryValue result;
    result.Type = type;
    result.Data.resize(size);
    if (size > 0 && ::RegQueryValueExW(key, value, nullptr, &type, result.Data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call reports the bytes actually stored, which can be fewer than the first call's
    // size. A zero-sized value comes back with its type and no data.
    result.Data.resize(size);
    return result;
}

}  // namespace

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // Ordinal comparison with case ignored, not locale rules; a failing call counts as unequal.
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

std::vector<TSetupDevice> PresentSetupDevices(const GUID& setupClass, const wchar_t* enumerator) {
    std::vector<TSetupDevice> devices;
    // DIGCF_PRESENT keeps only devices connected now; a null enumerator takes devices of every
    // enumerator.
    const HDEVINFO set = ::SetupDiGetClassDevsW(&setupClass, enumerator, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        TSetupDevice entry;
        entry.DevInst = device.DevInst;
        DWORD size = 0;
        ::SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &size);
        if (size > 0) {
            std::wstring id(size, L'\0');
            if (::SetupDiGetDeviceInstanceIdW(set, &device, id.data(), size, &size)) {
                id.resize(wcsnlen(id.c_str(), id.size()));
                entry.InstanceId = id;
            }
        }
        // Each property that is missing or not text stays empty on its own.
        entry.FriendlyName = DeviceText(set, device, SPDRP_FRIENDLYNAME);
        entry.Location = DeviceText(set, device, SPDRP_LOCATION_INFORMATION);
        entry.Service = DeviceText(set, device, SPDRP_SERVICE);
        devices.push_back(std::move(entry));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

std::optional<std::wstring> MachineRegistryText(const std::wstring& key, const wchar_t* value) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> text = KeyText(handle, value);
    ::RegCloseKey(handle);
    return text;
}

std::optional<std::wstring> ModemAttachedTo(const std::wstring& friendlyName) {
    HKEY modems = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kModemClassKey, 0, KEY_READ, &modems) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> attached;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // Reset every round, because RegEnumKeyExW replaces it with the length of the name it
        // returned.
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(modems, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        HKEY modem = nullptr;
        if (::RegOpenKeyExW(modems, name, 0, KEY_READ, &modem) != ERROR_SUCCESS) continue;
        const std::optional<std::wstring> friendly = KeyText(modem, L"FriendlyName");
        // A matching friendly name without an AttachedTo value keeps the search going; the loop
        // stops at the first match that has one.
        if (friendly && EqualsIgnoringCase(*friendly, friendlyName)) attached = KeyText(modem, L"AttachedTo");
        ::RegCloseKey(modem);
        if (attached) break;
    }
    ::RegCloseKey(modems);
    return attached;
}

bool DeviceNodeWorking(uint32_t devInst) {
    ULONG status = 0;
    ULONG problem = 0;
    if (::CM_Get_DevNode_Status(&status, &problem, devInst, 0) != CR_SUCCESS) return false;
    // A failed query, as for a removed device, counts as not working, as does a node that reports
    // DN_HAS_PROBLEM.
    return (status & DN_HAS_PROBLEM) == 0;
}

std::vector<TPresentDevice> TWin32DeviceInventory::PresentDevices(TSetupClass setupClass,
                                                                  const std::string& enumerator) {
    std::vector<TPresentDevice> result;
    const std::wstring wideEnumerator = Wide(enumerator);
    // Any class other than Modem reads the ports class.
    const GUID& guid = setupClass == TSetupClass::Modem ? SetupClass_Modem : SetupClass_Ports;
    for (const TSetupDevice& device :
         PresentSetupDevices(guid, wideEnumerator.empty() ? nullptr : wideEnumerator.c_str())) {
        TPresentDevice entry;
        entry.InstanceId = Utf8(device.InstanceId);
        entry.Service = Utf8(device.Service);
        entry.FriendlyName = Utf8(device.FriendlyName);
        entry.Location = Utf8(device.Location);
        // The port name is read from the device's Enum key under Device Parameters; it stays empty
        // when that key or value is missing.
        entry.PortName = Utf8(MachineRegistryText(
            L"SYSTEM\\CurrentControlSet\\Enum\\" + device.InstanceId + L"\\Device Parameters", L"PortName"));
        result.push_back(std::move(entry));
    }
    return result;
}

std::vector<std::string> TWin32DeviceInventory::SerialCommPorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return ports;
    }
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The data of each value is collected, not its name; values that are not text are skipped.
        if (const std::optional<std::wstring> text = KeyText(key, name)) ports.push_back(Utf8(*text));
    }
    ::RegCloseKey(key);
    return ports;
}

std::vector<TModemClassKey> TWin32DeviceInventory::ModemClassKeys() {
    std::vector<TModemClassKey> keys;
    HKEY modems = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kModemClassKey, 0, KEY_READ, &modems) != ERROR_SUCCESS) return keys;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(std::size(name));
        if (::RegEnumKeyExW(modems, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        TModemClassKey entry;
        HKEY modem = nullptr;
        // An entry is added for every subkey, empty when the subkey cannot be opened, so the list
        // matches the class key's subkeys one for one.
        if (::RegOpenKeyExW(modems, name, 0, KEY_READ, &modem) == ERROR_SUCCESS) {
            entry.AttachedTo = Utf8(KeyText(modem, L"AttachedTo"));
            // Kept raw with its registry type; the caller interprets it.
            entry.MaximumPortSpeed = KeyValue(modem, L"MaximumPortSpeed");
            ::RegCloseKey(modem);
        }
        keys.push_back(std::move(entry));
    }
    ::RegCloseKey(modems);
    return keys;
}

std::unique_ptr<TSerialPort> OpenComPort(int comPort, uint32_t& systemError) {
    // Cleared first so that a successful open reports 0.
    systemError = 0;
    auto port = std::make_unique<TSerialPort>();
    port->SetPort(L"COM" + std::to_wstring(comPort));
    if (!port->Open()) {
        // Read while the port object still exists; it is released on return.
        systemError = port->LastSystemError();
        return nullptr;
    }
    return port;
}

std::unique_ptr<TSerialPortIO> TWin32SerialPortOpener::OpenComPort(int comPort) {
    uint32_t ignored = 0;
    // The :: reaches the free OpenComPort rather than this method, and its system error is dropped
    // here.
    return ::OpenComPort(comPort, ignored);
}

// The free MaxPortSpeed works on this opener's own inventory.
uint32_t TWin32SerialPortOpener::MaxPortSpeed(int comPort) { return ::MaxPortSpeed(comPort, inventory_); }

// A devInst of 0 means unknown and never counts as gone; the configuration manager is then not
// asked at all.
bool CableGone(uint32_t devInst) { return devInst != 0 && !DeviceNodeWorking(devInst); }
