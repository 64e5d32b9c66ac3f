// vantrel-cli over infrared: --irda DEVICE (Windows build; the machine's IrDA
// sockets), and irdevices, which lists the infrared devices in range without
// connecting to any.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/irda_rules.h"
#include "transport/obex_transport_base.h"

struct TCliCommand;

// True for irdevices.
bool IsInfraredCommand(const std::string& verb);

// DEVICE of --irda: "0x" and up to 8 hex digits is a device id; anything else is
// a name as the discovery reports it.
bool ParseIrdaDeviceId(const std::string& text, uint32_t& id);
// One line of irdevices: ID (8 hex digits), HINTS (the two hint bytes, 4 hex
// digits), NAME, separated by tabs.
std::string FormatIrdaDeviceLine(const TIrdaDevice& device);

// A discovery round finds DEVICE and an infrared transport for it is made, not yet
// connected. 0, or a failure with `error` set; `target` names the device found.
OBEXResult CliInfraredTransport(TOBEXLinkOwner* client, const std::string& device, TOBEXService service,
                                std::unique_ptr<TOBEXTransportBase>& transport, std::string& target,
                                std::string& error);

// Runs irdevices: 0, or a failure with `error` set.
OBEXResult RunInfraredCommand(const TCliCommand& command, std::string& error);
