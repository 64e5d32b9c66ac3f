#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "obex/result_text.h"

namespace {

TEST(ResultLogText, ShowsResponseTextsAndFixedFailureTexts) {
    const struct {
        OBEXResult code;
        const char* text;
    } cases[] = {
        {0xA0, "Success"},
        {0xA1, "Created"},
        {0x90, "Continue"},
        {0x20, "Success"},
        {0xC1, "Unauthorized"},
        {0x99, "Unknown response "},
        {1, "Unknown response "},
        {-2404, "device is in use"},
        {-2402, "active connection still exists"},
        {-1460, "timeout"},
        {-1243, "service does not exist"},
        {-1231, "unreachable"},
        {-1225, "connection refused"},
        {-1223, "cancelled"},
        {-487, "invalid address"},
        {-183, "already exists"},
        {-170, "another operation still in progress"},
        {-153, "error parse folder listing"},
        {-123, "invalid name"},
        {-65, "access denied"},
        {-55, "device does not exist"},
        {-50, "not supported"},
        {-24, "file size too large"},
        {-21, "device not ready"},
        {-20, "device not found"},
        {-6, "invalid handle"},
        {-5, "access is denied"},
        {-4, "cannot open the file"},
        {-3, "cannot find the path specified"},
        {-2, "cannot find the file specified"},
        {-1, "connection error"},
        {0, "failed 0"},
        {256, "failed 256"},
        {100000, "failed 100000"},
        {INT32_MAX, "failed 2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultLogText(c.code), c.text) << "code " << c.code;
    }
}

// Codes without a fixed text carry the system's message for the positive number.
TEST(ResultLogText, OtherNegativesCarryTheSystemText) {
    for (const OBEXResult code : {-87, -111, -1106, -10061, -99999, INT32_MIN}) {
        SCOPED_TRACE(code);
        const std::string system = SystemErrorText(static_cast<int>(0u - static_cast<uint32_t>(code)));
        EXPECT_FALSE(system.empty());
        EXPECT_EQ(ResultLogText(code), "failed, " + system);
    }
}

// The window translates the English words and keeps the system's message and the
// number as they come, so the log reads in one language but for the system's words.
TEST(ResultLogWords, SplitTheWordsFromWhatTheSystemAndTheNumberSay) {
    EXPECT_STREQ(ResultLogWords(0xC4).english, "Not found");
    EXPECT_EQ(ResultLogWords(0xC4).fill, "");
    EXPECT_STREQ(ResultLogWords(-1460).english, "timeout");
    const TResultLogWords system = ResultLogWords(-87);
    EXPECT_STREQ(system.english, "failed, %s");
    EXPECT_EQ(system.fill, SystemErrorText(87));
    const TResultLogWords number = ResultLogWords(300);
    EXPECT_STREQ(number.english, "failed %d");
    EXPECT_EQ(number.fill, "300");
}

TEST(ResultLogWords, FillTakesThePlaceOfTheFirstPlaceholderOnly) {
    const struct {
        const char* words;
        const char* fill;
        const char* expected;
    } cases[] = {
        {"fehlgeschlagen, %s", "Zugriff verweigert", "fehlgeschlagen, Zugriff verweigert"},
        {"%d fehlgeschlagen", "300", "300 fehlgeschlagen"},
        {"Nicht gefunden", "", "Nicht gefunden"},
        // A translation that lost its placeholder, or carries a stray percent sign,
        // is shown as it stands; nothing is read beyond the text.
        {"fehlgeschlagen", "5", "fehlgeschlagen"},
        {"100% %s", "x", "100% x"},
        {"ends in %", "x", "ends in %"},
        // What fills the place is never read as a template itself.
        {"failed, %s", "50%s %d", "failed, 50%s %d"},
        {"%s and %s", "one", "one and %s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FillLogWords(c.words, c.fill), c.expected) << c.words;
    }
}

TEST(SystemErrorText, IsOneCleanLine) {
    // Known numbers give a sentence of their own, unknown ones their number; never a
    // trailing line break or full stop, since the text goes inside a log line.
    // (Wine's message table has no Winsock texts, so those may fall back to the number.)
    for (const int error : {2, 5, 87, 10060, 10061}) {
        SCOPED_TRACE(error);
        const std::string text = SystemErrorText(error);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_NE(text.back(), '.');
        if (error < 10000) {
            EXPECT_NE(text, "error " + std::to_string(error));
        }
    }
    EXPECT_EQ(SystemErrorText(99999), "error 99999");
    EXPECT_EQ(SystemErrorText(INT_MIN), "error 2147483648");
    EXPECT_NE(SystemErrorText(2), SystemErrorText(10061));
}

}  // namespace

namespace {

TEST(ResultRegistry, NamesTextsAndLookUp) {
    // Every named code is found under its own number, and a fixed text is the log's.
    for (const TResultInfo& info : KnownResults()) {
        SCOPED_TRACE(info.name);
        ASSERT_EQ(FindResultInfo(info.code), &info);
        EXPECT_EQ(std::string(info.name).rfind("OBEXResult_", 0), 0u);
        if (info.text != nullptr) {
            EXPECT_EQ(ResultLogText(info.code), info.text);
        }
    }
    ASSERT_NE(FindResultInfo(-1223), nullptr);
    EXPECT_STREQ(FindResultInfo(-1223)->name, "OBEXResult_Cancelled");
    EXPECT_STREQ(FindResultInfo(OBEXResult_InvalidAddress)->name, "OBEXResult_InvalidAddress");
    EXPECT_STREQ(FindResultInfo(0)->name, "OBEXResult_TransportFailed");
    EXPECT_EQ(FindResultInfo(-7), nullptr);
    EXPECT_EQ(FindResultInfo(0xA0), nullptr);
    EXPECT_EQ(FindResultInfo(INT32_MIN), nullptr);
}

TEST(ResultRegistry, ColourAndDisconnect) {
    const struct {
        OBEXResult code;
        TLogColour colour;
        bool disconnects;
    } cases[] = {
        {0xA0, TLogColour::Blue, false}, {0xA1, TLogColour::Blue, false}, {0xA2, TLogColour::Blue, false},
        {0x9F, TLogColour::Red, false},  {0xA3, TLogColour::Red, false},  {0x90, TLogColour::Red, false},
        {0xC3, TLogColour::Red, false},  {0, TLogColour::Red, true},      {-1, TLogColour::Red, true},
        {-2, TLogColour::Red, false},    {-1223, TLogColour::Red, false}, {-1460, TLogColour::Red, false},
        {256, TLogColour::Red, false},   {INT32_MIN, TLogColour::Red, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResultLogColour(c.code), c.colour) << c.code;
        EXPECT_EQ(ResultDisconnects(c.code), c.disconnects) << c.code;
    }
}

}  // namespace
