// The Win32 COM port.
//
// Every Read and Write owns a request record (its OVERLAPPED, event and data
// buffer) on the heap. When the bounded wait ends with the request still pending,
// the request is cancelled and then waited for: the driver may write into the
// record and the buffer until the cancel has completed, so neither is freed
// before. A driver that does not complete the cancel in time keeps the record: it
// is left allocated (and counted) rather than freed under the driver's feet.
//
// Threads: every operation holds a use of the port (TUse); Close marks the port
// closing, cancels what is pending, waits until no use is left, and closes the
// handle last. A request started just as Close began sees the mark after it has
// started and cancels itself, so no read sits out its whole wait.
//
// Events: the watcher thread only waits and dispatches. Window and thread
// synchronisation both post to a message-only window of the thread that opened the
// port; thread synchronisation then waits for that handler OR the stop event, so
// Close on the window thread can always join the watcher (a plain "run on the
// window thread and wait" would deadlock there, the window thread being the one
// that waits in the join).
#include "transport/win/serial_port_win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "transport/win/device_inventory_win.h"
#include "common/boundary_guard.h"

namespace {

// The serial driver's requests (ntddser.h cannot be included with mingw).
constexpr DWORD SerialIoctl(DWORD function) {
    return (0x1Bu << 16) | (function << 2);   // FILE_DEVICE_SERIAL_PORT, METHOD_BUFFERED, FILE_ANY_ACCESS
}
constexpr DWORD kIoctlSetBaudRate = SerialIoctl(1);
constexpr DWORD kIoctlSetLineControl = SerialIoctl(3);
constexpr DWORD kIoctlSetChars = SerialIoctl(23);
constexpr DWORD kIoctlSetHandFlow = SerialIoctl(25);

#pragma pack(push, 1)
struct TSerialLineControl {
    UCHAR StopBits;
    UCHAR Parity;
    UCHAR WordLength;
};
struct TSerialChars {
    UCHAR EofChar, ErrorChar, BreakChar, EventChar, XonChar, XoffChar;
};
#pragma pack(pop)
struct TSerialHandFlowRecord {
    ULONG ControlHandShake;
    ULONG FlowReplace;
    LONG XonLimit;
    LONG XoffLimit;
};

// How long a cancelled request may take to complete before it is abandoned.
constexpr DWORD kCancelWaitMs = 5000;
// The polling period of a watcher whose driver reports no events.
constexpr DWORD kPollMs = 20;

// Event codes of window synchronisation (wParam of WM_SERIAL_PORT_EVENT).
struct TEventCode {
    TSerialPortEvent event;
    DWORD mask;   // EV_* of the driver
    WPARAM code;
};
constexpr TEventCode kEventCodes[] = {
    {evRxChar, EV_RXCHAR, 1},   {evTxEmpty, EV_TXEMPTY, 4}, {evRxFlag, EV_RXFLAG, 2},
    {evRing, EV_RING, 256},     {evBreak, EV_BREAK, 64},    {evCTS, EV_CTS, 8},
    {evDSR, EV_DSR, 16},        {evError, EV_ERR, 128},     {evRLSD, EV_RLSD, 32},
    {evRx80Full, EV_RX80FULL, 1024},
};

struct TSerialRequest {
    OVERLAPPED overlapped = {};
    std::vector<uint8_t> data;
    ~TSerialRequest() {
        if (overlapped.hEvent) ::CloseHandle(overlapped.hEvent);
    }
};

TSerialPortErrors ErrorsFromComm(DWORD errors) {
    TSerialPortErrors result = 0;
    const std::pair<DWORD, TSerialPortError> map[] = {
        {CE_FRAME, ceFrame},     {CE_RXPARITY, ceRxParity}, {CE_OVERRUN, ceOverrun}, {CE_BREAK, ceBreak},
        {CE_IOE, ceIO},          {CE_MODE, ceMode},         {CE_RXOVER, ceRxOver},   {CE_TXFULL, ceTxFull},
    };
    for (const auto& [bit, error] : map) {
        if (errors & bit) result |= static_cast<TSerialPortErrors>(1u << error);
    }
    return result;
}

}  // namespace

// ---- property objects -------------------------------------------------------

void TSerialPortBuffer::SetInputSize(uint32_t size) {
    inputSize_ = size & ~1u;
    owner_.PropertyChanged();
}

