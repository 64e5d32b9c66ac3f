/*
 * Opens a COM port and checks, with a dialogue of AT commands chosen by phone type, that such a
 * phone answers there, returning its model text. ProbePhone opens the port through the opener, and
 * ProbePhoneOnPort dispatches to one probe per type. Each probe first applies its cable settings,
 * with a baud rate search for some types, then asks its commands through TProbeDialogue, which
 * logs the command that failed. Model texts are cut from the replies by ReplySecondLine or
 * ReplyAnswerAfter. NokiaAttempt sets the port itself, and ProbeNokia retries it after an FBUS
 * wake frame.
 */
#include "transport/phone_probe.h"

#include <cctype>
#include <cstdio>
#include <exception>

#include "common/debug_output.h"
#include "transport/obex_transport_base.h"
#include "transport/serial_at.h"

namespace {

// The XON and XOFF characters that NokiaAttempt hands to SetSpecialChars.
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// Each byte goes through unsigned char so bytes above 0x7F are never passed negative to
// std::toupper; used to match maker names in any case.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "AT+CGMI\r\n" -> "AT+CGMI" for the debug output.
std::string CommandShown(const std::string& command) {
    // Copying stops at the first control character, so the CR LF ending, and in the IMEI query
    // everything from its NUL on, stays out of the log.
    std::string out;
    for (char c : command) {
        if (static_cast<unsigned char>(c) < 0x20) break;
        out += c;
    }
    return out;
}

// One probe's dialogue; every failure says which command the phone did not take.
class TProbeDialogue {
public:
    TProbeDialogue(TSerialPortIO& port, TOBEXClock& clock) : port_(port), clock_(clock) {}

    // Probes chain their Asks with ||, so the first one that fails ends the probe and is the
    // command logged.
    bool Ask(const std::string& command, std::string& reply) {
        if (PortATCommand(port_, clock_, command, reply)) return true;
        DebugOutput("phone probe: " + CommandShown(command) + " failed");
        return false;
    }
    bool Ask(const std::string& command) {
        std::string reply;
        return Ask(command, reply);
    }
    // Always false, so a probe can log and fail in one return statement.
    bool Fail(const std::string& why) {
        DebugOutput("phone probe: " + why);
        return false;
    }

private:
    TSerialPortIO& port_;
    TOBEXClock& clock_;
};

// The timeouts shared by most probes; ProbeSharp and NokiaAttempt pass their own.
constexpr TSerialTimeouts kAtTimeouts{1, 0, 0, 0, 1000};

bool ApplyWithRateSearch(TSerialPortIO& port, TOBEXClock& clock, const TCablePortSettings& settings,
                         bool rateSearch, uint32_t maximumRate) {
    // A non-null result names the setting the port refused, logged with the port's last system
    // error.
    if (const char* refused = ApplyCablePortSettings(port, settings)) {
        DebugOutput(std::string("phone probe: ") + refused + " refused, error " +
                    std::to_string(port.LastSystemError()));
        return false;
    }
    // Without a rate search the applied settings are enough; with one, FindBaudRate must return a
    // non-zero rate, searching up to maximumRate.
    return !rateSearch || FindBaudRate(port, clock, maximumRate) != 0;
}

// ---- the makers ------------------------------------------------------------------------

bool ProbeSonyEricsson(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseDTR}, {0x09, 0x80, 2048, 512}, kAtTimeouts);
    if (!ApplyWithRateSearch(port, clock, settings, false, 0)) return false;
    TProbeDialogue at(port, clock);
    std::string gmm;
    // The third query only has to be accepted; the model is the second line of the GMM reply.
    if (!at.Ask("AT+CGMI\r\n") || !at.Ask("AT+GMM\r\n", gmm) || !at.Ask("AT*EOBEX=?\r\n")) return false;
    model = ReplySecondLine(gmm);
    return true;
}

bool ProbeSiemens(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(19200, {kRaiseRTS, kRaiseDTR}, {0x1A, 0x80, 2048, 512}, kAtTimeouts);
    if (!ApplyWithRateSearch(port, clock, settings, false, 0)) return false;
    TProbeDialogue at(port, clock);
    std::string cgmi, cgmm, sqwe;
    if (!at.Ask("AT+CGMI\r\n", cgmi) || !at.Ask("AT+CGMM\r\n", cgmm) || !at.Ask("AT^SQWE=0\r\n", sqwe))
        return false;
    // Beyond Ask succeeding, the reply text itself must contain OK.
    if (!Contains(sqwe, "OK")) return at.Fail("AT^SQWE=0 not answered with OK");
    // The model joins the second lines of the CGMI and CGMM replies with a space.
    model = ReplySecondLine(cgmi) + " " + ReplySecondLine(cgmm);
    return true;
}

