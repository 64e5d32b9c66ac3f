// The Nokia USB cable's Win32 half over a simulated cable driver. The device walk
// and the driver's functions come through TNokiaDeviceCalls: the table here lists
// a simulated device tree (two phones and a cable with nothing to talk to), and
// each OBEX interface's device path is a message pipe whose far end a phone in
// memory serves, one OBEX request per message and one answer per message, as the
// driver's USB transfers are. The file functions on the pipe are the system's own,
// with real overlapped I/O; only a stalled transfer is simulated, to show that the
// transport cancels it and waits for the cancel before the buffer goes.
#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/obex_stream.h"
#include "obex/obex_client.h"
#include "transport/obex_transport_nokia_usb.h"
#include "transport/win/nokia_usb_win.h"
#include "unit/usb_packet_phone.h"

namespace {

using namespace vtest;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The simulated device tree.

struct TSimDevice {
    // The node's number: the key it is stored under in TSimCable::devices and the value handed
    // back as DevInst, Reserved or a child or sibling.
    DWORD devInst = 0;
    // Returned by SimGetDeviceId; the fixture's ids carry the interface kind, such as IF_OBX_2 or
    // IF_ATC.
    std::wstring id;
    std::wstring friendlyName;   // empty: none
    // Answered for SPDRP_DEVICEDESC; node 2000 has only this and no friendly name, so its record's
    // name must come from here.
    std::wstring description;
    // Walked in this order by SimGetChild and SimGetSibling, and searched by ParentOf to find a
    // node's parent.
    std::vector<DWORD> children;
    // SimGetDeviceInterfaceDetail hands this back as DevicePath, and SimCreateFile opens it as a
    // named pipe.
    std::wstring pipe;           // OBEX interfaces: the device path
};

// Everything the simulated calls read and the tests steer; the calls reach it through g_cable, and
// the fixture owns it for one test.
struct TSimCable {
    std::map<DWORD, TSimDevice> devices;
    // Listed only for the parent class asked with the "USB" enumerator and DIGCF_DEVICEINTERFACE;
    // any other query gets an empty set.
    std::vector<DWORD> parents;          // of the parent interface class, "USB" enumerator
    std::vector<DWORD> obexInterfaces;   // of the OBEX interface class
    // Once set, SimGetDevNodeStatus reports every node as gone, which the transport takes as the
    // cable pulled.
    std::atomic<bool> unplugged{false};
    // Stalled transfers: ReadFile/WriteFile leave them pending; a cancel finishes
    // them after `cancelDelayMs`, or never when `cancelNever`.
    std::atomic<bool> stallWrites{false};
    std::atomic<bool> stallReads{false};
    std::atomic<bool> cancelNever{false};
    // With the 800 ms time-out of the stall test, a return after at least 1050 ms shows the
    // transport waited for most of this delay.
    DWORD cancelDelayMs = 300;
    // Counts only cancels of transfers that Stall left pending; real CancelIoEx calls are not
    // counted. Tests reset it before the transfer they check.
    std::atomic<int> cancels{0};
    // Guards cancelThreads and cancelFinished, which cancel threads and the test thread both
    // touch.
    std::mutex lock;
    // Stamped by the cancel thread just before it sets the transfer's status and event; the stall
    // test checks that this is no later than the moment the transport call returned.
    Clock::time_point cancelFinished{};
    // Each thread writes into the caller's OVERLAPPED after its delay; TearDown joins them all
    // before g_cable goes.
    std::vector<std::thread> cancelThreads;
    // SimRegGetValue builds the lookup key as key + "|" + value, so one map holds every key and
    // value pair.
    std::map<std::wstring, std::wstring> registry;   // "key|value" -> text
    // When false, the driver file has no version data at all.
    bool driverFile = false;
};

// The simulated calls are plain function pointers with no context argument, so they find the cable
// here; SetUp sets it and TearDown clears it after the cancel threads are joined.
TSimCable* g_cable = nullptr;

// What an HDEVINFO points to here: the node numbers the class query matched, freed by
// SimDestroyDeviceInfoList.
struct TSimSet {
    std::vector<DWORD> members;
};

// The process id keeps pipes of test processes running side by side apart: process 4242 and role
// "phone" give \\.\pipe\vantrel-nokia-usb-4242-phone.
std::wstring PipeName(const wchar_t* role) {
    return L"\\\\.\\pipe\\vantrel-nokia-usb-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + role;
}

// Always allocates a set, empty when the class or enumerator does not match, so every call must be
// paired with SimDestroyDeviceInfoList.
HDEVINFO WINAPI SimGetClassDevs(const GUID* cls, PCWSTR enumerator, HWND, DWORD flags) {
    auto* set = new TSimSet;
    if ((flags & DIGCF_DEVICEINTERFACE) != 0 && cls != nullptr) {
        if (IsEqualGUID(*cls, NokiaInterfaceClass_Parent) && enumerator != nullptr && wcscmp(enumerator, L"USB") == 0)
            set->members = g_cable->parents;
        // The OBEX interface class ignores the enumerator.
        if (IsEqualGUID(*cls, NokiaInterfaceClass_Obex)) set->members = g_cable->obexInterfaces;
    }
    return reinterpret_cast<HDEVINFO>(set);
}

// Index-based walk as SetupAPI does it: past the end it fails with ERROR_NO_MORE_ITEMS, which ends
// the caller's loop.
BOOL WINAPI SimEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data) {
    auto* set = reinterpret_cast<TSimSet*>(handle);
    if (index >= set->members.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->DevInst = set->members[index];
    return TRUE;
}

// Only the friendly name and the description are known; any other property, and an empty string,
// fail with ERROR_INVALID_DATA, so an empty friendlyName looks like a device without one.
BOOL WINAPI SimGetDeviceRegistryProperty(HDEVINFO, PSP_DEVINFO_DATA data, DWORD property, PDWORD type, PBYTE buffer,
                                         DWORD size, PDWORD required) {
    const TSimDevice& device = g_cable->devices.at(data->DevInst);
    const std::wstring& text = property == SPDRP_FRIENDLYNAME ? device.friendlyName
                               : property == SPDRP_DEVICEDESC ? device.description
                                                              : std::wstring();
    if (text.empty()) {
        ::SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Bytes including the terminator: "Nokia 6230 USB Phone Parent" has 27 characters, so (27 + 1)
    // * 2 = 56.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (type) *type = REG_SZ;
    // The needed size is reported before the buffer check, so a first call with no buffer learns
    // how much to allocate and a second call succeeds.
    if (required) *required = bytes;
    if (buffer == nullptr || size < bytes) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), bytes);
    return TRUE;
}

