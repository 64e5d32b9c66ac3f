/*
 * Drives a terminal device as a serial port whose results follow the Windows port's rules. Open
 * puts the device into raw 8N1 mode, locks it for this process with flock and TIOCEXCL, and
 * creates a non-blocking pipe that Close later uses to wake any waiting call. Each setter, Purge,
 * InputCount, Read and Write first takes a TUse, which counts the call in uses_ under useMutex_.
 * Close sets closing_, writes one byte into the pipe, waits for uses_ to reach 0 and only then
 * closes the descriptor. Read and Write loop over non-blocking calls and sleep in WaitFor, which
 * polls the device and the pipe together. Errors pass through WindowsError into lastError_, and a
 * hang-up is remembered in hungUp_.
 */
#include "transport/posix/serial_port_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}

// Pairs a numeric baud rate with its termios speed constant. SetBaudRate looks for an exact match
// in kRates, so a rate that is not listed, such as 14400, fails instead of being rounded.
struct TRate {
    uint32_t rate;
    speed_t speed;
};
constexpr TRate kRates[] = {
    {110, B110},       {300, B300},       {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The serial driver's hand-flow bits the terminal can follow.
constexpr uint32_t kCtsHandshake = 0x08;     // control handshake
// SetHandFlow tests kCtsHandshake against ControlHandShake and the other three bits against
// FlowReplace.
constexpr uint32_t kAutoTransmit = 0x01;     // flow replace: XON/XOFF on output
constexpr uint32_t kAutoReceive = 0x02;      // flow replace: XON/XOFF on input
constexpr uint32_t kRtsHandshake = 0x80;     // flow replace

// Maps an errno to the Windows number kept in lastError_. EWOULDBLOCK is in the denied group
// because a non-blocking flock fails with it when another process holds the port, so a taken port
// reports 5. Any errno not listed, EBADF included, becomes 31.
uint32_t WindowsError(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return SerialError_FileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return SerialError_AccessDenied;
    case ENOTTY:
    case EINVAL:
        return SerialError_NotSupported;
    case EIO:
        return SerialError_DeviceNotConnected;
    case ETIMEDOUT:
        return SerialError_Timeout;
    default:
        return SerialError_GeneralFailure;
    }
}

}  // namespace

namespace {

// Packs a character device's number into 32 bits, with the major in the top 12 bits and the minor
// in the low 20. For example, major 4 and minor 64 give 4 << 20 | 64 = 4194368. Anything that is
// not a character device gives 0.
uint32_t DeviceInstanceOf(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return 0;
    // Major and minor packed as Linux numbers them (12 and 20 bits); a character
    // device never has both 0, so the number is never "unknown".
    return (static_cast<uint32_t>(major(info.st_rdev)) & 0xFFFu) << 20 |
           (static_cast<uint32_t>(minor(info.st_rdev)) & 0xFFFFFu);
}

}  // namespace

// stat follows symlinks, so a link is resolved to the device it names. A failing stat, such as a
// vanished node, or a file that is not a character device gives 0.
uint32_t TerminalDeviceInstance(const std::string& path) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return DeviceInstanceOf(info);
}

// Compares the device now at path with the number recorded at open. A removed node gives 0 and so
// differs, while a deviceInstance of 0 yields false without looking at path.
bool TerminalGone(const std::string& path, uint32_t deviceInstance) {
    return deviceInstance != 0 && TerminalDeviceInstance(path) != deviceInstance;
}

// One operation's hold on the open port: false when the port is closed or Close
// has begun. While it is held, Close leaves the descriptor open.
class TPosixSerialPort::TUse {
public:
    // The use is counted under the same lock that Close holds while it sets closing_ and waits. A
    // use therefore either starts before Close begins waiting or is refused; none starts later.
    explicit TUse(TPosixSerialPort& port) : port_(port) {
        std::lock_guard<std::mutex> lock(port_.useMutex_);
        held_ = port_.fd_.load() >= 0 && !port_.closing_;
        if (held_) ++port_.uses_;
    }
    // Only a held use decrements the count. The last one to end wakes Close, which is waiting on
    // useEnded_ for uses_ to reach 0.
    ~TUse() {
        if (!held_) return;
        std::lock_guard<std::mutex> lock(port_.useMutex_);
        if (--port_.uses_ == 0) port_.useEnded_.notify_all();
    }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    // When this is false, the setters fail through Fail(EBADF), which maps to 31. InputCount, Read
    // and Write set SerialError_InvalidParameter instead.
    explicit operator bool() const { return held_; }

private:
    TPosixSerialPort& port_;
    bool held_ = false;
};

