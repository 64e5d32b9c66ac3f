// Windows' own Bluetooth stack over "bthprops.cpl" and Winsock's Bluetooth support.
#include "bluetooth/win/ms/bluetooth_ms_win.h"

#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bluetooth/bluetooth_channel.h"
#include "bluetooth/bluetooth_names.h"
#include "bluetooth/sdp_record.h"
#include "bluetooth/stack_detection.h"
#include "common/debug_output.h"
#include "obex/obex_packet.h"
#include "transport/win/message_window_win.h"

// The system's records the calls pass, in the sizes their size fields carry.
static_assert(sizeof(BLUETOOTH_RADIO_INFO) == 520);
// These pin the offsets read below: the name starts 16 bytes in and the class sits at 512. A
// different packing fails to compile instead of reading the wrong bytes.
static_assert(offsetof(BLUETOOTH_RADIO_INFO, szName) == 16 && offsetof(BLUETOOTH_RADIO_INFO, ulClassofDevice) == 512);
static_assert(sizeof(BLUETOOTH_DEVICE_INFO) == 560);
// Either size is accepted. ResultAddress copies exactly sizeof(SOCKADDR_BTH) bytes and checks the
// source against that size.
static_assert(sizeof(SOCKADDR_BTH) == 30 || sizeof(SOCKADDR_BTH) == 32);

