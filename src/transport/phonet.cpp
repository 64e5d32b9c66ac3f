// PhoNet over FBUS: the switch into FBUS mode, fragments out, fragments in,
// acknowledgements both ways.
#include "transport/phonet.h"

#include <algorithm>
#include <cstdio>

#include "common/debug_output.h"
#include "transport/cable_port_settings.h"
#include "transport/obex_transport_base.h"
#include "transport/serial_at.h"

namespace {

// Pause between polls in Receive and AwaitAnyFrame, taken only after a pass that brought no frame
// at all.
constexpr uint32_t kPollSleepMs = 2;
// Size of Pump's stack buffer: one read takes at most this many bytes, and also no more than the
// reader has room for or the port says is waiting.
constexpr uint32_t kPortReadMax = 1000;
// Bounds of what a phone can make us keep: messages nobody has taken yet, a
// message's size (an OBEX packet and its PhoNet header, with room to spare),
// acknowledgements still owed.
constexpr size_t kCompleteMax = 32;
// 65599 bytes: a message whose joined fragments would pass this is dropped as broken rather than
// grown further.
constexpr size_t kMessageMax = 65535 + 64;
constexpr size_t kOwedMax = 4096;
// Counted over one Receive call: the ninth status message dropped while waiting ends that wait
// with false.
constexpr int kStatusDropLimit = 9;

// Messages phones send on their own (network, power, battery, ...); dropped
// unless awaited.
bool IsStatusType(uint8_t type) { return type == 0x0A || type == 0x01 || type == 0x17 || type == 0xFC; }

// Formats a type for the debug output, e.g. 0xD9 gives "0xD9"; eight chars hold "0x", two digits
// and the terminator.
std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Compares through a signed difference so the tick counter's wrap-around does not matter: deadline
// 0xFFFFFFF0 and tick 0x00000010 differ by 0x20, so the deadline has passed. Equal ticks count as
// not passed.
bool TimePassed(TOBEXClock& clock, uint32_t deadline) {
    return static_cast<int32_t>(clock.TickCount() - deadline) > 0;
}

}  // namespace

TPhonetConnection::TPhonetConnection(TSerialPortFactory opener, TOBEXClock& clock)
    : opener_(std::move(opener)), clock_(clock), reader_(FbusAddressComputer) {}

TPhonetConnection::~TPhonetConnection() { Close(); }

// The order matters: open at 19200 with RTS and DTR raised, check AT&F, send the FBUS switch, drop
// its answer, then 115200 with the lines lowered and the sync bytes. Only after all of that is the
// per-session state cleared and the port published.
OBEXResult TPhonetConnection::Open() {
    if (kind_ != TPhonetLinkKind::Fbus) return OBEXResult_ServiceNotExist;
    uint32_t error = 0;
    // An empty opener counts as a port that does not open, with error 0.
    std::unique_ptr<TSerialPortIO> opened = opener_ ? opener_(comPort_, error) : nullptr;
    if (!opened) {
        DebugOutput("COM" + std::to_string(comPort_) + ": cannot open, error " + std::to_string(error));
        return SerialOpenResult(error);
    }
    // Whatever step fails, the port is closed before Open returns.
    struct TCloseUnlessKept {
        std::unique_ptr<TSerialPortIO>& port;
        ~TCloseUnlessKept() {
            if (port) port->Close();
        }
    } closeUnlessKept{opened};
    TSerialPortIO& port = *opened;
    // Reads the port's last system error right after the refused call, so the mapped result
    // belongs to that step.
    const auto failed = [&](const char* what) {
        const uint32_t e = port.LastSystemError();
        DebugOutput(std::string("FBUS setup: ") + what + " failed, error " + std::to_string(e));
        return SerialOpenResult(e);
    };
    if (!port.SetQueueSizes(4096, 4096)) return failed("SetQueueSizes");
    TCablePortSettings slow;
    slow.baudRate = 19200;
    slow.lines = {kRaiseRTS, kRaiseDTR};
    slow.timeouts = {10, 0, 1000, 0, 3000};
    if (const char* refused = ApplyCablePortSettings(port, slow)) return failed(refused);

    std::string reply;
    // The reply has to contain "OK"; a command that failed, or any other answer, ends Open before
    // the phone is switched.
    if (!PortATCommand(port, clock_, "AT&F\r\n", reply) || reply.find("OK") == std::string::npos) {
        DebugOutput("COM" + std::to_string(comPort_) + ": AT&F failed");
        return OBEXResult_SwitchFailed;
    }
    static const char kSwitch[] = "AT*NOKIAFBUS\r\n";
    // The minus one leaves the array's terminating NUL out of what is written.
    const std::vector<uint8_t> command(kSwitch, kSwitch + sizeof kSwitch - 1);
    if (!WriteAll(port, command)) return failed("Write");
    clock_.Sleep(250);
    uint8_t drop[255];
    // At most 255 bytes are discarded, and the count read is ignored; only then, after another
    // pause, does the speed change.
    port.ReadAvailable(drop, sizeof drop);   // the phone's OK, in whatever state it comes
    clock_.Sleep(250);
    if (!port.SetBaudRate(115200)) return failed("SetBaudRate");
    if (!port.SetTimeouts({0, 1, 500, 1, 500})) return failed("SetTimeouts");
    ChangeCableLines(port, {{TSerialLineChange::RTS, false}, {TSerialLineChange::DTR, false}});
    // The phone's receiver locks onto the new speed on a row of 0x55.
    const std::vector<uint8_t> sync(8, 0x55);
    if (!WriteAll(port, sync)) return failed("Write");

    media_ = FbusFrameId;
    // Prefers the port's instance and falls back to the modem's. Close sends the leave-FBUS
    // message only when this is non-zero.
    deviceInstance_ = port.PortInstID() != 0 ? port.PortInstID() : port.ModemInstID();
    reader_.Clear();
    owed_.clear();
    partials_.clear();
    complete_.clear();
    brokenTypes_.clear();
    haveLastFragment_ = false;
    sendSequence_ = 0;
    // Atomic, so Port() on another thread sees either no port or one that is fully set up.
    std::atomic_store(&port_, std::shared_ptr<TSerialPortIO>(std::move(opened)));
    return 0;
}

