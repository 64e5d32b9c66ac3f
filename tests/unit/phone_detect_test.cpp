// Phone detection on COM ports: each maker's probe byte for byte against a
// scripted phone, the Nokia FBUS wake-up, the USB walk over a fake device
// inventory, the modem speed and the serial port list.
#include <gtest/gtest.h>

#include "fake_serial_port.h"
#include "transport/phone_detect.h"
#include "transport/phone_probe.h"
#include "transport/serial_at.h"

namespace {

using namespace vtest;

// The phone echoes the command (its "\r\n" as a lone "\r", as real phones do),
// then the answer line, a blank line and OK.
std::string Answer(const std::string& command, const std::string& answer) {
    // The echo is the command up to its first carriage return, so a bare "AT+CGMI" and
    // "AT+CGMI\r\n" give the same reply. For example, Answer("AT+GMM", "K750i") yields
    // "AT+GMM\r\r\nK750i\r\n\r\nOK\r\n".
    std::string echo = command.substr(0, command.find('\r'));
    return echo + "\r\r\n" + answer + "\r\n\r\nOK\r\n";
}
// Same echo as Answer but with no answer line. Ok("AT") is "AT\r\r\nOK\r\n", the reply to a
// command that only acknowledges.
std::string Ok(const std::string& command) { return command.substr(0, command.find('\r')) + "\r\r\nOK\r\n"; }

// Stands in for the real port opener. It records every requested COM number in call order, so
// tests can check which port was opened and how often. It hands out the single fake port, or
// nullptr when opens is false, to act out a port that will not open.
class TFakeOpener : public TSerialPortOpener {
public:
    explicit TFakeOpener(TFakeSerialPort& port) : port_(port) {}
    // Borrow lends the rig's one fake port, so the probe's calls stay visible on rig.port after
    // the probe releases it.
    std::unique_ptr<TSerialPortIO> OpenComPort(int comPort) override {
        opened.push_back(comPort);
        return opens ? port_.Borrow() : nullptr;
    }
    // Ignores the port number. The default 0 stands for "no modem speed known"; the rate-search
    // tests set 460800 to move the search's starting rate.
    uint32_t MaxPortSpeed(int) override { return maxSpeed; }
    bool opens = true;
    uint32_t maxSpeed = 0;
    std::vector<int> opened;

private:
    TFakeSerialPort& port_;
};

// Bundles the fake clock, port and opener for one probe. The member order matters: the constructor
// gives port the clock and opener the port, and members are built in declaration order.
struct TProbeRig {
    TProbeRig() : port(clock), opener(port) {}
    // Defaults to COM4. Tests that pass another number, such as 7 or 99, do so to prove the number
    // reaches the opener.
    bool Probe(uint8_t type, int comPort = 4) { return ProbePhone(type, comPort, opener, clock, model); }
    // Everything but the reads, in order.
    std::vector<std::string> Log() const {
        // Lists every call except reads, in the order made, so logs compare the port setup and the
        // bytes written. Which reads happen depends on how replies are chunked, so they are left
        // out.
        return port.CallLog({"Open", "Close", "SetQueueSizes", "SetBaudRate", "SetLineControl", "SetSpecialChars", "SetHandFlow",
                             "SetTimeouts", "SetDTR", "SetRTS", "Purge", "Write"});
    }
    // Declared first because port takes a reference to it in the constructor.
    TFakeClock clock;
    TFakeSerialPort port;
    TFakeOpener opener;
    // Starts as "stale" rather than empty, so a not-found test can show the probe clears the model
    // and does not merely leave it alone.
    std::string model = "stale";
};

// The setup calls that every non-Nokia expected log in the maker table starts with. Nokia's log
// orders its setup differently and spells it out in full.
const std::vector<std::string> kCommon = {"Open", "SetLineControl 0 0 3", "SetSpecialChars 0x00 0x00 0x00 0x00 0x11 0x13"};

// Concatenates the given call lists in order, so an expected log can be built from shared pieces
// such as kCommon or kNokiaAttempt.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// ---- each maker's probe, found -----------------------------------------------------------

struct TMakerCase {
    const char* name;
    uint8_t type;
    // Scripted in the order the probe must write; each reply is given for the matching command.
    std::vector<std::pair<std::string, std::string>> dialogue;   // command -> reply
    const char* model;
    // The full expected Log(): setup calls, writes and Close, with reads excluded.
    std::vector<std::string> log;
};
// Makes gtest print the case name on failure instead of a dump of the struct's bytes.
void PrintTo(const TMakerCase& c, std::ostream* out) { *out << c.name; }

// The length 16 is required because the literal holds an embedded NUL byte. Without it,
// std::string would stop after the "\r", 8 characters in, and the rest of the bytes would be lost.
const std::string kImei("AT%IMEI\r\0ports#0", 16);

// The expected logs show how makers differ. Sony Ericsson, Motorola, Sharp, Samsung, LG and
// Generic open at 115200 and Siemens at 19200; each sets its own flow control. Motorola, Samsung
// and Generic show a second "SetBaudRate 115200", which is the rate search starting at the modem
// speed, since maxSpeed is 0 here. Siemens's model is maker and model joined; Samsung, LG and
// Generic also prefix a maker name. Motorola's "MODEL=V3" field is turned into "Motorola V3".
std::vector<TMakerCase> MakerCases() {
    return {
        {"SonyEricsson", PhoneType_SonyEricsson,
         {{"AT+CGMI\r\n", Answer("AT+CGMI", "Sony Ericsson")},
          {"AT+GMM\r\n", Answer("AT+GMM", "K750i")},
          {"AT*EOBEX=?\r\n", Answer("AT*EOBEX=?", "*EOBEX: (0-2)")}},
         "K750i",
         Join({kCommon,
               {"SetBaudRate 115200", "SetDTR 1", "SetHandFlow 0x09 0x80 2048 512", "SetTimeouts 1 0 0 0 1000",
                "Write 'AT+CGMI\\r\\n'", "Write 'AT+GMM\\r\\n'", "Write 'AT*EOBEX=?\\r\\n'", "Close"}})},
        {"Siemens", PhoneType_Siemens,
         {{"AT+CGMI\r\n", Answer("AT+CGMI", "SIEMENS")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "S55")},
          {"AT^SQWE=0\r\n", Ok("AT^SQWE=0")}},
         "SIEMENS S55",
         Join({kCommon,
               {"SetBaudRate 19200", "SetRTS 1", "SetDTR 1", "SetHandFlow 0x1A 0x80 2048 512",
                "SetTimeouts 1 0 0 0 1000", "Write 'AT+CGMI\\r\\n'", "Write 'AT+CGMM\\r\\n'",
                "Write 'AT^SQWE=0\\r\\n'", "Close"}})},
        {"Motorola", PhoneType_Motorola,
         {{"AT\r\n", Ok("AT")},
          {"AT+MODE=2\r\n", Ok("AT+MODE=2")},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "+CGMI: \"Motorola CE, Copyright 2000\"")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"MODEL=V3\"")},
          {"AT+MODE=0\r\n", Ok("AT+MODE=0")}},
         "Motorola V3",
         Join({kCommon,
               {"SetBaudRate 115200", "SetDTR 1", "SetHandFlow 0x09 0x80 2048 512", "SetTimeouts 1 0 0 0 1000",
                "SetBaudRate 115200", "Write 'AT\\r\\n'", "Write 'AT+MODE=2\\r\\n'", "Write 'AT+CGMI\\r\\n'",
                "Write 'AT+CGMM\\r\\n'", "Write 'AT+MODE=0\\r\\n'", "Close"}})},
        {"Sharp", PhoneType_Sharp,
         {{"AT\r", "AT\r\r\nOK\r\n"},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "Sharp Corporation")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "GX30")}},
         "SHARP GX30",
         Join({kCommon,
               {"SetBaudRate 115200", "SetRTS 1", "SetDTR 1", "SetHandFlow 0x09 0x80 2048 512",
                "SetTimeouts 10 0 0 0 5000", "Write 'AT\\r'", "Write 'AT+CGMI\\r\\n'", "Write 'AT+CGMM\\r\\n'",
                "Close"}})},
        {"Samsung", PhoneType_Samsung,
         {{"AT\r\n", Ok("AT")},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "SAMSUNG ELECTRONICS")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "SGH-D500")}},
         "Samsung SGH-D500",
         Join({kCommon,
               {"SetBaudRate 115200", "SetDTR 1", "SetRTS 1", "SetHandFlow 0x09 0x80 100 100",
                "SetTimeouts 1 0 0 0 1000", "SetBaudRate 115200", "Write 'AT\\r\\n'", "Write 'AT+CGMI\\r\\n'",
                "Write 'AT+CGMM\\r\\n'", "Close"}})},
        {"LG", PhoneType_LG,
         {{"AT\r\n", Ok("AT")},
          {kImei, "AT%IMEI\r\r\n%IMEI: 350000000000000\r\n\r\nOK\r\n"},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "U8380")}},
         "LG U8380",
         Join({kCommon,
               {"SetBaudRate 115200", "SetRTS 1", "SetDTR 1", "SetHandFlow 0x01 0x40 0 0", "SetTimeouts 1 0 0 0 1000",
                "Write 'AT\\r\\n'", "Write 'AT%IMEI\\r\\0ports#0'", "Write 'AT+CGMM\\r\\n'", "Close"}})},
        {"Generic", PhoneType_Generic,
         {{"AT\r\n", Ok("AT")},
          {"AT+GMI\r\n", Answer("AT+GMI", "Philips")},
          {"AT+GMM\r\n", Answer("AT+GMM", "Fisio 825")},
          {"AT+CPROT=?\r\n", Answer("AT+CPROT=?", "+CPROT: (0)")}},
         "Philips Fisio 825",
         Join({kCommon,
               {"SetBaudRate 115200", "SetRTS 1", "SetDTR 1", "SetHandFlow 0x01 0x40 2048 512",
                "SetTimeouts 1 0 0 0 1000", "SetBaudRate 115200", "Write 'AT\\r\\n'", "Write 'AT+GMI\\r\\n'",
                "Write 'AT+GMM\\r\\n'", "Write 'AT+CPROT=?\\r\\n'", "Close"}})},
        {"Nokia", PhoneType_Nokia,
         {{"AT&F\r\n", Ok("AT&F")}, {"ATE1\r\n", Ok("ATE1")}, {"ATI3\r\n", Answer("ATI3", "Nokia 6230")}},
         "Nokia 6230",
         {"Open", "SetQueueSizes 4096 4096", "SetLineControl 0 0 3", "SetHandFlow 0x01 0x80000040 2048 512", "SetBaudRate 19200",
          "SetTimeouts 10 0 1000 0 3000", "SetRTS 1", "SetDTR 1", "SetSpecialChars 0x00 0x00 0x00 0x00 0x11 0x13",
          "Write 'AT&F\\r\\n'", "Write 'ATE1\\r\\n'", "Write 'ATI3\\r\\n'", "Close"}},
    };
}