namespace {

// Look-up flags of the Bluetooth name space.
constexpr DWORD kSearchBeginFlags = LUP_CONTAINERS | LUP_RETURN_NAME | LUP_RETURN_TYPE | LUP_RETURN_ADDR;  // 0x0132
// The next-call flags are the begin flags without LUP_CONTAINERS (0x0132 less 0x0002).
constexpr DWORD kSearchNextFlags = LUP_RETURN_NAME | LUP_RETURN_TYPE | LUP_RETURN_ADDR;                    // 0x0130
constexpr DWORD kServiceBeginFlags = LUP_RES_SERVICE | LUP_FLUSHCACHE | LUP_RETURN_BLOB | LUP_RETURN_ADDR |
                                     LUP_RETURN_TYPE | LUP_RETURN_NAME;                                    // 0x9330
// Only the begin call flushes the cache; each next call reads the results that begin produced
// (0x9330 less 0x1000 gives 0x8330).
constexpr DWORD kChannelNextFlags = kServiceBeginFlags & ~static_cast<DWORD>(LUP_FLUSHCACHE);               // 0x8330
// Tested in Search beside BTHNS_RESULT_DEVICE_CONNECTED: either bit marks the device connected.
constexpr DWORD kDeviceConnectedFlag = 0x20;   // a result's output flag: the device has a link now
// Result area sizes in bytes. They are rounded up to whole 8-byte words when allocated, so 4000
// becomes 500 words.
constexpr size_t kSearchAreaBytes = 4000;
constexpr size_t kServiceAreaBytes = 2000;
constexpr size_t kChannelAreaBytes = 4096;

constexpr int kWinsockNoSuchService = 10108;   // WSASERVICE_NOT_FOUND: no devices at all
constexpr int kSocketBufferBytes = 0xFFFF;
constexpr int kRfcommLevel = 3;                // SOL_RFCOMM
constexpr int kRfcommMaxFrameOption = static_cast<int>(0x80000007u);
constexpr int kRfcommMaxFrameBytes = 1011;
constexpr int kConnectTimedOut = 1460;         // ERROR_TIMEOUT
// -1 is neither 0 nor a Winsock error, so the poll in Connect can signal "the caller gave up"
// through the same int as the errors.
constexpr int kConnectGivenUp = -1;

// The window hears of the data that arrives and pulses the read event a reader
// waits on (rechecking every 10 ms); an aborted link ends like a closed one.
constexpr TSocketLinkKind kRfcommLink = {"Bluetooth", false, true, nullptr, true, 10, true};

// {E0CBF06C-CD8B-4647-BB8A-263B43F0F974}: the Bluetooth radios' device class.
constexpr GUID kBluetoothDeviceClass = {0xE0CBF06C, 0xCD8B, 0x4647, {0xBB, 0x8A, 0x26, 0x3B, 0x43, 0xF0, 0xF9, 0x74}};

// The bytes are copied as they lie. The fields line up only if TGuid stores Data1..Data4 in GUID's
// memory order.
GUID ToWindowsGuid(const TGuid& guid) {
    GUID result;
    static_assert(sizeof(result) == sizeof(guid));
    std::memcpy(&result, &guid, sizeof(result));
    return result;
}

// Widens byte by byte, so only ASCII text comes through unchanged.
std::wstring WideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

template <typename Function>
bool BindOne(HMODULE module, const char* name, Function& slot) {
    // A missing export leaves `slot` null and returns false. The cast through void* turns the
    // FARPROC into the wanted function type.
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return slot != nullptr;
}

// The first remote socket address of a look-up result, when it has one that fits.
bool ResultAddress(const WSAQUERYSETW& result, SOCKADDR_BTH& address) {
    // Only the first CSADDR entry is read. With none, or a sockaddr shorter than SOCKADDR_BTH, the
    // result is false and `address` is left untouched.
    if (result.dwNumberOfCsAddrs == 0 || result.lpcsaBuffer == nullptr) return false;
    const SOCKET_ADDRESS& remote = result.lpcsaBuffer[0].RemoteAddr;
    if (remote.lpSockaddr == nullptr || remote.iSockaddrLength < static_cast<INT>(sizeof(SOCKADDR_BTH))) return false;
    std::memcpy(&address, remote.lpSockaddr, sizeof(address));
    return true;
}

bool DeviceClassPresentOnMachine() {
    // Lists only the devices of the radio class that are present now.
    HDEVINFO devices = ::SetupDiGetClassDevsW(&kBluetoothDeviceClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // Stops at the first match, or when enumeration returns false at the end of the list or on an
    // error.
    for (DWORD i = 0; !found && ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        wchar_t id[512] = {};
        // 511 of the 512 units are offered, so the zeroed last unit always ends the string.
        if (!::SetupDiGetDeviceInstanceIdW(devices, &device, id, 511, nullptr)) continue;
        std::string narrow;
        // Each non-ASCII unit becomes '?', one byte per unit. Such a byte cannot equal the ASCII
        // prefix.
        for (const wchar_t* p = id; *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
        found = DeviceInstanceMatches(narrow, "MS_BTHBRB");
    }
    ::SetupDiDestroyDeviceInfoList(devices);
    return found;
}

bool IsWow64Host() {
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    // A missing IsWow64Process export, or a failing call, counts as not WOW64.
    return isWow64 != nullptr && isWow64(::GetCurrentProcess(), &wow64) && wow64;
}

// Loads version.dll from the system folder and binds its three calls. It reads the root fixed-info
// block, which must be at least a full VS_FIXEDFILEINFO. On any failure it returns false with
// `version` untouched, and the library is freed on every path.
bool ReadFileVersion(const std::wstring& path, TBluetoothVersion& version) {
    using SizeFunction = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFunction = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    HMODULE library = ::LoadLibraryExW(SystemLibraryPath(L"version.dll").c_str(), nullptr, 0);
    if (library == nullptr) return false;
    SizeFunction size = nullptr;
    InfoFunction info = nullptr;
    QueryFunction query = nullptr;
    bool read = false;
    if (BindOne(library, "GetFileVersionInfoSizeW", size) && BindOne(library, "GetFileVersionInfoW", info) &&
        BindOne(library, "VerQueryValueW", query)) {
        DWORD ignored = 0;
        const DWORD bytes = size(path.c_str(), &ignored);
        // A zero size means no version resource or an error, so no block is read.
        if (bytes > 0) {
            std::vector<uint8_t> block(bytes);
            VS_FIXEDFILEINFO* fixed = nullptr;
            UINT fixedLength = 0;
            if (info(path.c_str(), 0, bytes, block.data()) &&
                query(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &fixedLength) && fixed != nullptr &&
                fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
                version = BluetoothVersionFromFileVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
                read = true;
            }
        }
    }
    ::FreeLibrary(library);
    return read;
}

}  // namespace

std::wstring SystemLibraryPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // 0 means the call failed; a length of MAX_PATH or more means the folder did not fit. Both
    // give an empty path rather than a partial one.
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(folder, length) + L"\\" + name;
}

// ---------------------------------------------------------------------------
// The searcher

class TDeviceSearcherBTMS final : public TBluetoothSearcher {
public:
    // Keeps a reference to the stack's function table, which must outlive the searcher.
    explicit TDeviceSearcherBTMS(const TWinsockFunctions& winsock) : winsock_(winsock) {}
    // Stops the search thread before the table reference could dangle.
    ~TDeviceSearcherBTMS() override { Shutdown(); }

protected:
    int32_t Search() override;

private:
    // The device answers a service look-up: it is in range.
    bool Reachable(TBluetoothAddress address);

