// TPosixSerialPort on a real pseudo-terminal: the test holds the master (the
// phone's end of the cable), the port opens the slave by its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transport/obex_transport_serial.h"
#include "transport/posix/serial_port_posix.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    uint32_t x = seed;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

constexpr TSerialTimeouts kPauseTimeouts = {10, 0, 0, 0, 1000};
constexpr TSerialTimeouts kBlockingTimeouts = {0, 0, 0, 0, 0};

// The phone's end of a fresh pty.
class TPtyPhone {
public:
    TPtyPhone() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            const char* name = ::ptsname(master_);
            if (name != nullptr) path_ = name;
        }
    }
    ~TPtyPhone() { Hangup(); }

    const std::string& Path() const { return path_; }

    bool Send(const std::vector<uint8_t>& data) {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Exactly `count` bytes, or fewer when nothing came for 10 s.
    std::vector<uint8_t> Receive(size_t count) {
        std::vector<uint8_t> data;
        uint8_t buffer[8192];
        while (data.size() < count) {
            pollfd entry = {master_, POLLIN, 0};
            if (::poll(&entry, 1, 10000) != 1) break;
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - data.size()));
            if (n <= 0) break;
            data.insert(data.end(), buffer, buffer + n);
        }
        return data;
    }

    void Hangup() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

class SerialPortPosix : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(phone_.Path().empty());
        ASSERT_TRUE(port_.Open(phone_.Path())) << port_.LastSystemError();
        ASSERT_TRUE(port_.SetBaudRate(115200));
        ASSERT_TRUE(port_.SetLineControl(sbOne, prNone, dbEight));
        ASSERT_TRUE(port_.SetSpecialChars(0, 0, 0, 0, 0x11, 0x13));
        ASSERT_TRUE(port_.SetTimeouts(kPauseTimeouts));
    }

    TPtyPhone phone_;
    TPosixSerialPort port_;
};

TEST(SerialPortPosixOpen, RefusesWhatIsNoFreeTerminal) {
    struct Case {
        const char* what;
        std::string path;
        uint32_t error;
    } cases[] = {
        {"missing", "/dev/vantrel-no-such-port", SerialError_FileNotFound},
        {"a plain file", "/proc/self/cmdline", SerialError_InvalidName},
    };
    for (const Case& c : cases) {
        TPosixSerialPort port;
        EXPECT_FALSE(port.Open(c.path)) << c.what;
        EXPECT_FALSE(port.Connected()) << c.what;
        EXPECT_EQ(port.LastSystemError(), c.error) << c.what;
        uint8_t buffer[4];
        EXPECT_EQ(port.Read(buffer, 4), 0u);
        EXPECT_EQ(port.Write(buffer, 4), 0u);
        EXPECT_EQ(port.InputCount(), -1);
    }
}

TEST_F(SerialPortPosix, IsNotSharedWhileOpen) {
    TPosixSerialPort second;
    EXPECT_FALSE(second.Open(phone_.Path()));
    EXPECT_EQ(second.LastSystemError(), SerialError_AccessDenied);
    port_.Close();
    EXPECT_TRUE(second.Open(phone_.Path()));
}

TEST_F(SerialPortPosix, TakesTheSettingsOfTheCableCode) {
    for (uint32_t rate : {9600u, 19200u, 57600u, 115200u, 460800u}) {
        EXPECT_TRUE(port_.SetBaudRate(rate)) << rate;
        EXPECT_EQ(port_.BaudRate(), rate);
    }
    EXPECT_FALSE(port_.SetBaudRate(12345));
    EXPECT_EQ(port_.LastSystemError(), SerialError_InvalidParameter);
    EXPECT_EQ(port_.BaudRate(), 460800u);
    const TSerialHandFlow flows[] = {{0x09, 0x80, 2048, 512}, {0x1A, 0x80, 32768, 8192}, {0x01, 0x40, 2048, 512},
                                     {0x00, 0x80000040, 0, 0}};
    for (const TSerialHandFlow& flow : flows) EXPECT_TRUE(port_.SetHandFlow(flow)) << flow.ControlHandShake;
    EXPECT_TRUE(port_.Purge(true, true));
}