void TPhonetConnection::Close() {
    // Close on a connection that was never opened, or is already closed, does nothing.
    if (!Port()) return;
    {
        // Another thread inside Receive holds the link: then only the close below,
        // which ends its wait.
        std::unique_lock<std::recursive_mutex> lock(use_, std::try_to_lock);
        const std::shared_ptr<TSerialPortIO> port = Port();
        // InputCount below zero means the port is already gone, so no farewell is attempted.
        if (lock.owns_lock() && port && deviceInstance_ != 0 && port->InputCount() >= 0) {
            // Tell the phone to leave FBUS mode, so its connector speaks AT again.
            clock_.Sleep(250);
            bool anyFrame = false, alive = true;
            // Drains frames that are already waiting first. -1 matches no frame type, so only
            // acknowledgements count as progress.
            Pump(-1, anyFrame, alive);
            // Waits up to 1000 ms for any frame as the phone's farewell. The result is ignored;
            // the port is closed either way.
            if (Send(PhonetType_LeaveFbus, {0x00, 0x00, 0x05, 0x12, 0x04, 0x00})) AwaitAnyFrame(4 * 250);
        }
    }
    // The exchange hands the port to one caller only, so two threads closing at once close it
    // once.
    if (const std::shared_ptr<TSerialPortIO> port = std::atomic_exchange(&port_, std::shared_ptr<TSerialPortIO>()))
        port->Close();
}

// Loops over partial writes. A write of 0 bytes counts as failure, and the min guards against a
// port reporting more than it was given.
bool TPhonetConnection::WriteAll(TSerialPortIO& port, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const uint32_t written = port.Write(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
        if (written == 0) return false;
        done += std::min<size_t>(written, bytes.size() - done);
    }
    return true;
}

bool TPhonetConnection::Send(uint8_t type, const std::vector<uint8_t>& data) {
    std::lock_guard<std::recursive_mutex> lock(use_);
    const std::shared_ptr<TSerialPortIO> port = Port();
    if (!port) return false;
    std::vector<uint8_t> sequences;
    const std::vector<std::vector<uint8_t>> frames = FbusMessageFrames(
        FbusAddressPhone, FbusAddressComputer, type, data.data(), data.size(), sendSequence_, &sequences);
    if (frames.empty()) {
        DebugOutput("PhoNet: message of " + std::to_string(data.size()) + " bytes is too long for FBUS");
        return false;
    }
    // Counted before the frames go out, so each owed entry carries this Send's number for
    // LastMessageAcknowledged.
    ++messagesSent_;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!WriteAll(*port, frames[i])) {
            DebugOutput("PhoNet: frame not written");
            return false;
        }
        // Only the low four bits are kept, the same as HandleFrame keeps from an acknowledgement's
        // sequence byte.
        owed_.push_back({type, static_cast<uint8_t>(sequences[i] & 0x0F), messagesSent_});
        // When full, the oldest entry is dropped; its acknowledgement, if it comes later, counts
        // as unmatched.
        if (owed_.size() > kOwedMax) owed_.pop_front();
        // The phone acknowledges as frames arrive: take that in now, so its
        // acknowledgements never pile up in the cable.
        bool anyFrame = false, alive = true;
        Pump(-1, anyFrame, alive);
        if (!alive) return false;
    }
    return true;
}