    const TWinsockFunctions& winsock_;
};

// The device counts as reachable when a flushed service look-up for UUID 0x0001 can begin at its
// address. No result is read, and the handle is closed at once.
bool TDeviceSearcherBTMS::Reachable(TBluetoothAddress address) {
    WSAQUERYSETW probe = {};
    probe.dwSize = sizeof(probe);
    probe.dwNameSpace = NS_BTH;
    GUID sdp = ToWindowsGuid(BluetoothBaseGuid(0x0001));
    probe.lpServiceClassId = &sdp;
    std::wstring context = WideAscii(BluetoothAddressBracketed(address));
    probe.lpszContext = context.data();
    HANDLE lookup = nullptr;
    if (winsock_.LookupServiceBegin(&probe, LUP_FLUSHCACHE, &lookup) != 0) return false;
    if (lookup != nullptr) winsock_.LookupServiceEnd(lookup);
    return true;
}

// Opens a device look-up, then reads one result per round until a stop is asked, the next call
// fails, or the list fills. The first failure goes back as the Winsock error; later ones end the
// walk with 0.
int32_t TDeviceSearcherBTMS::Search() {
    WSAQUERYSETW query = {};
    query.dwSize = sizeof(query);
    query.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    // A fresh inquiry of the air; without it the stack answers from the devices it knows.
    const DWORD flags = kSearchBeginFlags | (Inquiry() ? LUP_FLUSHCACHE : 0u);
    if (winsock_.LookupServiceBegin(&query, flags, &lookup) != 0 || lookup == nullptr) {
        const int error = winsock_.GetLastError();
        if (lookup != nullptr) winsock_.LookupServiceEnd(lookup);
        // "No such service" at begin means no devices at all, reported as success with an empty
        // list.
        return error == kWinsockNoSuchService ? 0 : error;
    }
    // uint64_t storage keeps the WSAQUERYSETW cast below 8-byte aligned.
    std::vector<uint64_t> area((kSearchAreaBytes + 7) / 8);
    while (!StopRequested) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(1);
        // Zeroed every round, so pointers the call leaves unset read as null.
        std::fill(area.begin(), area.end(), 0);
        // Reset every round because the call may write a needed size into it.
        DWORD size = kSearchAreaBytes;
        auto* result = reinterpret_cast<WSAQUERYSETW*>(area.data());
        // Any failure ends the walk, including the end of the results or an area too small for a
        // result.
        if (winsock_.LookupServiceNext(lookup, kSearchNextFlags, &size, result) != 0) break;
        SOCKADDR_BTH address = {};
        if (!ResultAddress(*result, address)) continue;   // a result without an address is skipped
        const TBluetoothAddress device = address.btAddr & kBluetoothAddressMask;
        // On an inquiry, a device that is not linked and does not answer a service probe is
        // dropped as out of range. Cached listings are taken without probing.
        if (Inquiry() && (result->dwOutputFlags & kDeviceConnectedFlag) == 0 && !Reachable(device)) continue;
        TBluetoothDeviceInfo record;
        ClearDeviceInfo(record);
        record.Flags = BluetoothDevice_AddressValid;
        if ((result->dwOutputFlags & BTHNS_RESULT_DEVICE_AUTHENTICATED) != 0) record.Flags |= BluetoothDevice_Paired;
        if ((result->dwOutputFlags & (kDeviceConnectedFlag | BTHNS_RESULT_DEVICE_CONNECTED)) != 0)
            record.Flags |= BluetoothDevice_Connected;
        record.Address = device;
        if (result->lpServiceClassId != nullptr) {
            // The class of device is the low 24 bits of Data1: 0x005A020C gives 0x5A020C.
            record.ClassOfDevice = result->lpServiceClassId->Data1 & 0xFFFFFF;
            record.Flags |= BluetoothDevice_ClassValid;
        }
        if (result->lpszServiceInstanceName != nullptr) {
            // Copied up to the name's own end, at most the field less its NUL.
            const wchar_t* name = result->lpszServiceInstanceName;
            size_t length = 0;
            while (length < kBluetoothDeviceNameUnits - 1 && name[length] != 0) ++length;
            SetDeviceName(record, std::u16string(name, name + length));
            record.Flags |= BluetoothDevice_NameValid;
        }
        if (!AddDevice(record)) break;   // 255 devices: the list is full
    }
    winsock_.LookupServiceEnd(lookup);
    return 0;
}

