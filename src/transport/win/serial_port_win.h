// The Win32 COM port: overlapped reads and writes with a bounded wait, the serial
// driver's own requests for the line settings, the waiting-byte count, and an
// optional watcher thread that turns the driver's events into handler calls.
//
// The cable code uses it without events: Port, Open, the direct setters, then
// Write / Read / ReadAvailable / InputCount. The properties (Buffer, Parity,
// FlowControl, ...) are the full device state applied at Open and again whenever
// one changes while the port is open.
//
// Threads: Close may run on one thread (the window's disconnect) while another
// (the transfer worker) is inside a read, a write, a byte count or a setter.
// Every operation holds a use of the port; Close cancels what is pending, waits
// until no use is left and only then closes the handle, so none works on a closed
// (or reused) handle. Operations that start once Close has begun fail at once.
// Close may also be called from an event handler, on the watcher thread itself.
#pragma once

#include "common/win32_api.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/serial_port_io.h"
#include "transport/win/message_window_win.h"

enum TDTRFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };

enum TSerialPortEvent : uint8_t {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full
};
// A set of TSerialPortEvent: bit (1 << event).
using TSerialPortEvents = uint16_t;
constexpr TSerialPortEvents SerialEvent(TSerialPortEvent event) {
    return static_cast<TSerialPortEvents>(1u << event);
}

enum TSerialPortError : uint8_t { ceFrame, ceRxParity, ceOverrun, ceBreak, ceIO, ceMode, ceRxOver, ceTxFull };
// A set of TSerialPortError: bit (1 << error).
using TSerialPortErrors = uint8_t;

enum TSyncMethod : uint8_t { smThreadSync, smWindowSync, smNone };

// ModemStatus bits.
constexpr uint32_t SerialModem_CTS = 1;
constexpr uint32_t SerialModem_DSR = 2;
constexpr uint32_t SerialModem_Ring = 4;
constexpr uint32_t SerialModem_Carrier = 8;

// The notification message of window synchronisation; wParam is the event's code.
constexpr UINT WM_SERIAL_PORT_EVENT = 0x401;

class TCustomSerialPort;

class TSerialPortBuffer {
public:
    explicit TSerialPortBuffer(TCustomSerialPort& owner) : owner_(owner) {}
    uint32_t InputSize() const { return inputSize_; }
    uint32_t OutputSize() const { return outputSize_; }
    // Queue sizes are even: an odd size is taken one smaller.
    void SetInputSize(uint32_t size);
    void SetOutputSize(uint32_t size);

private:
    friend class TCustomSerialPort;   // SetQueueSizes stores the sizes without re-applying everything
    TCustomSerialPort& owner_;
    uint32_t inputSize_ = 1024;
    uint32_t outputSize_ = 1024;
};

class TSerialPortFlowControl {
public:
    explicit TSerialPortFlowControl(TCustomSerialPort& owner) : owner_(owner) {}

    // fcHardware: RTS handshake with CTS output flow and no XON/XOFF; fcSoftware:
    // XON/XOFF both ways only; fcNone: none of the four; fcCustom otherwise.
    TFlowControl FlowControl() const;
    // fcCustom changes nothing.
    void SetFlowControl(TFlowControl flow);

    bool OutCTSFlow() const { return outCTSFlow_; }
    bool OutDSRFlow() const { return outDSRFlow_; }
    TDTRFlowControl ControlDTR() const { return controlDTR_; }
    TRTSFlowControl ControlRTS() const { return controlRTS_; }
    bool XonXoffOut() const { return xonXoffOut_; }
    bool XonXoffIn() const { return xonXoffIn_; }
    bool DSRSensitivity() const { return dsrSensitivity_; }
    bool TxContinueOnXoff() const { return txContinueOnXoff_; }
    uint8_t XonChar() const { return xonChar_; }
    uint8_t XoffChar() const { return xoffChar_; }