// Uses the same set as SimEnumDeviceInfo and ignores the interface class; the node number rides in
// Reserved for SimGetDeviceInterfaceDetail.
BOOL WINAPI SimEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                                    PSP_DEVICE_INTERFACE_DATA data) {
    auto* set = reinterpret_cast<TSimSet*>(handle);
    if (index >= set->members.size()) {
        ::SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->Reserved = set->members[index];
    return TRUE;
}

BOOL WINAPI SimGetDeviceInterfaceDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                        PSP_DEVINFO_DATA device) {
    // Reserved holds the node number SimEnumDeviceInterfaces put there.
    const DWORD devInst = static_cast<DWORD>(data->Reserved);
    const std::wstring& path = g_cable->devices.at(devInst).pipe;
    // The detail structure's fixed part up to DevicePath plus the wide path and its terminator.
    const DWORD need =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t));
    if (required) *required = need;
    // As with SetupAPI, cbSize must be the size of the fixed structure, not of the buffer; a short
    // or missing buffer gives ERROR_INSUFFICIENT_BUFFER, a wrong cbSize ERROR_INVALID_USER_BUFFER.
    if (detail == nullptr || size < need || detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        ::SetLastError(detail == nullptr || size < need ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    // Optional: lets the caller tie the interface to its device node.
    if (device) device->DevInst = devInst;
    return TRUE;
}

BOOL WINAPI SimDestroyDeviceInfoList(HDEVINFO handle) {
    delete reinterpret_cast<TSimSet*>(handle);
    return TRUE;
}

// Linear search of every node's children; 0 when no node lists the child.
DWORD ParentOf(DEVINST child) {
    for (const auto& entry : g_cable->devices) {
        for (DWORD c : entry.second.children)
            if (c == child) return entry.first;
    }
    return 0;
}

// The first child in the list; a leaf or an unknown node gives CR_NO_SUCH_DEVNODE, which ends a
// walk downward.
CONFIGRET WINAPI SimGetChild(PDEVINST child, DEVINST parent, ULONG) {
    const auto found = g_cable->devices.find(parent);
    if (found == g_cable->devices.end() || found->second.children.empty()) return CR_NO_SUCH_DEVNODE;
    *child = found->second.children.front();
    return CR_SUCCESS;
}

// The next entry in the parent's list: 1002 gives 1003, while the last child, 1004, gives
// CR_NO_SUCH_DEVNODE and ends the walk.
CONFIGRET WINAPI SimGetSibling(PDEVINST sibling, DEVINST device, ULONG) {
    const std::vector<DWORD>& children = g_cable->devices.at(ParentOf(device)).children;
    for (size_t i = 0; i + 1 < children.size(); ++i) {
        if (children[i] == device) {
            *sibling = children[i + 1];
            return CR_SUCCESS;
        }
    }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET WINAPI SimGetDeviceId(DEVINST device, PWSTR buffer, ULONG length, ULONG) {
    const std::wstring& id = g_cable->devices.at(device).id;
    // The length counts wide characters including the terminator, so an id exactly `length`
    // characters long is too long.
    if (id.size() + 1 > length) return CR_BUFFER_SMALL;
    std::memcpy(buffer, id.c_str(), (id.size() + 1) * sizeof(wchar_t));
    return CR_SUCCESS;
}

// Every node is reported started with no problem until the cable is unplugged; then every node
// fails.
CONFIGRET WINAPI SimGetDevNodeStatus(PULONG status, PULONG problem, DEVINST device, ULONG) {
    if (g_cable->unplugged || g_cable->devices.count(device) == 0) return CR_NO_SUCH_DEVNODE;
    *status = DN_STARTED;
    *problem = 0;
    return CR_SUCCESS;
}

// The interface's device path is the pipe; the driver delivers whole transfers,
// so the handle reads messages.
HANDLE WINAPI SimCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                            DWORD flags, HANDLE model) {
    // The real file call on the pipe path.
    HANDLE handle = ::CreateFileW(path, access, share, security, creation, flags, model);
    // The phone takes its next client a moment after the last one left; a driver
    // opens its interface again at once.
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY && attempt < 20;
         ++attempt) {
        ::WaitNamedPipeW(path, 100);
        handle = ::CreateFileW(path, access, share, security, creation, flags, model);
    }
    if (handle != INVALID_HANDLE_VALUE) {
        // A client end opens in byte read mode; message mode makes each ReadFile return one whole
        // answer, as the driver delivers one transfer at a time.
        DWORD mode = PIPE_READMODE_MESSAGE;
        ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    }
    return handle;
}

