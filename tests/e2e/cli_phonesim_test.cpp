// vantrel-cli against the simulated phone: OBEX authentication, and a hostile
// phone (cut, silent, malformed). Every failure must be a clear exit 1 with a
// result text, never a crash or a hang, and must leave the user's files alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

// Short, so the faults that end in a time-out end soon.
constexpr const char* kTimeoutSeconds = "2";
// A run that ends in a time-out must end within it plus process start-up
// (Wine takes a few seconds); anything longer waited on something unbounded.
constexpr double kBoundedSeconds = 15.0;

// The log text the CLI shows for a result. Codes without a text of their own show
// "failed, " and the system's message, which differs between the two builds.
std::string LogTextOn(const CliKind& cli, OBEXResult code) {
    const std::string text = ResultLogText(code);
    const std::string systemText = "failed, ";
    if (cli.windows && text.rfind(systemText, 0) == 0) return systemText;
    return text;
}

class PhonesimCli : public ::testing::TestWithParam<CliKind> {
protected:
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("local");
        phone_ = std::make_unique<e2e::ScratchDir>("phone");
        ASSERT_FALSE(local_->Path().empty());
        ASSERT_FALSE(phone_->Path().empty());
        big_ = e2e::RandomBytes(200000, 77);
        e2e::WriteFile(phone_->Path() + "/big.bin", big_);
    }

    // Empty on success.
    std::string StartPhone(const std::vector<std::string>& options) {
        sim_ = std::make_unique<e2e::PhonesimPeer>();
        return sim_->Start(phone_->Path(), options);
    }

    ProcessResult Run(const std::vector<std::string>& args, const std::string& host = "127.0.0.1") {
        std::vector<std::string> all = {"--tcp", e2e::LoopbackAddress(host, sim_->Port()), "--timeout",
                                        kTimeoutSeconds};
        all.insert(all.end(), args.begin(), args.end());
        return e2e::RunCli(GetParam(), local_->Path(), all, 120);
    }

    std::unique_ptr<e2e::ScratchDir> local_;
    std::unique_ptr<e2e::ScratchDir> phone_;
    std::unique_ptr<e2e::PhonesimPeer> sim_;
    std::vector<uint8_t> big_;
};