// Close wakes every waiting operation and blocks until each has released its use.
TPosixSerialPort::~TPosixSerialPort() { Close(); }

// Stores the mapped error and returns false, so callers can write return Fail(errno).
bool TPosixSerialPort::Fail(int error) {
    lastError_ = WindowsError(error);
    return false;
}

bool TPosixSerialPort::Open(const std::string& path) {
    // A port that is already open returns true without reopening, even when path names another
    // device, and lastError_ is left as it was.
    if (Connected()) return true;
    lastError_ = 0;
    hungUp_ = false;
    // O_NONBLOCK keeps open from waiting on the line and makes every later read and write
    // non-blocking, which the poll loops depend on. O_NOCTTY keeps the device from becoming the
    // controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    termios settings = {};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        lastError_ = SerialError_InvalidName;   // a file, but no terminal
        return false;
    }
    // Not shared, as a COM port is: a second opener (another probe, another
    // program of ours) is turned away.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    ::ioctl(fd, TIOCEXCL);
    // Close writes into wake[1] and WaitFor polls wake[0]. Non-blocking mode means Close's write
    // never waits.
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 1: an empty non-blocking read then fails with EAGAIN, so a read of 0
    // bytes only ever means the far end hung up (with VMIN 0 it would return 0).
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        const int error = errno;
        ::close(fd);
        ::close(wake[0]);
        ::close(wake[1]);
        return Fail(error);
    }
    struct stat info = {};
    // Recorded once at open for PortInstID. A failed fstat leaves 0, and TerminalGone always
    // answers false for 0.
    deviceInstance_ = ::fstat(fd, &info) == 0 ? DeviceInstanceOf(info) : 0;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    path_ = path;
    // fd_ is stored last because Connected and TUse test it, so the port counts as open only once
    // the wake pipe and the other fields are in place.
    fd_ = fd;
    baudRate_ = 0;
    // Time-outs return to their default values on each open, so settings from an earlier
    // connection do not carry over.
    timeouts_ = TSerialTimeouts{};
    return true;
}

void TPosixSerialPort::Close() {
    std::unique_lock<std::mutex> lock(useMutex_);
    // The port is already closed or was never opened, so there is nothing to do.
    if (fd_.load() < 0) return;
    if (closing_) {
        // Another thread is closing it: done when that Close is.
        useEnded_.wait(lock, [this] { return fd_.load() < 0; });
        return;
    }
    // From here on, new TUse objects are refused, while uses already held keep running until they
    // see the wake-up.
    closing_ = true;
    // The byte is never read back, so the pipe stays readable. Every WaitFor, including one that
    // starts after this write, returns -1 at once until the pipe is closed.
    const char wake = 1;
    (void)!::write(wakeWrite_, &wake, 1);
    // Every waiting operation sees the wake-up and ends: none takes long.
    useEnded_.wait(lock, [this] { return uses_ == 0; });
    // exchange makes fd_ negative atomically, so Connected reads false and the predicate of a
    // concurrent second Close can be satisfied.
    const int fd = fd_.exchange(-1);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);   // the lock goes with the descriptor
    ::close(wakeRead_);
    ::close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    // Clearing closing_ lets the same object be opened and closed again. notify_all wakes any
    // Close that arrived while this one was running.
    closing_ = false;
    useEnded_.notify_all();
}

// The settings arrive as a void pointer to a termios and are applied at once with TCSANOW, without
// draining queued output first.
bool TPosixSerialPort::ApplyTermios(const void* settings) {
    if (::tcsetattr(fd_, TCSANOW, static_cast<const termios*>(settings)) != 0) return Fail(errno);
    return true;
}

bool TPosixSerialPort::SetBaudRate(uint32_t rate) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    // Only an exact match is accepted; for example, 115200 sets B115200 for both directions.
    // baudRate_ changes only after tcsetattr succeeds, so BaudRate reports the last rate that was
    // actually applied.
    for (const TRate& entry : kRates) {
        if (entry.rate != rate) continue;
        termios settings = {};
        if (::tcgetattr(fd_, &settings) != 0) return Fail(errno);
        ::cfsetispeed(&settings, entry.speed);
        ::cfsetospeed(&settings, entry.speed);
        if (!ApplyTermios(&settings)) return false;
        baudRate_ = rate;
        return true;
    }
    lastError_ = SerialError_InvalidParameter;
    return false;
}

