// A stand-in for "bthprops.cpl" in the tests' Wine prefix: the radio, device
// records and pairing of Windows' Bluetooth API, answered from the simulated
// radio. The description file's path comes from VANTREL_RADIOSIM_WORLD, which only
// the stand-ins read. Never shipped.
#include "common/win32_api.h"

#include <bluetoothapis.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "radiosim/simulated_radio.h"

namespace {

// Cache of the last radio opened and the path it came from, both guarded by radioMutex.
std::mutex radioMutex;
std::shared_ptr<TSimulatedRadio> openRadio;
std::string openPath;

// The radio of the file the environment names now (a test may move to another).
std::shared_ptr<TSimulatedRadio> Radio() {
    // The variable is read fresh on every call, so an unset, empty or 1024-or-longer value gives
    // nullptr. Each UTF-16 unit is cut to one char, so only ASCII paths survive intact.
    wchar_t path[1024] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"VANTREL_RADIOSIM_WORLD", path, 1024);
    if (length == 0 || length >= 1024) return nullptr;
    std::string narrow;
    for (DWORD i = 0; i < length; ++i) narrow += static_cast<char>(path[i]);
    std::lock_guard<std::mutex> lock(radioMutex);
    // A failed Open leaves openRadio null but records the path, so the next call sees !openRadio
    // and tries again.
    if (!openRadio || openPath != narrow) {
        std::string error;
        openRadio = TSimulatedRadio::Open(narrow, error);
        openPath = narrow;
    }
    return openRadio;
}

// The find handle carries no state that the radio calls read.
struct TRadioFind {
    bool ended = false;
};

// Converts UTF-8 to UTF-16 by going through a device record's name setter. It copies at most
// units-1 code units and always writes the terminator, so units must be at least 1.
void CopyName(const std::string& utf8, WCHAR* field, size_t units) {
    TBluetoothDeviceInfo record;
    ClearDeviceInfo(record);
    SetDeviceNameUtf8(record, utf8.data(), utf8.size());
    const std::u16string name = DeviceName(record);
    const size_t count = std::min(name.size(), units - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(count), field);
    field[count] = 0;
}

}  // namespace

extern "C" {

// Returns nullptr with ERROR_NO_MORE_ITEMS when the radio is missing or not ready, or when an
// argument is null. Otherwise it returns a heap TRadioFind, which BluetoothFindRadioClose deletes.
__declspec(dllexport) HBLUETOOTH_RADIO_FIND WINAPI BluetoothFindFirstRadio(BLUETOOTH_FIND_RADIO_PARAMS* params,
                                                                           HANDLE* radio) {
    auto world = Radio();
    if (!world || params == nullptr || radio == nullptr || !world->Snapshot().ready) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return nullptr;
    }
    *radio = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);   // a real handle the caller closes
    return reinterpret_cast<HBLUETOOTH_RADIO_FIND>(new TRadioFind);
}

__declspec(dllexport) BOOL WINAPI BluetoothFindNextRadio(HBLUETOOTH_RADIO_FIND, HANDLE*) {
    ::SetLastError(ERROR_NO_MORE_ITEMS);   // one radio
    return FALSE;
}

__declspec(dllexport) BOOL WINAPI BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find) {
    delete reinterpret_cast<TRadioFind*>(find);
    return TRUE;
}

// dwSize must equal this build's struct size exactly, otherwise ERROR_REVISION_MISMATCH is
// returned before the radio is read.
__declspec(dllexport) DWORD WINAPI BluetoothGetRadioInfo(HANDLE, BLUETOOTH_RADIO_INFO* info) {
    if (info == nullptr || info->dwSize != sizeof(BLUETOOTH_RADIO_INFO)) return ERROR_REVISION_MISMATCH;
    auto radio = Radio();
    if (!radio) return ERROR_NOT_READY;
    const TRadioDescription world = radio->Snapshot();
    if (!world.ready) return ERROR_NOT_READY;
    info->address.ullLong = world.address;
    CopyName(world.name, info->szName, BLUETOOTH_MAX_NAME_SIZE);
    info->ulClassofDevice = world.classOfDevice;
    info->lmpSubversion = 0x1234;
    info->manufacturer = 10;
    return ERROR_SUCCESS;
}

// Looks up the masked address; a phone that is neither remembered nor paired is reported as
// ERROR_NOT_FOUND, as if unknown.
__declspec(dllexport) DWORD WINAPI BluetoothGetDeviceInfo(HANDLE, BLUETOOTH_DEVICE_INFO* info) {
    if (info == nullptr || info->dwSize != sizeof(BLUETOOTH_DEVICE_INFO)) return ERROR_REVISION_MISMATCH;
    auto radio = Radio();
    if (!radio) return ERROR_NOT_READY;
    TRadioDescription world = radio->Snapshot();
    const TRadioPhone* phone = world.FindPhone(info->Address.ullLong & kBluetoothAddressMask);
    if (phone == nullptr || (!phone->remembered && !phone->paired)) return ERROR_NOT_FOUND;
    info->ulClassofDevice = phone->classOfDevice;
    info->fConnected = phone->connected;
    info->fRemembered = phone->remembered;
    info->fAuthenticated = phone->paired;
    CopyName(phone->name, info->szName, BLUETOOTH_MAX_NAME_SIZE);
    return ERROR_SUCCESS;
}

// Update runs the lambda on the radio's description. result stays ERROR_NOT_FOUND unless a
// remembered or paired phone matched, and in that case both flags and the key are cleared
// together.
__declspec(dllexport) DWORD WINAPI BluetoothRemoveDevice(BLUETOOTH_ADDRESS* address) {
    auto radio = Radio();
    if (!radio || address == nullptr) return ERROR_NOT_FOUND;
    DWORD result = ERROR_NOT_FOUND;
    radio->Update([&](TRadioDescription& world) {
        TRadioPhone* phone = world.FindPhone(address->ullLong & kBluetoothAddressMask);
        if (phone == nullptr || (!phone->remembered && !phone->paired)) return;
        phone->remembered = false;
        phone->paired = false;
        phone->linkKey.clear();   // the bond is gone
        result = ERROR_SUCCESS;
    });
    return result;
}

__declspec(dllexport) DWORD WINAPI BluetoothAuthenticateDevice(HWND, HANDLE, BLUETOOTH_DEVICE_INFO* info, PWSTR pin,
                                                               ULONG pinLength) {
    auto radio = Radio();
    if (!radio || info == nullptr) return ERROR_INVALID_PARAMETER;
    // Without a PIN the system would ask the user; the simulated user gives none.
    if (pin == nullptr) return ERROR_CANCELLED;
    TSimulatedRadioStack stack(radio);
    // Exactly pinLength UTF-16 units are taken from pin, so no terminator is needed and an
    // embedded zero would be kept.
    const OBEXResult result = stack.PairDevice(info->Address.ullLong & kBluetoothAddressMask,
                                               std::u16string(pin, pin + pinLength));
    // The radio's results are the negated system codes (wrong PIN: 1244, cancelled: 1223).
    return result == 0 ? ERROR_SUCCESS : static_cast<DWORD>(-result);
}

}  // extern "C"
