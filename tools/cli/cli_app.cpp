// vantrel-cli: command line parsing and the command runner. Portable: the entry
// points hand over UTF-8 arguments with the socket layer ready.
#include "cli_app.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "cli_format.h"
#include "common/local_file.h"
#include "common/obex_stream.h"
#include "obex/folder_listing.h"
#include "obex/obex_client.h"
#include "obex/obex_packet.h"
#include "obex/obex_profiles.h"
#include "obex/phone_folder.h"
#include "obex/result_text.h"
#include "transport/obex_transport_tcp.h"
#include "cli_bluetooth.h"
#include "cli_nokia_usb.h"
#include "cli_serial.h"
#include "cli_irda.h"
#include "transport/tcp_address.h"
#include "vantrel_version.h"

namespace {

// The time-out Run sets just before the final DISCONNECT, in place of the per-packet --timeout, so
// a phone that stays silent holds up the exit for at most 5 s.
constexpr uint32_t kDisconnectTimeoutMs = 5000;
// ReadPasswordFile stops asking for more chunks once the text read reaches this size, so it reads
// at most one 512-byte chunk past it; only the first line is kept in any case.
constexpr size_t kPasswordFileLimit = 4096;   // a password file is one short line

// Printed by --help and returned by CliUsageText. It describes the rules ParseCliArguments and
// CheckCommand enforce, so a change to an option or verb needs both places changed.
const char kUsage[] =
    "vantrel-cli [options] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
    "  --tcp ADDRESS         HOST:PORT or [IPv6]:PORT; port 650 when left out\n"
    "  --serial PORT         a cable instead: COMn (Windows), a terminal path such as /dev/ttyACM0 (Linux),\n"
    "                        or auto (on Windows the USB phones found first, then the listed serial\n"
    "                        ports searched for the --phone MAKER)\n"
    "  --phone MAKER         with --serial: plain (default), se, siemens, motorola, sharp, samsung, generic, lg\n"
    "                        or nokia-dku5 (a Nokia on a DKU-5 cable: OBEX inside FBUS frames)\n"
    "  --bluetooth ADDRESS   a Bluetooth phone instead: 00:12:37:01:aa:01 or 00123701aa01; the --service\n"
    "                        is looked up on the phone and reached over RFCOMM\n"
    "  --stack NAME          the Bluetooth stack, Windows build only: ms (Windows' own; the default) or\n"
    "                        widcomm (through Wrenlink.dll beside the program, or on 64-bit Windows\n"
    "                        through Wrenhost.exe beside it, started for the run)\n"
    "  --radio FILE          the simulated radio described in FILE instead (Linux build; tests and demo)\n"
    "  --irda DEVICE         an infrared phone instead (Windows build): its name as irdevices shows it, or\n"
    "                        its id as 0x1a2b3c4d; found by one discovery round, then the --service is\n"
    "                        reached under its infrared service name\n"
    "  --nokia-usb CABLE     a Nokia on a USB cable (DKU-2 or built-in port) through the Nokia cable driver,\n"
    "                        Windows build only: CABLE is its number as nokiacables lists it, or auto (the\n"
    "                        first with an OBEX interface); services ftp and pcsuite only\n"
    "  --service NAME        ftp (default), opp, pcsuite, siemens, sharp, bip-push, bip-pull, irmc, map, pbap, syncml\n"
    "  --packet-size N       maximum packet length offered in CONNECT (default 32767)\n"
    "  --timeout SECONDS     per-packet time-out (default 30)\n"
    "  --who TEXT            Who header\n"
    "  --user ID             user id, when the phone asks for one\n"
    "  --password-file FILE  password for OBEX authentication (first line); never taken from the command line\n"
    "  -v                    the log lines the main window would show\n"
    "  --help                this text; --version: the version\n"
    "Commands run in order on one connection; the first failure stops the run.\n"
    "  ls [--xml]            list the current folder, one line per entry, fields separated by tabs:\n"
    "                          d|f|p|?  SIZE  MODIFIED  PERMISSIONS  NAME   folder, file, phonebook object, other\n"
    "                          m  HANDLE  DATE  SENDER  SUBJECT            message; SENDER is \"name <address>\"\n"
    "                          v  HANDLE  NAME                             vCard entry\n"
    "                        times \"YYYY-MM-DD hh:mm:ss\" as the phone gives them; PERMISSIONS are the user,\n"
    "                        group and other rights as rwd triplets (\"rwdr--r--\"); \"-\" stands for a field\n"
    "                        the phone left out or that the kind has not (folder sizes); control characters\n"
    "                        inside a field print as spaces. --xml: the phone's listing text as received.\n"
    "                        A listing that nests too deep prints the entries read, then fails.\n"
    "  cd PATH               / = root, .. = up, otherwise level by level (on a phone whose capability\n"
    "                        object, read by cap before, names NOKIA: the whole path at once); a change\n"
    "                        that fails goes back to the folder it started in\n"
    "  mkdir NAME            create NAME in the current folder and stay where you are\n"
    "  get NAME [LOCAL]      download to LOCAL (default: NAME in the working folder)\n"
    "  put LOCAL [NAME]      upload into the current folder; a LOCAL that cannot be read fails\n"
    "                        before anything is sent\n"
    "  rm NAME               delete\n"
    "  cap                   capability object to standard output\n"
    "  devinfo [--raw]       device information: telecom/devinfo.txt from the root, else devinfo.txt inside\n"
    "                        telecom; prints \"Name: value\" lines (--raw: the text as received) and returns\n"
    "                        to the folder it started in\n"
    "Phonebook (--service pbap; ls at the root and in .../telecom shows the phonebook folders and objects):\n"
    "  pb OBJECT [LOCAL]     phonebook object named from the current folder, e.g. telecom/pb.vcf at the root\n"
    "                        or pb.vcf inside telecom (default LOCAL: the object's last name element)\n"
    "  vcard HANDLE [LOCAL]  one vCard entry of the current folder's listing, e.g. 1.vcf\n"
    "Messages (--service map; ls inside telecom/msg/FOLDER lists the messages):\n"
    "  msg HANDLE [LOCAL]    download a message (bMessage) by its handle\n"
    "  msgdel HANDLE         delete a message (sets its deleted status)\n"
    "  msgpush [--type TYPE] FOLDER NAME ADDRESS TEXT\n"
    "                        go from the root to telecom/msg/FOLDER (outbox to send, draft to keep) and\n"
    "                        upload a message to NAME at ADDRESS; TYPE SMS_GSM (default), SMS_CDMA, MMS\n"
    "                        or EMAIL; stays in that folder\n"
    "Imaging (--service bip-push or bip-pull):\n"
    "  imgpush LOCAL [NAME]  push a picture\n"
    "Siemens (--service siemens), SRC relative to the current folder, DST too unless it starts with /:\n"
    "  scp SRC DST           copy inside the phone\n"
    "  smv SRC DST           move inside the phone\n"
    "Sharp (--service sharp), objects by register number and type as ls --xml shows them (regno=, type=;\n"
    "REGNO - for an object without one):\n"
    "  rget REGNO NAME TYPE [LOCAL]  download\n"
    "  rrm REGNO NAME        delete\n"
    "Nokia (--service pcsuite):\n"
    "  backup on|off         backup/restore mode (waits up to 60 s for the phone)\n"
    "  install40 NAME        Series 40 installation of NAME, uploaded before into the installation folder\n"
    "  installcfg FOLDER NAME  installation of FOLDER\\NAME (phone folder, file uploaded there before)\n"
    "Bluetooth stack (no phone connection; without --tcp, --serial and --bluetooth; --stack or --radio):\n"
    "  btdevices             the devices the stack remembers, one line each, fields separated by tabs:\n"
    "                          ADDRESS  CLASS-OF-DEVICE (6 hex digits)  paired|-  NAME\n"
    "  btinquiry             the phones in range now, the same lines (at most 255)\n"
    "  btservices ADDRESS    the device's services: CHANNEL (- without RFCOMM)  SERVICE-CLASS  NAME\n"
    "Infrared (no phone connection; without --tcp, --serial, --bluetooth and --irda; Windows build):\n"
    "  irdevices             the infrared devices in range now, one line each, fields separated by tabs:\n"
    "                          ID (8 hex digits)  HINTS (4 hex digits)  NAME\n"
    "Nokia USB cables (no phone connection; alone, without link options; Windows build):\n"
    "  nokiacables           the cables the Nokia driver offers, one line each, fields separated by tabs:\n"
    "                          NUMBER  usb|COMn|-  OBEX-INTERFACES  NAME\n"
    "                        (usb: reached with --nokia-usb NUMBER; COMn: a cable with only its modem, reached\n"
    "                        with --serial COMn --phone nokia-dku5), then one line for the cable driver:\n"
    "                          driver  VERSION (- when none is installed)\n"
    "Downloads and uploads that take a while show their progress on standard error when it is a\n"
    "terminal (bytes, percentage when the size is known, speed).\n"
    "Exit status 0 when every command succeeded; otherwise 1 and the failing command with the text\n"
    "the main window's log shows for its result on standard error (2 for a mistake in the command\n"
    "line, found before anything is sent).\n"
    "An optional argument that is also a command name starts the next command: write ./ls for a local file named ls.\n";

// Pairs a --service word with its service value; the parser compares the word exactly, so "FTP" is
// refused.
struct TServiceName {
    const char* name;
    TOBEXService service;
};
// The parser scans the whole table, so a word found in no entry leaves known false and gives
// "unknown service".
constexpr TServiceName kServices[] = {
    {"ftp", OBEXService_FolderBrowsing},   {"opp", OBEXService_ObjectPush},
    {"pcsuite", OBEXService_NokiaPCCS},    {"siemens", OBEXService_SiemensDataExchange},
    {"sharp", OBEXService_SharpPCSoftware}, {"bip-push", OBEXService_ImagePush},
    {"bip-pull", OBEXService_ImagePull},   {"irmc", OBEXService_IrMC},
    {"map", OBEXService_MessageAccess},    {"pbap", OBEXService_PhonebookAccess},
    {"syncml", OBEXService_SyncML},
};

// Fixed and optional argument counts of each command, and the flag it may take
// right after its name.
struct TVerb {
    // Matched exactly and case-sensitively by FindVerb.
    const char* name;
    // Arguments the parser takes unconditionally, even a word that is itself a verb name.
    int required;
    // Arguments taken only while the next word is not a verb name: "get a.txt ls" gives get one
    // argument, and ls starts the next command.
    int optional;
    // Recognised only as the word straight after the verb; "ls --xml" sets xml, but "cd x --xml"
    // passes --xml as an argument.
    const char* flag = nullptr;
};
// Every verb the command loop accepts; nokiacables is handled before this table is consulted. Any
// other word in command position gives "unknown command".
constexpr TVerb kVerbs[] = {
    {"ls", 0, 0, "--xml"}, {"cd", 1, 0}, {"mkdir", 1, 0}, {"get", 1, 1},
    {"put", 1, 1}, {"rm", 1, 0}, {"cap", 0, 0}, {"devinfo", 0, 0, "--raw"},
    {"pb", 1, 1}, {"vcard", 1, 1}, {"msg", 1, 1}, {"msgdel", 1, 0},
    {"msgpush", 4, 0, "--type"}, {"imgpush", 1, 1}, {"scp", 2, 0}, {"smv", 2, 0},
    {"rget", 3, 1}, {"rrm", 2, 0}, {"backup", 1, 0}, {"install40", 1, 0},
    {"installcfg", 2, 0},
    {"btdevices", 0, 0}, {"btinquiry", 0, 0}, {"btservices", 1, 0},
    {"irdevices", 0, 0},
};

// The message types as the bMessage object names them.
struct TMessageTypeName {
    // Compared with the --type value ignoring case.
    const char* name;
    // Copied into TCliCommand::messageType and from there into the bMessage built by PushMessage.
    uint8_t type;
};
// Scanned in full for each --type value; a value matching no entry is refused with the list of
// accepted names.
constexpr TMessageTypeName kMessageTypes[] = {
    {"SMS_GSM", MessageType_SmsGsm}, {"SMS_CDMA", MessageType_SmsCdma},
    {"MMS", MessageType_Mms}, {"EMAIL", MessageType_Email},
};

// Casting each byte to unsigned char before tolower keeps bytes above 127, such as UTF-8 text,
// from reaching tolower as negative values; strings of different length are unequal at once, so
// "sms_gsm" matches "SMS_GSM" but "SMS" does not.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A linear search returning a pointer into the static table, valid for the whole run; nullptr
// means the word is no command, which also ends a run of optional arguments.
const TVerb* FindVerb(std::string_view word) {
    for (const TVerb& verb : kVerbs) {
        if (word == verb.name) return &verb;
    }
    return nullptr;
}

#ifdef _WIN32
// On Windows a backslash splits local paths as a slash does.
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

// Used by LastLocalElement: on Windows "pics\a.jpg" gives "a.jpg", on Linux the backslash is an
// ordinary character and the whole string is kept.
bool IsLocalSeparator(char c) { return c == '/' || (kBackslashSeparates && c == '\\'); }

// A whole decimal number within [low, high].
bool ParseNumber(const std::string& text, unsigned long low, unsigned long high, unsigned long& value) {
    // Nine digits reach at most 999999999, which fits an unsigned long even where it is 32 bits,
    // so the sum below cannot overflow; leading zeros count, so "000000255" passes and
    // "0000000255" fails.
    if (text.empty() || text.size() > 9) return false;
    unsigned long result = 0;
    for (char c : text) {
        // Signs, spaces and any other character make the whole text invalid.
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned long>(c - '0');
    }
    // value is written only on success; on failure the caller's variable keeps what it held.
    if (result < low || result > high) return false;
    value = result;
    return true;
}

// The phone chooses nothing here, but the user's NAME may still be odd: with no
// LOCAL given it becomes a file name in the working folder, so it must be one plain
// name that cannot climb out of it or name another place.
bool IsPlainLocalName(const std::string& name) {
    // "." and ".." would name the working folder itself or its parent rather than a file inside
    // it.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Both slash kinds are refused on every platform, so "a\b" is refused on Linux too, even
        // though it is one plain name there.
        if (c == '/' || c == '\\') return false;
#ifdef _WIN32
        if (c == ':') return false;   // "C:x" names a drive's current folder
#endif
    }
    return true;
}