void TSerialPortBuffer::SetOutputSize(uint32_t size) {
    outputSize_ = size & ~1u;
    owner_.PropertyChanged();
}

TFlowControl TSerialPortFlowControl::FlowControl() const {
    const bool hardware = controlRTS_ == rtsHandshake && outCTSFlow_;
    const bool software = xonXoffIn_ && xonXoffOut_;
    if (hardware && !xonXoffIn_ && !xonXoffOut_) return fcHardware;
    if (software && controlRTS_ != rtsHandshake && !outCTSFlow_) return fcSoftware;
    if (controlRTS_ != rtsHandshake && !outCTSFlow_ && !xonXoffIn_ && !xonXoffOut_) return fcNone;
    return fcCustom;
}

void TSerialPortFlowControl::SetFlowControl(TFlowControl flow) {
    if (flow == fcCustom) return;
    controlRTS_ = flow == fcHardware ? rtsHandshake : rtsDisable;
    outCTSFlow_ = flow == fcHardware;
    xonXoffIn_ = flow == fcSoftware;
    xonXoffOut_ = flow == fcSoftware;
    Changed();
}

void TSerialPortFlowControl::Changed() { owner_.PropertyChanged(); }

void TSerialPortParity::SetBits(TParityBits bits) {
    bits_ = bits;
    owner_.PropertyChanged();
}

void TSerialPortParity::SetCheck(bool on) {
    check_ = on;
    owner_.PropertyChanged();
}

void TSerialPortParity::SetReplace(bool on) {
    replace_ = on;
    owner_.PropertyChanged();
}

void TSerialPortParity::SetReplaceChar(uint8_t c) {
    replaceChar_ = c;
    owner_.PropertyChanged();
}

// ---- watcher ------------------------------------------------------------------

namespace {

// A pending WaitCommEvent: its record and mask must outlive the request, so
// a wait whose cancel never completes leaves them to the driver.
struct TCommWait {
    OVERLAPPED overlapped = {};
    DWORD mask = 0;
    ~TCommWait() {
        if (overlapped.hEvent) ::CloseHandle(overlapped.hEvent);
    }
};

}  // namespace

TSerialPortThread::TSerialPortThread(TCustomSerialPort& port) : port_(port) {}

TSerialPortThread::~TSerialPortThread() {
    if (OnThisThread()) {
        // Destroyed by a handler on this very thread: it cannot join itself.
        ::SetEvent(stop_);
        stoppedFromInside_ = true;
        thread_.detach();
        return;   // the stop event stays for the loop's last look
    }
    Stop();
    if (stop_) ::CloseHandle(stop_);
}

bool TSerialPortThread::Start() {
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_) return false;
    lastArrived_ = port_.bytesRead_.load();
    try {
        // No exception may end the thread's entry: it would take the process with it.
        thread_ = std::thread([this] {
            GuardBoundary("serial port watcher thread", 0, [this] {
                Run();
                return 0;
            });
        });
    } catch (...) {
        return false;
    }
    return true;
}

void TSerialPortThread::Stop() {
    if (!thread_.joinable()) return;
    if (OnThisThread()) {
        stoppedFromInside_ = true;
        ::SetEvent(stop_);
        return;
    }
    ::SetEvent(stop_);
    thread_.join();
}

void TSerialPortThread::Dispatch(DWORD mask) {
    try {
        port_.DispatchMask(mask, stop_);
    } catch (...) {
        DebugOutput("Serial port: event dispatch failed; the watcher goes on");
    }
}

void TSerialPortThread::Run() {
    try {
        const HANDLE device = port_.Handle();
        ::SetCommMask(device, port_.CommMask());
        auto wait = std::make_unique<TCommWait>();
        wait->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool stopping = wait->overlapped.hEvent == nullptr;
        while (!stopping) {
            if (port_.pollForEvents_) {
                Poll();
                stopping = Stopping();
                continue;
            }
            wait->mask = 0;
            ::ResetEvent(wait->overlapped.hEvent);
            bool waited = ::WaitCommEvent(device, &wait->mask, &wait->overlapped) != FALSE;
            if (!waited && ::GetLastError() == ERROR_IO_PENDING) {
                const HANDLE handles[2] = {stop_, wait->overlapped.hEvent};
                if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    // The cancelled wait must complete before its record goes; a
                    // driver that never completes it keeps the record instead of
                    // holding up the stop.
                    if (!stoppedFromInside_) ::CancelIoEx(device, &wait->overlapped);
                    if (::WaitForSingleObject(wait->overlapped.hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
                        ++port_.abandoned_;
                        DebugOutput("Serial port: a cancelled event wait did not complete; its record is left to the driver");
                        (void)wait.release();
                    }
                    break;
                }
                DWORD ignored = 0;
                waited = ::GetOverlappedResult(device, &wait->overlapped, &ignored, FALSE) != FALSE;
            }
            if (waited && wait->mask != 0) {
                Dispatch(wait->mask);
                stopping = Stopping();
                continue;
            }
            Poll();
            stopping = Stopping();
        }
        // A handler that closed the port took the handle with it.
        if (!stoppedFromInside_) {
            ::SetCommMask(device, 0);
            ::PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR);
        }
    } catch (...) {
        try {
            DebugOutput("Serial port: exception in the event watcher");
        } catch (...) {
        }
    }
}

