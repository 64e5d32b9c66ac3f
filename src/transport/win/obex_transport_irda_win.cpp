// The infrared link over Winsock's IrDA sockets.
#include "transport/win/obex_transport_irda_win.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "transport/tcp_address.h"
#include "transport/win/message_window_win.h"

namespace {

// Passed as both SO_SNDBUF and SO_RCVBUF on every socket Connect opens.
constexpr int kSocketBufferBytes = 0xFFFF;
// The pause after a discovery round that finds nobody, so a caller retrying in a loop does not
// spin.
constexpr uint32_t kNobodyPauseMs = 500;
constexpr int kConnectTimedOut = 10060;   // WSAETIMEDOUT

// The link lost is told by the window's close notification and by a read that
// finds the link closed; a reader rechecks every 10 ms.
constexpr TSocketLinkKind kInfraredLink = {"Infrared", true, false, nullptr, true, 10, false};

// Zero-fills the fixed field, then copies at most fieldBytes - 1 bytes, so the text always ends
// with a null; an 8-byte field keeps only the first 7 characters of a longer name.
void CopyText(char* field, size_t fieldBytes, const std::string& text) {
    std::memset(field, 0, fieldBytes);
    std::memcpy(field, text.data(), std::min(text.size(), fieldBytes - 1));
}

// Stores the ID least significant byte first: 0x12345678 becomes 78 56 34 12.
void StoreDeviceId(u_char (&bytes)[4], uint32_t id) {
    for (size_t b = 0; b < 4; ++b) bytes[b] = static_cast<u_char>(id >> (8 * b));
}

}  // namespace

