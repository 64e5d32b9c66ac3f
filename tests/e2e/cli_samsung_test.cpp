// A Samsung phone without OBEX on a cable: phonesim's Samsung phone answers the AT
// file commands on a pty, and vantrel-cli (natively on the pty, the Windows build
// on a mapped COM port) browses and writes it like any phone. Below the CLI, the
// OBEX client over the same transport: a cancelled download and a request the
// phone's commands cannot carry out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/cable_phone.h"
#include "e2e/e2e_support.h"
#include "obex/obex_client.h"
#include "obex/result_text.h"
#include "common/obex_stream.h"
#include "transport/obex_transport_serial_samsung.h"
#include "transport/posix/serial_port_posix.h"
#include "transport/serial_cable.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

constexpr const char* kTimeoutSeconds = "3";
constexpr double kBoundedSeconds = 60.0;
// The CLI must print this line on standard error once it has recognised the simulated phone; the
// first test looks for it verbatim.
const char kDetected[] = "Samsung mobile phone: Samsung SGH-D500, AT file commands";

// Each test runs once per CLI build from AvailableClis. The base supplies Phone, Local,
// StartPhone, phone_ and local_, which the tests use to place files on either side and to start
// the cable phone.
class SamsungCli : public e2e::TCableCliTest {
protected:
    SamsungCli() : TCableCliTest("samsung", "samsung") {}

    // All commands in one call go to a single CLI run, in order, with this file's time-out in
    // place of the shorter one the TCP tests use.
    ProcessResult Run(const std::vector<std::string>& commands) {
        return TCableCliTest::Run(commands, kTimeoutSeconds, 600);
    }


};

// The camera file's name holds a comma and a space, so the test checks that such a name survives
// listing and download intact.
TEST_P(SamsungCli, DetectedListedAndFilesBothWaysByteIdentical) {
    ASSERT_EQ(::mkdir(Phone("Images").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Phone("Images/Camera").c_str(), 0755), 0);
    const std::vector<uint8_t> snap = e2e::RandomBytes(3000, 1);
    e2e::WriteFile(Phone("Images/Camera/snap, 1.jpg"), snap);
    // Sizes around the phone's read chunk (1024) and write chunk (512).
    struct Sized {
        const char* name;
        size_t size;
    } sizes[] = {{"zero.bin", 0}, {"one.bin", 700}, {"many.bin", 150000}, {"mb.bin", 1048576}};
    // contents[i] is what was written to the phone for sizes[i]. The sizes give an empty file, 700
    // bytes (one 1024 read chunk but two 512 write chunks), and 1048576 bytes (1024 reads and 2048
    // writes).
    std::vector<std::vector<uint8_t>> contents;
    // The seed advances twice per size, so the phone file and the upload never share contents: 10
    // and 11 for zero.bin, 12 and 13 for one.bin, and so on.
    uint64_t seed = 10;
    for (const Sized& s : sizes) {
        contents.push_back(e2e::RandomBytes(s.size, seed++));
        e2e::WriteFile(Phone(s.name), contents.back());
        e2e::WriteFile(Local(std::string("up-") + s.name), e2e::RandomBytes(s.size, seed++));
    }
    // The phone starts only after every file is in place on both sides.
    ASSERT_EQ(StartPhone(), "");
    // "cd /" returns to the root, where the sized files sit, so the gets below find them by bare
    // name.
    std::vector<std::string> commands = {"ls", "cd", "Images", "cd", "Camera", "ls", "get", "snap, 1.jpg", "cd", "/"};
    for (const Sized& s : sizes) {
        // Each size is downloaded under a got- name and its up- file is uploaded, landing on the
        // phone under the same name.
        commands.insert(commands.end(), {"get", s.name, std::string("got-") + s.name});
        commands.insert(commands.end(), {"put", std::string("up-") + s.name});
    }
    // This last listing is taken at the root after all uploads, so every up- file must appear in
    // it.
    commands.push_back("ls");
    const ProcessResult r = Run(commands);
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
    EXPECT_NE(r.err.find(kDetected), std::string::npos) << r.err;
    EXPECT_NE(e2e::ListingLine(r.out, "Images"), "") << r.out;
    // The listing line for the camera file must carry its size of 3000 bytes.
    EXPECT_NE(e2e::ListingLine(r.out, "snap, 1.jpg").find("3000"), std::string::npos) << r.out;
    std::vector<uint8_t> got;
    EXPECT_TRUE(e2e::ReadFile(Local("snap, 1.jpg"), got) && got == snap);
    // Each download must match what was put on the phone, and each upload must match the local
    // original byte for byte.
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i].name);
        EXPECT_TRUE(e2e::ReadFile(Local(std::string("got-") + sizes[i].name), got) && got == contents[i])
            << got.size();
        std::vector<uint8_t> sent, stored;
        ASSERT_TRUE(e2e::ReadFile(Local(std::string("up-") + sizes[i].name), sent));
        EXPECT_TRUE(e2e::ReadFile(Phone(std::string("up-") + sizes[i].name), stored) && stored == sent)
            << stored.size();
        EXPECT_NE(e2e::ListingLine(r.out, std::string("up-") + sizes[i].name), "") << r.out;
    }
    // The phone checked every upload's CRC and refused nothing.
    EXPECT_EQ(phone_->Log().find("phonesim: samsung:"), std::string::npos) << phone_->Log();
}

