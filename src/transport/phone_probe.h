// Asking a COM port whether a phone of a given maker is on it, and which model:
// each maker's port settings and AT questions, and Nokia's FBUS wake-up for
// cables that only talk FBUS. Portable: works on any TSerialPortIO and clock; the
// Win32 side supplies the opener over TSerialPort.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/cable_port_settings.h"
#include "transport/serial_port_io.h"

class TOBEXClock;

// The system's side of the COM ports.
class TSerialPortOpener {
public:
    virtual ~TSerialPortOpener() = default;
    // "COM" followed by the number, opened; nullptr when the port does not open
    // (absent, in use). The caller applies its own settings; destroying the
    // object closes the port.
    virtual std::unique_ptr<TSerialPortIO> OpenComPort(int comPort) = 0;
    // The highest rate of a modem attached to the port (MaxPortSpeed of
    // phone_detect.h), 0 when there is none.
    virtual uint32_t MaxPortSpeed(int comPort) { (void)comPort; return 0; }
};

// Opens COM port `comPort`, asks for a phone of `phoneType` (PhoneType_... of
// serial_at.h) and closes the port again. True with the phone's model text when
// it answered as one; false for a port that does not open, a failed setting, a
// command that failed or an answer of another maker. Plain OBEX has no questions
// to ask (see ProbeConfiguredPort) and gives false here, as does an unknown type.
bool ProbePhone(uint8_t phoneType, int comPort, TSerialPortOpener& opener, TOBEXClock& clock,
                std::string& model);

// The same on a port already open, which it leaves open. `maximumRate` caps the
// baud-rate search of the makers that need one (MaxPortSpeed; 0 for none).
bool ProbePhoneOnPort(uint8_t phoneType, TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate,
                      std::string& model);

// The FBUS message (type 0xD7, data 00 00 05 12 04 00 01 40) that makes a Nokia
// behind an FBUS-only cable answer, with both check bytes computed.
std::vector<uint8_t> NokiaFbusWakeFrame();
// Appends the two FBUS check bytes: the exclusive-or of the bytes at even
// offsets, then of those at odd offsets.
void AppendFbusCheckBytes(std::vector<uint8_t>& frame);
