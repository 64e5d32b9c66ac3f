// OBEX over a TCP stream socket, IPv4 or IPv6, port 650 by default. One class
// name on both builds: Winsock with the hidden message window on Windows
// (win/obex_transport_tcp_win.cpp), POSIX sockets natively (posix/...).
#pragma once

#include <memory>
#include <string>

#include "transport/obex_transport_base.h"

class TOBEXTransportTCP : public TOBEXTransportBase {
public:
    explicit TOBEXTransportTCP(TOBEXLinkOwner* client);
    ~TOBEXTransportTCP() override;   // closes the socket

    // "host:port", "[v6]:port"; the port may be left out (650). A host name is
    // resolved here. 0, or OBEXResult_InvalidAddress for a text that is no address
    // or a name that does not resolve.
    OBEXResult SetAddress(const std::string& text);
    void SetConnectProgress(ConnectProgress callback, void* userData);

    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t BytesAvailable() override;
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;
    int32_t WaitForData(uint32_t milliseconds) override;
    void WaitForMedium(uint32_t milliseconds, bool forWrite) override;
#ifdef _WIN32
    // The socket notifications reach the hidden window only while the thread that
    // created the transport takes its messages.
    bool ProcessMessages() override;
#endif

    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    bool IsIPv6() const { return ipv6_; }

private:
    struct Impl;   // the platform's socket state
    std::unique_ptr<Impl> impl_;
    std::string host_;
    uint16_t port_ = 650;
    bool ipv6_ = false;
    ConnectProgress progress_ = nullptr;
    void* progressUserData_ = nullptr;
};
