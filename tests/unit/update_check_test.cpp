/*
 * Checks the update check's text helpers with tables of cases: the HTTP request it sends, the
 * server setting split into host and port, version comparison and validation, and the reading of a
 * whole raw HTTP response against the installed version. Each expectation streams its input, so a
 * failing row names itself. ReadUpdateAnswer is given the headers as well as the body. Anything it
 * cannot trust comes back as NoAnswer, and in that case the offered version is not checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/update_check.h"

namespace {

TEST(UpdateCheck, RequestText) {
    EXPECT_EQ(UpdateRequestText("www.example.org"),
              "GET /Vantrel_ver.txt HTTP/1.0\r\nHost: www.example.org\r\n\r\n");
}

// A missing port means 80. A bare "::1" with several colons is taken whole as the host, while a
// port after an IPv6 host needs brackets. Surrounding blanks are trimmed. An empty host or port,
// port 0, a port above 65535, text after the closing bracket, an inner blank or a URL with a
// scheme is refused.
TEST(UpdateCheck, ServerSetting) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"www.example.org", true, "www.example.org", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"[::1]:8080", true, "::1", 8080},
        {"[::1]", true, "::1", 80},
        {"::1", true, "::1", 80},
        {" localhost:65535 ", true, "localhost", 65535},
        {"", false, "", 0}, {"host:", false, "", 0}, {"host:0", false, "", 0}, {"host:70000", false, "", 0},
        {":80", false, "", 0}, {"[::1]x", false, "", 0}, {"a b", false, "", 0}, {"http://x/", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(ParseUpdateServer(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// Parts compare as integers, so 10 beats 9. A missing part counts as zero, so "1.2" equals
// "1.2.0". Leading zeros are ignored. "2" beats "1.99.99" because the first part decides.
TEST(UpdateCheck, VersionsCompareNumberByNumber) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.9", "1.10", -1}, {"1.2", "1.2.0", 0}, {"1.2.0.1", "1.2", 1},
        {"2", "1.99.99", 1}, {"01.2", "1.2", 0}, {"0.9", "1.0", -1}, {"999999999", "1", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
    for (const char* bad : {"", "1.", ".1", "1..2", "1.2.3.4.5", "v1.2", "1.2a", "1 .2", "1234567890"}) {
        EXPECT_FALSE(IsVersionText(bad)) << bad;
    }
}

// A row counts only with a 200 status line from HTTP/1.0 or 1.1, ended headers, and a body that is
// a single version once blanks are trimmed. A 404, a redirect, markup, an empty body, two lines, a
// missing status line, a four-digit status, or a body padded with UpdateLargestAnswer blanks
// before its version all give NoAnswer. A version equal to "1.2.3" or below it is Latest, a higher
// one Newer, and the three bytes in front of "1.3" are not part of the offered text.
TEST(UpdateCheck, Answers) {
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const struct {
        std::string response;
        TUpdateAnswer answer;
        const char* offered;
    } cases[] = {
        {ok + "1.2.3", TUpdateAnswer::Latest, "1.2.3"},
        {ok + "1.2.3\r\n", TUpdateAnswer::Latest, "1.2.3"},        // a trailing line break is not a newer version
        {ok + "  1.2.4 \n", TUpdateAnswer::Newer, "1.2.4"},
        {ok + "\xEF\xBB\xBF" "1.3", TUpdateAnswer::Newer, "1.3"},
        {ok + "1.10.0", TUpdateAnswer::Newer, "1.10.0"},
        {ok + "1.2", TUpdateAnswer::Latest, "1.2"},
        {"HTTP/1.1 200 OK\r\n\r\n2.0", TUpdateAnswer::Newer, "2.0"},
        {"HTTP/1.0 404 Not Found\r\n\r\n9.9.9", TUpdateAnswer::NoAnswer, ""},
        {"HTTP/1.0 301 Moved\r\nLocation: x\r\n\r\n9.9", TUpdateAnswer::NoAnswer, ""},
        {ok + "<html>9.9</html>", TUpdateAnswer::NoAnswer, ""},
        {ok, TUpdateAnswer::NoAnswer, ""},
        {ok + "1.2.3\r\n4.5", TUpdateAnswer::NoAnswer, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5", TUpdateAnswer::NoAnswer, ""},   // headers never ended
        {"9.9.9", TUpdateAnswer::NoAnswer, ""},
        {"", TUpdateAnswer::NoAnswer, ""},
        {"HTTP/1.0 2000 OK\r\n\r\n9.9", TUpdateAnswer::NoAnswer, ""},
        {ok + std::string(UpdateLargestAnswer, ' ') + "9.9", TUpdateAnswer::NoAnswer, ""},
    };
    for (const auto& c : cases) {
        std::string offered;
        // Every row is read against the installed version "1.2.3".
        EXPECT_EQ(ReadUpdateAnswer(c.response, "1.2.3", offered), c.answer) << c.response.substr(0, 80);
        if (c.answer != TUpdateAnswer::NoAnswer) {
            EXPECT_EQ(offered, c.offered);
        }
    }
    std::string offered;
    // An installed version that is not version text gives NoAnswer even for a well-formed answer.
    EXPECT_EQ(ReadUpdateAnswer(ok + "1.0", "not a version", offered), TUpdateAnswer::NoAnswer);
}

}  // namespace
