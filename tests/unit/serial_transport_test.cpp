// The cable transports over a scripted phone: each maker's switch into OBEX mode
// (commands byte for byte, port settings, model name), the failures and the
// result codes they give, Siemens binary mode on the wire, leaving OBEX mode, and
// a cable that goes away.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fake_serial_port.h"
#include "obex/obex_client.h"
#include "test_peer.h"
#include "transport/obex_transport_serial.h"
#include "transport/serial_at.h"

namespace {

using namespace vtest;

// The phone echoes the command with "\r" only, then answers.
std::string Echo(const std::string& command) {
    // Cuts the command at its first '\n', so "AT+CGMI\r\n" becomes "AT+CGMI\r". A command with no
    // '\n' comes back whole, because find returns npos and substr then takes the rest.
    return command.substr(0, command.find('\n'));
}
// Example: Ok("AT\r\n") gives "AT\r\r\nOK\r\n", which is the echo ending in "\r", then the line
// end and the final OK line.
std::string Ok(const std::string& command) { return Echo(command) + "\r\nOK\r\n"; }
// Puts the information line between the echo and the final OK. Answer("AT+GMM\r\n", "K750i") gives
// "AT+GMM\r\r\nK750i\r\n\r\nOK\r\n", so a transport must take the line after the echo, not the
// echo itself.
std::string Answer(const std::string& command, const std::string& line) {
    return Echo(command) + "\r\n" + line + "\r\n\r\nOK\r\n";
}
// Carries no echo, unlike Ok and Answer, so these cases also show that a reply without the echoed
// command is still read as a refusal.
const std::string kError = "\r\nERROR\r\n";

using TMaker = std::function<std::unique_ptr<TOBEXTransportSerial>(TOBEXConnection*, TSerialPortFactory)>;
template <class T>
TMaker Maker() {
    // The opener is moved into the transport, which then owns the port factory and calls it when
    // it connects.
    return [](TOBEXConnection* client, TSerialPortFactory opener) -> std::unique_ptr<TOBEXTransportSerial> {
        return std::make_unique<T>(client, std::move(opener));
    };
}

// Holds one fake phone and fake clock per test. The transport gets a port factory that records
// which port number it asked for, then either lends the fake phone's port or refuses with
// openError.
struct TRig {
    TFakeClock clock;
    // Built from the clock, so the phone's delayed deliveries and the transport's waits share one
    // notion of time.
    TFakeSerialPort phone{clock};
    // When set, the factory writes openError into the caller's error slot and returns null. With
    // openError left at 0 this is a refusal without reason, which the PortRefusedWithoutReason
    // case expects as -22.
    bool refuseOpen = false;
    uint32_t openError = 0;
    // Stays -1 until the transport asks the factory for a port, so a value of 4 proves the number
    // set by SetPortNumber reached the opener.
    int32_t openedPort = -1;