TEST_F(SerialPortPosix, ReadAvailableWithNothingWaitingStartsNoRead) {
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    uint8_t buffer[16];
    const auto start = Clock::now();
    EXPECT_EQ(port_.InputCount(), 0);
    EXPECT_EQ(port_.ReadAvailable(buffer, sizeof buffer), 0u);
    EXPECT_LT(SecondsSince(start), 5.0);   // a started read would wait 9999 ms
    ASSERT_TRUE(phone_.Send({1, 2, 3}));
    for (int i = 0; i < 200 && port_.InputCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(port_.ReadAvailable(buffer, 2), 2u);   // at most the maximum
    EXPECT_EQ(port_.ReadAvailable(buffer + 2, sizeof buffer), 1u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SerialPortPosix, ReadReturnsWhatCameOnceTheLinePauses) {
    const std::vector<uint8_t> ten = Pattern(10, 1);
    std::thread phone([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        phone_.Send(ten);
    });
    std::vector<uint8_t> buffer(100);
    const uint32_t got = port_.Read(buffer.data(), 100);
    phone.join();
    ASSERT_EQ(got, 10u);
    buffer.resize(got);
    EXPECT_EQ(buffer, ten);
}

TEST_F(SerialPortPosix, ReadEndsAtTheTotalTimeoutOrTheBoundedWait) {
    uint8_t buffer[8];
    // The port's own total: a normal end with nothing read.
    ASSERT_TRUE(port_.SetTimeouts({0, 0, 50, 0, 0}));
    EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port_.LastSystemError(), 0u);
    // No total: the bounded wait ends it, as a time-out.
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    port_.SetIoWait(50);
    EXPECT_EQ(port_.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port_.LastSystemError(), SerialError_Timeout);
    // Nothing is left pending: the next bytes reach the next read whole.
    port_.SetIoWait(SerialIoWaitMs);
    ASSERT_TRUE(phone_.Send({5, 6, 7, 8}));
    ASSERT_EQ(port_.Read(buffer, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{5, 6, 7, 8}));
}

TEST_F(SerialPortPosix, SixtyFourKilobytesPassUnchangedBothWays) {
    const std::vector<uint8_t> out = Pattern(65536, 2);
    std::vector<uint8_t> received;
    std::thread phone([&] { received = phone_.Receive(out.size()); });
    EXPECT_EQ(port_.Write(out.data(), static_cast<uint32_t>(out.size())), out.size());
    phone.join();
    EXPECT_TRUE(received == out) << "received " << received.size() << " bytes";

    const std::vector<uint8_t> in = Pattern(65536, 3);
    std::thread sender([&] { phone_.Send(in); });
    std::vector<uint8_t> got;
    std::vector<uint8_t> buffer(4096);
    while (got.size() < in.size()) {
        const uint32_t n = port_.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n == 0) break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    sender.join();
    EXPECT_TRUE(got == in) << "got " << got.size() << " bytes";
}

TEST_F(SerialPortPosix, PhoneGoneInTheMiddleOfAReadEndsIt) {
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    std::thread phone([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        phone_.Hangup();
    });
    uint8_t buffer[100];
    const auto start = Clock::now();
    const uint32_t got = port_.Read(buffer, sizeof buffer);
    phone.join();
    EXPECT_EQ(got, 0u);
    EXPECT_LT(SecondsSince(start), 5.0);   // the hang-up, not the 9999 ms wait
    EXPECT_EQ(port_.LastSystemError(), SerialError_DeviceNotConnected);
    EXPECT_EQ(port_.InputCount(), -1);
    EXPECT_EQ(port_.Write(buffer, 10), 0u);
}

TEST_F(SerialPortPosix, ControlLinesOfAPtyAreRefusedAsNotSupported) {
    // A pty has no modem lines: the same answer Wine gives for its COM ports.
    EXPECT_FALSE(port_.SetDTR(true));
    EXPECT_EQ(port_.LastSystemError(), SerialError_NotSupported);
    EXPECT_FALSE(port_.SetRTS(false));
}

}  // namespace

