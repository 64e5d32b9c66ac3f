// The infrared link over Winsock's IrDA sockets.
#include "transport/win/obex_transport_irda_win.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "transport/tcp_address.h"
#include "transport/win/message_window_win.h"

namespace {

constexpr int kSocketBufferBytes = 0xFFFF;
constexpr uint32_t kConnectPollMs = 100;
constexpr uint32_t kNobodyPauseMs = 500;
constexpr int kConnectTimedOut = 10060;   // WSAETIMEDOUT
constexpr int32_t kWaitTimeout = 258;     // WAIT_TIMEOUT
constexpr DWORD kReadSliceMs = 10;
constexpr size_t kReadAheadBytes = 65536;

template <typename Function>
bool BindOne(HMODULE module, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return slot != nullptr;
}

void CopyText(char* field, size_t fieldBytes, const std::string& text) {
    std::memset(field, 0, fieldBytes);
    std::memcpy(field, text.data(), std::min(text.size(), fieldBytes - 1));
}

void StoreDeviceId(u_char (&bytes)[4], uint32_t id) {
    for (size_t b = 0; b < 4; ++b) bytes[b] = static_cast<u_char>(id >> (8 * b));
}

}  // namespace

bool BindIrdaWinsockFunctions(HMODULE module, TIrdaWinsockFunctions& table) {
    TIrdaWinsockFunctions bound;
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
                     BindOne(module, "WSAEventSelect", bound.EventSelect) &&
                     BindOne(module, "WSAEnumNetworkEvents", bound.EnumNetworkEvents) &&
                     BindOne(module, "WSAWaitForMultipleEvents", bound.WaitForMultipleEvents) &&
                     BindOne(module, "WSAAsyncSelect", bound.AsyncSelect);
    table = all ? bound : TIrdaWinsockFunctions{};
    return all;
}

const TIrdaWinsockFunctions& SystemIrdaWinsock() {
    static const TIrdaWinsockFunctions table = [] {
        TIrdaWinsockFunctions bound;
        HMODULE module = ::GetModuleHandleW(L"ws2_32.dll");
        if (module == nullptr) module = ::LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        BindIrdaWinsockFunctions(module, bound);
        return bound;
    }();
    return table;
}

