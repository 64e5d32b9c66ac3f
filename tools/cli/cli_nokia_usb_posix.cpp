/*
 * Gives the Linux build's answers to the Nokia USB calls: no cables with an error, no driver
 * version, no modem port and a null transport.
 */
#include "cli_nokia_usb.h"

#include "transport/obex_transport_base.h"

bool CliNokiaCables(std::vector<TNokiaCableRecord>& cables, std::string& error) {
    cables.clear();
    error = "Nokia USB cables need the Windows build (the cable driver is a Windows driver)";
    return false;
}

std::optional<std::string> CliNokiaDriverVersion() { return std::nullopt; }

uint16_t CliNokiaModemPort(const TNokiaCableRecord&) { return 0; }

std::unique_ptr<TOBEXTransportBase> CliNokiaUsbTransport(TOBEXConnection*, const TNokiaCableRecord&, TOBEXService) {
    return nullptr;
}
