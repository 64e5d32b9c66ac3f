// OBEX over TCP on POSIX sockets: the native build of TOBEXTransportTCP, used by the
// Linux vantrel-cli and the end-to-end tests. The connect polls every 100 ms within
// the time-out; afterwards the base class's packet cutter and send loop wait on the
// socket through WaitForMedium, so a packet is read the moment it arrives.
#include "transport/obex_transport_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/debug_output.h"
#include "transport/tcp_address.h"

namespace {

// Winsock numbers, so that the log shows the same texts on both builds.
constexpr int kWsaWouldBlock = 10035;
constexpr int kWsaNotConnected = 10057;

// The same socket buffers as the Windows build. Measured against obexd on loopback,
// 1 MB buffers or the system's own sizing gave no faster transfer: one packet is
// in flight at a time, and the reader takes whatever part of it has arrived.
constexpr int kSocketBufferBytes = 65535;

constexpr int kConnectPollMs = 100;

// One whole packet of the largest size.
constexpr size_t kReadAheadBytes = 65536;

int WinsockErrorFromErrno(int error) {
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAGAIN: return kWsaWouldBlock;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case EPIPE:
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return kWsaNotConnected;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return -1;   // no Winsock twin: "connection error"
    }
}

// One socket error as the connect reports it, with the errno text for the developer.
int32_t ConnectFailure(int error) {
    DebugOutput(std::string("TCP connect failed: ") + std::strerror(error));
    return MapConnectError(WinsockErrorFromErrno(error));
}

int32_t IoFailure(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        return -kWsaWouldBlock;   // the caller waits and tries again
    }
    const int wsa = WinsockErrorFromErrno(error);
    return wsa > 0 ? -wsa : OBEXResult_ConnectionError;
}

// Waits until the socket is readable or writable, at most `milliseconds`.
// Returns the revents, 0 when the time ran out.
short PollSocket(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, milliseconds);
        if (n > 0) return entry.revents;
        if (n == 0) return 0;
        if (errno != EINTR) return POLLERR;
    }
}

}  // namespace

struct TOBEXTransportTCP::Impl {
    int fd = -1;
    // The peer has closed (or the socket failed) and everything it sent has been read.
    bool peerGone = false;

    // The wait for data is a blocking receive with a time-out, as a plain client
    // would read: it sleeps until the first bytes arrive and takes them in the
    // same call, where polling first and reading after costs three calls for
    // every piece of a packet. What it takes waits here until ReadRaw hands it on.
    std::vector<uint8_t> ahead = std::vector<uint8_t>(kReadAheadBytes);
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
    int receiveTimeoutMs = -1;   // as set on the socket

    size_t Ahead() const { return aheadEnd - aheadStart; }
    void Broken(TOBEXTransportTCP& owner);
    void Reset() {
        peerGone = false;
        aheadStart = aheadEnd = 0;
        receiveTimeoutMs = -1;
    }
};

TOBEXTransportTCP::TOBEXTransportTCP(TOBEXLinkOwner* client)
    : TOBEXTransportBase(client), impl_(std::make_unique<Impl>()) {}

TOBEXTransportTCP::~TOBEXTransportTCP() { Disconnect(); }

OBEXResult TOBEXTransportTCP::SetAddress(const std::string& text) {
    std::string host;
    uint16_t port = 0;
    bool ipv6 = false;
    if (ParseTcpAddress(text, host, port, ipv6) != 0) return OBEXResult_InvalidAddress;

    if (ipv6) {
        in6_addr probe{};
        if (::inet_pton(AF_INET6, host.c_str(), &probe) != 1) return OBEXResult_InvalidAddress;
    } else if (!IsDottedIPv4(host)) {
        // A host name: the first IPv4 address it has, else the first IPv6 one.
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            DebugOutput("TCP address does not resolve: " + host);
            return OBEXResult_InvalidAddress;
        }
        const addrinfo* chosen = nullptr;
        for (const addrinfo* a = found; a != nullptr && chosen == nullptr; a = a->ai_next) {
            if (a->ai_family == AF_INET) chosen = a;
        }
        for (const addrinfo* a = found; a != nullptr && chosen == nullptr; a = a->ai_next) {
            if (a->ai_family == AF_INET6) chosen = a;
        }
        char numeric[INET6_ADDRSTRLEN] = {};
        bool converted = false;
        if (chosen != nullptr && chosen->ai_family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(chosen->ai_addr);
            converted = ::inet_ntop(AF_INET, &in4->sin_addr, numeric, sizeof numeric) != nullptr;
            ipv6 = false;
        } else if (chosen != nullptr) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr);
            converted = ::inet_ntop(AF_INET6, &in6->sin6_addr, numeric, sizeof numeric) != nullptr;
            ipv6 = true;
        }
        ::freeaddrinfo(found);
        if (!converted) return OBEXResult_InvalidAddress;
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
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        DebugOutput(std::string("TCP socket failed: ") + std::strerror(errno));
        return OBEXResult_ConnectionError;
    }
    auto report = [this](int32_t stage) {
        return progress_ != nullptr && progress_(progressUserData_, stage);
    };
    auto fail = [&](int32_t result) {
        report(ConnectStage_Failed);
        ::close(fd);
        return result;
    };

    const int bufferBytes = kSocketBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Every request goes out in one write and waits for its answer: nothing is
    // gained by holding back a short packet.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_storage address{};
    socklen_t addressLength = 0;
    bool converted = false;
    if (ipv6_) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port_);
        converted = ::inet_pton(AF_INET6, host_.c_str(), &in6->sin6_addr) == 1;
        addressLength = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port_);
        converted = ::inet_pton(AF_INET, host_.c_str(), &in4->sin_addr) == 1;
        addressLength = sizeof(sockaddr_in);
    }

    report(ConnectStage_Begun);
    if (!converted) {
        DebugOutput("TCP address is not numeric: " + host_);
        return fail(MapConnectError(10049));
    }

    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return fail(ConnectFailure(errno));
    }

    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), addressLength) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return fail(ConnectFailure(errno));
        // The system's own connect time-out can take minutes; the time-out of the
        // connection is the user's limit here too.
        const uint32_t deadline = Clock().TickCount() + timeout_;
        for (;;) {
            const short events = PollSocket(fd, POLLOUT, kConnectPollMs);
            if (events != 0) break;
            if (report(ConnectStage_Polling)) {
                DebugOutput("TCP connect given up");
                return fail(OBEXResult_ConnectionError);
            }
            if (TimePassed(deadline)) return fail(ConnectFailure(ETIMEDOUT));
        }
        int pending = 0;
        socklen_t pendingLength = sizeof pending;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pendingLength) != 0) {
            return fail(ConnectFailure(errno));
        }
        if (pending != 0) return fail(ConnectFailure(pending));
    }

    // From here the socket blocks, and every read and write but the wait for data
    // asks not to (MSG_DONTWAIT): the wait can then sleep in the receive itself.
    if (::fcntl(fd, F_SETFL, flags) < 0) return fail(ConnectFailure(errno));

    impl_->Reset();
    impl_->fd = fd;
    handle_ = fd;
    connected_ = true;
    report(ConnectStage_Connected);
    return 0;
}

