// vantrel-cli's command line: usage errors end with 2 before anything is sent, and
// connection failures end with 1 and the log's text for them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"
#include "vantrel_version.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

// Each test runs once for every CLI that AvailableClis reports, and each run gets a fresh scratch
// folder as its working directory, so a test can check afterwards that no file was written there.
class CliCommandLine : public ::testing::TestWithParam<CliKind> {
protected:
    // The ASSERT stops the test early when the scratch folder has no path, because every later
    // check about files written or not written relies on that folder.
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("local");
        ASSERT_FALSE(local_->Path().empty());
    }
    // The CLI runs with the scratch folder as its working directory and with the limit of 120
    // passed on to RunCli; the caller gives the whole argument list, so there are no default
    // options.
    ProcessResult Run(const std::vector<std::string>& args) {
        return e2e::RunCli(GetParam(), local_->Path(), args, 120);
    }
    std::unique_ptr<e2e::ScratchDir> local_;
};

// An rfind at position 0 that returns 0 checks that the output starts with the synopsis line, not
// that the line appears somewhere in it.
TEST_P(CliCommandLine, HelpPrintsTheUsage) {
    const ProcessResult r = Run({"--help"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("vantrel-cli [options] COMMAND [ARGS] [COMMAND [ARGS]]...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--password-file FILE"), std::string::npos);
    // Every command is documented, each at the start of its own line.
    for (const char* command : {"ls", "cd", "mkdir", "get", "put", "rm", "cap", "devinfo", "pb", "vcard", "msg",
                                "msgdel", "msgpush", "imgpush", "scp", "smv", "rget", "rrm", "backup", "install40",
                                "installcfg", "nokiacables"}) {
        // The leading "\n  " ties the match to the start of an indented line, and the trailing
        // space stops "msg" from matching inside "msgdel" or "msgpush".
        EXPECT_NE(r.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
}

// Usage errors must exit with 2, print a message that starts with the program prefix, and print
// nothing on standard output.
TEST_P(CliCommandLine, UsageErrorsExitWithTwo) {
    // The port is refused, so a line that slipped through would fail with 1, not 2.
    e2e::RefusingPort refusing;
    // A refused port keeps the test from ever reaching a real phone, and refusal maps to exit 1,
    // so a case that wrongly passed the parser would show up as 1.
    const std::string address = e2e::LoopbackAddress("127.0.0.1", refusing.Port());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "--tcp ADDRESS is required"},
        {{"ls"}, "--tcp ADDRESS is required"},
        {{"--tcp", address}, "no command given"},
        {{"--tcp"}, "--tcp needs a value"},
        {{"--tcp", address, "dir"}, "unknown command dir"},
        {{"--tcp", address, "--password", "x", "ls"}, "unknown option --password"},
        {{"--tcp", address, "--service", "fax", "ls"}, "unknown service fax"},
        {{"--tcp", address, "--packet-size", "254", "ls"}, "--packet-size"},
        {{"--tcp", address, "--packet-size", "65536", "ls"}, "--packet-size"},
        {{"--tcp", address, "--packet-size", "12k", "ls"}, "--packet-size"},
        {{"--tcp", address, "--timeout", "0", "ls"}, "--timeout"},
        {{"--tcp", address, "cd"}, "cd needs an argument"},
        {{"--tcp", address, "ls", "mkdir"}, "mkdir needs an argument"},
        {{"--tcp", address, "rm", ""}, "empty argument"},
        // With no LOCAL the phone-side NAME becomes a local file name: only a plain one.
        {{"--tcp", address, "get", "../escape.txt"}, "give a LOCAL file name"},
        {{"--tcp", address, "get", "sub/inner.txt"}, "give a LOCAL file name"},
        {{"--tcp", address, "get", "/etc/passwd"}, "give a LOCAL file name"},
        {{"--tcp", address, "get", ".."}, "give a LOCAL file name"},
        {{"--tcp", address, "get", "a\\b.txt"}, "give a LOCAL file name"},
        {{"--tcp", address, "put", "folder/"}, "give the NAME"},
        {{"--tcp", address, "imgpush", "pictures/"}, "give the NAME"},
        // The phone-side names of downloads follow the same rule.
        {{"--tcp", address, "vcard", "../1.vcf"}, "give a LOCAL file name"},
        {{"--tcp", address, "msg", ".."}, "give a LOCAL file name"},
        {{"--tcp", address, "pb", "telecom/"}, "give a LOCAL file name"},
        {{"--tcp", address, "rget", "2", "a/b.vcf", "text/x-vcard"}, "give a LOCAL file name"},
        {{"--tcp", address, "rget", "two", "a.vcf", "text/x-vcard"}, "REGNO must be a number"},
        {{"--tcp", address, "rrm", "4294967296", "a.vcf"}, "REGNO must be a number"},
        {{"--tcp", address, "backup", "maybe"}, "backup takes on or off"},
        {{"--tcp", address, "msgpush", "outbox", "Name", "+1"}, "msgpush needs an argument"},
        {{"--tcp", address, "msgpush", "--type", "fax", "outbox", "N", "+1", "t"}, "unknown message type fax"},
        {{"--tcp", address, "msgpush", "--type"}, "--type needs a value"},
        {{"--tcp", address, "scp", "a.txt"}, "scp needs an argument"},
        {{"--tcp", address, "installcfg", "E:\\Installs"}, "installcfg needs an argument"},
        {{"--nokia-usb"}, "--nokia-usb needs a value"},
        {{"--nokia-usb", "1", "--tcp", address, "ls"}, "give one of"},
        {{"--tcp", address, "nokiacables"}, "nokiacables goes alone"},
        {{"nokiacables", "ls"}, "nokiacables goes alone"},
    };
    // Each case's arguments are quoted in the trace so that an empty argument shows as '' when a
    // check fails.
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += "'" + a + "' ";
        SCOPED_TRACE(trace);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err.rfind("vantrel-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // After every case has run, the folder must still be empty; for example, "get ../escape.txt"
    // must not have created any file, here or beside it.
    EXPECT_EQ(e2e::ListFolder(local_->Path()), std::vector<std::string>{});
}

// Each of the three argument lists must give exactly two lines on standard error: the prefixed
// message, then the fixed pointer to --help.
TEST_P(CliCommandLine, AUsageErrorIsOneLineAndAPointerToTheHelp) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--tcp", "127.0.0.1:1", "dir"}, {"--tcp", "127.0.0.1:1", "--bogus", "ls"}}) {
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        const std::vector<std::string> lines = e2e::Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("vantrel-cli: ", 0), 0u) << r.err;
        EXPECT_EQ(lines[1], "vantrel-cli --help lists the commands and options.");
        EXPECT_EQ(r.out, "");
    }
}

