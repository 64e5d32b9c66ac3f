// vantrel-cli's transfers as the user sees them, against a phone scripted in the
// test: an upload of a file that cannot be read fails before the phone hears
// anything, -v counts the entries ls prints, and a slow download draws its
// progress only when standard error is a terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;
using e2e::SendAll;

// A TCP socket listening on 127.0.0.1 at a port of the system's choosing.
int ListenOnLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    return fd;
}

bool ReadExactly(int fd, uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd, data + done, count - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void AppendU16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// One connection at a time: CONNECT gets a success with a Connection Id, every GET
// gets `object` in parts of `partSize` bytes (Length first, `partDelayMs` before
// each part), PUT parts get "continue" and the last a success, anything else a
// success; until the client closes.
class ObjectPeer {
public:
    ObjectPeer(std::string object, size_t partSize, int partDelayMs)
        : object_(std::move(object)), partSize_(partSize), partDelayMs_(partDelayMs) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ObjectPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t Port() const { return port_; }
    size_t PutBytes() const { return putBytes_; }

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            ServeOne(fd);
            ::close(fd);
        }
    }
    void ServeOne(int fd) {
        uint8_t head[3];
        std::vector<uint8_t> rest;
        size_t sent = 0;   // of the object, in the GET running
        while (ReadExactly(fd, head, 3)) {
            const size_t length = (size_t(head[1]) << 8) | head[2];
            if (length < 3) return;
            rest.resize(length - 3);
            if (!ReadExactly(fd, rest.data(), rest.size())) return;
            switch (head[0]) {
            case 0x80:   // CONNECT: version, flags, 32767, Connection Id 1
                SendAll(fd, {0xA0, 0x00, 0x0C, 0x10, 0x00, 0x7F, 0xFF, 0xCB, 0x00, 0x00, 0x00, 0x01});
                break;
            case 0x83: {
                if (partDelayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(partDelayMs_));
                const size_t part = std::min(partSize_, object_.size() - sent);
                const bool last = sent + part == object_.size();
                std::vector<uint8_t> answer = {uint8_t(last ? 0xA0 : 0x90), 0, 0};
                if (sent == 0) {
                    const uint32_t size = uint32_t(object_.size());
                    answer.push_back(0xC3);   // Length
                    AppendU16(answer, size >> 16);
                    AppendU16(answer, size & 0xFFFF);
                }
                answer.push_back(last ? 0x49 : 0x48);
                AppendU16(answer, part + 3);
                answer.insert(answer.end(), object_.begin() + long(sent), object_.begin() + long(sent + part));
                answer[1] = uint8_t(answer.size() >> 8);
                answer[2] = uint8_t(answer.size());
                sent = last ? 0 : sent + part;
                SendAll(fd, answer);
                break;
            }
            case 0x02:
            case 0x82:
                putBytes_ += length;
                SendAll(fd, {uint8_t(head[0] == 0x82 ? 0xA0 : 0x90), 0x00, 0x03});
                break;
            default:
                SendAll(fd, {0xA0, 0x00, 0x03});
                break;
            }
        }
    }

    std::string object_;
    size_t partSize_;
    int partDelayMs_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<size_t> putBytes_{0};
};

class CliTransfer : public ::testing::TestWithParam<CliKind> {
protected:
    void SetUp() override { ASSERT_FALSE(local_.Path().empty()); }
    ProcessResult Run(uint16_t port, std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", e2e::LoopbackAddress("127.0.0.1", port), "--timeout", "20"});
        return e2e::RunCli(GetParam(), local_.Path(), args, 180);
    }
    e2e::ScratchDir local_{"local"};
};

