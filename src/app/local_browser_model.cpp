/*
 * Implements the local pane's window-free rules declared alongside: checks on names and numbering
 * for new folders, count and size texts, a logical name comparison used both for the row order and
 * for its tie-breaks, prefix search over rows, and the mapping of stored setting numbers to
 * special folders, start places and view styles. Case-insensitive comparisons and searches all go
 * through FoldCase, which covers only a few Latin, Greek and Cyrillic ranges. Numbers become text
 * through a plain decimal writer; only LocalSizeText adds grouping. The functions keep no state,
 * and callers supply file-system tests as callbacks.
 */
#include "app/local_browser_model.h"

#include <array>

namespace {

// Upper and lower case of the Latin, Greek and Cyrillic letters the names are most
// likely to hold; other characters compare as they are.
char16_t FoldCase(char16_t c) {
    // Maps to lower case. ASCII and Latin-1 À..Þ (except × at 0xD7) move up by 0x20. Greek Α..Ϋ
    // (skipping the unassigned 0x3A2) and Cyrillic А..Я also move up by 0x20. Ѐ..Џ move up by
    // 0x50, so Ё 0x0401 becomes ё 0x0451. The ranges do not overlap, so the order of the tests
    // does not matter.
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
    return c;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Upper(const std::u16string& text) {
    std::u16string out = text;
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    }
    return out;
}

// The do-while writes at least one digit, so 0 gives "0"; no grouping or sign.
std::u16string Decimal(uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

std::u16string UniqueNewFolderName(const std::u16string& base,
                                   const std::function<bool(const std::u16string&)>& exists) {
    // The plain base is tried first and numbering starts at 2: with "New Folder" and "New Folder
    // (2)" taken, the result is "New Folder (3)". `exists` may be called up to 9999 times.
    if (!exists(base)) return base;
    for (uint64_t number = 2; number <= 9999; ++number) {
        std::u16string candidate = base + u" (" + Decimal(number) + u")";
        if (!exists(candidate)) return candidate;
    }
    return {};
}

bool IsValidLocalFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|') {
            return false;
        }
    }
    if (name.back() == u'.' || name.back() == u' ') return false;
    // Device names are reserved with any extension ("nul.txt" is the device too).
    const std::u16string stem = Upper(name.substr(0, name.find(u'.')));
    static const std::array<const char16_t*, 4> kDevices = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const char16_t* device : kDevices) {
        if (stem == device) return false;
    }
    // Only four-character stems whose last character is 1..9 are rejected, so "COM0" and "COM10"
    // pass.
    if (stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0) &&
        stem[3] >= u'1' && stem[3] <= u'9') {
        return false;
    }
    return true;
}

bool IsVirtualShellPath(const std::u16string& path) { return path.size() >= 2 && path[0] == u':' && path[1] == u':'; }

std::u16string FormatCount(const std::u16string& pattern, uint64_t count) {
    // Only the first "%d" is replaced; a pattern without one comes back unchanged.
    const size_t at = pattern.find(u"%d");
    if (at == std::u16string::npos) return pattern;
    std::u16string text = pattern;
    text.replace(at, 2, Decimal(count));
    return text;
}

std::u16string LocalSizeText(uint64_t bytes, char16_t separator) {
    // Rounds up by adding one when there is a remainder: 1025 bytes gives 2, 1024 gives 1, 0 gives
    // 0.
    const uint64_t kilobytes = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    std::u16string digits = Decimal(kilobytes);
    if (separator != 0) {
        // Groups from the right, in steps of three: "1234567" gets a separator at index 4 and then
        // at index 1, giving "1,234,567".
        for (size_t at = digits.size(); at > 3;) {
            at -= 3;
            digits.insert(digits.begin() + static_cast<std::ptrdiff_t>(at), separator);
        }
    }
    return digits + u" KB";
}

