// OBEX over a COM port, and each maker's switch into OBEX mode.
#include "transport/obex_transport_serial.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/debug_output.h"
#include "transport/serial_at.h"

namespace {

// Returned whenever the phone's answers do not lead into OBEX mode, and also by SerialOpenResult
// when the system gave no error number.
constexpr OBEXResult kSwitchFailed = OBEXResult_SwitchFailed;   // the phone did not play along
// Milliseconds between input-count polls in WaitForBytes and ReceiveFramed.
constexpr uint32_t kPollInterval = 10;
// Upper bound on the packet length Siemens SendData accepts in binary mode.
constexpr int32_t kLargestPacket = 65535;

// Shared by every maker's routine except Motorola, which passes timeouts of its own.
constexpr TSerialTimeouts kUsualTimeouts{1, 0, 0, 0, 1000};
// The hand flow used by the Sony Ericsson and Sharp routines.
constexpr TSerialHandFlow kSoftHandFlow{0x09, 0x80, 2048, 512};
// Cables that power themselves from the lines want both up.
const std::vector<TSerialLineChange> kBothLinesUp = {kRaiseDTR, kRaiseRTS};

// Model texts are whatever the phone's firmware prints; taken byte for byte so
// nothing is lost on the way to the display.
std::u16string Widen(const std::string& text) {
    // Each byte becomes one char16_t of the same value, so byte 0xE9 becomes U+00E9; multi-byte
    // sequences are not decoded but kept as separate characters.
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

// Only ASCII a–z change; other bytes pass through, so the maker checks compare case-insensitively
// for plain ASCII names only.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// The guard on the default case keeps every result negative: 1167 gives -1167, but 0x80000005
// would not stay negative once negated as an int32, so it becomes ConnectionError.
OBEXResult SerialOpenResult(uint32_t systemError) {
    switch (systemError) {
        case 0: return kSwitchFailed;
        case 2: return OBEXResult_DeviceNotExist;     // ERROR_FILE_NOT_FOUND: no such port
        case 5: return OBEXResult_DeviceInUse;        // ERROR_ACCESS_DENIED: another program has it
        case 31: return OBEXResult_DeviceNotFound;    // ERROR_GEN_FAILURE -> ERROR_BAD_UNIT
        case 123: return OBEXResult_DeviceNotExist;   // ERROR_INVALID_NAME
        default: break;
    }
    // Windows error numbers stay far below 2^31; anything else is not an error number.
    return systemError < 0x80000000u ? -static_cast<int32_t>(systemError) : OBEXResult_ConnectionError;
}

// ---------------------------------------------------------------------------
// TOBEXTransportSerial

TOBEXTransportSerial::TOBEXTransportSerial(TOBEXLinkOwner* client, TSerialPortFactory opener)
    : TOBEXTransportBase(client), opener_(std::move(opener)) {}

// Called qualified, so the base version always runs here; for Siemens its own destructor has
// already left OBEX mode, and this second call finds port_ empty and only clears the flags.
TOBEXTransportSerial::~TOBEXTransportSerial() { TOBEXTransportSerial::Disconnect(); }

int32_t TOBEXTransportSerial::Connect() {
    // A held port is closed first, so a repeated Connect starts from a fresh open.
    if (SharedPort()) Disconnect();
    std::unique_ptr<TSerialPortIO> port;
    std::string model;
    OBEXResult result = kSwitchFailed;
    // A maker routine that throws counts as a connection error; the unique_ptr still releases any
    // port it opened.
    try {
        result = OpenAndSwitch(port, model);
    } catch (const std::exception& e) {
        DebugOutput(std::string("COM connect: ") + e.what());
        result = OBEXResult_ConnectionError;
    } catch (...) {
        DebugOutput("COM connect: unknown exception");
        result = OBEXResult_ConnectionError;
    }
    // A routine that claims success without producing a port is still treated as a failed switch.
    if (result != 0 || !port) {
        // Leaving here closes the port the routine opened.
        return result != 0 ? result : kSwitchFailed;
    }
    // Turned into a shared_ptr so reads and writes on the worker can keep the object alive while
    // Disconnect runs on the window thread.
    const std::shared_ptr<TSerialPortIO> opened(std::move(port));
    std::atomic_store(&port_, opened);
    // The handle is the port object's address, nonzero exactly while a port is published.
    handle_ = reinterpret_cast<intptr_t>(opened.get());
    modelName_ = Widen(model);
    // Set last, after the port is published, so nothing sees connected_ true without a port.
    connected_ = true;
    return 0;
}

int32_t TOBEXTransportSerial::Disconnect() {
    // Cleared before the port goes, so a ReceiveFramed loop that started connected sees the change
    // and returns -1 at its next pass; a second call finds port_ empty and just returns 0.
    connected_ = false;
    handle_ = 0;
    // A transfer on another thread may be inside a read: Close ends its wait, and
    // the object goes when that read lets go of it.
    if (const std::shared_ptr<TSerialPortIO> port = std::atomic_exchange(&port_, std::shared_ptr<TSerialPortIO>()))
        port->Close();
    return 0;
}

int32_t TOBEXTransportSerial::BytesAvailable() {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    // -1 with no port is what WaitForBytes and ReceiveFramed treat as a gone cable.
    return port ? port->InputCount() : -1;
}

int32_t TOBEXTransportSerial::WriteRaw(const uint8_t* buffer, int32_t length) {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    // A missing port and bad arguments give the same result, ConnectionError.
    if (!port || buffer == nullptr || length <= 0) return OBEXResult_ConnectionError;
    const uint32_t written = port->Write(buffer, static_cast<uint32_t>(length));
    // Clamped so a port that reports more than was asked never makes the result exceed length.
    if (written > 0) return static_cast<int32_t>(std::min<uint32_t>(written, static_cast<uint32_t>(length)));
    // Nothing moved within the port's own wait: a failure, never "try again".
    const uint32_t error = port->LastSystemError();
    return error != 0 && error < 0x80000000u ? -static_cast<int32_t>(error) : OBEXResult_ConnectionError;
}

int32_t TOBEXTransportSerial::ReadRaw(uint8_t* buffer, int32_t length) {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    if (!port || buffer == nullptr || length <= 0) return OBEXResult_ConnectionError;
    // A read that returns 0 bytes is reported as a failure, so callers that want to wait check
    // BytesAvailable before calling (as ReceiveFramed does).
    const uint32_t got = port->Read(buffer, static_cast<uint32_t>(length));
    if (got > 0) return static_cast<int32_t>(std::min<uint32_t>(got, static_cast<uint32_t>(length)));
    const uint32_t error = port->LastSystemError();
    return error != 0 && error < 0x80000000u ? -static_cast<int32_t>(error) : OBEXResult_ConnectionError;
}

// With count 0 or less it returns true at the first poll as long as a port is held.
bool TOBEXTransportSerial::WaitForBytes(int32_t count) {
    const uint32_t deadline = Clock().TickCount() + timeout_;
    for (;;) {
        const int32_t waiting = BytesAvailable();
        if (waiting < 0) return false;   // the cable is gone: nothing more will come
        if (waiting >= count) return true;
        if (TimePassed(deadline)) return false;
        Clock().Sleep(kPollInterval);
    }
}

void TOBEXTransportSerial::DeviceChanged() {
    // Ignored until the connection manager has set the device instance, and when no session is
    // open.
    if (deviceInstance_ == 0 || !connected_) return;
    if (!CheckDevicePresent()) {
        DebugOutput("COM" + std::to_string(portNumber_) + ": cable removed");
        NotifyLinkLost();
    }
}

// The plain medium: open, lines and timeouts only, no rate search and no AT dialogue, so the model
// stays empty.
OBEXResult TOBEXTransportSerial::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    TCablePortSettings settings;   // no hand flow of its own
    settings.lines = kBothLinesUp;
    settings.timeouts = kUsualTimeouts;
    return ApplySettings(*port, settings);
}

OBEXResult TOBEXTransportSerial::OpenPort(std::unique_ptr<TSerialPortIO>& port) {
    uint32_t error = 0;
    // Without an opener the port stays null with error 0, which maps to kSwitchFailed.
    if (opener_) port = opener_(portNumber_, error);
    if (!port) {
        DebugOutput("COM" + std::to_string(portNumber_) + ": cannot open, error " + std::to_string(error));
        return SerialOpenResult(error);
    }
    return 0;
}

OBEXResult TOBEXTransportSerial::PortCallFailed(TSerialPortIO& port, const char* what) {
    // Read the error now: the next port call would overwrite it.
    const uint32_t error = port.LastSystemError();
    DebugOutput(std::string("COM setup: ") + what + " failed, error " + std::to_string(error));
    return SerialOpenResult(error);
}

OBEXResult TOBEXTransportSerial::ApplySettings(TSerialPortIO& port, const TCablePortSettings& settings,
                                              bool rateSearch) {
    if (const char* refused = ApplyCablePortSettings(port, settings)) return PortCallFailed(port, refused);
    if (rateSearch) {
        // The maximum is 0 when no speed query was set.
        const uint32_t maximum = maxPortSpeed_ ? maxPortSpeed_(portNumber_) : 0;
        const uint32_t rate = FindBaudRate(port, Clock(), maximum);
        if (rate == 0) {
            DebugOutput("COM" + std::to_string(portNumber_) + ": the phone answers at no baud rate");
            return kSwitchFailed;
        }
    }
    return 0;
}

OBEXResult TOBEXTransportSerial::Command(TSerialPortIO& port, const std::string& command, std::string& reply,
                                        const std::string& expected) {
    if (PortATCommand(port, Clock(), command, reply, expected)) return 0;
    // Only the log line is trimmed: "AT+GMI\r\n" is logged as "AT+GMI failed".
    std::string shown = command;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
    DebugOutput("COM" + std::to_string(portNumber_) + ": " + shown + " failed");
    return kSwitchFailed;
}

// Never fails the connect: a missing line end is only logged.
void TOBEXTransportSerial::FinishConnectLine(TSerialPortIO& port, std::string& reply) {
    // Left unread, the line end would reach the packet cutter as the first bytes
    // of the phone's answer to CONNECT.
    if (!ReadConnectLineEnd(port, Clock(), reply))
        DebugOutput("COM" + std::to_string(portNumber_) + ": no line end after CONNECT; OBEX starts anyway");
}

// Returns true for length 0 even without a port; otherwise a write that moves nothing, or a port
// that vanished, ends it short with false.
bool TOBEXTransportSerial::WriteAll(const uint8_t* data, size_t length) {
    size_t done = 0;
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    while (port && done < length) {
        const uint32_t written = port->Write(data + done, static_cast<uint32_t>(length - done));
        if (written == 0) return false;
        // The clamp keeps done from passing length if the port reports more than it was given.
        done += std::min<size_t>(written, length - done);
    }
    return done == length;
}

// The bytes are read into a scratch buffer and thrown away; used after leaving Siemens binary
// mode.
void TOBEXTransportSerial::DropWaiting(uint32_t maximum) {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    if (!port) return;
    std::vector<uint8_t> sink(maximum);
    port->ReadAvailable(sink.data(), maximum);
}

// ---------------------------------------------------------------------------
// Generic phone: AT+CPROT=0 answered with CONNECT.

OBEXResult TOBEXTransportSerialGenericPhone::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    const TCablePortSettings settings =
        CablePortSettings(460800, kBothLinesUp, {0x01, 0x40, 2048, 512}, kUsualTimeouts);
    // The only routines with a rate search are this one and Motorola; a rate the phone never
    // answers at fails the switch.
    if (const OBEXResult r = ApplySettings(*port, settings, true); r != 0) return r;