bool MotorolaModel(TProbeDialogue& at, std::string& model) {
    std::string cgmi, cgmm;
    if (!at.Ask("AT+CGMI\r\n", cgmi)) return false;
    // The maker check upper-cases the answer first, so it matches in any case.
    if (!Contains(Upper(ReplyAnswerAfter(cgmi)), "MOTOROLA")) return at.Fail("not a Motorola");
    if (!at.Ask("AT+CGMM\r\n", cgmm)) return false;
    // +CGMM: "GSM900","GSM1800","GSM1900","MODEL=V3"
    const std::string answer = ReplyAnswerAfter(cgmm);
    const size_t key = answer.find("MODEL=");
    if (key == std::string::npos) return at.Fail("no MODEL= in the AT+CGMM answer");
    // 6 is the length of "MODEL="; in the example answer start lands on V3 and the closing quote
    // ends it, giving "Motorola V3", and without a closing quote the rest of the answer is taken.
    const size_t start = key + 6;
    const size_t quote = answer.find('"', start);
    model = "Motorola " + answer.substr(start, quote == std::string::npos ? std::string::npos : quote - start);
    return true;
}

bool ProbeMotorola(TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseDTR}, {0x09, 0x80, 2048, 512}, kAtTimeouts);
    if (!ApplyWithRateSearch(port, clock, settings, true, maximumRate)) return false;
    TProbeDialogue at(port, clock);
    // Nothing else is asked unless AT+MODE=2 succeeds.
    if (!at.Ask("AT+MODE=2\r\n")) return false;
    const bool found = MotorolaModel(at, model);
    // Mode 2 is the phone's AT mode for data cables; whatever we learnt, hand the
    // phone back to its normal mode.
    at.Ask("AT+MODE=0\r\n");
    // The result rests only on MotorolaModel; a failed AT+MODE=0 is logged by Ask but changes
    // nothing.
    return found;
}

bool ProbeSharp(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseRTS, kRaiseDTR}, {0x09, 0x80, 2048, 512}, {10, 0, 0, 0, 5000});
    if (!ApplyWithRateSearch(port, clock, settings, false, 0)) return false;
    TProbeDialogue at(port, clock);
    std::string cgmi, cgmm;
    // The bare AT is ended by CR alone; the maker check reads the second line of the CGMI reply,
    // upper-cased.
    if (!at.Ask("AT\r") || !at.Ask("AT+CGMI\r\n", cgmi)) return false;
    if (!Contains(Upper(ReplySecondLine(cgmi)), "SHARP")) return at.Fail("not a Sharp");
    if (!at.Ask("AT+CGMM\r\n", cgmm)) return false;
    model = "SHARP " + ReplySecondLine(cgmm);
    return true;
}

bool ProbeSamsung(TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseDTR, kRaiseRTS}, {0x09, 0x80, 100, 100}, kAtTimeouts);
    // The same CGMI and CGMM check as TOBEXTransportSerialSamsung::OpenAndSwitch, here after a
    // rate search up to maximumRate.
    if (!ApplyWithRateSearch(port, clock, settings, true, maximumRate)) return false;
    TProbeDialogue at(port, clock);
    std::string cgmi, cgmm;
    if (!at.Ask("AT+CGMI\r\n", cgmi)) return false;
    if (!Contains(Upper(ReplyAnswerAfter(cgmi)), "SAMSUNG")) return at.Fail("not a Samsung");
    if (!at.Ask("AT+CGMM\r\n", cgmm)) return false;
    model = "Samsung " + ReplyAnswerAfter(cgmm);
    return true;
}

bool ProbeLG(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseRTS, kRaiseDTR}, {0x01, 0x40, 0, 0}, kAtTimeouts);
    if (!ApplyWithRateSearch(port, clock, settings, false, 0)) return false;
    TProbeDialogue at(port, clock);
    // The IMEI query of LG's own software: 16 bytes with a NUL in the middle.
    static const char kImei[] = "AT%IMEI\r\0ports#0";
    std::string cgmm;
    // sizeof kImei - 1 drops only the closing terminator, so the embedded NUL and the bytes after
    // it are sent; the IMEI query's reply is not read.
    if (!at.Ask("AT\r\n") || !at.Ask(std::string(kImei, sizeof kImei - 1)) || !at.Ask("AT+CGMM\r\n", cgmm))
        return false;
    model = "LG " + ReplySecondLine(cgmm);
    return true;
}

