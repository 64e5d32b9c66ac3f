// OBEX over TCP on Winsock: the Windows build of TOBEXTransportTCP. The socket's
// reads, writes, waits and window notifications are the shared socket link's
// (socket_link_win.h).
#include "transport/obex_transport_tcp.h"

#include "common/win32_api.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/debug_output.h"
#include "transport/tcp_address.h"
#include "transport/win/socket_link_win.h"

namespace {

// The size both socket buffers get. The packet cutter waits until a whole packet
// is readable, so the receive buffer holds at least the largest packet.
constexpr int kSocketBufferBytes = 65535;
constexpr int kConnectGivenUp = -1;

// The window hears only of the close, which ends an idle link; a reader waits on
// the socket with select for as long as it waits.
constexpr TSocketLinkKind kTcpLink = {"TCP", true, true, "TCP link closed by the peer", false, 0, false};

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

}  // namespace

struct TOBEXTransportTCP::Impl {
    explicit Impl(TOBEXTransportTCP& transport) : link(transport, SystemWinsock(), kTcpLink) {}
    TSocketLink link;
};

TOBEXTransportTCP::TOBEXTransportTCP(TOBEXLinkOwner* client)
    : TOBEXTransportBase(client), impl_(std::make_unique<Impl>(*this)) {
    // The class name carries the client: every client has its own window class.
    impl_->link.CreateNotifyWindow(client);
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
    const TWinsockFunctions& ws = impl_->link.Winsock();
    const int family = ipv6_ ? AF_INET6 : AF_INET;
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        DebugOutput("TCP socket failed, error " + std::to_string(ws.GetLastError()));
        return OBEXResult_ConnectionError;
    }
    auto report = [this](int32_t stage) { return progress_ != nullptr && progress_(progressUserData_, stage); };
    WSAEVENT connectEvent = WSA_INVALID_EVENT;
    auto fail = [&](int socketError) {
        report(ConnectStage_Failed);
        if (connectEvent != WSA_INVALID_EVENT) ws.CloseEvent(connectEvent);
        ws.CloseSocket(s);
        return MapConnectError(socketError);
    };

    const int bufferBytes = kSocketBufferBytes;
    ws.SetSockOpt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
    ws.SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
    // Each request goes out as one block and then waits for its answer: holding
    // back its last short segment for an acknowledgement only adds a delay.
    const BOOL noDelay = TRUE;
    ws.SetSockOpt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));

    sockaddr_storage address = {};
    int addressLength = 0;
    const bool converted = NumericAddress(host_, family, port_, address, addressLength);
    const int conversionError = converted ? 0 : ws.GetLastError();

    report(ConnectStage_Begun);
    if (!converted) {
        // Connecting to the zero address would fail the same way.
        DebugOutput("TCP address is not numeric: '" + host_ + "', error " + std::to_string(conversionError));
        return fail(WSAEADDRNOTAVAIL);
    }

    connectEvent = ws.CreateEvent();
    if (connectEvent == WSA_INVALID_EVENT || ws.EventSelect(s, connectEvent, FD_CONNECT) != 0) {
        return fail(ws.GetLastError());
    }

    int socketError = 0;
    if (ws.Connect(s, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        const int immediate = ws.GetLastError();
        if (immediate != WSAEWOULDBLOCK) {
            // Failed at once: no completion will ever be signalled.
            socketError = immediate;
        } else {
            // The system's own connect time-out may take minutes and a name that
            // answers nothing never completes: the connection's time-out bounds it.
            const uint32_t deadline = Clock().TickCount() + timeout_;
            socketError = AwaitConnect(ws, s, connectEvent, [&] {
                if (report(ConnectStage_Polling)) {
                    DebugOutput("TCP connect given up");
                    return kConnectGivenUp;
                }
                return TimePassed(deadline) ? static_cast<int>(WSAETIMEDOUT) : 0;
            });
        }
    }
    if (socketError != 0) {
        DebugOutput("TCP connect failed, error " + std::to_string(socketError));
        return fail(socketError);
    }

    ws.EventSelect(s, nullptr, 0);
    ws.CloseEvent(connectEvent);
    impl_->link.Adopt(s);
    handle_ = static_cast<intptr_t>(s);
    connected_ = true;
    report(ConnectStage_Connected);
    // The window hears only of the close, which ends an idle link. Readiness is
    // waited for with select on the thread that transfers: a read or write
    // notification per packet would queue thousands of messages to the window
    // thread during a large transfer, and the user's clicks would wait behind them.
    impl_->link.Listen(FD_CLOSE);
    return 0;
}

int32_t TOBEXTransportTCP::Disconnect() {
    if (impl_ && impl_->link.Socket() != INVALID_SOCKET) handle_ = 0;
    if (impl_) impl_->link.Close();
    connected_ = false;
    return 0;
}

int32_t TOBEXTransportTCP::BytesAvailable() { return impl_->link.BytesAvailable(); }

int32_t TOBEXTransportTCP::WriteRaw(const uint8_t* buffer, int32_t length) {
    return impl_->link.WriteRaw(buffer, length);
}

int32_t TOBEXTransportTCP::ReadRaw(uint8_t* buffer, int32_t length) { return impl_->link.ReadRaw(buffer, length); }

int32_t TOBEXTransportTCP::WaitForData(uint32_t milliseconds) {
    return impl_->link.WaitForData(Clock(), milliseconds);
}

void TOBEXTransportTCP::WaitForMedium(uint32_t milliseconds, bool forWrite) {
    impl_->link.WaitForMedium(Clock(), milliseconds, forWrite);
}

bool TOBEXTransportTCP::ProcessMessages() { return DispatchWaitingMessages(); }
