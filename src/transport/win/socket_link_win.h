// The connected stream socket of a Winsock transport (TCP, infrared, Bluetooth),
// and the table of Winsock functions the transports call.
//
// Every call goes through the table: the infrared and Bluetooth transports bind it
// by name from "ws2_32.dll", so a machine without those families still starts, and
// a test program hands in a table whose calls reach a simulated phone. TCP uses
// this machine's table.
//
// Two threads meet at a link. The window thread created the transport and owns its
// hidden message window; Winsock posts the socket's notifications there, and the
// window only pulses the read event or reports the lost link. The thread that runs
// an operation (often the transfer worker) reads and waits on the socket itself
// (recv, select) and never waits for the window, so a busy window thread does not
// stall a transfer. No locks: the event is a kernel object, the read-ahead belongs
// to the operation's thread, and the owner's connected flag is atomic.
#pragma once

#include "common/win32_api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "transport/obex_transport_base.h"
#include "transport/win/message_window_win.h"

// The Winsock functions the transports call.
struct TWinsockFunctions {
    decltype(&::WSAStartup) Startup = nullptr;
    decltype(&::WSACleanup) Cleanup = nullptr;
    decltype(&::WSAGetLastError) GetLastError = nullptr;
    decltype(&::WSASocketW) Socket = nullptr;
    decltype(&::closesocket) CloseSocket = nullptr;
    decltype(&::connect) Connect = nullptr;
    decltype(&::shutdown) Shutdown = nullptr;
    decltype(&::send) Send = nullptr;
    decltype(&::recv) Recv = nullptr;
    decltype(&::select) Select = nullptr;
    decltype(&::ioctlsocket) IoctlSocket = nullptr;
    decltype(&::setsockopt) SetSockOpt = nullptr;
    decltype(&::getsockopt) GetSockOpt = nullptr;
    decltype(&::WSACreateEvent) CreateEvent = nullptr;
    decltype(&::WSACloseEvent) CloseEvent = nullptr;
    decltype(&::WSAResetEvent) ResetEvent = nullptr;
    decltype(&::WSAEventSelect) EventSelect = nullptr;
    decltype(&::WSAEnumNetworkEvents) EnumNetworkEvents = nullptr;
    decltype(&::WSAWaitForMultipleEvents) WaitForMultipleEvents = nullptr;
    decltype(&::WSAAsyncSelect) AsyncSelect = nullptr;
    decltype(&::WSALookupServiceBeginW) LookupServiceBegin = nullptr;
    decltype(&::WSALookupServiceNextW) LookupServiceNext = nullptr;
    decltype(&::WSALookupServiceEnd) LookupServiceEnd = nullptr;
};

// Binds every function of the table from `module`; false (and the table left
// empty) when one is missing.
bool BindWinsockFunctions(HMODULE module, TWinsockFunctions& table);
// The table of this machine's "ws2_32.dll", bound once; empty when it cannot be.
const TWinsockFunctions& SystemWinsock();

// Waits in steps of 100 ms for the completion of a connect whose FD_CONNECT is
// selected into `connectEvent`. After each step without it, `afterStep` decides:
// 0 waits on, anything else ends the wait with that as the result (a time-out, a
// user who gave up). The connect's own error otherwise: 0 when it is connected.
int AwaitConnect(const TWinsockFunctions& ws, SOCKET s, WSAEVENT connectEvent, const std::function<int()>& afterStep);

// How the transports' links differ.
struct TSocketLinkKind {
    const char* name;             // begins the link's log lines: "TCP", "Infrared", "Bluetooth"
    bool startsWinsock;           // the link starts Winsock itself (nobody else may have)
    bool abortEndsLink;           // a WSAECONNABORTED notification ends the link like a close
    const char* peerCloseLine;    // logged for a close without an error; nullptr: the "lost" line
    bool readEndReportsLoss;      // a read that finds the link closed reports it lost at once
    uint32_t readWaitSliceMs;     // WaitForData rechecks at least this often; 0: waits the whole time
    bool readWaitOnEvent;         // WaitForData waits on the read event the window pulses, not select
};

