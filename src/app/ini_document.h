// A plain INI text ("[Section]" lines, "Key=Value" lines) read and edited the way
// the Windows private-profile functions treat it, so a settings file written by
// either stays readable by the other. Portable.
#pragma once

#include <string>
#include <vector>

class TIniDocument {
public:
    // Any bytes are accepted: lines that are neither a section nor a key are kept
    // as they are and otherwise ignored.
    static TIniDocument Parse(const std::string& text);

    // The value of `key` in `section` (both compared ignoring ASCII case; the first
    // one counts), trimmed of blanks and of one pair of enclosing quotes.
    bool Read(const std::string& section, const std::string& key, std::string& value) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // Replaces the value of an existing key, else adds the key at the end of its
    // section, else adds the section at the end. Values that would not read back as
    // written (blanks at the ends, enclosing quotes) are quoted; line breaks, which
    // a key line cannot hold, become blanks.
    void Write(const std::string& section, const std::string& key, const std::string& value);

    // The whole text, lines ended by CR LF as Windows writes them.
    std::string Text() const;

private:
    // Index of the section's header line, or -1.
    long FindSection(const std::string& section) const;
    // Index of the key's line inside the section starting after `header`, or -1.
    long FindKey(long header, const std::string& key) const;

    std::vector<std::string> lines_;
};

// How a value is read back from its text in a key line: blanks trimmed, then one
// pair of enclosing double or single quotes removed.
std::string IniValueFromText(const std::string& text);
// The text to write so that IniValueFromText gives `value` back.
std::string IniTextForValue(const std::string& value);
