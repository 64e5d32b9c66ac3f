// The update check's request and the reading of its answer, apart from the socket:
// an HTTP/1.0 GET of "/Vantrel_ver.txt" whose body is the newest version's number.
// Portable; the window side fetches the bytes on a thread with a bounded wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* UpdateVersionPath = "/Vantrel_ver.txt";
constexpr uint16_t UpdateDefaultPort = 80;
// The product's web server, the "UpdateServer" setting's default.
constexpr const char16_t* DefaultUpdateServer = u"www.vantrel.org";
// The most an answer may hold; a version file is a few bytes, more is not one.
constexpr size_t UpdateLargestAnswer = 16 * 1024;

// "GET /Vantrel_ver.txt HTTP/1.0" CR LF "Host: server" CR LF CR LF.
std::string UpdateRequestText(const std::string& host);
// The "UpdateServer" setting: "host", "host:port", "[v6]:port" or a bare IPv6
// address; port 80 when none is given. False for an empty or malformed text.
bool ParseUpdateServer(const std::string& text, std::string& host, uint16_t& port);

// -1, 0 or 1 as dotted version `a` is older than, equal to or newer than `b`,
// number by number ("1.10" is newer than "1.9"; missing parts count as 0).
// Both must be valid (IsVersionText).
int CompareVersions(const std::string& a, const std::string& b);
// One to four numbers of at most nine digits, separated by dots.
bool IsVersionText(const std::string& text);

enum class TUpdateAnswer : uint8_t {
    NoAnswer,   // not a 200 answer, no body, or a body that is not a version
    Latest,     // the offered version is not newer than ours
    Newer,      // `offered` is newer
};
// Reads the whole response (status line, headers, body). The status must be 200;
// the body, trimmed of blanks and line breaks, must be a version number.
TUpdateAnswer ReadUpdateAnswer(const std::string& response, const std::string& currentVersion,
                               std::string& offered);