// Each instance runs one maker's full successful dialogue from MakerCases.
class MakerProbeTest : public ::testing::TestWithParam<TMakerCase> {};

TEST_P(MakerProbeTest, SendsTheMakersSequenceAndReadsTheModel) {
    const TMakerCase& c = GetParam();
    TProbeRig rig;
    // Replies are scripted in dialogue order; Ascii turns each string into the byte form the fake
    // port takes.
    for (const auto& [command, reply] : c.dialogue) rig.port.Expect(Ascii(command), Ascii(reply)).Exactly();

    // COM7 rather than the rig's default of 4 checks that the port argument is passed through to
    // the opener.
    EXPECT_TRUE(rig.Probe(c.type, 7));
    EXPECT_EQ(rig.model, c.model);
    EXPECT_EQ(rig.Log(), c.log);
    // No scripted step may be left unused and no write may go unscripted, so the probe sent
    // exactly the maker's commands.
    EXPECT_EQ(rig.port.StepsLeft(), 0u);
    EXPECT_EQ(rig.port.Unexpected(), 0);
    EXPECT_EQ(rig.opener.opened, std::vector<int>{7});
    // A successful probe must still close the port before it returns.
    EXPECT_FALSE(rig.port.IsOpen());
}

// Uses each case's name as the test suffix; these names must stay valid identifiers for gtest.
INSTANTIATE_TEST_SUITE_P(Makers, MakerProbeTest, ::testing::ValuesIn(MakerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- not found ---------------------------------------------------------------------------

struct TNotFoundCase {
    const char* name;
    uint8_t type;
    // A reply of "" scripts silence for that command.
    std::vector<std::pair<std::string, std::string>> dialogue;   // "" reply: silence
    // Each string written, in order, compared whole against WrittenTexts().
    std::vector<std::string> writes;                               // everything written
};
void PrintTo(const TNotFoundCase& c, std::ostream* out) { *out << c.name; }

// The cases show where each probe gives up. A lower-case "ok" is not accepted. Motorola still
// sends AT+MODE=0 after a wrong maker or a bad model, but not after AT+MODE=2 was refused. A
// Motorola CGMM reply without a "MODEL=" field does not count as a model. A silent phone stops the
// probe after the first command.
std::vector<TNotFoundCase> NotFoundCases() {
    return {
        {"SonyEricssonRefusesEobex", PhoneType_SonyEricsson,
         {{"AT+CGMI\r\n", Answer("AT+CGMI", "Sony Ericsson")},
          {"AT+GMM\r\n", Answer("AT+GMM", "T610")},
          {"AT*EOBEX=?\r\n", "AT*EOBEX=?\r\r\nERROR\r\n"}},
         {"AT+CGMI\r\n", "AT+GMM\r\n", "AT*EOBEX=?\r\n"}},
        {"SonyEricssonSilent", PhoneType_SonyEricsson, {}, {"AT+CGMI\r\n"}},
        {"SiemensSqweLowerCaseOk", PhoneType_Siemens,
         {{"AT+CGMI\r\n", Answer("AT+CGMI", "SIEMENS")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "C55")},
          {"AT^SQWE=0\r\n", "AT^SQWE=0\r\r\nok\r\n"}},
         {"AT+CGMI\r\n", "AT+CGMM\r\n", "AT^SQWE=0\r\n"}},
        {"MotorolaWithoutModel", PhoneType_Motorola,
         {{"AT\r\n", Ok("AT")},
          {"AT+MODE=2\r\n", Ok("AT+MODE=2")},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "+CGMI: \"Motorola CE, Copyright 2000\"")},
          {"AT+CGMM\r\n", Answer("AT+CGMM", "+CGMM: \"GSM900\",\"GSM1800\"")},
          {"AT+MODE=0\r\n", Ok("AT+MODE=0")}},
         {"AT\r\n", "AT+MODE=2\r\n", "AT+CGMI\r\n", "AT+CGMM\r\n", "AT+MODE=0\r\n"}},
        {"MotorolaOtherMaker", PhoneType_Motorola,
         {{"AT\r\n", Ok("AT")},
          {"AT+MODE=2\r\n", Ok("AT+MODE=2")},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "Siemens")},
          {"AT+MODE=0\r\n", Ok("AT+MODE=0")}},
         {"AT\r\n", "AT+MODE=2\r\n", "AT+CGMI\r\n", "AT+MODE=0\r\n"}},
        {"MotorolaCgmmError", PhoneType_Motorola,
         {{"AT\r\n", Ok("AT")},
          {"AT+MODE=2\r\n", Ok("AT+MODE=2")},
          {"AT+CGMI\r\n", Answer("AT+CGMI", "Motorola")},
          {"AT+CGMM\r\n", "AT+CGMM\r\r\nERROR\r\n"},
          {"AT+MODE=0\r\n", Ok("AT+MODE=0")}},
         {"AT\r\n", "AT+MODE=2\r\n", "AT+CGMI\r\n", "AT+CGMM\r\n", "AT+MODE=0\r\n"}},
        {"MotorolaRefusesMode2NoMode0", PhoneType_Motorola,
         {{"AT\r\n", Ok("AT")}, {"AT+MODE=2\r\n", "AT+MODE=2\r\r\nERROR\r\n"}},
         {"AT\r\n", "AT+MODE=2\r\n"}},
        {"SharpOtherMaker", PhoneType_Sharp,
         {{"AT\r", "AT\r\r\nOK\r\n"}, {"AT+CGMI\r\n", Answer("AT+CGMI", "Nokia")}},
         {"AT\r", "AT+CGMI\r\n"}},
        {"SamsungOtherMaker", PhoneType_Samsung,
         {{"AT\r\n", Ok("AT")}, {"AT+CGMI\r\n", Answer("AT+CGMI", "LG Electronics")}},
         {"AT\r\n", "AT+CGMI\r\n"}},
        {"LGRefusesImei", PhoneType_LG,
         {{"AT\r\n", Ok("AT")}, {kImei, "AT%IMEI\r\r\nERROR\r\n"}},
         {"AT\r\n", kImei}},
        {"GenericRefusesCprot", PhoneType_Generic,
         {{"AT\r\n", Ok("AT")},
          {"AT+GMI\r\n", Answer("AT+GMI", "Philips")},
          {"AT+GMM\r\n", Answer("AT+GMM", "Fisio 825")},
          {"AT+CPROT=?\r\n", "AT+CPROT=?\r\r\nERROR\r\n"}},
         {"AT\r\n", "AT+GMI\r\n", "AT+GMM\r\n", "AT+CPROT=?\r\n"}},
    };
}

