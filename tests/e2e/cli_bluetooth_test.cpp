// vantrel-cli over Bluetooth, natively through the simulated radio (--radio FILE):
// the stack commands, a phone's service reached over the radio's RFCOMM link, and
// the command-line mistakes found before anything is asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::Describe;
using e2e::ProcessResult;

// The fixture runs only the native CLI, against a radio.ini that describes three phones whose
// services all lead to one phonesim peer over local TCP.
class BluetoothCli : public ::testing::Test {
protected:
    // Each test gets fresh local and phone folders; hello.txt gives the phone's listing one known
    // entry.
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("btcli-local");
        phone_ = std::make_unique<e2e::ScratchDir>("btcli-phone");
        e2e::WriteText(phone_->Path() + "/hello.txt", "hello over the air");
        // The last non-Windows CLI found wins; if there is none, the prefix stays empty and the
        // assert below stops the test.
        for (const e2e::CliKind& kind : e2e::AvailableClis())
            if (!kind.windows) cli_ = kind;
        ASSERT_FALSE(cli_.prefix.empty());
    }

    // nokiaExtra lands inside the Nokia N95 section, ahead of its Service lines, so keys such as
    // DropAfterBytes apply to that phone only.
    void StartPhoneAndRadio(const std::string& nokiaExtra = "") {
        sim_ = std::make_unique<e2e::PhonesimPeer>();
        // 65535 on the peer lets a client ask for the largest packet size and get it.
        ASSERT_EQ(sim_->Start(phone_->Path(), {"--max-packet", "65535"}), "");
        const std::string endpoint = "127.0.0.1:" + std::to_string(sim_->Port());
        // The three phones cover the listing cases. The N95 is remembered, paired and in range
        // with two services. The W810i is in range but not remembered and has Object Push only.
        // Far away is remembered but has InRange=0. The expected btservices lines show each
        // Service line giving channel and name, for example channel 10 for File Transfer.
        e2e::WriteText(local_->Path() + "/radio.ini",
                       "[Radio]\nAddress=00:1a:7d:da:71:13\nName=PC\nReady=1\n\n"
                       "[Phone]\nAddress=00:12:37:01:aa:01\nName=Nokia N95\nClassOfDevice=0x5a020c\n"
                       "Remembered=1\nPaired=1\n" + nokiaExtra +
                       "Service=1106;10;" + endpoint + ";OBEX File Transfer\n"
                       "Service=1105;9;" + endpoint + ";OBEX Object Push\n\n"
                       "[Phone]\nAddress=00:16:b8:02:02:02\nName=W810i\nClassOfDevice=0x5a0204\n"
                       "Service=1105;6;" + endpoint + ";OBEX Object Push\n\n"
                       "[Phone]\nAddress=00:1c:9a:03:03:03\nName=Far away\nInRange=0\nRemembered=1\n");
    }

    // The relative radio.ini is the file StartPhoneAndRadio writes into local_, the folder handed
    // to RunCli; it is taken by value so the options can be put in front.
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--radio", "radio.ini", "--timeout", "5"});
        return e2e::RunCli(cli_, local_->Path(), args, 120);
    }

    e2e::CliKind cli_;
    std::unique_ptr<e2e::ScratchDir> local_;
    std::unique_ptr<e2e::ScratchDir> phone_;
    std::unique_ptr<e2e::PhonesimPeer> sim_;
};

// btdevices shows remembered devices (N95, Far away) and btinquiry shows those in range (N95,
// W810i). A missing class prints as 000000. An address is accepted with or without colons. Several
// commands in one run print in order.
TEST_F(BluetoothCli, ListsDevicesPhonesInRangeAndServices) {
    StartPhoneAndRadio();
    if (HasFatalFailure()) return;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines;
        std::string error;
    };
    const Case cases[] = {
        {{"btdevices"}, 0,
         {"00:12:37:01:aa:01\t5a020c\tpaired\tNokia N95", "00:1c:9a:03:03:03\t000000\t-\tFar away"}, ""},
        {{"btinquiry"}, 0,
         {"00:12:37:01:aa:01\t5a020c\tpaired\tNokia N95", "00:16:b8:02:02:02\t5a0204\t-\tW810i"}, ""},
        {{"btservices", "00123701AA01"}, 0,
         {"10\tOBEXFileTransfer\tOBEX File Transfer", "9\tOBEXObjectPush\tOBEX Object Push"}, ""},
        {{"btservices", "00:1c:9a:03:03:03"}, 1, {}, ResultLogText(OBEXResult_DeviceNotExist)},
        {{"btdevices", "btservices", "00:16:b8:02:02:02"}, 0,
         {"00:12:37:01:aa:01\t5a020c\tpaired\tNokia N95", "00:1c:9a:03:03:03\t000000\t-\tFar away",
          "6\tOBEXObjectPush\tOBEX Object Push"}, ""},
    };
    for (const Case& c : cases) {
        // Only the first argument is traced, so the two btdevices cases are told apart by their
        // expected lines.
        SCOPED_TRACE(c.args.front());
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        EXPECT_EQ(e2e::Lines(r.out), c.lines) << Describe(r);
        // Only failing cases name an error; for the others stderr is not checked.
        if (!c.error.empty()) {
            EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(r);
        }
    }
}