bool TPosixSerialPort::SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    // A terminal has one or two stop bits only.
    if (stopBits == sbOnePointFive) {
        lastError_ = SerialError_InvalidParameter;
        return false;
    }
    termios settings = {};
    if (::tcgetattr(fd_, &settings) != 0) return Fail(errno);
    // dataBits indexes this table directly, so its values select CS5, CS6, CS7 and CS8 in that
    // order. The size, stop and parity bits are cleared first so that no earlier setting survives.
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= kSizes[dataBits];
    if (stopBits == sbTwo) settings.c_cflag |= CSTOPB;
    switch (parity) {
    case prNone:
        break;
    case prOdd:
        settings.c_cflag |= PARENB | PARODD;
        break;
    case prEven:
        settings.c_cflag |= PARENB;
        break;
    case prMark:
        // With CMSPAR the parity bit is fixed: PARODD makes it always 1 (mark), and without PARODD
        // it is always 0 (space).
        settings.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case prSpace:
        settings.c_cflag |= PARENB | CMSPAR;
        break;
    }
    return ApplyTermios(&settings);
}

// The eof, error, break and event characters are accepted and ignored. Only xon and xoff reach
// VSTART and VSTOP, and they take effect only once SetHandFlow sets IXON or IXOFF.
bool TPosixSerialPort::SetSpecialChars(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t xon, uint8_t xoff) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    // In raw mode only the flow-control characters mean anything to the terminal.
    termios settings = {};
    if (::tcgetattr(fd_, &settings) != 0) return Fail(errno);
    settings.c_cc[VSTART] = xon;
    settings.c_cc[VSTOP] = xoff;
    return ApplyTermios(&settings);
}

bool TPosixSerialPort::SetHandFlow(const TSerialHandFlow& flow) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    termios settings = {};
    if (::tcgetattr(fd_, &settings) != 0) return Fail(errno);
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    // termios has a single flag for hardware flow in both directions, so either bit turns CRTSCTS
    // on. With neither bit set, the flag stays cleared from the line above.
    if ((flow.ControlHandShake & kCtsHandshake) != 0 || (flow.FlowReplace & kRtsHandshake) != 0) {
        settings.c_cflag |= CRTSCTS;
    }
    // Software flow is set per direction. kAutoTransmit gives IXON, so a received XOFF pauses
    // output. kAutoReceive gives IXOFF, so the driver sends XOFF when its input fills.
    if (flow.FlowReplace & kAutoTransmit) settings.c_iflag |= IXON;
    if (flow.FlowReplace & kAutoReceive) settings.c_iflag |= IXOFF;
    return ApplyTermios(&settings);
}

// The values are only stored here. Read and Write turn them into deadlines on each call, so a
// change takes effect from the next call.
bool TPosixSerialPort::SetTimeouts(const TSerialTimeouts& timeouts) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    timeouts_ = timeouts;
    return true;
}

bool TPosixSerialPort::SetQueueSizes(uint32_t, uint32_t) {
    // A terminal's queues belong to the kernel and have no size to set.
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    return true;
}

// bit is a single TIOCM_ mask. TIOCMBIS raises only that modem line and TIOCMBIC lowers only that
// line.
bool TPosixSerialPort::SetLine(int bit, bool on) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) return Fail(errno);
    return true;
}

bool TPosixSerialPort::SetDTR(bool on) { return SetLine(TIOCM_DTR, on); }

bool TPosixSerialPort::SetRTS(bool on) { return SetLine(TIOCM_RTS, on); }

bool TPosixSerialPort::Purge(bool input, bool output) {
    const TUse use(*this);
    if (!use) return Fail(EBADF);
    if (!input && !output) return true;
    // Both flags give TCIOFLUSH, input alone gives TCIFLUSH and output alone gives TCOFLUSH. When
    // both are false, the call has already returned true without a system call.
    const int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (::tcflush(fd_, queue) != 0) return Fail(errno);
    return true;
}

// Polls the device and the wake pipe together. The pipe is checked first, so a Close that has
// begun wins even when data is also ready.
int TPosixSerialPort::WaitFor(short events, int64_t milliseconds) {
    pollfd entries[2] = {{fd_.load(), events, 0}, {wakeRead_, POLLIN, 0}};
    pollfd& entry = entries[0];
    for (;;) {
        const int ready = ::poll(entries, 2, static_cast<int>(milliseconds));
        if (ready > 0 && entries[1].revents != 0) {
            lastError_ = SerialError_OperationAborted;   // Close has begun
            return -1;
        }
        // A signal interrupted poll, which is retried with the same timeout value.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            Fail(errno);
            return -1;
        }
        if (ready == 0) return 0;
        // Data still waiting is read before the hang-up counts.
        if (entry.revents & events) return 1;
        if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            hungUp_ = true;
            lastError_ = SerialError_DeviceNotConnected;
            return -1;
        }
        // Only some other revents bit was set. This is reported as a time-out, and the caller
        // decides whether to wait again.
        return 0;
    }
}