class NotFoundTest : public ::testing::TestWithParam<TNotFoundCase> {};

TEST_P(NotFoundTest, ReportsNotFoundAndClosesThePort) {
    const TNotFoundCase& c = GetParam();
    TProbeRig rig;
    for (const auto& [command, reply] : c.dialogue) rig.port.Expect(Ascii(command), Ascii(reply)).Exactly();

    // Runs on the rig's default port, COM4.
    EXPECT_FALSE(rig.Probe(c.type));
    // The stale model must be cleared to "" on failure, not left as it was.
    EXPECT_EQ(rig.model, "");
    EXPECT_EQ(rig.port.WrittenTexts(), c.writes);
    // The port was opened exactly once, so a not-found probe does not retry by reopening.
    EXPECT_EQ(rig.port.opens, 1);
    EXPECT_FALSE(rig.port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Makers, NotFoundTest, ::testing::ValuesIn(NotFoundCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// When the opener returns nullptr the probe must fail at once. The opener still saw port 99, but
// the fake port records no calls at all.
TEST(PhoneProbe, PortThatDoesNotOpenIsNotFound) {
    TProbeRig rig;
    rig.opener.opens = false;
    EXPECT_FALSE(rig.Probe(PhoneType_SonyEricsson, 99));
    EXPECT_EQ(rig.opener.opened, std::vector<int>{99});
    EXPECT_EQ(rig.port.Calls().size(), 0u);
}

// The default reply would make any command succeed, so the empty write list proves that the
// refused SetHandFlow, with error 87, stopped the probe before its first command. The port is
// still closed afterwards.
TEST(PhoneProbe, RefusedSettingEndsTheProbeBeforeAnyCommand) {
    TProbeRig rig;
    rig.port.SetDefaultReply(Ascii("\r\nOK\r\n"));
    rig.port.FailSetter("SetHandFlow", 87);
    EXPECT_FALSE(rig.Probe(PhoneType_Siemens));
    EXPECT_TRUE(rig.port.Writes().empty());
    EXPECT_FALSE(rig.port.IsOpen());
}

TEST(PhoneProbe, LinesThePortCannotSetAreReportedNotFatal) {
    // A COM port mapped to a pty under Wine answers DTR and RTS with error 50.
    TProbeRig rig;
    // Both line setters fail with error 50, yet the Siemens dialogue must still complete and find
    // the phone.
    rig.port.FailSetter("SetDTR", 50);
    rig.port.FailSetter("SetRTS", 50);
    rig.port.Expect("AT+CGMI\r\n", Answer("AT+CGMI", "SIEMENS"))
        .Expect("AT+CGMM\r\n", Answer("AT+CGMM", "S65"))
        .Expect("AT^SQWE=0\r\n", Ok("AT^SQWE=0"));
    // Collects debug output while the probe runs, so the two reported line failures can be
    // checked.
    TDebugCapture debug;
    EXPECT_TRUE(rig.Probe(PhoneType_Siemens));
    EXPECT_EQ(rig.model, "SIEMENS S65");
    // Both failures must be logged with their error code rather than aborting the probe; on
    // failure the whole capture is printed.
    EXPECT_TRUE(debug.Contains("cannot raise RTS (error 50)")) << debug.Text();
    EXPECT_TRUE(debug.Contains("cannot raise DTR (error 50)")) << debug.Text();
}

TEST(PhoneProbe, PlainAndUnknownTypesHaveNoProbe) {
    // Plain OBEX and the unknown type 0x80 have no AT dialogue. The probe returns false without
    // even asking the opener for a port, although the default reply would have answered anything.
    for (uint8_t type : {PhoneType_PlainOBEX, uint8_t{0x80}}) {
        TProbeRig rig;
        rig.port.SetDefaultReply(Ascii("\r\nOK\r\n"));
        EXPECT_FALSE(rig.Probe(type));
        EXPECT_TRUE(rig.opener.opened.empty());
    }
}

// ---- rate search inside the probes -----------------------------------------------------------

TEST(PhoneProbe, RateSearchStartsAtTheModemSpeedAndFindsThePhoneAt9600) {
    // One row per probe type and modem speed, with the expected SetBaudRate sequence for that
    // pair.
    struct TCase {
        uint8_t type;
        uint32_t modemSpeed;
        std::vector<std::string> rates;
    };
    // The first entry is the maker's own setup rate. The search then tries 115200, 57600, 38400,
    // 19200 and 9600 in that order.
    const std::vector<std::string> from115200 = {"SetBaudRate 115200", "SetBaudRate 115200", "SetBaudRate 57600",
                                                 "SetBaudRate 38400", "SetBaudRate 19200", "SetBaudRate 9600"};
    // With a modem speed of 460800, the search starts there and goes through 230400 before
    // rejoining the 115200 ladder.
    std::vector<std::string> from460800 = {"SetBaudRate 115200", "SetBaudRate 460800", "SetBaudRate 230400"};
    // Skips from115200's first entry, which is the setup rate already at the head of from460800,
    // so that 115200 is not counted twice.
    from460800.insert(from460800.end(), from115200.begin() + 1, from115200.end());
    const TCase cases[] = {
        {PhoneType_Samsung, 0, from115200},
        {PhoneType_Samsung, 460800, from460800},
        {PhoneType_Generic, 460800, from460800},
        {PhoneType_Motorola, 0, from115200},
    };
    // Each case gets a fresh rig. The trace names the type and speed so a failure shows which case
    // broke.
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.modemSpeed));
        TProbeRig rig;
        // 0 means no modem speed is known, so the search starts at 115200; 460800 moves the start
        // up.
        rig.opener.maxSpeed = c.modemSpeed;
        // Heard only at 9600; every later command, too.
        rig.port.Expect("AT\r\n", Ok("AT")).Exactly().AtRates({9600});
        // The empty reply is silence, so the probe stops at its first maker command; its result is
        // not checked here.
        rig.port.Expect("AT", "").AtRates({9600});   // the first maker command reaches the phone
        rig.Probe(c.type);
        // Only the baud-rate changes are compared, so this checks the order of the search and
        // where it stops.
        EXPECT_EQ(rig.port.CallLog({"SetBaudRate"}), c.rates);
        // The port is left at the rate that answered, 9600, which the maker commands then use.
        EXPECT_EQ(rig.port.BaudRate(), 9600u);
        EXPECT_EQ(rig.port.StepsLeft(), 0u);
    }
}

