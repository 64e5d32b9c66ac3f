// OBEX over an infrared link through Winsock's IrDA sockets (address family 26,
// stream sockets over TinyTP), and the socket helpers the connection manager uses:
// the device discovery, the IAS query and a connect that reports its progress.
// Every Winsock call goes through a table of functions bound by name from
// "ws2_32.dll", so a machine without infrared still starts (the medium is simply
// not offered) and a test program can hand in a table whose infrared calls reach a
// simulated phone (standins/winsock/winsock_irda_standin.h).
#pragma once

#include "common/win32_api.h"

#include <af_irda.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/irda_rules.h"
#include "transport/obex_transport_base.h"
#include "transport/win/socket_link_win.h"

static_assert(sizeof(WINDOWS_IRDA_DEVICE_INFO) == kIrdaDeviceRecordBytes);
static_assert(sizeof(SOCKADDR_IRDA) == 32);

// A stream socket of the infrared family; INVALID_SOCKET when the machine has no
// infrared stack (or Winsock is not started).
SOCKET IrdaSocket(const TWinsockFunctions& ws);
// One discovery round: the devices in range (at most 16). When the query fails or
// finds nobody, waits 500 ms on `clock` and returns -1, else the count.
int IrdaEnumerateDevices(const TWinsockFunctions& ws, SOCKET s, std::vector<TIrdaDevice>& devices,
                         TOBEXClock& clock = SystemClock());
// The integer a device's IAS holds for the class and attribute; -1 when the query
// fails or the phone reports another type than an integer.
int32_t IrdaQueryIas(const TWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& className,
                     const std::string& attributeName);

// What a connect with progress reports while it waits; true gives up.
using TIrdaConnectWatch = bool (*)(void* userData, int32_t stage);
constexpr int kIrdaConnectGivenUp = -1;
// Connects `s` to the service of the device. A connect that fails at once returns
// its error at once; otherwise the completion is awaited in steps of 100 ms, with
// stage 1 reported to `watch` at each step, for at most `timeoutMs` (then 10060,
// WSAETIMEDOUT). 0, a Winsock error number, or kIrdaConnectGivenUp.
int IrdaConnect(const TWinsockFunctions& ws, SOCKET s, uint32_t deviceId, const std::string& serviceName,
                uint32_t timeoutMs, TIrdaConnectWatch watch, void* userData, TOBEXClock& clock = SystemClock());

class TOBEXTransportIRDA final : public TSocketLinkTransport<TOBEXTransportBase> {
public:
    explicit TOBEXTransportIRDA(TOBEXLinkOwner* client, const TWinsockFunctions& ws = SystemWinsock());

    void SetDeviceId(uint32_t id) { deviceId_ = id; }
    uint32_t DeviceId() const { return deviceId_; }
    // The OBEX service the client will ask for: it chooses the IrDA service name.
    void SetService(TOBEXService service) { service_ = service; }
    // Stages 0 (begun), 1 (waiting; true gives up), 2 (connected) and 3 (failed).
    void SetConnectProgress(ConnectProgress callback, void* userData);
    // The service name the last Connect used; empty when none was found.
    const std::string& ServiceName() const { return serviceName_; }

    int32_t Connect() override;

private:
    bool ReportProgress(int32_t stage);
    uint32_t deviceId_ = 0;
    TOBEXService service_ = OBEXService_FolderBrowsing;
    ConnectProgress progress_ = nullptr;
    void* progressUserData_ = nullptr;
    std::string serviceName_;
};
