// A scripted phone on the far end of a COM port, for the cable code's unit tests.
//
// The phone plays an ordered list of steps: each write the computer makes is
// matched against the next step (its first bytes, or anything), and the step's
// reply becomes readable, at once or after a delay, possibly in pieces. A step can
// be limited to certain baud rates: written at another rate the command is line
// noise to the phone, so it stays silent and the step waits. Writes that match no
// step are counted and get the default reply (none unless set).
//
// Every setter call is logged with its values ("SetBaudRate 115200"), every write
// is kept, and the port's failure modes can be switched on: setters that fail
// with a system error (Wine on a pty refuses DTR and RTS with 50), a short write,
// and a gone cable (InputCount -1, reads and writes move nothing).
//
// Time comes from the shared fake clock. Read waits the way a real port does:
// with nothing due it moves the clock to the next scheduled byte or by the read
// time-out (the 9999 ms I/O wait when the time-outs give no total), whichever
// comes first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_peer.h"
#include "transport/serial_port_io.h"

namespace vtest {

class TBorrowedSerialPort;

class TFakeSerialPort : public TSerialPortIO {
public:
    explicit TFakeSerialPort(TFakeClock& clock);

    // ---- script ------------------------------------------------------------
    struct TPiece {
        uint32_t delay;   // ms after the write (first piece) or after the previous piece
        Bytes bytes;
    };
    struct TStep {
        Bytes expect;                 // the write must begin with these bytes
        bool any = false;             // any write matches
        bool exact = false;           // the write must equal `expect`
        std::set<uint32_t> rates;     // empty: heard at every rate
        std::vector<TPiece> reply;
        std::function<void(const Bytes&)> action;   // runs when the step is played
    };
    // Adds a step: a write beginning with `command` is answered with `reply`.
    TFakeSerialPort& Expect(const std::string& command, const std::string& reply);
    TFakeSerialPort& Expect(const Bytes& command, const Bytes& reply);
    // Adds a step that takes whatever is written next.
    TFakeSerialPort& ExpectAny(const Bytes& reply = {});
    // Modifiers of the step added last.
    TFakeSerialPort& Exactly();                          // the whole write must match
    TFakeSerialPort& AtRates(std::set<uint32_t> rates);  // heard only at these rates
    TFakeSerialPort& After(uint32_t delay);              // first reply piece comes later
    TFakeSerialPort& ThenSend(const Bytes& bytes, uint32_t delay);   // a further piece
    TFakeSerialPort& Do(std::function<void(const Bytes&)> action);
    // Answer to writes that match no step (noise or a stray command); none by default.
    void SetDefaultReply(const Bytes& reply) { defaultReply_ = reply; }
    // Bytes the phone sends on its own, `delay` ms from now.
    void Deliver(const Bytes& bytes, uint32_t delay = 0);

    // ---- failure modes -------------------------------------------------------
    // Setters named here ("SetDTR", "SetBaudRate", ...) return false and leave
    // `error` as the system error.
    void FailSetter(const std::string& name, uint32_t error = 50);
    // Rates the port refuses (SetBaudRate returns false, error 87).
    std::set<uint32_t> refusedRates;
    // >= 0: a write takes at most this many bytes.
    int32_t writeLimit = -1;
    // The cable is gone: InputCount -1, reads and writes move nothing (error 22).
    bool gone = false;

    // ---- what happened ---------------------------------------------------------
    struct TCall {
        std::string name;               // "SetBaudRate", "Write", "Purge", ...
        std::vector<uint32_t> values;
        Bytes data;                     // what a Write carried
        std::string Text() const;       // "SetBaudRate 115200", "Write 'AT\r\n'"
    };
    const std::vector<TCall>& Calls() const { return calls_; }
    // The calls as text, optionally only those with one of the given names.
    std::vector<std::string> CallLog(const std::set<std::string>& only = {}) const;
    // Every write, whole, in order.
    const std::vector<Bytes>& Writes() const { return writes_; }
    std::vector<std::string> WrittenTexts() const;
    // Steps not yet played, writes that matched no step.
    size_t StepsLeft() const { return steps_.size() - next_; }
    int Unexpected() const { return unexpected_; }
    size_t Waiting() const;   // bytes due now, not yet read
    // Opens and closes through Borrow().
    int opens = 0;
    int closes = 0;
    bool IsOpen() const { return opens > closes; }

    // A port object the code under test may own and destroy: it forwards to this
    // fake and counts a close when destroyed (what an opener hands out).
    std::unique_ptr<TSerialPortIO> Borrow();

    // ---- TSerialPortIO -------------------------------------------------------------
    bool SetBaudRate(uint32_t rate) override;
    uint32_t BaudRate() const override { return rate_; }
    bool SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) override;
    bool SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event, uint8_t xon,
                         uint8_t xoff) override;
    bool SetHandFlow(const TSerialHandFlow& flow) override;
    bool SetTimeouts(const TSerialTimeouts& timeouts) override;
    bool SetQueueSizes(uint32_t inputSize, uint32_t outputSize) override;
    bool SetDTR(bool on) override;
    bool SetRTS(bool on) override;
    bool Purge(bool input, bool output) override;
    int32_t InputCount() override;
    uint32_t Write(const uint8_t* data, uint32_t count) override;
    uint32_t Read(uint8_t* data, uint32_t count) override;
    uint32_t LastSystemError() const override { return lastError_; }
    uint32_t PortInstID() const override { return portInstID; }
    uint32_t ModemInstID() const override { return modemInstID; }

    // The state the setters left.
    TSerialTimeouts timeouts;
    TSerialHandFlow handFlow;
    bool dtr = false;
    bool rts = false;
    uint32_t portInstID = 0;
    uint32_t modemInstID = 0;

private:
    friend class TBorrowedSerialPort;
    struct TChunk {
        uint32_t due;   // clock time the bytes become readable
        Bytes bytes;
    };
    bool Setter(const std::string& name, std::vector<uint32_t> values);
    void Record(const std::string& name, std::vector<uint32_t> values, Bytes data = {});
    // `afterPending`: the pieces follow whatever is still to come (a reply);
    // otherwise they are timed from now alone (bytes the test delivers).
    void Schedule(const std::vector<TPiece>& pieces, bool afterPending);
    bool Matches(const TStep& step, const Bytes& written) const;
    bool IsDue(uint32_t due) const;
    TStep& Last();

    TFakeClock& clock_;
    std::vector<TStep> steps_;
    size_t next_ = 0;
    Bytes defaultReply_;
    std::deque<TChunk> input_;
    std::vector<TCall> calls_;
    std::vector<Bytes> writes_;
    std::map<std::string, uint32_t> failing_;   // setter name -> system error
    uint32_t rate_ = 0;
    uint32_t lastError_ = 0;
    int unexpected_ = 0;
};

// Renders bytes for the call log and failure messages: printable ASCII as is,
// \r \n and \0 escaped, anything else as \xNN.
std::string Printable(const Bytes& bytes);

}  // namespace vtest