// Once AT is answered at 9600, the Samsung commands sent at that same rate complete the probe, and
// the model is prefixed with "Samsung".
TEST(PhoneProbe, SamsungFoundAt9600) {
    TProbeRig rig;
    rig.port.Expect("AT\r\n", Ok("AT")).Exactly().AtRates({9600});
    rig.port.Expect("AT+CGMI\r\n", Answer("AT+CGMI", "Samsung")).AtRates({9600});
    rig.port.Expect("AT+CGMM\r\n", Answer("AT+CGMM", "SGH-E900")).AtRates({9600});
    EXPECT_TRUE(rig.Probe(PhoneType_Samsung));
    EXPECT_EQ(rig.model, "Samsung SGH-E900");
}

// With no scripted reply at all, each type writes "AT\r\n" once per rate: 115200, 57600, 38400,
// 19200 and 9600 make five writes. It sends no maker command, and the port ends at 9600 and
// closed.
TEST(PhoneProbe, NoRateAnswersMeansNotFoundAndNoMakerCommand) {
    for (uint8_t type : {PhoneType_Motorola, PhoneType_Samsung, PhoneType_Generic}) {
        SCOPED_TRACE(static_cast<int>(type));
        TProbeRig rig;
        EXPECT_FALSE(rig.Probe(type));
        EXPECT_EQ(rig.port.WrittenTexts(), std::vector<std::string>(5, "AT\r\n"));
        EXPECT_EQ(rig.port.BaudRate(), 9600u);
        EXPECT_FALSE(rig.port.IsOpen());
    }
}

// ---- Nokia ------------------------------------------------------------------------------------

TEST(NokiaFbusFrame, ChecksAreTheXorOfEvenAndOddBytes) {
    // The wake frame is fixed, so it is checked against its exact bytes.
    const Bytes frame = NokiaFbusWakeFrame();
    // Worked by hand: 1E^10^00^00^05^04^01 = 0E, 00^D7^08^00^12^00^40 = 8D.
    EXPECT_EQ(ToHex(frame), ToHex(Hex("1E 00 10 D7 00 08 00 00 05 12 04 00 01 40 0E 8D")));
    // XOR-ing every even-index byte, including the first check byte, gives 0. The same holds for
    // the odd-index bytes and the second check byte. This is the property the two check bytes
    // exist to give.
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < frame.size(); ++i) (i % 2 ? odd : even) ^= frame[i];
    EXPECT_EQ(even, 0);
    EXPECT_EQ(odd, 0);

    // Worked example for AppendFbusCheckBytes: even bytes 1E^10^00^D7 give D9, and odd bytes
    // 00^7F^02^01 give 7C. So D9 7C is appended.
    Bytes ack = Hex("1E 00 10 7F 00 02 D7 01");
    AppendFbusCheckBytes(ack);
    EXPECT_EQ(ToHex(ack), ToHex(Hex("1E 00 10 7F 00 02 D7 01 D9 7C")));
}

// The calls of one Nokia attempt at 19200. The second attempt after the FBUS frame repeats them
// unchanged.
const std::vector<std::string> kNokiaAttempt = {
    "SetBaudRate 19200", "SetTimeouts 10 0 1000 0 3000", "SetRTS 1", "SetDTR 1",
    "SetSpecialChars 0x00 0x00 0x00 0x00 0x11 0x13", "Write 'AT&F\\r\\n'", "Write 'ATE1\\r\\n'", "Write 'ATI3\\r\\n'"};