bool ProbeGeneric(TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate, std::string& model) {
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseRTS, kRaiseDTR}, {0x01, 0x40, 2048, 512}, kAtTimeouts);
    if (!ApplyWithRateSearch(port, clock, settings, true, maximumRate)) return false;
    TProbeDialogue at(port, clock);
    std::string gmi, gmm;
    // AT+CPROT=? only has to be accepted; the model strips the +GMI and +GMM prefixes from the two
    // answers and joins them with a space.
    if (!at.Ask("AT+GMI\r\n", gmi) || !at.Ask("AT+GMM\r\n", gmm) || !at.Ask("AT+CPROT=?\r\n")) return false;
    model = ReplyAnswerAfter(gmi, "+GMI") + " " + ReplyAnswerAfter(gmm, "+GMM");
    return true;
}

// ---- Nokia -------------------------------------------------------------------------------

enum class TNokiaAnswer { Failed, NotNokia, Nokia };

TNokiaAnswer NokiaAttempt(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    // Lines and special characters are set only if rate and timeouts took, so any refusal gives
    // one log line and Failed.
    bool applied = port.SetBaudRate(19200) && port.SetTimeouts({10, 0, 1000, 0, 3000});
    if (applied) {
        ChangeCableLines(port, {kRaiseRTS, kRaiseDTR});
        // ChangeCableLines' result is not checked; only the special characters decide applied.
        applied = port.SetSpecialChars(0, 0, 0, 0, kXon, kXoff);
    }
    if (!applied) {
        DebugOutput("phone probe: port settings refused");
        return TNokiaAnswer::Failed;
    }
    TProbeDialogue at(port, clock);
    std::string reply;
    // ATE1 turns the echo on that the parse below looks for. Each reply must contain OK, and reply
    // keeps the last one, the ATI3 answer.
    for (const char* command : {"AT&F\r\n", "ATE1\r\n", "ATI3\r\n"}) {
        if (!at.Ask(command, reply)) return TNokiaAnswer::Failed;
        if (!Contains(reply, "OK")) {
            at.Fail(CommandShown(command) + " not answered with OK");
            return TNokiaAnswer::Failed;
        }
    }
    // ATI3 answers with the model after the echo: "ATI3\r\r\nNokia 6230\r\n\r\nOK\r\n".
    const size_t echo = reply.find("ATI3");
    // No echo gives NotNokia rather than Failed, which sends ProbeNokia on to its FBUS retry.
    if (echo == std::string::npos) return TNokiaAnswer::NotNokia;
    // 4 skips the echo, then the control characters after it; text runs until a byte below 0x0E or
    // 254 bytes, so the example yields "Nokia 6230".
    size_t pos = echo + 4;
    while (pos < reply.size() && static_cast<unsigned char>(reply[pos]) < 0x20) ++pos;
    std::string text;
    while (pos < reply.size() && text.size() < 254 && static_cast<unsigned char>(reply[pos]) >= 0x0E)
        text += reply[pos++];
    // A text shorter than five characters also fails this compare and counts as NotNokia.
    if (text.compare(0, 5, "Nokia") != 0) return TNokiaAnswer::NotNokia;
    model = text;
    return TNokiaAnswer::Nokia;
}