bool TPhonetConnection::Pump(int awaited, bool& anyFrame, bool& alive) {
    const std::shared_ptr<TSerialPortIO> port = Port();
    alive = port != nullptr;
    if (!port) return false;
    bool progress = false;
    for (;;) {
        const int32_t waiting = port->InputCount();
        if (waiting < 0) {
            alive = false;
            break;
        }
        if (waiting == 0) break;
        uint8_t piece[kPortReadMax];
        // When the reader is full, reading stops and the bytes stay in the port until Next has
        // taken frames out.
        const size_t room = std::min<size_t>(reader_.Room(), sizeof piece);
        if (room == 0) break;
        const uint32_t got = port->Read(piece, static_cast<uint32_t>(std::min<size_t>(room, static_cast<size_t>(waiting))));
        if (got == 0) {
            // A read of nothing while InputCount is still not negative ends this pass but keeps
            // the link alive.
            alive = port->InputCount() >= 0;
            break;
        }
        reader_.Push(piece, std::min<size_t>(got, room));
        TFbusFrame frame;
        while (reader_.Next(frame)) {
            anyFrame = true;
            if (frame.type == FbusTypeAck || frame.type == awaited) progress = true;
            HandleFrame(frame, *port);
        }
    }
    return progress;
}

void TPhonetConnection::HandleFrame(const TFbusFrame& frame, TSerialPortIO& port) {
    if (frame.type == FbusTypeAck) {
        // An acknowledgement is never data, whatever it acknowledges.
        if (frame.data.size() >= 2) {
            // An acknowledgement's data: byte 0 is the type it acknowledges, byte 1 that
            // fragment's sequence.
            const uint8_t type = frame.data[0];
            const uint8_t sequence = static_cast<uint8_t>(frame.data[1] & 0x0F);
            const auto it = std::find_if(owed_.begin(), owed_.end(), [&](const TOwedAck& owed) {
                return owed.type == type && owed.sequence == sequence;
            });
            // Each acknowledgement removes one matching entry, the oldest, so repeated type and
            // sequence pairs are paid off one at a time.
            if (it != owed_.end()) {
                owed_.erase(it);
                return;
            }
        }
        ++unmatchedAcks_;
        DebugOutput("FBUS: acknowledgement of nothing we sent dropped");
        return;
    }
    if (frame.data.size() < FbusFragmentTrailer) {
        DebugOutput("FBUS: frame of type " + Hex(frame.type) + " without fragment bytes dropped");
        return;
    }
    // The last two bytes: how many fragments remain counting this one, then the sequence byte.
    const uint8_t count = frame.data[frame.data.size() - 2];
    const uint8_t sequence = frame.data.back();
    // Every fragment is acknowledged, also one we cannot use: else the phone sends it again.
    const std::vector<uint8_t> ack = FbusAckFrame(FbusAddressPhone, FbusAddressComputer, frame.type, sequence);
    WriteAll(port, ack);
    // Only the fragment handled just before is recognised as a repeat, by type and the whole
    // sequence byte.
    if (haveLastFragment_ && lastFragmentType_ == frame.type && lastFragmentSequence_ == sequence) {
        // Sent again: our acknowledgement came too late for the phone.
        return;
    }
    haveLastFragment_ = true;
    lastFragmentType_ = frame.type;
    lastFragmentSequence_ = sequence;

    auto partial = std::find_if(partials_.begin(), partials_.end(),
                                [&](const TPartial& p) { return p.type == frame.type; });
    const auto broken = [&](const std::string& why) {
        DebugOutput("FBUS: message of type " + Hex(frame.type) + " dropped, " + why);
        if (partial != partials_.end()) partials_.erase(partial);
        if (std::find(brokenTypes_.begin(), brokenTypes_.end(), frame.type) == brokenTypes_.end())
            brokenTypes_.push_back(frame.type);
    };
    // A first fragment restarts any chain of its type, dropping whatever was gathered.
    if (sequence & FbusFirstFragment) {
        if (count == 0) return broken("a first fragment counting 0 to come");
        if (partial == partials_.end()) {
            partials_.push_back({frame.type, 0, {}});
            partial = partials_.end() - 1;
        }
        // Example: three fragments. The first carries 3, so remaining is 3 and becomes 2 after it;
        // the next must carry 2, then 1, and at 0 the message is whole.
        partial->remaining = count;
        partial->data.clear();
    } else if (partial == partials_.end() || partial->remaining != count) {
        return broken("a fragment out of order");
    }
    const size_t bytes = frame.data.size() - FbusFragmentTrailer;
    if (partial->data.size() + bytes > kMessageMax) return broken("longer than any message");
    partial->data.insert(partial->data.end(), frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(bytes));
    // The decrement runs only after the bytes are taken, so a whole message leaves this with 0.
    if (--partial->remaining > 0) return;
    Phonet_Protocol_Message message;
    message.type = frame.type;
    message.data = std::move(partial->data);
    partials_.erase(partial);
    complete_.push_back(std::move(message));
    // Bounded at kCompleteMax: the oldest message nobody took gives way.
    if (complete_.size() > kCompleteMax) {
        DebugOutput("PhoNet: message of type " + Hex(complete_.front().type) + " not taken, dropped");
        complete_.pop_front();
        ++droppedMessages_;
    }
}

