// INI text as the private-profile functions read and write it.
#include "app/ini_document.h"

namespace {

// The six C whitespace characters; Trim of a text made only of these gives an empty string.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only ASCII letters fold; UTF-8 and other 8-bit bytes must match exactly, so keys that differ in
// a non-ASCII letter's case are different keys.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// "[name]" (blanks around allowed; a missing "]" still names the section, as Windows reads it).
bool SectionName(const std::string& line, std::string& name) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] != '[') return false;
    // Without "]", `close` is npos and the rest of the line is the name ("[Main" names "Main");
    // text after "]" is ignored, and "[]" names the empty section.
    const size_t close = trimmed.find(']');
    name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// "key=value": false for comments and lines without "=".
bool KeyAndText(const std::string& line, std::string& key, std::string& text) {
    const std::string trimmed = Trim(line);
    // A ";" line is a comment even when it holds "=".
    if (trimmed.empty() || trimmed[0] == ';') return false;
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos) return false;
    key = Trim(trimmed.substr(0, equals));
    // Only the key is trimmed; the text keeps everything after the first "=", so "a = b=c" gives
    // key "a" and text " b=c", left for IniValueFromText to trim.
    text = trimmed.substr(equals + 1);
    return true;
}

}  // namespace

std::string IniValueFromText(const std::string& text) {
    std::string value = Trim(text);
    // Quotes are removed only when both ends carry the same mark: "'x\"" stays as it is, and "
    // \"a b\" " reads as a b.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string IniTextForValue(const std::string& value) {
    std::string oneLine = value;
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    // Round-trip test: " a" would read back as "a", so it is written as "\" a\"". "\"x\"" would
    // read back as x, so it gets an outer pair that reading removes again.
    if (IniValueFromText(oneLine) == oneLine) return oneLine;
    return '"' + oneLine + '"';
}

TIniDocument TIniDocument::Parse(const std::string& text) {
    TIniDocument document;
    // A byte-order mark, as some editors put before UTF-8 text, is not part of the first line.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Splits at each LF and drops one CR before it; a final "\n" adds no empty line, because the
    // loop ends when `start` reaches the size. Empty text gives no lines.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        document.lines_.push_back(std::move(line));
        start = end + 1;
    }
    return document;
}

long TIniDocument::FindSection(const std::string& section) const {
    std::string name;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // The first matching header wins, so a later section with the same name is never read or
        // written.
        if (SectionName(lines_[i], name) && EqualIgnoringCase(name, section)) return static_cast<long>(i);
    }
    return -1;
}

long TIniDocument::FindKey(long header, const std::string& key) const {
    std::string name, text;
    for (size_t i = static_cast<size_t>(header) + 1; i < lines_.size(); ++i) {
        // Any section header ends the scan, including a repeat of the same section.
        if (SectionName(lines_[i], name)) break;
        if (KeyAndText(lines_[i], name, text) && EqualIgnoringCase(name, key)) return static_cast<long>(i);
    }
    return -1;
}

bool TIniDocument::Read(const std::string& section, const std::string& key, std::string& value) const {
    const long header = FindSection(section);
    if (header < 0) return false;
    const long line = FindKey(header, key);
    if (line < 0) return false;
    std::string name, text;
    // FindKey already matched this line with KeyAndText, so the result needs no check.
    KeyAndText(lines_[static_cast<size_t>(line)], name, text);
    value = IniValueFromText(text);
    return true;
}

bool TIniDocument::HasKey(const std::string& section, const std::string& key) const {
    std::string ignored;
    return Read(section, key, ignored);
}

void TIniDocument::Write(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = key + "=" + IniTextForValue(value);
    long header = FindSection(section);
    // A missing section is appended at the very end together with its key.
    if (header < 0) {
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
        return;
    }
    const long existing = FindKey(header, key);
    if (existing >= 0) {
        lines_[static_cast<size_t>(existing)] = line;
        return;
    }
    // After the section's last key, so blank lines and comments between sections stay put.
    size_t insertAt = static_cast<size_t>(header) + 1;
    std::string name, text;
    for (size_t i = insertAt; i < lines_.size(); ++i) {
        if (SectionName(lines_[i], name)) break;
        // Only key lines move the insertion point, so blanks and comments after the last key stay
        // below the new line. For "[A]", "x=1", "", "[B]" the key goes to index 2.
        if (KeyAndText(lines_[i], name, text)) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<long>(insertAt), line);
}

std::string TIniDocument::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        // Every line, the last included, gets CR LF; Parse of this text gives the same lines back.
        text += "\r\n";
    }
    return text;
}
