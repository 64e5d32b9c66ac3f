/*
 * Configures a TSerialPortIO for a cable. CablePortSettings packs a rate, ordered line changes, a
 * hand flow and time-outs into a TCablePortSettings with setHandFlow turned on.
 * ApplyCablePortSettings writes these after the fixed frame and XON/XOFF characters, and hands
 * ChangeCableLines the lines, which only logs refusals.
 */
#include "transport/cable_port_settings.h"

#include <cstdio>
#include <utility>

#include "common/debug_output.h"

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

}  // namespace

void ChangeCableLines(TSerialPortIO& port, const std::vector<TSerialLineChange>& lines) {
    for (const TSerialLineChange& change : lines) {
        const bool isDTR = change.line == TSerialLineChange::DTR;
        if (isDTR ? port.SetDTR(change.on) : port.SetRTS(change.on)) continue;
        // snprintf truncates to the 80-byte buffer, so an unusually long error number cannot
        // overrun it.
        char text[80];
        std::snprintf(text, sizeof text, "COM setup: cannot %s %s (error %u); going on", change.on ? "raise" : "drop",
                      isDTR ? "DTR" : "RTS", static_cast<unsigned>(port.LastSystemError()));
        DebugOutput(text);
    }
}

TCablePortSettings CablePortSettings(uint32_t baudRate, std::vector<TSerialLineChange> lines,
                                     TSerialHandFlow handFlow, TSerialTimeouts timeouts) {
    TCablePortSettings s;
    s.baudRate = baudRate;
    s.lines = std::move(lines);
    s.setHandFlow = true;
    s.handFlow = handFlow;
    s.timeouts = timeouts;
    return s;
}

const char* ApplyCablePortSettings(TSerialPortIO& port, const TCablePortSettings& settings) {
    if (!port.SetLineControl(sbOne, prNone, dbEight)) return "SetLineControl";
    if (!port.SetSpecialChars(0, 0, 0, 0, kXon, kXoff)) return "SetSpecialChars";
    if (!port.SetBaudRate(settings.baudRate)) return "SetBaudRate";
    ChangeCableLines(port, settings.lines);
    // A settings object not built by CablePortSettings keeps setHandFlow false and leaves the
    // port's hand flow as it was.
    if (settings.setHandFlow && !port.SetHandFlow(settings.handFlow)) return "SetHandFlow";
    if (!port.SetTimeouts(settings.timeouts)) return "SetTimeouts";
    return nullptr;
}