int32_t TOBEXTransportTCP::Disconnect() {
    if (impl_ && impl_->fd >= 0) {
        ::shutdown(impl_->fd, SHUT_RDWR);
        ::close(impl_->fd);
        impl_->fd = -1;
        handle_ = 0;
    }
    if (impl_) impl_->Reset();
    connected_ = false;
    return 0;
}

int32_t TOBEXTransportTCP::BytesAvailable() {
    const int fd = impl_->fd;
    if (fd < 0 || impl_->peerGone) return -1;
    // What the wait took comes first; the socket is asked once that is used up.
    if (impl_->Ahead() > 0) return static_cast<int32_t>(impl_->Ahead());
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

void TOBEXTransportTCP::Impl::Broken(TOBEXTransportTCP& owner) {
    if (peerGone) return;
    peerGone = true;
    DebugOutput("TCP link closed by the peer");
    owner.NotifyLinkLost();
}

int32_t TOBEXTransportTCP::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (impl_->fd < 0) return -kWsaNotConnected;
    if (length <= 0) return 0;
    const ssize_t sent =
        ::send(impl_->fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return IoFailure(errno);
    return static_cast<int32_t>(sent);
}

int32_t TOBEXTransportTCP::ReadRaw(uint8_t* buffer, int32_t length) {
    if (impl_->fd < 0) return -kWsaNotConnected;
    if (length <= 0) return 0;
    if (impl_->Ahead() > 0) {
        const size_t count = std::min(impl_->Ahead(), static_cast<size_t>(length));
        std::memcpy(buffer, impl_->ahead.data() + impl_->aheadStart, count);
        impl_->aheadStart += count;
        if (impl_->aheadStart == impl_->aheadEnd) impl_->aheadStart = impl_->aheadEnd = 0;
        return static_cast<int32_t>(count);
    }
    const ssize_t got = ::recv(impl_->fd, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (got < 0) return IoFailure(errno);
    return static_cast<int32_t>(got);   // 0: the peer closed
}

int32_t TOBEXTransportTCP::WaitForData(uint32_t milliseconds) {
    constexpr int32_t kWaitTimeout = 258;
    if (BytesAvailable() > 0) return 0;
    WaitForMedium(milliseconds, false);
    return BytesAvailable() > 0 ? 0 : kWaitTimeout;
}

void TOBEXTransportTCP::WaitForMedium(uint32_t milliseconds, bool forWrite) {
    Impl& state = *impl_;
    if (state.fd < 0 || state.peerGone) {
        Clock().Sleep(milliseconds);
        return;
    }
    if (forWrite) {
        PollSocket(state.fd, POLLOUT, static_cast<int>(milliseconds));
        return;
    }
    if (state.Ahead() > 0) return;   // data is waiting already
    const int wantMs = static_cast<int>(std::max<uint32_t>(milliseconds, 1));
    if (wantMs != state.receiveTimeoutMs) {
        timeval limit{};
        limit.tv_sec = wantMs / 1000;
        limit.tv_usec = (wantMs % 1000) * 1000;
        if (::setsockopt(state.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            PollSocket(state.fd, POLLIN, wantMs);
            return;
        }
        state.receiveTimeoutMs = wantMs;
    }
    const ssize_t got = ::recv(state.fd, state.ahead.data(), state.ahead.size(), 0);
    if (got > 0) {
        state.aheadStart = 0;
        state.aheadEnd = static_cast<size_t>(got);
        return;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;   // time is up
    // 0: the peer's close; anything else: the socket failed (reset, ...).
    state.Broken(*this);
}