TEST_P(SamsungCli, DeleteAndCreateFolder) {
    e2e::WriteText(Phone("old.txt"), "old\n");
    e2e::WriteText(Phone("keep.txt"), "keep\n");
    ASSERT_EQ(StartPhone(), "");
    // The deletion and the listing run in one session, so the listing must already reflect the
    // removal.
    ProcessResult r = Run({"rm", "old.txt", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
    EXPECT_FALSE(e2e::FileExists(Phone("old.txt")));
    EXPECT_EQ(e2e::ListingLine(r.out, "old.txt"), "") << r.out;
    EXPECT_NE(e2e::ListingLine(r.out, "keep.txt"), "") << r.out;
    // The phone's file commands cannot make a folder: refused plainly, nothing made.
    r = Run({"mkdir", "New"});
    // Both the refused mkdir and the missing file end in exit 1 with the 0xC3 result text after
    // the command and its argument.
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: mkdir New: " + ResultLogText(0xC3)), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::FileExists(Phone("New")));
    // A file that is not there.
    r = Run({"rm", "none.txt"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: rm none.txt: " + ResultLogText(0xC3)), std::string::npos) << r.err;
}

TEST_P(SamsungCli, NamesOutsidePlainTextWithAndWithoutUcs2) {
    const std::string name = "\xd0\x9f\xd1\x80\xd0\xb8 \xc3\xa4.txt";   // Cyrillic and a-umlaut
    e2e::WriteText(Phone(name), "unicode\n");
    ASSERT_EQ(StartPhone(), "");
    // With UCS2 available, the name shows in the listing and the download arrives with the right
    // content.
    ProcessResult r = Run({"ls", "get", name, "got.txt"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << phone_->Log();
    EXPECT_NE(e2e::ListingLine(r.out, name), "") << r.out;
    EXPECT_EQ(e2e::ReadText(Local("got.txt")), "unicode\n");
    // The phone is stopped so a second one can start on the same link with a different option.
    phone_->Stop();

    // A phone without UCS2: the name is refused with a clear result, nothing is
    // fetched under a wrong name.
    ASSERT_EQ(StartPhone({"--refuse", "AT+CSCS=?"}), "");
    // With the phone's AT+CSCS=? query refused, the get must fail with the 0xC6 text and leave no
    // other.txt behind.
    r = Run({"get", name, "other.txt"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(ResultLogText(0xC6)), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::FileExists(Local("other.txt")));
}

TEST_P(SamsungCli, PhoneGoneMidTransferFailsAndKeepsTheLocalFile) {
    e2e::WriteFile(Phone("big.bin"), e2e::RandomBytes(150000, 3));
    const std::string keep = "precious local content\n";
    e2e::WriteText(Local("target.bin"), keep);
    // The fault cuts the link partway into the 150000-byte file. The error line must name the
    // command, the old local content must survive, and no temporary may be left beside it.
    ASSERT_EQ(StartPhone({"--fault", "hangup-after=60000"}), "");
    const ProcessResult r = Run({"get", "big.bin", "target.bin"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r) << phone_->Log();
    EXPECT_LT(r.seconds, kBoundedSeconds) << Describe(r);
    EXPECT_NE(r.err.find("vantrel-cli: get big.bin target.bin: "), std::string::npos) << r.err;
    EXPECT_EQ(e2e::ReadText(Local("target.bin")), keep);
    EXPECT_EQ(e2e::ListFolder(local_->Path()), (std::vector<std::string>{"target.bin"}));
}

// There is one instance per available CLI build, named by its kind.
INSTANTIATE_TEST_SUITE_P(Clis, SamsungCli, ::testing::ValuesIn(e2e::AvailableClis()),
                         [](const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The OBEX client over the Samsung transport on the pty

class SamsungClient : public ::testing::Test {
protected:
    // The stack below the CLI is built in order: the phone on a pty under links_, a port factory
    // for link_, the Samsung transport created and connected, then handed to client_ and
    // OBEX-connected. Each step is asserted, so a failure stops the test before its body runs.
    void SetUp() override {
        root_ = std::make_unique<e2e::ScratchDir>("phone");
        links_ = std::make_unique<e2e::ScratchDir>("links");
        link_ = *links_ / "samsung";
        e2e::WriteFile(root_->Path() + "/big.bin", e2e::RandomBytes(200000, 5));
        e2e::WriteText(root_->Path() + "/small.txt", "small\n");
        ASSERT_EQ(phone_.Start(root_->Path(), link_, {"--cable", "samsung"}), "");
        // The factory ignores its int32_t argument and always opens link_. On a failed open it
        // reports the system error through error and returns null.
        const TSerialCableSystem system{[this](int32_t, uint32_t& error) -> std::unique_ptr<TSerialPortIO> {
                                            auto port = std::make_unique<TPosixSerialPort>();
                                            if (!port->Open(link_)) {
                                                error = port->LastSystemError();
                                                return nullptr;
                                            }
                                            return port;
                                        },
                                        {}, {}};
        std::unique_ptr<TOBEXTransportSerial> transport =
            CreateSerialTransport(OBEXMedium_COM_SAMSUNG, &client_, system);
        ASSERT_NE(transport, nullptr);
        transport->SetTimeout(3000);
        ASSERT_EQ(ConnectSerialTransport(*transport, 1), 0) << phone_.Log();
        ASSERT_EQ(client_.SetTransport(std::move(transport)), 0);
        // CONNECT must answer 0xA0, the success code the tests below also expect from their gets.
        ASSERT_EQ(client_.Connect(32767, ""), 0xA0) << phone_.Log();
    }

    std::unique_ptr<e2e::ScratchDir> root_;
    std::unique_ptr<e2e::ScratchDir> links_;
    std::string link_;
    e2e::TCablePhone phone_;
    // Members are destroyed in reverse order, so client_ goes before phone_ stops.
    TOBEXClient client_;
};

TEST_F(SamsungClient, CancelledGetEndsOnThePhoneAndTheSessionGoesOn) {
    TMemoryStream stream;
    int packets = 0;
    const OBEXResult result = client_.GetObject(
        u"big.bin", stream,
        [&](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
            // Only Packet-stage reports are counted, and the third one returns Cancel.
            if (stage == ProgressStage_Packet && ++packets == 3) return ProgressVerdict_Cancel;
            return ProgressVerdict_Continue;
        },
        nullptr);
    EXPECT_EQ(result, OBEXResult_Cancelled);
    // At least three packet reports were seen, and fewer than all 200000 bytes arrived.
    EXPECT_GE(packets, 3);
    EXPECT_LT(stream.Size(), 200000);
    // The phone heard the end of the read and the link still works.
    EXPECT_NE(phone_.Log().find("#END>"), std::string::npos) << phone_.Log();
    TMemoryStream small;
    EXPECT_EQ(client_.GetObject(u"small.txt", small, nullptr, nullptr), 0xA0);
    // small.txt holds "small\n", which is 6 bytes.
    EXPECT_EQ(small.Size(), 6);
}

TEST_F(SamsungClient, CopyInsideThePhoneIsNotImplemented) {
    // ACTION has no file command behind it: answered at once, the link stays up.
    EXPECT_EQ(client_.CopyObject(u"small.txt", u"copy.txt"), 0xD1);
    EXPECT_TRUE(client_.IsConnected());
    EXPECT_FALSE(e2e::FileExists(root_->Path() + "/copy.txt"));
    TMemoryStream small;
    EXPECT_EQ(client_.GetObject(u"small.txt", small, nullptr, nullptr), 0xA0);
}

}  // namespace
