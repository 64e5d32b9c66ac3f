// The Win32 half of the Nokia USB cables: the device walk that finds the cables
// (SetupAPI and the configuration manager over the driver's device interface
// classes), the OBEX interface opened for overlapped transfers, and the cable
// driver's version. Every system function goes through TNokiaDeviceCalls: the
// program binds the system's own; a test binds a simulated cable.
#pragma once

#include "common/win32_api.h"

#include <cfgmgr32.h>
#include <setupapi.h>
#include <winver.h>

#include <optional>
#include <string>
#include <vector>

#include "transport/nokia_cable.h"
#include "transport/obex_transport_nokia_usb.h"

// The driver's parent device of a phone: {4F919108-4ADF-11D5-882D-00B0D02FE381}.
extern const GUID NokiaInterfaceClass_Parent;
// The phone's OBEX function: {4F919100-4ADF-11D5-882D-00B0D02FE381}.
extern const GUID NokiaInterfaceClass_Obex;

struct TNokiaDeviceCalls {
    decltype(&::SetupDiGetClassDevsW) GetClassDevs;
    decltype(&::SetupDiEnumDeviceInfo) EnumDeviceInfo;
    decltype(&::SetupDiGetDeviceRegistryPropertyW) GetDeviceRegistryProperty;
    decltype(&::SetupDiEnumDeviceInterfaces) EnumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailW) GetDeviceInterfaceDetail;
    decltype(&::SetupDiDestroyDeviceInfoList) DestroyDeviceInfoList;
    decltype(&::CM_Get_Child) GetChild;
    decltype(&::CM_Get_Sibling) GetSibling;
    decltype(&::CM_Get_Device_IDW) GetDeviceId;
    decltype(&::CM_Get_DevNode_Status) GetDevNodeStatus;
    decltype(&::CreateFileW) CreateFile;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::GetOverlappedResult) GetOverlappedResult;
    decltype(&::CancelIoEx) CancelIoEx;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::RegGetValueW) RegGetValue;
    decltype(&::GetSystemDirectoryW) GetSystemDirectory;
    decltype(&::GetFileVersionInfoSizeW) GetFileVersionInfoSize;
    decltype(&::GetFileVersionInfoW) GetFileVersionInfo;
    decltype(&::VerQueryValueW) VerQueryValue;
};

// The system's own functions.
const TNokiaDeviceCalls& SystemNokiaDeviceCalls();

// The cables present now, in the order the system lists them.
std::vector<TNokiaCableRecord> FindNokiaCables(const TNokiaDeviceCalls& calls);

// The interface of kind `kind` (1: OBEX) of the device instance, opened shared for
// overlapped reading and writing; INVALID_HANDLE_VALUE with `systemError` set (2
// when no interface of that instance is present).
HANDLE OpenNokiaInterface(const TNokiaDeviceCalls& calls, uint32_t devInst, int kind, uint32_t& systemError);

// The COM port number of the modem with that device instance; 0 when none.
uint16_t ModemComPort(uint32_t devInst);

// The cable driver's version text; nothing when no driver is installed.
std::optional<std::wstring> CableDriverVersion(const TNokiaDeviceCalls& calls);

// TNokiaUsbDriver over the calls, for TOBEXTransportNokiaUSB.
class TWin32NokiaUsbDriver final : public TNokiaUsbDriver {
public:
    explicit TWin32NokiaUsbDriver(const TNokiaDeviceCalls& calls) : calls_(calls) {}
    std::unique_ptr<TNokiaUsbInterface> OpenInterface(uint32_t devInst, uint32_t& systemError) override;
    bool DeviceWorking(uint32_t devInst) override;

private:
    const TNokiaDeviceCalls& calls_;
};