// ---------------------------------------------------------------------------
// The stack

std::unique_ptr<TBluetoothStackBTMS> TBluetoothStackBTMS::Load() {
    // The returned stack keeps a reference to this table, so it is a function-local static that
    // outlives every stack.
    static TWinsockFunctions systemWinsock;
    HMODULE winsockModule = ::LoadLibraryExW(SystemLibraryPath(L"ws2_32.dll").c_str(), nullptr, 0);
    if (!BindWinsockFunctions(winsockModule, systemWinsock)) {
        if (winsockModule) ::FreeLibrary(winsockModule);
        return nullptr;
    }
    // ws2_32 stays loaded for the program's life: the table points into it.
    return std::make_unique<TBluetoothStackBTMS>(systemWinsock, DeviceClassPresentOnMachine);
}

// Starts Winsock 2.2 and loads bthprops.cpl from the system folder. BluetoothGetRadioInfo is the
// only required export; the others may stay null and are checked where used. library_ stays null
// when the file or that export is missing.
TBluetoothStackBTMS::TBluetoothStackBTMS(const TWinsockFunctions& winsock, TDeviceClassProbe deviceClassPresent)
    : winsock_(winsock), deviceClassPresent_(std::move(deviceClassPresent)) {
    WSADATA data;
    // winsockStarted_ gates every socket path here and the Cleanup in the destructor, so Cleanup
    // pairs only with a successful Startup.
    winsockStarted_ = winsock_.Startup != nullptr && winsock_.Startup(MAKEWORD(2, 2), &data) == 0;
    const std::wstring path = SystemLibraryPath(L"bthprops.cpl");
    HMODULE library = path.empty() ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, 0);
    if (library == nullptr) return;
    TBthpropsFunctions bound;
    // The stack counts as installed only with its radio information call.
    if (!BindOne(library, "BluetoothGetRadioInfo", bound.GetRadioInfo)) {
        ::FreeLibrary(library);
        return;
    }
    BindOne(library, "BluetoothFindFirstRadio", bound.FindFirstRadio);
    BindOne(library, "BluetoothFindNextRadio", bound.FindNextRadio);
    BindOne(library, "BluetoothFindRadioClose", bound.FindRadioClose);
    BindOne(library, "BluetoothGetDeviceInfo", bound.GetDeviceInfo);
    BindOne(library, "BluetoothRemoveDevice", bound.RemoveDevice);
    BindOne(library, "BluetoothAuthenticateDevice", bound.AuthenticateDevice);
    // Set only after the required export bound. A non-null library_ therefore implies GetRadioInfo
    // is callable.
    library_ = library;
    bthprops_ = bound;
}

TBluetoothStackBTMS::~TBluetoothStackBTMS() {
    // The searcher's thread runs our look-ups: it ends before the libraries go.
    searcher_.reset();
    if (library_) ::FreeLibrary(library_);
    if (winsockStarted_) winsock_.Cleanup();
}

bool TBluetoothStackBTMS::Available() {
    // Requires a loaded stack, a present radio device, an RFCOMM socket that can be made, and a
    // readable radio. The socket is only a probe and is closed at once.
    if (!IsStackLoaded() || !deviceClassPresent_ || !deviceClassPresent_()) return false;
    const SOCKET probe = winsock_.Socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM, nullptr, 0, 0);
    if (probe == INVALID_SOCKET) return false;
    winsock_.CloseSocket(probe);
    TBluetoothRadioInfo radio;
    return GetLocalRadioInfo(radio);
}

