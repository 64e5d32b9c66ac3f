// vantrel-cli over a cable: phonesim plays each maker's phone on a pty. The
// native CLI opens the pty by its link path; the Windows CLI opens COMn, which
// tools/wine-com-map points at the same link. Detection, the switch into OBEX
// mode and transfers must work for every maker; a silent phone and a phone that
// goes away mid-transfer must end in a clear failure that leaves local files alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cable_phone.h"
#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;
using e2e::TCablePhone;
using e2e::TComMapping;

constexpr const char* kTimeoutSeconds = "3";
// A failing run ends within its time-outs plus start-up; longer means it hung.
constexpr double kBoundedSeconds = 40.0;

class CableCli : public ::testing::TestWithParam<CliKind> {
protected:
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("local");
        phoneRoot_ = std::make_unique<e2e::ScratchDir>("phone");
        links_ = std::make_unique<e2e::ScratchDir>("links");
        ASSERT_FALSE(local_->Path().empty());
        link_ = *links_ / "cable";
        big_ = e2e::RandomBytes(150000, 11);
        e2e::WriteFile(phoneRoot_->Path() + "/big.bin", big_);
        if (GetParam().windows) {
            mapping_ = std::make_unique<TComMapping>();
            ASSERT_EQ(mapping_->Map(link_), "");
            port_ = mapping_->Name();
        } else {
            port_ = link_;
        }
    }

    std::string StartPhone(const std::vector<std::string>& options) {
        phone_ = std::make_unique<TCablePhone>();
        return phone_->Start(phoneRoot_->Path(), link_, options);
    }

    ProcessResult Run(const std::string& maker, const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"--serial", port_, "--phone", maker, "--timeout", kTimeoutSeconds, "-v"};
        args.insert(args.end(), commands.begin(), commands.end());
        return e2e::RunCli(GetParam(), local_->Path(), args, 180);
    }

    std::string LogText(OBEXResult code) const {
        const std::string text = ResultLogText(code);
        // Codes without a text of their own show the system's message, which
        // differs between the builds.
        if (GetParam().windows && text.rfind("failed, ", 0) == 0) return "failed, ";
        return text;
    }

    std::unique_ptr<e2e::ScratchDir> local_;
    std::unique_ptr<e2e::ScratchDir> phoneRoot_;
    std::unique_ptr<e2e::ScratchDir> links_;
    std::unique_ptr<TComMapping> mapping_;
    std::unique_ptr<TCablePhone> phone_;
    std::string link_;
    std::string port_;
    std::vector<uint8_t> big_;
};