    void SetOutCTSFlow(bool on) { Change(outCTSFlow_, on); }
    void SetOutDSRFlow(bool on) { Change(outDSRFlow_, on); }
    void SetControlDTR(TDTRFlowControl value) { Change(controlDTR_, value); }
    void SetControlRTS(TRTSFlowControl value) { Change(controlRTS_, value); }
    void SetXonXoffOut(bool on) { Change(xonXoffOut_, on); }
    void SetXonXoffIn(bool on) { Change(xonXoffIn_, on); }
    void SetDSRSensitivity(bool on) { Change(dsrSensitivity_, on); }
    void SetTxContinueOnXoff(bool on) { Change(txContinueOnXoff_, on); }
    void SetXonChar(uint8_t c) { Change(xonChar_, c); }
    void SetXoffChar(uint8_t c) { Change(xoffChar_, c); }

private:
    template <typename T>
    void Change(T& field, T value) {
        field = value;
        Changed();
    }
    void Changed();

    TCustomSerialPort& owner_;
    bool outCTSFlow_ = false;
    bool outDSRFlow_ = false;
    TDTRFlowControl controlDTR_ = dtrDisable;
    TRTSFlowControl controlRTS_ = rtsDisable;
    bool xonXoffOut_ = false;
    bool xonXoffIn_ = false;
    bool dsrSensitivity_ = false;
    bool txContinueOnXoff_ = false;
    uint8_t xonChar_ = 17;
    uint8_t xoffChar_ = 19;
};

class TSerialPortParity {
public:
    explicit TSerialPortParity(TCustomSerialPort& owner) : owner_(owner) {}
    TParityBits Bits() const { return bits_; }
    bool Check() const { return check_; }
    bool Replace() const { return replace_; }
    uint8_t ReplaceChar() const { return replaceChar_; }
    void SetBits(TParityBits bits);
    void SetCheck(bool on);
    void SetReplace(bool on);
    void SetReplaceChar(uint8_t c);

private:
    friend class TCustomSerialPort;   // SetLineControl stores the parity without re-applying
    TCustomSerialPort& owner_;
    TParityBits bits_ = prNone;
    bool check_ = false;
    bool replace_ = false;
    uint8_t replaceChar_ = 0;
};

// The event watcher: waits for the driver's events (or the stop event) and hands
// each one to the port's dispatch. Runs only while the port is open with Events.
class TSerialPortThread {
public:
    explicit TSerialPortThread(TCustomSerialPort& port);
    ~TSerialPortThread();   // stops and joins
    TSerialPortThread(const TSerialPortThread&) = delete;
    TSerialPortThread& operator=(const TSerialPortThread&) = delete;

    bool Start();
    // Sets the stop event and joins. Never waits for the window thread: a dispatch
    // that waits for it gives up on the stop event. Called on the watcher thread
    // itself (a handler closed the port) it only asks the loop to end, leaves the
    // device alone from then on, and the join happens later, on another thread.
    void Stop();
    HANDLE StopEvent() const { return stop_; }
    bool OnThisThread() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

private:
    void Run();
    // Drivers that cannot wait for events (Wine's pty ports answer at once with no
    // event) are polled instead: new input counts as a received character.
    void Poll();
    // One event mask to the port's handlers; a handler's exception is logged and
    // the watcher goes on.
    void Dispatch(DWORD mask);
    bool Stopping() const { return ::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }

    TCustomSerialPort& port_;
    HANDLE stop_ = nullptr;
    std::thread thread_;
    // The port closed from inside a handler: its handle is gone, the loop must not
    // touch it again.
    std::atomic<bool> stoppedFromInside_{false};
    // Polling: the bytes that had arrived at the last look (read so far plus
    // waiting). A count of waiting bytes alone misses data that came after
    // another thread drained the queue.
    uint64_t lastArrived_ = 0;
};

