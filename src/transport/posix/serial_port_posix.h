// A terminal device (a USB modem's /dev/ttyACM0, a pty, a symlink to one) as a
// COM port for the cable code. termios carries the line settings; reads and
// writes poll a non-blocking descriptor and keep the Windows port's time-out
// rules: a read waits for its first byte as long as the total time-out allows
// and returns once the line has paused for the read interval; neither waits
// longer than the bounded I/O wait.
//
// Threads: Close may run on one thread while another is inside a read, a write,
// a byte count or a setter. Every operation holds a use of the port; Close wakes
// the waiting ones (they end at once, error 995 "aborted"), waits until no use is
// left, and only then closes the descriptor, so none reads a closed (or reused)
// one. Operations that start once Close has begun fail at once.
//
// Failures are reported the way the Windows port reports them: LastSystemError
// holds the matching Windows error number (2 no such device, 5 in use or denied,
// 50 a line the device cannot drive, 1167 the device went away, 1460 time-out),
// so the cable code maps them the same on both builds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "transport/serial_port_io.h"

constexpr uint32_t SerialError_FileNotFound = 2;
constexpr uint32_t SerialError_AccessDenied = 5;
constexpr uint32_t SerialError_GeneralFailure = 31;
constexpr uint32_t SerialError_NotSupported = 50;
constexpr uint32_t SerialError_InvalidParameter = 87;
constexpr uint32_t SerialError_InvalidName = 123;
constexpr uint32_t SerialError_OperationAborted = 995;
constexpr uint32_t SerialError_DeviceNotConnected = 1167;
constexpr uint32_t SerialError_Timeout = 1460;

class TPosixSerialPort : public TSerialPortIO {
public:
    TPosixSerialPort() = default;
    ~TPosixSerialPort() override;   // closes
    TPosixSerialPort(const TPosixSerialPort&) = delete;
    TPosixSerialPort& operator=(const TPosixSerialPort&) = delete;

    // Opens the device for this program alone, raw, 8N1, no flow control.
    // False (LastSystemError set) when it is missing, taken, or no terminal.
    bool Open(const std::string& path);
    void Close() override;
    bool Connected() const { return fd_.load() >= 0; }
    const std::string& Path() const { return path_; }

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
    // -1 once the far end has hung up (the cable is gone).
    int32_t InputCount() override;
    uint32_t Write(const uint8_t* data, uint32_t count) override;
    uint32_t Read(uint8_t* data, uint32_t count) override;
    uint32_t LastSystemError() const override { return lastError_; }
    // The terminal's device number stands in for the device instance (never 0
    // while open), so the cable code can tell when the device goes away.
    uint32_t PortInstID() const override { return deviceInstance_; }

    // The bounded wait of Read and Write (SerialIoWaitMs); tests shorten it.
    void SetIoWait(uint32_t milliseconds) { ioWaitMs_ = milliseconds; }

private:
    class TUse;
    bool Fail(int error);   // records the errno as a Windows error, returns false
    bool ApplyTermios(const void* settings);
    bool SetLine(int bit, bool on);
    // Waits for `events` up to `milliseconds`; 1 ready, 0 time-out, -1 hang-up,
    // error or a Close that began meanwhile.
    int WaitFor(short events, int64_t milliseconds);

    std::atomic<int> fd_{-1};
    // Close's wake-up: a byte written to wakeWrite_ ends every wait.
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex useMutex_;
    std::condition_variable useEnded_;
    int uses_ = 0;
    bool closing_ = false;
    std::string path_;
    uint32_t baudRate_ = 0;
    TSerialTimeouts timeouts_;
    uint32_t ioWaitMs_ = SerialIoWaitMs;
    std::atomic<uint32_t> lastError_{0};
    std::atomic<bool> hungUp_{false};
    uint32_t deviceInstance_ = 0;
};

// The device-instance number of the terminal device at `path` (as PortInstID
// gives it); 0 when there is none.
uint32_t TerminalDeviceInstance(const std::string& path);
// True when `path` no longer leads to the terminal device `deviceInstance` (the
// USB modem was unplugged, the pty is gone); false while it does, and for 0.
bool TerminalGone(const std::string& path, uint32_t deviceInstance);
