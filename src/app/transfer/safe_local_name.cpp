/*
 * SafeLocalName rewrites one name element from the phone character by character, then guards
 * against device names. PathStaysUnder checks a whole joined path element by element against its
 * base. The download code applies the first to each name and the second to the final path.
 */
#include "app/transfer/safe_local_name.h"

#include <cstddef>

namespace {

// Only ASCII letters are folded, so the literals compared against must be uppercase.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualsIgnoringCase(const std::u16string& text, const char16_t* ascii) {
    size_t i = 0;
    for (; ascii[i] != 0; ++i)
        if (i >= text.size() || Upper(text[i]) != ascii[i]) return false;
    return i == text.size();
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9: Windows opens the device, whatever the
// extension, and also with blanks before the dot.
bool IsReservedDeviceName(const std::u16string& name) {
    // The stem ends at the first dot and loses trailing blanks: "con .txt" gives "con", which
    // matches.
    std::u16string stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.pop_back();
    for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL"})
        if (EqualsIgnoringCase(stem, device)) return true;
    // A digit 0 does not count, so "COM0" stays as it is.
    if (stem.size() == 4 && stem[3] >= u'1' && stem[3] <= u'9') {
        const std::u16string prefix = stem.substr(0, 3);
        if (EqualsIgnoringCase(prefix, u"COM") || EqualsIgnoringCase(prefix, u"LPT")) return true;
    }
    return false;
}

bool IsForbiddenCharacter(char16_t c) {
    if (c < 0x20 || c == 0x7F) return true;
    switch (c) {
    case u'\\': case u'/': case u':': case u'<': case u'>': case u'"': case u'|': case u'?': case u'*':
        return true;
    default:
        return false;
    }
}

bool IsPlainElement(const std::u16string& element) {
    if (element.empty() || element == u"." || element == u"..") return false;
    for (char16_t c : element)
        if (c == u':') return false;
    return true;
}

}  // namespace

TSafeNameVerdict SafeLocalName(const std::u16string& phoneName, std::u16string& safe) {
    std::u16string name;
    // One extra place for the "_" a device name may get.
    name.reserve(phoneName.size() + 1);
    for (char16_t c : phoneName) name.push_back(IsForbiddenCharacter(c) ? u'_' : c);
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    bool meaningful = false;
    for (char16_t c : phoneName)
        if (c != u'.' && c != u' ' && !IsForbiddenCharacter(c)) meaningful = true;
    if (!meaningful) {
        safe.clear();
        return TSafeNameVerdict::Refused;
    }
    // Checked after trimming, so "CON." becomes "CON" and then "_CON".
    if (IsReservedDeviceName(name)) name.insert(name.begin(), u'_');
    safe = name;
    return name == phoneName ? TSafeNameVerdict::Kept : TSafeNameVerdict::Changed;
}

bool PathStaysUnder(const std::u16string& base, const std::u16string& path) {
    // The prefix compare is exact, case included, and a path equal to base fails.
    if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return false;
    size_t start = base.size();
    const char16_t last = base.back();
    // Without a trailing separator on base, one must follow it, so base "C:\dl" rejects
    // "C:\dlx\a".
    if (last != u'\\' && last != u'/') {
        if (path[start] != u'\\' && path[start] != u'/') return false;
        ++start;
    }
    for (;;) {
        size_t end = start;
        while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
        // An element that is empty (doubled or trailing separator), "." or "..", or that holds
        // ":", fails the whole path.
        if (!IsPlainElement(path.substr(start, end - start))) return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}
