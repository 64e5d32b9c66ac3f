// Winsock's Bluetooth calls answered from the simulated radio.
#include "winsock/winsock_bth_standin.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_names.h"
#include "bluetooth/sdp_record.h"

namespace {

// One answer of a lookup, copied into the caller's WSAQUERYSETW by LookupServiceNext.
struct TLookupResult {
    std::wstring name;
    GUID classId{};
    SOCKADDR_BTH address{};
    std::vector<uint8_t> blob;
    DWORD outputFlags = 0;
};

// next is the index of the next result to hand out.
struct TLookup {
    std::vector<TLookupResult> results;
    size_t next = 0;
};

// A dropAfterBytes of 0 means no limit; received counts the bytes delivered so far.
struct TRadioSocket {
    uint64_t dropAfterBytes = 0;
    uint64_t received = 0;
};

// Guards lookups, nextLookup and radioSockets, and real and radio while RadioWinsockFunctions sets
// them.
std::mutex stateMutex;
std::shared_ptr<TSimulatedRadio> radio;
// The system functions that every call not aimed at the radio falls through to.
TWinsockFunctions real;
std::map<HANDLE, TLookup> lookups;
// Lookup handles are counter values cast to HANDLE, not system objects. A handle not in lookups is
// passed to the real functions.
uintptr_t nextLookup = 0x1000;
std::map<SOCKET, TRadioSocket> radioSockets;
std::atomic<int> socketsCreated{0};

// Copies the raw bytes, so it assumes TGuid has the same layout as GUID.
GUID WindowsGuid(const TGuid& guid) {
    GUID result;
    std::memcpy(&result, &guid, sizeof(result));
    return result;
}
bool SameWindowsGuid(const GUID& a, const TGuid& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Converts UTF-8 to a wide string through a device record's name setter.
std::wstring Wide(const std::string& utf8) {
    TBluetoothServiceInfo record;
    ClearServiceInfo(record);
    // Names in the world file are UTF-8; the record setter does the conversion.
    TBluetoothDeviceInfo device;
    ClearDeviceInfo(device);
    SetDeviceNameUtf8(device, utf8.data(), utf8.size());
    const std::u16string name = DeviceName(device);
    return std::wstring(name.begin(), name.end());
}

// Accepts only exactly 19 characters of the form "(" + 17 + ")" and parses the inner 17 as an
// address. Each WCHAR is cut to one char before checking.
bool ContextAddress(const WCHAR* context, TBluetoothAddress& address) {
    if (context == nullptr) return false;
    std::string text;
    for (const WCHAR* p = context; *p; ++p) text += static_cast<char>(*p);
    if (text.size() != 19 || text.front() != '(' || text.back() != ')') return false;
    return ParseBluetoothAddressText(text.substr(1, 17), address);
}

// Sets the Winsock error and returns SOCKET_ERROR.
int Fail(int error) {
    ::WSASetLastError(error);
    return SOCKET_ERROR;
}

// Other namespaces go to real Winsock. LUP_CONTAINERS lists devices; any other flags search the
// services of the one device named in lpszContext. All results are built now and stored under a
// new handle.
INT WSAAPI LookupServiceBegin(LPWSAQUERYSETW query, DWORD flags, LPHANDLE handle) {
    if (query == nullptr || query->dwNameSpace != NS_BTH) return real.LookupServiceBegin(query, flags, handle);
    const TRadioDescription world = radio->Snapshot();
    if (!world.ready) return Fail(21);   // the radio is off
    TLookup lookup;
    if ((flags & LUP_CONTAINERS) != 0) {
        const bool inquiry = (flags & LUP_FLUSHCACHE) != 0;
        // As Windows does, an inquiry also answers the devices it remembers, in
        // range or not: the searcher's reachability probe has to tell them apart.
        for (const TRadioPhone& phone : world.phones) {
            const bool known = phone.remembered || phone.paired;
            // With LUP_FLUSHCACHE a phone needs to be in range or known; without it, only known.
            // An unpaired phone in range shows up only in an inquiry.
            if (inquiry ? !(phone.inRange || known) : !known) continue;
            TLookupResult result;
            result.name = Wide(phone.name);
            // The class of device travels in classId.Data1.
            result.classId.Data1 = phone.classOfDevice;
            result.address.addressFamily = AF_BTH;
            result.address.btAddr = phone.address;
            // The flags carry the paired and remembered states, plus one bit when the phone is
            // connected.
            result.outputFlags = (phone.connected ? 0x20 : 0u) | (phone.paired ? BTHNS_RESULT_DEVICE_AUTHENTICATED : 0u) |
                                 (phone.remembered ? BTHNS_RESULT_DEVICE_REMEMBERED : 0u);
            lookup.results.push_back(result);
        }
    } else {
        TBluetoothAddress address = 0;
        // A context that is not a parenthesised address, or a missing class, gives WSAEINVAL.
        if (!ContextAddress(query->lpszContext, address) || query->lpServiceClassId == nullptr)
            return Fail(WSAEINVAL);
        const TRadioPhone* phone = const_cast<TRadioDescription&>(world).FindPhone(address);
        if (phone == nullptr || !phone->inRange) return Fail(WSASERVICE_NOT_FOUND);
        const GUID wanted = *query->lpServiceClassId;
        // The SDP class answers the reachability probe with nothing to fetch.
        if (!SameWindowsGuid(wanted, BluetoothBaseGuid(0x0001))) {
            const bool every = SameWindowsGuid(wanted, BluetoothBaseGuid(SdpProtocol_L2cap));
            // Record handles count up from 0x10000 in service order, fresh for each lookup.
            uint32_t handleNumber = 0x10000;
            for (const TRadioService& service : phone->services) {
                if (!every && !SameWindowsGuid(wanted, service.serviceClass)) continue;
                TSdpServiceDescription description;
                description.recordHandle = handleNumber++;
                description.serviceClass = service.serviceClass;
                description.profile = service.serviceClass;
                description.name = service.name;
                description.rfcommChannel = service.channel;
                TLookupResult result;
                result.name = Wide(service.name);
                result.classId = WindowsGuid(service.serviceClass);
                result.address.addressFamily = AF_BTH;
                result.address.btAddr = phone->address;
                result.address.port = static_cast<ULONG>(service.channel);
                result.blob = BuildSdpRecord(description);
                lookup.results.push_back(result);
            }
        }
    }
    // The lock is taken only to register the results; the snapshot was read without it.
    std::lock_guard<std::mutex> lock(stateMutex);
    const HANDLE made = reinterpret_cast<HANDLE>(nextLookup++);
    lookups[made] = std::move(lookup);
    *handle = made;
    return 0;
}

INT WSAAPI LookupServiceNext(HANDLE handle, DWORD flags, LPDWORD length, LPWSAQUERYSETW results) {
    std::unique_lock<std::mutex> lock(stateMutex);
    auto found = lookups.find(handle);
    if (found == lookups.end()) {
        // Unlocks before the real call so it never runs under stateMutex.
        lock.unlock();
        return real.LookupServiceNext(handle, flags, length, results);
    }
    TLookup& lookup = found->second;
    // Once the results are used up, every call gives WSA_E_NO_MORE.
    if (lookup.next >= lookup.results.size()) return Fail(WSA_E_NO_MORE);
    const TLookupResult& result = lookup.results[lookup.next];
    // The query set, then what its pointers point at, in the caller's area.
    const size_t nameBytes = (result.name.size() + 1) * sizeof(WCHAR);
    const size_t needed = sizeof(WSAQUERYSETW) + sizeof(GUID) + sizeof(CSADDR_INFO) + 2 * sizeof(SOCKADDR_BTH) +
                          sizeof(BLOB) + nameBytes + result.blob.size() + 16;
    // A buffer that is too small or missing gets the needed size in *length and WSAEFAULT. next is
    // not advanced, so a retry with a larger buffer receives the same result.
    if (length == nullptr || results == nullptr || *length < needed) {
        if (length) *length = static_cast<DWORD>(needed);
        return Fail(WSAEFAULT);
    }
    // Zeroing leaves unset pointers such as lpBlob null.
    std::memset(results, 0, needed);
    auto* cursor = reinterpret_cast<uint8_t*>(results) + sizeof(WSAQUERYSETW);
    // Hands out space after the query set, each piece rounded up to 8 bytes: 30 bytes moves the
    // cursor 32, 16 moves it 16.
    auto take = [&](size_t bytes) {
        uint8_t* here = cursor;
        cursor += (bytes + 7) & ~size_t{7};
        return here;
    };
    results->dwSize = sizeof(WSAQUERYSETW);
    results->dwNameSpace = NS_BTH;
    results->dwOutputFlags = result.outputFlags;
    auto* classId = reinterpret_cast<GUID*>(take(sizeof(GUID)));
    *classId = result.classId;
    results->lpServiceClassId = classId;
    auto* address = reinterpret_cast<CSADDR_INFO*>(take(sizeof(CSADDR_INFO)));
    auto* remote = reinterpret_cast<SOCKADDR_BTH*>(take(sizeof(SOCKADDR_BTH)));
    *remote = result.address;
    address->RemoteAddr.lpSockaddr = reinterpret_cast<LPSOCKADDR>(remote);
    address->RemoteAddr.iSockaddrLength = sizeof(SOCKADDR_BTH);
    address->iSocketType = SOCK_STREAM;
    address->iProtocol = BTHPROTO_RFCOMM;
    results->lpcsaBuffer = address;
    results->dwNumberOfCsAddrs = 1;
    auto* name = reinterpret_cast<WCHAR*>(take(nameBytes));
    std::memcpy(name, result.name.c_str(), nameBytes);
    results->lpszServiceInstanceName = name;
    // Only service lookups carry SDP bytes; device results leave lpBlob null.
    if (!result.blob.empty()) {
        auto* blob = reinterpret_cast<BLOB*>(take(sizeof(BLOB)));
        uint8_t* bytes = take(result.blob.size());
        std::memcpy(bytes, result.blob.data(), result.blob.size());
        blob->cbSize = static_cast<ULONG>(result.blob.size());
        blob->pBlobData = bytes;
        results->lpBlob = blob;
    }
    // The result counts as taken only after it is fully written.
    ++lookup.next;
    return 0;
}

INT WSAAPI LookupServiceEnd(HANDLE handle) {
    std::unique_lock<std::mutex> lock(stateMutex);
    // Handles this file did not make go to the real function after unlocking.
    if (lookups.erase(handle) == 0) {
        lock.unlock();
        return real.LookupServiceEnd(handle);
    }
    return 0;
}

// Other families pass through. Bluetooth sockets must be RFCOMM streams (else WSAEPROTONOSUPPORT)
// and need a ready radio (else WSAENETDOWN); they become real TCP sockets recorded in
// radioSockets.
SOCKET WSAAPI RadioSocket(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group, DWORD flags) {
    if (family != AF_BTH) return real.Socket(family, type, protocol, info, group, flags);
    if (type != SOCK_STREAM || protocol != BTHPROTO_RFCOMM) {
        ::WSASetLastError(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    if (!radio->Snapshot().ready) {
        ::WSASetLastError(WSAENETDOWN);
        return INVALID_SOCKET;
    }
    const SOCKET s = real.Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, flags);
    if (s == INVALID_SOCKET) return s;
    // Counted before it is registered; RadioSocketsCreated reads this total.
    ++socketsCreated;
    std::lock_guard<std::mutex> lock(stateMutex);
    radioSockets[s] = TRadioSocket{};
    return s;
}

bool IsRadioSocket(SOCKET s) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return radioSockets.count(s) != 0;
}

int WSAAPI RadioConnect(SOCKET s, const sockaddr* name, int length) {
    // Sockets not made by RadioSocket connect normally.
    if (!IsRadioSocket(s)) return real.Connect(s, name, length);
    // A short name or a non-Bluetooth address gives WSAEAFNOSUPPORT.
    if (name == nullptr || length < static_cast<int>(sizeof(SOCKADDR_BTH)) || name->sa_family != AF_BTH)
        return Fail(WSAEAFNOSUPPORT);
    SOCKADDR_BTH target;
    std::memcpy(&target, name, sizeof(target));
    TRadioDescription world = radio->Snapshot();
    const TRadioPhone* phone = world.FindPhone(target.btAddr & kBluetoothAddressMask);
    if (phone == nullptr || !phone->inRange) return Fail(WSAEHOSTUNREACH);
    std::string endpoint;
    // The last service on the requested channel wins. Only the port after the last colon is used;
    // the host part is ignored, and the target is always loopback.
    for (const TRadioService& service : phone->services)
        if (service.channel == static_cast<int>(target.port)) endpoint = service.endpoint;
    const size_t colon = endpoint.rfind(':');
    if (endpoint.empty() || colon == std::string::npos) return Fail(WSAECONNREFUSED);
    sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(static_cast<u_short>(std::stoi(endpoint.substr(colon + 1))));
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // the radio's links stay on loopback
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The phone's drop limit is copied at connect time, so later edits to the radio don't
        // change this link.
        radioSockets[s].dropAfterBytes = phone->dropAfterBytes;
    }
    radio->CountLinkOpened();
    return real.Connect(s, reinterpret_cast<const sockaddr*>(&loopback), sizeof(loopback));
}

int WSAAPI RadioSetSockOpt(SOCKET s, int level, int option, const char* value, int length) {
    // Options at level 3 on radio sockets are accepted and ignored.
    if (level == 3 && IsRadioSocket(s)) return 0;   // RFCOMM options: nothing to set on loopback
    return real.SetSockOpt(s, level, option, value, length);
}

// allowed is the limit minus what was received: with a limit of 100 after 70 bytes, a 50-byte recv
// is cut to 30. The next call sees 0, shuts the socket down and reports WSAECONNRESET. Unknown
// sockets and a limit of 0 are unlimited.
int WSAAPI RadioRecv(SOCKET s, char* buffer, int length, int flags) {
    uint64_t allowed = 0;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto found = radioSockets.find(s);
        if (found != radioSockets.end() && found->second.dropAfterBytes > 0)
            allowed = found->second.dropAfterBytes - found->second.received;
        else
            allowed = UINT64_MAX;
    }
    if (allowed == 0) {
        // The phone went out of range: the link is reset.
        real.Shutdown(s, SD_BOTH);
        return Fail(WSAECONNRESET);
    }
    if (static_cast<uint64_t>(length) > allowed) length = static_cast<int>(allowed);
    const int got = real.Recv(s, buffer, length, flags);
    if (got > 0) {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto found = radioSockets.find(s);
        // Counts only bytes actually delivered, and only while the socket is still registered.
        if (found != radioSockets.end()) found->second.received += static_cast<uint64_t>(got);
    }
    return got;
}

