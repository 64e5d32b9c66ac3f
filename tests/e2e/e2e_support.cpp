/*
 * Runs and watches child processes, manages scratch folders, files and loopback ports, and starts
 * and stops the two peer servers the end-to-end tests talk to. RunProcess is the core: it forks
 * through Spawn, drains the child's standard output and error from two pipes with poll until the
 * child exits or its watchdog fires, then collects the wait status. ObexdPeer, PhonesimPeer and
 * RunCli are all built on RunProcess or Spawn. Each peer's Start returns an empty string on
 * success, so a fixture can assert on it. The scratch folders of ScratchDir and both peers are
 * removed on teardown unless VANTREL_KEEP_SCRATCH is set.
 */
#include "e2e/e2e_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string TempRoot() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the folder never lands in the current directory by
    // accident.
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string MakeTempDir(const std::string& tag) {
    std::string pattern = TempRoot() + "/vantrel-e2e-" + tag + "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // rather than the std::string's const buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // An empty path signals failure to every caller (ScratchDir, both peers), which test for empty
    // before using it.
    if (::mkdtemp(buffer.data()) == nullptr) return {};
    return buffer.data();
}

// The environment of a child: ours, with `extra` entries replacing same-named ones.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' gets the whole entry as its name; it is then kept unless an extra
        // entry starts with that name followed by '='.
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            // Matching on "NAME=" rather than on "NAME" alone keeps PATH from replacing PATHEXT,
            // for example.
            return x.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The pointers point into `strings`, so that vector must outlive the result and must not grow. The
// terminating nullptr is what execvpe expects at the end of argv and envp.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Forks a child with its standard output and error going to `outFd`/`errFd` (or to
// /dev/null when -1). Returns the PID, or -1.
int Spawn(std::vector<std::string> argv, const std::string& cwd, const std::vector<std::string>& env,
          int outFd, int errFd) {
    // Both arrays are built before fork because the child may only make async-signal-safe calls,
    // and allocating is not one of them.
    std::vector<std::string> environment = ChildEnvironment(env);
    std::vector<char*> args = CStrings(argv);
    std::vector<char*> envp = CStrings(environment);
    const int pid = ::fork();
    // The parent gets the child's PID, or -1 when fork fails; only the child (pid 0) goes on.
    if (pid != 0) return pid;
    // Child: only async-signal-safe calls from here on.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(errFd >= 0 ? errFd : null, 2);
    // A chdir failure and an exec failure show up as exit codes 126 and 127 in the caller's
    // ProcessResult, since the child has no other way to report them.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

}  // namespace

void SendAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // Any error, EINTR included, ends the send with the rest unsent.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string Describe(const ProcessResult& r) {
    // Each stream is cut to its first 3000 characters so that a failed assertion's message stays
    // readable.
    return "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
           (r.killedByWatchdog ? " (hung, killed)" : "") + " after " + std::to_string(r.seconds) +
           " s\nstdout: " + r.out.substr(0, 3000) + "\nstderr: " + r.err.substr(0, 3000);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         int watchdogSeconds, const std::vector<std::string>& env) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these pipe ends out of the exec'd program; the child's copies on 1 and 2
    // come from dup2, which does not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    const auto start = Clock::now();
    // The parent must close its write ends at once, or the read ends would never see end-of-file.
    const int pid = Spawn(argv, cwd, env, outPipe[1], errPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        // On any setup failure the default result comes back: exit code -1, no signal, no output.
        return result;
    }

    const auto deadline = start + std::chrono::seconds(watchdogSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Reads what is waiting; false when both pipes are closed.
    auto drain = [&](int waitMs) {
        const int n = ::poll(fds, 2, waitMs);
        if (n < 0 && errno != EINTR) return false;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so that a closed pipe is still read once, gets 0,
            // and is retired by setting its fd to -1, which poll then ignores.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        return fds[0].fd >= 0 || fds[1].fd >= 0;
    };
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (Clock::now() >= deadline) {
            result.killedByWatchdog = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // With both pipes closed this only waits, briefly, for the exit.
        drain(fds[0].fd < 0 && fds[1].fd < 0 ? 5 : 100);
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    // The child's own output is all in the pipes once it has ended. A daemon it
    // started (the Wine server stays up a minute) may still hold the write ends,
    // so take only what is there instead of waiting for the end of the pipes.
    if (exited) {
        // drain(0) never blocks; the loop stops once a poll reports nothing ready on either pipe,
        // or both pipes are closed. The 10000 cap bounds a writer that never stops.
        for (int i = 0; i < 10000 && drain(0); ++i) {
            if (fds[0].revents == 0 && fds[1].revents == 0) break;
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    if (!exited) {
        // After SIGKILL this blocking wait reaps the child so that no zombie is left; EINTR
        // retries.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // After a watchdog kill, WIFSIGNALED holds and exitCode stays -1, while killedByWatchdog tells
    // the two cases apart.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ScratchDir::ScratchDir(const std::string& tag) : path_(MakeTempDir(tag)) {}

ScratchDir::~ScratchDir() {
    // With VANTREL_KEEP_SCRATCH set, the folder stays on disk after the test.
    if (path_.empty() || std::getenv("VANTREL_KEEP_SCRATCH") != nullptr) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
    std::vector<uint8_t> data(size);
    std::mt19937_64 generator(seed);
    size_t i = 0;
    // Whole 64-bit outputs fill 8 bytes at a time in host byte order. For size 10, bytes 0 to 7
    // come from one output and bytes 8 and 9 from the low byte of one further output each. The
    // same seed always gives the same bytes.
    for (; i + 8 <= size; i += 8) {
        const uint64_t word = generator();
        std::memcpy(&data[i], &word, 8);
    }
    for (; i < size; ++i) data[i] = static_cast<uint8_t>(generator());
    return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& data) {
    std::ifstream file(path, std::ios::binary);
    // false only when the file cannot be opened; an empty file gives true and an empty vector.
    if (!file) return false;
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields no text, which the polling loops of the peers read as
    // not there yet.
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing or unreadable folder sets `error` and gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(path, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool PortIsFree(uint16_t port) {
    const int fd4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A bind that succeeds means no socket holds the port; closing right away frees it again, so
    // the answer can be stale by the time a server binds.
    const bool free4 = fd4 >= 0 && ::bind(fd4, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0;
    if (fd4 >= 0) ::close(fd4);

    const int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    a6.sin6_addr = in6addr_loopback;
    const int only6 = 1;
    // V6ONLY keeps the IPv6 probe to the IPv6 side of the port, separate from the IPv4 probe
    // above.
    if (fd6 >= 0) ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof only6);
    const bool free6 = fd6 >= 0 && ::bind(fd6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
    if (fd6 >= 0) ::close(fd6);
    return free4 && free6;
}

RefusingPort::RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // Binding port 0 lets the kernel choose a free one, and getsockname reads back which. With no
    // listen call, connecting is refused. port_ stays 0 if any step fails.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SourceDir() { return VANTREL_SOURCE_DIR; }

std::string PeersDir() {
    const char* shared = std::getenv("VANTREL_SHARED_DIR");
    if (shared != nullptr && *shared != '\0') return std::string(shared) + "/peers";
    return SourceDir() + "/../shared/peers";
}

namespace {

bool CanConnect(const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        ::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string ObexdPeer::Start() {
    // A second Start on a running peer succeeds without doing anything.
    if (running_) return {};
    if (!FileExists("/usr/libexec/bluetooth/obexd")) {
        return "BlueZ obexd is not installed (apt-get install bluez-obexd dbus-daemon python3-dbus python3-gi gcc)";
    }
    const std::string script = PeersDir() + "/obexd-tcp/start_obexd_tcp.sh";
    if (!FileExists(script)) return "obexd harness not found: " + script;

    dir_ = MakeTempDir("obexd");
    if (dir_.empty()) return "cannot make a scratch folder";
    work_ = dir_ + "/work";
    root_ = dir_ + "/root";
    fs::create_directories(root_);

    // Six ports from base+1. Test programs run in parallel, so a base that looked
    // free can still be taken by the time the bridge binds it: then start again
    // on another one.
    std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::string problem;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // pick() % 4000 times 10 gives bases 20000 to 59990 in steps of 10. Base 23450, for
        // example, checks ports 23451 to 23456, with FTP on 23451.
        base_ = 20000 + static_cast<int>(pick() % 4000) * 10;
        bool free = true;
        for (int p = 1; p <= 6 && free; ++p) free = PortIsFree(static_cast<uint16_t>(base_ + p));
        if (!free) continue;

        const ProcessResult seeded =
            RunProcess({"bash", PeersDir() + "/obexd-tcp/seed_pbap_map.sh", work_}, dir_, 60);
        // A failing seed script ends Start at once without trying another base.
        if (seeded.exitCode != 0) return "seed_pbap_map.sh failed: " + seeded.err + seeded.out;
        const ProcessResult started = RunProcess({"bash", script, work_, root_}, dir_, 60,
                                                 {"OBEXD_PORT_BASE=" + std::to_string(base_)});
        running_ = true;   // whatever it managed to start is stopped by Stop()
        if (started.exitCode != 0) return "start_obexd_tcp.sh failed: " + started.err + started.out;
        // Ours only when our own bridge listens on both addresses.
        const std::string port = std::to_string(FtpPort());
        // 50 rounds of 100 ms give the bridge about five seconds. The log lines prove it is our
        // bridge on our port, and the connects prove it accepts.
        for (int i = 0; i < 50; ++i) {
            const std::string log = ReadText(work_ + "/fake_bluez.log");
            if (log.find("listening ftp 127.0.0.1 " + port) != std::string::npos &&
                log.find("listening ftp ::1 " + port) != std::string::npos &&
                CanConnect("127.0.0.1", FtpPort()) && CanConnect("::1", FtpPort())) {
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        problem = "obexd does not listen on port " + port + ": " + ReadText(work_ + "/fake_bluez.log") +
                  ReadText(work_ + "/obexd.log");
        // Stopping and deleting work/ lets the next attempt seed and start from scratch on a new
        // base.
        RunProcess({"bash", PeersDir() + "/obexd-tcp/stop_obexd_tcp.sh", work_}, dir_, 60);
        running_ = false;
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }
    return problem.empty() ? "no free port range for obexd" : problem;
}

void ObexdPeer::Stop() {
    // running_ guards the stop script, so Stop can be called again, including from the destructor
    // after an explicit Stop.
    if (running_) {
        RunProcess({"bash", PeersDir() + "/obexd-tcp/stop_obexd_tcp.sh", work_}, dir_, 60);
        running_ = false;
    }
    if (!dir_.empty() && std::getenv("VANTREL_KEEP_SCRATCH") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    dir_.clear();
}

std::string PhonesimPeer::Start(const std::string& root, const std::vector<std::string>& options) {
    dir_ = MakeTempDir("phonesim");
    if (dir_.empty()) return "cannot make a scratch folder";
    const std::string script = SourceDir() + "/tools/phonesim/phonesim.py";
    if (!FileExists(script)) return "phonesim not found: " + script;
    const std::string ready = dir_ + "/ready";
    // Port 0 leaves the choice of port to phonesim, which reports it through the ready file.
    std::vector<std::string> argv = {"python3", script, "--root", root, "--port", "0",
                                     "--ready-file", ready, "--log", dir_ + "/phonesim.log"};
    argv.insert(argv.end(), options.begin(), options.end());
    // One file takes both stdout and stderr of phonesim. The parent closes its copy after Spawn,
    // since the child holds its own through dup2.
    const int errFd = ::open((dir_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = Spawn(argv, dir_, {}, errFd, errFd);
    if (errFd >= 0) ::close(errFd);
    if (pid_ < 0) return "cannot start phonesim";
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadText(ready);
        // The trailing newline marks a complete write, so a half-written number is not read. A
        // port of 0 keeps the loop waiting; 200 rounds of 50 ms allow about ten seconds.
        if (!text.empty() && text.back() == '\n') {
            port_ = static_cast<uint16_t>(std::atoi(text.c_str()));
            if (port_ != 0) return {};
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped here, so pid_ is reset and Stop will not signal a PID
            // that may be reused.
            pid_ = -1;
            return "phonesim ended at start: " + ReadText(dir_ + "/stderr.txt");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "phonesim did not get ready: " + ReadText(dir_ + "/stderr.txt");
}

std::string PhonesimPeer::Log() const {
    return dir_.empty() ? std::string() : ReadText(dir_ + "/phonesim.log") + ReadText(dir_ + "/stderr.txt");
}

void PhonesimPeer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // SIGTERM gets up to 60 rounds of 50 ms, about three seconds, before SIGKILL and a
        // blocking reap.
        for (int i = 0; i < 60 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty() && std::getenv("VANTREL_KEEP_SCRATCH") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    dir_.clear();
}

std::string WritePhonesimContent(const std::string& dir) {
    const ProcessResult r =
        RunProcess({"python3", SourceDir() + "/tools/phonesim/profiledata.py", dir}, dir, 60);
    if (r.exitCode != 0) return "profiledata.py failed: " + r.err + r.out;
    return {};
}

std::vector<CliKind> AvailableClis() {
    std::vector<CliKind> kinds;
    // The native build is always first; the wine64 entry appears only when VANTREL_WIN_CLI is set
    // and not empty.
    kinds.push_back({"native", {VANTREL_NATIVE_CLI}, false});
    const char* exe = std::getenv("VANTREL_WIN_CLI");
    if (exe != nullptr && *exe != '\0') {
        kinds.push_back({"wine64", {SourceDir() + "/tools/wine-run", "win64", exe}, true});
    }
    return kinds;
}

void PrintTo(const CliKind& cli, std::ostream* os) { *os << cli.name; }

ProcessResult RunCli(const CliKind& cli, const std::string& cwd, const std::vector<std::string>& args,
                     int watchdogSeconds) {
    // The CLI's own arguments go after the kind's prefix, so for wine64 the runner script and its
    // executable come first.
    std::vector<std::string> argv = cli.prefix;
    argv.insert(argv.end(), args.begin(), args.end());
    // Wine turns the arguments and file names into UTF-16 by the locale's code page.
    std::vector<std::string> env;
    if (cli.windows) env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    ProcessResult result = RunProcess(argv, cwd, watchdogSeconds, env);
    // Standard error is a text stream on Windows (CR LF); standard output is binary.
    if (cli.windows) std::erase(result.err, '\r');
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb\n" gives "a" and "b": the final newline adds no empty line, while "a\n\nb" keeps its
    // empty middle line. Empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string ListingLine(const std::string& out, const std::string& name) {
    for (const std::string& line : Lines(out)) {
        const size_t tab = line.rfind('\t');
        // Only the text after the last tab must equal `name` exactly; lines without a tab are
        // skipped.
        if (tab != std::string::npos && line.compare(tab + 1, std::string::npos, name) == 0) return line;
    }
    return {};
}

std::string LoopbackAddress(const std::string& host, uint16_t port) {
    // IPv6 hosts need brackets so the port's colon is not read as part of the address.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

}  // namespace e2e