// `radio` is cleared first, so a false return leaves it empty. Radios are tried in turn until
// GetRadioInfo succeeds, and each radio handle is closed right after its query.
bool TBluetoothStackBTMS::GetLocalRadioInfo(TBluetoothRadioInfo& radio) {
    ClearDeviceInfo(radio);
    if (!library_ || !bthprops_.FindFirstRadio || !bthprops_.FindRadioClose) return false;
    BLUETOOTH_FIND_RADIO_PARAMS params = {};
    params.dwSize = sizeof(params);
    HANDLE radioHandle = nullptr;
    HBLUETOOTH_RADIO_FIND find = bthprops_.FindFirstRadio(&params, &radioHandle);
    if (find == nullptr) return false;
    bool found = false;
    for (;;) {
        BLUETOOTH_RADIO_INFO info = {};
        info.dwSize = sizeof(info);
        // Callable without a null check: library_ is set only when GetRadioInfo bound.
        const DWORD error = bthprops_.GetRadioInfo(radioHandle, &info);
        ::CloseHandle(radioHandle);
        if (error == ERROR_SUCCESS) {
            radio.Flags = BluetoothDevice_AddressValid | BluetoothDevice_ClassValid | BluetoothDevice_NameValid;
            radio.Address = info.address.ullLong & kBluetoothAddressMask;
            radio.ClassOfDevice = info.ulClassofDevice & 0xFFFFFF;
            size_t length = 0;
            while (length < BLUETOOTH_MAX_NAME_SIZE && info.szName[length] != 0) ++length;
            SetDeviceName(radio, std::u16string(info.szName, info.szName + length));
            found = true;
            break;
        }
        radioHandle = nullptr;
        // Without FindNextRadio, only the first radio is tried.
        if (!bthprops_.FindNextRadio || !bthprops_.FindNextRadio(find, &radioHandle)) break;
    }
    bthprops_.FindRadioClose(find);
    return found;
}

bool TBluetoothStackBTMS::GetStackVersion(TBluetoothVersion& version) {
    // Zeroed first, so a failed read leaves 0.0.0.0.
    version = TBluetoothVersion{0, 0, 0, 0};
    const std::wstring path = SystemLibraryPath(L"bthci.dll");
    if (path.empty()) return false;
    // A 32-bit program on 64-bit Windows would otherwise read the 32-bit system folder.
    using DisableFunction = BOOL(WINAPI*)(PVOID*);
    using RevertFunction = BOOL(WINAPI*)(PVOID);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    DisableFunction disable = nullptr;
    RevertFunction revert = nullptr;
    PVOID redirection = nullptr;
    // Redirection is turned off only under WOW64, with both exports present and the disable call
    // successful. Only then is it reverted, after the read.
    const bool redirected = IsWow64Host() && BindOne(kernel, "Wow64DisableWow64FsRedirection", disable) &&
                            BindOne(kernel, "Wow64RevertWow64FsRedirection", revert) && disable(&redirection);
    const bool read = ReadFileVersion(path, version);
    if (redirected) revert(redirection);
    return read;
}

bool TBluetoothStackBTMS::StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry,
                                            TBluetoothSearchNotifier* notifier) {
    if (!winsockStarted_) return false;
    // One searcher per stack, created on first use and reused by later searches.
    if (!searcher_) searcher_ = std::make_unique<TDeviceSearcherBTMS>(winsock_);
    return searcher_->Start(devices, inquiry, notifier);
}

bool TBluetoothStackBTMS::StopDeviceSearch() {
    if (!searcher_) return false;
    // Only asks for a stop; Search sees it at its next round. Returns true whenever a searcher
    // exists, even an idle one.
    searcher_->RequestStop();
    return true;
}

bool TBluetoothStackBTMS::DeviceSearchActive() { return searcher_ && searcher_->Active(); }

int32_t TBluetoothStackBTMS::DeviceSearchError() { return searcher_ ? searcher_->LastError() : 0; }