int WSAAPI RadioCloseSocket(SOCKET s) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The entry is dropped before the real close, so a reused SOCKET value starts with a fresh
        // record.
        radioSockets.erase(s);
    }
    return real.CloseSocket(s);
}

}  // namespace

// Binds the real functions from ws2_32.dll only once. Each call replaces the radio and resets the
// socket count. The returned table is the real one with eight entries swapped for the radio
// versions.
TWinsockFunctions RadioWinsockFunctions(std::shared_ptr<TSimulatedRadio> simulated) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (real.Startup == nullptr) BindWinsockFunctions(::GetModuleHandleW(L"ws2_32.dll"), real);
        radio = std::move(simulated);
        socketsCreated = 0;
    }
    TWinsockFunctions table = real;
    table.LookupServiceBegin = LookupServiceBegin;
    table.LookupServiceNext = LookupServiceNext;
    table.LookupServiceEnd = LookupServiceEnd;
    table.Socket = RadioSocket;
    table.Connect = RadioConnect;
    table.SetSockOpt = RadioSetSockOpt;
    table.Recv = RadioRecv;
    table.CloseSocket = RadioCloseSocket;
    return table;
}

// Number of Bluetooth sockets created since the last RadioWinsockFunctions call.
int RadioSocketsCreated() { return socketsCreated; }