class TSocketLink final : public TMessageWindowHandler {
public:
    TSocketLink(TOBEXTransportBase& owner, const TWinsockFunctions& ws, const TSocketLinkKind& kind);
    ~TSocketLink();
    TSocketLink(const TSocketLink&) = delete;
    TSocketLink& operator=(const TSocketLink&) = delete;

    // The window whose class name carries `classOwner` (the client: every client has
    // its own window class).
    void CreateNotifyWindow(const void* classOwner) { window_.Create(classOwner, this); }
    const TWinsockFunctions& Winsock() const { return ws_; }
    SOCKET Socket() const { return socket_; }

    // Takes the connected socket: the read-ahead starts empty and the socket does
    // not block from here on (the packet cutter and the send loop expect
    // would-block rather than a wait).
    void Adopt(SOCKET s);
    // Asks Winsock to tell the window of `events` on the socket.
    void Listen(long events);
    // Shuts the socket down and closes it, if there is one.
    void Close();

    // The transport's calls, for the link.
    int32_t BytesAvailable();
    int32_t WriteRaw(const uint8_t* buffer, int32_t length);
    int32_t ReadRaw(uint8_t* buffer, int32_t length);
    int32_t WaitForData(TOBEXClock& clock, uint32_t milliseconds);
    void WaitForMedium(TOBEXClock& clock, uint32_t milliseconds, bool forWrite);

    bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    size_t Ahead() const { return aheadEnd_ - aheadStart_; }
    void ResetAhead() { aheadStart_ = aheadEnd_ = 0; }
    int32_t FillAhead();

    TOBEXTransportBase& owner_;
    const TWinsockFunctions& ws_;
    const TSocketLinkKind kind_;
    bool winsockStarted_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    HANDLE readEvent_ = nullptr;
    TMessageWindow window_;
    // Every Winsock call is a round trip to the Wine server, and phones write each
    // answer in several pieces: asking FIONREAD, peeking and then reading for every
    // piece made the calls, not the bytes, the cost of a transfer. One recv of up
    // to a whole packet takes everything that has arrived; the packet cutter is
    // served from here until it is used up.
    std::vector<uint8_t> ahead_;
    size_t aheadStart_ = 0;
    size_t aheadEnd_ = 0;
};

// A transport over a socket link: `Base` is TOBEXTransportBase or a transport class
// derived from it that takes the client in its constructor. The deriving transport
// makes and connects the socket and hands it over with TakeSocket; the reads,
// writes, waits and the close are the link's.
template <class Base>
class TSocketLinkTransport : public Base {
public:
    // `windowClassOwner` names the notification window's class (the client: every
    // client has its own window class).
    TSocketLinkTransport(TOBEXLinkOwner* client, const TWinsockFunctions& ws, const TSocketLinkKind& kind,
                         const void* windowClassOwner)
        : Base(client), link_(*this, ws, kind) {
        link_.CreateNotifyWindow(windowClassOwner);
    }
    ~TSocketLinkTransport() override { TSocketLinkTransport::Disconnect(); }

    int32_t Disconnect() override {
        link_.Close();
        this->handle_ = 0;
        this->connected_ = false;
        return 0;
    }
    int32_t BytesAvailable() override { return link_.BytesAvailable(); }
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override { return link_.WriteRaw(buffer, length); }
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override { return link_.ReadRaw(buffer, length); }
    int32_t WaitForData(uint32_t milliseconds) override { return link_.WaitForData(this->Clock(), milliseconds); }
    void WaitForMedium(uint32_t milliseconds, bool forWrite) override {
        link_.WaitForMedium(this->Clock(), milliseconds, forWrite);
    }
    bool ProcessMessages() override { return DispatchWaitingMessages(); }

protected:
    const TWinsockFunctions& LinkWinsock() const { return link_.Winsock(); }
    // The connected socket becomes the link's: connected from here on.
    void TakeSocket(SOCKET s) {
        this->handle_ = static_cast<intptr_t>(s);
        this->linkLost_ = false;
        this->connected_ = true;
        link_.Adopt(s);
    }
    // Asks Winsock to tell the link's window of `events` on the socket.
    void ListenFor(long events) { link_.Listen(events); }

private:
    TSocketLink link_;
};
