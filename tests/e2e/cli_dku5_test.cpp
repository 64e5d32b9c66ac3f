// vantrel-cli over a Nokia DKU-5 cable: phonesim plays the Nokia on a pty
// (AT*NOKIAFBUS, FBUS, the PhoNet channel, OBEX inside). The native CLI opens
// the pty by its link path; the Windows CLI opens a COM port of the Wine prefix
// mapped to the same link. Listing, downloads and uploads of 0, 1 and many
// packets must be byte-identical; a phone that hangs up mid-transfer must end in
// a clear failure that leaves the local file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/cable_phone.h"
#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

constexpr const char* kTimeoutSeconds = "3";
constexpr double kBoundedSeconds = 40.0;

class Dku5Cli : public e2e::TCableCliTest {
protected:
    Dku5Cli() : TCableCliTest("nokia-dku5", "nokia-dku5") {}

    ProcessResult Run(const std::vector<std::string>& commands) {
        return TCableCliTest::Run(commands, kTimeoutSeconds, 240);
    }

    std::string LogText(OBEXResult code) const {
        const std::string text = ResultLogText(code);
        // Codes without a text of their own show the system's message, which
        // differs between the builds.
        if (GetParam().windows && text.rfind("failed, ", 0) == 0) return "failed, ";
        return text;
    }
};

TEST_P(Dku5Cli, ListGetAndPutByteIdenticalAtZeroOneAndManyPackets) {
    struct Size {
        const char* name;
        size_t bytes;
    } sizes[] = {
        {"empty", 0},        // no body at all
        {"one", 1000},       // one packet each way
        {"many", 150000},    // several packets, each over several PhoNet messages
    };
    std::vector<std::string> commands = {"ls"};
    for (const Size& s : sizes) {
        e2e::WriteFile(phoneRoot_->Path() + "/" + s.name + ".bin", e2e::RandomBytes(s.bytes, s.bytes + 1));
        e2e::WriteFile(local_->Path() + "/up-" + s.name + ".bin", e2e::RandomBytes(s.bytes, s.bytes + 2));
        commands.insert(commands.end(), {"get", std::string(s.name) + ".bin", std::string("got-") + s.name + ".bin"});
        commands.insert(commands.end(), {"put", std::string("up-") + s.name + ".bin"});
    }
    ASSERT_EQ(StartPhone(), "");
    const ProcessResult r = Run(commands);
    EXPECT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
    EXPECT_NE(r.err.find("Nokia mobile phone: Nokia DKU-5, OBEX mode"), std::string::npos) << r.err;
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.name);
        const std::string line = e2e::ListingLine(r.out, std::string(s.name) + ".bin");
        EXPECT_NE(line.find("\t" + std::to_string(s.bytes) + "\t"), std::string::npos) << r.out;
        std::vector<uint8_t> got, stored;
        EXPECT_TRUE(e2e::ReadFile(local_->Path() + "/got-" + s.name + ".bin", got));
        EXPECT_EQ(got, e2e::RandomBytes(s.bytes, s.bytes + 1)) << got.size();
        EXPECT_TRUE(e2e::ReadFile(phoneRoot_->Path() + "/up-" + s.name + ".bin", stored));
        EXPECT_EQ(stored, e2e::RandomBytes(s.bytes, s.bytes + 2)) << stored.size();
    }
    // The phone found nothing wrong with any frame it was sent.
    EXPECT_EQ(phone_->Log().find("bad FBUS frame"), std::string::npos) << phone_->Log();
}

TEST_P(Dku5Cli, PhoneGoneMidTransferFailsAndKeepsTheLocalFile) {
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        const char* failing;
    } cases[] = {
        {"get", {"get", "big.bin", "target.bin"}, "vantrel-cli: get big.bin target.bin: "},
        {"put", {"put", "upload.bin"}, "vantrel-cli: put upload.bin: "},
    };
    e2e::WriteFile(phoneRoot_->Path() + "/big.bin", e2e::RandomBytes(150000, 21));
    e2e::WriteFile(local_->Path() + "/upload.bin", e2e::RandomBytes(150000, 22));
    const std::string keep = "precious local content\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::WriteText(local_->Path() + "/target.bin", keep);
        ASSERT_EQ(StartPhone({"--fault", "hangup-after=60000"}), "");
        const ProcessResult r = Run(c.commands);
        EXPECT_EQ(r.exitCode, 1) << Describe(r) << phone_->Log();
        EXPECT_FALSE(r.killedByWatchdog);
        EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
        EXPECT_NE(r.err.find(c.failing), std::string::npos) << r.err;
        EXPECT_EQ(e2e::ReadText(local_->Path() + "/target.bin"), keep);
        // Nothing half-written is left beside the files.
        EXPECT_EQ(e2e::ListFolder(local_->Path()), (std::vector<std::string>{"target.bin", "upload.bin"}));
        phone_->Stop();
    }
}

TEST_P(Dku5Cli, PhoneThatDoesNotSwitchFailsWithinItsTimeOut) {
    // A phone that never answers the AT switch: no phone, no system error.
    phone_ = std::make_unique<e2e::TCablePhone>();
    ASSERT_EQ(phone_->Start(phoneRoot_->Path(), link_, {"--cable", "silent"}), "");
    const ProcessResult r = Run({"ls"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: connect " + port_ + ": " + LogText(OBEXResult_SwitchFailed)),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Clis, Dku5Cli, ::testing::ValuesIn(e2e::AvailableClis()),
                         [](const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; });

}  // namespace
