// The serial cables of this Windows system: COM ports opened as TSerialPort, the
// attached modems' speeds from the registry, cable removal from the device-node
// status; and the USB detection with the real probes. The connection manager
// (and vantrel-cli --serial) use these.
#pragma once

#include <vector>

#include "transport/phone_detect.h"
#include "transport/serial_cable.h"

// CreateSerialTransport's view of this system: OpenComPort, MaxPortSpeed over the
// modem class keys, CableGone.
TSerialCableSystem Win32SerialCableSystem();

// The phones on the USB, every maker row, each probed on its COM port where its
// row asks for a probe (the "USB" button of the connection manager). Under Wine
// SetupAPI lists no USB devices: the list is empty then.
std::vector<TUsbPhone> FindUsbPhonesWin32();