// Everything after the last local separator; a path with none comes back whole, and one ending in
// a separator ("photos/") gives an empty string, which CheckCommand refuses for put and imgpush
// without a NAME.
std::string LastLocalElement(const std::string& path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLocalSeparator(path[i])) start = i + 1;
    }
    return path.substr(start);
}

// A Sharp register number: 32 bits, decimal; "-" for an object that has none.
bool ParseRegisterNumber(const std::string& text, std::optional<uint32_t>& value) {
    // Cleared first so "-" and every failed parse leave no register number behind.
    value.reset();
    if (text == "-") return true;
    // Ten digits are the most a 32-bit number needs, and ten digits (at most 9999999999) cannot
    // overflow the 64-bit sum.
    if (text.empty() || text.size() > 10) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    // "4294967296" has ten digits but is one above UINT32_MAX, so it is refused here.
    if (result > UINT32_MAX) return false;
    value = static_cast<uint32_t>(result);
    return true;
}

// The last "/"-separated element of a phone-side object name ("telecom/pb.vcf").
std::string LastPhoneElement(const std::string& name) {
    // find_last_of looks for either slash, so "telecom\pb.vcf" also gives "pb.vcf"; a name with no
    // slash comes back whole, and one ending in a slash gives an empty string.
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The local file a download writes to when no LOCAL is given, or empty when the
// command always names it.
std::string DefaultLocalName(const TCliCommand& command) {
    // Only the one-argument forms produce a name: "get x.txt" gives "x.txt", "pb telecom/pb.vcf"
    // gives "pb.vcf", and "rget 5 a.jpg JPEG" gives "a.jpg" (args[1], since args[0] is the
    // register number).
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    if ((verb == "get" || verb == "vcard" || verb == "msg") && args.size() == 1) return args[0];
    if (verb == "pb" && args.size() == 1) return LastPhoneElement(args[0]);
    if (verb == "rget" && args.size() == 3) return args[1];
    return std::string();
}

// Runs once per command, after the parser has filled at least the required number of arguments,
// which is why args[0] can be read here for rget, rrm and backup without a size check.
bool CheckCommand(const TCliCommand& command, std::string& error) {
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    // An argument given as "" is refused for every verb, before any check on its content.
    for (const std::string& arg : args) {
        if (arg.empty()) {
            error = verb + ": empty argument";
            return false;
        }
    }
    const std::string local = DefaultLocalName(command);
    // "get ../x.txt" with no LOCAL would write outside the working folder, so the user must name
    // LOCAL; the message quotes args[0].
    if (!local.empty() && !IsPlainLocalName(local)) {
        error = verb + " " + args[0] + ": give a LOCAL file name for this NAME";
        return false;
    }
    // Only reached when the object's last element is empty, for example "pb telecom/", which
    // leaves no file name to write to.
    if (verb == "pb" && args.size() == 1 && local.empty()) {
        error = "pb " + args[0] + ": give a LOCAL file name for this OBJECT";
        return false;
    }
    // "put photos/" has no last element, so there is no name to give the object on the phone.
    if ((verb == "put" || verb == "imgpush") && args.size() == 1 && LastLocalElement(args[0]).empty()) {
        error = verb + " " + args[0] + ": give the NAME to store it under";
        return false;
    }
    std::optional<uint32_t> registerNumber;
    // The register number is only validated here; RunProfileCommand parses it again later without
    // checking the result.
    if ((verb == "rget" || verb == "rrm") && !ParseRegisterNumber(args[0], registerNumber)) {
        error = verb + ": REGNO must be a number from 0 to 4294967295, or - for none";
        return false;
    }
    // Only the lowercase words are accepted.
    if (verb == "backup" && args[0] != "on" && args[0] != "off") {
        error = "backup takes on or off";
        return false;
    }
    return true;
}

// Standard error, as the main window's log would show it (only with -v).
class TCliLog {
public:
    // The switch is fixed for the whole run; every method below does nothing when it is off.
    explicit TCliLog(bool on) : on_(on) {}
    // Read by TCliProgress to learn that a log line may still be open when its first progress line
    // is drawn.
    bool On() const { return on_; }
    // LogText: no line break added.
    void Text(const std::string& text) const {
        // No line break, so the following Result call finishes the same line: "GET file x..." and
        // then the result text.
        if (on_) std::fputs(text.c_str(), stderr);
    }
    // LogResult: the result's text and a line break.
    void Result(OBEXResult code) const {
        // ResultLogText gives the same wording the Fail lines use.
        if (on_) std::fprintf(stderr, "%s\n", ResultLogText(code).c_str());
    }
    void Line(const std::string& text) const {
        if (on_) std::fprintf(stderr, "%s\n", text.c_str());
    }

private:
    bool on_;
};

// Counts every response code from Success to Accepted as success, so this depends on how the
// result values are ordered; Run continues to the next command only for these.
bool IsSuccess(OBEXResult code) {
    return code >= OBEXResponse_Success && code <= OBEXResponse_Accepted;
}

// The local file a command writes, or empty for a command that writes none.
std::string LocalTarget(const TCliCommand& command) {
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    if (verb == "get" || verb == "vcard" || verb == "msg") return args.size() > 1 ? args[1] : args[0];
    if (verb == "pb") return args.size() > 1 ? args[1] : LastPhoneElement(args[0]);
    if (verb == "rget") return args.size() > 3 ? args[3] : args[1];
    return std::string();
}

// The local file a command uploads, or empty.
std::string LocalSource(const TCliCommand& command) {
    // The file put and imgpush read; args[0] always exists for them because each requires one
    // argument.
    return command.verb == "put" || command.verb == "imgpush" ? command.args[0] : std::string();
}

// A file an upload is to send must open and give its first byte: a folder (which
// POSIX opens) or a file without read rights fails here, before its PUT begins.
OBEXResult CheckLocalReadable(const std::string& path) {
    std::unique_ptr<TOBEXStream> stream;
    // The UTF-8 argument is converted to UTF-16 for the local-file layer.
    const OBEXResult opened = OpenLocalFileRead(Utf8ToUtf16(path), stream);
    // An open failure is returned unchanged, so the failure line shows the layer's own result
    // text.
    if (opened != 0) return opened;
    uint8_t first = 0;
    // A negative size or a failed one-byte read maps to AccessDenied. An empty file reads 0 bytes,
    // which is not an error, so it passes; the stream is dropped on return and the upload opens
    // the file again.
    if (stream->Size() < 0 || stream->Read(&first, 1) < 0) return OBEXResult_AccessDenied;
    return 0;
}

// The progress line of a transfer on standard error, drawn over itself with "\r".
// Short transfers draw nothing; so does a run whose standard error is not a terminal.
class TCliProgress {
public:
    // Whether standard error is a terminal is fixed here; off-terminal, Update only records
    // numbers and Finish prints nothing.
    TCliProgress(bool terminal, const TCliLog& log) : terminal_(terminal), log_(log) {}

    // Called at the start of each Transfer, so a second transfer does not inherit the previous
    // one's width, drawn state or counts.
    void Start() {
        start_ = Clock::now();
        lastDraw_ = start_;
        drawn_ = false;
        width_ = 0;
        total_ = -1;
        done_ = 0;
    }
    // The numbers are recorded even when nothing is drawn, so Finish always has the latest count
    // to show.
    void Update(int64_t total, int64_t done) {
        total_ = total;
        done_ = done;
        if (!terminal_) return;
        const Clock::time_point now = Clock::now();
        // Nothing is drawn for the first 500 ms, then at most once every 200 ms; a transfer that
        // ends within 500 ms never draws, and Finish then prints nothing either.
        if (now - start_ < kFirstDraw || (drawn_ && now - lastDraw_ < kRedraw)) return;
        lastDraw_ = now;
        Draw(now);
    }
    // The final state stays on its own line once anything was drawn.
    void Finish() {
        // Returns early when nothing was drawn, so short or off-terminal transfers leave standard
        // error untouched.
        if (!drawn_) return;
        // Redraws with the final counts, since the last throttled draw may show an earlier count.
        Draw(Clock::now());
        std::fputs("\n", stderr);
        std::fflush(stderr);
        // Reset so a later Finish does not print a second line break.
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstDraw{500};
    static constexpr std::chrono::milliseconds kRedraw{200};

    // Builds the line from the recorded counts and the time since Start, pads it, and draws it
    // over the previous one.
    void Draw(Clock::time_point now) {
        // Whole milliseconds since Start; FormatTransferProgress works out the speed from them.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
        std::string line = FormatTransferProgress(done_, total_, static_cast<uint64_t>(elapsed));
        const size_t width = line.size();
        // A 40-character line followed by a 36-character one gets 4 spaces, so no characters of
        // the older line remain visible.
        if (width < width_) line.append(width_ - width, ' ');   // wipe what a longer line left
        // The unpadded width is kept, so padding is never carried forward into a wider later line.
        width_ = width;
        // -v left its log line open ("GET file x..."): the progress starts below it.
        if (!drawn_ && log_.On()) std::fputs("\n", stderr);
        // "\r" returns to the start of the line without a line break, so each draw overwrites the
        // last.
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    const bool terminal_;
    // A reference: the session's log must outlive this object, which holds because both are
    // members of the same TCliSession and log_ is declared first.
    const TCliLog& log_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    size_t width_ = 0;
    // -1 until the first Update supplies the transfer's total.
    int64_t total_ = -1;
    int64_t done_ = 0;
};

// The first line of the password file, CR/LF stripped.
OBEXResult ReadPasswordFile(const std::string& path, std::string& password) {
    std::unique_ptr<TOBEXStream> stream;
    // Same opening path as the upload check: the UTF-8 name is converted to UTF-16, and an open
    // failure is returned as is.
    const OBEXResult opened = OpenLocalFileRead(Utf8ToUtf16(path), stream);
    if (opened != 0) return opened;
    std::string text;
    uint8_t chunk[512];
    // Reads 512-byte chunks until end of file or until the size limit is reached, so a long file
    // is never read whole.
    while (text.size() < kPasswordFileLimit) {
        const int32_t got = stream->Read(chunk, sizeof chunk);
        // A read error becomes AccessDenied, and the password stays untouched.
        if (got < 0) return OBEXResult_AccessDenied;
        if (got == 0) break;
        text.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
    }
    // The first CR or LF ends the password; with neither, npos makes substr take the whole text.
    // "secret\r\nmore" gives "secret", and an empty file gives an empty password that still counts
    // as read.
    const size_t end = text.find_first_of("\r\n");
    password = text.substr(0, end);
    return 0;
}

bool WriteStandardOutput(const std::string& text) {
    // An empty text skips fwrite but is still flushed; a short write or a failed flush gives
    // false, which callers turn into AccessDenied.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return std::fflush(stdout) == 0;
}

bool WriteStandardOutput(const TMemoryStream& stream) {
    const std::vector<uint8_t>& data = stream.Data();
    size_t length = data.size();
    // The readers terminate the text with one zero byte; it is not part of the object.
    if (length > 0 && data[length - 1] == 0) --length;
    if (length > 0 && std::fwrite(data.data(), 1, length, stdout) != length) return false;
    return std::fflush(stdout) == 0;
}

// Holds one run's connection. Run picks the path: stack, infrared or cable listing without a link,
// or the upload check, Open and then each command in order through RunCommand, followed by the
// close-down.
class TCliSession {
public:
    // options and log are held by reference and must outlive the session; RunCli keeps both in
    // scope for the whole Run call.
    TCliSession(const TCliOptions& options, TCliLog& log, bool progressTerminal)
        : options_(options), log_(log), progress_(progressTerminal, log) {}

    // Exit status of the whole run.
    int Run();

private:
    OBEXResult Open();
    OBEXResult OpenTcpLink();
    OBEXResult OpenSerialLink(std::string& target);
    OBEXResult OpenBluetoothLink(std::string& target);
    OBEXResult ConnectLink(std::unique_ptr<TOBEXTransportBase> transport, const std::string& target);
    OBEXResult OpenInfraredLink(std::string& target);
    int RunInfraredCommands();
    OBEXResult OpenNokiaUsbLink(std::string& target);
    int ListNokiaCables();
    int RunBluetoothStackCommands();
    OBEXResult RunCommand(const TCliCommand& command);
    OBEXResult CheckUploadsBeforeConnecting();
    OBEXResult ListFolder(const TCliCommand& command);
    OBEXResult DeviceInfo(const TCliCommand& command);
    OBEXResult PushMessage(const TCliCommand& command);
    OBEXResult RunProfileCommand(const TCliCommand& command);
    // Runs one transfer with the progress line and the byte count of -v.
    template <typename TTransfer>
    OBEXResult Transfer(const TTransfer& transfer);
    void Fail(const std::string& what, OBEXResult code) const;

    // Read-only for the session; its command list is already validated by ParseCliArguments.
    const TCliOptions& options_;
    TCliLog& log_;
    TCliProgress progress_;
    // Declared before client_, so it is destroyed after it, since members are destroyed in reverse
    // order.
    std::unique_ptr<TBluetoothStack> bluetooth_;   // outlives the client and its transport
    TOBEXClient client_;
    // Constructed with client_, which must be declared above it so it is built first; swapping the
    // two lines would hand the folder an unconstructed client.
    TPhoneFolder folder_{client_};
    // Filled by Open from the password file and handed to the client in the authentication
    // callback.
    std::string password_;
    // Tells an empty password read from a file apart from having no password file at all.
    bool havePassword_ = false;
    // The last done count the progress callback saw, read after a transfer for the -v "N bytes"
    // line.
    int64_t bytesDone_ = 0;
};

// Printed whether or not -v is on: "vantrel-cli: WHAT: RESULT TEXT".
void TCliSession::Fail(const std::string& what, OBEXResult code) const {
    std::fprintf(stderr, "vantrel-cli: %s: %s\n", what.c_str(), ResultLogText(code).c_str());
}

// Resets the byte count and the progress line, runs the transfer with a callback that records each
// report, and closes the progress line whether the transfer succeeded or not.
template <typename TTransfer>
OBEXResult TCliSession::Transfer(const TTransfer& transfer) {
    bytesDone_ = 0;
    progress_.Start();
    // Captures this, so the callback must not be kept beyond the transfer call; the last two
    // parameters are ignored.
    const TOBEXProgressCallback callback = [this](int64_t total, int64_t done, int32_t, uint8_t) {
        bytesDone_ = done;
        progress_.Update(total, done);
        // Always continues, so the command line never cancels a transfer itself.
        return ProgressVerdict_Continue;
    };
    const OBEXResult result = transfer(callback);
    // Runs on failure too, so a drawn progress line always ends with a line break before the
    // failure text.
    progress_.Finish();
    return result;
}

// Uploads of files that exist before the run must be readable before the phone
// hears anything; a file an earlier command downloads is checked when its turn comes.
OBEXResult TCliSession::CheckUploadsBeforeConnecting() {
    // Goes through the commands in order, collecting each command's LocalTarget. In "get a.jpg put
    // a.jpg" the put is skipped here because get writes a.jpg first; "put a.jpg get a.jpg" checks
    // it. Names are compared as exact strings, so "./a.jpg" and "a.jpg" differ.
    std::vector<std::string> written;
    for (const TCliCommand& command : options_.commands) {
        const std::string source = LocalSource(command);
        if (!source.empty() && std::find(written.begin(), written.end(), source) == written.end()) {
            // The first unreadable source stops the run before any link is opened.
            const OBEXResult checked = CheckLocalReadable(source);
            if (checked != 0) {
                Fail(command.verb + " " + source, checked);
                return checked;
            }
        }
        const std::string target = LocalTarget(command);
        // Added after the source check, so only downloads by earlier commands excuse a source from
        // this check.
        if (!target.empty()) written.push_back(target);
    }
    return 0;
}

OBEXResult TCliSession::Open() {
    // The password file is read before any link is opened, so a missing file fails without
    // contacting the phone.
    if (!options_.passwordFile.empty()) {
        const OBEXResult read = ReadPasswordFile(options_.passwordFile, password_);
        if (read != 0) {
            Fail("password file " + options_.passwordFile, read);
            return read;
        }
        havePassword_ = true;
    }

    // Set before the link is built; the Bluetooth path also passes the service to its transport.
    client_.SetService(options_.service);
    // Called by the client when the phone answers CONNECT with a challenge.
    client_.OnAuthenticate = [this] {
        // Without a password file the prompt counts as cancelled: the CONNECT is
        // not repeated and the phone's 0xC1 stands.
        if (!havePassword_) return;
        // The user id is sent only when bit 0x01 of the challenge options is set and --user was
        // given, even as an empty string; otherwise only the password goes.
        if ((client_.ChallengeOptions() & 0x01) != 0 && options_.userIdGiven) {
            client_.SetUserId(options_.userId);
        }
        client_.SetPassword(password_);
    };

    // Starts as the --tcp address; each link opener rewrites it into the name used in the failure
    // line.
    std::string target = options_.address;
    // The parser allows exactly one link option for a phone run, so only one branch applies; with
    // no other link option, --tcp is the one used.
    OBEXResult result = !options_.irda.empty()      ? OpenInfraredLink(target)
                        : !options_.bluetooth.empty() ? OpenBluetoothLink(target)
                        : !options_.nokiaUsb.empty()  ? OpenNokiaUsbLink(target)
                        : options_.serial.empty()    ? OpenTcpLink()
                                                     : OpenSerialLink(target);
    // The -v Result line closes the open "Connecting to ..." line before the failure text.
    if (result != 0) {
        log_.Result(result);
        Fail("connect " + target, result);
        return result;
    }
    // Only an exact Success counts here, not the whole range IsSuccess accepts.
    result = client_.Connect(options_.packetSize, options_.who);
    log_.Result(result);
    if (result != OBEXResponse_Success) {
        Fail("connect " + target, result);
        return result;
    }
    // MaxPacketLength as the client reports it after CONNECT.
    log_.Line("Max packet size " + std::to_string(client_.MaxPacketLength()) + " bytes");
    return result;
}

OBEXResult TCliSession::OpenTcpLink() {
    // The raw pointer is taken before ownership moves to the client, and stays valid as long as
    // the client keeps this transport.
    auto transport = std::make_unique<TOBEXTransportTCP>(&client_);
    TOBEXTransportTCP* tcp = transport.get();
    client_.SetTransport(std::move(transport));
    // Seconds to milliseconds; the parser's upper bound of 86400 s gives 86400000, which fits 32
    // bits.
    client_.SetTimeout(options_.timeoutSeconds * 1000);
    log_.Text("Connecting to " + options_.address + " ...");
    const OBEXResult result = tcp->SetAddress(options_.address);
    // An address that does not parse is returned without any connect attempt.
    return result == 0 ? tcp->Connect() : result;
}

// The cable: find the port (probing for "auto"), then the maker's switch into
// OBEX mode. `target` names the port for the failure line.
OBEXResult TCliSession::OpenSerialLink(std::string& target) {
    uint8_t phoneType = 0;
    // The result is ignored because the parser already accepted --phone; with no --phone the plain
    // cable is used.
    CliPhoneType(options_.phone.empty() ? "plain" : options_.phone, phoneType);   // checked by the parser
    // Passes the helpers' progress lines to the -v log.
    const TCliLogLine logLine = [this](const std::string& line) { log_.Line(line); };
    TSerialCableSystem cables;
    int32_t comPort = 0;
    std::string error;
    // Preset to the option value; CliFindSerialPort takes target by reference and may replace it,
    // for example with the port auto found.
    target = options_.serial;
    if (!CliFindSerialPort(options_.serial, phoneType, logLine, cables, comPort, target, error)) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        // The helper's own text is printed, and every search failure maps to DeviceNotExist.
        return OBEXResult_DeviceNotExist;
    }
    log_.Text("Connecting to " + target + " ...");
    std::unique_ptr<TOBEXTransportBase> transport;
    const OBEXResult result = ConnectCliSerial(&client_, phoneType, cables, comPort,
                                               options_.timeoutSeconds * 1000, logLine, transport);
    // The transport is given to the client whatever the connect result was.
    client_.SetTransport(std::move(transport));
    client_.SetTimeout(options_.timeoutSeconds * 1000);
    return result;
}

// Over the stack's RFCOMM link: the stack finds the service's channel on the phone.
OBEXResult TCliSession::OpenBluetoothLink(std::string& target) {
    target = options_.bluetooth;
    std::string error;
    // Kept in bluetooth_ rather than a local, so the stack stays alive as long as the transport it
    // creates.
    bluetooth_ = CliBluetoothStack(options_, error);
    if (!bluetooth_) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        // With no stack there is nothing to connect through; the helper's error text has already
        // been printed.
        return OBEXResult_NotSupported;
    }
    TBluetoothAddress address = 0;
    // The parser accepted the address in one of these two forms, so one of them fills address
    // here.
    if (!ParseBluetoothAddressText(options_.bluetooth, address)) ParseTypedBluetoothAddress(options_.bluetooth, address);
    // The failure line shows the address as BluetoothAddressText formats it, not as it was typed.
    target = BluetoothAddressText(address);
    auto transport = bluetooth_->CreateTransport(&client_);
    if (!transport) return OBEXResult_NotSupported;
    transport->SetDeviceAddress(address);
    transport->SetService(options_.service);
    // Pointer taken before the move, as in OpenTcpLink, so Connect can be called after the client
    // owns the transport.
    TOBEXTransportBluetooth* link = transport.get();
    client_.SetTransport(std::move(transport));
    client_.SetTimeout(options_.timeoutSeconds * 1000);
    log_.Text("Connecting to " + target + " ...");
    return link->Connect();
}

// Hands the made link to the session and connects it.
OBEXResult TCliSession::ConnectLink(std::unique_ptr<TOBEXTransportBase> transport, const std::string& target) {
    TOBEXTransportBase* link = transport.get();
    client_.SetTransport(std::move(transport));
    client_.SetTimeout(options_.timeoutSeconds * 1000);
    log_.Text("Connecting to " + target + " ...");
    return link->Connect();
}

// Over infrared: a discovery round finds the device, the service is reached under
// its infrared name.
OBEXResult TCliSession::OpenInfraredLink(std::string& target) {
    std::string error;
    std::unique_ptr<TOBEXTransportBase> transport;
    // The helper fills transport, target and error; a non-zero result is returned unchanged after
    // its text is printed.
    const OBEXResult found = CliInfraredTransport(&client_, options_.irda, options_.service, transport, target, error);
    if (found != 0) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        return found;
    }
    return ConnectLink(std::move(transport), target);
}