SOCKET IrdaSocket(const TIrdaWinsockFunctions& ws) {
    if (ws.Socket == nullptr) return INVALID_SOCKET;
    return ws.Socket(AF_IRDA, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
}

int IrdaEnumerateDevices(const TIrdaWinsockFunctions& ws, SOCKET s, std::vector<TIrdaDevice>& devices,
                         TOBEXClock& clock) {
    devices.clear();
    if (ws.GetSockOpt != nullptr && s != INVALID_SOCKET) {
        u_long blocking = 0;
        ws.IoctlSocket(s, static_cast<long>(FIONBIO), &blocking);
        std::vector<uint8_t> buffer(kIrdaDeviceListBytes, 0);
        int length = static_cast<int>(buffer.size());
        if (ws.GetSockOpt(s, SOL_IRLMP, IRLMP_ENUMDEVICES, reinterpret_cast<char*>(buffer.data()), &length) == 0 &&
            length >= 4)
            devices = ParseIrdaDeviceList(buffer.data(), std::min(buffer.size(), static_cast<size_t>(length)));
    }
    if (!devices.empty()) return static_cast<int>(devices.size());
    clock.Sleep(kNobodyPauseMs);
    return -1;
}

int32_t IrdaQueryIas(const TIrdaWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& className,
                     const std::string& attributeName) {
    if (ws.GetSockOpt == nullptr || s == INVALID_SOCKET) return -1;
    u_long nonBlocking = 1;
    ws.IoctlSocket(s, static_cast<long>(FIONBIO), &nonBlocking);
    auto query = std::make_unique<WINDOWS_IAS_QUERY>();
    std::memset(query.get(), 0, sizeof(WINDOWS_IAS_QUERY));
    StoreDeviceId(query->irdaDeviceID, deviceId);
    CopyText(query->irdaClassName, sizeof(query->irdaClassName), className);
    CopyText(query->irdaAttribName, sizeof(query->irdaAttribName), attributeName);
    int length = static_cast<int>(sizeof(WINDOWS_IAS_QUERY));
    if (ws.GetSockOpt(s, SOL_IRLMP, IRLMP_IAS_QUERY, reinterpret_cast<char*>(query.get()), &length) != 0) return -1;
    // The answer's type and value fields must both have come back.
    if (static_cast<size_t>(length) < offsetof(WINDOWS_IAS_QUERY, irdaAttribute) + sizeof(LONG)) return -1;
    return IrdaIasIntegerValue(static_cast<uint32_t>(query->irdaAttribType),
                               static_cast<int32_t>(query->irdaAttribute.irdaAttribInt));
}

int IrdaConnect(const TIrdaWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& serviceName,
                uint32_t timeoutMs, TIrdaConnectWatch watch, void* userData, TOBEXClock& clock) {
    SOCKADDR_IRDA address;
    std::memset(&address, 0, sizeof(address));
    address.irdaAddressFamily = AF_IRDA;
    StoreDeviceId(address.irdaDeviceID, deviceId);
    CopyText(address.irdaServiceName, sizeof(address.irdaServiceName), serviceName);

    WSAEVENT connectEvent = ws.CreateEvent();
    if (connectEvent == WSA_INVALID_EVENT) return ws.GetLastError();
    int error = 0;
    if (ws.EventSelect(s, connectEvent, FD_CONNECT) != 0) {
        error = ws.GetLastError();
    } else if (ws.Connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A connect refused at once brings no completion later: its error is the answer.
        const int immediate = ws.GetLastError();
        if (immediate != WSAEWOULDBLOCK) error = immediate;
        else {
            const uint32_t started = clock.TickCount();
            for (;;) {
                const DWORD waited = ws.WaitForMultipleEvents(1, &connectEvent, FALSE, kConnectPollMs, FALSE);
                if (waited == WSA_WAIT_EVENT_0) {
                    WSANETWORKEVENTS happened = {};
                    if (ws.EnumNetworkEvents(s, connectEvent, &happened) == 0 &&
                        (happened.lNetworkEvents & FD_CONNECT) != 0) {
                        error = happened.iErrorCode[FD_CONNECT_BIT];
                    } else {
                        int pending = 0;
                        int pendingLength = sizeof(pending);
                        ws.GetSockOpt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &pendingLength);
                        error = pending;
                    }
                    break;
                }
                if (waited == WSA_WAIT_FAILED) {
                    error = ws.GetLastError();
                    break;
                }
                if (watch != nullptr && watch(userData, ConnectStage_Polling)) {
                    error = kIrdaConnectGivenUp;
                    break;
                }
                if (clock.TickCount() - started >= timeoutMs) {
                    error = kConnectTimedOut;
                    break;
                }
            }
        }
    }
    ws.EventSelect(s, nullptr, 0);
    ws.CloseEvent(connectEvent);
    return error;
}

