// The port settings a maker's cable wants before the phone will talk: the same
// for the probes that ask who is there and for the transports that switch the
// phone into OBEX mode. Portable: works on any TSerialPortIO.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/serial_port_io.h"

// One change of a modem line, in the order a maker wants them.
struct TSerialLineChange {
    enum TLine : uint8_t { DTR, RTS } line;
    bool on;
};

inline constexpr TSerialLineChange kRaiseDTR{TSerialLineChange::DTR, true};
inline constexpr TSerialLineChange kDropDTR{TSerialLineChange::DTR, false};
inline constexpr TSerialLineChange kRaiseRTS{TSerialLineChange::RTS, true};

// A maker's port settings, applied after 8 data bits, no parity, one stop bit and
// the XON 0x11 / XOFF 0x13 special characters.
struct TCablePortSettings {
    uint32_t baudRate = 115200;
    std::vector<TSerialLineChange> lines;
    bool setHandFlow = false;
    TSerialHandFlow handFlow;
    TSerialTimeouts timeouts;
};

// The usual shape: a rate, the lines in order, a hand flow and the time-outs.
TCablePortSettings CablePortSettings(uint32_t baudRate, std::vector<TSerialLineChange> lines,
                                     TSerialHandFlow handFlow, TSerialTimeouts timeouts);

// Applies the frame and special characters, then `settings`, in that order.
// nullptr when the port took them all; otherwise the name of the call it refused
// ("SetBaudRate", ...), nothing having touched the port since, so its
// LastSystemError() is still that call's. A line the port cannot raise or drop (a
// pty under Wine answers error 50; some USB adapters have no lines) is only
// written to the debug output: the cable still carries the data, and the phone's
// answer decides.
const char* ApplyCablePortSettings(TSerialPortIO& port, const TCablePortSettings& settings);

// Just the lines, in order, each refusal only written to the debug output.
void ChangeCableLines(TSerialPortIO& port, const std::vector<TSerialLineChange>& lines);