// The Nokia USB cable the option names, through the cable driver.
OBEXResult TCliSession::OpenNokiaUsbLink(std::string& target) {
    // Preset so a failure while listing or choosing still names the option value.
    target = "Nokia USB cable " + options_.nokiaUsb;
    std::vector<TNokiaCableRecord> cables;
    std::string error;
    size_t index = 0;
    // Either the driver listing or the choice of cable failing gives DeviceNotExist.
    if (!CliNokiaCables(cables, error) || !CliChooseNokiaCable(options_.nokiaUsb, cables, index, error)) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        return OBEXResult_DeviceNotExist;
    }
    // The phone name from the cable record replaces the generic name when the record has one.
    target = cables[index].phoneName.empty() ? target : cables[index].phoneName;
    std::unique_ptr<TOBEXTransportBase> transport = CliNokiaUsbTransport(&client_, cables[index], options_.service);
    // A null transport, such as for a service the cable cannot reach, gives NotSupported.
    if (!transport) return OBEXResult_NotSupported;
    return ConnectLink(std::move(transport), target);
}

// No link is opened here. Each command's output is flushed before the next runs, so it appears
// ahead of any failure line, and the first failure ends the run with the helper's error text.
int TCliSession::RunInfraredCommands() {
    for (const TCliCommand& command : options_.commands) {
        std::string error;
        const OBEXResult result = RunInfraredCommand(command, error);
        std::fflush(stdout);
        if (result != 0) {
            std::fprintf(stderr, "vantrel-cli: %s: %s\n", command.verb.c_str(), error.c_str());
            return CliExit_Failure;
        }
    }
    return CliExit_Success;
}