struct TOBEXTransportIRDA::Impl final : TMessageWindowHandler {
    Impl(TOBEXTransportIRDA& transport, const TIrdaWinsockFunctions& functions) : owner(transport), ws(functions) {
        // Start-up does this once for the process; a transport made without it (the
        // console client, tests) must still work. Winsock counts the calls.
        WSADATA data;
        winsockStarted = ws.Startup != nullptr && ws.Startup(MAKEWORD(2, 2), &data) == 0;
        readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Impl() {
        window.Destroy();
        if (readEvent) ::CloseHandle(readEvent);
        if (winsockStarted) ws.Cleanup();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    size_t Ahead() const { return aheadEnd - aheadStart; }
    void ResetAhead() { aheadStart = aheadEnd = 0; }
    int32_t FillAhead();

    TOBEXTransportIRDA& owner;
    const TIrdaWinsockFunctions& ws;
    bool winsockStarted = false;
    SOCKET socket = INVALID_SOCKET;
    HANDLE readEvent = nullptr;
    TMessageWindow window;
    // One recv takes everything that has arrived, up to a whole packet.
    std::vector<uint8_t> ahead = std::vector<uint8_t>(kReadAheadBytes);
    size_t aheadStart = 0;
    size_t aheadEnd = 0;
};

int32_t TOBEXTransportIRDA::Impl::FillAhead() {
    ResetAhead();
    const int got = ws.Recv(socket, reinterpret_cast<char*>(ahead.data()), static_cast<int>(ahead.size()), 0);
    if (got > 0) {
        aheadEnd = static_cast<size_t>(got);
        return got;
    }
    if (got == 0) return -1;   // the phone closed the link
    return ws.GetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

bool TOBEXTransportIRDA::Impl::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!owner.IsConnected() || message != TransportMessage_Socket) return false;
    if (::InSendMessage()) ::ReplyMessage(0);
    result = 0;
    if (static_cast<SOCKET>(wParam) != socket) return true;   // a socket closed since
    const WORD events = WSAGETSELECTEVENT(lParam);
    if ((events & FD_CLOSE) != 0) {
        DebugOutput("Infrared link lost, error " + std::to_string(WSAGETSELECTERROR(lParam)));
        owner.NotifyLinkLost();
        return true;
    }
    if ((events & FD_READ) != 0) ::PulseEvent(readEvent);
    return true;
}

TOBEXTransportIRDA::TOBEXTransportIRDA(TOBEXLinkOwner* client, const TIrdaWinsockFunctions& ws)
    : TOBEXTransportBase(client), impl_(std::make_unique<Impl>(*this, ws)) {
    impl_->window.Create(client != nullptr ? static_cast<const void*>(client) : static_cast<const void*>(this),
                         impl_.get());
}

TOBEXTransportIRDA::~TOBEXTransportIRDA() { Disconnect(); }

void TOBEXTransportIRDA::SetConnectProgress(ConnectProgress callback, void* userData) {
    progress_ = callback;
    progressUserData_ = userData;
}

bool TOBEXTransportIRDA::ReportProgress(int32_t stage) {
    return progress_ != nullptr && progress_(progressUserData_, stage);
}

int32_t TOBEXTransportIRDA::Connect() {
    if (connected_) return 0;
    const TIrdaWinsockFunctions& ws = impl_->ws;
    serviceName_.clear();
    const SOCKET s = IrdaSocket(ws);
    if (s == INVALID_SOCKET) return OBEXResult_ConnectionError;
    auto fail = [&](OBEXResult result) {
        ws.Shutdown(s, SD_BOTH);
        ws.CloseSocket(s);
        return result;
    };

    const TIrdaServiceChoice choice = IrdaServiceChoice(service_);
    int32_t iasValue = -1;
    if (!choice.iasClass.empty()) iasValue = IrdaQueryIas(ws, s, deviceId_, choice.iasClass, choice.iasAttribute);
    serviceName_ = IrdaServiceName(choice, iasValue);
    if (serviceName_.empty()) {
        DebugOutput("Infrared: no service name for service " + std::to_string(service_));
        return fail(OBEXResult_DeviceNotExist);
    }
    if (choice.route == TIrdaServiceRoute::IrCommFromIas) {
        // IrCOMM carries the phone's serial lines: 9-wire mode, and no lingering on
        // close, which would hold the window thread while the phone goes away.
        const int nineWire = 1;
        ws.SetSockOpt(s, SOL_IRLMP, IRLMP_9WIRE_MODE, reinterpret_cast<const char*>(&nineWire), sizeof(nineWire));
        const linger noLinger = {0, 0};
        ws.SetSockOpt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&noLinger), sizeof(noLinger));
    }
    const int bufferBytes = kSocketBufferBytes;
    ws.SetSockOpt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
    ws.SetSockOpt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));

    // The user sees the stages and can give up; the wait never outlasts the time-out.
    ReportProgress(ConnectStage_Begun);
    const int error = IrdaConnect(ws, s, deviceId_, serviceName_, timeout_, progress_, progressUserData_, Clock());
    if (error != 0) {
        DebugOutput("Infrared connect to \"" + serviceName_ + "\" failed, error " + std::to_string(error));
        ReportProgress(ConnectStage_Failed);
        return fail(error == kIrdaConnectGivenUp ? OBEXResult_Cancelled : MapConnectError(error));
    }

    impl_->socket = s;
    impl_->ResetAhead();
    handle_ = static_cast<intptr_t>(s);
    linkLost_ = false;
    connected_ = true;
    u_long nonBlocking = 1;
    ws.IoctlSocket(s, static_cast<long>(FIONBIO), &nonBlocking);
    if (service_ == OBEXService_SharpPCSoftware) {
        std::string reply;
        if (!SendATCommand("AT\r\n", reply, "") || !SendATCommand("AT+XLNK\r\n", reply, "")) {
            DebugOutput("Infrared link open, but the phone did not take the AT handshake");
            Disconnect();
            ReportProgress(ConnectStage_Failed);
            return OBEXResult_ServiceNotExist;
        }
    }
    ReportProgress(ConnectStage_Connected);
    if (impl_->window.Handle() &&
        ws.AsyncSelect(s, impl_->window.Handle(), TransportMessage_Socket, FD_READ | FD_WRITE | FD_CLOSE) != 0)
        DebugOutput("Infrared notifications not registered, error " + std::to_string(ws.GetLastError()));
    return 0;
}

