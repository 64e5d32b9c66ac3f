// The AT dialogue on a cable: one command and its reply against a scripted phone,
// the two ways of taking the answer out of a reply, the baud-rate search and the
// phone-type table.
#include <gtest/gtest.h>

#include <optional>

#include "fake_serial_port.h"
#include "transport/serial_at.h"

namespace {

using namespace vtest;

// Each code maps to both a display name and a transport medium. The last three rows show that only
// the listed codes are known: 0x01 has a low bit set and 0x80 is between the makers, and both fall
// to "Unknown" and OBEXMedium_COMUnknown just as 0xFF does.
TEST(PhoneTypeTable, NamesAndMedia) {
    struct TCase {
        uint8_t code;
        const char* name;
        TOBEXMedium medium;
    };
    const TCase cases[] = {
        {0x00, "Plain OBEX", OBEXMedium_COM_PLAIN},
        {0x10, "Nokia mobile phone", OBEXMedium_COM_NokiaDKU5},
        {0x20, "Sony Ericsson mobile phone", OBEXMedium_COM_SE},
        {0x30, "Siemens mobile phone", OBEXMedium_COM_Siemens},
        {0x40, "Motorola mobile phone", OBEXMedium_COM_Motorola},
        {0x50, "Sharp mobile phone", OBEXMedium_COM_Sharp},
        {0x60, "Samsung mobile phone", OBEXMedium_COM_SAMSUNG},
        {0x70, "LG mobile phone", OBEXMedium_COM_LG},
        {0xF0, "Generic mobile phone", OBEXMedium_COM_Generic},
        {0x01, "Unknown", OBEXMedium_COMUnknown},
        {0x80, "Unknown", OBEXMedium_COMUnknown},
        {0xFF, "Unknown", OBEXMedium_COMUnknown},
    };
    for (const TCase& c : cases) {
        // The code is cast to int so a failing row is traced as a number and not as a raw
        // character.
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_STREQ(PhoneTypeName(c.code), c.name);
        EXPECT_EQ(PhoneTypeMedium(c.code), c.medium);
    }
}

// ---- PortATCommand ----------------------------------------------------------------------

struct TATCase {
    const char* name;
    std::vector<TFakeSerialPort::TPiece> reply;   // what the phone sends after the command
    std::string expected;                         // PortATCommand's expected text
    bool succeeds;
    std::optional<std::string> handedBack;        // the reply handed back; none: all that was sent
    // The bounds allow 100 ms of slack. A case that ends on the deadline lands in 1000 to 1100,
    // and one that ends on a complete reply stays under 100 or near the time of its last piece.
    uint32_t minElapsed, maxElapsed;              // fake-clock ms the exchange took
};
// gtest prints a parameter through PrintTo, so failures and listings show the case name and not
// the reply bytes.
void PrintTo(const TATCase& c, std::ostream* out) { *out << c.name; }

// n bytes of 'x' with no line end and no OK, used to overrun the reply buffer.
Bytes Flood(size_t n) { return Bytes(n, 'x'); }

// The table shows the rules PortATCommand keeps. It returns once "OK\r\n" arrives, so
// ReplyInPieces ends near 600 ms and does not wait the full second. It keeps at most 255 bytes, so
// an OK beyond them is never seen. A reply that is exactly the expected text waits out the
// deadline, while "CONNECT\r\n" succeeds. When nothing arrives before the deadline, the reply
// comes back empty.
const TATCase kATCases[] = {
    {"EchoAnswerOk", {{0, Ascii("AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n")}}, "", true, std::nullopt, 0, 100},
    {"NoEcho", {{0, Ascii("\r\nSony Ericsson\r\n\r\nOK\r\n")}}, "", true, std::nullopt, 0, 100},
    {"LowerCaseOkAtEnd", {{0, Ascii("AT\r\r\nok\r\n")}}, "", true, std::nullopt, 0, 100},
    {"MixedCaseOkAtEnd", {{0, Ascii("AT\r\r\noK\r\n")}}, "", true, std::nullopt, 0, 100},
    // "ok" that is not at the end does not count: only "OK\r\n" anywhere does.
    {"LowerCaseOkInsideWaitsOut", {{0, Ascii("\r\nok\r\n+CIEV: 1\r\n")}}, "", false, std::nullopt, 1000, 1100},
    {"OkInsideFollowedByUnsolicited", {{0, Ascii("\r\nOK\r\n+CIEV: 1\r\n")}}, "", true, std::nullopt, 0, 100},
    {"Error", {{0, Ascii("AT*EOBEX=?\r\r\nERROR\r\n")}}, "", false, std::nullopt, 0, 100},
    {"CmeError", {{0, Ascii("\r\n+CME ERROR: 10\r\n")}}, "", false, std::nullopt, 0, 100},
    {"Silence", {}, "", false, std::nullopt, 1000, 1100},
    {"ReplyInPieces",
     {{0, Ascii("AT+GMM\r\r\n")}, {300, Ascii("K750i\r\n")}, {300, Ascii("\r\nOK\r\n")}},
     "", true, "AT+GMM\r\r\nK750i\r\n\r\nOK\r\n", 600, 700},
    {"OkOneByteAtATime",
     {{0, Ascii("\r\n")}, {150, Ascii("O")}, {150, Ascii("K")}, {150, Ascii("\r")}, {150, Ascii("\n")}},
     "", true, "\r\nOK\r\n", 600, 700},
    {"OkAfterDeadline", {{1200, Ascii("\r\nOK\r\n")}}, "", false, "", 1000, 1100},
    {"FloodOf255", {{0, Flood(300)}}, "", false, std::string(255, 'x'), 0, 100},
    {"OkBeyondTheFirst255Bytes", {{0, Cat({Flood(260), Ascii("OK\r\n")})}}, "", false, std::string(255, 'x'), 0, 100},
    {"ExpectedInLongerReply", {{0, Ascii("AT*EOBEX\r\r\nCONNECT\r\n")}}, "CONNECT", true, std::nullopt, 0, 100},
    {"ExpectedButReplyNoLonger", {{0, Ascii("CONNECT")}}, "CONNECT", false, std::nullopt, 1000, 1100},
    {"ExpectedAbsent", {{0, Ascii("\r\nNO CARRIER\r\n")}}, "CONNECT", false, std::nullopt, 1000, 1100},
    {"NulBytesKept", {{0, Bytes{'\r', '\n', 0, 'A', '\r', '\n', 'O', 'K', '\r', '\n'}}}, "", true, std::nullopt, 0, 100},
};

class PortATCommandTest : public ::testing::TestWithParam<TATCase> {};

TEST_P(PortATCommandTest, SucceedsFailsAndHandsBackTheReply) {
    const TATCase& c = GetParam();
    TFakeClock clock;
    TFakeSerialPort port(clock);
    // The scripted step answers the command with nothing at once, and the case's pieces then
    // follow on the fake clock with their own delays.
    port.Expect("AT", "");
    for (const auto& piece : c.reply) port.ThenSend(piece.bytes, piece.delay);

    // A non-empty start value shows that PortATCommand replaces the reply and does not append to
    // it; OkAfterDeadline must still end with "".
    std::string reply = "stale";
    // The fake clock does not start at zero (see kClockStart), so elapsed time is measured from
    // this reading.
    const uint32_t start = clock.now;
    EXPECT_EQ(PortATCommand(port, clock, "AT\r\n", reply, c.expected), c.succeeds);
    const uint32_t elapsed = clock.now - start;
    EXPECT_GE(elapsed, c.minElapsed);
    EXPECT_LE(elapsed, c.maxElapsed);

    std::string sent;
    for (const auto& piece : c.reply) sent.append(piece.bytes.begin(), piece.bytes.end());
    EXPECT_EQ(reply, c.handedBack.value_or(sent));
    // Exactly one write is allowed: the command is never sent again while the reply is awaited.
    ASSERT_EQ(port.WrittenTexts(), std::vector<std::string>{"AT\r\n"});
}

INSTANTIATE_TEST_SUITE_P(Replies, PortATCommandTest, ::testing::ValuesIn(kATCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With writeLimit 3 the port takes only 3 of the command's bytes. PortATCommand must then fail
// with an empty reply, never call Read and not advance the clock, even though an OK would have
// been ready.
TEST(PortATCommand, ShortWriteFailsAtOnceWithoutReading) {
    TFakeClock clock;
    TFakeSerialPort port(clock);
    port.SetDefaultReply(Ascii("\r\nOK\r\n"));
    port.writeLimit = 3;
    std::string reply = "stale";
    EXPECT_FALSE(PortATCommand(port, clock, "AT+CGMI\r\n", reply));
    EXPECT_EQ(reply, "");
    // The call log is filtered to Read calls, so an empty list means no read was tried.
    EXPECT_EQ(port.CallLog({"Read"}), std::vector<std::string>{});
    EXPECT_EQ(clock.now, kClockStart);
}

TEST(PortATCommand, GoneCable) {
    // Gone before the command: the write fails and nothing is waited for.
    TFakeClock clock;
    TFakeSerialPort port(clock);
    port.SetDefaultReply(Ascii("\r\nOK\r\n"));
    // gone is set before the call, so the command's write itself fails.
    port.gone = true;
    std::string reply;
    EXPECT_FALSE(PortATCommand(port, clock, "AT\r\n", reply));
    EXPECT_EQ(clock.now, kClockStart);

    // Gone after it: the port cannot count its input any more; the answer the
    // phone had started never arrives and the deadline ends the wait.
    TFakeSerialPort later(clock);
    // gone is set from inside the write step, so the write succeeds but the bytes scheduled 10 ms
    // later never count as input.
    later.Expect("AT", "").Do([&](const Bytes&) { later.gone = true; });
    later.ThenSend(Ascii("\r\nOK\r\n"), 10);
    EXPECT_FALSE(PortATCommand(later, clock, "AT\r\n", reply));
    EXPECT_EQ(reply, "");
    // Nothing arrives, so the wait ends only at the one-second deadline.
    EXPECT_GE(clock.now - kClockStart, 1000u);
    EXPECT_LE(clock.now - kClockStart, 1100u);
}

TEST(PortATCommand, SendsCommandsWithNulWhole) {
    TFakeClock clock;
    TFakeSerialPort port(clock);
    // The length form keeps the NUL and the 7 bytes after it; built from the bare literal, the
    // string would stop at "\r".
    const std::string command("AT%IMEI\r\0ports#0", 16);
    // Exactly() makes the step match only the full 16 bytes, so a write cut at the NUL would not
    // be consumed and StepsLeft would stay at 1.
    port.Expect(Ascii(command), Ascii("\r\nOK\r\n")).Exactly();
    std::string reply;
    EXPECT_TRUE(PortATCommand(port, clock, command, reply));
    EXPECT_EQ(port.StepsLeft(), 0u);
}

// ---- answer lines ----------------------------------------------------------------------

TEST(ReplyParsing, SecondLineAndAnswerAfterMarker) {
    // ReplySecondLine takes the text between the first and second "\r\n". ReplyAnswerAfter finds
    // the marker and returns the next non-blank line.
    struct TCase {
        const char* reply;
        const char* marker;
        const char* secondLine;
        const char* answerAfter;
    };
    // From the rows: an echo ending in "\r\r\n" puts the answer on the second line, but an echo
    // ending in "\r\n" leaves that line blank, which ReplyAnswerAfter skips. A marker found in the
    // echo yields the following line. Leading control bytes are stripped from the answer only. An
    // unterminated last line still counts for ReplyAnswerAfter. A missing marker, or no line after
    // it, gives "".
    const TCase cases[] = {
        {"AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n", "\r\n", "Sony Ericsson", "Sony Ericsson"},
        {"\r\nSIEMENS\r\n\r\nOK\r\n", "\r\n", "SIEMENS", "SIEMENS"},
        // Echo with "\r\n": the second line is then the blank echo line's successor.
        {"AT+CGMM\r\n\r\nS55\r\n\r\nOK\r\n", "\r\n", "", "S55"},
        // The marker is found in the echo first.
        {"AT+GMI\r\r\n+GMI: Philips\r\n\r\nOK\r\n", "+GMI", "+GMI: Philips", "+GMI: Philips"},
        {"AT+GMM\r\r\nFisio 825\r\n\r\nOK\r\n", "+GMM", "Fisio 825", "Fisio 825"},
        {"AT+GMM\r\r\n\x01\x02" "Fisio\r\n", "+GMM", "\x01\x02" "Fisio", "Fisio"},
        {"OK\r\n", "\r\n", "", ""},
        {"no line break at all", "\r\n", "", ""},
        {"\r\nunterminated answer", "\r\n", "", "unterminated answer"},
        {"AT+CGMI\r\r\nMotorola", "+GMM", "", ""},
        {"", "\r\n", "", ""},
        {"\r\n", "\r\n", "", ""},
    };
    for (const TCase& c : cases) {
        // The reply is printed in readable form so a failure shows which row, control bytes
        // included, went wrong.
        SCOPED_TRACE(Printable(Ascii(c.reply)));
        EXPECT_EQ(ReplySecondLine(c.reply), c.secondLine);
        EXPECT_EQ(ReplyAnswerAfter(c.reply, c.marker), c.answerAfter);
    }
    EXPECT_EQ(ReplyAnswerAfter("\r\nabc\r\n"), "abc");   // the default marker
}

// ---- baud-rate search -----------------------------------------------------------------------

struct TRateCase {
    const char* name;
    // 0 asks for the default start, which the rows show to be 115200.
    uint32_t maximum;
    std::set<uint32_t> answersAt;   // empty: a silent port
    // A refused rate fails at SetBaudRate, so no AT is written at it (see the log built below).
    std::set<uint32_t> refused;     // rates the port will not take
    uint32_t found;
    // Every rate set, in order: the search walks a fixed ladder downward, never below 9600.
    std::vector<uint32_t> tried;
};
void PrintTo(const TRateCase& c, std::ostream* out) { *out << c.name; }

// The ladder runs 921600, 460800, 230400, 115200, 57600, 38400, 19200, 9600. A maximum between two
// steps starts at the next one below it (100000 starts at 57600). A maximum above the top starts
// at 921600. A maximum under 9600 tries nothing. The search returns 0 when no rate answers.
const TRateCase kRateCases[] = {
    {"DefaultMaximumAnswersAtOnce", 0, {115200}, {}, 115200, {115200}},
    {"DefaultMaximumOnlyAt9600", 0, {9600}, {}, 9600, {115200, 57600, 38400, 19200, 9600}},
    {"ModemMaximum460800", 460800, {9600}, {}, 9600, {460800, 230400, 115200, 57600, 38400, 19200, 9600}},
    {"MaximumBetweenRates", 100000, {38400}, {}, 38400, {57600, 38400}},
    {"MaximumAboveTable", 2000000, {921600}, {}, 921600, {921600}},
    {"RefusedRateSkipped", 0, {115200, 57600}, {115200}, 57600, {115200, 57600}},
    {"NoRateAnswers", 0, {}, {}, 0, {115200, 57600, 38400, 19200, 9600}},
    {"OnlyBelow9600NotSearched", 0, {4800}, {}, 0, {115200, 57600, 38400, 19200, 9600}},
    {"MaximumBelow9600", 4800, {4800}, {}, 0, {}},
};

class FindBaudRateTest : public ::testing::TestWithParam<TRateCase> {};

TEST_P(FindBaudRateTest, SearchesDownTo9600) {
    const TRateCase& c = GetParam();
    TFakeClock clock;
    TFakeSerialPort port(clock);
    port.refusedRates = c.refused;
    // AtRates limits the answer to the listed rates; at every other rate the AT meets silence and
    // the try fails.
    if (!c.answersAt.empty()) port.Expect("AT\r\n", "AT\r\r\nOK\r\n").Exactly().AtRates(c.answersAt);

    EXPECT_EQ(FindBaudRate(port, clock, c.maximum), c.found);

    std::vector<std::string> expectedLog;
    // Each rate tried is set, then written to unless refused, then purged unless it is the rate
    // found. A refused rate is purged as well before the next try.
    for (uint32_t rate : c.tried) {
        expectedLog.push_back("SetBaudRate " + std::to_string(rate));
        if (!c.refused.count(rate)) expectedLog.push_back("Write 'AT\\r\\n'");
        if (rate != c.found) expectedLog.push_back("Purge 1 1");
    }
    EXPECT_EQ(port.CallLog({"SetBaudRate", "Write", "Purge"}), expectedLog);
    if (c.found != 0) {
        EXPECT_EQ(port.BaudRate(), c.found);
    } else if (!c.tried.empty()) {
        EXPECT_EQ(port.BaudRate(), 9600u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FindBaudRateTest, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The OK is sent 1050 ms after the AT at 115200, past that try's deadline. Without the purge
// between tries it would be read as the answer at 57600. The rates between 57600 and 19200 get no
// answer, so 9600 is found.
TEST(FindBaudRate, LateAnswerFromAFailedRateIsPurgedBeforeTheNextTry) {
    TFakeClock clock;
    TFakeSerialPort port(clock);
    // At 115200 the phone's answer comes after the deadline, mangled; taken as
    // the reply at 57600 it would pass for an OK there.
    port.Expect("AT\r\n", "").AtRates({115200});
    port.ThenSend(Ascii("\xFF\xFE\r\nOK\r\n"), 1050);
    port.Expect("AT\r\n", "\r\nOK\r\n").AtRates({9600});
    EXPECT_EQ(FindBaudRate(port, clock, 0), 9600u);
}

// The rest of a CONNECT line: read up to its line feed and no further (what
// follows is the phone's first OBEX answer), within the short wait.
TEST(ReadConnectLineEnd, TakesTheLineEndAndNothingAfterIt) {
    struct TCase {
        const char* name;
        std::string reply;          // what PortATCommand returned
        // Delays are relative to the previous entry; the loop below adds them into absolute
        // delivery times.
        std::vector<std::pair<uint32_t, std::string>> later;   // (ms from now, bytes)
        bool ends;
        std::string replyAfter;
        // Counted after the clock has moved past every delivery, so it shows what
        // ReadConnectLineEnd left unread.
        size_t leftWaiting;         // bytes still in the port afterwards
        uint32_t maxMs;
    };
    // The rows show the rules. A reply that already ends in "\r\n" returns true without reading or
    // waiting. A reply without CONNECT returns false at once and leaves the port alone. Bytes
    // after the line feed, such as the 0xA0 in three rows, stay in the port. A line that never
    // ends waits ConnectLineWaitMs and returns false.
    const TCase cases[] = {
        {"EndAlreadyIn", "\r\nCONNECT\r\n", {{0, "\xA0"}}, true, "\r\nCONNECT\r\n", 1, 0},
        {"EndLater", "\r\nCONNECT", {{30, "\r\n"}, {30, "\xA0\x01\x03"}}, true, "\r\nCONNECT\r\n", 3, 60},
        {"SpeedThenEnd", "\r\nCONNECT", {{10, " 115"}, {20, "200\r\n\xA0"}}, true, "\r\nCONNECT 115200\r\n", 1, 60},
        {"NeverEnds", "\r\nCONNECT", {}, false, "\r\nCONNECT", 0, ConnectLineWaitMs + 10},
        {"NoConnectAtAll", "\r\nOK\r\n", {{0, "\r\n"}}, false, "\r\nOK\r\n", 2, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeClock clock;
        TFakeSerialPort port(clock);
        port.SetTimeouts({1, 0, 0, 0, 1000});
        uint32_t at = 0;
        for (const auto& [delay, bytes] : c.later) {
            at += delay;
            port.Deliver(Ascii(bytes), at);
        }
        std::string reply = c.reply;
        const uint32_t start = clock.now;
        EXPECT_EQ(c.ends, ReadConnectLineEnd(port, clock, reply));
        EXPECT_EQ(c.replyAfter, reply);
        EXPECT_LE(clock.now - start, c.maxMs);
        // Moving the clock a second ahead delivers anything still scheduled, so Waiting counts
        // both the untouched and the later bytes.
        clock.now += 1000;
        EXPECT_EQ(c.leftWaiting, port.Waiting());
    }
}

// A gone port ends the wait in under 20 ms instead of running the line-end wait to its limit.
TEST(ReadConnectLineEnd, AGoneCableEndsTheWaitAtOnce) {
    TFakeClock clock;
    TFakeSerialPort port(clock);
    port.gone = true;
    std::string reply = "\r\nCONNECT";
    const uint32_t start = clock.now;
    EXPECT_FALSE(ReadConnectLineEnd(port, clock, reply));
    EXPECT_LT(clock.now - start, 20u);
}

}  // namespace
