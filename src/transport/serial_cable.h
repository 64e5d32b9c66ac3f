// Making and connecting the serial OBEX transport of a cable: the maker's class
// for a medium, wired to what the system knows of its COM ports (how to open one,
// the top speed of a modem attached to it, whether a cable's device is still
// there), and after the switch the cable's device instance, so that the Siemens
// disconnect leaves OBEX mode and a removed cable is noticed. The command-line
// client and the connection manager connect cables only through these. Portable.
#pragma once

#include <cstdint>
#include <memory>

#include "common/vantrel_types.h"
#include "transport/obex_transport_serial.h"

// What the system offers the serial transports.
struct TSerialCableSystem {
    TSerialPortFactory openPort;     // required
    TMaxPortSpeedQuery maxPortSpeed; // may be empty: no modem speeds known
    TCableGoneQuery cableGone;       // may be empty: removal cannot be told
};

// The transport of `medium` (OBEXMedium_COM_PLAIN, _Generic, _SE, _Siemens,
// _Motorola, _Sharp, _SAMSUNG, _LG, _NokiaDKU5), wired to `system`; nullptr for any other medium. The
// makers whose phones speak their own file protocol build on the OBEX layer, so
// this is defined in the cable library above it (src/cable/).
std::unique_ptr<TOBEXTransportSerial> CreateSerialTransport(TOBEXMedium medium, TOBEXLinkOwner* client,
                                                            const TSerialCableSystem& system);

// Connects `transport` on COM port `comPort` (open and switch). On success the
// transport's device instance is the port's own, else that of the modem attached
// to it (0 when the port knows neither). The result of Connect.
OBEXResult ConnectSerialTransport(TOBEXTransportSerial& transport, int32_t comPort);
