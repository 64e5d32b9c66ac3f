// The connected stream socket shared by the Winsock transports.
#include "transport/win/socket_link_win.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/debug_output.h"

namespace {

constexpr DWORD kConnectPollMs = 100;
constexpr int32_t kWaitTimeout = 258;   // WAIT_TIMEOUT
// One whole packet of the largest size.
constexpr size_t kReadAheadBytes = 65536;

template <typename Function>
bool BindOne(HMODULE module, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return slot != nullptr;
}

}  // namespace

bool BindWinsockFunctions(HMODULE module, TWinsockFunctions& table) {
    TWinsockFunctions bound;
    const bool all = module != nullptr && BindOne(module, "WSAStartup", bound.Startup) &&
                     BindOne(module, "WSACleanup", bound.Cleanup) &&
                     BindOne(module, "WSAGetLastError", bound.GetLastError) &&
                     BindOne(module, "WSASocketW", bound.Socket) && BindOne(module, "closesocket", bound.CloseSocket) &&
                     BindOne(module, "connect", bound.Connect) && BindOne(module, "shutdown", bound.Shutdown) &&
                     BindOne(module, "send", bound.Send) && BindOne(module, "recv", bound.Recv) &&
                     BindOne(module, "select", bound.Select) && BindOne(module, "ioctlsocket", bound.IoctlSocket) &&
                     BindOne(module, "setsockopt", bound.SetSockOpt) && BindOne(module, "getsockopt", bound.GetSockOpt) &&
                     BindOne(module, "WSACreateEvent", bound.CreateEvent) &&
                     BindOne(module, "WSACloseEvent", bound.CloseEvent) &&
                     BindOne(module, "WSAResetEvent", bound.ResetEvent) &&
                     BindOne(module, "WSAEventSelect", bound.EventSelect) &&
                     BindOne(module, "WSAEnumNetworkEvents", bound.EnumNetworkEvents) &&
                     BindOne(module, "WSAWaitForMultipleEvents", bound.WaitForMultipleEvents) &&
                     BindOne(module, "WSAAsyncSelect", bound.AsyncSelect) &&
                     BindOne(module, "WSALookupServiceBeginW", bound.LookupServiceBegin) &&
                     BindOne(module, "WSALookupServiceNextW", bound.LookupServiceNext) &&
                     BindOne(module, "WSALookupServiceEnd", bound.LookupServiceEnd);
    table = all ? bound : TWinsockFunctions{};
    return all;
}

const TWinsockFunctions& SystemWinsock() {
    static const TWinsockFunctions table = [] {
        TWinsockFunctions bound;
        HMODULE module = ::GetModuleHandleW(L"ws2_32.dll");
        if (module == nullptr) module = ::LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        BindWinsockFunctions(module, bound);
        return bound;
    }();
    return table;
}

int AwaitConnect(const TWinsockFunctions& ws, SOCKET s, WSAEVENT connectEvent, const std::function<int()>& afterStep) {
    for (;;) {
        const DWORD waited = ws.WaitForMultipleEvents(1, &connectEvent, FALSE, kConnectPollMs, FALSE);
        if (waited == WSA_WAIT_EVENT_0) {
            WSANETWORKEVENTS happened = {};
            if (ws.EnumNetworkEvents(s, connectEvent, &happened) == 0 && (happened.lNetworkEvents & FD_CONNECT) != 0)
                return happened.iErrorCode[FD_CONNECT_BIT];
            int pending = 0;
            int pendingLength = sizeof(pending);
            ws.GetSockOpt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &pendingLength);
            return pending;
        }
        if (waited == WSA_WAIT_FAILED) return ws.GetLastError();
        const int ended = afterStep();
        if (ended != 0) return ended;
    }
}

