// TSerialPort on a real COM port: under Wine, COMn mapped to a Linux pty whose
// other end socat joins to a loopback TCP connection of this program. Bytes sent
// on the socket arrive at the COM port and back; closing the socket ends socat
// and with it the pty, which is how the phone's end of the cable goes away.
//
// Wine runs Unix programs named in CreateProcess, so the test starts socat (and
// the dosdevices link) itself. On Windows proper there is no pty: these tests
// skip there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "transport/win/serial_cable_win.h"
#include "transport/win/serial_port_win.h"
#include "win/loopback_peer_win.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Starts a Unix command line under Wine. Wine hands back no process handle for a
// Unix program: the caller watches for its effect instead.
bool StartUnixCommand(const std::string& script) {
    std::wstring command = L"/bin/sh -c \"";
    for (char c : script) command += static_cast<wchar_t>(c);
    command += L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return false;
    }
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    return true;
}

// A pty behind COMn, its far end a socket of ours.
class TPtyCable {
public:
    ~TPtyCable() { Stop(); }

    // Empty on success, else what is missing.
    std::string Start() {
        const std::string prefix = Environment("WINEPREFIX");
        if (prefix.empty()) return "WINEPREFIX is not set";
        // COM numbers from 200 up are the tests'; a named mutex per number keeps
        // two test programs in the same prefix apart. Each cable of this program
        // takes the number after the last one's: the clean-up of the last cable
        // (which removes its COM link) runs on its own time, and would race with a
        // new link made under the same number.
        static int next = 0;
        for (int step = 0; step < 56 && number_ == 0; ++step) {
            const int n = 200 + (next + step) % 56;
            const std::wstring name = L"Local\\vantrel-serial-test-COM" + std::to_wstring(n);
            HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
            if (mutex && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                mutex_ = mutex;
                number_ = n;
                next = n - 200 + 1;
            } else if (mutex) {
                ::CloseHandle(mutex);
            }
        }
        if (number_ == 0) return "no free test COM number";
        // The folder is this program's own: the clean-up of an earlier holder of
        // the same number runs on its own time and must not touch it.
        dir_ = "/tmp/vantrel-serial-test-" + std::to_string(number_) + "-" + std::to_string(::GetCurrentProcessId()) +
               "-" + std::to_string(::GetTickCount());
        link_ = prefix + "/dosdevices/com" + std::to_string(number_);

        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return "no loopback listener";
        }
        const std::string port = std::to_string(ntohs(address.sin_port));
        const std::string script = "mkdir -p " + dir_ + " && ln -sfn " + dir_ + "/pty '" + link_ +
                                   "' && exec socat PTY,link=" + dir_ + "/pty,raw,echo=0 TCP:127.0.0.1:" + port;
        if (!StartUnixCommand(script)) return "cannot start socat (Wine runs Unix programs only)";
        // socat connects once its pty exists: then COMn leads to it.
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(listener_, &ready);
        timeval limit = {15, 0};
        if (::select(0, &ready, nullptr, nullptr, &limit) != 1) return "socat did not connect (is it installed?)";
        peer_ = ::accept(listener_, nullptr, nullptr);
        if (peer_ == INVALID_SOCKET) return "accept failed";
        return {};
    }

    std::wstring ComName() const { return L"COM" + std::to_wstring(number_); }
    SOCKET Peer() const { return peer_; }

    // The phone's end goes away: socat ends and removes the pty.
    void Hangup() {
        if (peer_ != INVALID_SOCKET) {
            ::shutdown(peer_, SD_BOTH);
            ::closesocket(peer_);
            peer_ = INVALID_SOCKET;
        }
    }

    // Exactly `count` bytes from the COM port's side, waiting at most 15 s.
    std::vector<uint8_t> Receive(size_t count) {
        std::vector<uint8_t> data;
        DWORD timeout = 15000;
        ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
        char buffer[8192];
        while (data.size() < count) {
            const int got = ::recv(peer_, buffer, static_cast<int>(std::min(sizeof(buffer), count - data.size())), 0);
            if (got <= 0) break;
            data.insert(data.end(), buffer, buffer + got);
        }
        return data;
    }