void TSerialPortThread::Poll() {
    if (::WaitForSingleObject(stop_, kPollMs) == WAIT_OBJECT_0) return;
    if ((port_.Events() & SerialEvent(evRxChar)) == 0) return;
    // Read first, then count: a read in between can only make the sum smaller
    // (a spurious look later), never count bytes twice (a miss).
    const uint64_t read = port_.bytesRead_.load();
    const int32_t waiting = port_.InputCount();
    if (waiting < 0) return;
    const uint64_t arrived = read + static_cast<uint64_t>(waiting);
    if (arrived <= lastArrived_) return;
    // Taken before the handler runs: what comes while it runs is news next time.
    lastArrived_ = arrived;
    Dispatch(EV_RXCHAR);
}

// ---- uses of the port -----------------------------------------------------------

// One operation's hold on the open port: false when the port is closed or Close
// has begun. While it is held, Close leaves the handle open.
class TCustomSerialPort::TUse {
public:
    explicit TUse(TCustomSerialPort& port) : port_(port) {
        std::lock_guard<std::mutex> lock(port_.useMutex_);
        held_ = port_.Connected() && !port_.closing_;
        if (held_) ++port_.uses_;
    }
    ~TUse() {
        if (!held_) return;
        std::lock_guard<std::mutex> lock(port_.useMutex_);
        if (--port_.uses_ == 0) port_.useEnded_.notify_all();
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    explicit operator bool() const { return held_; }

private:
    TCustomSerialPort& port_;
    bool held_ = false;
};

// ---- the port -------------------------------------------------------------------

TCustomSerialPort::TCustomSerialPort() = default;

TCustomSerialPort::~TCustomSerialPort() {
    try {
        Close();
        JoinRetiredWatcher();
    } catch (...) {
    }
    if (handlerDone_) ::CloseHandle(handlerDone_);
}

void TCustomSerialPort::JoinRetiredWatcher() {
    // A port destroyed by its own handler lets the retired watcher detach itself.
    if (retired_) retired_.reset();
}

bool TCustomSerialPort::Fail() {
    lastError_ = ::GetLastError();
    return false;
}

void TCustomSerialPort::FindDeviceInstances() {
    // A modem whose "AttachedTo" names this port is opened instead of the port.
    for (const TSetupDevice& modem : PresentSetupDevices(SetupClass_Modem)) {
        if (!modem.FriendlyName) continue;
        const std::optional<std::wstring> attached = ModemAttachedTo(*modem.FriendlyName);
        if (!attached || !EqualsIgnoringCase(*attached, port_)) continue;
        modemInstID_ = modem.DevInst;
        const std::wstring path = L"\\\\.\\" + *modem.FriendlyName;
        handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
        isModem_ = handle_ != INVALID_HANDLE_VALUE;
        if (!isModem_) lastError_ = ::GetLastError();
        break;
    }
}

bool TCustomSerialPort::Open() {
    if (Connected()) return true;
    JoinRetiredWatcher();
    if (OnBeforeOpen) OnBeforeOpen(*this);
    lastError_ = 0;
    FindDeviceInstances();
    if (handle_ == INVALID_HANDLE_VALUE) {
        const std::wstring path = L"\\\\.\\" + port_;
        handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            Fail();
            modemInstID_ = 0;
            return false;
        }
    }
    if (portInstID_ == 0) {
        const std::wstring tag = L"(" + port_ + L")";
        for (const TSetupDevice& device : PresentSetupDevices(SetupClass_Ports)) {
            if (device.FriendlyName && device.FriendlyName->find(tag) != std::wstring::npos) {
                portInstID_ = device.DevInst;
                break;
            }
        }
    }
    if (!ApplyQueueSizes() || !ApplySettings()) {
        const uint32_t error = lastError_;
        ::CloseHandle(handle_.exchange(INVALID_HANDLE_VALUE));
        portInstID_ = modemInstID_ = 0;
        isModem_ = false;
        lastError_ = error;
        return false;
    }