    std::unique_ptr<TOBEXTransportSerial> Make(const TMaker& maker, TOBEXConnection* client = nullptr) {
        // The factory is called with the port number and an error slot. The error slot is only
        // written on refusal.
        auto transport = maker(client, [this](int32_t n, uint32_t& error) -> std::unique_ptr<TSerialPortIO> {
            openedPort = n;
            if (refuseOpen) {
                error = openError;
                return nullptr;
            }
            return phone.Borrow();
        });
        // The clock must be set before Connect, so that every sleep and time-out in the switch
        // advances fake time instead of real time.
        transport->SetClock(&clock);
        transport->SetPortNumber(4);
        return transport;
    }
    // Each step is registered with Exactly(). The tests then require StepsLeft() to be 0, so every
    // scripted command must have been written and answered.
    void Script(const std::vector<std::pair<std::string, std::string>>& steps) {
        for (const auto& [command, reply] : steps) phone.Expect(command, reply).Exactly();
    }
};

// Filters the fake port's call log down to the calls that change port settings, so reads and
// writes stay out of the settings comparison.
const std::set<std::string> kSetters = {"SetLineControl", "SetSpecialChars", "SetBaudRate", "SetDTR",
                                        "SetRTS",         "SetHandFlow",     "SetTimeouts"};
// Every case's expected settings start with these two calls, in this order.
const std::vector<std::string> kLine = {"SetLineControl 0 0 3", "SetSpecialChars 0x00 0x00 0x00 0x00 0x11 0x13"};

// Prepends kLine to the case's own calls. For example, Settings({"SetBaudRate 115200"}) returns
// three entries, the two of kLine first.
std::vector<std::string> Settings(std::vector<std::string> rest) {
    std::vector<std::string> out = kLine;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// ---------------------------------------------------------------------------
// The switch sequences

struct TSwitchCase {
    // Used both by PrintTo and as the generated test-name suffix, so it must be a valid test-name
    // identifier.
    const char* name;
    TMaker maker;
    // Command and reply pairs, in the order the transport must write the commands.
    std::vector<std::pair<std::string, std::string>> script;
    // The expected setter log, compared in order, so a reordered call fails even when every value
    // matches.
    std::vector<std::string> settings;
    // The expected ModelName(). Only the Sony Ericsson case expects the bare model; the other
    // non-plain cases expect a maker word before it.
    std::u16string model;
    TOBEXMedium medium;
};
// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const TSwitchCase& c, std::ostream* out) { *out << c.name; }

// Plain writes no command and expects an empty model. In the Motorola and Generic cases, the
// expected settings show the baud rate being set a second time after the other settings. Generic
// starts at 460800 and ends at 115200.
const TSwitchCase kSwitchCases[] = {
    {"Plain", Maker<TOBEXTransportSerial>(), {},
     Settings({"SetBaudRate 115200", "SetDTR 1", "SetRTS 1", "SetTimeouts 1 0 0 0 1000"}), u"",
     OBEXMedium_COM_PLAIN},
    {"SonyEricsson", Maker<TOBEXTransportSerialSonyEricsson>(),
     {{"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Sony Ericsson")},
      {"AT+GMM\r\n", Answer("AT+GMM\r\n", "K750i")},
      {"AT*EOBEX\r\n", "AT*EOBEX\r\r\nCONNECT\r\n"}},
     Settings({"SetBaudRate 115200", "SetDTR 1", "SetHandFlow 0x09 0x80 2048 512", "SetTimeouts 1 0 0 0 1000"}),
     u"K750i", OBEXMedium_COM_SE},
    {"Siemens", Maker<TOBEXTransportSerialSiemens>(),
     {{"AT&F\r\n", Ok("AT&F\r\n")},
      {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SIEMENS")},
      {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "S55")},
      {"AT^SQWE=3\r\n", Ok("AT^SQWE=3\r\n")}},
     Settings({"SetBaudRate 115200", "SetDTR 1", "SetRTS 1", "SetHandFlow 0x1A 0x80 32768 8192",
               "SetTimeouts 1 0 0 0 1000"}),
     u"SIEMENS S55", OBEXMedium_COM_Siemens},
    {"Motorola", Maker<TOBEXTransportSerialMotorola>(),
     {{"AT\r\n", Ok("AT\r\n")},   // the rate search, answered at once at 115200
      {"AT+MODE=2\r\n", Ok("AT+MODE=2\r\n")},
      {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Motorola CE, Copyright 2000")},
      {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "+CGMM: \"GSM900\",\"GSM1800\",\"MODEL=V3\"")},
      {"AT+MODE=22\r\n", Ok("AT+MODE=22\r\n")}},
     Settings({"SetBaudRate 115200", "SetDTR 0", "SetRTS 1", "SetHandFlow 0x00 0x80000040 0 0",
               "SetTimeouts 0 1 1000 1 1000", "SetBaudRate 115200"}),
     u"Motorola V3", OBEXMedium_COM_Motorola},
    {"Sharp", Maker<TOBEXTransportSerialSharp>(),
     {{"AT\r\n", Ok("AT\r\n")},
      {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Sharp Corporation")},
      {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "GX30")},
      {"AT+XLNK\r\n", Ok("AT+XLNK\r\n")}},
     Settings({"SetBaudRate 115200", "SetDTR 1", "SetRTS 1", "SetHandFlow 0x09 0x80 2048 512",
               "SetTimeouts 1 0 0 0 1000"}),
     u"SHARP GX30", OBEXMedium_COM_Sharp},
    // The markers are found in the echo: the answer is the next line.
    {"Generic", Maker<TOBEXTransportSerialGenericPhone>(),
     {{"AT\r\n", Ok("AT\r\n")},
      {"AT+GMI\r\n", Answer("AT+GMI\r\n", "Philips")},
      {"AT+GMM\r\n", Answer("AT+GMM\r\n", "Fisio 825")},
      {"AT+CPROT=0\r\n", "AT+CPROT=0\r\r\nCONNECT\r\n"}},
     Settings({"SetBaudRate 460800", "SetDTR 1", "SetRTS 1", "SetHandFlow 0x01 0x40 2048 512",
               "SetTimeouts 1 0 0 0 1000", "SetBaudRate 115200"}),
     u"Philips Fisio 825", OBEXMedium_COM_Generic},
};

// Has no state of its own: each test builds its own TRig from the parameter.
class SerialSwitchTest : public ::testing::TestWithParam<TSwitchCase> {};

TEST_P(SerialSwitchTest, SendsTheMakersCommandsWithItsSettingsAndReadsTheModel) {
    const TSwitchCase& c = GetParam();
    TRig rig;
    rig.Script(c.script);
    auto transport = rig.Make(c.maker);

    // ASSERT is used here because every later check needs the switch to have succeeded.
    ASSERT_EQ(0, transport->Connect());
    EXPECT_TRUE(transport->IsConnected());
    EXPECT_EQ(4, rig.openedPort);
    // The expected names show the model built from the maker and model answers, e.g. "Sharp
    // Corporation" and "GX30" give "SHARP GX30".
    EXPECT_EQ(c.model, transport->ModelName());
    EXPECT_EQ(c.medium, transport->Medium());
    EXPECT_EQ(c.settings, rig.phone.CallLog(kSetters));
    std::vector<std::string> commands;
    for (const auto& step : c.script) commands.push_back(step.first);
    // The written text must be exactly the scripted commands, so an extra command, a retry or a
    // changed order all fail here.
    EXPECT_EQ(commands, rig.phone.WrittenTexts());
    EXPECT_EQ(0u, rig.phone.StepsLeft());
    EXPECT_EQ(0, rig.phone.Unexpected());
    EXPECT_TRUE(rig.phone.IsOpen());
    // While connected, Handle() reports the port pointer as an integer. After Disconnect it must
    // read 0.
    EXPECT_EQ(reinterpret_cast<intptr_t>(transport->Port()), transport->Handle());

    EXPECT_EQ(0, transport->Disconnect());
    EXPECT_FALSE(transport->IsConnected());
    EXPECT_FALSE(rig.phone.IsOpen());
    EXPECT_EQ(0, transport->Handle());
}

INSTANTIATE_TEST_SUITE_P(Makers, SerialSwitchTest, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<TSwitchCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Failed switches

struct TFailCase {
    // Doubles as the test-name suffix.
    const char* name;
    TMaker maker;
    // Runs on the rig before the transport is made, to script the phone, refuse the open or make a
    // setter fail.
    std::function<void(TRig&)> setUp;
    // The exact result Connect must return. The open cases pass the opener's error through
    // SerialOpenResult, e.g. openError 5 becomes -2404.
    OBEXResult expected;
};
void PrintTo(const TFailCase& c, std::ostream* out) { *out << c.name; }

const TFailCase kFailCases[] = {
    {"SonyEricssonOkButNoConnect", Maker<TOBEXTransportSerialSonyEricsson>(),
     [](TRig& r) {
         // The phone answers OK without CONNECT, and the switch still fails with -22: OK alone
         // does not count as being in OBEX mode.
         r.Script({{"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Sony Ericsson")},
                   {"AT+GMM\r\n", Answer("AT+GMM\r\n", "K750i")},
                   {"AT*EOBEX\r\n", Ok("AT*EOBEX\r\n")}});
     },
     -22},
    {"SonyEricssonRefusesObex", Maker<TOBEXTransportSerialSonyEricsson>(),
     [](TRig& r) {
         r.Script({{"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Sony Ericsson")},
                   {"AT+GMM\r\n", Answer("AT+GMM\r\n", "K750i")},
                   {"AT*EOBEX\r\n", kError}});
     },
     -22},
    {"GenericOkButNoConnect", Maker<TOBEXTransportSerialGenericPhone>(),
     [](TRig& r) {
         // The same rule holds for the generic switch: OK is not CONNECT.
         r.Script({{"AT\r\n", Ok("AT\r\n")},
                   {"AT+GMI\r\n", Answer("AT+GMI\r\n", "Philips")},
                   {"AT+GMM\r\n", Answer("AT+GMM\r\n", "Fisio 825")},
                   {"AT+CPROT=0\r\n", Ok("AT+CPROT=0\r\n")}});
     },
     -22},
    // A phone that answers at no rate is not switched: no command reaches it.
    {"MotorolaAnswersAtNoRate", Maker<TOBEXTransportSerialMotorola>(), [](TRig&) {}, -22},
    {"MotorolaThatIsNoMotorola", Maker<TOBEXTransportSerialMotorola>(),
     [](TRig& r) {
         // The maker answer does not name Motorola, so the switch stops before AT+CGMM. StepsLeft
         // 0 in the test proves nothing further was scripted to be needed.
         r.Script({{"AT\r\n", Ok("AT\r\n")},
                   {"AT+MODE=2\r\n", Ok("AT+MODE=2\r\n")},
                   {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Nokia")}});
     },
     -22},
    {"MotorolaWithoutModel", Maker<TOBEXTransportSerialMotorola>(),
     [](TRig& r) {
         // The model answer lacks the MODEL= field used in the successful case, so no model can be
         // read and the switch fails.
         r.Script({{"AT\r\n", Ok("AT\r\n")},
                   {"AT+MODE=2\r\n", Ok("AT+MODE=2\r\n")},
                   {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "MOTOROLA")},
                   {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "+CGMM: \"GSM900\"")}});
     },
     -22},
    {"SharpThatIsNoSharp", Maker<TOBEXTransportSerialSharp>(),
     [](TRig& r) {
         r.Script({{"AT\r\n", Ok("AT\r\n")}, {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SAMSUNG")}});
     },
     -22},
    {"SiemensRefusesBothModes", Maker<TOBEXTransportSerialSiemens>(),
     [](TRig& r) {
         // After AT^SQWE=3 is refused, the transport tries AT^SQWE=0 and then AT^SBFB=1. The
         // refusal of the last step ends the switch.
         r.Script({{"AT&F\r\n", Ok("AT&F\r\n")},
                   {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SIEMENS")},
                   {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "S45")},
                   {"AT^SQWE=3\r\n", kError},
                   {"AT^SQWE=0\r\n", Ok("AT^SQWE=0\r\n")},
                   {"AT^SBFB=1\r\n", kError}});
     },
     -22},
    {"PortDoesNotExist", Maker<TOBEXTransportSerial>(), [](TRig& r) { r.refuseOpen = true; r.openError = 2; }, -55},
    {"PortHeldByAnotherProgram", Maker<TOBEXTransportSerial>(), [](TRig& r) { r.refuseOpen = true; r.openError = 5; },
     -2404},
    {"PortRefusedWithoutReason", Maker<TOBEXTransportSerial>(), [](TRig& r) { r.refuseOpen = true; }, -22},
    {"BaudRateRefusedByTheDriver", Maker<TOBEXTransportSerialSharp>(),
     [](TRig& r) { r.phone.FailSetter("SetBaudRate", 31); }, -20},
    {"TimeoutsRefused", Maker<TOBEXTransportSerialSonyEricsson>(),
     [](TRig& r) { r.phone.FailSetter("SetTimeouts", 1117); }, -1117},
    // The port's last error is still 50 from the refused DTR when the phone says
    // ERROR; that stale number must not become the result.
    {"AtErrorAfterARefusedLineIsNotTheLinesError", Maker<TOBEXTransportSerialSonyEricsson>(),
     [](TRig& r) {
         // FailSetter makes SetDTR report failure with error 50.
         // RefusedControlLinesAreLoggedAndDoNotStopTheSwitch shows that this alone does not stop
         // Connect.
         r.phone.FailSetter("SetDTR", 50);
         r.Script({{"AT+CGMI\r\n", kError}});
     },
     -22},
};

class SerialSwitchFailureTest : public ::testing::TestWithParam<TFailCase> {};

// Whatever the failure, the transport must leave nothing half open: Port null, Handle 0, the
// phone's port closed. StepsLeft 0 shows the transport got as far as the script's last step before
// failing.
TEST_P(SerialSwitchFailureTest, EndsNotConnectedWithThePortClosed) {
    const TFailCase& c = GetParam();
    TRig rig;
    c.setUp(rig);
    auto transport = rig.Make(c.maker);

    EXPECT_EQ(c.expected, transport->Connect());
    EXPECT_FALSE(transport->IsConnected());
    EXPECT_EQ(nullptr, transport->Port());
    EXPECT_EQ(0, transport->Handle());
    EXPECT_FALSE(rig.phone.IsOpen());
    EXPECT_EQ(0u, rig.phone.StepsLeft());
}

INSTANTIATE_TEST_SUITE_P(Switches, SerialSwitchFailureTest, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<TFailCase>& info) { return info.param.name; });

// Nothing is scripted, so no "AT" is ever answered. The search writes five times and leaves the
// port at the last rate it tried, 9600.
TEST(SerialSwitch, MotorolaThatAnswersAtNoRateGetsOnlyTheSearch) {
    TRig rig;
    auto transport = rig.Make(Maker<TOBEXTransportSerialMotorola>());
    ASSERT_EQ(-22, transport->Connect());
    // 115200 down to 9600, one "AT" each; nothing after.
    EXPECT_EQ(std::vector<std::string>(5, "AT\r\n"), rig.phone.WrittenTexts());
    EXPECT_EQ(9600u, rig.phone.BaudRate());
}

TEST(SerialSwitch, TheRateSearchStartsAtTheModemsMaximum) {
    TRig rig;
    // The phone only answers at 230400 here, so the search must move past the first rate it tries.
    rig.Script({{"AT\r\n", Ok("AT\r\n")}});
    rig.phone.AtRates({230400});
    rig.phone.Expect("AT+GMI\r\n", Answer("AT+GMI\r\n", "Philips"));
    rig.phone.Expect("AT+GMM\r\n", Answer("AT+GMM\r\n", "Fisio"));
    // This reply has no echo before CONNECT. The switch must accept a CONNECT line whether or not
    // the command is echoed.
    rig.phone.Expect("AT+CPROT=0\r\n", "\r\nCONNECT\r\n");
    auto transport = rig.Make(Maker<TOBEXTransportSerialGenericPhone>());
    int32_t asked = -1;
    // The query receives the port number and returns a maximum of 460800, which takes the place of
    // the search's usual starting rate.
    transport->SetMaxPortSpeedQuery([&](int32_t n) {
        asked = n;
        return 460800u;
    });
    ASSERT_EQ(0, transport->Connect());
    EXPECT_EQ(4, asked);
    EXPECT_EQ(230400u, rig.phone.BaudRate());
    const std::vector<std::string> rates = rig.phone.CallLog({"SetBaudRate"});
    // The first entry is the port set to the queried maximum. The second is the search's first try
    // at that rate, which goes unanswered. The third is the rate where the phone answers, and the
    // port stays there.
    EXPECT_EQ((std::vector<std::string>{"SetBaudRate 460800", "SetBaudRate 460800", "SetBaudRate 230400"}), rates);
}

// Phones write the CONNECT line in pieces: the word, then a few milliseconds
// later the rest of the line. OBEX must start after the line end, or the first
// answer is read with "\r\n" in front of it.
struct TConnectPiecesCase {
    const char* name;
    TMaker maker;
    // Scripted with Exactly(), like the switch cases.
    std::vector<std::pair<std::string, std::string>> before;   // the commands up to the switch
    std::string switchCommand;
    // Always ends right after "CONNECT" or "CONNECT\r", so the line end or speed is still missing
    // when the transport first sees the word.
    std::string word;   // what the phone writes first
    // Arrives 40 ms after the word, through ThenSend.
    std::string rest;   // what follows after the gap
};
void PrintTo(const TConnectPiecesCase& c, std::ostream* out) { *out << c.name; }

// The Sony Ericsson commands before AT*EOBEX, shared by the piece cases and the unended-line test.
const std::vector<std::pair<std::string, std::string>> kSonyEricssonBefore = {
    {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "Sony Ericsson")}, {"AT+GMM\r\n", Answer("AT+GMM\r\n", "K750i")}};
const std::vector<std::pair<std::string, std::string>> kGenericBefore = {
    {"AT\r\n", Ok("AT\r\n")},
    {"AT+GMI\r\n", Answer("AT+GMI\r\n", "Philips")},
    {"AT+GMM\r\n", Answer("AT+GMM\r\n", "Fisio 825")}};

// Covers a late bare line end, a late speed such as " 115200\r\n", and a line whose "\r" and "\n"
// arrive apart.
const TConnectPiecesCase kConnectPiecesCases[] = {
    {"SonyEricssonLineEndLater", Maker<TOBEXTransportSerialSonyEricsson>(), kSonyEricssonBefore, "AT*EOBEX\r\n",
     "AT*EOBEX\r\r\nCONNECT", "\r\n"},
    {"SonyEricssonSpeedLater", Maker<TOBEXTransportSerialSonyEricsson>(), kSonyEricssonBefore, "AT*EOBEX\r\n",
     "AT*EOBEX\r\r\nCONNECT", " 115200\r\n"},
    {"GenericLineEndLater", Maker<TOBEXTransportSerialGenericPhone>(), kGenericBefore, "AT+CPROT=0\r\n",
     "AT+CPROT=0\r\r\nCONNECT", "\r\n"},
    {"GenericSpeedLater", Maker<TOBEXTransportSerialGenericPhone>(), kGenericBefore, "AT+CPROT=0\r\n",
     "AT+CPROT=0\r\r\nCONNECT", " 115200\r\n"},
    {"GenericCrOnlyThenLf", Maker<TOBEXTransportSerialGenericPhone>(), kGenericBefore, "AT+CPROT=0\r\n",
     "AT+CPROT=0\r\r\nCONNECT\r", "\n"},
};

class SerialConnectPiecesTest : public ::testing::TestWithParam<TConnectPiecesCase> {};

TEST_P(SerialConnectPiecesTest, ObexStartsAfterTheRestOfTheConnectLine) {
    const TConnectPiecesCase& c = GetParam();
    TRig rig;
    rig.Script(c.before);
    // The rest of the line is sent 40 ms after the word, so a transport that starts OBEX at the
    // word leaves those bytes in front of the first answer.
    rig.phone.Expect(c.switchCommand, c.word).Exactly().ThenSend(Ascii(c.rest), 40);
    const Bytes request = Hex("80 00 07 10 00 FF FE");
    const Bytes answer = Hex("A0 00 07 10 00 04 00");
    // The answer is only given for this exact request. If leftover CONNECT bytes were read first,
    // the byte compare below would fail.
    rig.phone.Expect(request, answer).Exactly();
    auto transport = rig.Make(c.maker);
    // With a 2000 ms time-out, the under-100 ms check below tells a real answer apart from one
    // only found by waiting out this time-out.
    transport->SetTimeout(2000);

    ASSERT_EQ(0, transport->Connect());
    const uint32_t connected = rig.clock.now;
    ASSERT_EQ(7, transport->SendData(request.data(), 7));
    // ReceiveResponse takes no length, so the buffer is sized to 65535, the largest value a 16-bit
    // length field can state.
    std::vector<uint8_t> destination(65535, 0);
    ASSERT_EQ(7, transport->ReceiveResponse(destination.data()));
    EXPECT_EQ(answer, Bytes(destination.begin(), destination.begin() + 7));
    // Elapsed fake time is measured from the end of Connect, so the 40 ms gap spent inside the
    // switch is not counted.
    EXPECT_LT(rig.clock.now - connected, 100u) << "the answer came at once, not at the time-out";
    EXPECT_EQ(0u, rig.phone.StepsLeft());
    EXPECT_EQ(0, rig.phone.Unexpected());
}

INSTANTIATE_TEST_SUITE_P(Switches, SerialConnectPiecesTest, ::testing::ValuesIn(kConnectPiecesCases),
                         [](const ::testing::TestParamInfo<TConnectPiecesCase>& info) { return info.param.name; });

// A phone that never ends its CONNECT line costs the short wait, not the time-out.
TEST(SerialSwitch, ACONNECTLineWithoutEndWaitsOnlyBriefly) {
    TRig rig;
    rig.Script(kSonyEricssonBefore);
    // The line never gets its "\r\n", yet Connect must still succeed.
    rig.phone.Expect("AT*EOBEX\r\n", "AT*EOBEX\r\r\nCONNECT").Exactly();
    auto transport = rig.Make(Maker<TOBEXTransportSerialSonyEricsson>());
    const uint32_t start = rig.clock.now;
    ASSERT_EQ(0, transport->Connect());
    // The bound allows 1000 ms plus one ConnectLineWaitMs plus 20 ms, so waiting on the unended
    // line for longer than ConnectLineWaitMs fails the test.
    EXPECT_LE(rig.clock.now - start, 1000u + ConnectLineWaitMs + 20u);
}

TEST(SerialOpenResult, MapsTheSystemErrorOfTheFailedCall) {
    // Some codes map to fixed results (2 and 123 both give -55, 5 gives -2404, 31 gives -20, 0
    // gives -22). Others come back negated, so 997 gives -997 and 50 gives -50.
    const std::pair<uint32_t, OBEXResult> cases[] = {{0, -22},   {2, -55},     {5, -2404}, {31, -20},
                                                     {123, -55}, {997, -997}, {50, -50}};
    for (const auto& [error, expected] : cases) EXPECT_EQ(expected, SerialOpenResult(error)) << error;
}

// Wine on a pseudo-terminal refuses DTR and RTS (error 50); the data still flows.
TEST(SerialSwitch, RefusedControlLinesAreLoggedAndDoNotStopTheSwitch) {
    TRig rig;
    // Both control lines are refused with 50, yet Connect must still return 0.
    rig.phone.FailSetter("SetDTR", 50);
    rig.phone.FailSetter("SetRTS", 50);
    // Made before the transport, so everything the switch writes to the debug output is captured.
    TDebugCapture debug;
    auto transport = rig.Make(Maker<TOBEXTransportSerial>());
    ASSERT_EQ(0, transport->Connect());
    EXPECT_TRUE(debug.Contains("cannot raise DTR (error 50)"));
    EXPECT_TRUE(debug.Contains("cannot raise RTS (error 50)"));
}

// ---------------------------------------------------------------------------
// Siemens binary mode

void ScriptSiemensBinary(TRig& rig) {
    // AT^SQWE=3 is refused, which sends the transport down the binary-mode path.
    rig.Script({{"AT&F\r\n", Ok("AT&F\r\n")},
                {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SIEMENS")},
                {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "S45")},
                {"AT^SQWE=3\r\n", kError}});
    // Heard only once the port runs at 57600.
    rig.phone.Expect("AT^SQWE=0\r\n", Ok("AT^SQWE=0\r\n")).Exactly().AtRates({57600});
    // The greeting comes 200 ms after the OK. The tests later require it to be read and dropped,
    // not left waiting.
    rig.phone.Expect("AT^SBFB=1\r\n", Ok("AT^SBFB=1\r\n")).Exactly().AtRates({57600}).ThenSend(Hex("16 01 17 42"), 200);
}

std::unique_ptr<TOBEXTransportSerialSiemens> ConnectSiemensBinary(TRig& rig, TOBEXConnection* client = nullptr) {
    ScriptSiemensBinary(rig);
    // Built through Maker<TOBEXTransportSerialSiemens>, which is what makes the downcast below
    // match the object's real type.
    std::unique_ptr<TOBEXTransportSerial> made = rig.Make(Maker<TOBEXTransportSerialSiemens>(), client);
    std::unique_ptr<TOBEXTransportSerialSiemens> transport(static_cast<TOBEXTransportSerialSiemens*>(made.release()));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_EQ(0, transport->Connect());
    EXPECT_TRUE(transport->BinaryMode());
    return transport;
}

// Splits what we wrote into link frames (checking each header) and returns the
// data they carry and the chunk sizes.
Bytes UnLink(const Bytes& wire, std::vector<size_t>* chunks = nullptr) {
    Bytes data;
    size_t at = 0;
    while (at < wire.size()) {
        EXPECT_LE(at + 3, wire.size());
        // The break after the failed EXPECT stops the loop from reading past the end of a
        // truncated buffer.
        if (at + 3 > wire.size()) break;
        EXPECT_EQ(0x16, wire[at]);
        const size_t n = wire[at + 1];
        EXPECT_EQ(static_cast<uint8_t>(0x16 ^ n), wire[at + 2]);
        EXPECT_LE(n, 32u);
        EXPECT_LE(at + 3 + n, wire.size());
        if (at + 3 + n > wire.size()) break;
        data.insert(data.end(), wire.begin() + static_cast<std::ptrdiff_t>(at + 3),
                    wire.begin() + static_cast<std::ptrdiff_t>(at + 3 + n));
        if (chunks) chunks->push_back(n);
        at += 3 + n;
    }
    return data;
}

// The OBEX packet inside one of our data frames, after checking its frame.
Bytes UnFrame(const Bytes& frame, uint8_t sequence) {
    EXPECT_GE(frame.size(), 7u);
    if (frame.size() < 7) return {};
    // The start byte is 0x02 only for sequence 0. Every other sequence is expected to carry 0x03.
    EXPECT_EQ(sequence == 0 ? 0x02 : 0x03, frame[0]);
    EXPECT_EQ(static_cast<uint8_t>(~frame[0]), frame[1]);
    EXPECT_EQ(sequence, frame[2]);
    EXPECT_EQ(frame.size() - 7, static_cast<size_t>((frame[3] << 8) | frame[4]));
    // Check bytes appended low byte first leave the fixed residue.
    EXPECT_EQ(0x0F47, SiemensFcs16(frame.data() + 2, frame.size() - 2));
    // Drops the five header bytes and the two check bytes, leaving just the packet.
    return Bytes(frame.begin() + 5, frame.end() - 2);
}

TEST(SiemensBinaryMode, FallsBackTo57600WhenTheTextModeIsRefused) {
    TRig rig;
    const uint32_t start = rig.clock.now;
    // Goes through the full fallback: SQWE=3 refused, then SQWE=0 and SBFB=1 heard only at 57600.
    auto transport = ConnectSiemensBinary(rig);
    EXPECT_EQ(57600u, rig.phone.BaudRate());
    // Nothing has been sent yet, so the sequence is still 0.
    EXPECT_EQ(0, transport->SendSequence());
    EXPECT_EQ(0u, rig.phone.StepsLeft());
    EXPECT_EQ(0u, rig.phone.Waiting()) << "the greeting is dropped";
    // The switch must take at least 2500 ms of fake time, measured from before Connect.
    EXPECT_GE(rig.clock.now - start, 2500u);
    EXPECT_EQ(u"SIEMENS S45", transport->ModelName());
}

TEST(SiemensBinaryMode, AHundredBytePacketLeavesAsA107ByteFrameInFourLinks) {
    TRig rig;
    auto transport = ConnectSiemensBinary(rig);
    const size_t before = rig.phone.Writes().size();
    // The packet is 1 opcode byte, 2 length bytes, a 3-byte header start and 94 data bytes, 100 in
    // all.
    Bytes packet = Packet(0x82, {ByteSeqHeader(0x49, Bytes(94, 0x61))});
    ASSERT_EQ(100u, packet.size());

    // SendData reports the framed size, not the packet size: 100 + 7 = 107.
    EXPECT_EQ(107, transport->SendData(packet.data(), static_cast<int32_t>(packet.size())));
    Bytes wire;
    // A frame may go out in several writes, so every write after the switch is joined before
    // splitting.
    for (size_t i = before; i < rig.phone.Writes().size(); ++i) wire = Cat({wire, rig.phone.Writes()[i]});
    std::vector<size_t> chunks;
    const Bytes frame = UnLink(wire, &chunks);
    // 107 bytes split at 32 per link frame gives 32, 32, 32 and 11.
    EXPECT_EQ((std::vector<size_t>{32, 32, 32, 11}), chunks);
    EXPECT_EQ(107u, frame.size());
    EXPECT_EQ(ToHex(packet), ToHex(UnFrame(frame, 0)));
}

TEST(SiemensBinaryMode, SendSequenceRunsTo255AndWrapsToZero) {
    TRig rig;
    auto transport = ConnectSiemensBinary(rig);
    const Bytes packet = Hex("83 00 03");
    const size_t before = rig.phone.Writes().size();
    // A 3-byte packet frames to 10 bytes. Each send is one write, which the size check below
    // relies on.
    for (int i = 0; i < 257; ++i) ASSERT_EQ(10, transport->SendData(packet.data(), 3));
    ASSERT_EQ(before + 257, rig.phone.Writes().size());
    for (int i = 0; i < 257; ++i) {
        // The 257th send (i = 256) carries sequence 0 again.
        const uint8_t expected = static_cast<uint8_t>(i % 256);
        EXPECT_EQ(ToHex(packet), ToHex(UnFrame(UnLink(rig.phone.Writes()[before + static_cast<size_t>(i)]), expected)))
            << i;
    }
    // 257 sends leave the counter at 257 mod 256 = 1.
    EXPECT_EQ(1, transport->SendSequence());
}

// The phone's answer on the wire: its acknowledgement, then its data frame.
Bytes PhoneAnswer(const Bytes& packet, uint8_t sequence = 0, size_t damageAt = SIZE_MAX) {
    Bytes frame = SiemensDataFrame(sequence, packet.data(), packet.size());
    // The bit is flipped before the frame is cut, so the link headers stay valid and only the
    // inner check fails.
    if (damageAt < frame.size()) frame[damageAt] ^= 0x04;
    return Cat({Bytes(SiemensAckFrame, SiemensAckFrame + 5), SiemensLinkFrames(frame.data(), frame.size())});
}

// The answer is 1 + 2 + 1 + 2 + 9 = 15 bytes, which the test checks against kAnswerLength.
const Bytes kAnswer = Packet(0xA0, {ByteSeqHeader(0x49, Ascii("phonebook"))});

struct TAnswerCase {
    const char* name;
    // A piece's delay is added to the previous piece's time, so the pieces arrive at running
    // totals.
    std::vector<TFakeSerialPort::TPiece> pieces;   // delays are from the previous piece
    // Makes the cable read as gone once every delivered byte has been read, instead of leaving it
    // silent.
    bool cableGoesWhenQuiet;                        // InputCount -1 once the pieces are read
    // Bytes copied on success, 0 when no acknowledgement came, and -1 on failure.
    int32_t expected;
    bool acknowledged;
    bool waitsTheTimeout;                           // fails only after a second of silence
};
void PrintTo(const TAnswerCase& c, std::ostream* out) { *out << c.name; }

// A 15-byte answer makes a 22-byte frame, 25 bytes as one link frame, and 30 bytes with the
// acknowledgement in front.
const Bytes kWhole = PhoneAnswer(kAnswer);
// The end offset is clamped to the size, so Part(kWhole, 17, 99) simply takes the rest.
Bytes Part(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(std::min(to, b.size())));
}
constexpr int32_t kAnswerLength = 15;

// SlowPieces arrives at 300, 1200 and 2100 ms with a 1000 ms time-out: each gap is under the
// time-out although the total is not. Offset 5 + 15 = 20 is the first check byte, while 9 lies
// inside the packet. NotAcknowledged drops the 5-byte acknowledgement and expects 0.
const TAnswerCase kAnswerCases[] = {
    {"WholeAtOnce", {{0, kWhole}}, false, kAnswerLength, true, false},
    {"SlowPiecesWithinTheTimeout", {{300, Part(kWhole, 0, 4)}, {900, Part(kWhole, 4, 17)}, {900, Part(kWhole, 17, 99)}},
     false, kAnswerLength, true, false},
    {"NoiseBeforeTheAnswer", {{0, Ascii("\r\nOK\r\n")}, {10, kWhole}}, false, kAnswerLength, true, false},
    {"DamagedCheckBytes", {{0, PhoneAnswer(kAnswer, 0, 5 + kAnswerLength)}}, false, -1, false, false},
    {"DamagedAnswerByte", {{0, PhoneAnswer(kAnswer, 0, 9)}}, false, -1, false, false},
    {"NotAcknowledged", {{0, Part(kWhole, 5, 99)}}, false, 0, false, false},
    {"Silence", {}, false, -1, false, true},
    {"HalfAnswerThenSilence", {{0, Part(kWhole, 0, 15)}}, false, -1, false, true},
    {"CableGoneMidAnswer", {{0, Part(kWhole, 0, 15)}}, true, -1, false, false},
};

class SiemensAnswerTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(SiemensAnswerTest, ReceivesChecksAndAcknowledges) {
    const TAnswerCase& c = GetParam();
    ASSERT_EQ(static_cast<size_t>(kAnswerLength), kAnswer.size());
    TRig rig;
    auto transport = ConnectSiemensBinary(rig);
    transport->SetTimeout(1000);
    const size_t writesBefore = rig.phone.Writes().size();
    uint32_t at = 0;
    for (const auto& piece : c.pieces) {
        at += piece.delay;
        // Delivery times are absolute fake-clock times built from the running total kept in at.
        rig.phone.Deliver(piece.bytes, at);
    }
    if (c.cableGoesWhenQuiet)
        rig.clock.onSleep = [&] {
            if (rig.phone.Waiting() == 0) rig.phone.gone = true;
        };
    const uint32_t start = rig.clock.now;
    std::vector<uint8_t> destination(65535, 0);

