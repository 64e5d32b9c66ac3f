// The local pane's rules that need no window: the back/forward history, the name a
// new folder gets, the status texts, the order of the rows, the incremental search,
// the start folder chosen from the settings and the stored view style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- History ---------------------------------------------------------------------

inline constexpr size_t kLocalHistoryCapacity = 50;

// Back and forward as a browser does it: visiting a place drops everything ahead of
// the current entry; moving back and forward changes only the position. The oldest
// entries go when more than `capacity` are held. TEntry needs ==.
template <class TEntry>
class TBrowseHistory {
public:
    explicit TBrowseHistory(size_t capacity = kLocalHistoryCapacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // A visit to the current place again (a refresh, or the place reached by Back)
    // changes nothing.
    void Visit(TEntry entry) {
        if (const TEntry* current = Current(); current && *current == entry) return;
        if (!entries_.empty()) entries_.resize(position_ + 1);
        entries_.push_back(std::move(entry));
        if (entries_.size() > capacity_) entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - capacity_));
        position_ = entries_.size() - 1;
    }

    bool CanGoBack() const { return !entries_.empty() && position_ > 0; }
    bool CanGoForward() const { return !entries_.empty() && position_ + 1 < entries_.size(); }
    const TEntry* Current() const { return entries_.empty() ? nullptr : &entries_[position_]; }

    // Moves `steps` entries back (forward); nullptr and no move when there are fewer.
    const TEntry* GoBack(size_t steps = 1) {
        if (steps == 0 || entries_.empty() || steps > position_) return nullptr;
        position_ -= steps;
        return Current();
    }
    const TEntry* GoForward(size_t steps = 1) {
        if (steps == 0 || entries_.empty() || steps >= entries_.size() - position_) return nullptr;
        position_ += steps;
        return Current();
    }

    // The Back button's drop-down: the earlier entries, most recent first; item k is
    // GoBack(k + 1).
    std::vector<TEntry> BackEntries() const {
        std::vector<TEntry> list;
        for (size_t i = position_; i-- > 0;) list.push_back(entries_[i]);
        return list;
    }
    // The Forward button's drop-down: the later entries in order; item k is GoForward(k + 1).
    std::vector<TEntry> ForwardEntries() const {
        std::vector<TEntry> list;
        if (entries_.empty()) return list;
        for (size_t i = position_ + 1; i < entries_.size(); ++i) list.push_back(entries_[i]);
        return list;
    }
    // Every entry, oldest first (the address box lists them).
    const std::vector<TEntry>& Entries() const { return entries_; }

private:
    size_t capacity_;
    std::vector<TEntry> entries_;
    size_t position_ = 0;
};

// ---- Names -------------------------------------------------------------------------

// "New Folder", else "New Folder (2)", "New Folder (3)" ... the first that `exists`
// denies; empty when the first 9999 are all taken. `base` is the translated name.
std::u16string UniqueNewFolderName(const std::u16string& base,
                                   const std::function<bool(const std::u16string&)>& exists);

// A name a file or folder may take in a local folder: not empty, none of \ / : * ? " < > |
// nor control characters, not "." or "..", no trailing dot or space, not a device name
// (CON, PRN, AUX, NUL, COM1..9, LPT1..9, with or without an extension).
bool IsValidLocalFileName(const std::u16string& name);

// Locations of the shell that are no file-system folder have parsing names that start
// with "::" (a class id); nothing can be downloaded into them.
bool IsVirtualShellPath(const std::u16string& path);

// ---- Texts -------------------------------------------------------------------------

// `pattern` (a translated "%d objects") with its first "%d" replaced by `count`.
std::u16string FormatCount(const std::u16string& pattern, uint64_t count);

// The Size column of a file: kilobytes rounded up ("0 KB" for an empty file, "1 KB"
// for 1 to 1024 bytes), thousands grouped with `separator` (no grouping when 0).
std::u16string LocalSizeText(uint64_t bytes, char16_t separator);

// ---- Rows --------------------------------------------------------------------------

struct TLocalRow {
    std::u16string name;      // as shown
    bool folder = false;      // folders, drives and other containers
    uint64_t size = 0;        // files only
    int64_t modified = 0;     // 100 ns ticks since 1601 (FILETIME), 0 when unknown
    std::u16string type;      // the shell's type name
};

enum class TLocalSortColumn { Name = 0, Size = 1, Type = 2, Modified = 3 };

// Compares names as people read them: ignoring case, and runs of digits by their
// value ("file2" before "file10"). <0, 0, >0.
int CompareNamesLogically(const std::u16string& a, const std::u16string& b);

// The order of the list: folders before files in either direction, then the column
// (ascending or descending), ties by name.
bool LocalRowLess(const TLocalRow& a, const TLocalRow& b, TLocalSortColumn column, bool ascending);

// Incremental search: the first row from `start` on (wrapping round) whose name begins
// with `typed`, ignoring case; -1 when none or `typed` is empty. A name shorter than
// the typed text does not match.
int FindRowByPrefix(const std::vector<TLocalRow>& rows, const std::u16string& typed, size_t start);

// ---- Start folder and view style ------------------------------------------------------

// The special folders a start folder may be, by their stored numbers ("StartupSF"):
// 16 the desktop, 17 the desktop directory, 18 the computer (drives), 26 the network.
enum class TSpecialFolder { Desktop, DesktopDirectory, Computer, Network };
std::optional<TSpecialFolder> SpecialFolderFromNumber(int number);
int NumberOfSpecialFolder(TSpecialFolder folder);

struct TLocalStart {
    enum class TKind { DefaultLocation, Folder, Special } kind = TKind::DefaultLocation;
    std::u16string folder;                             // TKind::Folder
    TSpecialFolder special = TSpecialFolder::Desktop;  // TKind::Special
};

// Where the local pane opens. "StartupIn" 1: "StartupDirectory" when it is an existing
// folder. Otherwise (2, last used): the special folder when "StartupIsSF" is 1 and its
// number is known, else "PathBrowse" when it is an existing folder. In every other case
// the pane's default location.
TLocalStart ChooseLocalStart(int startupIn, const std::u16string& startupDirectory, int startupIsSF, int startupSF,
                             const std::u16string& pathBrowse,
                             const std::function<bool(const std::u16string&)>& folderExists);

// The view styles as stored in "LocalViewStyle".
enum TLocalViewStyle : int {
    LocalView_Icons = 0,
    LocalView_SmallIcons = 1,
    LocalView_List = 2,
    LocalView_Details = 3,
    LocalView_Thumbnails = 4,
    LocalView_Tiles = 5,
    LocalView_Filmstrip = 6,
};
inline constexpr int kLocalViewStyleCount = 7;
// A stored number outside 0..6 gives Details.
TLocalViewStyle LocalViewStyleFromNumber(int number);