// The expected output is built from VANTREL_VERSION_TEXT, so it follows the version in the build
// rather than a fixed string.
TEST_P(CliCommandLine, VersionPrintsTheProjectVersion) {
    const ProcessResult r = Run({"--version"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, std::string("vantrel-cli ") + VANTREL_VERSION_TEXT + "\n");
    EXPECT_EQ(r.err, "");
    // The version ends the parsing like --help: nothing else is needed or run.
    EXPECT_EQ(Run({"--version", "ls"}).out, r.out);
}

// The help must not contain words that look like function names, yet it must still mention
// --version.
TEST_P(CliCommandLine, TheHelpNamesNoInternalFunctions) {
    const ProcessResult r = Run({"--help"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // A word such as "ResultLogText" or "GetToFile" is the engine's, not the user's.
    const std::regex internal("\\b[A-Z][a-z]+[A-Z][A-Za-z]*\\b");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(r.out, found, internal)) << found.str();
    EXPECT_NE(r.out.find("--version"), std::string::npos);
}

// Failures that happen after parsing must exit with 1 and contain the same text that ResultLogText
// gives for the expected result code.
TEST_P(CliCommandLine, ConnectFailuresExitWithOneAndTheLogText) {
    e2e::RefusingPort refusing;
    const std::string refused = e2e::LoopbackAddress("127.0.0.1", refusing.Port());
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"--tcp", refused, "ls"}, ResultLogText(OBEXResult_ServiceNotExist)},   // refused: "service does not exist"
        {{"--tcp", "127.0.0.1:99999", "ls"}, ResultLogText(OBEXResult_InvalidAddress)},
        {{"--tcp", "[127.0.0.1]:650", "ls"}, ResultLogText(OBEXResult_InvalidAddress)},
        {{"--tcp", refused, "--password-file", "missing.txt", "ls"}, ResultLogText(-2)},
        // No Nokia USB cable here (and none on Linux): the device does not exist.
        {{"--nokia-usb", "1", "ls"}, ResultLogText(OBEXResult_DeviceNotExist)},
        {{"--nokia-usb", "auto", "ls"}, ResultLogText(OBEXResult_DeviceNotExist)},
    };
    // Every case has at least two arguments, so args[1] always exists; it names the address, or
    // the value given after --nokia-usb.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find(c.text), std::string::npos) << "want '" << c.text << "'\n" << r.err;
    }
}

// The test names get a suffix from each CLI's name, so the runs for the native CLI and the Windows
// CLI can be told apart in the report.
std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

// One instantiation is made for each entry that AvailableClis returns; if that list is empty, no
// CliCommandLine test runs at all.
INSTANTIATE_TEST_SUITE_P(Cli, CliCommandLine, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

}  // namespace
