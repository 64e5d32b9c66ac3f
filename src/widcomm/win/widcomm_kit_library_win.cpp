/*
 * Win32 side of the kit: loads the kit library once and remembers the result, and reports the
 * library's file version. It also reads the remembered devices from HKEY_LOCAL_MACHINE into the
 * registry records that ReadRememberedDevices parses. StoreFixedPin writes or removes the
 * fixed-PIN values under the current user's key. PumpThreadMessages drains the calling thread's
 * message queue and fits the wait pump that the blocking calls take.
 */
#include "common/win32_api.h"

#include "widcomm/win/widcomm_kit_library_win.h"

#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards the one-time load; kitTried stays set after a failure, so a missing library or export is
// never retried and later calls return null.
std::mutex kitMutex;
TKit* loadedKit = nullptr;
bool kitTried = false;

constexpr wchar_t kDevicesKey[] = L"Software\\Widcomm\\BtConfig\\Devices";
constexpr wchar_t kGeneralKey[] = L"Software\\Widcomm\\BTConfig\\General";
// The longest address subkey name that ParseRegistryDeviceName accepts; longer names are skipped
// while enumerating.
constexpr DWORD kMaxKeyName = 18;
constexpr DWORD kMaxDevicesListed = 4096;   // far above the 255 any list holds

// Reads at most maxBytes of a value. The first query only learns its size; a zero-length value
// succeeds with an empty vector.
bool ReadValue(HKEY key, const wchar_t* name, std::vector<uint8_t>& bytes, DWORD maxBytes) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    size = std::min(size, maxBytes);
    bytes.assign(size, 0);
    if (size == 0) return true;
    DWORD got = size;
    const LONG result = ::RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &got);
    // Happens when the value is longer than the clamped buffer, or when it grew between the two
    // queries.
    if (result == ERROR_MORE_DATA) {
        // Longer than we take: read the whole value once and keep its start.
        DWORD full = 0;
        ::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &full);
        std::vector<uint8_t> whole(full);
        if (::RegQueryValueExW(key, name, nullptr, nullptr, whole.data(), &full) != ERROR_SUCCESS) return false;
        // Keeps only the first maxBytes bytes of the full read.
        bytes.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min<DWORD>(full, maxBytes)));
        return true;
    }
    if (result != ERROR_SUCCESS) return false;
    bytes.resize(got);
    return true;
}

}  // namespace

TKit* WidcommKit() {
    std::lock_guard<std::mutex> lock(kitMutex);
    if (kitTried) return loadedKit;
    kitTried = true;
    // kitTried is already set, so a failed load here is final.
    HMODULE library = ::LoadLibraryA(kWidcommKitLibrary);
    if (library == nullptr) return nullptr;
    auto create = reinterpret_cast<TWidcommKitCreate>(reinterpret_cast<void*>(::GetProcAddress(library, kWidcommKitExport)));
    if (create == nullptr) return nullptr;
    loadedKit = create();
    return loadedKit;
}

TBluetoothVersion WidcommKitVersion() {
    TBluetoothVersion version{0, 0, 0, 0};
    HMODULE library = ::GetModuleHandleA(kWidcommKitLibrary);
    wchar_t path[MAX_PATH] = {};
    // Prefers the path of the already-loaded library and otherwise searches for the DLL on the
    // search path. Any failure in either branch returns all zeros.
    if (library != nullptr) ::GetModuleFileNameW(library, path, MAX_PATH);
    else if (::SearchPathW(nullptr, L"WidcommSdk.dll", nullptr, MAX_PATH, path, nullptr) == 0) return version;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return version;
    std::vector<uint8_t> info(size);
    if (!::GetFileVersionInfoW(path, 0, size, info.data())) return version;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return version;
    return BluetoothVersionFromFileVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

bool TWidcommDeviceRegistryWin::ReadDevices(std::vector<TRegistryDeviceKey>& keys) {
    keys.clear();
    HKEY devices = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, KEY_READ | KEY_WOW64_64KEY, &devices) != ERROR_SUCCESS)
        return false;
    for (DWORD index = 0; index < kMaxDevicesListed; ++index) {
        wchar_t name[64] = {};
        DWORD nameLength = 64;
        // The 64-character buffer is larger than any accepted name; names that need more fail here
        // and are skipped.
        const LONG result = ::RegEnumKeyExW(devices, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || nameLength > kMaxKeyName) continue;
        TRegistryDeviceKey key;
        // Characters outside ASCII become '?', which can never parse as an address, so such
        // subkeys are dropped later.
        for (DWORD i = 0; i < nameLength; ++i) key.keyName += name[i] < 128 ? static_cast<char>(name[i]) : '?';
        HKEY device = nullptr;
        if (::RegOpenKeyExW(devices, name, 0, KEY_READ | KEY_WOW64_64KEY, &device) == ERROR_SUCCESS) {
            key.opened = true;
            std::vector<uint8_t> bytes;
            // Only the presence of the value is tested; its contents are not read.
            key.hasLinkKey = ::RegQueryValueExW(device, L"LinkKey", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
            key.hasDevClass = ReadValue(device, L"DevClass", key.devClass, 3);
            if (ReadValue(device, L"Name", bytes, static_cast<DWORD>(kRegistryNameMaxBytes))) {
                key.hasName = true;
                key.name.assign(bytes.begin(), bytes.end());
            }
            ::RegCloseKey(device);
        }
        // Subkeys that could not be opened are still listed, with opened false, so the caller
        // decides what to do with them.
        keys.push_back(key);
    }
    ::RegCloseKey(devices);
    return true;
}

int32_t StoreFixedPin(bool use, const char* pin) {
    size_t length = 0;
    if (use) {
        if (pin == nullptr) return -1;
        // Reading at most 17 characters is enough to tell that a PIN is longer than 16 without
        // scanning the whole string.
        length = strnlen(pin, 17);
        if (length > 16) return -1;
    }
    HKEY general = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kGeneralKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &general,
                          nullptr) != ERROR_SUCCESS)
        return -1;
    bool ok = true;
    const DWORD useValue = use ? 1 : 0;
    // Results are combined with &=, so every value is still written after one of them fails, and
    // the return reports any failure.
    ok &= ::RegSetValueExW(general, L"UseFixedPin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&useValue),
                           sizeof useValue) == ERROR_SUCCESS;
    if (use) {
        std::string text(pin, length);
        const DWORD word = static_cast<DWORD>(length);
        // The size includes the terminating NUL, so the stored REG_SZ string is terminated.
        ok &= ::RegSetValueExA(general, "PinCode", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(length + 1)) == ERROR_SUCCESS;
        ok &= ::RegSetValueExW(general, L"PinCodeWord", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word),
                               sizeof word) == ERROR_SUCCESS;
    } else {
        // Turning the fixed PIN off must not leave it readable in the registry.
        for (const wchar_t* name : {L"PinCode", L"PinCodeWord"}) {
            const LONG result = ::RegDeleteValueW(general, name);
            // A value that is already absent counts as removed.
            ok &= result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
        }
    }
    ::RegCloseKey(general);
    return ok ? 0 : -1;
}

void PumpThreadMessages() {
    MSG message;
    // PeekMessageW with PM_REMOVE returns when the queue is empty, so the pump never blocks the
    // wait that calls it.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}