// GetOverlappedResult reads Internal as the transfer's status; while it holds this pending value
// the call waits on hEvent.
constexpr ULONG_PTR kStatusPending = 0x00000103;
// Stored by the cancel thread, so GetOverlappedResult then reports the transfer as aborted.
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

// Marks the OVERLAPPED pending with nothing behind it; only a cancel thread of SimCancelIoEx ever
// finishes it.
BOOL Stall(LPOVERLAPPED overlapped) {
    overlapped->Internal = kStatusPending;
    overlapped->InternalHigh = 0;
    ::SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI SimReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    // Read on every call, so a test can start stalling in the middle of a session.
    if (g_cable->stallReads) return Stall(overlapped);
    return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL WINAPI SimWriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (g_cable->stallWrites) return Stall(overlapped);
    return ::WriteFile(file, buffer, size, written, overlapped);
}

// A stalled transfer's cancel finishes a while later, as a driver's does.
BOOL WINAPI SimCancelIoEx(HANDLE file, LPOVERLAPPED overlapped) {
    // Only a transfer still marked pending is handled here; anything else goes to the system's
    // CancelIoEx.
    if (overlapped == nullptr || overlapped->Internal != kStatusPending) return ::CancelIoEx(file, overlapped);
    ++g_cable->cancels;
    // Counted, but nothing will ever finish the transfer, so the transport must stop waiting on
    // its own.
    if (g_cable->cancelNever) return TRUE;
    std::lock_guard<std::mutex> hold(g_cable->lock);
    // The thread keeps the caller's OVERLAPPED pointer and writes into it after the delay, which
    // is why the transport may not free it before the cancel has finished.
    g_cable->cancelThreads.emplace_back([overlapped] {
        ::Sleep(g_cable->cancelDelayMs);
        {
            std::lock_guard<std::mutex> inner(g_cable->lock);
            // Stamped under the lock and before the status changes, so the test can never see the
            // transfer finished without the stamp.
            g_cable->cancelFinished = Clock::now();
        }
        overlapped->InternalHigh = 0;
        overlapped->Internal = kStatusCancelled;
        ::SetEvent(overlapped->hEvent);
    });
    return TRUE;
}

