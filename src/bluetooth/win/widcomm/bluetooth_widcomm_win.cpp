/*
 * Binds the Widcomm stack in one of two ways. On 32-bit Windows, a wrapper library beside the
 * program is chosen by the file version of the stack's WidcommSdk.dll, loaded, and its exports are
 * called directly through TLibraryBackend. On 64-bit Windows, Wrenhost.exe is started beside the
 * program, and THostProcessBackend forwards each call to a backend built by CreateHostBackend over
 * PipeExchange, which sends one request message and reads one reply message per connection. Before
 * anything is sent, both modes of pipe access check the pipe server's process id against the
 * started host. LoadWidcommStack picks the mode, fills `why` on each failure path, and wraps the
 * backend in TBluetoothStackBTWC.
 */
#include "common/win32_api.h"

#include "bluetooth/win/widcomm/bluetooth_widcomm_win.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "widcomm/wrenhost_dispatch.h"

namespace {

// StartWidcommHost, ServedBy and PipeExchange all open this one name, and each checks the server
// process id, because any process could create a pipe under it.
constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\wrenhost";
// Bounds only the open-retry loop in PipeExchange; the wait for the reply uses the caller's
// timeoutMs instead.
constexpr DWORD kPipeOpenWaitMs = 15000;   // the host's default pipe time-out

// ---------------------------------------------------------------------------
// Library mode

using TInitialize = void*(WINAPI*)();
using TFinalize = int(WINAPI*)(void*);
using TStackStatus = int(WINAPI*)(void*, int*);
using TRadioInfo = int(WINAPI*)(void*, TBluetoothRadioInfo*);
using TStackCall = int(WINAPI*)(void*);
using TStartInquiry = int(WINAPI*)(void*, TBluetoothDeviceList*);
using TAuthenticate = int(WINAPI*)(void*, const TBluetoothAddress*, const char*);
using TRemove = int(WINAPI*)(void*, const TBluetoothAddress*);
using TQueryServices = int(WINAPI*)(void*, const TBluetoothAddress*, TBluetoothServiceList*, const GUID*);
using TRemembered = int(WINAPI*)(TBluetoothDeviceList*, int);
using TPortCreate = void*(WINAPI*)();
using TPortCall = int(WINAPI*)(void*);
using TPortConnect = int(WINAPI*)(void*, const TBluetoothAddress*, const GUID*, uint8_t, uint16_t, int);
using TPortRead = int(WINAPI*)(void*, void*, int);
using TPortWrite = int(WINAPI*)(void*, const void*, int);

// Copies field by field with no byte reordering; the eight Data4 bytes are copied raw.
GUID ToWinGuid(const TGuid& guid) {
    GUID result;
    result.Data1 = guid.Data1;
    result.Data2 = guid.Data2;
    result.Data3 = guid.Data3;
    std::memcpy(result.Data4, guid.Data4, 8);
    return result;
}

// Owns the loaded wrapper module and the stack handle that InitializeBtIf returns; every stack
// call except RememberedDevices needs Open to have succeeded first.
class TLibraryBackend final : public TWidcommBackend {
public:
    explicit TLibraryBackend(HMODULE module) : module_(module) {}
    // Only the module is released here; stack_ is finalized by Close alone.
    ~TLibraryBackend() override {
        if (module_ != nullptr) ::FreeLibrary(module_);
    }

    // False when any export is missing: a half-bound library is no stack.
    bool Bind() {
        // The && chain stops at the first missing export and leaves the later pointers null;
        // LoadWidcommLibrary then drops the backend, and its destructor frees the module.
        return BindOne(initialize_, "InitializeBtIf") && BindOne(finalize_, "FinalizeBtIf") &&
               BindOne(status_, "GetStackStatus") && BindOne(radio_, "GetRadioInfo") &&
               BindOne(stopInquiry_, "StopInquiryDevice") && BindOne(startInquiry_, "StartInquiryDevice") &&
               BindOne(inquiryRunning_, "InquiryInProgress") && BindOne(authenticate_, "AuthenticateDevice") &&
               BindOne(remove_, "RemoveDevice") && BindOne(services_, "QueryServices") &&
               BindOne(portCreate_, "RfComm_Create") && BindOne(portDestroy_, "RfComm_Destroy") &&
               BindOne(portConnect_, "RfComm_Connect") && BindOne(portClose_, "RfComm_Close") &&
               BindOne(portState_, "RfComm_GetConnectionState") && BindOne(portWrite_, "RfComm_Write") &&
               BindOne(portRead_, "RfComm_Read") && BindOne(portBuffered_, "RfComm_GetBuffer") &&
               BindOne(remembered_, "GetDiscoveredDevicesFromRegistry");
    }