TEST_P(CableCli, EveryMakerIsDetectedSwitchedAndTransfersByteIdentical) {
    struct Case {
        const char* cable;   // phonesim's phone
        const char* maker;   // --phone
        const char* found;   // the detection line; "" for plain OBEX, which asks nothing
    } cases[] = {
        {"plain", "plain", ""},
        {"se", "se", "Sony Ericsson mobile phone: Sony Ericsson K750i, OBEX mode"},
        {"siemens", "siemens", "Siemens mobile phone: SIEMENS S65, OBEX mode"},
        {"siemens-binary", "siemens", "Siemens mobile phone: SIEMENS S65, OBEX mode"},
        {"motorola", "motorola", "Motorola mobile phone: Motorola V3, OBEX mode"},
        {"sharp", "sharp", "Sharp mobile phone: SHARP GX30, OBEX mode"},
        {"generic", "generic", "Generic mobile phone: Philips Xenium 9@9, OBEX mode"},
    };
    const std::vector<uint8_t> upload = e2e::RandomBytes(70000, 12);
    e2e::WriteFile(local_->Path() + "/up.bin", upload);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cable);
        ASSERT_EQ(StartPhone({"--cable", c.cable}), "");
        const ProcessResult r = Run(c.maker, {"ls", "--xml", "get", "big.bin", "got.bin", "put", "up.bin"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
        if (*c.found != '\0') {
            EXPECT_NE(r.err.find(c.found), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find("big.bin"), std::string::npos) << r.out;
        std::vector<uint8_t> got;
        EXPECT_TRUE(e2e::ReadFile(local_->Path() + "/got.bin", got) && got == big_) << got.size();
        std::vector<uint8_t> stored;
        EXPECT_TRUE(e2e::ReadFile(phoneRoot_->Path() + "/up.bin", stored) && stored == upload) << stored.size();
        phone_->Stop();
        ::unlink((local_->Path() + "/got.bin").c_str());
        ::unlink((phoneRoot_->Path() + "/up.bin").c_str());
    }
}

// Real phones write the CONNECT line in pieces: the word, then after a pause
// its line end (or " 115200" and the line end). OBEX must start after it, or the
// first answer is read with the line end in front and the connect times out.
TEST_P(CableCli, ConnectLineInPiecesForEveryMakerThatSwitchesWithConnect) {
    struct Case {
        const char* maker;
        const char* pieces;
        const char* gapMs;
    } cases[] = {
        {"se", "lines", "60"},
        {"generic", "lines", "60"},
        {"se", "bytes", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maker) + " " + c.pieces);
        ASSERT_EQ(StartPhone({"--cable", c.maker, "--reply-pieces", c.pieces, "--reply-gap-ms", c.gapMs}), "");
        const ProcessResult r = Run(c.maker, {"ls", "get", "big.bin", "got.bin"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
        EXPECT_NE(e2e::ListingLine(r.out, "big.bin"), "") << r.out;
        std::vector<uint8_t> got;
        EXPECT_TRUE(e2e::ReadFile(local_->Path() + "/got.bin", got) && got == big_) << got.size();
        phone_->Stop();
        ::unlink((local_->Path() + "/got.bin").c_str());
    }
}

TEST_P(CableCli, SilentPhoneTimesOutWithAClearResult) {
    struct Case {
        const char* maker;
        OBEXResult expected;
    } cases[] = {
        // The AT switch gets no answer: no phone, and no system error behind it.
        {"se", -22},
        // Plain OBEX opens the port at once; the CONNECT then gets no answer.
        {"plain", OBEXResult_ConnectionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker);
        ASSERT_EQ(StartPhone({"--cable", "silent"}), "");
        const ProcessResult r = Run(c.maker, {"ls"});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_FALSE(r.killedByWatchdog);
        EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
        EXPECT_NE(r.err.find("vantrel-cli: connect " + port_ + ": " + LogText(c.expected)), std::string::npos)
            << r.err;
        phone_->Stop();
    }
}

TEST_P(CableCli, PhoneGoneMidTransferFailsAndKeepsTheLocalFile) {
    const std::string keep = "precious local content\n";
    e2e::WriteText(local_->Path() + "/target.bin", keep);
    ASSERT_EQ(StartPhone({"--cable", "se", "--fault", "hangup-after=60000"}), "");
    const ProcessResult r = Run("se", {"get", "big.bin", "target.bin"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r) << phone_->Log();
    EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: get big.bin target.bin: "), std::string::npos) << r.err;
    EXPECT_EQ(e2e::ReadText(local_->Path() + "/target.bin"), keep);
    // Nothing half-written is left beside it.
    EXPECT_EQ(e2e::ListFolder(local_->Path()), (std::vector<std::string>{"target.bin"}));
}

TEST_P(CableCli, PortThatIsNoPhoneCableIsRefused) {
    // Nothing behind the link: the port does not exist.
    const ProcessResult r = Run("se", {"ls"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: connect " + port_ + ": " + LogText(OBEXResult_DeviceNotExist)),
              std::string::npos)
        << r.err;
}

// "--serial auto" walks the ports the system lists and probes each for the
// chosen maker. It needs a Wine prefix of its own: the shared one lists the ports
// other tests are using, and probing them would talk into their phones.
TEST(CableAutoDetect, ScanSkipsTheSilentPortAndFindsThePhone) {
    CliKind windows;
    for (const CliKind& cli : e2e::AvailableClis())
        if (cli.windows) windows = cli;
    if (!windows.windows) GTEST_SKIP() << "no Windows CLI to run";

    e2e::ScratchDir scratch("autodetect");
    e2e::ScratchDir phoneRoot("phone");
    e2e::WriteText(phoneRoot.Path() + "/hello.txt", "hello\n");
    const std::string prefix = scratch / "prefix";
    ::setenv("VANTREL_WINEPREFIX", prefix.c_str(), 1);
    struct TPrefixEnd {
        std::string prefix;
        ~TPrefixEnd() {
            // Our own prefix's server only; the prefix goes with the scratch folder.
            e2e::RunProcess({"env", "WINEPREFIX=" + prefix, "wineserver", "-k"}, "/", 60);
            ::unsetenv("VANTREL_WINEPREFIX");
        }
    } prefixEnd{prefix};
    ASSERT_EQ(e2e::RunProcess({e2e::SourceDir() + "/tools/wine-run", "--probe", "win64"}, "/", 300).exitCode, 0);

    TCablePhone silent;
    TCablePhone phone;
    ASSERT_EQ(silent.Start(phoneRoot.Path(), scratch / "silent", {"--cable", "silent"}), "");
    ASSERT_EQ(phone.Start(phoneRoot.Path(), scratch / "se", {"--cable", "se"}), "");
    for (const auto& [com, link] : {std::pair<const char*, std::string>{"COM4", scratch / "silent"},
                                    std::pair<const char*, std::string>{"COM5", scratch / "se"}}) {
        const ProcessResult mapped =
            e2e::RunProcess({e2e::SourceDir() + "/tools/wine-com-map", com, link, prefix}, "/", 120);
        ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    }

    const ProcessResult r = e2e::RunCli(
        windows, scratch.Path(), {"--serial", "auto", "--phone", "se", "--timeout", kTimeoutSeconds, "-v", "ls"}, 300);
    EXPECT_EQ(r.exitCode, 0) << Describe(r) << phone.Log();
    const size_t searching4 = r.err.find("Searching COM4 for Sony Ericsson mobile phone");
    const size_t found5 = r.err.find("Found Sony Ericsson K750i on COM5");
    EXPECT_NE(searching4, std::string::npos) << r.err;
    EXPECT_NE(found5, std::string::npos) << r.err;
    EXPECT_LT(searching4, found5) << r.err;
    EXPECT_NE(e2e::ListingLine(r.out, "hello.txt"), "") << r.out;
}

INSTANTIATE_TEST_SUITE_P(Clis, CableCli, ::testing::ValuesIn(e2e::AvailableClis()),
                         [](const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; });

}  // namespace