private:
    void Stop() {
        Hangup();
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        listener_ = INVALID_SOCKET;
        if (number_ != 0) {
            // The link goes only while it is still ours.
            StartUnixCommand("if [ \\\"$(readlink '" + link_ + "')\\\" = " + dir_ + "/pty ]; then rm -f '" + link_ +
                             "'; fi; rm -rf " + dir_);
        }
        if (mutex_) ::CloseHandle(mutex_);
        mutex_ = nullptr;
    }

    HANDLE mutex_ = nullptr;
    int number_ = 0;
    std::string dir_;
    std::string link_;
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET peer_ = INVALID_SOCKET;
};

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    uint32_t x = seed;
    for (uint8_t& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

// The cable code's settings: 8N1, XON/XOFF characters, a read that returns once
// the line pauses after the first byte.
constexpr TSerialTimeouts kPauseTimeouts = {10, 0, 0, 0, 1000};
// A read that waits for all its bytes.
constexpr TSerialTimeouts kBlockingTimeouts = {0, 0, 0, 0, 0};

class SerialPortWin : public testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine()) GTEST_SKIP() << "the COM port under test is a Linux pty: Wine only";
        const std::string problem = cable_.Start();
        ASSERT_EQ(problem, "");
        port_.SetPort(cable_.ComName());
        ASSERT_TRUE(port_.Open()) << "error " << port_.LastSystemError();
        ASSERT_TRUE(port_.SetBaudRate(115200));
        ASSERT_TRUE(port_.SetLineControl(sbOne, prNone, dbEight));
        ASSERT_TRUE(port_.SetSpecialChars(0, 0, 0, 0, 0x11, 0x13));
        ASSERT_TRUE(port_.SetTimeouts(kPauseTimeouts));
    }

    void SendFromPhone(const std::vector<uint8_t>& data) {
        ASSERT_TRUE(SendAll(cable_.Peer(), data.data(), data.size()));
    }

    TWinsockSession winsock_;
    TPtyCable cable_;
    TSerialPort port_;
};

