/*
 * Fetches the server's version number over a plain TCP exchange on a worker thread and hands the
 * outcome to the window thread. FetchUpdate parses and resolves the server, tries each address
 * with ConnectWithin, sends with SendAll and reads until close with ReceiveAll; each wait runs in
 * 100 ms WaitSlice steps and checks the shared stopping flag between them. Start posts a heap
 * result to the owner, ShowAnswer takes it over and clears running_, and the destructor sets
 * stopping_ and joins.
 */
#include "app/win/update_check_win.h"

#include <memory>
#include <string>

#include "app/update_check.h"
#include "app/win/product_links.h"
#include "app/win/translate_win.h"
#include "ui/app_messages.h"
#include "ui/boundary_guard.h"
#include "vantrel_version.h"

namespace {

// A server that takes longer than this to accept, or falls silent this long in the
// middle of its answer, is given up; the whole exchange never takes longer than the
// last. The waits run in short slices so that closing the program stops them soon.
constexpr ULONGLONG kConnectTimeoutMs = 10000;
// Also bounds the whole send in SendAll, not only the silence between received bytes.
constexpr ULONGLONG kReadSilenceMs = 10000;
constexpr ULONGLONG kWholeExchangeMs = 30000;
constexpr long kSliceMicroseconds = 100 * 1000;

struct TUpdateResult {
    TUpdateFetch outcome = TUpdateFetch::NoAnswer;
    std::string offered;   // the server's version number, when it sent one
};

// Closes the socket on every return path of the fetch; copying is deleted so it is closed once.
class TSocketOwner {
public:
    explicit TSocketOwner(SOCKET s) : socket_(s) {}
    ~TSocketOwner() { if (socket_ != INVALID_SOCKET) ::closesocket(socket_); }
    TSocketOwner(const TSocketOwner&) = delete;
    TSocketOwner& operator=(const TSocketOwner&) = delete;
    SOCKET Get() const { return socket_; }

private:
    SOCKET socket_;
};

// Waits until `s` is readable or writable (as asked) for at most one slice.
// 1 ready, 0 not yet, -1 failed.
int WaitSlice(SOCKET s, bool forWrite) {
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval slice{0, kSliceMicroseconds};
    // Winsock's select ignores its first argument; the socket goes in the read or write set as
    // asked and always in the error set.
    const int count = ::select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &slice);
    if (count == SOCKET_ERROR) return -1;
    if (FD_ISSET(s, &failed)) return -1;   // a connect that was refused shows here
    return FD_ISSET(s, &ready) ? 1 : 0;
}

// A non-blocking connection to one address, or INVALID_SOCKET.
SOCKET ConnectWithin(const addrinfo& address, const std::atomic<bool>& stopping) {
    SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    // A connect that completes at once needs no wait; WSAEWOULDBLOCK means it is under way and the
    // loop below waits for it.
    if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return s;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    const ULONGLONG end = ::GetTickCount64() + kConnectTimeoutMs;
    while (!stopping && ::GetTickCount64() < end) {
        const int ready = WaitSlice(s, true);
        if (ready < 0) break;
        if (ready == 0) continue;
        int error = 0;
        int length = sizeof(error);
        // Writable alone does not prove success, so SO_ERROR must read 0; any other value ends
        // this address.
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0) {
            return s;
        }
        break;
    }
    ::closesocket(s);
    return INVALID_SOCKET;
}

bool SendAll(SOCKET s, const std::string& text, const std::atomic<bool>& stopping) {
    size_t sent = 0;
    // One deadline for the whole request, fixed before the first send.
    const ULONGLONG end = ::GetTickCount64() + kReadSilenceMs;
    while (sent < text.size()) {
        if (stopping || ::GetTickCount64() >= end) return false;
        const int ready = WaitSlice(s, true);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const int count = ::send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (count <= 0) {
            // A full send buffer is not a failure; the loop waits for the next writable slice.
            if (count < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return false;
        }
        sent += static_cast<size_t>(count);
    }
    return true;
}

// Everything the server sends until it closes; false when it fell silent too long,
// the link failed, or it sent more than any version file holds.
bool ReceiveAll(SOCKET s, std::string& response, const std::atomic<bool>& stopping) {
    const ULONGLONG start = ::GetTickCount64();
    ULONGLONG lastBytes = start;
    char chunk[512];
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        // Two limits: silence since the last bytes, and the whole exchange. A server sending a
        // chunk every 9 s never hits the 10 s silence but is cut off at 30 s.
        if (stopping || now - lastBytes >= kReadSilenceMs || now - start >= kWholeExchangeMs) return false;
        const int ready = WaitSlice(s, false);
        if (ready < 0) return false;
        if (ready == 0) continue;
        const int count = ::recv(s, chunk, sizeof(chunk), 0);
        // Zero from recv is the server closing, the only way this ends with success.
        if (count == 0) return true;
        if (count < 0) {
            if (::WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return false;
        }
        response.append(chunk, static_cast<size_t>(count));
        // Checked after each append, so an over-long reply fails before the server closes.
        if (response.size() > UpdateLargestAnswer) return false;
        lastBytes = ::GetTickCount64();
    }
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call only measures the UTF-8 size and the second fills a string of that size; a
    // failed measure gives an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                              nullptr);
    }
    return out;
}

