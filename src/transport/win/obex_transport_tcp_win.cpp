// OBEX over TCP on Winsock: the Windows build of TOBEXTransportTCP.
//
// Two threads meet here. The window thread created the transport and owns its
// hidden message window; Winsock posts the socket's read, write and close
// notifications there, and the window only pulses or sets kernel events or reports
// the lost link. The thread that runs an operation (often the transfer worker)
// reads and waits on the socket itself (recv, select) and never waits for the
// window, so a busy window thread does not stall a transfer. No locks: the events
// are kernel objects, the read-ahead belongs to the operation's thread, and the
// connected flag is atomic.
#include "transport/obex_transport_tcp.h"

#include "common/win32_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/debug_output.h"
#include "transport/tcp_address.h"
#include "transport/win/message_window_win.h"

namespace {

// The size both socket buffers get. The packet cutter waits until a whole packet
// is readable, so the receive buffer holds at least the largest packet.
constexpr int kSocketBufferBytes = 65535;
constexpr DWORD kConnectPollMs = 100;
constexpr int32_t kWaitTimeout = 258;   // WAIT_TIMEOUT
// One whole packet of the largest size.
constexpr size_t kReadAheadBytes = 65536;

// Converts a numeric address text of the family into a socket address with the
// port; false when the text is no address of that family.
bool NumericAddress(const std::string& host, int family, uint16_t port, sockaddr_storage& address,
                    int& addressLength) {
    addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;   // never a name look-up here
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    const bool fits = found->ai_addrlen <= sizeof(address);
    if (fits) {
        std::memcpy(&address, found->ai_addr, found->ai_addrlen);
        addressLength = static_cast<int>(found->ai_addrlen);
        if (family == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
        }
    }
    ::freeaddrinfo(found);
    return fits;
}

// The first IPv4 address of a name in dotted form, else its first IPv6 address.
bool ResolveName(const std::string& name, std::string& numeric, bool& ipv6) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        DebugOutput("TCP address does not resolve: " + name + " (error " + std::to_string(error) + ")");
        return false;
    }
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = found; a && !chosen; a = a->ai_next) {
        if (a->ai_family == AF_INET) chosen = a;
    }
    for (const addrinfo* a = found; a && !chosen; a = a->ai_next) {
        if (a->ai_family == AF_INET6) chosen = a;
    }
    char text[INET6_ADDRSTRLEN] = {};
    bool converted = false;
    if (chosen && chosen->ai_family == AF_INET) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(chosen->ai_addr);
        converted = ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof(text)) != nullptr;
        ipv6 = false;
    } else if (chosen) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(chosen->ai_addr);
        converted = ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text)) != nullptr;
        ipv6 = true;
    }
    ::freeaddrinfo(found);
    if (converted) numeric = text;
    return converted;
}

timeval Milliseconds(uint32_t milliseconds) {
    timeval t;
    t.tv_sec = static_cast<long>(milliseconds / 1000);
    t.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    return t;
}

}  // namespace