// Only HKEY_LOCAL_MACHINE is searched, and `size` must point at the buffer's byte count; a short
// buffer gets ERROR_MORE_DATA with the needed size, terminator included.
LSTATUS WINAPI SimRegGetValue(HKEY root, LPCWSTR key, LPCWSTR value, DWORD, LPDWORD type, PVOID data, LPDWORD size) {
    if (root != HKEY_LOCAL_MACHINE) return ERROR_FILE_NOT_FOUND;
    const auto found = g_cable->registry.find(std::wstring(key) + L"|" + value);
    if (found == g_cable->registry.end()) return ERROR_FILE_NOT_FOUND;
    const DWORD bytes = static_cast<DWORD>((found->second.size() + 1) * sizeof(wchar_t));
    if (type) *type = REG_SZ;
    if (*size < bytes) {
        *size = bytes;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, found->second.c_str(), bytes);
    *size = bytes;
    return ERROR_SUCCESS;
}

// The whole version resource is just the fixed information, so SimVerQueryValue can return a
// pointer into the caller's block.
struct TVersionBlock {
    VS_FIXEDFILEINFO info;
};

DWORD WINAPI SimGetFileVersionInfoSize(LPCWSTR path, LPDWORD) {
    const std::wstring name(path);
    // 18 is the length of "\drivers\nmwcd.sys", so only a path ending in that file name counts, in
    // this exact case.
    const bool driver = name.size() > 18 && name.compare(name.size() - 18, 18, L"\\drivers\\nmwcd.sys") == 0;
    // A size of 0 tells the caller there is no version data.
    return g_cable->driverFile && driver ? sizeof(TVersionBlock) : 0;
}

BOOL WINAPI SimGetFileVersionInfo(LPCWSTR, DWORD, DWORD size, LPVOID data) {
    if (!g_cable->driverFile || size < sizeof(TVersionBlock)) return FALSE;
    auto* block = static_cast<TVersionBlock*>(data);
    block->info = VS_FIXEDFILEINFO{};
    // The fixed-info signature that readers check before trusting the block.
    block->info.dwSignature = 0xFEEF04BD;
    block->info.dwFileVersionMS = MAKELONG(27, 7);   // 7.27
    block->info.dwFileVersionLS = MAKELONG(0, 1);    // 1.0
    return TRUE;
}