std::wstring Wide(const std::string& text) {
    std::wstring out;
    // Each byte becomes one character of the same value with no UTF-8 decoding; ASCII text reads
    // the same.
    for (const char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

TUpdateResult FetchUpdate(const std::wstring& server, const std::atomic<bool>& stopping) {
    TUpdateResult result;
    // Failures before a socket is connected (unparsable server, no resolution, nothing accepting)
    // report NoConnection; once connected the outcome becomes NoAnswer.
    result.outcome = TUpdateFetch::NoConnection;
    std::string host;
    uint16_t port = UpdateDefaultPort;
    // DefaultUpdateServer is a char16_t string; its units are copied into the wstring one by one.
    const std::wstring configured = server.empty() ? std::wstring(DefaultUpdateServer, DefaultUpdateServer +
                                                                  std::char_traits<char16_t>::length(DefaultUpdateServer))
                                                   : server;
    if (!ParseUpdateServer(Utf8(configured), host, port)) return result;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return result;
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    SOCKET connected = INVALID_SOCKET;
    // Addresses are tried in resolver order, each with its own connect timeout, until one connects
    // or stopping is set.
    for (const addrinfo* address = found; address && connected == INVALID_SOCKET && !stopping;
         address = address->ai_next) {
        connected = ConnectWithin(*address, stopping);
    }
    if (connected == INVALID_SOCKET) return result;
    TSocketOwner socket(connected);

    result.outcome = TUpdateFetch::NoAnswer;
    std::string response;
    if (!SendAll(socket.Get(), UpdateRequestText(host), stopping)) return result;
    if (!ReceiveAll(socket.Get(), response, stopping)) return result;
    // ReadUpdateAnswer compares the reply with this build's version text and may fill
    // result.offered.
    switch (ReadUpdateAnswer(response, VANTREL_VERSION_TEXT, result.offered)) {
        case TUpdateAnswer::Newer: result.outcome = TUpdateFetch::Newer; break;
        case TUpdateAnswer::Latest: result.outcome = TUpdateFetch::Latest; break;
        case TUpdateAnswer::NoAnswer: result.outcome = TUpdateFetch::NoAnswer; break;
    }
    return result;
}

}  // namespace

TUpdateCheck::~TUpdateCheck() {
    // Set before the join so the worker's waits see it at their next slice and the join returns
    // soon.
    stopping_ = true;
    if (worker_.joinable()) worker_.join();
}

bool TUpdateCheck::Start(HWND owner, const std::wstring& server) {
    if (running_) return false;
    // A finished thread is still joinable, and assigning to a joinable std::thread terminates the
    // program, so it is joined first.
    if (worker_.joinable()) worker_.join();   // the last fetch has posted its answer already
    running_ = true;
    try {
        worker_ = std::thread([this, owner, server] {
            GuardBoundary("update check thread", 0, [&] {
                auto result = std::make_unique<TUpdateResult>(FetchUpdate(server, stopping_));
                // The window may be gone by now; then the result is freed here.
                if (::PostMessageW(owner, WM_VANTREL_UPDATE_ANSWER, 0, reinterpret_cast<LPARAM>(result.get()))) {
                    // Posted: ownership passes to ShowAnswer on the window thread. Not posted: the
                    // unique_ptr frees the result and running_ is cleared here, since no answer
                    // message will come.
                    result.release();
                } else {
                    running_ = false;
                }
                return 0;
            });
        });
    } catch (const std::exception&) {
        running_ = false;
        return false;
    }
    return true;
}

void TUpdateCheck::ShowAnswer(HWND owner, LPARAM lParam) {
    // Owning the result here frees it on every path; running_ is cleared even for a null lParam.
    std::unique_ptr<TUpdateResult> result(reinterpret_cast<TUpdateResult*>(lParam));
    running_ = false;
    if (!result) return;
    const wchar_t* caption = L"Vantrel";
    switch (result->outcome) {
        case TUpdateFetch::Newer: {
            std::wstring text = Tr(std::wstring(L"A new version of Vantrel (%s) is available."));
            const size_t mark = text.find(L"%s");
            // The server's number replaces the first %s; a translation without %s shows the
            // sentence without it.
            if (mark != std::wstring::npos) text.replace(mark, 2, Wide(result->offered));
            text += L"\r\n";
            text += Tr(L"Do you want to download it?");
            if (::MessageBoxW(owner, text.c_str(), caption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
                OpenInBrowser(owner, kDownloadUrl);
            }
            break;
        }
        case TUpdateFetch::Latest:
            ::MessageBoxW(owner, Tr(L"You are already using the latest version"), caption, MB_OK | MB_ICONINFORMATION);
            break;
        case TUpdateFetch::NoConnection:
            ::MessageBoxW(owner, Tr(L"No connection"), caption, MB_OK | MB_ICONERROR);
            break;
        case TUpdateFetch::NoAnswer:
            ::MessageBoxW(owner, Tr(L"No answer from server"), caption, MB_OK | MB_ICONERROR);
            break;
    }
}