    // A TLibraryBackend is handed out only after LoadLibraryW and Bind have both succeeded.
    bool IsLoaded() const override { return true; }
    // Calling Open again reuses the existing handle instead of initializing twice; a null result
    // from InitializeBtIf leaves the backend closed.
    bool Open() override {
        if (stack_ == nullptr) stack_ = initialize_();
        return stack_ != nullptr;
    }
    // Finalizes at most once and then clears the handle, so a repeated Close does nothing.
    void Close() override {
        if (stack_ != nullptr) finalize_(stack_);
        stack_ = nullptr;
    }
    bool IsOpen() const override { return stack_ != nullptr; }
    // Both the call's return value and the status it writes must be 1; a closed backend is
    // reported as not ready without calling the export.
    bool StackReady() override {
        int status = 0;
        return stack_ != nullptr && status_(stack_, &status) == 1 && status == 1;
    }
    // Reads the fixed file version of WidcommSdk.dll in the system folder, not the wrapper's
    // version; a size of 0 means there is no file or no version resource.
    bool Version(TBluetoothVersion& version) override {
        wchar_t path[MAX_PATH] = {};
        if (::GetSystemDirectoryW(path, MAX_PATH) == 0) return false;
        std::wstring file = std::wstring(path) + L"\\WidcommSdk.dll";
        DWORD ignored = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
        if (size == 0) return false;
        std::vector<uint8_t> info(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!::GetFileVersionInfoW(file.c_str(), 0, size, info.data()) ||
            !::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
            return false;
        version = BluetoothVersionFromFileVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        return true;
    }
    bool RadioInfo(TBluetoothRadioInfo& radio) override { return stack_ != nullptr && radio_(stack_, &radio) == 1; }
    // For this export, 0 means success, while the radio, stop and inquiry-running exports signal
    // success with 1.
    bool StartInquiry(TBluetoothDeviceList* list) override {
        return stack_ != nullptr && startInquiry_(stack_, list) == 0;
    }
    // The library writes discovered devices straight into the list given to StartInquiry, so
    // NewDevices has nothing to copy and returns 0.
    bool FillsListItself() const override { return true; }
    bool ThroughHost() const override { return false; }
    int32_t NewDevices(int32_t, TBluetoothDeviceInfo*, int32_t) override { return 0; }
    bool InquiryRunning() override { return stack_ != nullptr && inquiryRunning_(stack_) == 1; }
    bool StopInquiry() override { return stack_ != nullptr && stopInquiry_(stack_) == 1; }
    // Calls the export without the stack handle, so this works before Open.
    int32_t RememberedDevices(TBluetoothDeviceList& list) override { return remembered_(&list, 0); }
    int32_t Pair(TBluetoothAddress address, const std::string& pin) override {
        if (stack_ == nullptr) return 1167;
        // The buffer is zero-filled and holds 17 chars, while at most 16 are copied, so the PIN
        // always ends in a NUL; a 20-character PIN is cut to its first 16.
        char field[17] = {};
        std::memcpy(field, pin.data(), std::min<size_t>(pin.size(), 16));
        return authenticate_(stack_, &address, field);
    }
    int32_t QueryServices(TBluetoothAddress address, TBluetoothServiceList& services,
                          const TGuid* serviceClass) override {
        if (stack_ == nullptr) return -1;
        // With no service class, a null filter is passed; otherwise the converted GUID lives in
        // `filter` for the length of the call.
        const GUID filter = serviceClass ? ToWinGuid(*serviceClass) : GUID{};
        return services_(stack_, &address, &services, serviceClass ? &filter : nullptr);
    }
    // The library's port pointer travels as an opaque intptr_t, and Port casts it back on every
    // call.
    intptr_t PortCreate() override { return reinterpret_cast<intptr_t>(portCreate_()); }
    int32_t PortConnect(intptr_t port, TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel,
                        uint16_t frameSize, int32_t timeoutMs) override {
        const GUID guid = ToWinGuid(serviceClass);
        return portConnect_(Port(port), &address, &guid, channel, frameSize, timeoutMs);
    }
    int32_t PortState(intptr_t port) override { return portState_(Port(port)); }
    int32_t PortClose(intptr_t port) override { return portClose_(Port(port)); }
    int32_t PortDestroy(intptr_t port) override { return portDestroy_(Port(port)); }
    int32_t PortBuffered(intptr_t port) override { return portBuffered_(Port(port)); }
    int32_t PortRead(intptr_t port, uint8_t* buffer, int32_t length) override {
        return portRead_(Port(port), buffer, length);
    }
    int32_t PortWrite(intptr_t port, const uint8_t* data, int32_t length) override {
        return portWrite_(Port(port), data, length);
    }

private:
    // GetProcAddress returns FARPROC; the cast goes through void* to the exact typed pointer for
    // the export.
    template <typename T>
    bool BindOne(T& pointer, const char* name) {
        pointer = reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        return pointer != nullptr;
    }
    static void* Port(intptr_t port) { return reinterpret_cast<void*>(port); }

    HMODULE module_;
    // Null means closed, and each stack call tests it first.
    void* stack_ = nullptr;
    TInitialize initialize_ = nullptr;
    TFinalize finalize_ = nullptr;
    TStackStatus status_ = nullptr;
    TRadioInfo radio_ = nullptr;
    TStackCall stopInquiry_ = nullptr;
    TStartInquiry startInquiry_ = nullptr;
    TStackCall inquiryRunning_ = nullptr;
    TAuthenticate authenticate_ = nullptr;
    TRemove remove_ = nullptr;
    TQueryServices services_ = nullptr;
    TRemembered remembered_ = nullptr;
    TPortCreate portCreate_ = nullptr;
    TPortCall portDestroy_ = nullptr;
    TPortConnect portConnect_ = nullptr;
    TPortCall portClose_ = nullptr;
    TPortCall portState_ = nullptr;
    TPortWrite portWrite_ = nullptr;
    TPortRead portRead_ = nullptr;
    TPortCall portBuffered_ = nullptr;
};

// ---------------------------------------------------------------------------
// Host mode

// One exchange on a connection of its own: the request as one message, the reply
// as one message within the time-out. Only the started host's pipe is used.
bool PipeExchange(DWORD hostProcess, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                  uint32_t timeoutMs) {
    // Retries the open until it succeeds or kPipeOpenWaitMs passes. When every instance is busy it
    // waits up to 100 ms for a free one; otherwise the pipe is not there yet and it sleeps 10 ms.
    // The unsigned tick difference stays correct across GetTickCount wrap-around.
    HANDLE pipe = INVALID_HANDLE_VALUE;
    const DWORD start = ::GetTickCount();
    for (;;) {
        // Overlapped mode makes the reply wait time-limited; SECURITY_IDENTIFICATION lets the
        // server identify the client but not impersonate it.
        pipe = ::CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        if (::GetTickCount() - start >= kPipeOpenWaitMs) return false;
        if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(kPipeName, 100);
        else ::Sleep(10);
    }
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &server) || server != hostProcess) {
        // Someone else's pipe under the host's name: never send it a request (or a PIN).
        ::CloseHandle(pipe);
        return false;
    }
    // TransactNamedPipe needs the message read mode, and the host reads each message as one
    // request.
    DWORD mode = PIPE_READMODE_MESSAGE;
    bool ok = ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != 0;
    // The reply buffer holds a header plus the largest reply payload; a longer reply makes the
    // exchange fail.
    std::vector<uint8_t> answer(kHostHeaderSize + kHostMaxReplyData);
    DWORD got = 0;
    OVERLAPPED overlapped{};
    // Manual-reset and unsignalled, so WaitForSingleObject sees the completion of this one
    // transaction.
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ok && overlapped.hEvent != nullptr) {
        // The whole request is one message: the host takes each message as one request.
        if (!::TransactNamedPipe(pipe, const_cast<uint8_t*>(request.data()), static_cast<DWORD>(request.size()),
                                 answer.data(), static_cast<DWORD>(answer.size()), &got, &overlapped)) {
            // A synchronous success already set `got`. On a time-out the I/O is cancelled, and up
            // to 1 s is given for the cancellation to land, so the overlapped structure and
            // `answer` are not written after the function returns.
            if (::GetLastError() != ERROR_IO_PENDING) {
                ok = false;
            } else if (::WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
                ::CancelIo(pipe);
                ::WaitForSingleObject(overlapped.hEvent, 1000);
                ok = false;
            } else {
                ok = ::GetOverlappedResult(pipe, &overlapped, &got, FALSE) != 0;
            }
        }
    } else {
        ok = false;
    }
    if (overlapped.hEvent != nullptr) ::CloseHandle(overlapped.hEvent);
    ::CloseHandle(pipe);
    if (!ok) return false;
    // Only the `got` bytes the host actually sent become the reply.
    reply.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(got));
    return true;
}

