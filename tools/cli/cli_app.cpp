// vantrel-cli: command line parsing and the command runner. Portable: the entry
// points hand over UTF-8 arguments with the socket layer ready.
#include "cli_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/local_file.h"
#include "common/obex_stream.h"
#include "obex/obex_client.h"
#include "obex/obex_packet.h"
#include "obex/result_text.h"
#include "transport/obex_transport_tcp.h"
#include "transport/tcp_address.h"

namespace {

constexpr uint32_t kDisconnectTimeoutMs = 5000;
constexpr size_t kPasswordFileLimit = 4096;   // a password file is one short line

const char kUsage[] =
    "vantrel-cli [options] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
    "  --tcp ADDRESS         HOST:PORT or [IPv6]:PORT; port 650 when left out\n"
    "  --service NAME        ftp (default), opp, pcsuite, siemens, sharp, bip-push, bip-pull, irmc, map, pbap, syncml\n"
    "  --packet-size N       maximum packet length offered in CONNECT (default 32767)\n"
    "  --timeout SECONDS     per-packet time-out (default 30)\n"
    "  --who TEXT            Who header\n"
    "  --user ID             user id, when the phone asks for one\n"
    "  --password-file FILE  password for OBEX authentication (first line); never taken from the command line\n"
    "  -v                    the log lines the main window would show\n"
    "Commands run in order on one connection; the first failure stops the run.\n"
    "  ls [--xml]            list the current folder (prints the raw listing for now; the listing readers come later)\n"
    "  cd PATH               / = root, .. = up, otherwise level by level\n"
    "  mkdir NAME            create NAME in the current folder and stay where you are\n"
    "  get NAME [LOCAL]      download to LOCAL (default: NAME in the working folder)\n"
    "  put LOCAL [NAME]      upload into the current folder\n"
    "  rm NAME               delete\n"
    "  cap                   capability object to standard output\n"
    "Exit status 0 when every command succeeded; otherwise 1 and the failing result's log text (as the main window's log shows it, ResultLogText) on standard error.\n"
    "An optional argument that is also a command name starts the next command: write ./ls for a local file named ls.\n";

struct TServiceName {
    const char* name;
    TOBEXService service;
};
constexpr TServiceName kServices[] = {
    {"ftp", OBEXService_FolderBrowsing},   {"opp", OBEXService_ObjectPush},
    {"pcsuite", OBEXService_NokiaPCCS},    {"siemens", OBEXService_SiemensDataExchange},
    {"sharp", OBEXService_SharpPCSoftware}, {"bip-push", OBEXService_ImagePush},
    {"bip-pull", OBEXService_ImagePull},   {"irmc", OBEXService_IrMC},
    {"map", OBEXService_MessageAccess},    {"pbap", OBEXService_PhonebookAccess},
    {"syncml", OBEXService_SyncML},
};

// Fixed and optional argument counts of each command.
struct TVerb {
    const char* name;
    int required;
    int optional;
};
constexpr TVerb kVerbs[] = {
    {"ls", 0, 0}, {"cd", 1, 0}, {"mkdir", 1, 0}, {"get", 1, 1},
    {"put", 1, 1}, {"rm", 1, 0}, {"cap", 0, 0},
};

const TVerb* FindVerb(std::string_view word) {
    for (const TVerb& verb : kVerbs) {
        if (word == verb.name) return &verb;
    }
    return nullptr;
}

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

bool IsLocalSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
    if (text.empty() || text.size() > 9) return false;
    unsigned long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned long>(c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

// The phone chooses nothing here, but the user's NAME may still be odd: with no
// LOCAL given it becomes a file name in the working folder, so it must be one plain
// name that cannot climb out of it or name another place.
bool IsPlainLocalName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\') return false;
#ifdef _WIN32
        if (c == ':') return false;   // "C:x" names a drive's current folder
#endif
    }
    return true;
}

std::string LastLocalElement(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLocalSeparator(path[i])) start = i + 1;
    }
    return path.substr(start);
}