    std::string maker, name, reply;
    if (const OBEXResult r = Command(*port, "AT+GMI\r\n", maker); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+GMM\r\n", name); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CPROT=0\r\n", reply, "CONNECT"); r != 0) return r;
    // "OK" alone means the phone heard us but stays in command mode.
    if (!Contains(reply, "CONNECT")) {
        DebugOutput("COM" + std::to_string(PortNumber()) + ": AT+CPROT=0 gave no CONNECT");
        return kSwitchFailed;
    }
    FinishConnectLine(*port, reply);
    // Model is "maker name", each taken from the answer after its echo prefix.
    model = ReplyAnswerAfter(maker, "+GMI") + " " + ReplyAnswerAfter(name, "+GMM");
    return 0;
}

// ---------------------------------------------------------------------------
// Sony Ericsson: AT*EOBEX answered with CONNECT.

OBEXResult TOBEXTransportSerialSonyEricsson::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    // Only DTR is raised here, and the port stays at 115200 without a search.
    const TCablePortSettings settings = CablePortSettings(115200, {kRaiseDTR}, kSoftHandFlow, kUsualTimeouts);
    if (const OBEXResult r = ApplySettings(*port, settings); r != 0) return r;

    std::string reply, name;
    // The maker answer goes into reply and is overwritten by the AT*EOBEX reply; only the AT+GMM
    // answer feeds the model.
    if (const OBEXResult r = Command(*port, "AT+CGMI\r\n", reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+GMM\r\n", name); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT*EOBEX\r\n", reply, "CONNECT"); r != 0) return r;
    if (!Contains(reply, "CONNECT")) {
        DebugOutput("COM" + std::to_string(PortNumber()) + ": AT*EOBEX gave no CONNECT");
        return kSwitchFailed;
    }
    FinishConnectLine(*port, reply);
    model = ReplySecondLine(name);
    return 0;
}