// nokiacables: the cables and the driver's version; no connection is made.
int TCliSession::ListNokiaCables() {
    std::vector<TNokiaCableRecord> cables;
    std::string error;
    if (!CliNokiaCables(cables, error)) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        return CliExit_Failure;
    }
    std::string text;
    for (size_t i = 0; i < cables.size(); ++i) {
        // A cable with OBEX interfaces gets port 0; one without is asked for its modem port, for
        // the usb|COMn|- column.
        const uint16_t port = cables[i].obexCount > 0 ? 0 : CliNokiaModemPort(cables[i]);
        text += CliNokiaCableLine(i, cables[i], port) + "\n";
    }
    // "-" when the driver reports no version.
    text += "driver\t" + CliNokiaDriverVersion().value_or("-") + "\n";
    std::fputs(text.c_str(), stdout);
    // The exit status depends only on flushing; the listing was built whole and written with one
    // fputs.
    return std::fflush(stdout) == 0 ? CliExit_Success : CliExit_Failure;
}

// The commands that ask the stack, not a phone: no connection is made.
int TCliSession::RunBluetoothStackCommands() {
    std::string error;
    // One stack serves every command of the run and is kept in bluetooth_.
    bluetooth_ = CliBluetoothStack(options_, error);
    if (!bluetooth_) {
        std::fprintf(stderr, "vantrel-cli: %s\n", error.c_str());
        return CliExit_Failure;
    }
    for (const TCliCommand& command : options_.commands) {
        const OBEXResult result = RunBluetoothStackCommand(*bluetooth_, command);
        std::fflush(stdout);
        if (result != 0) {
            std::string what = command.verb;
            // The failure line repeats the command with its arguments, as Run's loop does.
            for (const std::string& arg : command.args) what += " " + arg;
            Fail(what, result);
            return CliExit_Failure;
        }
    }
    return CliExit_Success;
}