TEST(SerialPortWinClosed, MissingPortStaysClosedAndMovesNothing) {
    TSerialPort port;
    port.SetPort(L"COM99");
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.LastSystemError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    uint8_t buffer[8] = {};
    EXPECT_EQ(port.Write(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(port.InputCount(), -1);
    EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_EQ(port.BaudRate(), 0u);
}

TEST(SerialPortWinClosed, QueueSizesAreEven) {
    TSerialPort port;
    EXPECT_EQ(port.Buffer().InputSize(), 1024u);
    EXPECT_EQ(port.Buffer().OutputSize(), 1024u);
    const std::pair<uint32_t, uint32_t> cases[] = {{1025, 1024}, {4095, 4094}, {4096, 4096}, {1, 0}};
    for (const auto& [given, taken] : cases) {
        port.Buffer().SetInputSize(given);
        port.Buffer().SetOutputSize(given);
        EXPECT_EQ(port.Buffer().InputSize(), taken) << given;
        EXPECT_EQ(port.Buffer().OutputSize(), taken) << given;
    }
}

TEST(SerialPortWinClosed, FlowControlIsDerivedFromTheFourSwitches) {
    TSerialPort port;
    TSerialPortFlowControl& flow = port.FlowControl();
    EXPECT_EQ(flow.FlowControl(), fcNone);
    EXPECT_EQ(flow.XonChar(), 17);
    EXPECT_EQ(flow.XoffChar(), 19);

    flow.SetFlowControl(fcHardware);
    EXPECT_EQ(flow.ControlRTS(), rtsHandshake);
    EXPECT_TRUE(flow.OutCTSFlow());
    EXPECT_FALSE(flow.XonXoffIn() || flow.XonXoffOut());
    EXPECT_EQ(flow.FlowControl(), fcHardware);
    flow.SetXonXoffOut(true);   // hardware plus half of software is neither
    EXPECT_EQ(flow.FlowControl(), fcCustom);

    flow.SetFlowControl(fcSoftware);
    EXPECT_EQ(flow.ControlRTS(), rtsDisable);
    EXPECT_FALSE(flow.OutCTSFlow());
    EXPECT_TRUE(flow.XonXoffIn() && flow.XonXoffOut());
    EXPECT_EQ(flow.FlowControl(), fcSoftware);
    flow.SetXonXoffIn(false);   // one way only
    EXPECT_EQ(flow.FlowControl(), fcCustom);

    flow.SetFlowControl(fcNone);
    EXPECT_EQ(flow.FlowControl(), fcNone);
    flow.SetOutCTSFlow(true);   // CTS without RTS handshake
    EXPECT_EQ(flow.FlowControl(), fcCustom);
    flow.SetFlowControl(fcCustom);   // changes nothing
    EXPECT_TRUE(flow.OutCTSFlow());
}

TEST_F(SerialPortWin, TakesTheSettingsOfTheCableCode) {
    // Rates, hand-flow values and time-outs the probes and switches use.
    for (uint32_t rate : {9600u, 19200u, 57600u, 115200u, 460800u}) {
        EXPECT_TRUE(port_.SetBaudRate(rate)) << rate;
        EXPECT_EQ(port_.BaudRate(), rate);
    }
    const TSerialHandFlow flows[] = {{0x09, 0x80, 2048, 512}, {0x1A, 0x80, 32768, 8192}, {0x01, 0x40, 2048, 512},
                                     {0x00, 0x80000040, 0, 0}};
    for (const TSerialHandFlow& flow : flows) {
        EXPECT_TRUE(port_.SetHandFlow(flow)) << flow.ControlHandShake << " error " << port_.LastSystemError();
    }
    EXPECT_TRUE(port_.SetTimeouts({0, 1, 1000, 1, 1000}));
    EXPECT_TRUE(port_.Purge(true, true));
    // Settings changed while open are applied at once; the port stays usable.
    port_.Buffer().SetInputSize(4095);
    port_.Parity().SetBits(prEven);
    EXPECT_TRUE(port_.Connected());
    EXPECT_TRUE(port_.SetLineControl(sbOne, prNone, dbEight));
    EXPECT_EQ(port_.Parity().Bits(), prNone);
}

TEST_F(SerialPortWin, ReadAvailableWithNothingWaitingStartsNoRead) {
    // A started read would wait for its bytes until the 9999 ms wait ended.
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    uint8_t buffer[16];
    const auto start = Clock::now();
    EXPECT_EQ(port_.InputCount(), 0);
    EXPECT_EQ(port_.ReadAvailable(buffer, sizeof buffer), 0u);
    EXPECT_LT(SecondsSince(start), 5.0);
    // What arrives afterwards is all there for the next call.
    SendFromPhone({1, 2, 3});
    for (int i = 0; i < 200 && port_.InputCount() < 3; ++i) ::Sleep(10);
    EXPECT_EQ(port_.ReadAvailable(buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(SerialPortWin, ReadReturnsWhatCameOnceTheLinePauses) {
    const std::vector<uint8_t> ten = Pattern(10, 1);
    std::thread phone([&] {
        ::Sleep(200);   // the read is pending by then
        SendAll(cable_.Peer(), ten.data(), ten.size());
    });
    std::vector<uint8_t> buffer(100);
    const uint32_t got = port_.Read(buffer.data(), 100);
    phone.join();
    ASSERT_EQ(got, 10u);
    buffer.resize(got);
    EXPECT_EQ(buffer, ten);
}

TEST_F(SerialPortWin, SixtyFourKilobytesPassUnchangedBothWays) {
    // Every byte value, XON and XOFF included: no flow control eats them.
    const std::vector<uint8_t> out = Pattern(65536, 2);
    std::vector<uint8_t> received;
    std::thread phone([&] { received = cable_.Receive(out.size()); });
    size_t written = 0;
    while (written < out.size()) {
        const uint32_t n = port_.Write(out.data() + written, static_cast<uint32_t>(out.size() - written));
        if (n == 0) break;
        written += n;
    }
    phone.join();
    EXPECT_EQ(written, out.size());
    EXPECT_TRUE(received == out) << "received " << received.size() << " bytes";

    const std::vector<uint8_t> in = Pattern(65536, 3);
    std::thread sender([&] { SendAll(cable_.Peer(), in.data(), in.size()); });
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

TEST_F(SerialPortWin, TimedOutReadsAreCancelledAndCompletedBeforeTheirBufferGoes) {
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    port_.SetIoWait(30);
    uint8_t buffer[64];
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(port_.Read(buffer, sizeof buffer), 0u) << i;
        ASSERT_EQ(port_.LastSystemError(), static_cast<uint32_t>(ERROR_TIMEOUT)) << i;
    }
    EXPECT_EQ(port_.AbandonedRequests(), 0u);
    // No read of those is still pending: the next bytes reach the next read whole.
    port_.SetIoWait(SerialIoWaitMs);
    const std::vector<uint8_t> after = Pattern(5, 4);
    SendFromPhone(after);
    std::vector<uint8_t> got(5);
    ASSERT_EQ(port_.Read(got.data(), 5), 5u);
    EXPECT_EQ(got, after);
}

TEST_F(SerialPortWin, PhoneGoneInTheMiddleOfAReadEndsIt) {
    ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
    std::thread phone([&] {
        ::Sleep(300);
        cable_.Hangup();
    });
    uint8_t buffer[100];
    const auto start = Clock::now();
    const uint32_t got = port_.Read(buffer, sizeof buffer);
    phone.join();
    EXPECT_EQ(got, 0u);
    // Within the bounded wait, never a hang.
    EXPECT_LT(SecondsSince(start), 15.0);
    EXPECT_EQ(port_.Write(buffer, 10), 0u);
}

TEST_F(SerialPortWin, ReceivedCharacterRunsTheHandlerInTheWatcherWithoutSync) {
    port_.Close();
    ASSERT_TRUE(port_.SetSyncMethod(smNone));
    port_.SetEvents(SerialEvent(evRxChar));
    std::atomic<int32_t> count{0};
    std::atomic<DWORD> thread{0};
    HANDLE ran = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port_.OnRxChar = [&](TCustomSerialPort&, int32_t waiting) {
        count = waiting;
        thread = ::GetCurrentThreadId();
        ::SetEvent(ran);
    };
    ASSERT_TRUE(port_.Open());
    SendFromPhone({7, 8, 9});
    EXPECT_EQ(::WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    EXPECT_GT(count.load(), 0);
    EXPECT_NE(thread.load(), ::GetCurrentThreadId());
    port_.Close();
    EXPECT_FALSE(port_.Connected());
    ::CloseHandle(ran);
}

TEST_F(SerialPortWin, ThreadSyncRunsHandlersOnTheOpeningThreadAndCloseNeverWaitsForThem) {
    port_.Close();
    port_.SetEvents(SerialEvent(evRxChar));
    ASSERT_EQ(port_.SyncMethod(), smThreadSync);
    std::vector<DWORD> threads;
    port_.OnRxChar = [&](TCustomSerialPort& sender, int32_t waiting) {
        threads.push_back(::GetCurrentThreadId());
        std::vector<uint8_t> sink(static_cast<size_t>(waiting));
        sender.Read(sink.data(), static_cast<uint32_t>(sink.size()));
    };
    ASSERT_TRUE(port_.Open());
    SendFromPhone({1});
    for (int i = 0; i < 1000 && threads.empty(); ++i) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(10);
    }
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], ::GetCurrentThreadId());

    // The watcher now waits for this thread, which does not take its messages but
    // closes the port: Close must still finish.
    SendFromPhone({2});
    ::Sleep(300);
    port_.Close();
    EXPECT_FALSE(port_.Connected());
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    EXPECT_EQ(threads.size(), 1u);   // a closed port runs no more handlers
}

// The window thread disconnects while the worker waits inside a read: the read
// ends at once, Close returns once it has left the port (never freeing the
// handle under it), and the port opens again and works. Many rounds, with the
// close landing at different moments of the read.
TEST_F(SerialPortWin, CloseFromAnotherThreadWhileAReadWaits) {
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        if (!port_.Connected()) {
            ASSERT_TRUE(port_.Open()) << "error " << port_.LastSystemError();
        }
        ASSERT_TRUE(port_.SetTimeouts(kBlockingTimeouts));
        std::atomic<bool> started{false};
        std::atomic<uint32_t> got{1};
        std::atomic<double> readSeconds{0};
        std::thread worker([&] {
            uint8_t buffer[100];
            const auto start = Clock::now();
            started = true;
            got = port_.Read(buffer, sizeof buffer);
            readSeconds = SecondsSince(start);
        });
        while (!started) std::this_thread::yield();
        ::Sleep(static_cast<DWORD>(round % 6) * 5);
        const auto closing = Clock::now();
        port_.Close();
        const double closeSeconds = SecondsSince(closing);
        worker.join();
        EXPECT_EQ(got.load(), 0u);
        EXPECT_LT(readSeconds.load(), 5.0);
        EXPECT_LT(closeSeconds, 5.0);
        EXPECT_FALSE(port_.Connected());
        uint8_t buffer[4];
        EXPECT_EQ(port_.Read(buffer, 4), 0u);
        EXPECT_EQ(port_.InputCount(), -1);
    }
    EXPECT_EQ(port_.AbandonedRequests(), 0u);
    ASSERT_TRUE(port_.Open());
    ASSERT_TRUE(port_.SetTimeouts(kPauseTimeouts));
    const std::vector<uint8_t> sent = Pattern(16, 6);
    SendFromPhone(sent);
    std::vector<uint8_t> got(16);
    uint32_t total = 0;
    for (int i = 0; i < 20 && total < 16; ++i) total += port_.Read(got.data() + total, 16 - total);
    ASSERT_EQ(total, 16u);
    EXPECT_EQ(got, sent);
}

// Without synchronisation the handler runs on the watcher thread; a handler that
// closes the port must not make the watcher join itself: the port ends closed
// and opens again.
TEST_F(SerialPortWin, CloseFromInsideAHandler) {
    port_.Close();
    ASSERT_TRUE(port_.SetSyncMethod(smNone));
    port_.SetEvents(SerialEvent(evRxChar));
    HANDLE ran = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> closedInside{false};
    port_.OnRxChar = [&](TCustomSerialPort& sender, int32_t) {
        sender.Close();
        closedInside = !sender.Connected();
        ::SetEvent(ran);
    };
    ASSERT_TRUE(port_.Open());
    SendFromPhone({1, 2, 3});
    ASSERT_EQ(::WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(closedInside.load());
    EXPECT_FALSE(port_.Connected());
    ::CloseHandle(ran);

    port_.OnRxChar = nullptr;
    port_.SetEvents(0);
    ASSERT_TRUE(port_.Open()) << "error " << port_.LastSystemError();
    ASSERT_TRUE(port_.SetTimeouts(kPauseTimeouts));
    SendFromPhone({4, 5});
    uint8_t buffer[8];
    uint32_t got = 0;
    for (int i = 0; i < 20 && got == 0; ++i) got = port_.Read(buffer, sizeof buffer);
    EXPECT_GT(got, 0u);
}

// A handler that throws is logged; the watcher goes on to the next event.
TEST_F(SerialPortWin, AHandlersExceptionDoesNotEndTheWatcher) {
    port_.Close();
    ASSERT_TRUE(port_.SetSyncMethod(smNone));
    port_.SetEvents(SerialEvent(evRxChar));
    std::atomic<int> calls{0};
    port_.OnRxChar = [&](TCustomSerialPort& sender, int32_t waiting) {
        std::vector<uint8_t> sink(static_cast<size_t>(waiting));
        sender.Read(sink.data(), static_cast<uint32_t>(sink.size()));
        if (++calls == 1) throw std::runtime_error("handler trouble");
    };
    ASSERT_TRUE(port_.Open());
    SendFromPhone({1});
    for (int i = 0; i < 500 && calls < 1; ++i) ::Sleep(10);
    ASSERT_EQ(calls.load(), 1);
    SendFromPhone({2});
    for (int i = 0; i < 500 && calls < 2; ++i) ::Sleep(10);
    EXPECT_EQ(calls.load(), 2);
    port_.Close();
}

// The polling watcher: new bytes must raise the handler even when another thread
// drained the queue and the same number of bytes came again while the handler
// still ran; a watcher that compares waiting counts alone sees nothing new.
TEST_F(SerialPortWin, DataAfterAnotherThreadDrainedTheQueueStillRaisesTheHandler) {
    port_.Close();
    ASSERT_TRUE(port_.SetSyncMethod(smNone));
    port_.SetEvents(SerialEvent(evRxChar));
    port_.SetPollForEvents(true);
    HANDLE first = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0};
    port_.OnRxChar = [&](TCustomSerialPort&, int32_t) {
        if (++calls == 1) {
            ::SetEvent(first);
            ::WaitForSingleObject(go, 10000);
        } else {
            ::SetEvent(second);
        }
    };
    ASSERT_TRUE(port_.Open());
    const std::vector<uint8_t> data = Pattern(5, 8);
    SendFromPhone(data);
    ASSERT_EQ(::WaitForSingleObject(first, 10000), WAIT_OBJECT_0);
    // This thread takes the bytes while the handler runs, and as many come again.
    std::vector<uint8_t> sink(5);
    uint32_t taken = 0;
    for (int i = 0; i < 20 && taken < 5; ++i) taken += port_.Read(sink.data() + taken, 5 - taken);
    ASSERT_EQ(taken, 5u);
    SendFromPhone(data);
    for (int i = 0; i < 500 && port_.InputCount() < 5; ++i) ::Sleep(10);
    ASSERT_EQ(port_.InputCount(), 5);
    ::SetEvent(go);
    EXPECT_EQ(::WaitForSingleObject(second, 5000), WAIT_OBJECT_0);
    port_.Close();
    for (HANDLE h : {first, go, second}) ::CloseHandle(h);
}

}  // namespace

namespace {

// The USB button's entry point with the real prober: under Wine SetupAPI lists no
// USB devices, so it must come back empty, quickly and without opening anything.
TEST(SerialCableWin, UsbDetectionRunsAndFindsNoPhoneUnderWine) {
    if (!UnderWine()) GTEST_SKIP() << "real USB devices may be present outside Wine";
    const auto start = Clock::now();
    const std::vector<TUsbPhone> phones = FindUsbPhonesWin32();
    EXPECT_TRUE(phones.empty());
    EXPECT_LT(SecondsSince(start), 10.0);
}

// The system side the serial transports are wired to: a COM port that does not
// exist does not open (error 2), no modem is attached to it, and an unknown
// device instance is never reported gone.
TEST(SerialCableWin, TheSystemsCableQueriesAnswerForAMissingPort) {
    const TSerialCableSystem system = Win32SerialCableSystem();
    ASSERT_TRUE(system.openPort && system.maxPortSpeed && system.cableGone);
    uint32_t error = 0;
    EXPECT_EQ(system.openPort(99, error), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(system.maxPortSpeed(99), 0u);
    // 0 is "unknown", never gone. (Wine answers every device node as working, so
    // a gone one cannot be shown here; the unit tests cover the decision.)
    EXPECT_FALSE(system.cableGone(0));
}

}  // namespace
