// The update check's request and answer.
#include "app/update_check.h"

#include <cstdint>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Removes spaces, tabs, CR and LF at both ends.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// At most five digits, so the value fits before the range check; "", "0" and "65536" are rejected.
bool ParsePort(const std::string& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// The version's numbers; empty when the text is not a version.
bool SplitVersion(const std::string& text, uint32_t (&parts)[4], int& count) {
    // On failure, count and parts keep what was read so far.
    count = 0;
    size_t i = 0;
    for (;;) {
        const size_t start = i;
        uint32_t value = 0;
        while (i < text.size() && IsDigit(text[i])) {
            // Each number has at most nine digits, which stays below the uint32_t limit.
            if (i - start == 9) return false;
            value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
        }
        // Rejects an empty number, as in ".1", "1..2" or "1.", and a fifth part; "1.2.3" gives {1,
        // 2, 3} with count 3.
        if (i == start || count == 4) return false;
        parts[count++] = value;
        if (i == text.size()) return true;
        if (text[i] != '.') return false;
        ++i;
    }
}

// The status code of "HTTP/1.x NNN ...", or -1.
int StatusCode(const std::string& line) {
    // Needs "HTTP/1.x NNN": twelve characters with a space at index 8.
    if (line.compare(0, 7, "HTTP/1.") != 0 || line.size() < 12 || !IsDigit(line[7]) || line[8] != ' ') return -1;
    if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return -1;
    // After the code there may be a space, a CR or nothing.
    if (line.size() > 12 && line[12] != ' ' && line[12] != '\r') return -1;
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

}  // namespace

std::string UpdateRequestText(const std::string& host) {
    return std::string("GET ") + UpdateVersionPath + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
}

// The port is set to the default first, so a host given without a port keeps it. For example,
// "[::1]:8080" gives host "::1" and port 8080, and "name:" fails because ParsePort rejects the
// empty text.
bool ParseUpdateServer(const std::string& input, std::string& host, uint16_t& port) {
    const std::string text = Trim(input);
    port = UpdateDefaultPort;
    if (text.empty()) return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@') return false;   // one host, nothing else
    }
    if (text[0] == '[') {
        const size_t close = text.find(']');
        // "[]" with nothing inside is rejected, and so is anything after ']' other than ":port".
        if (close == std::string::npos || close == 1) return false;
        host = text.substr(1, close - 1);
        if (close + 1 == text.size()) return true;
        return text[close + 1] == ':' && ParsePort(text.substr(close + 2), port);
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
        host = text;   // a plain name, or an IPv6 address without a port
        return true;
    }
    host = text.substr(0, colon);
    return !host.empty() && ParsePort(text.substr(colon + 1), port);
}

bool IsVersionText(const std::string& text) {
    uint32_t parts[4];
    int count = 0;
    return SplitVersion(text, parts, count);
}

// Missing parts count as 0, so "1.2" equals "1.2.0". Invalid text compares by its leading numbers,
// which is why ReadUpdateAnswer checks both texts with IsVersionText first.
int CompareVersions(const std::string& a, const std::string& b) {
    uint32_t left[4] = {}, right[4] = {};
    int leftCount = 0, rightCount = 0;
    SplitVersion(a, left, leftCount);
    SplitVersion(b, right, rightCount);
    for (int i = 0; i < 4; ++i) {
        const uint32_t x = i < leftCount ? left[i] : 0;
        const uint32_t y = i < rightCount ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

TUpdateAnswer ReadUpdateAnswer(const std::string& response, const std::string& currentVersion, std::string& offered) {
    // Oversized responses are refused before any parsing.
    if (response.size() > UpdateLargestAnswer) return TUpdateAnswer::NoAnswer;
    const size_t lineEnd = response.find("\r\n");
    // Only the status line's 200 is accepted; redirects and errors give NoAnswer.
    if (lineEnd == std::string::npos || StatusCode(response.substr(0, lineEnd)) != 200) return TUpdateAnswer::NoAnswer;
    const size_t headersEnd = response.find("\r\n\r\n");
    if (headersEnd == std::string::npos) return TUpdateAnswer::NoAnswer;
    std::string body = Trim(response.substr(headersEnd + 4));
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body = Trim(body.substr(3));   // a byte-order mark some editors add
    if (!IsVersionText(body) || !IsVersionText(currentVersion)) return TUpdateAnswer::NoAnswer;
    offered = body;
    // An equal or older offered version counts as Latest; offered is set only once both texts are
    // valid versions.
    return CompareVersions(body, currentVersion) > 0 ? TUpdateAnswer::Newer : TUpdateAnswer::Latest;
}