// Returns false only when Winsock is not started or the look-up cannot begin. Otherwise it returns
// true however many results came, and `each` returning false ends the walk early.
bool TBluetoothStackBTMS::LookUpServices(TBluetoothAddress address, const GUID& serviceClass, DWORD beginFlags,
                                         DWORD nextFlags, size_t areaBytes,
                                         const std::function<bool(const WSAQUERYSETW&)>& each) {
    if (!winsockStarted_) return false;
    WSAQUERYSETW query = {};
    query.dwSize = sizeof(query);
    query.dwNameSpace = NS_BTH;
    GUID wanted = serviceClass;
    query.lpServiceClassId = &wanted;
    std::wstring context = WideAscii(BluetoothAddressBracketed(address));
    query.lpszContext = context.data();
    HANDLE lookup = nullptr;
    if (winsock_.LookupServiceBegin(&query, beginFlags, &lookup) != 0 || lookup == nullptr) return false;
    // 8-byte words keep the WSAQUERYSETW cast aligned.
    std::vector<uint64_t> area((areaBytes + 7) / 8);
    for (;;) {
        std::fill(area.begin(), area.end(), 0);
        DWORD size = static_cast<DWORD>(areaBytes);
        auto* result = reinterpret_cast<WSAQUERYSETW*>(area.data());
        if (winsock_.LookupServiceNext(lookup, nextFlags, &size, result) != 0) break;
        if (!each(*result)) break;
    }
    winsock_.LookupServiceEnd(lookup);
    return true;
}

int32_t TBluetoothStackBTMS::QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                                 const TGuid* serviceClass) {
    // Cleared first, so a -1 return leaves an empty list.
    ClearServiceList(services);
    // The L2CAP class matches every service of the device.
    const GUID wanted = ToWindowsGuid(serviceClass ? *serviceClass : BluetoothBaseGuid(SdpProtocol_L2cap));
    // One scratch list is reused for every result and cleared each time. Only the first record of
    // each result's blob is kept.
    auto scratch = std::make_unique<TBluetoothServiceList>();
    const bool begun = LookUpServices(address, wanted, kServiceBeginFlags, kServiceBeginFlags, kServiceAreaBytes,
                                      [&](const WSAQUERYSETW& result) {
        // A result without a blob is skipped and the walk goes on.
        if (result.lpBlob == nullptr || result.lpBlob->pBlobData == nullptr) return true;
        ClearServiceList(*scratch);
        if (ParseSdpRecord(result.lpBlob->pBlobData, result.lpBlob->cbSize, *scratch) > 0)
            services.Services[services.Count++] = scratch->Services[0];
        // Stops at kBluetoothMaxServices, so Count never indexes past the array.
        return services.Count < kBluetoothMaxServices;
    });
    return begun ? services.Count : -1;
}

// Returns 0 on success or the negated Win32 error, so 1223 becomes -1223. A missing export gives
// NotSupported, and no radio gives DeviceNotReady.
OBEXResult TBluetoothStackBTMS::Authenticate(TBluetoothAddress address, const std::u16string& pin) {
    if (!library_ || !bthprops_.FindFirstRadio || !bthprops_.FindRadioClose || !bthprops_.GetDeviceInfo ||
        !bthprops_.AuthenticateDevice)
        return OBEXResult_NotSupported;
    BLUETOOTH_FIND_RADIO_PARAMS params = {};
    params.dwSize = sizeof(params);
    HANDLE radio = nullptr;
    HBLUETOOTH_RADIO_FIND find = bthprops_.FindFirstRadio(&params, &radio);
    if (find == nullptr) return OBEXResult_DeviceNotReady;   // no radio
    // Only the find handle closes here; the radio handle stays open until after
    // AuthenticateDevice.
    bthprops_.FindRadioClose(find);

    BLUETOOTH_DEVICE_INFO device = {};
    device.dwSize = sizeof(device);
    device.Address.ullLong = address;
    // For a device the stack does not know, the name is filled from the bracketed address text.
    if (bthprops_.GetDeviceInfo(radio, &device) != ERROR_SUCCESS) {
        const std::string bracketed = BluetoothAddressBracketed(address);
        std::copy(bracketed.begin(), bracketed.end(), device.szName);
    }
    // A device the stack knows keeps its bond: removing it first would lose the
    // bond whenever this pairing fails or is cancelled. Authenticating a known
    // device replaces the bond only on success.
    std::wstring pinText(pin.begin(), pin.end());
    // An empty PIN is passed as null, not as an empty string.
    const DWORD error = bthprops_.AuthenticateDevice(nullptr, radio, &device, pinText.empty() ? nullptr : pinText.data(),
                                                     static_cast<ULONG>(pinText.size()));
    ::CloseHandle(radio);
    return error == ERROR_SUCCESS ? 0 : -static_cast<OBEXResult>(error);
}