// When ATI3 answers without "Nokia", the probe sends the FBUS wake frame and then runs the whole
// attempt again.
TEST(NokiaProbe, NotNokiaAnswerGetsTheFbusFrameAndASecondAttempt) {
    TProbeRig rig;
    auto attempt = [&](const std::string& ati3) {
        rig.port.Expect("AT&F\r\n", Ok("AT&F")).Expect("ATE1\r\n", Ok("ATE1")).Expect("ATI3\r\n", Answer("ATI3", ati3));
    };
    attempt("DKU-5 cable");
    // The phone's FBUS reply arrives only after 400 on the fake clock. This checks that the probe
    // waits for it and reads it.
    rig.port.Expect(NokiaFbusWakeFrame(), Hex("1E 10 00 7F 00 02 D7 00 C9 6D")).Exactly().After(400);
    attempt("Nokia 6610i");

    EXPECT_TRUE(rig.Probe(PhoneType_Nokia));
    EXPECT_EQ(rig.model, "Nokia 6610i");
    // Between the two attempts, the port goes to 115200 with short timeouts and both RTS and DTR
    // dropped before the frame is written. The '@' in the written frame is its 0x40 byte.
    const std::vector<std::string> expected =
        Join({{"Open", "SetQueueSizes 4096 4096", "SetLineControl 0 0 3", "SetHandFlow 0x01 0x80000040 2048 512"},
              kNokiaAttempt,
              {"SetBaudRate 115200", "SetTimeouts 0 1 500 1 500", "SetRTS 0", "SetDTR 0",
               "Write '\\x1E\\0\\x10\\xD7\\0\\x08\\0\\0\\x05\\x12\\x04\\0\\x01@\\x0E\\x8D'"},
              kNokiaAttempt, {"Close"}});
    EXPECT_EQ(rig.Log(), expected);
    EXPECT_EQ(rig.port.StepsLeft(), 0u);
    // Nothing may stay queued on the port, or the second attempt's AT&F reply would be read behind
    // stale FBUS bytes.
    EXPECT_EQ(rig.port.Waiting(), 0u);   // the phone's FBUS answer was read and dropped
}

TEST(NokiaProbe, FbusWaitReadsFourTimesAtMost) {
    TProbeRig rig;
    // Both attempts get a full non-Nokia dialogue, so the only thing in question is the wait
    // between them.
    for (int attempt = 0; attempt < 2; ++attempt)
        rig.port.Expect("AT&F\r\n", Ok("AT&F")).Expect("ATE1\r\n", Ok("ATE1")).Expect("ATI3\r\n", Answer("ATI3", "Ericsson"));
    // The frame is not one of the steps: it is unexpected and unanswered.
    const uint32_t before = rig.clock.slept;
    // With no answer to the frame, the probe still goes on to the second attempt, which fails
    // again.
    EXPECT_FALSE(rig.Probe(PhoneType_Nokia));
    // 3 commands, the frame, and 3 more commands make 7 writes.
    EXPECT_EQ(rig.port.Writes().size(), 7u);
    EXPECT_GE(rig.clock.slept - before, 1200u);   // 4 pauses of 300 ms besides the AT polling
    EXPECT_EQ(rig.port.StepsLeft(), 0u);          // the second attempt ran, and no third
}

// A failed AT command ends the Nokia probe at once. No FBUS frame is sent and there is no second
// attempt, so the port is set to 19200 only once.
TEST(NokiaProbe, FailedCommandEndsWithoutSecondAttempt) {
    struct TCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> dialogue;
        size_t writes;
    };
    const TCase cases[] = {
        {"SilentAtAmpF", {}, 1},
        {"Ate1Error", {{"AT&F\r\n", Ok("AT&F")}, {"ATE1\r\n", "ATE1\r\r\nERROR\r\n"}}, 2},
        // Success on a lower-case ok: the reply holds no "OK".
        {"Ati3LowerCaseOk", {{"AT&F\r\n", Ok("AT&F")}, {"ATE1\r\n", Ok("ATE1")}, {"ATI3\r\n", "ATI3\r\r\nNokia 3310\r\n\r\nok\r\n"}}, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProbeRig rig;
        for (const auto& [command, reply] : c.dialogue) rig.port.Expect(command, reply);
        // The write counts 1, 2 and 3 show the probe stops right after the command that failed.
        EXPECT_FALSE(rig.Probe(PhoneType_Nokia));
        EXPECT_EQ(rig.port.Writes().size(), c.writes);
        EXPECT_EQ(rig.port.CallLog({"SetBaudRate"}), std::vector<std::string>{"SetBaudRate 19200"});
        EXPECT_FALSE(rig.port.IsOpen());
    }
}