BOOL WINAPI SimVerQueryValue(LPCVOID block, LPCWSTR sub, LPVOID* value, PUINT length) {
    // Only the root block "\" is served; every other query fails.
    if (wcscmp(sub, L"\\") != 0) return FALSE;
    *value = &static_cast<TVersionBlock*>(const_cast<void*>(block))->info;
    *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

// Positional, so the entries must follow TNokiaDeviceCalls' field order; the overlapped-result
// wait, handle closing and system folder lookup are the system's own.
const TNokiaDeviceCalls kSimCalls = {
    &SimGetClassDevs,   &SimEnumDeviceInfo, &SimGetDeviceRegistryProperty, &SimEnumDeviceInterfaces,
    &SimGetDeviceInterfaceDetail, &SimDestroyDeviceInfoList, &SimGetChild, &SimGetSibling,
    &SimGetDeviceId,    &SimGetDevNodeStatus, &SimCreateFile, &SimReadFile,
    &SimWriteFile,      &::GetOverlappedResult, &SimCancelIoEx, &::CloseHandle,
    &SimRegGetValue,    &::GetSystemDirectoryW, &SimGetFileVersionInfoSize, &SimGetFileVersionInfo,
    &SimVerQueryValue,
};

// ---------------------------------------------------------------------------
// The phones behind the pipes.

// Serves one pipe: each message is a request for the phone in memory, whose whole
// answer goes back as one message. A silent phone reads and never answers.
class TPipePhone {
public:
    // One instance only, message mode both ways with 64 KiB buffers; serving starts at once on its
    // own thread.
    TPipePhone(const std::wstring& name, bool silent) : name_(name), silent_(silent) {
        pipe_ = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
        EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
        // Started after pipe_ is set, since Serve reads it.
        thread_ = std::thread([this] { Serve(); });
    }
    ~TPipePhone() { Stop(); }

    // Ends the serving once the clients have gone: connects a last client of its
    // own to end the server's wait for the next one.
    void Stop() {
        // Set first, so Serve ends after its current client instead of waiting for the next one.
        stopping_ = true;
        if (thread_.joinable()) {
            // Serve may be blocked in ConnectNamedPipe; each poke connects and closes, ending that
            // wait. With one instance, a poke fails while a real client is still connected, so the
            // loop waits until the client leaves.
            while (!done_) {
                HANDLE poke = ::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                            nullptr);
                if (poke != INVALID_HANDLE_VALUE) ::CloseHandle(poke);
                ::Sleep(10);
            }
            thread_.join();
        }
        // Closed only after the join, so Serve never uses a closed handle.
        if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    // The phone in memory that answers; tests fill its folders before connecting and read them
    // after Stop.
    TUsbPacketPhone phone;
    // Every message read, answered or not, so a silent phone still shows what reached it.
    std::atomic<int> requests{0};

private:
    // One client after another until stopped.
    void Serve() {
        // Matches the pipe's buffers; a message longer than this makes ReadFile fail, which ends
        // that client.
        std::vector<uint8_t> buffer(65536);
        while (pipe_ != INVALID_HANDLE_VALUE && !stopping_) {
            // ERROR_PIPE_CONNECTED means a client got in before the wait began and counts as
            // connected.
            if (!::ConnectNamedPipe(pipe_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) break;
            for (;;) {
                DWORD got = 0;
                // Fails once the client closes its end, which ends this client.
                if (!::ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) break;
                ++requests;
                // Reads and counts without answering, so the client's read runs to its time-out.
                if (silent_) continue;
                // The whole message is one request; an empty answer sends nothing back.
                const Bytes answer = phone.Exchange(Bytes(buffer.begin(), buffer.begin() + got));
                DWORD written = 0;
                if (!answer.empty() &&
                    !::WriteFile(pipe_, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr))
                    break;
            }
            ::DisconnectNamedPipe(pipe_);
        }
        // Set only after the last disconnect; Stop keeps poking until it sees this.
        done_ = true;
    }

    std::wstring name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    bool silent_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Two phones and a cable with nothing to talk to:
//   1000 "Nokia 6230 USB Phone Parent": OBEX 1001 (silent) and 1002, modem 1003, IF_OTH 1004
//   2000 (description only) "Nokia 3110c USB Phone Parent": CDC modem 2001
//   3000 "Nokia Mass USB Phone Parent": IF_LC 3001 only
struct TSimFixture : ::testing::Test {
    // Reached by the simulated calls through g_cable for the length of one test.
    TSimCable cable;
    std::unique_ptr<TPipePhone> silent;
    std::unique_ptr<TPipePhone> phone;

    void SetUp() override {
        // Set before anything else, so discovery in any test sees this cable.
        g_cable = &cable;
        // Copies each device into the map under its own node number.
        auto add = [this](TSimDevice device) { cable.devices[device.devInst] = device; };
        add({1000, L"USB\\VID_0421&PID_0400\\5&1", L"Nokia 6230 USB Phone Parent", L"", {1001, 1002, 1003, 1004}, L""});
        add({1001, L"USB\\VID_0421&PID_0400&IF_OBX_1\\6&1", L"", L"", {}, PipeName(L"silent")});
        add({1002, L"USB\\VID_0421&PID_0400&IF_OBX_2\\6&2", L"", L"", {}, PipeName(L"phone")});
        add({1003, L"USB\\VID_0421&PID_0400&IF_ATC\\6&3", L"", L"", {}, L""});
        add({1004, L"USB\\VID_0421&PID_0400&IF_OTH\\6&4", L"", L"", {}, L""});
        add({2000, L"USB\\VID_0421&PID_0500\\5&2", L"", L"Nokia 3110c USB Phone Parent", {2001}, L""});
        add({2001, L"USB\\VID_0421&PID_0500&CDC_MODEM\\6&5", L"", L"", {}, L""});
        add({3000, L"USB\\VID_0421&PID_0600\\5&3", L"Nokia Mass USB Phone Parent", L"", {3001}, L""});
        add({3001, L"USB\\VID_0421&PID_0600&IF_LC\\6&6", L"", L"", {}, L""});
        // Discovery is offered the parents in this order; the discovery test expects 1000 and 2000
        // in this order and no record for 3000.
        cable.parents = {1000, 2000, 3000};
        // Only 1001 and 1002 are in the OBEX class; their device paths name the two pipes served
        // below.
        cable.obexInterfaces = {1001, 1002};
        // Both pipes exist before any test runs, so opening either interface finds a server.
        silent = std::make_unique<TPipePhone>(PipeName(L"silent"), true);
        phone = std::make_unique<TPipePhone>(PipeName(L"phone"), false);
    }
    void TearDown() override {
        // Phones stop first, then cancel threads are joined, and only then is g_cable cleared,
        // since those threads still read it.
        silent.reset();
        phone.reset();
        for (std::thread& t : cable.cancelThreads) t.join();
        g_cable = nullptr;
    }

    // The first record, or a default one after a logged failure when discovery found none.
    TNokiaCableRecord FirstCable() {
        const std::vector<TNokiaCableRecord> cables = FindNokiaCables(kSimCalls);
        EXPECT_FALSE(cables.empty());
        return cables.empty() ? TNokiaCableRecord{} : cables.front();
    }
};

// A client on the cable's transport over the simulated driver.
struct TUsbClient {
    // Declared before the client, so it is destroyed after the client and the transport the client
    // owns, which keeps a reference to it.
    TWin32NokiaUsbDriver driver{kSimCalls};
    TOBEXClient client;
    // Not owning: the client owns the transport after SetTransport.
    TOBEXTransportNokiaUSB* transport = nullptr;

    TUsbClient(const TNokiaCableRecord& record, uint32_t timeoutMs,
               TOBEXService service = OBEXService_FolderBrowsing) {
        client.SetService(service);
        // The record and service are set while the transport is still reachable here, before
        // ownership moves to the client.
        auto owned = std::make_unique<TOBEXTransportNokiaUSB>(&client, driver);
        transport = owned.get();
        transport->SetCableRecord(record);
        transport->SetService(service);
        client.SetTransport(std::move(owned));
        client.SetTimeout(timeoutMs);
    }
    // Closes the interface's handle, so the pipe's server can take the next client.
    ~TUsbClient() { transport->Disconnect(); }
};

// Whole milliseconds on the steady clock, for the tests' time bounds.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST_F(TSimFixture, DiscoveryReadsTheDeviceTreeIntoCableRecords) {
    const std::vector<TNokiaCableRecord> cables = FindNokiaCables(kSimCalls);
    ASSERT_EQ(cables.size(), 2u);
    TNokiaCableRecord first;
    // The expected name is the parent's name up to "USB Phone Parent", keeping the trailing space.
    first.phoneName = "Nokia 6230 ";
    first.obexCount = 2;
    // Four slots; unused ones stay 0.
    first.obexInterfaces = {1001, 1002, 0, 0};
    first.modemInterface = 1003;
    first.otherInterface = 1004;
    EXPECT_EQ(cables[0], first);
    TNokiaCableRecord second;
    second.phoneName = "Nokia 3110c ";   // from the description: no friendly name
    second.modemInterface = 2001;
    EXPECT_EQ(cables[1], second);
}

// Connect through the second OBEX interface, list, Get and Put: the bytes arrive
// as they left.
TEST_F(TSimFixture, SessionListsGetsAndPutsByteIdentical) {
    std::string picture(20000, '\0');
    // 131 is odd, so the pattern repeats only every 256 bytes and a lost or shifted chunk changes
    // the bytes.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 131 % 256);
    phone->phone.Phone().Root.AddFolder(u"Gallery").AddFile(u"photo.jpg", picture);
    std::string upload(15000, '\0');
    // The modulo binds first: byte i is 255 - (i * 7 % 256), so byte 1 is 248.
    for (size_t i = 0; i < upload.size(); ++i) upload[i] = static_cast<char>(255 - i * 7 % 256);

    {
        // The scope ends the client before the phone is stopped below.
        TUsbClient usb(FirstCable(), 5000);
        ASSERT_EQ(usb.transport->Connect(), 0);
        // Expected: the silent 1001 is passed over for 1002.
        EXPECT_EQ(usb.transport->ChosenInterface(), 1002u);
        // 0xA0 is the OBEX Success response code.
        ASSERT_EQ(usb.client.Connect(0x0400, ""), 0xA0);
        ASSERT_EQ(usb.client.ChangeFolder(u"Gallery", true), 0xA0);
        TMemoryStream listing;
        ASSERT_EQ(usb.client.GetFolderListingRaw(listing), 0xA0);
        const std::string xml(listing.Data().begin(), listing.Data().end());
        EXPECT_NE(xml.find("photo.jpg"), std::string::npos) << xml;

        TMemoryStream got;
        ASSERT_EQ(usb.client.GetObject(u"photo.jpg", got, nullptr, nullptr), 0xA0);
        EXPECT_TRUE(std::string(got.Data().begin(), got.Data().end()) == picture);

        TMemoryStream sent;
        sent.Data().assign(upload.begin(), upload.end());
        ASSERT_EQ(usb.client.PutStream(sent, nullptr, {}, nullptr, u"new.bin"), 0xA0);
        EXPECT_EQ(usb.client.Disconnect(), 0xA0);
    }
    // Stop returns only after the server thread ends, so the phone's tree is read without racing
    // it.
    phone->Stop();   // the client closed its end: the phone has all it was sent
    const TPhoneNode* stored = phone->phone.Phone().Root.Find(u"Gallery/new.bin");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->Data == upload);
    // The silent interface was never written to.
    EXPECT_EQ(silent->requests.load(), 0);
}

// Nobody answers on the interface: the OBEX connect fails at its time-out, not later.
TEST_F(TSimFixture, ConnectToNobodyFailsWithinItsTimeout) {
    TNokiaCableRecord record = FirstCable();
    // Limits the transport to the first listed OBEX interface.
    record.obexCount = 1;   // the first interface only: the silent one
    TUsbClient usb(record, 1500);
    ASSERT_EQ(usb.transport->Connect(), 0);
    EXPECT_EQ(usb.transport->ChosenInterface(), 1001u);
    const auto start = Clock::now();
    // The silent phone takes the CONNECT but never answers.
    EXPECT_NE(usb.client.Connect(0x0400, ""), 0xA0);
    const int64_t waited = MillisecondsSince(start);
    // Between 1300 and 4000 ms, around the 1500 ms time-out.
    EXPECT_GE(waited, 1300);
    EXPECT_LT(waited, 4000);
    // Exactly one request: the CONNECT was not sent again.
    EXPECT_EQ(silent->requests.load(), 1);
}

// Cases share the fixture, so their changes add up: once the third case drops the phone it stays
// gone for the fourth.
TEST_F(TSimFixture, RefusalsAndOpenFailures) {
    const struct {
        const char* name;
        TOBEXService service;
        bool dropPhone;          // the OBEX interface is listed but nobody serves it
        bool hideInterfaces;     // the OBEX interface class lists nothing
        OBEXResult result;
    } cases[] = {
        {"object push refused", OBEXService_ObjectPush, false, false, OBEXResult_ServiceNotExist},
        {"PC Suite carried", OBEXService_NokiaPCCS, false, false, 0},
        {"interface gone: device does not exist", OBEXService_FolderBrowsing, true, false, OBEXResult_DeviceNotExist},
        {"no interface listed", OBEXService_FolderBrowsing, false, true, OBEXResult_DeviceNotExist},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping the phone closes its pipe, so opening interface 1002 fails.
        if (c.dropPhone) phone.reset();
        // Reset each case, so only the fourth case hides both interfaces.
        cable.obexInterfaces = c.hideInterfaces ? std::vector<DWORD>{} : std::vector<DWORD>{1001, 1002};
        TUsbClient usb(FirstCable(), 2000, c.service);
        const auto start = Clock::now();
        EXPECT_EQ(usb.transport->Connect(), c.result);
        // A refusal must come well before the 2000 ms time-out.
        EXPECT_LT(MillisecondsSince(start), 1000);
        EXPECT_EQ(usb.transport->IsConnected(), c.result == 0);
    }
}

// A stalled write or read ends at the time-out, and only after the driver has
// finished the cancel: until then the transfer's buffer must stay.
TEST_F(TSimFixture, StalledTransferReturnsOnlyAfterItsCancelFinished) {
    // A fresh client per pass: first a stalled write, then a stalled read.
    for (const bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        TUsbClient usb(FirstCable(), 800);
        ASSERT_EQ(usb.transport->Connect(), 0);
        (write ? cable.stallWrites : cable.stallReads) = true;
        // Reset, so the check below counts this transfer's cancel only.
        cable.cancels = 0;
        const auto start = Clock::now();
        // A bare GET: opcode 0x83 and a length of 3, the header alone.
        const uint8_t request[] = {0x83, 0x00, 0x03};
        std::vector<uint8_t> answer(65535);
        const int32_t result = write ? usb.transport->WriteRaw(request, 3)
                                     : usb.transport->ReceiveResponse(answer.data());
        const auto returned = Clock::now();
        // The expected results differ: a stalled write gives OBEXResult_Timeout, a stalled read
        // -1.
        EXPECT_EQ(result, write ? OBEXResult_Timeout : -1);
        EXPECT_EQ(cable.cancels.load(), 1);
        // 800 ms time-out plus at least 250 of the 300 ms cancel delay; an earlier return would
        // mean the transport stopped waiting before the cancel finished.
        EXPECT_GE(MillisecondsSince(start), 800 + 250);
        EXPECT_LT(MillisecondsSince(start), 5000);
        {
            std::lock_guard<std::mutex> hold(cable.lock);
            // The cancel must have finished, and no later than the moment the call returned.
            EXPECT_TRUE(cable.cancelFinished != Clock::time_point{} && cable.cancelFinished <= returned);
            // Cleared for the next pass.
            cable.cancelFinished = Clock::time_point{};
        }
        // A cancel that finishes keeps the session.
        EXPECT_TRUE(usb.transport->IsConnected());
        cable.stallWrites = cable.stallReads = false;
    }
}

// A cancel the driver never finishes: the session ends, within a bounded time.
TEST_F(TSimFixture, CancelThatNeverFinishesEndsTheSessionInBoundedTime) {
    TUsbClient usb(FirstCable(), 500);
    ASSERT_EQ(usb.transport->Connect(), 0);
    cable.stallWrites = true;
    cable.cancelNever = true;
    const auto start = Clock::now();
    const uint8_t request[] = {0x83, 0x00, 0x03};
    EXPECT_EQ(usb.transport->WriteRaw(request, 3), OBEXResult_Timeout);
    // Time-out, the transport's own cancel wait, and 4000 ms of slack.
    EXPECT_LT(MillisecondsSince(start), 500 + NokiaUsbCancelWaitMs + 2000 + 2000);
    EXPECT_FALSE(usb.transport->IsConnected());
    cable.stallWrites = false;
}

TEST_F(TSimFixture, PulledCableEndsTheSession) {
    TUsbClient usb(FirstCable(), 2000);
    ASSERT_EQ(usb.transport->Connect(), 0);
    ASSERT_EQ(usb.client.Connect(0x0400, ""), 0xA0);
    // While the cable is present, a device notice keeps the session.
    usb.transport->DeviceChanged();
    EXPECT_TRUE(usb.transport->IsConnected());
    cable.unplugged = true;
    // Now every node fails its status check.
    usb.transport->DeviceChanged();
    EXPECT_FALSE(usb.transport->IsConnected());
}

// The cable pulled while a read waits for the phone: the window thread's device
// notice ends the read at its next poll, not at the time-out, with the driver's
// transfer cancelled first.
TEST_F(TSimFixture, CablePulledDuringAReadEndsItAtOnce) {
    TUsbClient usb(FirstCable(), 10000);
    ASSERT_EQ(usb.transport->Connect(), 0);
    ASSERT_EQ(usb.client.Connect(0x0400, ""), 0xA0);
    cable.stallReads = true;
    cable.cancels = 0;
    // Plays the window thread: pulls the cable 300 ms into the read and sends the device notice.
    std::thread window([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cable.unplugged = true;
        usb.transport->DeviceChanged();
    });
    const auto start = Clock::now();
    std::vector<uint8_t> answer(65535);
    const int32_t result = usb.transport->ReceiveResponse(answer.data());
    const int64_t waited = MillisecondsSince(start);
    window.join();
    EXPECT_LT(result, 0);
    // Not before the pull at 300 ms, allowing 50 ms for timer spread.
    EXPECT_GE(waited, 250);
    // Far below the 10000 ms time-out.
    EXPECT_LT(waited, 3000) << "the read waited for its time-out";
    EXPECT_EQ(cable.cancels.load(), 1);
    EXPECT_FALSE(usb.transport->IsConnected());
    cable.stallReads = false;
}

// Expected order: the installer's key, then the PC Suite key, then the driver file, else no
// version.
TEST_F(TSimFixture, DriverVersionFromTheInstallerThePcSuiteKeyOrTheDriverFile) {
    const std::wstring installer =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\"
        L"11DD28868B33AED43850E767B57FB43D\\InstallProperties|DisplayVersion";
    const std::wstring pcSuite = L"SOFTWARE\\PC Connectivity Solution\\Configurations\\Nokia|CableDriverVersion";
    const struct {
        const char* name;
        std::map<std::wstring, std::wstring> registry;
        bool file;
        std::optional<std::wstring> version;
    } cases[] = {
        {"installer first", {{installer, L"7.1.182.0"}, {pcSuite, L"6.83"}}, true, L"7.1.182.0"},
        {"then PC Suite", {{pcSuite, L"6.83"}}, true, L"6.83"},
        {"then the driver file", {}, true, L"7.27.1.0"},
        {"none", {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cable.registry = c.registry;
        cable.driverFile = c.file;
        EXPECT_EQ(CableDriverVersion(kSimCalls), c.version);
    }
}

}  // namespace