std::unique_ptr<TOBEXTransportBluetooth> TBluetoothStackBTMS::CreateTransport(TOBEXLinkOwner* client) {
    // Null when Winsock never started; the transport needs its socket calls.
    if (!winsockStarted_) return nullptr;
    return std::make_unique<TOBEXTransportBTMS>(client, *this);
}

// ---------------------------------------------------------------------------
// The RFCOMM link

TOBEXTransportBTMS::TOBEXTransportBTMS(TOBEXLinkOwner* client, TBluetoothStackBTMS& stack)
    : TSocketLinkTransport(client, stack.Winsock(), kRfcommLink, client), stack_(stack) {}

OBEXResult TOBEXTransportBTMS::MapBluetoothConnectError(int socketError, bool cancelled) {
    // Cancellation wins over any socket error. Listed errors map to fixed results; any other is
    // negated, so 10065 gives -10065.
    if (cancelled) return OBEXResult_Cancelled;
    switch (socketError) {
    case 10048: return -2402;
    case 10051: return -1231;
    case 10054: return -2404;
    case 10060: return -1460;
    case 10064: return -65;
    case 10102:
    case 10110: return OBEXResult_ServiceNotExist;
    case 10108: return OBEXResult_DeviceNotExist;
    default: return -socketError;
    }
}

// A service without a class UUID gives NoService. Otherwise the service's class is looked up at
// the device, and each named result becomes a record carrying its name, its RFCOMM port and, when
// its blob parses, the class UUID of the blob's first record. FindObexChannelForService picks the
// channel from that list.
int32_t TOBEXTransportBTMS::FindChannel() {
    TGuid serviceClass;
    if (!ServiceClassUuid(Service(), serviceClass)) return BluetoothChannel_NoService;
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    auto scratch = std::make_unique<TBluetoothServiceList>();
    const bool begun = stack_.LookUpServices(DeviceAddress(), ToWindowsGuid(serviceClass), kServiceBeginFlags,
                                             kChannelNextFlags, kChannelAreaBytes, [&](const WSAQUERYSETW& result) {
        // A result without a name is skipped and takes no slot.
        if (result.lpszServiceInstanceName == nullptr) return true;
        // Written in place at Count; Count moves on only after the record is complete.
        TBluetoothServiceInfo& record = services->Services[services->Count];
        ClearServiceInfo(record);
        const wchar_t* name = result.lpszServiceInstanceName;
        size_t length = 0;
        while (length < kBluetoothServiceNameUnits - 1 && name[length] != 0) ++length;
        SetServiceName(record, std::u16string(name, name + length));
        SOCKADDR_BTH address = {};
        if (ResultAddress(result, address)) {
            // The port is kept in 8 bits.
            record.RfcommChannel = static_cast<uint8_t>(address.port);
            if (result.lpBlob != nullptr && result.lpBlob->pBlobData != nullptr) {
                ClearServiceList(*scratch);
                if (ParseSdpRecord(result.lpBlob->pBlobData, result.lpBlob->cbSize, *scratch) > 0)
                    record.ServiceClassUUID = scratch->Services[0].ServiceClassUUID;
            }
        }
        ++services->Count;
        // Stops at kBluetoothMaxServices before the next slot would pass the array.
        return services->Count < kBluetoothMaxServices;
    });
    if (!begun) return BluetoothChannel_QueryFailed;
    return FindObexChannelForService(*services, Service());
}

