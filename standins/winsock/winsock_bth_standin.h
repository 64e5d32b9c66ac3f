// The Bluetooth half of Winsock for tests under Wine, which has no Bluetooth
// sockets. The Microsoft stack calls Winsock through a table bound by name from
// "ws2_32.dll"; a test program hands the stack this table instead: every call is
// Wine's own, except that the Bluetooth name space (device inquiry, service
// queries) is answered from the simulated radio and a socket of the Bluetooth
// family is a loopback TCP socket that connects to the endpoint serving the
// phone's RFCOMM channel, and drops where the radio's description says.
#pragma once

#include <memory>

#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "radiosim/simulated_radio.h"

// The table over `radio` (one radio per process at a time).
TWinsockFunctions RadioWinsockFunctions(std::shared_ptr<TSimulatedRadio> radio);
// Sockets of the Bluetooth family made since the table was made.
int RadioSocketsCreated();