int CompareNamesLogically(const std::u16string& a, const std::u16string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs by value: skip leading zeros, then the longer run is larger,
            // then digit by digit.
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            size_t startA = i;
            size_t startB = j;
            while (startA + 1 < endA && a[startA] == u'0') ++startA;
            while (startB + 1 < endB && b[startB] == u'0') ++startB;
            const size_t lengthA = endA - startA;
            const size_t lengthB = endB - startB;
            // After zeros are skipped, the longer run is the larger value: "10" is after "9"
            // without comparing digits.
            if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
            for (size_t k = 0; k < lengthA; ++k) {
                if (a[startA + k] != b[startB + k]) return a[startA + k] < b[startB + k] ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter comes first: "ab" before "abc".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool LocalRowLess(const TLocalRow& a, const TLocalRow& b, TLocalSortColumn column, bool ascending) {
    // Returned before `ascending` is applied, so folders stay first in both directions.
    if (a.folder != b.folder) return a.folder;
    int order = 0;
    switch (column) {
    case TLocalSortColumn::Name:
        break;
    case TLocalSortColumn::Size:
        // Folders have no size: among folders the name decides.
        if (!a.folder && a.size != b.size) order = a.size < b.size ? -1 : 1;
        break;
    case TLocalSortColumn::Type:
        order = CompareNamesLogically(a.type, b.type);
        break;
    case TLocalSortColumn::Modified:
        if (a.modified != b.modified) order = a.modified < b.modified ? -1 : 1;
        break;
    }
    if (order == 0) order = CompareNamesLogically(a.name, b.name);
    // A plain code-unit comparison, so names equal by the logical rule still get a fixed order and
    // sorting stays strict.
    if (order == 0) order = a.name < b.name ? -1 : (b.name < a.name ? 1 : 0);  // exact ties stay stable
    // Descending reverses the column and name order, not the folder grouping.
    return ascending ? order < 0 : order > 0;
}

int FindRowByPrefix(const std::vector<TLocalRow>& rows, const std::u16string& typed, size_t start) {
    if (typed.empty() || rows.empty()) return -1;
    // A start past the end wraps to 0. The modulo visits each row once, so searching again from
    // the current row plus one cycles through the matches.
    if (start >= rows.size()) start = 0;
    for (size_t step = 0; step < rows.size(); ++step) {
        const size_t index = (start + step) % rows.size();
        const std::u16string& name = rows[index].name;
        if (name.size() < typed.size()) continue;
        bool match = true;
        for (size_t k = 0; k < typed.size() && match; ++k) match = FoldCase(name[k]) == FoldCase(typed[k]);
        if (match) return static_cast<int>(index);
    }
    return -1;
}

std::optional<TSpecialFolder> SpecialFolderFromNumber(int number) {
    switch (number) {
    case 16: return TSpecialFolder::Desktop;
    case 17: return TSpecialFolder::DesktopDirectory;
    case 18: return TSpecialFolder::Computer;
    case 26: return TSpecialFolder::Network;
    default: return std::nullopt;
    }
}

int NumberOfSpecialFolder(TSpecialFolder folder) {
    switch (folder) {
    case TSpecialFolder::Desktop: return 16;
    case TSpecialFolder::DesktopDirectory: return 17;
    case TSpecialFolder::Computer: return 18;
    case TSpecialFolder::Network: return 26;
    }
    // Reached only by a value outside the four enumerators; it gives the desktop's number.
    return 16;
}

TLocalStart ChooseLocalStart(int startupIn, const std::u16string& startupDirectory, int startupIsSF, int startupSF,
                             const std::u16string& pathBrowse,
                             const std::function<bool(const std::u16string&)>& folderExists) {
    TLocalStart start;
    // With "StartupIn" 1, a missing or empty directory gives the default location and does not
    // fall back to the last-used place.
    if (startupIn == 1) {
        if (!startupDirectory.empty() && folderExists(startupDirectory)) {
            start.kind = TLocalStart::TKind::Folder;
            start.folder = startupDirectory;
        }
        return start;
    }
    // The last-used place: a special folder is stored by its number alone, so it does
    // not depend on what "PathBrowse" holds from an earlier run.
    if (startupIsSF == 1) {
        if (const std::optional<TSpecialFolder> special = SpecialFolderFromNumber(startupSF)) {
            start.kind = TLocalStart::TKind::Special;
            start.special = *special;
            return start;
        }
    }
    if (!pathBrowse.empty() && folderExists(pathBrowse)) {
        start.kind = TLocalStart::TKind::Folder;
        start.folder = pathBrowse;
    }
    return start;
}

TLocalViewStyle LocalViewStyleFromNumber(int number) {
    // For example, -1 or 7 gives Details.
    if (number < 0 || number >= kLocalViewStyleCount) return LocalView_Details;
    return static_cast<TLocalViewStyle>(number);
}