// True when no owed acknowledgement belongs to the latest Send, which includes the case before any
// Send, when messagesSent_ is 0.
bool TPhonetConnection::LastMessageAcknowledged() const {
    return std::none_of(owed_.begin(), owed_.end(), [&](const TOwedAck& owed) { return owed.message == messagesSent_; });
}

bool TPhonetConnection::Receive(uint8_t type, uint32_t timeoutMs, Phonet_Protocol_Message& message) {
    std::lock_guard<std::recursive_mutex> lock(use_);
    uint32_t deadline = clock_.TickCount() + timeoutMs;
    int statusDropped = 0;
    for (;;) {
        bool anyFrame = false, alive = true;
        const bool progress = Pump(type, anyFrame, alive);
        // A broken chain of the awaited type is reported once and then forgotten. Broken chains of
        // other types stay listed until someone waits for them.
        const auto brokenAt = std::find(brokenTypes_.begin(), brokenTypes_.end(), type);
        if (brokenAt != brokenTypes_.end()) {
            brokenTypes_.erase(brokenAt);
            return false;
        }
        // Status messages first: erasing from the queue moves the others, so the
        // awaited one is looked for only afterwards.
        for (auto it = complete_.begin(); it != complete_.end();) {
            // The awaited type is never dropped, even when it is one of the status types.
            if (it->type != type && IsStatusType(it->type)) {
                ++droppedMessages_;
                it = complete_.erase(it);
                if (++statusDropped >= kStatusDropLimit) {
                    DebugOutput("PhoNet: only status messages while waiting for type " + Hex(type));
                    return false;
                }
                continue;
            }
            ++it;
        }
        const auto found = std::find_if(complete_.begin(), complete_.end(),
                                        [&](const Phonet_Protocol_Message& m) { return m.type == type; });
        // A finished message waits in the queue until the last Send is fully acknowledged; if the
        // time runs out first, the log names the missing acknowledgement.
        if (found != complete_.end() && LastMessageAcknowledged()) {
            message = std::move(*found);
            complete_.erase(found);
            return true;
        }
        // Checked only after the search, so a message that was already whole is still delivered
        // when the port is gone.
        if (!alive) return false;
        // An acknowledgement or a fragment of the awaited type restarts the whole time-out.
        if (progress) deadline = clock_.TickCount() + timeoutMs;
        if (TimePassed(clock_, deadline)) {
            DebugOutput(found != complete_.end() ? "PhoNet: the phone did not acknowledge our message"
                                                 : "PhoNet: no message of type " + Hex(type));
            return false;
        }
        if (!anyFrame) clock_.Sleep(kPollSleepMs);
    }
}

// Unlike Receive, the deadline is fixed: arriving frames do not extend it.
bool TPhonetConnection::AwaitAnyFrame(uint32_t timeoutMs) {
    std::lock_guard<std::recursive_mutex> lock(use_);
    const uint32_t deadline = clock_.TickCount() + timeoutMs;
    for (;;) {
        bool anyFrame = false, alive = true;
        Pump(-1, anyFrame, alive);
        if (anyFrame) return true;
        if (!alive || TimePassed(clock_, deadline)) return false;
        clock_.Sleep(kPollSleepMs);
    }
}
