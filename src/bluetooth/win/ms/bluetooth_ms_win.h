// Windows' own Bluetooth stack: the radio, device records and pairing of
// "bthprops.cpl", and Winsock's Bluetooth name space and address family for the
// device inquiry, the service query and the RFCOMM link. Both are bound at run
// time through tables of function pointers, so a machine without the stack still
// starts and the stack simply reports itself unavailable.
#pragma once

#include "common/win32_api.h"

#include <ws2bth.h>
#include <bluetoothapis.h>

#include <functional>
#include <memory>
#include <string>

#include "bluetooth/bluetooth_stack.h"
#include "transport/win/socket_link_win.h"

// The exports of "bthprops.cpl" the stack calls.
struct TBthpropsFunctions {
    decltype(&::BluetoothFindFirstRadio) FindFirstRadio = nullptr;
    decltype(&::BluetoothFindNextRadio) FindNextRadio = nullptr;
    decltype(&::BluetoothFindRadioClose) FindRadioClose = nullptr;
    decltype(&::BluetoothGetRadioInfo) GetRadioInfo = nullptr;
    decltype(&::BluetoothGetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&::BluetoothRemoveDevice) RemoveDevice = nullptr;
    // Its declaration is missing from some SDKs: the shape of the export.
    DWORD(WINAPI* AuthenticateDevice)(HWND parent, HANDLE radio, BLUETOOTH_DEVICE_INFO* device, PWSTR pin,
                                      ULONG pinLength) = nullptr;
};

// What the stack asks the machine besides its two libraries: whether a device of
// the Microsoft Bluetooth class with the "MS_BTHBRB" instance is present.
using TDeviceClassProbe = std::function<bool()>;

// "<system folder>\<name>": the stack's libraries are loaded from there by full
// path, never through the search order.
std::wstring SystemLibraryPath(const wchar_t* name);

class TDeviceSearcherBTMS;

class TBluetoothStackBTMS final : public TBluetoothStack {
public:
    // The stack of this machine: Winsock from "ws2_32.dll", "bthprops.cpl" from the
    // system folder (bound only when it exports "BluetoothGetRadioInfo"), and the
    // device class found through SetupAPI.
    static std::unique_ptr<TBluetoothStackBTMS> Load();
    // The same with the Winsock functions and the device probe given.
    TBluetoothStackBTMS(const TWinsockFunctions& winsock, TDeviceClassProbe deviceClassPresent);
    ~TBluetoothStackBTMS() override;
    TBluetoothStackBTMS(const TBluetoothStackBTMS&) = delete;
    TBluetoothStackBTMS& operator=(const TBluetoothStackBTMS&) = delete;

    // True when "bthprops.cpl" is bound and Winsock started.
    bool IsStackLoaded() const { return library_ != nullptr && winsockStarted_; }

    TOBEXMedium Medium() const override { return OBEXMedium_BTMS; }
    bool Available() override;
    bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) override;
    bool GetStackVersion(TBluetoothVersion& version) override;
    bool StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) override;
    bool StopDeviceSearch() override;
    bool DeviceSearchActive() override;
    int32_t DeviceSearchError() override;
    int32_t QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                const TGuid* serviceClass) override;
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner* client) override;

    const TWinsockFunctions& Winsock() const { return winsock_; }

protected:
    OBEXResult Authenticate(TBluetoothAddress address, const std::u16string& pin) override;

private:
    friend class TOBEXTransportBTMS;
    // Results of the look-up in NS_BTH for `serviceClass` on the device, each as a
    // callback over the fetched record; false when the look-up could not begin.
    bool LookUpServices(TBluetoothAddress address, const GUID& serviceClass, DWORD beginFlags, DWORD nextFlags,
                        size_t areaBytes, const std::function<bool(const WSAQUERYSETW&)>& each);

    TWinsockFunctions winsock_;
    TDeviceClassProbe deviceClassPresent_;
    bool winsockStarted_ = false;
    HMODULE library_ = nullptr;
    TBthpropsFunctions bthprops_;
    std::unique_ptr<TDeviceSearcherBTMS> searcher_;
};

// The RFCOMM link over a Winsock socket of the Bluetooth address family.
class TOBEXTransportBTMS final : public TSocketLinkTransport<TOBEXTransportBluetooth> {
public:
    TOBEXTransportBTMS(TOBEXLinkOwner* client, TBluetoothStackBTMS& stack);

    int32_t FindChannel() override;
    int32_t Connect() override;

    // Connect's result for a failed connect's Winsock error (cancelled: -1223).
    static OBEXResult MapBluetoothConnectError(int socketError, bool cancelled);

private:
    TBluetoothStackBTMS& stack_;
};