// Owns the host's process handle and forwards each call to the backend built over PipeExchange.
// That exchange is bound to the host's process id, so a pipe served by any other process fails
// every exchange.
class THostProcessBackend final : public TWidcommBackend {
public:
    THostProcessBackend(HANDLE process, DWORD processId)
        : process_(process), inner_(CreateHostBackend([processId](const std::vector<uint8_t>& request,
                                                                 std::vector<uint8_t>& reply, uint32_t timeoutMs) {
              return PipeExchange(processId, request, reply, timeoutMs);
          })) {}
    // The inner backend is released before the process handle is closed; closing the handle does
    // not end the host process.
    ~THostProcessBackend() override {
        inner_.reset();
        if (process_ != nullptr) ::CloseHandle(process_);
    }
    bool IsLoaded() const override { return true; }
    bool Open() override { return inner_->Open(); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool StackReady() override { return inner_->StackReady(); }
    bool Version(TBluetoothVersion& version) override { return inner_->Version(version); }
    bool RadioInfo(TBluetoothRadioInfo& radio) override { return inner_->RadioInfo(radio); }
    bool StartInquiry(TBluetoothDeviceList* list) override { return inner_->StartInquiry(list); }
    // Discovered devices come back through NewDevices(first, records, room) rather than being
    // written into the inquiry list.
    bool FillsListItself() const override { return false; }
    bool ThroughHost() const override { return true; }
    int32_t NewDevices(int32_t first, TBluetoothDeviceInfo* records, int32_t room) override {
        return inner_->NewDevices(first, records, room);
    }
    bool InquiryRunning() override { return inner_->InquiryRunning(); }
    bool StopInquiry() override { return inner_->StopInquiry(); }
    int32_t RememberedDevices(TBluetoothDeviceList& list) override { return inner_->RememberedDevices(list); }
    int32_t Pair(TBluetoothAddress address, const std::string& pin) override { return inner_->Pair(address, pin); }
    int32_t QueryServices(TBluetoothAddress address, TBluetoothServiceList& services,
                          const TGuid* serviceClass) override {
        return inner_->QueryServices(address, services, serviceClass);
    }
    intptr_t PortCreate() override { return inner_->PortCreate(); }
    int32_t PortConnect(intptr_t port, TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel,
                        uint16_t frameSize, int32_t timeoutMs) override {
        return inner_->PortConnect(port, address, serviceClass, channel, frameSize, timeoutMs);
    }
    int32_t PortState(intptr_t port) override { return inner_->PortState(port); }
    int32_t PortClose(intptr_t port) override { return inner_->PortClose(port); }
    int32_t PortDestroy(intptr_t port) override { return inner_->PortDestroy(port); }
    int32_t PortBuffered(intptr_t port) override { return inner_->PortBuffered(port); }
    int32_t PortRead(intptr_t port, uint8_t* buffer, int32_t length) override {
        return inner_->PortRead(port, buffer, length);
    }
    int32_t PortWrite(intptr_t port, const uint8_t* data, int32_t length) override {
        return inner_->PortWrite(port, data, length);
    }

private:
    HANDLE process_;
    std::unique_ptr<TWidcommBackend> inner_;
};

// True when the pipe's server is the process `processId`; the probe sends nothing.
bool ServedBy(DWORD processId) {
    // Opens without the overlapped flag because only the server id is read; no data is sent.
    HANDLE pipe = ::CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return false;
    ULONG server = 0;
    const bool ours = ::GetNamedPipeServerProcessId(pipe, &server) && server == processId;
    ::CloseHandle(pipe);
    return ours;
}

// A 64-bit build runs only on 64-bit Windows. A 32-bit build asks whether it runs under WOW64, and
// a failed IsWow64Process call counts as 32-bit.
bool Is64BitWindows() {
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
#endif
}

// The stack's kit library in the system folder, where the stack installs it. A
// 32-bit program on 64-bit Windows looks past the file-system redirection: the
// kit the host loads is the 64-bit one.
bool KitLibraryInstalled() {
    wchar_t system[MAX_PATH] = {};
    if (::GetSystemDirectoryW(system, MAX_PATH) == 0) return false;
    const std::wstring kit = std::wstring(system) + L"\\WidcommSdk.dll";
#ifdef _WIN64
    return ::GetFileAttributesW(kit.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    PVOID redirection = nullptr;
    // Redirection is restored only if it was turned off; if turning it off fails, the check sees
    // the redirected folder instead.
    const BOOL redirectionOff = ::Wow64DisableWow64FsRedirection(&redirection);
    const bool present = ::GetFileAttributesW(kit.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (redirectionOff) ::Wow64RevertWow64FsRedirection(redirection);
    return present;
#endif
}

}  // namespace

// Doubles the buffer while GetModuleFileNameW fills it completely, since a length equal to the
// size means the path was cut. The folder keeps its trailing separator, so "C:\App\prog.exe" gives
// "C:\App\". A path without any separator gives "" (npos + 1 is 0), as does a failed call.
std::wstring ProgramFolder() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            std::wstring full(path.data(), length);
            return full.substr(0, full.find_last_of(L"\\/") + 1);
        }
        path.resize(path.size() * 2);
    }
}