bool CheckCommand(const TCliCommand& command, std::string& error) {
    const std::string& verb = command.verb;
    for (const std::string& arg : command.args) {
        if (arg.empty()) {
            error = verb + ": empty argument";
            return false;
        }
    }
    if (verb == "get" && command.args.size() == 1 && !IsPlainLocalName(command.args[0])) {
        error = "get " + command.args[0] + ": give a LOCAL file name for this NAME";
        return false;
    }
    if (verb == "put" && command.args.size() == 1 && LastLocalElement(command.args[0]).empty()) {
        error = "put " + command.args[0] + ": give the NAME to store it under";
        return false;
    }
    return true;
}

// Standard error, as the main window's log would show it (only with -v).
class TCliLog {
public:
    explicit TCliLog(bool on) : on_(on) {}
    bool On() const { return on_; }
    // LogText: no line break added.
    void Text(const std::string& text) const {
        if (on_) std::fputs(text.c_str(), stderr);
    }
    // LogResult: the result's text and a line break.
    void Result(OBEXResult code) const {
        if (on_) std::fprintf(stderr, "%s\n", ResultLogText(code).c_str());
    }
    void Line(const std::string& text) const {
        if (on_) std::fprintf(stderr, "%s\n", text.c_str());
    }

private:
    bool on_;
};

bool IsSuccess(OBEXResult code) {
    return code >= OBEXResponse_Success && code <= OBEXResponse_Accepted;
}

// The first line of the password file, CR/LF stripped.
OBEXResult ReadPasswordFile(const std::string& path, std::string& password) {
    std::unique_ptr<TOBEXStream> stream;
    const OBEXResult opened = OpenLocalFileRead(Utf8ToUtf16(path), stream);
    if (opened != 0) return opened;
    std::string text;
    uint8_t chunk[512];
    while (text.size() < kPasswordFileLimit) {
        const int32_t got = stream->Read(chunk, sizeof chunk);
        if (got < 0) return OBEXResult_AccessDenied;
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
    const size_t end = text.find_first_of("\r\n");
    password = text.substr(0, end);
    return 0;
}

bool WriteStandardOutput(const TMemoryStream& stream) {
    const std::vector<uint8_t>& data = stream.Data();
    size_t length = data.size();
    // The readers terminate the text with one zero byte; it is not part of the object.
    if (length > 0 && data[length - 1] == 0) --length;
    if (length > 0 && std::fwrite(data.data(), 1, length, stdout) != length) return false;
    return std::fflush(stdout) == 0;
}

class TCliSession {
public:
    TCliSession(const TCliOptions& options, TCliLog& log) : options_(options), log_(log) {}

    // Exit status of the whole run.
    int Run();

private:
    OBEXResult Open();
    OBEXResult RunCommand(const TCliCommand& command);
    OBEXResult ChangeDirectory(const std::string& path);
    TOBEXProgressCallback Progress();
    void Fail(const std::string& what, OBEXResult code) const;

    const TCliOptions& options_;
    TCliLog& log_;
    TOBEXClient client_;
    std::string password_;
    bool havePassword_ = false;
    int64_t bytesDone_ = 0;
};

void TCliSession::Fail(const std::string& what, OBEXResult code) const {
    std::fprintf(stderr, "vantrel-cli: %s: %s\n", what.c_str(), ResultLogText(code).c_str());
}

TOBEXProgressCallback TCliSession::Progress() {
    bytesDone_ = 0;
    if (!log_.On()) return nullptr;
    return [this](int64_t, int64_t done, int32_t, uint8_t) {
        bytesDone_ = done;
        return ProgressVerdict_Continue;
    };
}

OBEXResult TCliSession::Open() {
    if (!options_.passwordFile.empty()) {
        const OBEXResult read = ReadPasswordFile(options_.passwordFile, password_);
        if (read != 0) {
            Fail("password file " + options_.passwordFile, read);
            return read;
        }
        havePassword_ = true;
    }

    client_.SetService(options_.service);
    client_.OnAuthenticate = [this] {
        // Without a password file the prompt counts as cancelled: the CONNECT is
        // not repeated and the phone's 0xC1 stands.
        if (!havePassword_) return;
        if ((client_.ChallengeOptions() & 0x01) != 0 && options_.userIdGiven) {
            client_.SetUserId(options_.userId);
        }
        client_.SetPassword(password_);
    };

    auto transport = std::make_unique<TOBEXTransportTCP>(&client_);
    TOBEXTransportTCP* tcp = transport.get();
    client_.SetTransport(std::move(transport));
    client_.SetTimeout(options_.timeoutSeconds * 1000);

    log_.Text("Connecting to " + options_.address + " ...");
    OBEXResult result = tcp->SetAddress(options_.address);
    if (result == 0) result = tcp->Connect();
    if (result != 0) {
        log_.Result(result);
        Fail("connect " + options_.address, result);
        return result;
    }
    result = client_.Connect(options_.packetSize, options_.who);
    log_.Result(result);
    if (result != OBEXResponse_Success) {
        Fail("connect " + options_.address, result);
        return result;
    }
    log_.Line("Max packet size " + std::to_string(client_.MaxPacketLength()) + " bytes");
    return result;
}

OBEXResult TCliSession::ChangeDirectory(const std::string& path) {
    if (path == "/") return client_.SetPathRoot();
    if (path == "..") return client_.SetPathUp();
    // Level by level; a leading "/" starts at the root and ".." goes up, so paths
    // such as "/a/b" and "../c" work too. Empty elements are dropped: a trailing
    // "/" would otherwise send an empty Name, which takes the phone to its root.
    OBEXResult result = OBEXResponse_Success;
    size_t position = 0;
    if (path[0] == '/' || path[0] == '\\') {
        result = client_.SetPathRoot();
        if (result != OBEXResponse_Success) return result;
    }
    std::string run;   // plain elements waiting to be entered together
    auto flush = [&]() {
        if (run.empty()) return OBEXResult(OBEXResponse_Success);
        const OBEXResult entered = client_.ChangeFolder(Utf8ToUtf16(run), true);
        run.clear();
        return entered;
    };
    while (position <= path.size()) {
        size_t end = path.find_first_of("/\\", position);
        if (end == std::string::npos) end = path.size();
        const std::string element = path.substr(position, end - position);
        position = end + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            result = flush();
            if (result != OBEXResponse_Success) return result;
            result = client_.SetPathUp();
            if (result != OBEXResponse_Success) return result;
            continue;
        }
        if (!run.empty()) run += '/';
        run += element;
    }
    return flush();
}