struct TOBEXTransportTCP::Impl final : TMessageWindowHandler {
    explicit Impl(TOBEXTransportTCP& transport) : owner(transport) {
        // Start-up does this once for the process; a transport made without it
        // (the console client, tests) must still work. Winsock counts the calls.
        WSADATA data;
        winsockStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Impl() {
        window.Destroy();
        if (winsockStarted) ::WSACleanup();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    size_t Ahead() const { return aheadEnd - aheadStart; }
    int32_t FillAhead();
    void ResetAhead() { aheadStart = aheadEnd = 0; }

    TOBEXTransportTCP& owner;
    bool winsockStarted = false;
    SOCKET socket = INVALID_SOCKET;
    TMessageWindow window;

    // Every Winsock call is a round trip to the Wine server, and obexd writes each
    // answer in several pieces: asking FIONREAD, peeking and then reading for every
    // piece made the calls, not the bytes, the cost of a transfer. One recv of up
    // to a whole packet takes everything that has arrived; the packet cutter is
    // served from here until it is used up.
    std::vector<uint8_t> ahead = std::vector<uint8_t>(kReadAheadBytes);
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
};

// Only called with the read-ahead used up. The bytes taken, 0 when nothing has
// arrived, -1 when the peer has closed or the socket failed.
int32_t TOBEXTransportTCP::Impl::FillAhead() {
    ResetAhead();
    const int got = ::recv(socket, reinterpret_cast<char*>(ahead.data()), static_cast<int>(ahead.size()), 0);
    if (got > 0) {
        aheadEnd = static_cast<size_t>(got);
        return got;
    }
    if (got == 0) return -1;   // closed: nothing more can come
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool TOBEXTransportTCP::Impl::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!owner.IsConnected() || message != TransportMessage_Socket) return false;
    // A notification sent from another thread waits for this reply; nothing here
    // needs the sender to wait.
    if (::InSendMessage()) ::ReplyMessage(0);
    result = 0;

    // Messages already queued for a socket closed since (or before a reconnect)
    // are not about this link.
    if (static_cast<SOCKET>(wParam) != socket) return true;

    const WORD events = WSAGETSELECTEVENT(lParam);
    const WORD error = WSAGETSELECTERROR(lParam);
    if (error > 10000) {
        // A close always ends the link, whatever error it carries (a reset brings
        // 10054, a dead peer 10060): waiting for the next operation to fail would
        // leave the user looking at a connected phone that is gone.
        if ((events & FD_CLOSE) != 0 || error == WSAECONNABORTED) {
            DebugOutput("TCP link lost, error " + std::to_string(error));
            owner.NotifyLinkLost();
        }
        return true;
    }
    if ((events & FD_CLOSE) != 0) {
        DebugOutput("TCP link closed by the peer");
        owner.NotifyLinkLost();
    }
    return true;
}

TOBEXTransportTCP::TOBEXTransportTCP(TOBEXLinkOwner* client)
    : TOBEXTransportBase(client), impl_(std::make_unique<Impl>(*this)) {
    // The class name carries the client: every client has its own window class.
    impl_->window.Create(client, impl_.get());
}

TOBEXTransportTCP::~TOBEXTransportTCP() { Disconnect(); }

OBEXResult TOBEXTransportTCP::SetAddress(const std::string& text) {
    std::string host;
    uint16_t port = 0;
    bool ipv6 = false;
    // A refused text leaves no old address behind for a later Connect.
    host_.clear();
    if (ParseTcpAddress(text, host, port, ipv6) != 0) return OBEXResult_InvalidAddress;

    if (ipv6) {
        sockaddr_storage probe;
        int probeLength = 0;
        if (!NumericAddress(host, AF_INET6, port, probe, probeLength)) return OBEXResult_InvalidAddress;
    } else if (!IsDottedIPv4(host)) {
        // A name that does not resolve is refused here: its stand-in "0.0.0.0"
        // would fail with no completion, and the connect would wait for the user.
        std::string numeric;
        if (!ResolveName(host, numeric, ipv6)) return OBEXResult_InvalidAddress;
        host = numeric;
    }
    host_ = host;
    port_ = port;
    ipv6_ = ipv6;
    return 0;
}

void TOBEXTransportTCP::SetConnectProgress(ConnectProgress callback, void* userData) {
    progress_ = callback;
    progressUserData_ = userData;
}

int32_t TOBEXTransportTCP::Connect() {
    Disconnect();
    const int family = ipv6_ ? AF_INET6 : AF_INET;
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        DebugOutput("TCP socket failed, error " + std::to_string(::WSAGetLastError()));
        return OBEXResult_ConnectionError;
    }
    auto report = [this](int32_t stage) { return progress_ != nullptr && progress_(progressUserData_, stage); };
    WSAEVENT connectEvent = WSA_INVALID_EVENT;
    auto fail = [&](int socketError) {
        report(ConnectStage_Failed);
        if (connectEvent != WSA_INVALID_EVENT) ::WSACloseEvent(connectEvent);
        ::closesocket(s);
        return MapConnectError(socketError);
    };

    const int bufferBytes = kSocketBufferBytes;
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
    // Each request goes out as one block and then waits for its answer: holding
    // back its last short segment for an acknowledgement only adds a delay.
    const BOOL noDelay = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));

    sockaddr_storage address = {};
    int addressLength = 0;
    const bool converted = NumericAddress(host_, family, port_, address, addressLength);
    const int conversionError = converted ? 0 : ::WSAGetLastError();

    report(ConnectStage_Begun);
    if (!converted) {
        // Connecting to the zero address would fail the same way.
        DebugOutput("TCP address is not numeric: '" + host_ + "', error " + std::to_string(conversionError));
        return fail(WSAEADDRNOTAVAIL);
    }

    connectEvent = ::WSACreateEvent();
    if (connectEvent == WSA_INVALID_EVENT || ::WSAEventSelect(s, connectEvent, FD_CONNECT) != 0) {
        return fail(::WSAGetLastError());
    }

    int socketError = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        const int immediate = ::WSAGetLastError();
        if (immediate != WSAEWOULDBLOCK) {
            // Failed at once: no completion will ever be signalled.
            socketError = immediate;
        } else {
            // The system's own connect time-out may take minutes and a name that
            // answers nothing never completes: the connection's time-out bounds it.
            const uint32_t deadline = Clock().TickCount() + timeout_;
            for (;;) {
                const DWORD waited = ::WSAWaitForMultipleEvents(1, &connectEvent, FALSE, kConnectPollMs, FALSE);
                if (waited == WSA_WAIT_EVENT_0) {
                    WSANETWORKEVENTS happened = {};
                    if (::WSAEnumNetworkEvents(s, connectEvent, &happened) == 0 &&
                        (happened.lNetworkEvents & FD_CONNECT) != 0) {
                        socketError = happened.iErrorCode[FD_CONNECT_BIT];
                    } else {
                        int pending = 0;
                        int pendingLength = sizeof(pending);
                        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &pendingLength);
                        socketError = pending;
                    }
                    break;
                }
                if (waited == WSA_WAIT_FAILED) {
                    socketError = ::WSAGetLastError();
                    break;
                }
                if (report(ConnectStage_Polling)) {
                    DebugOutput("TCP connect given up");
                    socketError = -1;
                    break;
                }
                if (TimePassed(deadline)) {
                    socketError = WSAETIMEDOUT;
                    break;
                }
            }
        }
    }
    if (socketError != 0) {
        DebugOutput("TCP connect failed, error " + std::to_string(socketError));
        return fail(socketError);
    }

    ::WSAEventSelect(s, nullptr, 0);
    ::WSACloseEvent(connectEvent);
    impl_->socket = s;
    impl_->ResetAhead();
    handle_ = static_cast<intptr_t>(s);
    connected_ = true;
    report(ConnectStage_Connected);

    // Non-blocking from here on: BytesAvailable reads ahead from the socket, and the
    // packet cutter and send loop expect would-block rather than a wait.
    // FIONBIO is an unsigned bit pattern; ioctlsocket takes it as a long.
    constexpr long kSetNonBlocking = static_cast<long>(FIONBIO);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, kSetNonBlocking, &nonBlocking);
    // The window hears only of the close, which ends an idle link. Readiness is
    // waited for with select on the thread that transfers: a read or write
    // notification per packet would queue thousands of messages to the window
    // thread during a large transfer, and the user's clicks would wait behind them.
    if (impl_->window.Handle() &&
        ::WSAAsyncSelect(s, impl_->window.Handle(), TransportMessage_Socket, FD_CLOSE) != 0) {
        DebugOutput("TCP notifications not registered, error " + std::to_string(::WSAGetLastError()));
    }
    return 0;
}