// If Bind fails, returning nullptr destroys the backend, and its destructor frees the module.
std::unique_ptr<TWidcommBackend> LoadWidcommLibrary(const std::wstring& path) {
    HMODULE module = ::LoadLibraryW(path.c_str());
    if (module == nullptr) return nullptr;
    auto backend = std::make_unique<TLibraryBackend>(module);
    if (!backend->Bind()) return nullptr;
    return backend;
}

std::unique_ptr<TWidcommBackend> StartWidcommHost(const std::wstring& folder, uint32_t waitMs) {
    // `folder` is expected to end in a separator, as ProgramFolder returns it.
    std::wstring host = folder + L"Wrenhost.exe";
    if (::GetFileAttributesW(host.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    // The quoted path becomes argv[0], so spaces in the folder do not split it.
    std::wstring command = L"\"" + host + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(host.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          folder.c_str(), &startup, &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    // Wait up to a deadline for the pipe that this host serves; a host that ends
    // meanwhile (a second copy refused, or a pipe someone else created first) ends
    // the wait at once.
    const DWORD start = ::GetTickCount();
    for (;;) {
        // Each round waits up to 50 ms for a free pipe instance, then confirms that this host is
        // the server; a pipe created by another process does not count.
        if (::WaitNamedPipeW(kPipeName, 50) && ServedBy(process.dwProcessId)) break;
        // A host that has already exited, or a deadline that has passed, ends the wait; the
        // process handle is closed because no backend will own it.
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 || ::GetTickCount() - start >= waitMs) {
            ::CloseHandle(process.hProcess);
            return nullptr;
        }
        ::Sleep(20);
    }
    // The backend takes ownership of the process handle; the thread handle was already closed.
    return std::make_unique<THostProcessBackend>(process.hProcess, process.dwProcessId);
}

// `why` is written only on the failure paths, so a successful load leaves it as the caller passed
// it.
std::unique_ptr<TBluetoothStackBTWC> LoadWidcommStack(std::string& why) {
    const std::wstring folder = ProgramFolder();
    std::unique_ptr<TWidcommBackend> backend;
    // A 64-bit Windows needs the out-of-process host; a 32-bit Windows loads a wrapper into this
    // process.
    if (Is64BitWindows()) {
        // Without the stack installed there is nothing for a host to serve: it is
        // not started at all.
        if (!KitLibraryInstalled()) {
            why = "the Widcomm stack's WidcommSdk.dll is not in the system folder";
            return nullptr;
        }
        backend = StartWidcommHost(folder);
        if (!backend) why = "Wrenhost.exe did not start beside the program or did not open its pipe";
    } else {
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring kit = std::wstring(system) + L"\\WidcommSdk.dll";
        DWORD ignored = 0;
        // Size 0 is checked first in the condition below, so the empty `info` is never passed to
        // GetFileVersionInfoW.
        const DWORD size = ::GetFileVersionInfoSizeW(kit.c_str(), &ignored);
        std::vector<uint8_t> info(size);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (size == 0 || !::GetFileVersionInfoW(kit.c_str(), 0, size, info.data()) ||
            !::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) {
            why = "the Widcomm stack's WidcommSdk.dll is not in the system folder";
            return nullptr;
        }
        const TBluetoothVersion version = BluetoothVersionFromFileVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        // An empty name means no wrapper exists for the installed stack version.
        const std::string wrapper = WidcommWrapperFor(version);
        if (wrapper.empty()) {
            why = "the Widcomm stack's WidcommSdk.dll has no usable version";
            return nullptr;
        }
        // The wrapper name is widened one char to one wchar_t and loaded from the program's
        // folder.
        backend = LoadWidcommLibrary(folder + std::wstring(wrapper.begin(), wrapper.end()));
        if (!backend) why = "the Widcomm wrapper library is missing or incomplete";
    }
    if (!backend) return nullptr;
    // The stack takes sole ownership of the backend, whichever mode produced it.
    return std::make_unique<TBluetoothStackBTWC>(std::move(backend));
}
