// The Win32 COM port.
//
// Every Read and Write owns a request record (its OVERLAPPED, event and data
// buffer) on the heap. When the bounded wait ends with the request still pending,
// the request is cancelled and then waited for: the driver may write into the
// record and the buffer until the cancel has completed, so neither is freed
// before. A driver that does not complete the cancel in time keeps the record: it
// is left allocated (and counted) rather than freed under the driver's feet.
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
#include "ui/boundary_guard.h"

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

TSerialPortThread::TSerialPortThread(TCustomSerialPort& port) : port_(port) {}

TSerialPortThread::~TSerialPortThread() {
    Stop();
    if (stop_) ::CloseHandle(stop_);
}

bool TSerialPortThread::Start() {
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_) return false;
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
    ::SetEvent(stop_);
    thread_.join();
}

void TSerialPortThread::Run() {
    try {
        const HANDLE device = port_.Handle();
        ::SetCommMask(device, port_.CommMask());
        OVERLAPPED overlapped = {};
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        bool stopping = overlapped.hEvent == nullptr;
        while (!stopping) {
            DWORD mask = 0;
            ::ResetEvent(overlapped.hEvent);
            bool waited = ::WaitCommEvent(device, &mask, &overlapped) != FALSE;
            if (!waited && ::GetLastError() == ERROR_IO_PENDING) {
                const HANDLE handles[2] = {stop_, overlapped.hEvent};
                if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    // `mask` and `overlapped` live on this stack: the cancelled wait
                    // must complete before the loop leaves.
                    ::CancelIoEx(device, &overlapped);
                    DWORD ignored = 0;
                    ::GetOverlappedResult(device, &overlapped, &ignored, TRUE);
                    break;
                }
                DWORD ignored = 0;
                waited = ::GetOverlappedResult(device, &overlapped, &ignored, FALSE) != FALSE;
            }
            if (waited && mask != 0) {
                port_.DispatchMask(mask);
                continue;
            }
            Poll();
            stopping = ::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0;
        }
        ::SetCommMask(device, 0);
        ::PurgeComm(device, PURGE_RXCLEAR | PURGE_TXCLEAR);
        if (overlapped.hEvent) ::CloseHandle(overlapped.hEvent);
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
    const int32_t count = port_.InputCount();
    if (count > lastPolledCount_) port_.DispatchMask(EV_RXCHAR);
    lastPolledCount_ = std::max<int32_t>(port_.InputCount(), 0);
}

// ---- the port -------------------------------------------------------------------

TCustomSerialPort::TCustomSerialPort() = default;

TCustomSerialPort::~TCustomSerialPort() {
    try {
        Close();
    } catch (...) {
    }
    if (handlerDone_) ::CloseHandle(handlerDone_);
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
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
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
    if (!Connected()) return;
    RaiseSignals(true);
    if (OnBeforeClose) OnBeforeClose(*this);
    Abort(true, true);
    if (watcher_) {
        watcher_->Stop();
        watcher_.reset();
    }
    window_.Destroy();
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    portInstID_ = 0;
    modemInstID_ = 0;
    isModem_ = false;
    if (OnAfterClose) OnAfterClose(*this);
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
    if (Connected() && !(ApplyQueueSizes() && ApplySettings())) {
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
    dcb.fDtrControl = kDtr[flowControl_.ControlDTR()];
    dcb.fRtsControl = kRts[flowControl_.ControlRTS()];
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
    if (!Connected()) {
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
    if (!Connected() || !::SetCommTimeouts(handle_, &value)) return Fail();
    return true;
}

bool TCustomSerialPort::SetQueueSizes(uint32_t inputSize, uint32_t outputSize) {
    if (!Connected()) return Fail();
    // Through the Buffer property so a reopen keeps them.
    buffer_.inputSize_ = inputSize & ~1u;
    buffer_.outputSize_ = outputSize & ~1u;
    return ApplyQueueSizes();
}

bool TCustomSerialPort::SetDTR(bool on) {
    if (!Connected() || !::EscapeCommFunction(handle_, on ? SETDTR : CLRDTR)) return Fail();
    return true;
}

bool TCustomSerialPort::SetRTS(bool on) {
    if (!Connected() || !::EscapeCommFunction(handle_, on ? SETRTS : CLRRTS)) return Fail();
    return true;
}

bool TCustomSerialPort::Purge(bool input, bool output) {
    const DWORD flags = (input ? PURGE_RXCLEAR : 0u) | (output ? PURGE_TXCLEAR : 0u);
    if (!Connected() || !::PurgeComm(handle_, flags)) return Fail();
    return true;
}

bool TCustomSerialPort::Abort(bool input, bool output) {
    if (!Connected()) return Fail();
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
    if (!Connected() || !::ClearCommError(handle_, &errors, &status)) {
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
    if (!Connected() || !::GetCommModemStatus(handle_, &status)) {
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
    if (!Connected()) {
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
    if (!write && moved > 0) std::memcpy(data, request->data.data(), moved);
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

void TCustomSerialPort::DispatchMask(DWORD mask) {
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
            const HANDLE handles[2] = {watcher_ ? watcher_->StopEvent() : nullptr, handlerDone_};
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