TEST(NokiaProbe, ModelTextRules) {
    struct TCase {
        const char* name;
        std::string reply;
        bool nokia;
        std::string model;
    };
    // 306 characters long. Only its first 240 are used in a reply.
    const std::string longModel = "Nokia " + std::string(300, 'N');
    // The literals are split after "\x0B" and "\x0E" because a hex escape takes every hex digit
    // that follows: "\x0Bextra" would absorb the 'e', and "\x0E6230" the digits. The cases show
    // that the model text ends at a control byte below 0x0E but keeps 0x0E itself. A 240-character
    // model is kept whole. The match on "Nokia" is case-sensitive, and a reply without the ATI3
    // echo does not count.
    const TCase cases[] = {
        {"Plain", "ATI3\r\r\nNokia 6230\r\n\r\nOK\r\n", true, "Nokia 6230"},
        {"EndsAtControlBelow0x0E", "ATI3\r\nNokia 6230\x0B" "extra\r\n\r\nOK\r\n", true, "Nokia 6230"},
        {"KeepsControlFrom0x0E", "ATI3\r\nNokia\x0E" "6230\r\nOK\r\n", true, "Nokia\x0E" "6230"},
        {"LongModel", "ATI3\r\n" + longModel.substr(0, 240) + "\r\nOK\r\n", true, longModel.substr(0, 240)},
        {"LowerCaseIsNotNokia", "ATI3\r\r\nnokia 6230\r\n\r\nOK\r\n", false, ""},
        {"NoEcho", "\r\nNokia 6230\r\n\r\nOK\r\n", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProbeRig rig;
        // AT&F and ATE1 succeed, so only the ATI3 reply under test decides the outcome.
        rig.port.Expect("AT&F\r\n", Ok("AT&F")).Expect("ATE1\r\n", Ok("ATE1")).Expect("ATI3\r\n", c.reply);
        EXPECT_EQ(rig.Probe(PhoneType_Nokia), c.nokia);
        EXPECT_EQ(rig.model, c.model);
        // Not a Nokia: the FBUS frame went out (and the second attempt met silence).
        EXPECT_EQ(rig.port.Writes().size(), c.nokia ? 3u : 5u);
    }
}

// ---- the USB walk ------------------------------------------------------------------------------

class TFakeInventory : public TDeviceInventory {
public:
    // Records every query, but returns the same device list whatever class or enumerator is asked
    // for. Any filtering a test observes is therefore done by EnumerateUsbPhones itself.
    std::vector<TPresentDevice> PresentDevices(TSetupClass setupClass, const std::string& enumerator) override {
        asked.push_back({setupClass, enumerator});
        return devices;
    }
    std::vector<std::string> SerialCommPorts() override { return serialComm; }
    std::vector<TModemClassKey> ModemClassKeys() override { return modemKeys; }

    std::vector<TPresentDevice> devices;
    std::vector<std::string> serialComm;
    std::vector<TModemClassKey> modemKeys;
    std::vector<std::pair<TSetupClass, std::string>> asked;
};

// The defaulted == lets a whole vector of probe calls be compared in one EXPECT_EQ.
struct TProbeCall {
    uint8_t type;
    int port;
    bool operator==(const TProbeCall&) const = default;
};

struct TUsbRig {
    // Walks one maker row. The probe callback records each (type, port) it is given and, when
    // phoneAnswers is set, reports the phone as found with model "model on COMn". Results go into
    // found, and the count is returned.
    size_t Walk(int row) {
        return EnumerateUsbPhones(row, inventory, [this](uint8_t type, int port, std::string& model) {
            probes.push_back({type, port});
            if (!phoneAnswers) return false;
            model = "model on COM" + std::to_string(port);
            return true;
        }, found);
    }
    TFakeInventory inventory;
    std::vector<TFoundPhone> found;
    std::vector<TProbeCall> probes;
    bool phoneAnswers = true;
};

// The argument order is instance id, service, friendly name, location, port name. Absent values
// are nullopt, so the walk sees missing properties.
TPresentDevice Device(std::string id, std::optional<std::string> service, std::optional<std::string> friendly,
                      std::optional<std::string> location, std::optional<std::string> portName) {
    return {std::move(id), std::move(service), std::move(friendly), std::move(location), std::move(portName)};
}

// Pins the maker table row by row. A row's index is the number that Walk and EnumerateUsbPhones
// take, so the order here is part of the interface.
TEST(UsbMakerRows, Table) {
    struct TRow {
        const char* maker;
        const char* enumerator;
        uint16_t vendor;
        TSetupClass setupClass;
        const char* service;
        bool locationFirst;
        bool probes;
        uint8_t probeType;
        TOBEXMedium medium;
    };
    const TRow rows[UsbMakerRowCount] = {
        {"Nokia", "USBVSP", 0, TSetupClass::Ports, "usbvsp", false, true, 0x10, OBEXMedium_COM_NokiaDKU5},
        {"Sony Ericsson", "USB", 0x0FCE, TSetupClass::Ports, "obex", true, false, 0, OBEXMedium_COM_PLAIN},
        {"SIEMENS", "USB", 0x067B, TSetupClass::Ports, "", false, true, 0x30, OBEXMedium_COM_Siemens},
        {"Motorola", "USB", 0x22B8, TSetupClass::Modem, "", true, false, 0, OBEXMedium_COM_Motorola},
        {"Sharp", "USB", 0x04DD, TSetupClass::Ports, "", true, true, 0x50, OBEXMedium_COM_Sharp},
        {"Philips", "USB", 0x0471, TSetupClass::Modem, "", false, true, 0xF0, OBEXMedium_COM_Generic},
        {"Samsung", "USB", 0x04E8, TSetupClass::Modem, "", false, true, 0x60, OBEXMedium_COM_SAMSUNG},
        {"LG", "USB", 0x1004, TSetupClass::Ports, "lgmdobex", false, false, 0, OBEXMedium_COM_LG},
    };
    for (int i = 0; i < UsbMakerRowCount; ++i) {
        SCOPED_TRACE(i);
        const TUsbMakerRow& row = UsbMakerRows[i];
        EXPECT_STREQ(row.maker, rows[i].maker);
        EXPECT_STREQ(row.enumerator, rows[i].enumerator);
        EXPECT_EQ(row.vendorId, rows[i].vendor);
        EXPECT_EQ(row.setupClass, rows[i].setupClass);
        EXPECT_STREQ(row.service, rows[i].service);
        EXPECT_EQ(row.locationFirst, rows[i].locationFirst);
        EXPECT_EQ(row.probes, rows[i].probes);
        // probeType is checked only for probing rows; non-probing rows give 0 here, and that is
        // not compared.
        if (row.probes) {
            EXPECT_EQ(row.probeType, rows[i].probeType);
        }
        EXPECT_EQ(row.medium, rows[i].medium);
    }
}

// Row 1 has no probe, so listing depends only on filters: vendor 0FCE in the instance id, matched
// regardless of case, and a service that contains "obex". The name is the location when it
// contains the maker, otherwise the friendly name. A device with neither is skipped.
TEST(EnumerateUsbPhones, SonyEricssonRowFiltersAndNames) {
    TUsbRig rig;
    rig.inventory.devices = {
        // listed: location names the maker
        Device("USB\\VID_0FCE&PID_D0CF&MI_03\\6&1", "SEMCobex", "USB Modem (COM5)", "Sony Ericsson K750 OBEX", "COM5"),
        // listed: lower-case instance id; location lacks the maker, so the friendly name
        Device("usb\\vid_0fce&pid_d0cf&mi_03\\6&2", "obex", "K750 Device", "Port_#0001.Hub_#0004", "COM12"),
        // listed: no location, friendly name
        Device("USB\\VID_0FCE&PID_D0CF\\6&3", "xobexx", "Phone K800", std::nullopt, "COM6"),
        Device("USB\\VID_0FCF&PID_D0CF\\6&4", "obex", "Other vendor", "Sony Ericsson", "COM7"),
        Device("USB\\VID_0FC", "obex", "Short id", "Sony Ericsson", "COM8"),
        Device("USB\\VID_0FCE&PID_D0CF&MI_01\\6&5", "usbser", "Modem", "Sony Ericsson modem", "COM9"),
        Device("USB\\VID_0FCE&PID_D0CF&MI_03\\6&6", std::nullopt, "No service", "Sony Ericsson", "COM10"),
        Device("USB\\VID_0FCE&PID_D0CF&MI_03\\6&7", "obex", std::nullopt, "Port_#0002", "COM11"),
        Device("USB\\VID_0FCE&PID_D0CF&MI_03\\6&8", "obex", std::nullopt, std::nullopt, "COM13"),
    };
    // Devices 1 to 3 are listed in inventory order; the other six are filtered out.
    EXPECT_EQ(rig.Walk(1), 3u);
    ASSERT_EQ(rig.found.size(), 3u);
    EXPECT_EQ(rig.found[0].Name, "Sony Ericsson K750 OBEX");
    EXPECT_EQ(rig.found[0].ComPort, 5);
    EXPECT_EQ(rig.found[1].Name, "K750 Device");
    EXPECT_EQ(rig.found[1].ComPort, 12);
    EXPECT_EQ(rig.found[2].Name, "Phone K800");
    EXPECT_EQ(rig.found[2].ComPort, 6);
    EXPECT_TRUE(rig.probes.empty());
    // The walk asks the inventory exactly once, with the row's setup class and enumerator.
    ASSERT_EQ(rig.inventory.asked.size(), 1u);
    EXPECT_EQ(rig.inventory.asked[0].first, TSetupClass::Ports);
    EXPECT_EQ(rig.inventory.asked[0].second, "USB");
}

// The port number is read from the fourth character on; the prefix is never checked, as "XYZ4"
// gives 4. Leading zeros are allowed. Values above 65535, an empty number, letters, spaces and
// signs all skip the device.
TEST(EnumerateUsbPhones, PortNameMustBeANumberAfterThreeCharacters) {
    struct TCase {
        std::optional<std::string> portName;
        int port;   // -1: skipped
    };
    const TCase cases[] = {
        {"COM3", 3},      {"COM0012", 12},        {"COM65535", 65535}, {"COM65536", -1},
        {"COM", -1},      {"COM99999999999", -1}, {"COMx1", -1},       {"COM 5", -1},
        {"COM5 ", -1},    {"COM-5", -1},          {"", -1},            {std::nullopt, -1},
        {"XYZ4", 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.portName.value_or("(absent)"));
        TUsbRig rig;
        // Row 7 lists without probing. With no location, the friendly name "LG USB Modem" is used.
        rig.inventory.devices = {Device("USB\\VID_1004&PID_6000\\1", "lgmdobex", "LG USB Modem", std::nullopt, c.portName)};
        rig.Walk(7);
        if (c.port < 0) {
            EXPECT_TRUE(rig.found.empty());
        } else {
            ASSERT_EQ(rig.found.size(), 1u);
            EXPECT_EQ(rig.found[0].ComPort, c.port);
            EXPECT_EQ(rig.found[0].Name, "LG USB Modem");
        }
    }
}

// Names are cut to 61 characters, not 61 bytes. A 70-byte ASCII name keeps 61 bytes. The UTF-8
// name has 60 ASCII characters and then the two-byte é, which makes 61 characters in 62 bytes, so
// the é is kept whole.
TEST(EnumerateUsbPhones, LongNameIsCutTo61Characters) {
    TUsbRig rig;
    const std::string name70 = "LG Mobile USB Serial Port with a very long friendly name indeed 123456";
    ASSERT_EQ(name70.size(), 70u);
    // 60 ASCII characters and then a two-byte character: 61 characters, 62 bytes.
    const std::string utf8 = "LG " + std::string(57, 'x') + "\xC3\xA9" + "tail";
    rig.inventory.devices = {Device("USB\\VID_1004&PID_6000\\1", "lgmdobex", name70, std::nullopt, "COM21"),
                             Device("USB\\VID_1004&PID_6000\\2", "lgmdobex", utf8, std::nullopt, "COM22")};
    rig.Walk(7);
    ASSERT_EQ(rig.found.size(), 2u);
    EXPECT_EQ(rig.found[0].Name, name70.substr(0, 61));
    EXPECT_EQ(rig.found[0].ComPort, 21);
    EXPECT_EQ(rig.found[1].Name, utf8.substr(0, 62));
    EXPECT_EQ(rig.found[1].ComPort, 22);
}

// Eleven Samsung modems on COM11 to COM21. The walk stops at ten, so COM21 is neither probed nor
// listed. Samsung's row accepts a device with no service.
TEST(EnumerateUsbPhones, EleventhSamsungIsNotListedNorProbed) {
    TUsbRig rig;
    for (int i = 1; i <= 11; ++i)
        rig.inventory.devices.push_back(Device("USB\\VID_04E8&PID_6601&MI_0" + std::to_string(i % 10), std::nullopt,
                                               "Samsung Mobile Modem #" + std::to_string(i), std::nullopt,
                                               "COM" + std::to_string(i + 10)));
    // The tenth entry is on COM20. Its name comes from the probe's model, not the friendly name.
    EXPECT_EQ(rig.Walk(6), 10u);
    ASSERT_EQ(rig.found.size(), 10u);
    EXPECT_EQ(rig.found[9].ComPort, 20);
    EXPECT_EQ(rig.found[9].Name, "model on COM20");
    EXPECT_EQ(rig.probes.size(), 10u);
    EXPECT_EQ(rig.probes[0], (TProbeCall{PhoneType_Samsung, 11}));
    // Row 6 queries the Modem class, unlike the Ports rows.
    EXPECT_EQ(rig.inventory.asked[0].first, TSetupClass::Modem);
}

// On rows that probe, each device's port is probed once with the row's type. It is listed only
// when the probe returns true, and then under the probe's model.
TEST(EnumerateUsbPhones, ProbingRowsListOnlyPhonesThatAnswer) {
    struct TCase {
        int row;
        TPresentDevice device;
        uint8_t probeType;
    };
    const TCase cases[] = {
        {0, Device("USBVSP\\NOKIA\\1", "UsbVsp", "Nokia 6230 USB (COM14)", "loc", "COM14"), PhoneType_Nokia},
        {2, Device("USB\\VID_067B&PID_2303\\1", std::nullopt, "Prolific USB-to-Serial", "loc", "COM14"), PhoneType_Siemens},
        {4, Device("USB\\VID_04DD&PID_9031\\1", std::nullopt, "Sharp USB", "Sharp GX", "COM14"), PhoneType_Sharp},
        {5, Device("USB\\VID_0471&PID_0888\\1", std::nullopt, "Philips Modem", std::nullopt, "COM14"), PhoneType_Generic},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.row);
        for (bool answers : {true, false}) {
            TUsbRig rig;
            rig.phoneAnswers = answers;
            rig.inventory.devices = {c.device};
            EXPECT_EQ(rig.Walk(c.row), answers ? 1u : 0u);
            // The probe is called whether or not the phone then answers.
            EXPECT_EQ(rig.probes, std::vector<TProbeCall>{(TProbeCall{c.probeType, 14})});
            if (answers) {
                EXPECT_EQ(rig.found[0].Name, "model on COM14");
            }
        }
    }
}