    if (events_ != 0) {
        if (syncMethod_ != smNone) {
            if (!handlerDone_) handlerDone_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
            window_.Create(this, this);
        }
        watcher_ = std::make_unique<TSerialPortThread>(*this);
        if (!watcher_->Start()) {
            DebugOutput("Serial port: the event watcher could not start");
            watcher_.reset();
        }
    }
    if (OnAfterOpen) OnAfterOpen(*this);
    RaiseSignals(false);
    return true;
}

void TCustomSerialPort::RaiseSignals(bool off) {
    if (!OnCTSChange && !OnDSRChange && !OnRLSDChange) return;
    const uint32_t status = off ? 0 : ModemStatus();
    if (OnCTSChange) OnCTSChange(*this, (status & SerialModem_CTS) != 0);
    if (OnDSRChange) OnDSRChange(*this, (status & SerialModem_DSR) != 0);
    if (OnRLSDChange) OnRLSDChange(*this, (status & SerialModem_Carrier) != 0);
}

void TCustomSerialPort::Close() {
    {
        std::unique_lock<std::mutex> lock(useMutex_);
        if (!Connected()) return;
        if (closing_) {
            // Another thread is closing it (or a handler inside this Close): done
            // when that Close is, unless the wait would be on ourselves.
            if (watcher_ && watcher_->OnThisThread()) return;
            useEnded_.wait(lock, [this] { return !Connected(); });
            return;
        }
        closing_ = true;
    }
    RaiseSignals(true);
    if (OnBeforeClose) OnBeforeClose(*this);
    CancelAllIo();
    if (watcher_) {
        const bool fromHandler = watcher_->OnThisThread();
        watcher_->Stop();
        if (fromHandler) {
            retired_ = std::move(watcher_);   // joined at the next Open or on destruction
        } else {
            watcher_.reset();
        }
    }
    if (!retired_ || !retired_->OnThisThread()) window_.Destroy();
    {
        std::unique_lock<std::mutex> lock(useMutex_);
        // Every pending request was cancelled: each use ends within the cancel wait.
        useEnded_.wait(lock, [this] { return uses_ == 0; });
        ::CloseHandle(handle_.exchange(INVALID_HANDLE_VALUE));
        portInstID_ = 0;
        modemInstID_ = 0;
        isModem_ = false;
        closing_ = false;
    }
    useEnded_.notify_all();
    if (OnAfterClose) OnAfterClose(*this);
}

void TCustomSerialPort::CancelAllIo() {
    const HANDLE handle = handle_.load();
    if (handle == INVALID_HANDLE_VALUE) return;
    ::PurgeComm(handle, PURGE_RXABORT | PURGE_TXABORT);
    // Drivers that do not abort through the purge (Wine) still cancel.
    ::CancelIoEx(handle, nullptr);
}

void TCustomSerialPort::SetPort(const std::wstring& port) {
    if (port == port_) return;
    const bool reopen = Connected();
    Close();
    port_ = port;
    if (reopen) Open();
}

void TCustomSerialPort::SetStopBits(TStopBits bits) {
    stopBits_ = bits;
    PropertyChanged();
}

void TCustomSerialPort::SetDataBits(TDataBits bits) {
    dataBits_ = bits;
    PropertyChanged();
}

void TCustomSerialPort::SetDiscardNull(bool on) {
    discardNull_ = on;
    PropertyChanged();
}

void TCustomSerialPort::SetEventChar(uint8_t c) {
    eventChar_ = c;
    PropertyChanged();
}

bool TCustomSerialPort::SetSyncMethod(TSyncMethod method) {
    if (Connected()) return false;
    syncMethod_ = method;
    return true;
}

void TCustomSerialPort::PropertyChanged() {
    const TUse use(*this);
    if (use && !(ApplyQueueSizes() && ApplySettings())) {
        DebugOutput("Serial port: the driver refused the settings, error " + std::to_string(lastError_));
    }
}