TEST_P(CliTransfer, AnUploadThatCannotBeReadFailsBeforeThePhoneHearsAnything) {
    e2e::WriteText(local_ / "fine.txt", "fine");
    ASSERT_EQ(::mkdir((local_ / "folder").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> commands;
        std::string failure;
    } cases[] = {
        {{"put", "missing.txt"}, "put missing.txt: "},
        {{"put", "folder", "x.txt"}, "put folder: "},
        // Found before the first command runs, not when its turn comes.
        {{"ls", "put", "fine.txt", "imgpush", "missing.jpg"}, "imgpush missing.jpg: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        uint16_t port = 0;
        const int listener = ListenOnLoopback(port);
        ASSERT_NE(port, 0);
        const ProcessResult r = Run(port, c.commands);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find("vantrel-cli: " + c.failure), std::string::npos) << r.err;
        // Not even a connection waits at the listening socket.
        pollfd waiting{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the CLI connected";
        ::close(listener);
    }
}

TEST_P(CliTransfer, AFileAnEarlierCommandDownloadsCanBeUploadedLater) {
    ObjectPeer peer("downloaded first", 1000, 0);
    const ProcessResult r = Run(peer.Port(), {"get", "remote.txt", "copy.txt", "put", "copy.txt", "back.txt"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(e2e::ReadText(local_ / "copy.txt"), "downloaded first");
    EXPECT_GT(peer.PutBytes(), std::string("downloaded first").size());
}

TEST_P(CliTransfer, TheObjectCountOfVerboseLsIsTheLinesPrinted) {
    const std::string listing = "<folder-listing version=\"1.0\"><parent-folder/>"
                                "<folder name=\"sub\"/><file name=\"a.txt\" size=\"1\"/>"
                                "<file name=\"b.txt\" size=\"2\"/><file name=\"c.txt\" size=\"3\"/>"
                                "</folder-listing>";
    ObjectPeer peer(listing, 30000, 0);
    const ProcessResult r = Run(peer.Port(), {"-v", "cd", "Pictures", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(e2e::Lines(r.out).size(), 4u) << r.out;
    EXPECT_NE(r.err.find("\n4 objects\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("5 objects"), std::string::npos) << r.err;
}

// About a second and a half in 16 KB parts: long enough that a terminal would get
// the progress line.
const std::string kSlowObject(1536 * 1024, 'x');
constexpr size_t kSlowPart = 16 * 1024;
constexpr int kSlowPartDelayMs = 15;

TEST_P(CliTransfer, ASlowDownloadIsQuietWhenStandardErrorIsNoTerminal) {
    ObjectPeer peer(kSlowObject, kSlowPart, kSlowPartDelayMs);
    const ProcessResult r = Run(peer.Port(), {"get", "big.bin"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_GT(r.seconds, 1.0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::ReadText(local_ / "big.bin"), kSlowObject);
}

std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scripted, CliTransfer, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

// The terminal case, natively: standard error on a pseudo-terminal.
TEST(CliTransferTerminal, ASlowDownloadDrawsItsProgressOnATerminal) {
    ObjectPeer peer(kSlowObject, kSlowPart, kSlowPartDelayMs);
    e2e::ScratchDir local("local");
    const CliKind native = e2e::AvailableClis().front();
    std::vector<std::string> argv = native.prefix;
    argv.insert(argv.end(), {"--tcp", e2e::LoopbackAddress("127.0.0.1", peer.Port()), "--timeout", "20", "get",
                             "big.bin"});

    int terminal = -1;
    int follower = -1;
    ASSERT_EQ(::openpty(&terminal, &follower, nullptr, nullptr, nullptr), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(follower, STDERR_FILENO);
        ::close(follower);
        ::close(terminal);
        if (::chdir(local.Path().c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(follower);
    std::string shown;
    char buffer[4096];
    for (;;) {   // until the child's end closes the terminal (EIO)
        pollfd readable{terminal, POLLIN, 0};
        if (::poll(&readable, 1, 60000) <= 0) break;
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, size_t(n));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    // Drawn over itself ("\r", no line break) more than once, ending with the whole
    // object and a line break (which the terminal shows as "\r\n").
    size_t draws = 0;
    for (size_t at = shown.find("\r"); at != std::string::npos; at = shown.find("\r", at + 1)) {
        if (at + 1 < shown.size() && shown[at + 1] >= '0' && shown[at + 1] <= '9') ++draws;
    }
    EXPECT_GE(draws, 2u) << shown;
    EXPECT_NE(shown.find("1.5 MB of 1.5 MB (100%), "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << shown;
    EXPECT_EQ(e2e::ReadText(local / "big.bin"), kSlowObject);
}

}  // namespace