int32_t TOBEXTransportTCP::Disconnect() {
    if (impl_ && impl_->socket != INVALID_SOCKET) {
        ::shutdown(impl_->socket, SD_BOTH);
        ::closesocket(impl_->socket);
        impl_->socket = INVALID_SOCKET;
        handle_ = 0;
    }
    if (impl_) impl_->ResetAhead();
    connected_ = false;
    return 0;
}

int32_t TOBEXTransportTCP::BytesAvailable() {
    const SOCKET s = impl_->socket;
    if (s == INVALID_SOCKET) return -1;
    if (impl_->Ahead() > 0) return static_cast<int32_t>(impl_->Ahead());
    // Reading tells a quiet link from a peer that has closed, which a count of
    // waiting bytes cannot: without that a reader would wait out its whole
    // time-out on a link that is gone.
    return impl_->FillAhead();
}

int32_t TOBEXTransportTCP::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (impl_->socket == INVALID_SOCKET) return -WSAENOTCONN;
    if (length <= 0) return 0;
    const int sent = ::send(impl_->socket, reinterpret_cast<const char*>(buffer), length, 0);
    if (sent == SOCKET_ERROR) return -::WSAGetLastError();
    return sent;
}

int32_t TOBEXTransportTCP::ReadRaw(uint8_t* buffer, int32_t length) {
    if (impl_->socket == INVALID_SOCKET) return -WSAENOTCONN;
    if (length <= 0) return 0;
    Impl& state = *impl_;
    if (state.Ahead() > 0) {
        const size_t count = std::min(state.Ahead(), static_cast<size_t>(length));
        std::memcpy(buffer, state.ahead.data() + state.aheadStart, count);
        state.aheadStart += count;
        if (state.aheadStart == state.aheadEnd) state.ResetAhead();
        return static_cast<int32_t>(count);
    }
    const int got = ::recv(impl_->socket, reinterpret_cast<char*>(buffer), length, 0);
    if (got == SOCKET_ERROR) return -::WSAGetLastError();
    if (got == 0) return OBEXResult_ConnectionError;   // the peer closed: no packet can come any more
    return got;
}

int32_t TOBEXTransportTCP::WaitForData(uint32_t milliseconds) {
    const uint32_t deadline = Clock().TickCount() + milliseconds;
    for (;;) {
        const int32_t available = BytesAvailable();
        if (available > 0) return 0;
        if (available < 0 || TimePassed(deadline)) return kWaitTimeout;
        const uint32_t left = deadline - Clock().TickCount();
        WaitForMedium(left, false);
    }
}

void TOBEXTransportTCP::WaitForMedium(uint32_t milliseconds, bool forWrite) {
    const SOCKET s = impl_->socket;
    if (s == INVALID_SOCKET) {
        Clock().Sleep(milliseconds);
        return;
    }
    // A reader waits only after BytesAvailable found the socket empty and the
    // read-ahead used up, so select sleeps until the next piece arrives (or the
    // peer closes); the bytes themselves are taken by the next BytesAvailable.
    if (!forWrite && impl_->Ahead() > 0) return;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval limit = Milliseconds(milliseconds);
    const int n = forWrite ? ::select(0, nullptr, &ready, &failed, &limit) : ::select(0, &ready, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) Clock().Sleep(milliseconds);
}

bool TOBEXTransportTCP::ProcessMessages() { return DispatchWaitingMessages(); }