    EXPECT_EQ(c.expected, transport->ReceiveResponse(destination.data()));
    if (c.expected > 0) {
        EXPECT_EQ(ToHex(kAnswer), ToHex(Bytes(destination.begin(), destination.begin() + c.expected)));
    }
    const std::vector<Bytes>& writes = rig.phone.Writes();
    if (c.acknowledged) {
        ASSERT_EQ(writesBefore + 1, writes.size());
        // The transport's acknowledgement is one link frame of two bytes (0x16 ^ 0x02 = 0x14).
        EXPECT_EQ("16 02 14 01 FE", ToHex(writes.back()));
    } else {
        EXPECT_EQ(writesBefore, writes.size()) << "nothing is acknowledged";
    }
    const uint32_t took = rig.clock.now - start;
    if (c.waitsTheTimeout) {
        EXPECT_GE(took, 1000u);
    } else {
        // Failures that do not wait for the time-out must end within 100 ms of the last piece's
        // arrival time.
        EXPECT_LT(took, at + 100u) << "no failure waits for the time-out";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SiemensAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<TAnswerCase>& info) { return info.param.name; });

TEST(SiemensBinaryMode, ADamagedFrameIsReportedInTheDebugOutput) {
    TRig rig;
    auto transport = ConnectSiemensBinary(rig);
    // Offset 5 + 15 damages the first check byte, the same damage as in DamagedCheckBytes.
    rig.phone.Deliver(PhoneAnswer(kAnswer, 0, 5 + kAnswer.size()));
    // Made after Connect, so only what the receive writes is captured.
    TDebugCapture debug;
    std::vector<uint8_t> destination(65535, 0);
    EXPECT_EQ(-1, transport->ReceiveResponse(destination.data()));
    EXPECT_TRUE(debug.Contains("error: Siemens answer dropped, check bytes wrong")) << debug.Text();
}

// CONNECT and GET through the client, every request framed and every answer
// acknowledged.
TEST(SiemensBinaryMode, CarriesAnObexSessionThroughTheClient) {
    TRig rig;
    TOBEXClient client;
    client.SetService(OBEXService_FolderBrowsing);
    auto owned = ConnectSiemensBinary(rig, &client);
    // The raw pointer is kept before ownership moves into the client, and stays usable for as long
    // as the client lives.
    TOBEXTransportSerialSiemens* transport = owned.get();
    client.SetTransport(std::move(owned));
    const size_t before = rig.phone.Writes().size();
    const Bytes ack(SiemensAckFrame, SiemensAckFrame + 5);

    const Bytes connectAnswer = Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader()});
    const Bytes getAnswer = Packet(0xA0, {ByteSeqHeader(0x49, Ascii("BEGIN:VCARD"))});
    // Given whatever is written next, without matching it; then the transport's acknowledgement is
    // expected with no reply.
    rig.phone.ExpectAny(PhoneAnswer(connectAnswer, 0));
    rig.phone.Expect(ack, {}).Exactly();
    // The GET answer uses sequence 1 and is sent 50 ms after the GET request arrives.
    rig.phone.ExpectAny(PhoneAnswer(getAnswer, 1)).After(50);
    rig.phone.Expect(ack, {}).Exactly();

    ASSERT_EQ(0xA0, client.Connect(0x2000, ""));
    TMemoryStream stream;
    ASSERT_EQ(0xA0, client.GetObject(u"pb.vcf", stream, nullptr, nullptr));
    EXPECT_EQ("BEGIN:VCARD", std::string(stream.Data().begin(), stream.Data().end()));
    EXPECT_EQ(0u, rig.phone.StepsLeft());
    EXPECT_EQ(0, rig.phone.Unexpected());

    const std::vector<Bytes>& writes = rig.phone.Writes();
    // Four writes: the CONNECT frame, its acknowledgement, the GET frame and the second
    // acknowledgement.
    ASSERT_EQ(before + 4, writes.size());
    EXPECT_EQ(ToHex(Packet(0x80, {Hex("10 00 20 00"), FolderBrowsingTarget()})),
              ToHex(UnFrame(UnLink(writes[before]), 0)));
    const Bytes get = UnFrame(UnLink(writes[before + 2]), 1);
    ASSERT_FALSE(get.empty());
    EXPECT_EQ(0x83, get[0]);
    // Two framed requests leave the sequence at 2.
    EXPECT_EQ(2, transport->SendSequence());
}