TSocketLink::TSocketLink(TOBEXTransportBase& owner, const TWinsockFunctions& ws, const TSocketLinkKind& kind)
    : owner_(owner), ws_(ws), kind_(kind), ahead_(kReadAheadBytes) {
    if (kind_.startsWinsock) {
        // Start-up does this once for the process; a transport made without it (the
        // console client, tests) must still work. Winsock counts the calls.
        WSADATA data;
        winsockStarted_ = ws_.Startup != nullptr && ws_.Startup(MAKEWORD(2, 2), &data) == 0;
    }
    readEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TSocketLink::~TSocketLink() {
    window_.Destroy();
    if (readEvent_) ::CloseHandle(readEvent_);
    if (winsockStarted_) ws_.Cleanup();
}

void TSocketLink::Adopt(SOCKET s) {
    socket_ = s;
    ResetAhead();
    // FIONBIO is an unsigned bit pattern; ioctlsocket takes it as a long.
    constexpr long kSetNonBlocking = static_cast<long>(FIONBIO);
    u_long nonBlocking = 1;
    ws_.IoctlSocket(s, kSetNonBlocking, &nonBlocking);
}

void TSocketLink::Listen(long events) {
    if (window_.Handle() && ws_.AsyncSelect(socket_, window_.Handle(), TransportMessage_Socket, events) != 0)
        DebugOutput(std::string(kind_.name) + " notifications not registered, error " +
                    std::to_string(ws_.GetLastError()));
}

void TSocketLink::Close() {
    if (socket_ != INVALID_SOCKET) {
        ws_.Shutdown(socket_, SD_BOTH);
        ws_.CloseSocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    ResetAhead();
}

// Only called with the read-ahead used up. The bytes taken, 0 when nothing has
// arrived, -1 when the peer has closed or the socket failed.
int32_t TSocketLink::FillAhead() {
    ResetAhead();
    const int got = ws_.Recv(socket_, reinterpret_cast<char*>(ahead_.data()), static_cast<int>(ahead_.size()), 0);
    if (got > 0) {
        aheadEnd_ = static_cast<size_t>(got);
        return got;
    }
    if (got == 0) return -1;   // closed: nothing more can come
    return ws_.GetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int32_t TSocketLink::BytesAvailable() {
    if (socket_ == INVALID_SOCKET) return -1;
    if (Ahead() > 0) return static_cast<int32_t>(Ahead());
    // Reading tells a quiet link from a peer that has closed, which a count of
    // waiting bytes cannot: without that a reader would wait out its whole
    // time-out on a link that is gone.
    const int32_t got = FillAhead();
    if (got < 0 && kind_.readEndReportsLoss) owner_.NotifyLinkLost();
    return got;
}

int32_t TSocketLink::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (socket_ == INVALID_SOCKET) return -WSAENOTCONN;
    if (length <= 0) return 0;
    const int sent = ws_.Send(socket_, reinterpret_cast<const char*>(buffer), length, 0);
    if (sent == SOCKET_ERROR) return -ws_.GetLastError();
    return sent;
}

int32_t TSocketLink::ReadRaw(uint8_t* buffer, int32_t length) {
    if (socket_ == INVALID_SOCKET) return -WSAENOTCONN;
    if (length <= 0) return 0;
    if (Ahead() > 0) {
        const size_t count = std::min(Ahead(), static_cast<size_t>(length));
        std::memcpy(buffer, ahead_.data() + aheadStart_, count);
        aheadStart_ += count;
        if (aheadStart_ == aheadEnd_) ResetAhead();
        return static_cast<int32_t>(count);
    }
    const int got = ws_.Recv(socket_, reinterpret_cast<char*>(buffer), length, 0);
    if (got == SOCKET_ERROR) return -ws_.GetLastError();
    if (got == 0) {
        // The peer closed: no packet can come any more.
        if (kind_.readEndReportsLoss) owner_.NotifyLinkLost();
        return OBEXResult_ConnectionError;
    }
    return got;
}

int32_t TSocketLink::WaitForData(TOBEXClock& clock, uint32_t milliseconds) {
    const uint32_t deadline = clock.TickCount() + milliseconds;
    for (;;) {
        const int32_t available = BytesAvailable();
        if (available > 0) return 0;
        // Signed distance: right across the 49-day wrap of the tick counter.
        if (available < 0 || static_cast<int32_t>(clock.TickCount() - deadline) > 0) return kWaitTimeout;
        const uint32_t left = deadline - clock.TickCount();
        const uint32_t wait = kind_.readWaitSliceMs != 0 ? std::min(left, kind_.readWaitSliceMs) : left;
        if (kind_.readWaitOnEvent)
            ::WaitForSingleObject(readEvent_, wait);
        else
            WaitForMedium(clock, wait, false);
    }
}

void TSocketLink::WaitForMedium(TOBEXClock& clock, uint32_t milliseconds, bool forWrite) {
    const SOCKET s = socket_;
    if (s == INVALID_SOCKET) {
        clock.Sleep(milliseconds);
        return;
    }
    // A reader waits only after BytesAvailable found the socket empty and the
    // read-ahead used up, so select sleeps until the next piece arrives (or the
    // peer closes); the bytes themselves are taken by the next BytesAvailable.
    if (!forWrite && Ahead() > 0) return;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval limit;
    limit.tv_sec = static_cast<long>(milliseconds / 1000);
    limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    const int n = forWrite ? ws_.Select(0, nullptr, &ready, &failed, &limit) : ws_.Select(0, &ready, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) clock.Sleep(milliseconds);
}

bool TSocketLink::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!owner_.IsConnected() || message != TransportMessage_Socket) return false;
    // A notification sent from another thread waits for this reply; nothing here
    // needs the sender to wait.
    if (::InSendMessage()) ::ReplyMessage(0);
    result = 0;
    // Messages already queued for a socket closed since (or before a reconnect)
    // are not about this link.
    if (static_cast<SOCKET>(wParam) != socket_) return true;
    const WORD events = WSAGETSELECTEVENT(lParam);
    const WORD error = WSAGETSELECTERROR(lParam);
    // A close always ends the link, whatever error it carries (a reset brings 10054,
    // a dead peer 10060): waiting for the next operation to fail would leave the
    // user looking at a connected phone that is gone.
    if ((events & FD_CLOSE) != 0 || (kind_.abortEndsLink && error == WSAECONNABORTED)) {
        if (error <= 10000 && kind_.peerCloseLine != nullptr)
            DebugOutput(kind_.peerCloseLine);
        else
            DebugOutput(std::string(kind_.name) + " link lost, error " + std::to_string(error));
        owner_.NotifyLinkLost();
        return true;
    }
    if ((events & FD_READ) != 0) ::PulseEvent(readEvent_);
    return true;
}
