// The infrared half of Winsock for test programs under Wine, which has no IrDA
// sockets. The infrared transport calls Winsock through a table bound by name from
// "ws2_32.dll"; a test program hands it this table instead: every call is Wine's
// own, except that a socket of the infrared family is a loopback TCP socket, the
// discovery and the IAS queries are answered from the simulated infrared world,
// and a connect to a device's service name reaches the endpoint serving it.
#pragma once

#include <string>
#include <vector>

#include "irdasim/infrared_world.h"
#include "transport/win/obex_transport_irda_win.h"

// The table over `world` (one world per process at a time).
TWinsockFunctions InfraredWinsockFunctions(const TInfraredWorld& world);

// What the phones saw since the table was made.
struct TInfraredTrace {
    int socketsCreated = 0;
    int discoveries = 0;
    std::vector<std::string> iasQueries;     // "CLASS/ATTRIBUTE"
    std::vector<std::string> connects;       // the service names asked for
    bool nineWireMode = false;               // set on a socket since
};
TInfraredTrace InfraredTrace();