// A table without a socket function gives INVALID_SOCKET instead of a call through null.
SOCKET IrdaSocket(const TWinsockFunctions& ws) {
    if (ws.Socket == nullptr) return INVALID_SOCKET;
    return ws.Socket(AF_IRDA, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
}

int IrdaEnumerateDevices(const TWinsockFunctions& ws, SOCKET s, std::vector<TIrdaDevice>& devices,
                         TOBEXClock& clock) {
    // The list is cleared first, so a failed round leaves no devices from an earlier one.
    devices.clear();
    if (ws.GetSockOpt != nullptr && s != INVALID_SOCKET) {
        u_long blocking = 0;
        // The mode is set explicitly for the query, since IrdaQueryIas leaves the socket
        // non-blocking.
        ws.IoctlSocket(s, static_cast<long>(FIONBIO), &blocking);
        std::vector<uint8_t> buffer(kIrdaDeviceListBytes, 0);
        int length = static_cast<int>(buffer.size());
        // A successful answer must hold at least the 4-byte device count at the start of the list,
        // and the parse never reads past the shorter of the buffer and the returned length.
        if (ws.GetSockOpt(s, SOL_IRLMP, IRLMP_ENUMDEVICES, reinterpret_cast<char*>(buffer.data()), &length) == 0 &&
            length >= 4)
            devices = ParseIrdaDeviceList(buffer.data(), std::min(buffer.size(), static_cast<size_t>(length)));
    }
    if (!devices.empty()) return static_cast<int>(devices.size());
    clock.Sleep(kNobodyPauseMs);
    return -1;
}

int32_t IrdaQueryIas(const TWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& className,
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

int IrdaConnect(const TWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& serviceName,
                uint32_t timeoutMs, TIrdaConnectWatch watch, void* userData, TOBEXClock& clock) {
    SOCKADDR_IRDA address;
    std::memset(&address, 0, sizeof(address));
    address.irdaAddressFamily = AF_IRDA;
    StoreDeviceId(address.irdaDeviceID, deviceId);
    CopyText(address.irdaServiceName, sizeof(address.irdaServiceName), serviceName);

    // The event serves only this connect and is closed on every path once created; when it cannot
    // be created, Winsock's last error is returned.
    WSAEVENT connectEvent = ws.CreateEvent();
    if (connectEvent == WSA_INVALID_EVENT) return ws.GetLastError();
    int error = 0;
    // Selecting FD_CONNECT makes the socket non-blocking, so the connect below returns
    // WSAEWOULDBLOCK at once when it has to wait.
    if (ws.EventSelect(s, connectEvent, FD_CONNECT) != 0) {
        error = ws.GetLastError();
    } else if (ws.Connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A connect refused at once brings no completion later: its error is the answer.
        const int immediate = ws.GetLastError();
        if (immediate != WSAEWOULDBLOCK) error = immediate;
        else {
            const uint32_t started = clock.TickCount();
            // AwaitConnect asks this lambda at each step: a true answer from the watch gives
            // kIrdaConnectGivenUp, and the unsigned tick difference still measures elapsed time
            // across a wrap, so from 0xFFFFFF00 to 0x00000100 counts as 512 ms.
            error = AwaitConnect(ws, s, connectEvent, [&] {
                if (watch != nullptr && watch(userData, ConnectStage_Polling)) return kIrdaConnectGivenUp;
                return clock.TickCount() - started >= timeoutMs ? kConnectTimedOut : 0;
            });
        }
    }
    // The event association is cancelled before the event is closed, so no notification targets a
    // closed event.
    ws.EventSelect(s, nullptr, 0);
    ws.CloseEvent(connectEvent);
    return error;
}

// The window class is keyed on the client when there is one, otherwise on the transport itself.
TOBEXTransportIRDA::TOBEXTransportIRDA(TOBEXLinkOwner* client, const TWinsockFunctions& ws)
    : TSocketLinkTransport(client, ws, kInfraredLink,
                           client != nullptr ? static_cast<const void*>(client) : static_cast<const void*>(this)) {}

void TOBEXTransportIRDA::SetConnectProgress(ConnectProgress callback, void* userData) {
    progress_ = callback;
    progressUserData_ = userData;
}

bool TOBEXTransportIRDA::ReportProgress(int32_t stage) {
    return progress_ != nullptr && progress_(progressUserData_, stage);
}

// Returns 0 at once when already connected; otherwise opens a socket, picks the service name, sets
// the options and connects, and only then hands the socket to the base class.
int32_t TOBEXTransportIRDA::Connect() {
    if (connected_) return 0;
    const TWinsockFunctions& ws = LinkWinsock();
    // Cleared first so ServiceName stays empty when no name is found.
    serviceName_.clear();
    const SOCKET s = IrdaSocket(ws);
    if (s == INVALID_SOCKET) return OBEXResult_ConnectionError;
    // Closes the socket while this method still owns it; after TakeSocket a failure goes through
    // Disconnect instead.
    auto fail = [&](OBEXResult result) {
        ws.Shutdown(s, SD_BOTH);
        ws.CloseSocket(s);
        return result;
    };

    const TIrdaServiceChoice choice = IrdaServiceChoice(service_);
    int32_t iasValue = -1;
    // The IAS is queried only when the chosen route names a class; otherwise IrdaServiceName gets
    // -1.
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
    // The progress callback doubles as the connect watch, so a true answer at the waiting stage
    // gives up; its answers at the other stages are ignored.
    const int error = IrdaConnect(ws, s, deviceId_, serviceName_, timeout_, progress_, progressUserData_, Clock());
    if (error != 0) {
        DebugOutput("Infrared connect to \"" + serviceName_ + "\" failed, error " + std::to_string(error));
        ReportProgress(ConnectStage_Failed);
        // Giving up maps to OBEXResult_Cancelled; any Winsock error goes through MapConnectError.
        return fail(error == kIrdaConnectGivenUp ? OBEXResult_Cancelled : MapConnectError(error));
    }

    TakeSocket(s);
    // This service needs an AT exchange on the open link, "AT" and then "AT+XLNK", and both must
    // succeed before the link counts as connected.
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
    // Read, write and close notifications are requested only once the link is fully up.
    ListenFor(FD_READ | FD_WRITE | FD_CLOSE);
    return 0;
}
