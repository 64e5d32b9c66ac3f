// Helpers of the end-to-end tests: child processes with a watchdog, scratch
// folders, the two peers (BlueZ obexd over loopback TCP, phonesim) and the CLI
// builds to drive (native always, the Windows one under Wine when
// VANTREL_WIN_CLI names it).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct ProcessResult {
    int exitCode = -1;        // -1 when killed by a signal
    int signal = 0;           // the signal that ended it, 0 when it exited
    bool killedByWatchdog = false;
    double seconds = 0;       // wall time, to tell a hang from a time-out
    std::string out;
    std::string err;
};

// Writes all of `bytes` to socket `fd`; stops early when the far end has gone.
void SendAll(int fd, const std::vector<uint8_t>& bytes);

// How a run ended and what it printed, for a failed assertion's message.
std::string Describe(const ProcessResult& r);

// Runs argv[0] (looked up in PATH) in `cwd`, standard input from /dev/null, with
// `env` ("NAME=value") added to this process's environment. After
// `watchdogSeconds` the child is killed by its PID.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         int watchdogSeconds, const std::vector<std::string>& env = {});

// A fresh folder under $TMPDIR (or /tmp), removed with its content on destruction.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed);
void WriteFile(const std::string& path, const std::vector<uint8_t>& data);
void WriteText(const std::string& path, const std::string& text);
bool ReadFile(const std::string& path, std::vector<uint8_t>& data);
std::string ReadText(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);

// True when nothing listens on, or is bound to, the port on 127.0.0.1 and ::1.
bool PortIsFree(uint16_t port);
// A port bound on 127.0.0.1 but not listening: connecting to it is refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

std::string SourceDir();   // the repository
std::string PeersDir();    // .../shared/peers (VANTREL_SHARED_DIR overrides .../shared)

// BlueZ obexd serving OBEX on loopback TCP through the shared harness, with the
// harness's sample phonebook (three vCards) and message inbox.
class ObexdPeer {
public:
    // Empty string on success, else what went wrong.
    std::string Start();
    void Stop();
    ~ObexdPeer() { Stop(); }
    const std::string& Root() const { return root_; }
    uint16_t FtpPort() const { return static_cast<uint16_t>(base_ + 1); }
    uint16_t OppPort() const { return static_cast<uint16_t>(base_ + 2); }
    uint16_t PbapPort() const { return static_cast<uint16_t>(base_ + 3); }
    uint16_t MapPort() const { return static_cast<uint16_t>(base_ + 4); }
    uint16_t IrmcPort() const { return static_cast<uint16_t>(base_ + 5); }

private:
    std::string dir_;    // our scratch: work/ and root/
    std::string work_;
    std::string root_;
    int base_ = 0;
    bool running_ = false;
};

// A test fixture whose suite shares one obexd: started before the suite's first
// test (peer_, and startError_ empty when it runs), stopped after its last.
// `Base` is the test framework's fixture class the suite derives from.
template <class Base>
class WithSharedObexd : public Base {
protected:
    static void SetUpTestSuite() {
        peer_ = new ObexdPeer();
        startError_ = peer_->Start();
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    static inline ObexdPeer* peer_ = nullptr;
    static inline std::string startError_;
};

// The simulated phone, one per test (its options differ).
class PhonesimPeer {
public:
    // Empty string on success, else what went wrong (with phonesim's own stderr).
    std::string Start(const std::string& root, const std::vector<std::string>& options);
    void Stop();
    ~PhonesimPeer() { Stop(); }
    uint16_t Port() const { return port_; }
    std::string Log() const;

private:
    int pid_ = -1;
    uint16_t port_ = 0;
    std::string dir_;
};

// Writes phonesim's built-in profile content (phonebooks, messages, Sharp objects,
// IrMC objects) into `dir`, for --content, so a test can see what the phone changed.
// Empty string on success.
std::string WritePhonesimContent(const std::string& dir);

// One build of vantrel-cli and how to start it.
struct CliKind {
    std::string name;                 // "native", "wine64"
    std::vector<std::string> prefix;  // command before the CLI's own arguments
    bool windows = false;
};
std::vector<CliKind> AvailableClis();
void PrintTo(const CliKind& cli, std::ostream* os);   // test names show the kind, not its bytes

// Runs the CLI in `cwd` (local paths are given relative to it, which both builds
// understand) with a watchdog well past any time-out the tests set.
ProcessResult RunCli(const CliKind& cli, const std::string& cwd, const std::vector<std::string>& args,
                     int watchdogSeconds = 300);

// The line of `ls` output whose last tab-separated field is `name` (without its
// line break), or "" when there is none.
std::string ListingLine(const std::string& out, const std::string& name);
// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// "127.0.0.1:PORT" or "[::1]:PORT".
std::string LoopbackAddress(const std::string& host, uint16_t port);

}  // namespace e2e
