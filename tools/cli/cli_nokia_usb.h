// vantrel-cli over a Nokia USB cable: --nokia-usb CABLE, and the nokiacables
// command that lists the cables the driver offers. The system's side (the device
// walk and the driver) is in cli_nokia_usb_win.cpp; the Linux build has none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/nokia_cable.h"

class TOBEXTransportBase;
class TOBEXConnection;

// The cables present now; false with `error` where the build has no Nokia USB.
bool CliNokiaCables(std::vector<TNokiaCableRecord>& cables, std::string& error);
// The cable driver's version, when one is installed.
std::optional<std::string> CliNokiaDriverVersion();
// The COM port of a cable without OBEX interface (its modem); 0 when unknown.
uint16_t CliNokiaModemPort(const TNokiaCableRecord& cable);
// The USB transport on that cable.
std::unique_ptr<TOBEXTransportBase> CliNokiaUsbTransport(TOBEXConnection* client, const TNokiaCableRecord& cable,
                                                         TOBEXService service);

// The cable a --nokia-usb text names among `cables`: its number as nokiacables
// lists it (from 1), or "auto" for the first with an OBEX interface. False with
// `error` when none fits.
bool CliChooseNokiaCable(const std::string& text, const std::vector<TNokiaCableRecord>& cables, size_t& index,
                         std::string& error);
// One nokiacables line: NUMBER  usb|COMn|-  OBEX-INTERFACES  NAME, separated by tabs.
std::string CliNokiaCableLine(size_t index, const TNokiaCableRecord& cable, uint16_t modemPort);