TEST_P(PhonesimCli, AuthenticatesWithThePasswordFileOnly) {
    const std::string secret = "s3cret-Pass";
    e2e::WriteText(local_->Path() + "/right.txt", secret + "\r\n");
    e2e::WriteText(local_->Path() + "/wrong.txt", "not-the-password\n");
    // The phone's own password file lives outside the folder it serves.
    e2e::ScratchDir secrets("secret");
    const std::string phonePassword = secrets / "phone.pw";
    e2e::WriteText(phonePassword, secret + "\n");

    struct Case {
        const char* what;
        std::vector<std::string> phoneOptions;
        std::vector<std::string> cliOptions;
        int exitCode;
    } cases[] = {
        {"right password", {"--password-file", phonePassword}, {"--password-file", "right.txt"}, 0},
        {"wrong password", {"--password-file", phonePassword}, {"--password-file", "wrong.txt"}, 1},
        {"no password file: the prompt counts as cancelled", {"--password-file", phonePassword}, {}, 1},
        {"user id asked and given",
         {"--password-file", phonePassword, "--user-id", "alice"},
         {"--user", "alice", "--password-file", "right.txt"},
         0},
        {"user id asked, another given",
         {"--password-file", phonePassword, "--user-id", "alice"},
         {"--user", "mallory", "--password-file", "right.txt"},
         1},
        {"user id asked, none given",
         {"--password-file", phonePassword, "--user-id", "alice"},
         {"--password-file", "right.txt"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(StartPhone(c.phoneOptions), "");
        std::vector<std::string> args = c.cliOptions;
        args.insert(args.end(), {"-v", "get", "big.bin", "got.bin"});
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r) << sim_->Log();
        if (c.exitCode == 0) {
            std::vector<uint8_t> got;
            EXPECT_TRUE(e2e::ReadFile(local_->Path() + "/got.bin", got) && got == big_);
        } else {
            EXPECT_NE(r.err.find("vantrel-cli: connect"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(ResultLogText(0xC1)), std::string::npos) << r.err;
            EXPECT_FALSE(e2e::FileExists(local_->Path() + "/got.bin"));
        }
        // -v shows the log, never the password.
        EXPECT_EQ(r.err.find(secret), std::string::npos);
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        std::filesystem::remove(local_->Path() + "/got.bin");
        sim_->Stop();
    }
}

TEST_P(PhonesimCli, HostilePhoneFailsCleanlyAndKeepsTheLocalFile) {
    const std::string keep = "precious local content\n";
    const OBEXResult failed = -1;   // the link failed: "connection error"
    struct Case {
        std::string fault;
        OBEXResult expected;   // its log text must be on standard error
    } cases[] = {
        // The control: the same get with no fault succeeds and replaces the file.
        {"", 0xA0},
        {"drop-after=50000", failed},       // closed in the middle of the body
        {"silent-after=50000", failed},     // half a packet, then nothing: the time-out
        {"silent-after=1", failed},         // silent inside the CONNECT answer
        {"bad-length=0", failed},           // length fields below 3 cannot be a packet
        {"bad-length=1", failed},
        {"bad-length=2", failed},
        // A CONNECT answer that cannot be taken as it is: the length is wrong for it.
        {"short-connect", -1106},     // a success too short to hold its fields
        {"connect-max=100", -1106},   // below the smallest packet OBEX allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault.empty() ? "no fault" : c.fault);
        ASSERT_EQ(StartPhone(c.fault.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"--fault", c.fault}),
                  "");
        e2e::WriteText(local_->Path() + "/target.bin", keep);

        const ProcessResult r = Run({"get", "big.bin", "target.bin"});
        EXPECT_FALSE(r.killedByWatchdog) << Describe(r);
        EXPECT_EQ(r.signal, 0) << Describe(r);
        EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
        std::vector<uint8_t> after;
        ASSERT_TRUE(e2e::ReadFile(local_->Path() + "/target.bin", after));
        if (c.fault.empty()) {
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_TRUE(after == big_);
        } else {
            EXPECT_EQ(r.exitCode, 1) << Describe(r) << sim_->Log();
            EXPECT_NE(r.err.find(LogTextOn(GetParam(), c.expected)), std::string::npos) << Describe(r);
            EXPECT_EQ(std::string(after.begin(), after.end()), keep);
        }
        // No half-written temporary is left beside it.
        EXPECT_EQ(e2e::ListFolder(local_->Path()), std::vector<std::string>{"target.bin"});
        sim_->Stop();
    }
}

TEST_P(PhonesimCli, StrictPhoneAcceptsEveryRequestOfASession) {
    // The simulated phone answers any request that breaks the OBEX rules with
    // 0xC0 and logs it; a whole session at several packet sizes must pass clean.
    const std::vector<uint8_t> data = e2e::RandomBytes(70000, 5);
    e2e::WriteFile(local_->Path() + "/data.bin", data);
    e2e::WriteFile(local_->Path() + "/empty.bin", {});
    const std::string who = "vantrel e2e";
    std::string whoHex;
    for (unsigned char c : who) {
        const char* digits = "0123456789abcdef";
        whoHex += digits[c >> 4];
        whoHex += digits[c & 15];
    }
    struct Case {
        std::string packetSize;   // offered by the CLI
        std::string phoneMax;     // offered by the phone
        std::string negotiated;
    } cases[] = {
        {"255", "32767", "255"},        // the smallest packet: many continuations
        {"65535", "4096", "4096"},      // the phone's smaller size wins
        {"65535", "65535", "65535"},    // the largest the length field allows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("packet size " + c.packetSize + ", phone " + c.phoneMax);
        std::filesystem::remove_all(phone_->Path() + "/Fotos ü");
        ASSERT_EQ(StartPhone({"--max-packet", c.phoneMax}), "");
        const ProcessResult r =
            Run({"-v", "--packet-size", c.packetSize, "--who", who, "mkdir", "Fotos ü", "cd", "Fotos ü", "put",
                 "data.bin", "put", "empty.bin", "ls", "get", "data.bin", "back.bin", "rm", "empty.bin", "cd", "..",
                 "cap", "ls"});
        const std::string log = sim_->Log();
        ASSERT_EQ(r.exitCode, 0) << Describe(r) << log;
        EXPECT_EQ(log.find("bad request"), std::string::npos) << log;
        EXPECT_NE(log.find("maxpkt=" + c.packetSize + " Target="), std::string::npos) << log;
        EXPECT_NE(log.find("Who=" + whoHex), std::string::npos) << log;
        EXPECT_NE(r.err.find("Max packet size " + c.negotiated + " bytes\n"), std::string::npos) << r.err;

        std::vector<uint8_t> stored;
        ASSERT_TRUE(e2e::ReadFile(phone_->Path() + "/Fotos ü/data.bin", stored));
        EXPECT_TRUE(stored == data);
        EXPECT_FALSE(e2e::FileExists(phone_->Path() + "/Fotos ü/empty.bin"));
        std::vector<uint8_t> back;
        ASSERT_TRUE(e2e::ReadFile(local_->Path() + "/back.bin", back));
        EXPECT_TRUE(back == data);
        // The listings and the capability object went to standard output in order.
        const size_t inside = r.out.find("\tdata.bin\n");
        const size_t capability = r.out.find("<Capability");
        const size_t root = r.out.find("\tFotos ü\n");
        EXPECT_NE(inside, std::string::npos) << r.out;
        EXPECT_NE(capability, std::string::npos) << r.out;
        EXPECT_NE(root, std::string::npos) << r.out;
        EXPECT_TRUE(inside < capability && capability < root) << r.out;
        sim_->Stop();
    }
}

TEST_P(PhonesimCli, PushesToObjectPush) {
    ASSERT_EQ(StartPhone({}), "");
    const std::vector<uint8_t> card = e2e::RandomBytes(3000, 9);
    e2e::WriteFile(local_->Path() + "/card.vcf", card);
    const ProcessResult r = Run({"--service", "opp", "put", "card.vcf"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    std::vector<uint8_t> stored;
    ASSERT_TRUE(e2e::ReadFile(phone_->Path() + "/card.vcf", stored));
    EXPECT_TRUE(stored == card);
    // Object Push keeps no folders to list: only its default business card may be
    // asked for by Type alone.
    const ProcessResult listing = Run({"--service", "opp", "ls"});
    EXPECT_EQ(listing.exitCode, 1) << Describe(listing);
    EXPECT_NE(listing.err.find("vantrel-cli: ls: " + ResultLogText(0xC3)), std::string::npos) << listing.err;
    EXPECT_EQ(listing.out, "");
}

TEST_P(PhonesimCli, ConnectsByNameAndOverIpv6) {
    ASSERT_EQ(StartPhone({}), "");
    struct Case {
        std::string address;
    } cases[] = {
        {"localhost:" + std::to_string(sim_->Port())},
        {"[::1]:" + std::to_string(sim_->Port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ProcessResult r = e2e::RunCli(GetParam(), local_->Path(),
                                            {"--tcp", c.address, "--timeout", "10", "get", "big.bin"}, 120);
        ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
        std::vector<uint8_t> got;
        EXPECT_TRUE(e2e::ReadFile(local_->Path() + "/big.bin", got) && got == big_);
        std::filesystem::remove(local_->Path() + "/big.bin");
    }
}

std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Phonesim, PhonesimCli, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

}  // namespace