// 300001 bytes is not a multiple of 65535: four full packets (262140 bytes) and then a partial one
// of 37861. The file goes up and comes back in one run, and both the phone's copy and the returned
// copy are compared.
TEST_F(BluetoothCli, CopiesByteIdenticalOverTheRadioAtTheLargestPacketSize) {
    StartPhoneAndRadio();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> bytes = e2e::RandomBytes(300001, 9);
    e2e::WriteFile(local_->Path() + "/up.bin", bytes);
    const ProcessResult r = Run({"--bluetooth", "00:12:37:01:aa:01", "--packet-size", "65535", "ls", "put", "up.bin",
                                 "get", "up.bin", "back.bin"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(e2e::ListingLine(r.out, "hello.txt"), "") << r.out;
    std::vector<uint8_t> onPhone;
    std::vector<uint8_t> back;
    ASSERT_TRUE(e2e::ReadFile(phone_->Path() + "/up.bin", onPhone));
    ASSERT_TRUE(e2e::ReadFile(local_->Path() + "/back.bin", back));
    EXPECT_TRUE(onPhone == bytes);
    EXPECT_TRUE(back == bytes);
}

// The phone file is written before the peer starts. The N95 link drops after 150000 of its 1000000
// bytes, so get fails with a connection error.
TEST_F(BluetoothCli, FailuresOverTheRadioAreClearAndKeepTheLocalFile) {
    e2e::WriteFile(phone_->Path() + "/big.bin", e2e::RandomBytes(1000000, 5));
    StartPhoneAndRadio("DropAfterBytes=150000\n");
    if (HasFatalFailure()) return;
    // The local big.bin already exists, so a failed get that wrote over it would show up in the
    // final check.
    e2e::WriteText(local_->Path() + "/big.bin", "the copy from yesterday");
    struct Case {
        std::vector<std::string> args;
        OBEXResult result;
    };
    // ls needs folder browsing, which the W810i lacks. The N95 lists no service for --service map.
    // Far away is not in range.
    const Case cases[] = {
        {{"--bluetooth", "00:12:37:01:aa:01", "get", "big.bin"}, OBEXResult_ConnectionError},
        {{"--bluetooth", "00:16:b8:02:02:02", "ls"}, OBEXResult_ServiceNotExist},        // push only
        {{"--bluetooth", "00:12:37:01:aa:01", "--service", "map", "ls"}, OBEXResult_ServiceNotExist},
        {{"--bluetooth", "00:1c:9a:03:03:03", "ls"}, OBEXResult_DeviceNotExist},         // out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        // With --timeout 5, every failure must be reported well within 30 s, not after the 120 s
        // limit.
        EXPECT_LT(r.seconds, 30.0) << Describe(r);
        EXPECT_NE(r.err.find(ResultLogText(c.result)), std::string::npos) << Describe(r);
    }
    EXPECT_EQ(e2e::ReadText(local_->Path() + "/big.bin"), "the copy from yesterday");
}

// Mistakes in the command line end with exit code 2, unlike the runtime failures above, which end
// with 1. No radio is started, because these runs never reach it.
TEST_F(BluetoothCli, RefusesBluetoothMistakesInTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--bluetooth", "00:12:37:01:aa", "ls"}, "--bluetooth needs an address"},
        {{"--bluetooth", "00123701aa01", "--tcp", "127.0.0.1:1", "ls"}, "give one of"},
        {{"--stack", "bluesoleil", "btdevices"}, "unknown Bluetooth stack bluesoleil"},
        {{"btdevices", "ls"}, "do not mix"},
        {{"--tcp", "127.0.0.1:1", "btdevices"}, "need no --tcp"},
        {{"--tcp", "127.0.0.1:1", "--stack", "ms", "ls"}, "--stack and --radio go with"},
        {{"btservices"}, "btservices needs an argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // RunCli is called directly, not through Run, so no --radio or --timeout is added to the
        // arguments.
        const ProcessResult r = e2e::RunCli(cli_, local_->Path(), c.args, 60);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(r);
    }
    // The Linux build has no system stack: only the simulated radio.
    const ProcessResult r = e2e::RunCli(cli_, local_->Path(), {"btdevices"}, 60);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("no Bluetooth stack of the system"), std::string::npos) << Describe(r);
}

}  // namespace