int32_t TPosixSerialPort::InputCount() {
    const TUse use(*this);
    if (!use) {
        lastError_ = SerialError_InvalidParameter;
        return -1;
    }
    int waiting = 0;
    // FIONREAD reports the bytes the driver has already queued. A nonzero count is returned even
    // after a hang-up, so data that arrived first can still be read.
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        Fail(errno);
        return -1;
    }
    if (waiting > 0) return waiting;
    // With nothing queued, a zero-timeout poll tells an idle line (0) from a hung-up one (-1).
    // Once hungUp_ is set, the poll is skipped and -1 is returned until the next Open clears the
    // flag.
    if (hungUp_ || WaitFor(POLLIN, 0) < 0) return -1;
    return 0;
}

uint32_t TPosixSerialPort::Write(const uint8_t* data, uint32_t count) {
    const TUse use(*this);
    if (!use) {
        lastError_ = SerialError_InvalidParameter;
        return 0;
    }
    if (count == 0 || data == nullptr) return 0;
    // The total limit is computed in 64 bits; for example, multiplier 2, count 100 and constant 50
    // give 250 ms. A limit of 0, or one above ioWaitMs_, is replaced by ioWaitMs_.
    uint64_t limit = static_cast<uint64_t>(timeouts_.WriteTotalMultiplier) * count + timeouts_.WriteTotalConstant;
    if (limit == 0 || limit > ioWaitMs_) limit = ioWaitMs_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limit);
    uint32_t written = 0;
    while (written < count) {
        // Partial writes are normal on a non-blocking descriptor. The loop resumes from written
        // until everything is sent, the deadline passes or an error occurs.
        const ssize_t n = ::write(fd_, data + written, count - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            Fail(errno);
            if (errno == EIO) hungUp_ = true;
            break;
        }
        // EAGAIN means the output queue is full. The time left bounds the wait for POLLOUT, and -1
        // from WaitFor ends the write with whatever count was sent so far.
        const int64_t left = MillisecondsLeft(deadline);
        if (left == 0) {
            lastError_ = SerialError_Timeout;
            break;
        }
        if (WaitFor(POLLOUT, left) < 0) break;
    }
    return written;
}

uint32_t TPosixSerialPort::Read(uint8_t* data, uint32_t count) {
    const TUse use(*this);
    if (!use) {
        lastError_ = SerialError_InvalidParameter;
        return 0;
    }
    if (count == 0 || data == nullptr) return 0;
    const uint32_t interval = timeouts_.ReadInterval;
    // An interval of 0xFFFFFFFF with no totals: take what is there and return.
    const bool immediate = interval == 0xFFFFFFFFu && timeouts_.ReadTotalMultiplier == 0 &&
                           timeouts_.ReadTotalConstant == 0;
    // The total read time is computed in 64 bits; for example, multiplier 10, count 8 and constant
    // 100 give 180 ms.
    uint64_t total = static_cast<uint64_t>(timeouts_.ReadTotalMultiplier) * count + timeouts_.ReadTotalConstant;
    // When the port's own total is 0 or exceeds ioWaitMs_, ioWaitMs_ is used instead. Running out
    // of that wait with nothing read sets SerialError_Timeout, while running out of the port's own
    // limit returns quietly.
    const bool boundedByPort = total != 0 && total <= ioWaitMs_;
    if (!boundedByPort) total = ioWaitMs_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(total);
    uint32_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, data + got, count - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            // A terminal in raw mode reads 0 or EIO only when the far end hung up.
            hungUp_ = true;
            lastError_ = SerialError_DeviceNotConnected;
            break;
        }
        // Immediate mode stops at the first EAGAIN and returns whatever the earlier reads gave,
        // which may be 0.
        if (immediate) break;
        int64_t wait = MillisecondsLeft(deadline);
        // After the first byte, the wait is the shorter of the interval and the total time left.
        // With interval 20 and 500 ms left it waits 20 ms, and 20 ms of silence then ends the
        // read. Before the first byte, only the total applies.
        if (got > 0 && interval != 0 && interval < wait) wait = interval;
        if (wait == 0) {
            // The port's own total time-out is a normal end; the bounded I/O wait is not.
            if (!boundedByPort && got == 0) lastError_ = SerialError_Timeout;
            break;
        }
        const int ready = WaitFor(POLLIN, wait);
        if (ready < 0) break;
        if (ready == 0 && got > 0 && interval != 0) break;   // the line paused
    }
    return got;
}
