// vantrel-cli over the machine's IrDA sockets.
#include "cli_irda.h"

#include <cstdio>

#include "transport/win/obex_transport_irda_win.h"

namespace {

// One discovery round on a socket of its own; false with `error` set when the
// machine has no infrared stack.
bool Discover(std::vector<TIrdaDevice>& devices, std::string& error) {
    const TWinsockFunctions& ws = SystemWinsock();
    const SOCKET s = IrdaSocket(ws);
    // GetLastError may be missing from the function table, and then 0 is printed.
    if (s == INVALID_SOCKET) {
        error = "no infrared on this machine (an IrDA socket cannot be made, error " +
                std::to_string(ws.GetLastError != nullptr ? ws.GetLastError() : 0) + ")";
        return false;
    }
    // The socket serves only this enumeration and is closed before returning, so each call is a
    // fresh discovery round.
    IrdaEnumerateDevices(ws, s, devices);
    ws.CloseSocket(s);
    return true;
}

}  // namespace

OBEXResult CliInfraredTransport(TOBEXLinkOwner* client, const std::string& device, TOBEXService service,
                                std::unique_ptr<TOBEXTransportBase>& transport, std::string& target,
                                std::string& error) {
    // Set to the requested text first, so target holds it even when no device is found.
    target = device;
    std::vector<TIrdaDevice> devices;
    if (!Discover(devices, error)) return OBEXResult_NotSupported;
    uint32_t wantedId = 0;
    // Text that is not 0x-hex is compared as an exact, case-sensitive name.
    const bool byId = ParseIrdaDeviceId(device, wantedId);
    const TIrdaDevice* found = nullptr;
    // The loop has no break, so the last match is kept: with duplicate names, the device
    // discovered latest wins.
    for (const TIrdaDevice& candidate : devices)
        if (byId ? candidate.deviceId == wantedId : candidate.name == device) found = &candidate;
    if (found == nullptr) {
        error = "no infrared device " + device + " in range";
        return OBEXResult_DeviceNotExist;
    }
    // The transport only gets the device id and service here; connecting is left to the caller.
    auto irda = std::make_unique<TOBEXTransportIRDA>(client);
    irda->SetDeviceId(found->deviceId);
    irda->SetService(service);
    target = found->name;
    transport = std::move(irda);
    return 0;
}

OBEXResult RunInfraredCommand(const TCliCommand&, std::string& error) {
    std::vector<TIrdaDevice> devices;
    if (!Discover(devices, error)) return OBEXResult_NotSupported;
    // One line is printed per device, in discovery order. With no device nothing is printed, and
    // the result is still 0.
    for (const TIrdaDevice& device : devices) std::printf("%s\n", FormatIrdaDeviceLine(device).c_str());
    return 0;
}