bool ProbeNokia(TSerialPortIO& port, TOBEXClock& clock, std::string& model) {
    // Queue sizes, framing and handshake are set once for both attempts; NokiaAttempt sets rate,
    // timeouts, lines and special characters on each call.
    if (!port.SetQueueSizes(4096, 4096) || !port.SetLineControl(sbOne, prNone, dbEight) ||
        !port.SetHandFlow({0x01, 0x80000040, 2048, 512})) {
        DebugOutput("phone probe: port settings refused");
        return false;
    }
    const TNokiaAnswer first = NokiaAttempt(port, clock, model);
    // Failed and Nokia end here; only NotNokia goes on to the wake step.
    if (first != TNokiaAnswer::NotNokia) return first == TNokiaAnswer::Nokia;

    // Something answers AT but not as a Nokia: perhaps a cable that has been left
    // in FBUS mode. An FBUS message at 115200 wakes the phone, which then takes AT
    // commands again at 19200.
    if (!port.SetBaudRate(115200) || !port.SetTimeouts({0, 1, 500, 1, 500})) {
        DebugOutput("phone probe: port settings refused");
        return false;
    }
    // RTS and DTR are lowered before the frame is written at 115200.
    ChangeCableLines(port, {{TSerialLineChange::RTS, false}, {TSerialLineChange::DTR, false}});
    const std::vector<uint8_t> frame = NokiaFbusWakeFrame();
    // A short write fails the probe before any read.
    if (port.Write(frame.data(), static_cast<uint32_t>(frame.size())) != frame.size()) {
        DebugOutput("phone probe: FBUS frame not written");
        return false;
    }
    uint8_t drop[255];
    // Up to four reads of what is waiting, each followed by a 300 ms sleep; the bytes are dropped,
    // and the first read that gets any ends the loop, so the wait is 300 to 1200 ms.
    for (int i = 0; i < 4; ++i) {
        const uint32_t got = port.ReadAvailable(drop, sizeof drop);
        clock.Sleep(300);
        if (got > 0) break;
    }
    // The second attempt sets 19200 again; this time NotNokia fails too.
    return NokiaAttempt(port, clock, model) == TNokiaAnswer::Nokia;
}

}  // namespace

// The first check byte is the XOR of the bytes at even offsets, the second of those at odd
// offsets: for {0x01, 0x02, 0x04} they are 0x05 and 0x02.
void AppendFbusCheckBytes(std::vector<uint8_t>& frame) {
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < frame.size(); ++i) (i % 2 == 0 ? even : odd) ^= frame[i];
    frame.push_back(even);
    frame.push_back(odd);
}

std::vector<uint8_t> NokiaFbusWakeFrame() {
    // To the phone (0x00) from the computer (0x10), type 0xD7, eight data bytes.
    std::vector<uint8_t> frame = {0x1E, 0x00, 0x10, 0xD7, 0x00, 0x08, 0x00, 0x00, 0x05, 0x12, 0x04, 0x00, 0x01, 0x40};
    AppendFbusCheckBytes(frame);
    return frame;
}

bool ProbePhoneOnPort(uint8_t phoneType, TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate,
                      std::string& model) {
    model.clear();
    // Plain OBEX and unknown types reach the default and give false; three probes take maximumRate
    // for their rate search.
    switch (phoneType) {
    case PhoneType_Nokia: return ProbeNokia(port, clock, model);
    case PhoneType_SonyEricsson: return ProbeSonyEricsson(port, clock, model);
    case PhoneType_Siemens: return ProbeSiemens(port, clock, model);
    case PhoneType_Motorola: return ProbeMotorola(port, clock, maximumRate, model);
    case PhoneType_Sharp: return ProbeSharp(port, clock, model);
    case PhoneType_Samsung: return ProbeSamsung(port, clock, maximumRate, model);
    case PhoneType_LG: return ProbeLG(port, clock, model);
    case PhoneType_Generic: return ProbeGeneric(port, clock, maximumRate, model);
    default: return false;
    }
}

bool ProbePhone(uint8_t phoneType, int comPort, TSerialPortOpener& opener, TOBEXClock& clock,
                std::string& model) {
    model.clear();
    // These types have nothing to probe; model stays empty.
    if (phoneType == PhoneType_PlainOBEX || PhoneTypeMedium(phoneType) == OBEXMedium_COMUnknown) return false;
    bool found = false;
    try {
        // The port is opened and probed inside the try, so an exception from the opener or the
        // port ends as false with a debug line. The port object is destroyed when the try block
        // ends.
        std::unique_ptr<TSerialPortIO> port = opener.OpenComPort(comPort);
        if (!port) {
            DebugOutput("phone probe: COM" + std::to_string(comPort) + " does not open");
            return false;
        }
        found = ProbePhoneOnPort(phoneType, *port, clock, opener.MaxPortSpeed(comPort), model);
    } catch (const std::exception& e) {
        DebugOutput(std::string("phone probe: ") + e.what());
        found = false;
    } catch (...) {
        DebugOutput("phone probe: unexpected exception");
        found = false;
    }
    // A probe that failed part-way may have written to model; clearing it means a model is only
    // seen together with true.
    if (!found) model.clear();
    return found;
}
