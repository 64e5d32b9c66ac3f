// Wrenhost.exe: the Widcomm wrapper logic in a 64-bit console process, served to
// the main program over the message-mode named pipe "\\.\pipe\wrenhost", one
// request and one reply per client connection (wrenhost_dispatch.h). One thread
// serves the one pipe instance with overlapped I/O; the host ends once every
// client that sent Initialize has sent Finalize.
#include "common/win32_api.h"

#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "widcomm/win/widcomm_kit_library_win.h"
#include "widcomm/wrenhost_dispatch.h"

namespace {

constexpr wchar_t kPipeName[] = L"\\\\.\\pipe\\wrenhost";
constexpr DWORD kPipeBufferSize = 0xFFFE;
constexpr DWORD kPipeDefaultTimeoutMs = 15000;
constexpr int kExitSecondCopy = 1152;   // ERROR_SINGLE_INSTANCE_APP

enum class TPipeState { Connecting, Reading, Writing };

// Owner and SYSTEM only: no other account's process may pair, read ports or stop
// the host through the pipe.
struct TCurrentUserOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    ~TCurrentUserOnly() {
        if (descriptor != nullptr) ::LocalFree(descriptor);
    }
    bool Build() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<uint8_t> buffer(size);
        const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
        ::CloseHandle(token);
        if (!got) return false;
        wchar_t* sidText = nullptr;
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sidText)) return false;
        const std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sidText + L")(A;;GA;;;SY)";
        ::LocalFree(sidText);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
        return true;
    }
};

class TPipeServer {
public:
    TPipeServer(HANDLE pipe, HANDLE event, THostDispatcher& dispatcher)
        : pipe_(pipe), event_(event), dispatcher_(dispatcher), request_(kHostReadSize) {
        overlapped_.hEvent = event_;
    }

    // 0 after the last Finalize's reply went out; the start-up codes otherwise.
    int Serve() {
        Listen();
        // The loop ends only with no write outstanding, so the last reply is sent.
        while (!(dispatcher_.ExitRequested() && state_ == TPipeState::Reading && !pending_)) {
            if (::WaitForSingleObject(event_, INFINITE) != WAIT_OBJECT_0) {
                std::printf("Index out of range.\n");
                return 0;
            }
            if (pending_) {
                DWORD bytes = 0;
                const BOOL ok = ::GetOverlappedResult(pipe_, &overlapped_, &bytes, FALSE);
                pending_ = false;
                switch (state_) {
                    case TPipeState::Connecting:
                        // A client that left before we saw it costs nothing but a new listen.
                        if (!ok) {
                            Reconnect();
                            continue;
                        }
                        state_ = TPipeState::Reading;
                        break;
                    case TPipeState::Reading:
                        if (!ok || bytes == 0) {
                            Reconnect();
                            continue;
                        }
                        requestLength_ = bytes;
                        state_ = TPipeState::Writing;
                        break;
                    case TPipeState::Writing:
                        if (!ok || bytes != reply_.size()) {
                            Reconnect();
                            continue;
                        }
                        state_ = TPipeState::Reading;
                        continue;   // the client reads the reply and closes; the next read sees it
                }
            }
            if (state_ == TPipeState::Reading) {
                DWORD bytes = 0;
                if (::ReadFile(pipe_, request_.data(), static_cast<DWORD>(request_.size()), &bytes, &overlapped_)) {
                    if (bytes == 0) {
                        Reconnect();
                        continue;
                    }
                    requestLength_ = bytes;
                    state_ = TPipeState::Writing;
                } else if (::GetLastError() == ERROR_IO_PENDING) {
                    pending_ = true;
                    continue;
                } else {
                    // Closed by the client, or a message longer than any request: this
                    // client is done with.
                    Reconnect();
                    ::Sleep(1);
                    continue;
                }
            }
            if (state_ == TPipeState::Writing) {
                reply_ = dispatcher_.Dispatch(request_.data(), requestLength_);
                DWORD bytes = 0;
                if (::WriteFile(pipe_, reply_.data(), static_cast<DWORD>(reply_.size()), &bytes, &overlapped_)) {
                    if (bytes != reply_.size()) {
                        Reconnect();
                        continue;
                    }
                    state_ = TPipeState::Reading;
                } else if (::GetLastError() == ERROR_IO_PENDING) {
                    pending_ = true;
                } else {
                    Reconnect();
                    ::Sleep(1);
                }
            }
        }
        // Let the client take the last reply before the pipe goes away.
        ::FlushFileBuffers(pipe_);
        return 0;
    }

private:
    void Listen() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            pending_ = false;
            if (::ConnectNamedPipe(pipe_, &overlapped_)) {
                state_ = TPipeState::Reading;
                ::SetEvent(event_);
                return;
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_IO_PENDING) {
                state_ = TPipeState::Connecting;
                pending_ = true;
                return;
            }
            if (error == ERROR_PIPE_CONNECTED) {
                // The client came between creating (or disconnecting) the pipe and this
                // call: connected already, and the event was not signalled for it.
                state_ = TPipeState::Reading;
                ::SetEvent(event_);
                return;
            }
            if (error == ERROR_NO_DATA) {
                // A client connected and left meanwhile: disconnect and listen again.
                ::DisconnectNamedPipe(pipe_);
                continue;
            }
            std::printf("ConnectNamedPipe failed with %lu.\n", error);
            ::Sleep(1);
        }
        state_ = TPipeState::Reading;
        ::SetEvent(event_);
    }

    void Reconnect() {
        if (!::DisconnectNamedPipe(pipe_)) std::printf("DisconnectNamedPipe failed with %lu.\n", ::GetLastError());
        Listen();
    }

    HANDLE pipe_;
    HANDLE event_;
    THostDispatcher& dispatcher_;
    OVERLAPPED overlapped_{};
    TPipeState state_ = TPipeState::Connecting;
    bool pending_ = false;
    std::vector<uint8_t> request_;
    DWORD requestLength_ = 0;
    std::vector<uint8_t> reply_;
};