int32_t TOBEXTransportBTMS::Connect() {
    // An already connected transport returns 0 at once.
    if (connected_) return 0;
    const TWinsockFunctions& ws = stack_.Winsock();
    const int32_t channel = FindChannel();
    // No socket is made for a phone that lacks the service or did not answer.
    if (channel == BluetoothChannel_NoService) return OBEXResult_ServiceNotExist;
    // Any other negative channel, such as a failed query, is reported as a missing device.
    if (channel < 0) return OBEXResult_DeviceNotExist;

    // Overlapped, so that the event-select calls below can drive it.
    const SOCKET s = ws.Socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        const int error = ws.GetLastError();
        DebugOutput("Bluetooth socket failed, error " + std::to_string(error));
        return MapBluetoothConnectError(error, false);
    }
    SOCKADDR_BTH address = {};
    address.addressFamily = AF_BTH;
    address.btAddr = DeviceAddress();
    address.port = static_cast<ULONG>(channel);

    ReportProgress(ConnectStage_Begun);
    WSAEVENT connectEvent = ws.CreateEvent();
    bool cancelled = false;
    int socketError = 0;
    // A failing event setup skips the connect and goes straight to the close path below with its
    // error.
    if (connectEvent == WSA_INVALID_EVENT) {
        socketError = ws.GetLastError();
    } else {
        ws.ResetEvent(connectEvent);
        if (ws.EventSelect(s, connectEvent, FD_CONNECT) != 0) socketError = ws.GetLastError();
    }
    if (socketError == 0) {
        const int bufferBytes = kSocketBufferBytes;
        // Buffer and frame sizes are set before connecting; their failures are ignored.
        ws.SetSockOpt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
        ws.SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
        const int frame = kRfcommMaxFrameBytes;
        ws.SetSockOpt(s, kRfcommLevel, kRfcommMaxFrameOption, reinterpret_cast<const char*>(&frame), sizeof(frame));
        // After EventSelect the socket is non-blocking, so WSAEWOULDBLOCK means the connect is
        // under way and is left to AwaitConnect.
        if (ws.Connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            const int immediate = ws.GetLastError();
            if (immediate != WSAEWOULDBLOCK) socketError = immediate;
        }
    }
    if (socketError == 0) {
        // The deadline is now plus timeout_. The poll returns kConnectGivenUp when ReportProgress
        // asks to stop, kConnectTimedOut once the deadline passes, and 0 to keep waiting.
        const uint32_t deadline = Clock().TickCount() + timeout_;
        socketError = AwaitConnect(ws, s, connectEvent, [&] {
            if (ReportProgress(ConnectStage_Polling)) return kConnectGivenUp;
            return TimePassed(deadline) ? kConnectTimedOut : 0;
        });
        // A give-up becomes the cancelled flag and the error is cleared, so the mapping returns
        // OBEXResult_Cancelled.
        if (socketError == kConnectGivenUp) {
            cancelled = true;
            socketError = 0;
        }
    }
    if (connectEvent != WSA_INVALID_EVENT) {
        // Ends the event association before the event is closed.
        ws.EventSelect(s, nullptr, 0);
        ws.CloseEvent(connectEvent);
    }
    if (cancelled || socketError != 0) {
        DebugOutput("Bluetooth connect failed, error " + std::to_string(socketError) + (cancelled ? " (cancelled)" : ""));
        ReportProgress(ConnectStage_Failed);
        // On any failure the socket is shut down and closed here, since it was never handed over.
        ws.Shutdown(s, SD_BOTH);
        ws.CloseSocket(s);
        return MapBluetoothConnectError(socketError, cancelled);
    }

    // From here the transport owns the socket, and Disconnect releases it.
    TakeSocket(s);
    // An open link that fails the AT handshake is closed and reported as a missing service.
    if (!ServiceHandshake()) {
        DebugOutput("Bluetooth link open, but the phone did not take the AT handshake");
        Disconnect();
        ReportProgress(ConnectStage_Failed);
        return OBEXResult_ServiceNotExist;
    }
    ReportProgress(ConnectStage_Connected);
    // Read, write and close events are watched only after the handshake has passed.
    ListenFor(FD_READ | FD_WRITE | FD_CLOSE);
    return 0;
}
