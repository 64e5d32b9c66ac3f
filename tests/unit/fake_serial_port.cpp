/*
 * Plays a scripted serial peer for tests. Each Write is logged, kept and checked against the next
 * script step, and that step's reply pieces are queued in input_ with due times on the shared fake
 * clock. Read hands out only bytes that are due, moving the clock forward when none are waiting.
 * The builder calls (Expect, ExpectAny, then modifiers that act on the last step) fill steps_
 * before the code under test runs, and next_ advances only when a matching write is heard at an
 * allowed rate. Setters go through Setter, which records the call and applies any switched-on
 * failure before the fake's state changes.
 */
#include "fake_serial_port.h"

#include <algorithm>
#include <cstdio>

namespace vtest {

// The backslash itself takes the \xNN branch, so an escape in the output is never ambiguous: {'A',
// 0x5C, 0x1B} renders as A\x5C\x1B.
std::string Printable(const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n";
        else if (b == 0) out += "\\0";
        else if (b >= 0x20 && b < 0x7F && b != '\\') out += static_cast<char>(b);
        else {
            // "\x%02X" of one byte is four characters plus the terminator, so eight leaves room.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

// Write shows its bytes; every other call lists its values in decimal, except SetSpecialChars (all
// hex) and the first two SetHandFlow values: 1, 0x40, 2048, 512 reads "SetHandFlow 0x01 0x40 2048
// 512".
std::string TFakeSerialPort::TCall::Text() const {
    if (name == "Write") return "Write '" + Printable(data) + "'";
    std::string out = name;
    const bool hexMasks = name == "SetHandFlow" || name == "SetSpecialChars";
    for (size_t i = 0; i < values.size(); ++i) {
        // Large enough for " 4294967295", the widest decimal a uint32_t value can print.
        char text[16];
        const bool hex = name == "SetSpecialChars" || (hexMasks && i < 2);
        std::snprintf(text, sizeof text, hex ? " 0x%02X" : " %u", static_cast<unsigned>(values[i]));
        out += text;
    }
    return out;
}

// What the code under test owns: forwards everything, and closing it (destroying
// it) is what a probe must always end with.
class TBorrowedSerialPort : public TSerialPortIO {
public:
    // One open is counted per wrapper built, so IsOpen stays true while any borrowed wrapper is
    // alive.
    explicit TBorrowedSerialPort(TFakeSerialPort& fake) : fake_(fake) {
        ++fake_.opens;
        fake_.Record("Open", {});
    }
    // Destroying the wrapper is the close; the Close entry lands in the same call log as the
    // setters, so a test can check it came last.
    ~TBorrowedSerialPort() override {
        ++fake_.closes;
        fake_.Record("Close", {});
    }
    bool SetBaudRate(uint32_t rate) override { return fake_.SetBaudRate(rate); }
    uint32_t BaudRate() const override { return fake_.BaudRate(); }
    bool SetLineControl(TStopBits s, TParityBits p, TDataBits d) override { return fake_.SetLineControl(s, p, d); }
    bool SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event, uint8_t xon,
                         uint8_t xoff) override {
        return fake_.SetSpecialChars(eof, error, brk, event, xon, xoff);
    }
    bool SetHandFlow(const TSerialHandFlow& flow) override { return fake_.SetHandFlow(flow); }
    bool SetTimeouts(const TSerialTimeouts& t) override { return fake_.SetTimeouts(t); }
    bool SetQueueSizes(uint32_t in, uint32_t out) override { return fake_.SetQueueSizes(in, out); }
    bool SetDTR(bool on) override { return fake_.SetDTR(on); }
    bool SetRTS(bool on) override { return fake_.SetRTS(on); }
    bool Purge(bool input, bool output) override { return fake_.Purge(input, output); }
    int32_t InputCount() override { return fake_.InputCount(); }
    uint32_t Write(const uint8_t* data, uint32_t count) override { return fake_.Write(data, count); }
    uint32_t Read(uint8_t* data, uint32_t count) override { return fake_.Read(data, count); }
    uint32_t LastSystemError() const override { return fake_.LastSystemError(); }
    uint32_t PortInstID() const override { return fake_.PortInstID(); }
    uint32_t ModemInstID() const override { return fake_.ModemInstID(); }

private:
    // A reference only: the fake must outlive every wrapper Borrow hands out.
    TFakeSerialPort& fake_;
};

TFakeSerialPort::TFakeSerialPort(TFakeClock& clock) : clock_(clock) {}

std::unique_ptr<TSerialPortIO> TFakeSerialPort::Borrow() {
    return std::make_unique<TBorrowedSerialPort>(*this);
}

// ---- script -------------------------------------------------------------------

TFakeSerialPort& TFakeSerialPort::Expect(const std::string& command, const std::string& reply) {
    return Expect(Ascii(command), Ascii(reply));
}

TFakeSerialPort& TFakeSerialPort::Expect(const Bytes& command, const Bytes& reply) {
    TStep step;
    step.expect = command;
    // An empty reply adds no piece, so a later After on this step inserts a silent first piece
    // whose only effect is to delay any ThenSend pieces.
    if (!reply.empty()) step.reply.push_back({0, reply});
    steps_.push_back(std::move(step));
    return *this;
}

TFakeSerialPort& TFakeSerialPort::ExpectAny(const Bytes& reply) {
    Expect(Bytes{}, reply);
    // expect stays empty; `any` makes Matches accept every write, whatever its bytes.
    steps_.back().any = true;
    return *this;
}

TFakeSerialPort::TStep& TFakeSerialPort::Last() {
    // Modifiers act on the step added last, not on the next step to be played, so each modifier
    // must follow the Expect it belongs to.
    if (steps_.empty()) steps_.emplace_back();   // a modifier before any step: harmless
    return steps_.back();
}

TFakeSerialPort& TFakeSerialPort::Exactly() {
    Last().exact = true;
    return *this;
}

TFakeSerialPort& TFakeSerialPort::AtRates(std::set<uint32_t> rates) {
    Last().rates = std::move(rates);
    return *this;
}

TFakeSerialPort& TFakeSerialPort::After(uint32_t delay) {
    TStep& step = Last();
    // Only the first piece's delay changes; later pieces stay timed from it, so Expect("AT",
    // "OK").After(500) makes "OK" readable 500 ms after the write.
    if (step.reply.empty()) step.reply.push_back({delay, {}});
    else step.reply.front().delay = delay;
    return *this;
}

TFakeSerialPort& TFakeSerialPort::ThenSend(const Bytes& bytes, uint32_t delay) {
    // The delay counts from the previous piece: Expect(c, r).ThenSend(x, 200) makes x readable 200
    // ms after r.
    Last().reply.push_back({delay, bytes});
    return *this;
}

TFakeSerialPort& TFakeSerialPort::Do(std::function<void(const Bytes&)> action) {
    Last().action = std::move(action);
    return *this;
}

// Timed from now alone, not after pending reply pieces, so delivered bytes can land between pieces
// of an answer still going out.
void TFakeSerialPort::Deliver(const Bytes& bytes, uint32_t delay) { Schedule({{delay, bytes}}, false); }

// Naming the same setter again replaces its error code.
void TFakeSerialPort::FailSetter(const std::string& name, uint32_t error) { failing_[name] = error; }

// ---- records --------------------------------------------------------------------

void TFakeSerialPort::Record(const std::string& name, std::vector<uint32_t> values, Bytes data) {
    calls_.push_back({name, std::move(values), std::move(data)});
}

// An empty filter keeps every call.
std::vector<std::string> TFakeSerialPort::CallLog(const std::set<std::string>& only) const {
    std::vector<std::string> out;
    for (const TCall& call : calls_)
        if (only.empty() || only.count(call.name)) out.push_back(call.Text());
    return out;
}

std::vector<std::string> TFakeSerialPort::WrittenTexts() const {
    std::vector<std::string> out;
    // Bytes are copied as chars without escaping, so a written \0 stays inside the string.
    for (const Bytes& w : writes_) out.emplace_back(w.begin(), w.end());
    return out;
}

// Chunks scheduled for later are not counted, so a reply with a delay reads as 0 waiting until the
// clock reaches it.
size_t TFakeSerialPort::Waiting() const {
    size_t total = 0;
    for (const TChunk& chunk : input_)
        if (IsDue(chunk.due)) total += chunk.bytes.size();
    return total;
}

// ---- time and input -----------------------------------------------------------------

bool TFakeSerialPort::IsDue(uint32_t due) const {
    // Comparing the signed difference keeps order across clock wrap: due 0xFFFFFFF0 with now 0x10
    // gives +0x20, so the chunk is due.
    return static_cast<int32_t>(clock_.now - due) >= 0;   // wrap-safe
}

void TFakeSerialPort::Schedule(const std::vector<TPiece>& pieces, bool afterPending) {
    uint32_t at = clock_.now;
    // One line, one writer: an answer starts only once what the phone is still
    // writing (a piece of an earlier reply, due later) has gone out.
    if (afterPending && !input_.empty() && static_cast<int32_t>(input_.back().due - at) > 0) at = input_.back().due;
    for (const TPiece& piece : pieces) {
        // Delays add up even for pieces without bytes, which is how After on an empty reply pushes
        // later pieces back.
        at += piece.delay;
        if (piece.bytes.empty()) continue;
        // Keep the queue in order of arrival; equal times keep the order given.
        auto pos = input_.end();
        while (pos != input_.begin() && static_cast<int32_t>(std::prev(pos)->due - at) > 0) --pos;
        input_.insert(pos, TChunk{at, piece.bytes});
    }
}

bool TFakeSerialPort::Matches(const TStep& step, const Bytes& written) const {
    if (step.any) return true;
    // The default is a prefix match; the write may be longer. A step with an empty expect matches
    // every write too.
    if (step.exact) return written == step.expect;
    return written.size() >= step.expect.size() &&
           std::equal(step.expect.begin(), step.expect.end(), written.begin());
}

// ---- TSerialPortIO ----------------------------------------------------------------------

bool TFakeSerialPort::Setter(const std::string& name, std::vector<uint32_t> values) {
    // Recorded before the failure check, so failed calls appear in the log; callers return on
    // false before touching their state, leaving it as it was.
    Record(name, std::move(values));
    auto failing = failing_.find(name);
    if (failing != failing_.end()) {
        lastError_ = failing->second;
        return false;
    }
    return true;
}

bool TFakeSerialPort::SetBaudRate(uint32_t rate) {
    if (!Setter("SetBaudRate", {rate})) return false;
    // Checked after FailSetter, so a switched-on setter error wins over error 87; a refused rate
    // leaves rate_ at the previous rate.
    if (refusedRates.count(rate)) {
        lastError_ = 87;
        return false;
    }
    rate_ = rate;
    return true;
}

bool TFakeSerialPort::SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) {
    return Setter("SetLineControl", {stopBits, parity, dataBits});
}

bool TFakeSerialPort::SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event,
                                      uint8_t xon, uint8_t xoff) {
    return Setter("SetSpecialChars", {eof, error, brk, event, xon, xoff});
}