void HideConsole() {
    ::SetConsoleTitleW(L"Wrenhost_Console");
    HWND console = ::GetConsoleWindow();
    if (console == nullptr) console = ::FindWindowW(nullptr, L"Wrenhost_Console");
    if (console != nullptr) ::ShowWindow(console, SW_HIDE);
}

}  // namespace

int main() {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, L"Wrenhost");
    if (mutex == nullptr) {
        std::printf("CreateMutex error: %lu\n", ::GetLastError());
        return kExitSecondCopy;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // One host serves the stack; a second copy would only fight for the pipe.
        std::printf("Wrenhost is already running.\n");
        ::CloseHandle(mutex);
        return kExitSecondCopy;
    }
    HideConsole();

    THostServices services;
    services.kit = WidcommKit();
    TWidcommDeviceRegistryWin registry;
    services.registry = &registry;
    services.kitVersion = WidcommKitVersion();
    std::printf("WidcommSdk version %d.%d.%d.%d\n", services.kitVersion.Major, services.kitVersion.Minor,
                services.kitVersion.Release, services.kitVersion.Build);
    std::fflush(stdout);
    auto dispatcher = std::make_unique<THostDispatcher>(services);

    HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (event == nullptr) {
        std::printf("CreateEvent failed with error code %lu.\n", ::GetLastError());
        return 0;
    }
    TCurrentUserOnly security;
    const bool secured = security.Build();
    HANDLE pipe = secured ? ::CreateNamedPipeW(kPipeName,
                                               PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                                   PIPE_REJECT_REMOTE_CLIENTS,
                                               1, kPipeBufferSize, kPipeBufferSize, kPipeDefaultTimeoutMs,
                                               &security.attributes)
                          : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) {
        // Also when another process created the pipe first: the host never serves
        // behind someone else's instance.
        std::printf("CreateNamedPipe failed with error code %lu.\n", secured ? ::GetLastError() : 0ul);
        ::CloseHandle(event);
        return 0;
    }
    std::fflush(stdout);

    TPipeServer server(pipe, event, *dispatcher);
    const int code = server.Serve();
    ::CloseHandle(pipe);
    ::CloseHandle(event);
    dispatcher.reset();
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return code;
}