// ---------------------------------------------------------------------------
// Siemens: AT^SQWE=3, or binary mode at 57600 when the phone refuses it.

namespace {

const uint8_t kLeaveBinaryMode[] = {SiemensLinkAT, 0x0A, SiemensLinkAT ^ 0x0A,
                                    'A', 'T', '^', 'S', 'Q', 'W', 'E', '=', '2', 0x0D};
static_assert(sizeof(kLeaveBinaryMode) == 13, "a link frame of ten AT bytes");

}  // namespace

TOBEXTransportSerialSiemens::~TOBEXTransportSerialSiemens() { TOBEXTransportSerialSiemens::Disconnect(); }

OBEXResult TOBEXTransportSerialSiemens::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    // Reset before anything can fail, so a failed connect leaves the plain packet path in use.
    binaryMode_ = false;
    sendSequence_ = 0;
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    const TCablePortSettings settings =
        CablePortSettings(115200, kBothLinesUp, {0x1A, 0x80, 32768, 8192}, kUsualTimeouts);
    if (const OBEXResult r = ApplySettings(*port, settings); r != 0) return r;

    std::string reply, maker, name;
    if (const OBEXResult r = Command(*port, "AT&F\r\n", reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CGMI\r\n", maker); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CGMM\r\n", name); r != 0) return r;
    // The model is taken before either switch attempt, so both paths report it.
    model = ReplySecondLine(maker) + " " + ReplySecondLine(name);

    // Called directly rather than through Command, so a refusal is not logged as a failure and
    // falls through to binary mode.
    if (PortATCommand(*port, Clock(), "AT^SQWE=3\r\n", reply)) {
        Clock().Sleep(1000);   // the phone needs a moment before it speaks OBEX
        return 0;
    }
    // Older phones know only the framed mode, which runs at 57600.
    if (!port->SetBaudRate(57600)) return PortCallFailed(*port, "SetBaudRate");
    if (const OBEXResult r = Command(*port, "AT^SQWE=0\r\n", reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT^SBFB=1\r\n", reply); r != 0) return r;
    // The phone must also say OK, not only let the command pass.
    if (!Contains(reply, "OK")) return kSwitchFailed;
    binaryMode_ = true;
    Clock().Sleep(2500);
    // The phone greets the new mode with a few bytes of its own.
    uint8_t greeting[6];
    // Up to six bytes are read if present and discarded; fewer or none is not an error.
    port->ReadAvailable(greeting, sizeof greeting);
    return 0;
}

int32_t TOBEXTransportSerialSiemens::Disconnect() {
    // The exit sequence is sent only while a port is held and the device instance is known;
    // otherwise the port is just closed.
    if (SharedPort() && DeviceInstance() != 0) {
        if (binaryMode_) {
            // Three header bytes followed by the ten command characters; the second byte, 0x0A, is
            // that count, and the static_assert keeps the frame at 13 bytes.
            if (WriteAll(kLeaveBinaryMode, sizeof kLeaveBinaryMode)) {
                // The result of the wait is ignored: whatever arrived, up to 32 bytes, is dropped
                // before closing.
                WaitForBytes(6);
                DropWaiting(32);
            }
        } else {
            // The escape is heard only after a second of silence on either side.
            Clock().Sleep(1000);
            WriteAll(reinterpret_cast<const uint8_t*>("+++"), 3);
            Clock().Sleep(1000);
        }
    }
    // Cleared before the base closes the port, so SendData and ReceiveResponse fall back to the
    // plain path afterwards.
    binaryMode_ = false;
    return TOBEXTransportSerial::Disconnect();
}

int32_t TOBEXTransportSerialSiemens::SendData(const uint8_t* buffer, int32_t length) {
    if (!binaryMode_) return TOBEXTransportSerial::SendData(buffer, length);
    if (buffer == nullptr || length <= 0 || length > kLargestPacket) return -1;
    const std::vector<uint8_t> frame =
        SiemensDataFrame(static_cast<uint8_t>(sendSequence_), buffer, static_cast<size_t>(length));
    const std::vector<uint8_t> links = SiemensLinkFrames(frame.data(), frame.size());
    const int32_t sent = TOBEXTransportSerial::SendData(links.data(), static_cast<int32_t>(links.size()));
    if (sent <= 0) return -1;
    // Advanced only after a successful send, wrapping 255 to 0, so a failed send reuses the same
    // number.
    sendSequence_ = static_cast<uint16_t>((sendSequence_ + 1) % 256);
    // The data frame's size is returned, not the size of the link frames actually written.
    return static_cast<int32_t>(frame.size());
}

int32_t TOBEXTransportSerialSiemens::ReceiveResponse(uint8_t* destination) {
    if (!binaryMode_) return TOBEXTransportSerial::ReceiveResponse(destination);
    // An exception inside the framed receive becomes -1 instead of leaving the transport.
    try {
        return ReceiveFramed(destination);
    } catch (const std::exception& e) {
        DebugOutput(std::string("ReceiveResponse: ") + e.what());
        return -1;
    } catch (...) {
        DebugOutput("ReceiveResponse: unknown exception");
        return -1;
    }
}

int32_t TOBEXTransportSerialSiemens::ReceiveFramed(uint8_t* destination) {
    if (destination == nullptr) return -1;
    // Captured once, so a Disconnect from another thread during the wait ends the loop.
    const bool wasConnected = connected_;
    // Each answer starts from an empty receiver; nothing from an earlier exchange carries over.
    receiver_.Reset();
    uint8_t piece[256];
    // As with the plain packet cutter, the time-out limits the silence between
    // bytes, not the whole answer.
    uint32_t deadline = Clock().TickCount() + timeout_;
    for (;;) {
        if (wasConnected && !connected_) return -1;
        const int32_t waiting = BytesAvailable();
        if (waiting < 0) return -1;   // the cable is gone
        if (waiting > 0) {
            // Never past the link frame we are in: what follows is not ours yet.
            const int32_t ask = static_cast<int32_t>(
                std::min<size_t>({receiver_.Wanted(), static_cast<size_t>(waiting), sizeof piece}));
            const int32_t got = ReadRaw(piece, ask);
            if (got <= 0) return -1;
            const auto state = receiver_.Feed(piece, static_cast<size_t>(std::min(got, ask)));
            // Each accepted piece restarts the time-out.
            deadline = Clock().TickCount() + timeout_;
            if (state == TSiemensReceiver::TState::Failed) {
                DebugOutput("error: Siemens answer dropped, " + receiver_.Failure());
                return receiver_.Result();
            }
            if (state == TSiemensReceiver::TState::Complete) {
                if (receiver_.SkippedBytes() > 0)
                    DebugOutput("Siemens answer: skipped " + std::to_string(receiver_.SkippedBytes()) + " bytes of noise");
                const std::vector<uint8_t>& answer = receiver_.Response();
                // The whole response is copied in one go, and the answer is acknowledged only
                // after the copy.
                std::memcpy(destination, answer.data(), answer.size());
                // A failed acknowledgement gives -1 even though the answer has already been
                // copied.
                if (!WriteAll(SiemensAckFrame, sizeof SiemensAckFrame)) return -1;
                return receiver_.Result();
            }
            continue;
        }
        if (TimePassed(deadline)) return -1;
        Clock().Sleep(kPollInterval);
    }
}

// ---------------------------------------------------------------------------
// Motorola: AT+MODE=22 after the model query.

OBEXResult TOBEXTransportSerialMotorola::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    // Unlike the other makers, DTR is dropped and only RTS is raised, with its own hand flow and
    // timeouts.
    const TCablePortSettings settings =
        CablePortSettings(115200, {kDropDTR, kRaiseRTS}, {0x00, 0x80000040, 0, 0}, {0, 1, 1000, 1, 1000});
    if (const OBEXResult r = ApplySettings(*port, settings, true); r != 0) return r;

    std::string reply, name;
    // AT+MODE=2 comes first, before the maker query.
    if (const OBEXResult r = Command(*port, "AT+MODE=2\r\n", reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CGMI\r\n", reply); r != 0) return r;
    // The maker check is case-insensitive, so "Motorola CE" passes.
    if (!Contains(Upper(ReplySecondLine(reply)), "MOTOROLA")) return kSwitchFailed;
    if (const OBEXResult r = Command(*port, "AT+CGMM\r\n", name); r != 0) return r;
    const std::string line = ReplySecondLine(name);
    const size_t at = line.find("MODEL=");
    // Without "MODEL=" in the answer the switch is not attempted.
    if (at == std::string::npos) return kSwitchFailed;
    if (const OBEXResult r = Command(*port, "AT+MODE=22\r\n", reply); r != 0) return r;
    const size_t from = at + 6;
    const size_t quote = line.find('"', from);
    // For `+CGMM: "MODEL=V3",...`, from skips the six characters of "MODEL=" and the next quote
    // ends the name, giving "Motorola V3"; without a closing quote the rest of the line is taken.
    model = "Motorola " + line.substr(from, quote == std::string::npos ? std::string::npos : quote - from);
    return 0;
}

// ---------------------------------------------------------------------------
// Sharp: AT+XLNK.

OBEXResult TOBEXTransportSerialSharp::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    const TCablePortSettings settings = CablePortSettings(115200, kBothLinesUp, kSoftHandFlow, kUsualTimeouts);
    if (const OBEXResult r = ApplySettings(*port, settings); r != 0) return r;

    std::string reply, name;
    if (const OBEXResult r = Command(*port, "AT\r\n", reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CGMI\r\n", reply); r != 0) return r;
    // Fails the switch unless the second line of the maker reply contains SHARP in any case.
    if (!Contains(Upper(ReplySecondLine(reply)), "SHARP")) return kSwitchFailed;
    if (const OBEXResult r = Command(*port, "AT+CGMM\r\n", name); r != 0) return r;
    // Unlike the CONNECT-based routines, only success of the command is required; its reply is not
    // inspected.
    if (const OBEXResult r = Command(*port, "AT+XLNK\r\n", reply); r != 0) return r;
    model = "SHARP " + ReplySecondLine(name);
    return 0;
}