bool TFakeSerialPort::SetHandFlow(const TSerialHandFlow& flow) {
    if (!Setter("SetHandFlow", {flow.ControlHandShake, flow.FlowReplace,
                                static_cast<uint32_t>(flow.XonLimit), static_cast<uint32_t>(flow.XoffLimit)}))
        return false;
    handFlow = flow;
    return true;
}

bool TFakeSerialPort::SetQueueSizes(uint32_t inputSize, uint32_t outputSize) {
    return Setter("SetQueueSizes", {inputSize, outputSize});
}

bool TFakeSerialPort::SetTimeouts(const TSerialTimeouts& t) {
    if (!Setter("SetTimeouts", {t.ReadInterval, t.ReadTotalMultiplier, t.ReadTotalConstant,
                                t.WriteTotalMultiplier, t.WriteTotalConstant}))
        return false;
    timeouts = t;
    return true;
}

bool TFakeSerialPort::SetDTR(bool on) {
    if (!Setter("SetDTR", {on ? 1u : 0u})) return false;
    dtr = on;
    return true;
}

bool TFakeSerialPort::SetRTS(bool on) {
    if (!Setter("SetRTS", {on ? 1u : 0u})) return false;
    rts = on;
    return true;
}

bool TFakeSerialPort::Purge(bool input, bool output) {
    if (!Setter("Purge", {input ? 1u : 0u, output ? 1u : 0u})) return false;
    // Only chunks already due are removed; bytes scheduled for later still arrive after the purge.
    // An output purge is only recorded.
    if (input)
        input_.erase(std::remove_if(input_.begin(), input_.end(),
                                    [this](const TChunk& c) { return IsDue(c.due); }),
                     input_.end());
    return true;
}