bool TCustomSerialPort::ApplyQueueSizes() {
    if (!::SetupComm(handle_, buffer_.InputSize(), buffer_.OutputSize())) return Fail();
    return true;
}

bool TCustomSerialPort::ApplySettings() {
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(handle_, &dcb)) return Fail();
    dcb.fBinary = TRUE;
    dcb.fNull = discardNull_;
    dcb.XonChar = static_cast<char>(flowControl_.XonChar());
    dcb.XoffChar = static_cast<char>(flowControl_.XoffChar());
    if (handFlow_.XonLimit != 0 || handFlow_.XoffLimit != 0) {
        dcb.XonLim = static_cast<WORD>(handFlow_.XonLimit);
        dcb.XoffLim = static_cast<WORD>(handFlow_.XoffLimit);
    }
    dcb.EvtChar = static_cast<char>(eventChar_);
    dcb.fOutxCtsFlow = flowControl_.OutCTSFlow();
    dcb.fOutxDsrFlow = flowControl_.OutDSRFlow();
    static constexpr DWORD kDtr[] = {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE, DTR_CONTROL_HANDSHAKE};
    static constexpr DWORD kRts[] = {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE,
                                     RTS_CONTROL_TOGGLE};
    // Both fields are two bits wide; every value of the tables fits.
    dcb.fDtrControl = kDtr[flowControl_.ControlDTR()] & 3u;
    dcb.fRtsControl = kRts[flowControl_.ControlRTS()] & 3u;
    dcb.fOutX = flowControl_.XonXoffOut();
    dcb.fInX = flowControl_.XonXoffIn();
    dcb.fDsrSensitivity = flowControl_.DSRSensitivity();
    dcb.fTXContinueOnXoff = flowControl_.TxContinueOnXoff();
    dcb.ByteSize = static_cast<BYTE>(5 + dataBits_);
    dcb.Parity = static_cast<BYTE>(parity_.Bits());
    dcb.StopBits = static_cast<BYTE>(stopBits_);   // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    dcb.fParity = parity_.Check();
    dcb.fErrorChar = parity_.Check() && parity_.Replace();
    dcb.ErrorChar = static_cast<char>(parity_.ReplaceChar());
    if (baudRate_ != 0) dcb.BaudRate = baudRate_;
    if (!::SetCommState(handle_, &dcb)) return Fail();
    return true;
}

bool TCustomSerialPort::DeviceRequest(DWORD code, const void* input, DWORD inputSize) {
    const TUse use(*this);
    if (!use) {
        lastError_ = ERROR_INVALID_HANDLE;
        return false;
    }
    // Synchronous on an overlapped handle: the request needs its own event.
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return Fail();
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(handle_, code, const_cast<void*>(input), inputSize, nullptr, 0, &returned,
                                &overlapped);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(handle_, &overlapped, &returned, TRUE);
    }
    if (!ok) Fail();
    ::CloseHandle(overlapped.hEvent);
    return ok != FALSE;
}

bool TCustomSerialPort::SetBaudRate(uint32_t rate) {
    const ULONG value = rate;
    if (!DeviceRequest(kIoctlSetBaudRate, &value, sizeof(value))) return false;
    baudRate_ = rate;
    return true;
}

bool TCustomSerialPort::SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) {
    stopBits_ = stopBits;
    parity_.bits_ = parity;
    dataBits_ = dataBits;
    const TSerialLineControl control = {static_cast<UCHAR>(stopBits), static_cast<UCHAR>(parity),
                                        static_cast<UCHAR>(5 + dataBits)};
    return DeviceRequest(kIoctlSetLineControl, &control, sizeof(control));
}

bool TCustomSerialPort::SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event, uint8_t xon,
                                        uint8_t xoff) {
    const TSerialChars chars = {eof, error, brk, event, xon, xoff};
    return DeviceRequest(kIoctlSetChars, &chars, sizeof(chars));
}

bool TCustomSerialPort::SetHandFlow(const TSerialHandFlow& flow) {
    handFlow_ = flow;
    const TSerialHandFlowRecord record = {flow.ControlHandShake, flow.FlowReplace, flow.XonLimit, flow.XoffLimit};
    return DeviceRequest(kIoctlSetHandFlow, &record, sizeof(record));
}