// ---------------------------------------------------------------------------
// Leaving OBEX mode

struct TLeaveCase {
    const char* name;
    bool binary;
    // SetDeviceInstance takes this value. With 0, nothing is written on leaving OBEX mode.
    uint32_t deviceInstance;
    // Each entry is one whole write, compared as text.
    std::vector<std::string> written;   // after the switch
    // The least fake time Disconnect must take.
    uint32_t minimumWait;
};
void PrintTo(const TLeaveCase& c, std::ostream* out) { *out << c.name; }

const TLeaveCase kLeaveCases[] = {
    {"BinaryModeSendsTheFramedEscape", true, 7, {std::string("\x06\x0A\x0C" "AT^SQWE=2\r", 13)}, 0},
    {"TextModeSendsPlusPlusPlusBetweenPauses", false, 7, {"+++"}, 2000},
    {"UnknownDeviceSendsNothing", true, 0, {}, 0},
};

class SiemensLeaveTest : public ::testing::TestWithParam<TLeaveCase> {};

TEST_P(SiemensLeaveTest, LeavesObexModeThenClosesThePort) {
    const TLeaveCase& c = GetParam();
    TRig rig;
    std::unique_ptr<TOBEXTransportSerial> transport;
    if (c.binary) {
        transport = ConnectSiemensBinary(rig);
        // The phone answers OK to whatever the transport writes. The test then requires that
        // answer to be read before the port closes.
        rig.phone.ExpectAny(Ascii("\r\nOK\r\n"));
    } else {
        rig.Script({{"AT&F\r\n", Ok("AT&F\r\n")},
                    {"AT+CGMI\r\n", Answer("AT+CGMI\r\n", "SIEMENS")},
                    {"AT+CGMM\r\n", Answer("AT+CGMM\r\n", "S55")},
                    {"AT^SQWE=3\r\n", Ok("AT^SQWE=3\r\n")}});
        transport = rig.Make(Maker<TOBEXTransportSerialSiemens>());
        ASSERT_EQ(0, transport->Connect());
        // Accepts the "+++" without a reply.
        rig.phone.ExpectAny();
    }
    transport->SetDeviceInstance(c.deviceInstance);
    const size_t before = rig.phone.Writes().size();
    const uint32_t start = rig.clock.now;

    EXPECT_EQ(0, transport->Disconnect());
    std::vector<std::string> written;
    for (size_t i = before; i < rig.phone.Writes().size(); ++i)
        written.emplace_back(rig.phone.Writes()[i].begin(), rig.phone.Writes()[i].end());
    EXPECT_EQ(c.written, written);
    EXPECT_GE(rig.clock.now - start, c.minimumWait);
    EXPECT_EQ(0u, rig.phone.Waiting()) << "the phone's answer is read and dropped";
    EXPECT_FALSE(rig.phone.IsOpen());
    EXPECT_FALSE(transport->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Siemens, SiemensLeaveTest, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<TLeaveCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The cable goes away

TEST(SerialTransport, AGoneCableEndsAPlainReceiveAtOnce) {
    TRig rig;
    auto transport = rig.Make(Maker<TOBEXTransportSerial>());
    ASSERT_EQ(0, transport->Connect());
    // These five bytes are less than the answer's length field states, so the receive is left
    // waiting for more.
    rig.phone.Deliver(Hex("A0 00 10 49 00"));
    rig.clock.onSleep = [&] {
        if (rig.phone.Waiting() == 0) rig.phone.gone = true;
    };
    const uint32_t start = rig.clock.now;
    std::vector<uint8_t> destination(65535, 0);
    // The gone cable must end the receive with -1 at once, not after the time-out.
    EXPECT_EQ(-1, transport->ReceiveResponse(destination.data()));
    EXPECT_LT(rig.clock.now - start, 100u);
    // Once the cable is gone, WaitForBytes gives up even for a single byte.
    EXPECT_FALSE(transport->WaitForBytes(1));
}

TEST(SerialTransport, WaitForBytesPollsUntilTheCountOrTheTimeout) {
    TRig rig;
    auto transport = rig.Make(Maker<TOBEXTransportSerial>());
    ASSERT_EQ(0, transport->Connect());
    transport->SetTimeout(500);
    // Three bytes become readable at 120 ms fake time.
    rig.phone.Deliver(Hex("01 02 03"), 120);
    uint32_t start = rig.clock.now;
    EXPECT_TRUE(transport->WaitForBytes(3));
    // Polling every 10 ms finds the bytes exactly at 120, with no overshoot.
    EXPECT_EQ(120u, rig.clock.now - start) << "looked every 10 ms";
    start = rig.clock.now;
    EXPECT_FALSE(transport->WaitForBytes(4));
    EXPECT_GE(rig.clock.now - start, 500u);
    // A fourth byte never comes, so the wait ends between the 500 ms time-out and one poll later,
    // plus slack.
    EXPECT_LE(rig.clock.now - start, 520u);
}

// Replaces the real presence check with a flag and counts how often the transport asks.
class TUnpluggableCable : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    bool CheckDevicePresent() override {
        ++checks;
        return present;
    }
    bool present = true;
    int checks = 0;
};

TEST(SerialTransport, ARemovedCableRaisesLinkLostOnce) {
    TRig rig;
    TOBEXClient client;
    int lost = 0;
    client.OnLinkLost = [&] { ++lost; };
    auto owned = rig.Make(
        [](TOBEXConnection* c, TSerialPortFactory o) -> std::unique_ptr<TOBEXTransportSerial> {
            return std::make_unique<TUnpluggableCable>(c, std::move(o));
        },
        &client);
    auto* cable = static_cast<TUnpluggableCable*>(owned.get());
    client.SetTransport(std::move(owned));
    ASSERT_EQ(0, cable->Connect());

    // With no device instance set, DeviceChanged must not call CheckDevicePresent at all.
    cable->DeviceChanged();   // device instance not known yet: nothing to check
    EXPECT_EQ(0, cable->checks);
    cable->SetDeviceInstance(0x1234);
    cable->DeviceChanged();   // another device came or went
    // The cable is still present, so the check passes and the link is not lost.
    EXPECT_EQ(0, lost);
    cable->present = false;
    cable->DeviceChanged();
    cable->DeviceChanged();
    // Two DeviceChanged calls with the cable missing still give only one OnLinkLost, and the
    // transport ends disconnected.
    EXPECT_EQ(1, lost);
    EXPECT_FALSE(cable->IsConnected());
}

}  // namespace
