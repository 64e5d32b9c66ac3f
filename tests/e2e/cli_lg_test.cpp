// An LG phone on a cable: phonesim plays it on a pty, speaking LG's framed file
// protocol, and vantrel-cli (native on the pty's path, the Windows build on a
// COM port of the Wine prefix mapped to it) browses and writes it as if it
// spoke OBEX. Detection, listings, nested folders, transfers of every size both
// ways, delete, create folder, a refused upload, a cancelled download and a
// phone that hangs up in the middle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cable/obex_transport_serial_lg.h"
#include "common/obex_stream.h"
#include "e2e/e2e_support.h"
#include "obex/obex_client.h"
#include "transport/posix/serial_port_posix.h"
#include "transport/serial_cable.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

// The CLI's --timeout for each exchange, and the limit on how long a failing run may take.
constexpr const char* kTimeoutSeconds = "3";
constexpr double kBoundedSeconds = 40.0;

// phonesim's LG phone on a fresh pty, linked from `link`; ended by its PID.
class TLGPhone {
public:
    // Stopping in the destructor keeps a phonesim child from outliving the test that started it.
    ~TLGPhone() { Stop(); }

    // Start waits up to 200 × 50 ms = 10 s for the ready file to hold a line ending in a newline,
    // so a half-written file is not taken as ready. It returns "" on success; otherwise it returns
    // a message that carries phonesim's stderr.
    std::string Start(const std::string& root, const std::string& link, const std::vector<std::string>& extra = {}) {
        dir_ = std::make_unique<e2e::ScratchDir>("lgphone");
        const std::string ready = *dir_ / "ready";
        std::vector<std::string> argv = {"python3", e2e::SourceDir() + "/tools/phonesim/phonesim.py", "--root", root,
                                         "--cable", "lg", "--pty-link", link, "--ready-file", ready,
                                         "--log", *dir_ / "phonesim.log"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const std::string errPath = *dir_ / "stderr.txt";
        // In the child, stdin comes from /dev/null and stdout and stderr go to stderr.txt. If exec
        // fails, _exit(127) ends the child, and the parent sees that as an early exit.
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(err, 1);
            ::dup2(err, 2);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        if (pid_ < 0) return "fork failed";
        for (int i = 0; i < 200; ++i) {
            const std::string text = e2e::ReadText(ready);
            if (!text.empty() && text.back() == '\n') return {};
            int status = 0;
            // An early exit is reaped here, and pid_ is cleared so Stop never signals a PID that
            // could belong to another process by then.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "phonesim ended at start: " + e2e::ReadText(errPath);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "phonesim did not get ready: " + e2e::ReadText(errPath);
    }

    // Stop sends SIGTERM and polls for 60 × 50 ms = 3 s. On the last round it sends SIGKILL and
    // waits without a limit. A pid_ of 0 or less (never started, fork failed, already stopped)
    // makes a repeated call do nothing.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 60 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i == 59) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }

    // What the phone refused: its strictness is part of every case.
    std::string Errors() const { return dir_ ? e2e::ReadText(*dir_ / "stderr.txt") : std::string(); }
    // stderr is appended after the log, so the phone's refusals show up in failure messages.
    std::string Log() const { return dir_ ? e2e::ReadText(*dir_ / "phonesim.log") + Errors() : std::string(); }

private:
    int pid_ = -1;
    std::unique_ptr<e2e::ScratchDir> dir_;
};

// A COM number of the test prefix held for this test (a lock file per number);
// the mapping goes at the end.
class TComMapping {
public:
    // The mapping is removed before the lock is let go, so no other test program can take the
    // number while the old mapping still exists.
    ~TComMapping() {
        if (number_ != 0) e2e::RunProcess({e2e::SourceDir() + "/tools/wine-com-map", "--remove", Name()}, "/", 120);
        if (lock_ >= 0) ::close(lock_);
    }

    // Numbers 200–239 are tried in order; the first lock file that flock can lock exclusively
    // without blocking wins. Its descriptor stays open to hold the lock, and O_CLOEXEC keeps it
    // out of the programs run later. The range does not overlap the 160–199 used in cable_phone.h,
    // though the lock files have the same name pattern.
    std::string Map(const std::string& target) {
        for (int n = 200; n < 240 && number_ == 0; ++n) {
            const std::string path = "/tmp/vantrel-e2e-com" + std::to_string(n) + ".lock";
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lock_ = fd;
                number_ = n;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        // When all 40 numbers are held by other programs, mapping fails instead of sharing a port.
        if (number_ == 0) return "no free COM number";
        const ProcessResult r = e2e::RunProcess({e2e::SourceDir() + "/tools/wine-com-map", Name(), target}, "/", 120);
        if (r.exitCode != 0) return "wine-com-map failed: " + r.err;
        return {};
    }

    std::string Name() const { return "COM" + std::to_string(number_); }

private:
    int number_ = 0;
    int lock_ = -1;
};

class LGCableCli : public ::testing::TestWithParam<CliKind> {
protected:
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("local");
        phoneRoot_ = std::make_unique<e2e::ScratchDir>("lgroot");
        links_ = std::make_unique<e2e::ScratchDir>("links");
        // phonesim creates the pty and points this link at it; the CLI or the COM mapping uses
        // only the link path.
        link_ = *links_ / "cable";
        // The phone's top level: its storage categories. "Images" takes pictures
        // only; "Other" takes everything.
        for (const char* folder : {"/Images", "/Other", "/Other/Sub", "/Other/Sub/Deeper"})
            ::mkdir((phoneRoot_->Path() + folder).c_str(), 0755);
        e2e::WriteText(phoneRoot_->Path() + "/Images/a.jpg", "picture\n");
        e2e::WriteText(phoneRoot_->Path() + "/Other/Sub/Deeper/deep.txt", "deep down\n");
        // The Windows build reaches the pty through a mapped COM name, while the native build
        // opens the link path itself.
        if (GetParam().windows) {
            mapping_ = std::make_unique<TComMapping>();
            ASSERT_EQ(mapping_->Map(link_), "");
            port_ = mapping_->Name();
        } else {
            port_ = link_;
        }
    }

    ProcessResult Run(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"--serial", port_, "--phone", "lg", "--timeout", kTimeoutSeconds, "-v"};
        args.insert(args.end(), commands.begin(), commands.end());
        // The 600 s limit leaves room for a run that moves up to 1 MB each way.
        return e2e::RunCli(GetParam(), local_->Path(), args, 600);
    }

    std::string Phone(const std::string& path) const { return phoneRoot_->Path() + "/" + path; }
    std::string Local(const std::string& path) const { return local_->Path() + "/" + path; }

    std::unique_ptr<e2e::ScratchDir> local_;
    std::unique_ptr<e2e::ScratchDir> phoneRoot_;
    std::unique_ptr<e2e::ScratchDir> links_;
    std::unique_ptr<TComMapping> mapping_;
    TLGPhone phone_;
    std::string link_;
    std::string port_;
};

TEST_P(LGCableCli, DetectedListedAndTransfersByteIdenticalBothWays) {
    // 0 bytes, one chunk, many chunks, 1 MB; the phone sends 3000 bytes a message.
    struct Size {
        const char* name;
        size_t bytes;
    } sizes[] = {{"empty.bin", 0}, {"one.bin", 1000}, {"many.bin", 150000}, {"mb.bin", 1024 * 1024}};
    std::vector<std::vector<uint8_t>> down, up;
    // Each size takes two seeds in turn: 41 and 42 for empty.bin, 43 and 44 for one.bin, and so
    // on. down and up keep the bytes to compare against.
    uint64_t seed = 40;
    for (const Size& s : sizes) {
        down.push_back(e2e::RandomBytes(s.bytes, ++seed));
        e2e::WriteFile(Phone(std::string("Other/") + s.name), down.back());
        up.push_back(e2e::RandomBytes(s.bytes, ++seed));
        e2e::WriteFile(Local(std::string("up-") + s.name), up.back());
    }
    ASSERT_EQ(phone_.Start(phoneRoot_->Path(), link_), "");
    std::vector<std::string> commands = {"ls", "cd", "Other", "ls"};
    for (const Size& s : sizes) {
        commands.insert(commands.end(), {"get", s.name, std::string("got-") + s.name});
        commands.insert(commands.end(), {"put", std::string("up-") + s.name});
    }
    // After the transfers, the run creates a folder, deletes a file, goes two levels down and
    // lists, all in the same session.
    commands.insert(commands.end(), {"mkdir", "NewDir", "rm", "one.bin", "cd", "Sub", "cd", "Deeper", "ls"});
    const ProcessResult r = Run(commands);
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << phone_.Log();
    EXPECT_NE(r.err.find("LG mobile phone: LG KG800, OBEX mode"), std::string::npos) << r.err;
    EXPECT_NE(e2e::ListingLine(r.out, "Images"), "") << r.out;
    // rfind with position 0 is a prefix test: Other must be listed as a folder.
    EXPECT_EQ(e2e::ListingLine(r.out, "Other").rfind("d\t", 0), 0u) << r.out;
    EXPECT_NE(e2e::ListingLine(r.out, "mb.bin").find("1048576"), std::string::npos) << r.out;
    EXPECT_NE(e2e::ListingLine(r.out, "deep.txt"), "") << r.out;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i].name);
        std::vector<uint8_t> got, stored;
        EXPECT_TRUE(e2e::ReadFile(Local(std::string("got-") + sizes[i].name), got) && got == down[i]) << got.size();
        EXPECT_TRUE(e2e::ReadFile(Phone(std::string("Other/up-") + sizes[i].name), stored) && stored == up[i])
            << stored.size();
    }
    struct stat st {};
    EXPECT_EQ(::stat(Phone("Other/NewDir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // one.bin was fetched and then removed, so deleting it on the phone is what this checks.
    EXPECT_FALSE(e2e::FileExists(Phone("Other/one.bin")));
    // The phone writes what it refused to stderr, so no "refused" there means every request in the
    // run was accepted.
    EXPECT_EQ(phone_.Errors().find("refused"), std::string::npos) << phone_.Errors();
}

// Images takes pictures only, so an .mp3 upload there is refused with Forbidden and nothing is
// stored. The last check asserts that the phone's log never shows that frame text, meaning the CLI
// turned the upload down itself.
TEST_P(LGCableCli, UploadOfAnExtensionTheCategoryRefusesIsForbidden) {
    e2e::WriteText(Local("song.mp3"), "not a picture\n");
    ASSERT_EQ(phone_.Start(phoneRoot_->Path(), link_), "");
    const ProcessResult r = Run({"cd", "Images", "put", "song.mp3"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: put song.mp3: Forbidden"), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::FileExists(Phone("Images/song.mp3")));
    EXPECT_EQ(phone_.Log().find("lg < 20 05"), std::string::npos) << "the phone never heard of it";
}

TEST_P(LGCableCli, PhoneGoneMidTransferFailsAndKeepsTheLocalFile) {
    e2e::WriteFile(Phone("Other/mb.bin"), e2e::RandomBytes(1024 * 1024, 5));
    const std::string keep = "precious local content\n";
    e2e::WriteText(Local("target.bin"), keep);
    // hangup-after=60000 makes the phone hang up early in the 1 MB download.
    ASSERT_EQ(phone_.Start(phoneRoot_->Path(), link_, {"--fault", "hangup-after=60000"}), "");
    const ProcessResult r = Run({"cd", "Other", "get", "mb.bin", "target.bin"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r) << phone_.Log();
    EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: get mb.bin target.bin: "), std::string::npos) << r.err;
    EXPECT_EQ(e2e::ReadText(Local("target.bin")), keep);
    // Only target.bin, with its old content, may remain: no partial download is left in the
    // folder.
    EXPECT_EQ(e2e::ListFolder(local_->Path()), (std::vector<std::string>{"target.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Clis, LGCableCli, ::testing::ValuesIn(e2e::AvailableClis()),
                         [](const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; });

// The OBEX client itself over the LG transport: a download cancelled after two
// packets ends at once, the phone is told, and the same session goes on.
TEST(LGCableClient, ACancelledGetEndsAndTheSessionGoesOn) {
    e2e::ScratchDir root("lgroot");
    e2e::ScratchDir links("links");
    ::mkdir((root.Path() + "/Other").c_str(), 0755);
    const std::vector<uint8_t> big = e2e::RandomBytes(300000, 9);
    e2e::WriteFile(root.Path() + "/Other/big.bin", big);
    e2e::WriteText(root.Path() + "/Other/small.txt", "still here");
    TLGPhone phone;
    // The phone has to be running before the transport opens its link.
    ASSERT_EQ(phone.Start(root.Path(), links / "cable"), "");

    const std::string path = links / "cable";
    TSerialCableSystem cables;
    // The port number is ignored; every open goes to the pty link. On failure the system error is
    // handed back and null is returned; on success the error is 0.
    cables.openPort = [path](int32_t, uint32_t& error) -> std::unique_ptr<TSerialPortIO> {
        auto port = std::make_unique<TPosixSerialPort>();
        if (!port->Open(path)) {
            error = port->LastSystemError();
            return nullptr;
        }
        error = 0;
        return port;
    };
    TOBEXClient client;
    std::unique_ptr<TOBEXTransportSerial> transport = CreateSerialTransport(OBEXMedium_COM_LG, &client, cables);
    ASSERT_NE(transport, nullptr);
    // A raw pointer is kept because SetTransport takes ownership, and ConnectSerialTransport still
    // needs the serial side after that.
    TOBEXTransportSerial* serial = transport.get();
    ASSERT_EQ(client.SetTransport(std::move(transport)), 0);
    ASSERT_EQ(client.SetService(OBEXService_FolderBrowsing), 0);
    ASSERT_EQ(client.SetTimeout(3000), 0);
    ASSERT_EQ(ConnectSerialTransport(*serial, 1), 0) << phone.Log();
    // 0xA0 is the OBEX success response code.
    ASSERT_EQ(client.Connect(0x8000, ""), 0xA0) << phone.Log();
    ASSERT_EQ(client.SetPathDown(u"Other", 0x02), 0xA0);

    TMemoryStream stream;
    int packets = 0;
    const auto started = std::chrono::steady_clock::now();
    const OBEXResult result = client.GetObject(
        u"big.bin", stream,
        [&](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
            // The callback counts only packet-stage calls and asks for cancel on the second one,
            // so the download stops after two packets.
            if (stage == ProgressStage_Packet && ++packets == 2) return ProgressVerdict_Cancel;
            return ProgressVerdict_Continue;
        },
        nullptr);
    EXPECT_EQ(result, OBEXResult_Cancelled) << phone.Log();
    // The cancel must take effect at once, within 5 s, and leave the stream short of the full
    // file.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_LT(stream.Data().size(), big.size());
    // The phone's log must show the abort frame, proving the phone was told rather than simply
    // dropped.
    EXPECT_NE(phone.Log().find("lg < 20 87"), std::string::npos) << "the phone heard the abort\n" << phone.Log();

    TMemoryStream text;
    // After the cancel, the same connection still fetches small.txt whole and disconnects cleanly.
    EXPECT_EQ(client.GetObject(u"small.txt", text, nullptr, nullptr), 0xA0) << phone.Log();
    EXPECT_EQ(std::string(text.Data().begin(), text.Data().end()), "still here");
    EXPECT_EQ(client.Disconnect(), 0xA0);
    EXPECT_EQ(phone.Errors().find("refused"), std::string::npos) << phone.Errors();
}

}  // namespace