bool TCustomSerialPort::SetTimeouts(const TSerialTimeouts& timeouts) {
    COMMTIMEOUTS value = {timeouts.ReadInterval, timeouts.ReadTotalMultiplier, timeouts.ReadTotalConstant,
                          timeouts.WriteTotalMultiplier, timeouts.WriteTotalConstant};
    const TUse use(*this);
    if (!use || !::SetCommTimeouts(handle_, &value)) return Fail();
    return true;
}

bool TCustomSerialPort::SetQueueSizes(uint32_t inputSize, uint32_t outputSize) {
    const TUse use(*this);
    if (!use) return Fail();
    // Through the Buffer property so a reopen keeps them.
    buffer_.inputSize_ = inputSize & ~1u;
    buffer_.outputSize_ = outputSize & ~1u;
    return ApplyQueueSizes();
}

bool TCustomSerialPort::SetDTR(bool on) {
    const TUse use(*this);
    if (!use || !::EscapeCommFunction(handle_, on ? SETDTR : CLRDTR)) return Fail();
    return true;
}

bool TCustomSerialPort::SetRTS(bool on) {
    const TUse use(*this);
    if (!use || !::EscapeCommFunction(handle_, on ? SETRTS : CLRRTS)) return Fail();
    return true;
}

bool TCustomSerialPort::Purge(bool input, bool output) {
    const DWORD flags = (input ? PURGE_RXCLEAR : 0u) | (output ? PURGE_TXCLEAR : 0u);
    const TUse use(*this);
    if (!use || !::PurgeComm(handle_, flags)) return Fail();
    return true;
}

bool TCustomSerialPort::Abort(bool input, bool output) {
    const TUse use(*this);
    if (!use) return Fail();
    const DWORD flags = (input ? PURGE_RXABORT : 0u) | (output ? PURGE_TXABORT : 0u);
    bool ok = ::PurgeComm(handle_, flags) != FALSE;
    if (!ok) Fail();
    // Drivers that do not abort through the purge (Wine) still cancel.
    if (input && output) ::CancelIoEx(handle_, nullptr);
    return ok;
}

int32_t TCustomSerialPort::InputCount() {
    DWORD errors = 0;
    COMSTAT status = {};
    const TUse use(*this);
    if (!use || !::ClearCommError(handle_, &errors, &status)) {
        Fail();
        return -1;
    }
    pendingErrors_ |= errors;
    return static_cast<int32_t>(std::min<DWORD>(status.cbInQue, INT32_MAX));
}

TSerialPortErrors TCustomSerialPort::LineErrors() {
    InputCount();
    return ErrorsFromComm(pendingErrors_.exchange(0));
}

uint32_t TCustomSerialPort::ModemStatus() {
    DWORD status = 0;
    const TUse use(*this);
    if (!use || !::GetCommModemStatus(handle_, &status)) {
        Fail();
        return 0;
    }
    return ((status & MS_CTS_ON) ? SerialModem_CTS : 0u) | ((status & MS_DSR_ON) ? SerialModem_DSR : 0u) |
           ((status & MS_RING_ON) ? SerialModem_Ring : 0u) | ((status & MS_RLSD_ON) ? SerialModem_Carrier : 0u);
}

uint32_t TCustomSerialPort::Write(const uint8_t* data, uint32_t count) {
    return Transfer(true, const_cast<uint8_t*>(data), count);
}

uint32_t TCustomSerialPort::Read(uint8_t* data, uint32_t count) { return Transfer(false, data, count); }