OBEXResult TCliSession::RunCommand(const TCliCommand& command) {
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    if (verb == "ls" || verb == "cap") {
        TMemoryStream listing;
        const OBEXResult result =
            verb == "ls" ? client_.GetFolderListingRaw(listing) : client_.GetCapability(listing);
        log_.Result(result);
        if (result == OBEXResponse_Success && !WriteStandardOutput(listing)) {
            return OBEXResult_AccessDenied;
        }
        return result;
    }
    if (verb == "cd") {
        const OBEXResult result = ChangeDirectory(args[0]);
        log_.Result(result);
        return result;
    }
    if (verb == "mkdir") {
        const OBEXResult result = client_.CreateFolder(Utf8ToUtf16(args[0]), false);
        log_.Result(result);
        return result;
    }
    if (verb == "rm") {
        const OBEXResult result = client_.DeleteObject(Utf8ToUtf16(args[0]), nullptr);
        log_.Result(result);
        return result;
    }
    if (verb == "get") {
        const std::string& name = args[0];
        const std::string& local = args.size() > 1 ? args[1] : name;
        log_.Text("GET file " + name + "...");
        TOBEXObjectInfo info;
        const OBEXResult result =
            client_.GetToFile(Utf8ToUtf16(name), Utf8ToUtf16(local), Progress(), &info);
        log_.Result(result);
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    if (verb == "put") {
        const std::string& local = args[0];
        const std::string name = args.size() > 1 ? args[1] : LastLocalElement(local);
        log_.Text("PUT file " + name + "...");
        TOBEXObjectInfo info;
        const OBEXResult result = client_.PutFile(Utf8ToUtf16(local), Utf8ToUtf16(name), Progress(), &info);
        log_.Result(result);
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    return OBEXResult_InvalidParameter;   // the parser lets no other verb through
}

int TCliSession::Run() {
    if (Open() != OBEXResponse_Success) return CliExit_Failure;

    int status = CliExit_Success;
    bool linkDown = false;
    for (const TCliCommand& command : options_.commands) {
        const OBEXResult result = RunCommand(command);
        if (IsSuccess(result)) continue;
        std::string what = command.verb;
        for (const std::string& arg : command.args) what += " " + arg;
        Fail(what, result);
        status = CliExit_Failure;
        // 0 and -1 mean the link is gone, as the main window takes them.
        linkDown = result == OBEXResult_TransportFailed || result == OBEXResult_ConnectionError;
        break;
    }

    // The main window's disconnect procedure: DISCONNECT (its answer is not shown)
    // unless the link is already gone, close the link, then "Disconnected".
    if (!linkDown && client_.IsConnected()) {
        client_.SetTimeout(kDisconnectTimeoutMs);
        client_.Disconnect();
    }
    if (client_.Transport() != nullptr) client_.Transport()->Disconnect();
    log_.Line("Disconnected");
    return status;
}

}  // namespace

const char* CliUsageText() { return kUsage; }

bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options, std::string& error) {
    size_t i = 0;
    auto value = [&](const std::string& option, std::string& out) {
        if (i + 1 >= args.size()) {
            error = option + " needs a value";
            return false;
        }
        out = args[++i];
        return true;
    };

    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') break;
        std::string text;
        unsigned long number = 0;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "--tcp") {
            if (!value(arg, options.address)) return false;
        } else if (arg == "--service") {
            if (!value(arg, text)) return false;
            bool known = false;
            for (const TServiceName& entry : kServices) {
                if (text == entry.name) {
                    options.service = entry.service;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown service " + text;
                return false;
            }
        } else if (arg == "--packet-size") {
            if (!value(arg, text)) return false;
            if (!ParseNumber(text, OBEXMinMaxPacket, OBEXMaxPacket, number)) {
                error = "--packet-size must be a number from 255 to 65535";
                return false;
            }
            options.packetSize = static_cast<uint16_t>(number);
        } else if (arg == "--timeout") {
            if (!value(arg, text)) return false;
            if (!ParseNumber(text, 1, 86400, number)) {
                error = "--timeout must be a number of seconds from 1 to 86400";
                return false;
            }
            options.timeoutSeconds = static_cast<uint32_t>(number);
        } else if (arg == "--who") {
            if (!value(arg, options.who)) return false;
        } else if (arg == "--user") {
            if (!value(arg, options.userId)) return false;
            options.userIdGiven = true;
        } else if (arg == "--password-file") {
            if (!value(arg, options.passwordFile)) return false;
            if (options.passwordFile.empty()) {
                error = "--password-file needs a file name";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }

    if (options.address.empty()) {
        error = "--tcp ADDRESS is required";
        return false;
    }
    if (i >= args.size()) {
        error = "no command given";
        return false;
    }

    while (i < args.size()) {
        const TVerb* verb = FindVerb(args[i]);
        if (verb == nullptr) {
            error = "unknown command " + args[i];
            return false;
        }
        TCliCommand command;
        command.verb = verb->name;
        ++i;
        if (command.verb == "ls" && i < args.size() && args[i] == "--xml") {
            command.xml = true;
            ++i;
        }
        for (int n = 0; n < verb->required; ++n, ++i) {
            if (i >= args.size()) {
                error = command.verb + " needs an argument";
                return false;
            }
            command.args.push_back(args[i]);
        }
        for (int n = 0; n < verb->optional && i < args.size() && FindVerb(args[i]) == nullptr; ++n, ++i) {
            command.args.push_back(args[i]);
        }
        if (!CheckCommand(command, error)) return false;
        options.commands.push_back(std::move(command));
    }
    return true;
}

int RunCli(const std::vector<std::string>& args) {
    TCliOptions options;
    std::string error;
    if (!ParseCliArguments(args, options, error)) {
        std::fprintf(stderr, "vantrel-cli: %s\n\n%s", error.c_str(), kUsage);
        return CliExit_Usage;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return CliExit_Success;
    }
    TCliLog log(options.verbose);
    TCliSession session(options, log);
    return session.Run();
}