// Only the first device passes: its id starts with USBVSP and its service matches "usbvsp"
// regardless of case. The USB\VID id is refused despite its service, and the third device is
// refused.
TEST(EnumerateUsbPhones, NokiaRowWantsUsbvspIdsAndService) {
    TUsbRig rig;
    rig.inventory.devices = {
        Device("USBVSP\\NOKIA\\1", "usbvsp", "Nokia", std::nullopt, "COM3"),
        Device("USB\\VID_0421&PID_0400\\1", "usbvsp", "Nokia", std::nullopt, "COM4"),
        Device("usbvsp\\nokia\\2", "nmwcdvsp", "Nokia", std::nullopt, "COM5"),
    };
    EXPECT_EQ(rig.Walk(0), 1u);
    EXPECT_EQ(rig.probes, std::vector<TProbeCall>{(TProbeCall{PhoneType_Nokia, 3})});
    EXPECT_EQ(rig.inventory.asked[0].second, "USBVSP");
}

// Row 8 is one past the last row and -1 is below the first, so both return 0. The stale entry
// placed in found is cleared even for an invalid row.
TEST(EnumerateUsbPhones, RowOutOfRangeAndOldResultsCleared) {
    TUsbRig rig;
    rig.found = {{"left over", 1}};
    rig.inventory.devices = {Device("USB\\VID_22B8&PID_4902\\1", std::nullopt, "Motorola Phone (V3)", "x", "COM4")};
    EXPECT_EQ(rig.Walk(8), 0u);
    EXPECT_TRUE(rig.found.empty());
    EXPECT_EQ(rig.Walk(-1), 0u);
    // Motorola's row lists without probing. The location "x" lacks the maker, so the friendly name
    // is used.
    EXPECT_EQ(rig.Walk(3), 1u);
    EXPECT_EQ(rig.found[0].Name, "Motorola Phone (V3)");   // location "x" lacks the maker
}