uint32_t TCustomSerialPort::Transfer(bool write, uint8_t* data, uint32_t count) {
    const TUse use(*this);
    if (!use) {
        lastError_ = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (count == 0 || data == nullptr) return 0;
    auto request = std::make_unique<TSerialRequest>();
    request->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (!request->overlapped.hEvent) {
        Fail();
        return 0;
    }
    // The driver works on the request's own buffer, never on the caller's: a
    // request that outlives this call cannot touch memory the caller reuses.
    if (write) {
        request->data.assign(data, data + count);
    } else {
        request->data.resize(count);
    }
    OVERLAPPED* overlapped = &request->overlapped;
    const BOOL started = write ? ::WriteFile(handle_, request->data.data(), count, nullptr, overlapped)
                               : ::ReadFile(handle_, request->data.data(), count, nullptr, overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        Fail();
        return 0;
    }
    // Close may have begun just before this request started, its cancel then
    // finding nothing: the request must not sit out its whole wait.
    if (!started && closing_) ::CancelIoEx(handle_, overlapped);
    DWORD moved = 0;
    bool completed = true;
    if (!started && ::WaitForSingleObject(overlapped->hEvent, ioWaitMs_) != WAIT_OBJECT_0) {
        completed = false;
        ::CancelIoEx(handle_, overlapped);
        if (::WaitForSingleObject(overlapped->hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
            ++abandoned_;
            DebugOutput("Serial port: a cancelled request did not complete; its buffer is left to the driver");
            (void)request.release();
            lastError_ = ERROR_TIMEOUT;
            return 0;
        }
    }
    // The request has completed (or its cancel has): the record may go now.
    const bool succeeded = ::GetOverlappedResult(handle_, overlapped, &moved, TRUE) != FALSE;
    if (!succeeded) Fail();
    if (!completed) lastError_ = ERROR_TIMEOUT;
    moved = std::min<DWORD>(moved, count);
    // Bytes a read took off the line before it was cancelled are handed over all
    // the same: nobody could read them again.
    if (!write && moved > 0) {
        std::memcpy(data, request->data.data(), moved);
        bytesRead_ += moved;
    }
    if (!succeeded && (write || moved == 0)) return 0;
    return moved;
}

DWORD TCustomSerialPort::CommMask() const {
    DWORD mask = 0;
    for (const TEventCode& entry : kEventCodes) {
        if (events_ & SerialEvent(entry.event)) mask |= entry.mask;
    }
    return mask;
}

void TCustomSerialPort::DispatchMask(DWORD mask, HANDLE stop) {
    for (const TEventCode& entry : kEventCodes) {
        if ((mask & entry.mask) == 0 || (events_ & SerialEvent(entry.event)) == 0) continue;
        switch (syncMethod_) {
        case smNone:
            RunHandler(entry.event);
            break;
        case smWindowSync:
            ::PostMessageW(window_.Handle(), WM_SERIAL_PORT_EVENT, entry.code, 0);
            break;
        case smThreadSync: {
            if (!::PostMessageW(window_.Handle(), WM_SERIAL_PORT_EVENT, entry.code, 1)) break;
            const HANDLE handles[2] = {stop, handlerDone_};
            if (handles[0] == nullptr) break;
            if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) return;
            break;
        }
        }
    }
}

bool TCustomSerialPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_SERIAL_PORT_EVENT) return false;
    result = 0;
    if (Connected()) {
        for (const TEventCode& entry : kEventCodes) {
            if (entry.code == wParam) RunHandler(entry.event);
        }
    }
    if (lParam == 1 && handlerDone_) ::SetEvent(handlerDone_);
    return true;
}

void TCustomSerialPort::RunHandler(TSerialPortEvent event) {
    try {
        RunHandlerUnguarded(event);
    } catch (const std::exception& e) {
        DebugOutput(std::string("Serial port: an event handler failed: ") + e.what());
    } catch (...) {
        DebugOutput("Serial port: an event handler failed");
    }
}

void TCustomSerialPort::RunHandlerUnguarded(TSerialPortEvent event) {
    switch (event) {
    case evRxChar: {
        const int32_t count = InputCount();
        if (count <= 0) break;
        if (OnRxChar) {
            OnRxChar(*this, count);
        } else if (OnRxBuf) {
            std::vector<uint8_t> buffer(static_cast<size_t>(count));
            const uint32_t got = Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (got > 0) OnRxBuf(*this, buffer.data(), got);
        }
        break;
    }
    case evCTS:
        if (OnCTSChange) OnCTSChange(*this, (ModemStatus() & SerialModem_CTS) != 0);
        break;
    case evDSR:
        if (OnDSRChange) OnDSRChange(*this, (ModemStatus() & SerialModem_DSR) != 0);
        break;
    case evRLSD:
        if (OnRLSDChange) OnRLSDChange(*this, (ModemStatus() & SerialModem_Carrier) != 0);
        break;
    case evError: {
        const TSerialPortErrors errors = LineErrors();
        if (errors != 0 && OnError) OnError(*this, errors);
        break;
    }
    case evBreak:
        if (OnBreak) OnBreak(*this);
        break;
    case evRing:
        if (OnRing) OnRing(*this);
        break;
    case evRxFlag:
        if (OnRxFlag) OnRxFlag(*this);
        break;
    case evTxEmpty:
        if (OnTxEmpty) OnTxEmpty(*this);
        break;
    case evRx80Full:
        if (OnRx80Full) OnRx80Full(*this);
        break;
    }
}