namespace {

// The window thread closes the port while the worker waits inside a read: the
// read ends at once (a poll on a descriptor closed under it would sleep out the
// whole bounded wait, or read from whatever file got the number next), Close
// returns only once the read has left the port, and the port opens again.
TEST(SerialPortPosixThreads, CloseWhileAnotherThreadReadsEndsTheReadAtOnce) {
    TPtyPhone phone;
    ASSERT_FALSE(phone.Path().empty());
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TPosixSerialPort port;
        ASSERT_TRUE(port.Open(phone.Path())) << port.LastSystemError();
        ASSERT_TRUE(port.SetTimeouts(kBlockingTimeouts));
        std::atomic<bool> started{false};
        std::atomic<uint32_t> got{1};
        double readSeconds = 0;
        std::thread worker([&] {
            uint8_t buffer[100];
            const auto start = Clock::now();
            started = true;
            got = port.Read(buffer, sizeof buffer);
            readSeconds = SecondsSince(start);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round % 7));
        const auto closing = Clock::now();
        port.Close();
        const double closeSeconds = SecondsSince(closing);
        worker.join();
        EXPECT_EQ(got.load(), 0u);
        EXPECT_LT(readSeconds, 2.0);
        EXPECT_LT(closeSeconds, 2.0);
        EXPECT_FALSE(port.Connected());
        uint8_t buffer[4];
        EXPECT_EQ(port.Read(buffer, 4), 0u);
        EXPECT_EQ(port.InputCount(), -1);
    }
    // Nothing of the closed ports lingers: the next one takes the phone's bytes.
    TPosixSerialPort port;
    ASSERT_TRUE(port.Open(phone.Path()));
    ASSERT_TRUE(port.SetTimeouts(kPauseTimeouts));
    const std::vector<uint8_t> sent = Pattern(32, 9);
    ASSERT_TRUE(phone.Send(sent));
    std::vector<uint8_t> got(32);
    ASSERT_EQ(port.Read(got.data(), 32), 32u);
    EXPECT_EQ(got, sent);
}

// Writes, byte counts and setters on other threads meet a Close in every stage:
// each either works on the open port or fails cleanly, and Close always returns.
TEST(SerialPortPosixThreads, CloseAmidWritesCountsAndSettersOfOtherThreads) {
    TPtyPhone phone;
    ASSERT_FALSE(phone.Path().empty());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TPosixSerialPort port;
        ASSERT_TRUE(port.Open(phone.Path()));
        std::atomic<bool> stop{false};
        std::vector<std::thread> users;
        users.emplace_back([&] {
            const std::vector<uint8_t> data = Pattern(64, 3);
            while (!stop) port.Write(data.data(), static_cast<uint32_t>(data.size()));
        });
        users.emplace_back([&] {
            while (!stop) port.InputCount();
        });
        users.emplace_back([&] {
            while (!stop) port.SetBaudRate(round % 2 ? 115200 : 57600);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round % 5));
        const auto closing = Clock::now();
        port.Close();
        EXPECT_LT(SecondsSince(closing), 2.0);
        stop = true;
        for (std::thread& user : users) user.join();
        EXPECT_FALSE(port.Connected());
        phone.Receive(0);
    }
}

}  // namespace

namespace {

// The window thread disconnects the cable transport while the worker waits for
// the phone's answer: the port object must not be freed under the read. The
// read fails at once and the worker leaves without touching freed memory.
TEST(SerialTransportThreads, DisconnectWhileTheWorkerWaitsForAnAnswer) {
    TPtyPhone phone;
    ASSERT_FALSE(phone.Path().empty());
    const std::string path = phone.Path();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TOBEXTransportSerial transport(nullptr, [&path](int32_t, uint32_t& error) -> std::unique_ptr<TSerialPortIO> {
            auto port = std::make_unique<TPosixSerialPort>();
            if (!port->Open(path)) {
                error = port->LastSystemError();
                return nullptr;
            }
            return port;
        });
        transport.SetTimeout(20000);
        ASSERT_EQ(transport.Connect(), 0);
        std::atomic<bool> started{false};
        std::atomic<int32_t> result{1};
        std::atomic<double> seconds{0};
        std::thread worker([&] {
            std::vector<uint8_t> answer(65535);
            const auto start = Clock::now();
            started = true;
            // Odd rounds wait inside the port's read itself, even ones in the
            // packet cutter's polling between reads.
            result = round % 2 ? transport.ReadRaw(answer.data(), 100) : transport.ReceiveResponse(answer.data());
            seconds = SecondsSince(start);
        });
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + round % 6));
        EXPECT_EQ(transport.Disconnect(), 0);
        worker.join();
        EXPECT_LT(result.load(), 0);
        EXPECT_LT(seconds.load(), 5.0);
        EXPECT_FALSE(transport.IsConnected());
    }
}

}  // namespace