// ---- serial port list and modem speed ------------------------------------------------------------

TEST(ComPortListed, MatchesTheNumberAfterThreeCharacters) {
    // A port counts as listed only when the text from the fourth character is exactly its number.
    // "COM" has no number, "COMx3" and "CNCA0" do not parse, and the overlong value matches
    // nothing, so ports 0 and -1 are never listed.
    TFakeInventory inventory;
    inventory.serialComm = {"COM1", "COM12", "COM", "COMx3", "CNCA0", "COM99999999999"};
    struct TCase {
        int port;
        bool listed;
    };
    const TCase cases[] = {{1, true}, {12, true}, {2, false}, {3, false}, {0, false}, {-1, false}};
    for (const TCase& c : cases) EXPECT_EQ(ComPortListed(c.port, inventory), c.listed) << c.port;
}

TEST(MaxPortSpeed, AttachedModemSpeedByValueType) {
    auto key = [](std::optional<std::string> attached, std::optional<TRegistryValue> speed) {
        return TModemClassKey{std::move(attached), std::move(speed)};
    };
    // Little-endian: 00 08 07 00 is 0x00070800, which is 460800.
    const TRegistryValue dword{RegistryType_Dword, {0x00, 0x08, 0x07, 0x00}};    // 460800
    // 00 C2 01 00 is 0x0001C200, which is 115200.
    const TRegistryValue binary{RegistryType_Binary, {0x00, 0xC2, 0x01, 0x00}};  // 115200
    struct TCase {
        const char* name;
        std::vector<TModemClassKey> keys;
        uint32_t speed;
    };
    // Speeds come from the first modem key attached to COM5, matched regardless of case. A 4-byte
    // binary or DWORD value is read as a number. A value that is missing, a string, or a binary of
    // the wrong length gives 460800. Keys whose port text is not COM plus a number are skipped.
    // When no key matches, the result is 0.
    const TCase cases[] = {
        {"NoModems", {}, 0},
        {"Dword", {key("COM5", dword)}, 460800},
        {"Binary4", {key("COM5", binary)}, 115200},
        {"Binary3", {key("COM5", TRegistryValue{RegistryType_Binary, {0x00, 0xC2, 0x01}})}, 460800},
        {"String", {key("COM5", TRegistryValue{RegistryType_String, {'9', '6', '0', '0'}})}, 460800},
        {"ValueMissing", {key("COM5", std::nullopt)}, 460800},
        {"OtherPort", {key("COM6", binary)}, 0},
        {"NotComSkipped", {key("LPT5", binary), key("COM", binary), key("COMx", binary), key(std::nullopt, binary),
                           key("COM5", dword)}, 460800},
        {"FirstMatchWins", {key("COM5", binary), key("COM5", dword)}, 115200},
        {"LowerCaseCom", {key("com5", binary)}, 115200},
    };
    for (const TCase& c : cases) {
        TFakeInventory inventory;
        inventory.modemKeys = c.keys;
        EXPECT_EQ(MaxPortSpeed(5, inventory), c.speed) << c.name;
    }
}

// ---- the serial scan step ---------------------------------------------------------------------------

TEST(ProbeConfiguredPort, PlainObexNeedsOnlyAListedPort) {
    // Plain OBEX only needs the port in the serial list. It opens nothing and is named "Plain
    // OBEX", and an unlisted port clears the name to "".
    TProbeRig rig;
    TFakeInventory inventory;
    inventory.serialComm = {"COM3"};
    std::string name;
    EXPECT_TRUE(ProbeConfiguredPort(PhoneType_PlainOBEX, 3, rig.opener, inventory, rig.clock, name));
    EXPECT_EQ(name, "Plain OBEX");
    EXPECT_FALSE(ProbeConfiguredPort(PhoneType_PlainOBEX, 4, rig.opener, inventory, rig.clock, name));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(rig.opener.opened.empty());

    // COM4 is not in the serial list, yet the Sony Ericsson probe opens it and succeeds, so the
    // listing is not required for this type.
    rig.port.Expect("AT+CGMI\r\n", Answer("AT+CGMI", "Sony Ericsson"))
        .Expect("AT+GMM\r\n", Answer("AT+GMM", "W800i"))
        .Expect("AT*EOBEX=?\r\n", Ok("AT*EOBEX=?"));
    EXPECT_TRUE(ProbeConfiguredPort(PhoneType_SonyEricsson, 4, rig.opener, inventory, rig.clock, name));
    EXPECT_EQ(name, "W800i");
    EXPECT_EQ(SearchingPortText(4, PhoneType_SonyEricsson), "Searching COM4 for Sony Ericsson mobile phone");
}

// Counts a UTF-8 lead byte together with its continuation bytes as one character. A lone lead byte
// or a stray continuation byte counts as one character on its own. A cut never ends inside a
// well-formed sequence, and a limit above the length returns the text unchanged.
TEST(CutToCharacters, NeverSplitsACharacter) {
    struct TCase {
        std::string text;
        size_t characters;
        std::string cut;
    };
    const TCase cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"a\xC3\xA9z", 2, "a\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},
        {"\xF0\x9F\x93\xB1x", 1, "\xF0\x9F\x93\xB1"},
        {"\xC3", 1, "\xC3"},                       // truncated sequence: one byte, one character
        {"\x80\x80\x80", 2, "\x80\x80"},           // stray continuation bytes
        {"\xE2\x82z", 1, "\xE2"},                  // broken sequence
        {"", 61, ""},
    };
    // Printable shows the raw input in a failure message, since several inputs are not valid text.
    for (const TCase& c : cases) EXPECT_EQ(CutToCharacters(c.text, c.characters), c.cut) << Printable(Ascii(c.text));
}

}  // namespace