int32_t TFakeSerialPort::InputCount() {
    if (gone) {
        lastError_ = 22;
        return -1;
    }
    return static_cast<int32_t>(Waiting());
}

uint32_t TFakeSerialPort::Write(const uint8_t* data, uint32_t count) {
    // The log keeps the whole attempted buffer even when the cable is gone or the write is cut
    // short, while writes_ keeps only what was taken.
    const Bytes attempted(data, data + count);
    Record("Write", {count}, attempted);
    if (gone) {
        lastError_ = 22;
        return 0;
    }
    // Example: writeLimit 3 and "AT\r\n" takes "AT\r", and Matches sees only those three bytes.
    const uint32_t taken = writeLimit >= 0 ? std::min<uint32_t>(count, static_cast<uint32_t>(writeLimit)) : count;
    const Bytes written(data, data + taken);
    writes_.push_back(written);
    // A zero-byte write plays no step and is not counted as unexpected, but still leaves an empty
    // entry in writes_.
    if (taken == 0) return 0;

    if (next_ < steps_.size() && Matches(steps_[next_], written)) {
        TStep& step = steps_[next_];
        // At a rate the phone is not listening on, the command is noise: no answer.
        if (!step.rates.empty() && !step.rates.count(rate_)) return taken;
        ++next_;
        // The action runs before the reply is scheduled, so an action that calls Deliver with a
        // delay pushes this reply behind those bytes.
        if (step.action) step.action(written);
        Schedule(step.reply, true);
        return taken;
    }
    ++unexpected_;
    // The default reply also waits behind any pending reply pieces.
    if (!defaultReply_.empty()) Schedule({{0, defaultReply_}}, true);
    return taken;
}