int32_t TOBEXTransportIRDA::Disconnect() {
    if (impl_ && impl_->socket != INVALID_SOCKET) {
        impl_->ws.Shutdown(impl_->socket, SD_BOTH);
        impl_->ws.CloseSocket(impl_->socket);
        impl_->socket = INVALID_SOCKET;
    }
    if (impl_) impl_->ResetAhead();
    handle_ = 0;
    connected_ = false;
    return 0;
}

int32_t TOBEXTransportIRDA::BytesAvailable() {
    if (impl_->socket == INVALID_SOCKET) return -1;
    if (impl_->Ahead() > 0) return static_cast<int32_t>(impl_->Ahead());
    const int32_t got = impl_->FillAhead();
    if (got < 0) NotifyLinkLost();
    return got;
}

int32_t TOBEXTransportIRDA::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (impl_->socket == INVALID_SOCKET) return -WSAENOTCONN;
    if (length <= 0) return 0;
    const int sent = impl_->ws.Send(impl_->socket, reinterpret_cast<const char*>(buffer), length, 0);
    if (sent == SOCKET_ERROR) return -impl_->ws.GetLastError();
    return sent;
}

int32_t TOBEXTransportIRDA::ReadRaw(uint8_t* buffer, int32_t length) {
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
    const int got = state.ws.Recv(state.socket, reinterpret_cast<char*>(buffer), length, 0);
    if (got == SOCKET_ERROR) return -state.ws.GetLastError();
    if (got == 0) {
        NotifyLinkLost();
        return OBEXResult_ConnectionError;
    }
    return got;
}

int32_t TOBEXTransportIRDA::WaitForData(uint32_t milliseconds) {
    const uint32_t deadline = Clock().TickCount() + milliseconds;
    for (;;) {
        const int32_t available = BytesAvailable();
        if (available > 0) return 0;
        if (available < 0 || TimePassed(deadline)) return kWaitTimeout;
        const uint32_t left = deadline - Clock().TickCount();
        WaitForMedium(std::min<uint32_t>(left, kReadSliceMs), false);
    }
}

void TOBEXTransportIRDA::WaitForMedium(uint32_t milliseconds, bool forWrite) {
    const SOCKET s = impl_->socket;
    if (s == INVALID_SOCKET) {
        Clock().Sleep(milliseconds);
        return;
    }
    if (!forWrite && impl_->Ahead() > 0) return;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval limit;
    limit.tv_sec = static_cast<long>(milliseconds / 1000);
    limit.tv_usec = static_cast<long>((milliseconds % 1000) * 1000);
    const int n = forWrite ? impl_->ws.Select(0, nullptr, &ready, &failed, &limit)
                           : impl_->ws.Select(0, &ready, nullptr, &failed, &limit);
    if (n == SOCKET_ERROR) Clock().Sleep(milliseconds);
}

bool TOBEXTransportIRDA::ProcessMessages() { return DispatchWaitingMessages(); }