// Runs the basic file commands itself and passes every other verb to RunProfileCommand; each
// branch returns the result Run judges with IsSuccess.
OBEXResult TCliSession::RunCommand(const TCliCommand& command) {
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    if (verb == "ls") return ListFolder(command);
    if (verb == "cap") {
        TMemoryStream capability;
        const OBEXResult result = client_.GetCapability(capability);
        log_.Result(result);
        if (result != OBEXResponse_Success) return result;
        // The maker it names decides how later paths are entered.
        folder_.SetMaker(CapabilityManufacturer(capability.Data().data(), capability.Data().size()));
        // A failed write to standard output turns the phone's success into AccessDenied.
        return WriteStandardOutput(capability) ? result : OBEXResult_AccessDenied;
    }
    if (verb == "cd") {
        log_.Text("SETPATH to " + args[0] + " ...");
        // Enter goes level by level, or all at once for a Nokia, and returns to the starting
        // folder if a step fails.
        const OBEXResult result = folder_.Enter(Utf8ToUtf16(args[0]));
        log_.Result(result);
        return result;
    }
    if (verb == "mkdir") {
        const OBEXResult result = client_.CreateFolder(Utf8ToUtf16(args[0]), false);
        log_.Result(result);
        return result;
    }
    if (verb == "rm") {
        // No object info: a plain delete by name, unlike rrm, which passes register number
        // information.
        const OBEXResult result = client_.DeleteObject(Utf8ToUtf16(args[0]), nullptr);
        log_.Result(result);
        return result;
    }
    if (verb == "get") {
        const std::string& name = args[0];
        // The local file defaults to NAME, which CheckCommand already required to be a plain name
        // in that case.
        const std::string& local = args.size() > 1 ? args[1] : name;
        log_.Text("GET file " + name + "...");
        TOBEXObjectInfo info;
        const OBEXResult result = Transfer([&](const TOBEXProgressCallback& progress) {
            return client_.GetToFile(Utf8ToUtf16(name), Utf8ToUtf16(local), progress, &info);
        });
        log_.Result(result);
        // bytesDone_ holds the count from the last progress report of this transfer.
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    if (verb == "put") {
        const std::string& local = args[0];
        // With no NAME, the last element of the local path is used: "pics/a.jpg" is stored as
        // "a.jpg".
        const std::string name = args.size() > 1 ? args[1] : LastLocalElement(local);
        log_.Text("PUT file " + name + "...");
        // Checked again at its turn because CheckUploadsBeforeConnecting skips files that an
        // earlier command downloads.
        OBEXResult result = CheckLocalReadable(local);
        if (result == 0) {
            TOBEXObjectInfo info;
            result = Transfer([&](const TOBEXProgressCallback& progress) {
                return client_.PutFile(Utf8ToUtf16(local), Utf8ToUtf16(name), progress, &info);
            });
        }
        log_.Result(result);
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    return RunProfileCommand(command);
}

OBEXResult TCliSession::ListFolder(const TCliCommand& command) {
    log_.Text("Get folder listing...");
    if (command.xml) {
        // The phone's own text for the listing this service reads.
        TMemoryStream listing;
        // The listing text as the phone sent it, for the service in use.
        const OBEXResult result = GetFolderListingText(client_, listing);
        log_.Result(result);
        // Standard output is checked only on success; on failure nothing is written.
        if (result == OBEXResponse_Success && !WriteStandardOutput(listing)) return OBEXResult_AccessDenied;
        return result;
    }

    // The items read so far are kept even when the listing fails partway.
    const OBEXResult result = folder_.List();
    log_.Result(result);
    // A listing the reader gave up on still shows what it read before failing.
    // The count is of the lines printed: the parent-folder record has none.
    std::string text;
    size_t lines = 0;
    for (const TFolderListItem& item : folder_.Items()) {
        const std::string line = FormatListingLine(item);
        // An item that formats to an empty line, such as the parent-folder record, is neither
        // printed nor counted.
        if (line.empty()) continue;
        text += line + "\n";
        ++lines;
    }
    // Printed before the result is examined, so a failed listing still shows the entries read.
    if (!WriteStandardOutput(text)) return OBEXResult_AccessDenied;
    if (result == OBEXResponse_Success) log_.Line(std::to_string(lines) + " objects");
    return result;
}

OBEXResult TCliSession::DeviceInfo(const TCliCommand& command) {
    log_.Text("Get device info...");
    TMemoryStream text;
    // GetDeviceInfo tries the devinfo.txt locations and returns to the folder it started in.
    const OBEXResult result = folder_.GetDeviceInfo(text);
    log_.Result(result);
    if (result != OBEXResponse_Success) return result;
    if (command.raw) return WriteStandardOutput(text) ? result : OBEXResult_AccessDenied;
    std::vector<TPropertyNode> nodes;
    // The text is parsed into property nodes, then formatted as "Name: value" lines.
    ReadDeviceInfoTree(text.Data().data(), text.Data().size(), nodes);
    return WriteStandardOutput(FormatPropertyLines(nodes)) ? result : OBEXResult_AccessDenied;
}

OBEXResult TCliSession::PushMessage(const TCliCommand& command) {
    const std::vector<std::string>& args = command.args;
    // "msgpush outbox ..." enters "telecom/msg/outbox"; the folder word is passed to the phone
    // unchanged.
    const std::u16string folder = u"telecom/msg/" + Utf8ToUtf16(args[0]);
    log_.Text("SETPATH to " + Utf16ToUtf8(folder) + " ...");
    // Starts from the root whatever folder the session is in, and stays in the message folder
    // afterwards.
    OBEXResult result = folder_.EnterFromRoot(folder);
    log_.Result(result);
    // When the folder cannot be entered, no message is built or sent.
    if (result != OBEXResponse_Success) return result;
    TBMessage message;
    message.RecipientName = args[1];
    message.RecipientAddress = args[2];
    message.Type = command.messageType;
    message.TextUtf8 = args[3];
    message.Read = true;
    log_.Text("Sending message...");
    // Built before Transfer, so the lambda captures the finished object by reference.
    const std::string object = BuildBMessage(message);
    result = Transfer([&](const TOBEXProgressCallback& progress) { return client_.PushMessage(object, progress); });
    log_.Result(result);
    return result;
}

OBEXResult TCliSession::RunProfileCommand(const TCliCommand& command) {
    const std::string& verb = command.verb;
    const std::vector<std::string>& args = command.args;
    // Logs the result for -v and passes it on, so each branch can log and return in one
    // expression.
    auto logged = [this](OBEXResult result) {
        log_.Result(result);
        return result;
    };

    if (verb == "devinfo") return DeviceInfo(command);
    if (verb == "msgpush") return PushMessage(command);
    if (verb == "pb") {
        log_.Text("GET phonebook " + args[0] + "...");
        const std::string target = args.size() > 1 ? args[1] : LastPhoneElement(args[0]);
        // Not wrapped in Transfer, so there is no progress line and no byte count; the default
        // LOCAL is the last element of the object name.
        return logged(client_.GetPhonebookToFile(Utf8ToUtf16(args[0]), Utf8ToUtf16(target)));
    }
    if (verb == "vcard") {
        log_.Text("GET vCard " + args[0] + "...");
        const std::string target = args.size() > 1 ? args[1] : args[0];
        // As for pb, there is no progress line; the default LOCAL is the handle itself.
        return logged(client_.GetVCardToFile(Utf8ToUtf16(args[0]), Utf8ToUtf16(target)));
    }
    if (verb == "msg") {
        log_.Text("GET message " + args[0] + "...");
        const std::string target = args.size() > 1 ? args[1] : args[0];
        const OBEXResult result = logged(Transfer([&](const TOBEXProgressCallback& progress) {
            return client_.GetMessageToFile(Utf8ToUtf16(args[0]), Utf8ToUtf16(target), progress);
        }));
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    if (verb == "msgdel") {
        log_.Text("DELETE message " + args[0] + "...");
        // Sets the message's deleted status indicator to 1, as the usage text describes, rather
        // than sending a DELETE.
        return logged(client_.SetMessageStatus(Utf8ToUtf16(args[0]), MessageStatus_DeletedIndicator, 1));
    }
    if (verb == "imgpush") {
        // The default phone-side name is the local file's last element, as for put.
        const std::string name = args.size() > 1 ? args[1] : LastLocalElement(args[0]);
        log_.Text("PUT image " + name + "...");
        // Checked at its turn for the same reason as put.
        OBEXResult result = CheckLocalReadable(args[0]);
        if (result == 0) {
            result = Transfer([&](const TOBEXProgressCallback& progress) {
                return client_.PushImage(Utf8ToUtf16(args[0]), Utf8ToUtf16(name), progress);
            });
        }
        // Called only for its -v log line; result itself is returned below.
        logged(result);
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    if (verb == "scp" || verb == "smv") {
        const bool copy = verb == "scp";
        log_.Text((copy ? "Copy " : "Move ") + args[0] + " to " + args[1] + "...");
        const std::u16string source = Utf8ToUtf16(args[0]);
        const std::u16string destination = Utf8ToUtf16(args[1]);
        // The destination goes to the phone as typed; the usage text gives its relative and
        // absolute forms.
        return logged(copy ? client_.SiemensCopy(source, destination) : client_.SiemensMove(source, destination));
    }
    if (verb == "rget" || verb == "rrm") {
        TOBEXObjectInfo info;
        // "-" leaves RegisterNumber empty, for an object without one.
        ParseRegisterNumber(args[0], info.RegisterNumber);   // checked by the parser
        const std::u16string name = Utf8ToUtf16(args[1]);
        if (verb == "rrm") {
            log_.Text("DELETE " + args[1] + "...");
            return logged(client_.DeleteObject(name, &info));
        }
        // The TYPE is needed only for rget; rrm returned above without reading args[2], which it
        // does not have.
        info.Type = args[2];
        // The default LOCAL is NAME, which CheckCommand required to be a plain name in that case.
        const std::string target = args.size() > 3 ? args[3] : args[1];
        log_.Text("GET file " + args[1] + "...");
        const OBEXResult result = logged(Transfer([&](const TOBEXProgressCallback& progress) {
            return client_.GetToFile(name, Utf8ToUtf16(target), progress, &info);
        }));
        if (IsSuccess(result)) log_.Line(std::to_string(bytesDone_) + " bytes");
        return result;
    }
    if (verb == "backup") {
        const bool on = args[0] == "on";
        log_.Text(on ? "Starting backup/restore mode ..." : "Stopping backup/restore mode ...");
        // on or off is the only choice, because CheckCommand refused anything else.
        return logged(client_.NokiaBackupMode(on));
    }
    if (verb == "install40") {
        log_.Text("Install " + args[0] + "...");
        return logged(client_.NokiaInstallSeries40(Utf8ToUtf16(args[0])));
    }
    if (verb == "installcfg") {
        // Prints FOLDER\NAME for the log; the two parts go to the client separately.
        log_.Text("Install " + args[0] + "\\" + args[1] + "...");
        return logged(client_.NokiaInstallConfiguration(Utf8ToUtf16(args[0]), Utf8ToUtf16(args[1])));
    }
    return OBEXResult_InvalidParameter;   // the parser lets no other verb through
}

// The first command picks the path, since the parser forbids mixing command groups. Phone runs
// check uploads, connect, run commands until the first failure, and then close down.
int TCliSession::Run() {
    if (!options_.commands.empty() && IsInfraredCommand(options_.commands.front().verb)) return RunInfraredCommands();
    if (options_.listNokiaCables) return ListNokiaCables();
    if (!options_.commands.empty() && IsBluetoothStackCommand(options_.commands.front().verb))
        return RunBluetoothStackCommands();
    // Before Open, so an unreadable upload stops the run without contacting the phone.
    if (CheckUploadsBeforeConnecting() != 0) return CliExit_Failure;
    // Open has already printed its failure, and Run returns without the close-down below.
    if (Open() != OBEXResponse_Success) return CliExit_Failure;

    int status = CliExit_Success;
    bool linkDown = false;
    // Stops at the first command that fails; the remaining commands do not run.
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
        // The shorter time-out applies only to this last exchange.
        client_.SetTimeout(kDisconnectTimeoutMs);
        client_.Disconnect();
    }
    // The transport is closed even after a failed command; the null check covers a client that
    // never got one.
    if (client_.Transport() != nullptr) client_.Transport()->Disconnect();
    log_.Line("Disconnected");
    return status;
}

}  // namespace

const char* CliUsageText() { return kUsage; }

// VANTREL_VERSION_TEXT must expand to a string literal, because it is joined to the others by
// literal concatenation.
const char* CliVersionText() { return "vantrel-cli " VANTREL_VERSION_TEXT "\n"; }

// Options come first, up to the first word that is not one; then link rules are checked; then
// command words are grouped into TCliCommand entries against kVerbs, each checked by CheckCommand.
bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options, std::string& error) {
    size_t i = 0;
    // Takes the next word as the option's value by advancing the shared i, so the loop's own ++i
    // then moves past it; "--tcp" as the last word fails.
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
        // A word without a leading '-', or a lone "-", ends the options and is read as the first
        // command.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::string text;
        unsigned long number = 0;
        // Returns at once: words after --help are not checked, but an error in an earlier option
        // has already failed.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        } else if (arg == "--version") {
            options.version = true;
            return true;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "--tcp") {
            if (!value(arg, options.address)) return false;
        } else if (arg == "--serial") {
            if (!value(arg, options.serial)) return false;
        } else if (arg == "--bluetooth") {
            if (!value(arg, options.bluetooth)) return false;
            TBluetoothAddress address = 0;
            // Only validated here; OpenBluetoothLink parses the address again when connecting.
            if (!ParseBluetoothAddressText(options.bluetooth, address) &&
                !ParseTypedBluetoothAddress(options.bluetooth, address)) {
                error = "--bluetooth needs an address such as 00:12:37:01:aa:01";
                return false;
            }
        } else if (arg == "--stack") {
            if (!value(arg, options.stack)) return false;
            if (options.stack != "ms" && options.stack != "widcomm") {
                error = "unknown Bluetooth stack " + options.stack + " (ms, widcomm)";
                return false;
            }
        } else if (arg == "--nokia-usb") {
            if (!value(arg, options.nokiaUsb)) return false;
        } else if (arg == "--radio") {
            if (!value(arg, options.radioWorld)) return false;
        } else if (arg == "--irda") {
            if (!value(arg, options.irda)) return false;
            // An empty value would read as "not given" in the link count below.
            if (options.irda.empty()) {
                error = "--irda needs a device name or id";
                return false;
            }
        } else if (arg == "--phone") {
            if (!value(arg, options.phone)) return false;
            uint8_t phoneType = 0;
            if (!CliPhoneType(options.phone, phoneType)) {
                // CliPhoneMakers is joined into the message, so the list shown follows whatever
                // that helper accepts.
                error = "unknown phone " + options.phone + " (" + CliPhoneMakers + ")";
                return false;
            }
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
            // The packet size is bounded by OBEXMinMaxPacket and OBEXMaxPacket; the message states
            // that range as 255 to 65535.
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
            // Records that --user was given, so an empty id given on purpose is still sent.
            options.userIdGiven = true;
        } else if (arg == "--password-file") {
            if (!value(arg, options.passwordFile)) return false;
            // An empty name would read as no password file at all in Open.
            if (options.passwordFile.empty()) {
                error = "--password-file needs a file name";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }

    // nokiacables asks the cable driver, not a phone: alone, without a link.
    if (i < args.size() && args[i] == "nokiacables") {
        // nokiacables must be the last word, with no --tcp, --serial, --bluetooth or --nokia-usb.
        if (i + 1 != args.size() || !options.address.empty() || !options.serial.empty() ||
            !options.bluetooth.empty() || !options.nokiaUsb.empty()) {
            error = "nokiacables goes alone, without --tcp, --serial, --bluetooth or --nokia-usb";
            return false;
        }
        options.listNokiaCables = true;
        return true;
    }
    // Only the first command word decides these two groups; the per-command checks below keep
    // later words in the same group.
    const bool stackCommands = i < args.size() && IsBluetoothStackCommand(args[i]);
    const bool infraredList = i < args.size() && IsInfraredCommand(args[i]);
    // Counts the link options that have a non-empty value.
    const int links = (options.address.empty() ? 0 : 1) + (options.serial.empty() ? 0 : 1) +
                      (options.bluetooth.empty() ? 0 : 1) + (options.irda.empty() ? 0 : 1) +
                      (options.nokiaUsb.empty() ? 0 : 1);
    if (infraredList && (links > 0 || !options.stack.empty() || !options.radioWorld.empty())) {
        error = "irdevices needs no --tcp, --serial, --bluetooth, --irda, --nokia-usb, --stack or --radio";
        return false;
    }
    // A phone command needs one link; the stack and infrared groups are the only ones that may
    // have none.
    if (links == 0 && !stackCommands && !infraredList) {
        error = "--tcp ADDRESS is required, or --serial PORT for a cable, or --bluetooth ADDRESS";
        return false;
    }
    // A phone run needs exactly one link, and the stack commands take none.
    if (links > 1 || (links > 0 && stackCommands)) {
        error = stackCommands
                    ? "btdevices, btinquiry and btservices need no --tcp, --serial, --bluetooth, --irda or --nokia-usb"
                    : "give one of --tcp, --serial, --nokia-usb, --bluetooth and --irda";
        return false;
    }
    // --stack and --radio are refused unless the run talks to a Bluetooth phone or runs the stack
    // commands.
    if ((!options.stack.empty() || !options.radioWorld.empty()) && options.bluetooth.empty() && !stackCommands) {
        error = "--stack and --radio go with --bluetooth or the Bluetooth commands";
        return false;
    }
    // --phone only changes how a serial cable is switched, so it is refused without --serial.
    if (!options.phone.empty() && options.serial.empty()) {
        error = "--phone needs --serial";
        return false;
    }
    // Options alone are not a run: at least one command word must follow.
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
        // The flag is accepted only as the word straight after the verb, and only when the verb
        // has one.
        if (verb->flag != nullptr && i < args.size() && args[i] == verb->flag) {
            ++i;
            if (command.verb == "ls") {
                command.xml = true;
            } else if (command.verb == "devinfo") {
                command.raw = true;
            } else {   // msgpush --type
                // "msgpush --type" with nothing after it fails here, before the required arguments
                // are counted.
                if (i >= args.size()) {
                    error = "--type needs a value";
                    return false;
                }
                bool known = false;
                for (const TMessageTypeName& entry : kMessageTypes) {
                    // Case is ignored, so "sms_gsm" selects SMS_GSM.
                    if (EqualIgnoringCase(args[i], entry.name)) {
                        command.messageType = entry.type;
                        known = true;
                    }
                }
                if (!known) {
                    error = "unknown message type " + args[i] + " (SMS_GSM, SMS_CDMA, MMS, EMAIL)";
                    return false;
                }
                ++i;
            }
        }
        // Required arguments are taken whatever they are, so "cd ls" changes into a folder named
        // ls.
        for (int n = 0; n < verb->required; ++n, ++i) {
            if (i >= args.size()) {
                error = command.verb + " needs an argument";
                return false;
            }
            command.args.push_back(args[i]);
        }
        // Optional arguments end at the first verb name; "get a ls" runs ls next, and "./ls" is
        // how a local file named ls is given.
        for (int n = 0; n < verb->optional && i < args.size() && FindVerb(args[i]) == nullptr; ++n, ++i) {
            command.args.push_back(args[i]);
        }
        // Every command must belong to the same group as the first one, so irdevices and phone
        // commands never mix.
        if (IsInfraredCommand(command.verb) != infraredList) {
            error = "irdevices does not mix with other commands";
            return false;
        }
        if (IsBluetoothStackCommand(command.verb) != stackCommands) {
            error = "the Bluetooth commands (btdevices, btinquiry, btservices) do not mix with phone commands";
            return false;
        }
        // The command is stored only after its arguments pass CheckCommand, so Run sees only
        // checked commands.
        if (!CheckCommand(command, error)) return false;
        options.commands.push_back(std::move(command));
    }
    return true;
}

int RunCli(const std::vector<std::string>& args) {
    TCliOptions options;
    std::string error;
    if (!ParseCliArguments(args, options, error)) {
        std::fprintf(stderr, "vantrel-cli: %s\nvantrel-cli --help lists the commands and options.\n",
                     error.c_str());
        // A command-line mistake gives the usage exit status, before anything is opened or sent.
        return CliExit_Usage;
    }
    // Help is checked before version; the parser returns at whichever of the two came first.
    if (options.help) {
        std::fputs(kUsage, stdout);
        return CliExit_Success;
    }
    if (options.version) {
        std::fputs(CliVersionText(), stdout);
        return CliExit_Success;
    }
    TCliLog log(options.verbose);
    // Whether standard error is a terminal decides whether transfers draw a progress line.
    TCliSession session(options, log, StandardErrorIsTerminal());
    return session.Run();
}