uint32_t TFakeSerialPort::Read(uint8_t* data, uint32_t count) {
    // Logged even when the cable is gone.
    Record("Read", {count});
    if (gone) {
        lastError_ = 22;
        return 0;
    }
    // A zero-length read leaves the clock where it is.
    if (count == 0) return 0;
    if (Waiting() == 0) {
        // Nothing here yet: wait like the port would, for the read's total time-out,
        // or the whole I/O wait when the time-outs set none.
        const uint32_t total = timeouts.ReadTotalMultiplier * count + timeouts.ReadTotalConstant;
        // An all-ones interval with no total makes the read return at once with nothing, without
        // moving the clock.
        const bool returnsAtOnce = timeouts.ReadInterval == 0xFFFFFFFFu && total == 0;
        const uint32_t wait = returnsAtOnce ? 0 : (total == 0 ? SerialIoWaitMs : std::min(total, SerialIoWaitMs));
        if (!input_.empty() && static_cast<int32_t>(input_.front().due - clock_.now) <= static_cast<int32_t>(wait)) {
            clock_.now = input_.front().due;
        } else {
            clock_.now += wait;
            return 0;
        }
    }
    uint32_t got = 0;
    // Fills the buffer across several chunks in queue order; what is left of a partly read chunk
    // stays at the front for the next Read.
    while (got < count && !input_.empty() && IsDue(input_.front().due)) {
        Bytes& bytes = input_.front().bytes;
        const uint32_t n = std::min<uint32_t>(count - got, static_cast<uint32_t>(bytes.size()));
        std::copy_n(bytes.begin(), n, data + got);
        bytes.erase(bytes.begin(), bytes.begin() + n);
        got += n;
        if (bytes.empty()) input_.pop_front();
    }
    return got;
}

}  // namespace vtest