class TCustomSerialPort : public TSerialPortIO, private TMessageWindowHandler {
public:
    using TNotifyEvent = std::function<void(TCustomSerialPort& sender)>;
    using TRxCharEvent = std::function<void(TCustomSerialPort& sender, int32_t count)>;
    using TRxBufEvent = std::function<void(TCustomSerialPort& sender, const uint8_t* buffer, uint32_t count)>;
    using TSerialPortErrorEvent = std::function<void(TCustomSerialPort& sender, TSerialPortErrors errors)>;
    using TSerialPortSignalEvent = std::function<void(TCustomSerialPort& sender, bool on)>;

    TCustomSerialPort();
    ~TCustomSerialPort() override;   // closes first
    TCustomSerialPort(const TCustomSerialPort&) = delete;
    TCustomSerialPort& operator=(const TCustomSerialPort&) = delete;

    // Opens the port (through an attached modem when there is one) and applies the
    // settings. A port that does not exist, is in use or refuses the settings
    // leaves Connected false; LastSystemError says why. Returns Connected.
    bool Open();
    void Close() override;
    bool Connected() const { return handle_.load() != INVALID_HANDLE_VALUE; }

    // "COM1" by default. Changing it while open closes and reopens the port.
    const std::wstring& Port() const { return port_; }
    void SetPort(const std::wstring& port);

    TSerialPortBuffer& Buffer() { return buffer_; }
    TSerialPortParity& Parity() { return parity_; }
    TSerialPortFlowControl& FlowControl() { return flowControl_; }
    TStopBits StopBits() const { return stopBits_; }
    void SetStopBits(TStopBits bits);
    TDataBits DataBits() const { return dataBits_; }
    void SetDataBits(TDataBits bits);
    bool DiscardNull() const { return discardNull_; }
    void SetDiscardNull(bool on);
    uint8_t EventChar() const { return eventChar_; }
    void SetEventChar(uint8_t c);
    TSerialPortEvents Events() const { return events_; }
    // Takes effect at the next Open.
    void SetEvents(TSerialPortEvents events) { events_ = events; }
    // The watcher polls instead of waiting for the driver's events, as it does on
    // drivers that report none (Wine's ptys at times); tests use it to reach that
    // path. Takes effect at the next Open.
    void SetPollForEvents(bool on) { pollForEvents_ = on; }
    TSyncMethod SyncMethod() const { return syncMethod_; }
    // Only while closed: the watcher and its window are made for the method at Open.
    bool SetSyncMethod(TSyncMethod method);

    bool IsModem() const { return isModem_; }
    uint32_t PortInstID() const override { return portInstID_; }
    uint32_t ModemInstID() const override { return modemInstID_; }
    HANDLE Handle() const { return handle_.load(); }

    // Writes the full device state from the properties; false (LastSystemError set)
    // when the driver refuses it.
    bool ApplySettings();

    bool SetBaudRate(uint32_t rate) override;
    uint32_t BaudRate() const override { return baudRate_; }
    bool SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) override;
    bool SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event, uint8_t xon,
                         uint8_t xoff) override;
    bool SetHandFlow(const TSerialHandFlow& flow) override;
    bool SetTimeouts(const TSerialTimeouts& timeouts) override;
    bool SetQueueSizes(uint32_t inputSize, uint32_t outputSize) override;
    bool SetDTR(bool on) override;
    bool SetRTS(bool on) override;
    bool Purge(bool input, bool output) override;
    // Aborts pending reads and/or writes of every thread.
    bool Abort(bool input, bool output);
    int32_t InputCount() override;
    uint32_t Write(const uint8_t* data, uint32_t count) override;
    uint32_t Read(uint8_t* data, uint32_t count) override;
    // CTS, DSR, ring and carrier as SerialModem_* bits; 0 when the query fails.
    uint32_t ModemStatus();
    // The line errors since the last query (ClearCommError's, also those a waiting-
    // byte count cleared on the way).
    TSerialPortErrors LineErrors();
    uint32_t LastSystemError() const override { return lastError_; }

    // How long Write and Read wait for their completion (SerialIoWaitMs); tests
    // shorten it so a time-out need not take ten seconds.
    void SetIoWait(uint32_t milliseconds) { ioWaitMs_ = milliseconds; }
    // Requests whose cancel did not complete in time: their record and buffer were
    // left to the driver instead of being freed under it.
    uint32_t AbandonedRequests() const { return abandoned_.load(); }

    TNotifyEvent OnAfterOpen, OnAfterClose, OnBeforeOpen, OnBeforeClose;
    TRxCharEvent OnRxChar;
    // Raised with the waiting bytes, read for it, when OnRxChar is not set.
    TRxBufEvent OnRxBuf;
    TNotifyEvent OnTxEmpty, OnBreak, OnRing, OnRxFlag, OnRx80Full;
    TSerialPortSignalEvent OnCTSChange, OnDSRChange, OnRLSDChange;
    TSerialPortErrorEvent OnError;

