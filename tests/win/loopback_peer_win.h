// A small Winsock server inside the test program: listens on a loopback address,
// accepts one connection on its own thread and plays a script on it.
#pragma once

#include "ui/win32_api.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class TWinsockSession {
public:
    TWinsockSession() { ::WSAStartup(MAKEWORD(2, 2), &data_); }
    ~TWinsockSession() { ::WSACleanup(); }

private:
    WSADATA data_;
};

class TLoopbackPeer {
public:
    // backlog 0 leaves room for a single waiting connection: the next one is never
    // answered, which is how the tests get an address that stays silent.
    explicit TLoopbackPeer(bool ipv6 = false, int backlog = 4) : ipv6_(ipv6) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_storage address = {};
        int length = 0;
        if (ipv6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
            in4->sin_family = AF_INET;
            in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, backlog);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                           : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        release_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    ~TLoopbackPeer() {
        Release();
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (SOCKET s : extra_) ::closesocket(s);
        ::closesocket(listener_);
        ::CloseHandle(release_);
    }

    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const {
        return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
    }

    // Accepts one connection (waiting up to 10 s) and runs the script on it; the
    // connection is closed when the script returns.
    void Serve(std::function<void(SOCKET)> script) {
        thread_ = std::thread([this, script = std::move(script)] {
            const DWORD start = ::GetTickCount();
            while (!stop_ && ::GetTickCount() - start < 10000) {
                fd_set ready;
                FD_ZERO(&ready);
                FD_SET(listener_, &ready);
                timeval slice = {0, 20000};
                if (::select(0, &ready, nullptr, nullptr, &slice) != 1) continue;
                const SOCKET accepted = ::accept(listener_, nullptr, nullptr);
                if (accepted == INVALID_SOCKET) return;
                accepted_ = true;
                script(accepted);
                ::closesocket(accepted);
                return;
            }
        });
    }

    // Fills an IPv4 listener's queue with a connection nobody accepts (see backlog).
    void Occupy() {
        const SOCKET s = ::socket(ipv6_ ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);
        sockaddr_in in4 = {};
        in4.sin_family = AF_INET;
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in4.sin_port = htons(port_);
        ::connect(s, reinterpret_cast<sockaddr*>(&in4), sizeof(in4));
        fd_set done;
        FD_ZERO(&done);
        FD_SET(s, &done);
        timeval limit = {2, 0};
        ::select(0, nullptr, &done, nullptr, &limit);
        extra_.push_back(s);
    }

    // Lets a script that waits in WaitForRelease go on (and close the connection).
    void Release() { ::SetEvent(release_); }
    void WaitForRelease() { ::WaitForSingleObject(release_, 10000); }
    bool Accepted() const { return accepted_; }
    // Waits for the script to end.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    bool ipv6_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    HANDLE release_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    std::vector<SOCKET> extra_;
};

inline bool SendAll(SOCKET s, const uint8_t* data, size_t length) {
    while (length > 0) {
        const int sent = ::send(s, reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// An OBEX-shaped packet: code, 16-bit big-endian length, then a counting body.
inline std::vector<uint8_t> MakePacket(uint8_t code, uint16_t length) {
    std::vector<uint8_t> packet(length);
    packet[0] = code;
    packet[1] = static_cast<uint8_t>(length >> 8);
    packet[2] = static_cast<uint8_t>(length & 0xFF);
    for (size_t i = 3; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7 % 251);
    return packet;
}