private:
    friend class TSerialPortThread;
    friend class TSerialPortBuffer;
    friend class TSerialPortFlowControl;
    friend class TSerialPortParity;
    class TUse;

    // Re-applies the settings while open (a property changed).
    void PropertyChanged();
    bool ApplyQueueSizes();
    void FindDeviceInstances();
    uint32_t Transfer(bool write, uint8_t* data, uint32_t count);
    bool Fail();   // records GetLastError, returns false
    bool DeviceRequest(DWORD code, const void* input, DWORD inputSize);
    DWORD CommMask() const;
    // Called by the watcher with the driver's event mask (EV_* bits); `stop` ends
    // a wait for the window thread.
    void DispatchMask(DWORD mask, HANDLE stop);
    // Runs the handler of `event`; an exception it throws is logged, not passed on
    // (it would end the watcher or escape into the window procedure).
    void RunHandler(TSerialPortEvent event);
    void RunHandlerUnguarded(TSerialPortEvent event);
    // Purge-aborts and cancels every pending request of every thread.
    void CancelAllIo();
    // Joins a watcher that a handler stopped from inside, when not on its thread.
    void JoinRetiredWatcher();
    bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void RaiseSignals(bool off);

    std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
    std::mutex useMutex_;
    std::condition_variable useEnded_;
    int uses_ = 0;
    // Set (under useMutex_) when Close begins; Transfer also reads it after
    // starting a request, so a request Close's cancel missed cancels itself.
    std::atomic<bool> closing_{false};
    // Bytes all reads have taken off the line since the port object was made.
    std::atomic<uint64_t> bytesRead_{0};
    std::wstring port_ = L"COM1";
    TSerialPortBuffer buffer_{*this};
    TSerialPortParity parity_{*this};
    TSerialPortFlowControl flowControl_{*this};
    TStopBits stopBits_ = sbOne;
    TDataBits dataBits_ = dbEight;
    bool discardNull_ = false;
    uint8_t eventChar_ = 0;
    TSerialPortEvents events_ = 0;
    bool pollForEvents_ = false;
    TSyncMethod syncMethod_ = smThreadSync;
    bool isModem_ = false;
    uint32_t portInstID_ = 0;
    uint32_t modemInstID_ = 0;
    TSerialHandFlow handFlow_;   // last set through SetHandFlow
    uint32_t baudRate_ = 0;      // last set successfully
    std::atomic<uint32_t> lastError_{0};
    std::atomic<uint32_t> pendingErrors_{0};   // CE_* bits ClearCommError returned
    uint32_t ioWaitMs_ = SerialIoWaitMs;
    std::atomic<uint32_t> abandoned_{0};
    std::unique_ptr<TSerialPortThread> watcher_;
    std::unique_ptr<TSerialPortThread> retired_;   // stopped from inside a handler, not joined yet
    TMessageWindow window_;     // smThreadSync and smWindowSync: lives on the opening thread
    HANDLE handlerDone_ = nullptr;   // smThreadSync: the window thread ran the handler
};

// The published form.
class TSerialPort : public TCustomSerialPort {
public:
    using TCustomSerialPort::TCustomSerialPort;
};
