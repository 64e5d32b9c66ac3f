// The phone pane's model: service tables, cell texts, sorting, prompt rules and
// the folder changes.
#include "app/remote_view_model.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Widens each byte to one UTF-16 unit, which gives the right text only for ASCII; that is all
// Number16 and RemoteDateText pass in. Going through unsigned char keeps a byte of 0x80 or more
// from sign-extending into a large unit.
std::u16string Ascii16(const char* text) {
    std::u16string out;
    for (; *text != 0; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// Decimal digits with a leading "-" for negatives, as std::to_string writes them: -5 gives u"-5".
std::u16string Number16(long long value) { return Ascii16(std::to_string(value).c_str()); }

// Only the first occurrence of `mark` is replaced, and the inserted value is not searched again. A
// format without the mark comes back unchanged. For example, "%d KB" with "12" gives "12 KB".
std::u16string Replaced(std::u16string format, const char16_t* mark, const std::u16string& value) {
    const std::u16string markText(mark);
    const size_t at = format.find(markText);
    if (at != std::u16string::npos) format.replace(at, markText.size(), value);
    return format;
}

// Moves ASCII A-Z and the Latin-1 capitals 0xC0-0xDE down by 32 to their small letters, so 'A'
// gives 'a' and 0xC4 gives 0xE4. Every other unit is returned as it is.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    // Latin-1 capitals (but not the multiplication sign).
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    return c;
}

// Compares unit by unit after folding, so the order follows code-unit values rather than a locale.
// When one string is a prefix of the other, the shorter one comes first. For example, "abc"
// against "ABD" gives -1, and "ab" against "AB" gives 0.
int CompareIgnoringCase(const std::u16string& a, const std::u16string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A three-way result that needs nothing but operator< on T.
template <typename T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares year, month, day, hour, minute and second in that order; no other field of TSystemTime
// takes part. The first field that differs decides.
int CompareDates(const TSystemTime& a, const TSystemTime& b) {
    const std::array<uint16_t, 6> x = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond};
    const std::array<uint16_t, 6> y = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond};
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

// Parent folder first, then folders, then everything else.
int KindRank(TFolderListItemKind kind) {
    if (kind == fikParentFolder) return 0;
    if (kind == fikFolder) return 1;
    return 2;
}

// The tables are built once on the first call and live for the whole program, so the reference
// stays valid. Their column positions match the case numbers in the three *LayoutText functions.
// Every layout other than Messages and Phonebook gets the files table.
const std::vector<TRemoteColumn>& ColumnsFor(TPhoneFolderLayout layout) {
    static const std::vector<TRemoteColumn> files = {
        {u"Name", 160, false, TRemoteSortKey::Text},
        {u"Size", 80, true, TRemoteSortKey::Size},
        {u"Type", 120, false, TRemoteSortKey::Text},
        {u"Date Modified", 120, false, TRemoteSortKey::Modified},
        {u"Date Created", 120, false, TRemoteSortKey::Created},
        {u"Date Accessed", 120, false, TRemoteSortKey::Accessed},
        {u"User Permission", 100, false, TRemoteSortKey::None},
        {u"Group Permission", 100, false, TRemoteSortKey::None},
        {u"Description", 120, false, TRemoteSortKey::None},
    };
    static const std::vector<TRemoteColumn> messages = {
        {u"Handle", 120, false, TRemoteSortKey::Text},
        {u"Subject", 300, false, TRemoteSortKey::Text},
        {u"Type", 60, false, TRemoteSortKey::Text},
        {u"Date Time", 120, false, TRemoteSortKey::MessageDate},
        {u"Size", 60, true, TRemoteSortKey::Size},
        {u"Sender Name", 120, false, TRemoteSortKey::None},
        {u"Sender Addressing", 120, false, TRemoteSortKey::None},
        {u"Recipient Name", 120, false, TRemoteSortKey::None},
        {u"Recipient Addressing", 120, false, TRemoteSortKey::None},
    };
    static const std::vector<TRemoteColumn> phonebook = {
        {u"Handle", 80, false, TRemoteSortKey::Text},
        {u"Name", 240, false, TRemoteSortKey::Text},
    };
    switch (layout) {
    case TPhoneFolderLayout::Messages: return messages;
    case TPhoneFolderLayout::Phonebook: return phonebook;
    default: return files;
    }
}

// `withSuffix` is set only by the messages layout, where a file of type "JPEG" reads "JPEG file";
// the files layout shows plain "JPEG". A message of an unlisted type gets an empty text. A file
// without a type always gets texts.File.
std::u16string TypeText(const TFolderListItem& item, bool withSuffix, const TRemoteTexts& texts) {
    switch (item.Kind) {
    case fikParentFolder: return texts.ParentFolder;
    case fikFolder: return texts.Folder;
    case fikMessage:
        switch (item.MessageType) {
        case MessageType_SmsGsm: return texts.SmsGsm;
        case MessageType_SmsCdma: return texts.SmsCdma;
        case MessageType_Mms: return texts.Mms;
        case MessageType_Email: return texts.Email;
        default: return std::u16string();
        }
    default:
        if (item.Type.empty()) return texts.File;
        return withSuffix ? item.Type + texts.FileSuffix : item.Type;
    }
}

bool IsMessage(const TFolderListItem& item) { return item.Kind == fikMessage; }

// Columns 3 to 5 show a message's one date in all three, since it has no separate modified,
// created or accessed times. Folders and the parent folder show no size.
std::u16string FileLayoutText(const TFolderListItem& item, size_t column, bool details, const TRemoteTexts& texts) {
    const bool folderLike = item.Kind == fikParentFolder || item.Kind == fikFolder;
    switch (column) {
    case 0: return item.Kind == fikParentFolder ? std::u16string(u"..") : item.Name;
    case 1: return folderLike ? std::u16string() : RemoteSizeText(item.Size, details, texts);
    case 2: return TypeText(item, false, texts);
    case 3: return RemoteDateText(IsMessage(item) ? item.MessageDateTime : item.Modified);
    case 4: return RemoteDateText(IsMessage(item) ? item.MessageDateTime : item.Created);
    case 5: return RemoteDateText(IsMessage(item) ? item.MessageDateTime : item.Accessed);
    case 6: return item.Kind == fikParentFolder ? std::u16string() : RemotePermissionText(item.UserPerm);
    case 7: return item.Kind == fikParentFolder ? std::u16string() : RemotePermissionText(item.GroupPerm);
    // The last column shows the phone's label when it gives one, else the other
    // users' rights, so it is never a column of blanks on phones that send rights.
    case 8:
        if (!item.Label.empty()) return item.Label;
        return item.Kind == fikParentFolder ? std::u16string() : RemotePermissionText(item.OtherPerm);
    default: return std::u16string();
    }
}

// Column 0 holds a message's handle. Non-message rows, such as folders, show their name there.
std::u16string MessageLayoutText(const TFolderListItem& item, size_t column, bool details, const TRemoteTexts& texts) {
    const bool message = IsMessage(item);
    switch (column) {
    case 0:
        if (item.Kind == fikParentFolder) return u"..";
        return message ? item.MessageHandle : item.Name;
    case 1: return item.Subject;
    case 2: return TypeText(item, true, texts);
    case 3: return RemoteDateText(message ? item.MessageDateTime : item.Modified);
    case 4:
        if (item.Kind == fikParentFolder || item.Kind == fikFolder) return std::u16string();
        return RemoteSizeText(item.Size, details, texts);
    case 5: return item.SenderName;
    case 6: return item.SenderAddressing;
    case 7: return item.RecipientName;
    case 8: return item.RecipientAddressing;
    default: return std::u16string();
    }
}

// The handle is preferred in column 0 and the display name in column 1; each falls back to Name
// when it is empty.
std::u16string PhonebookLayoutText(const TFolderListItem& item, size_t column) {
    switch (column) {
    case 0:
        if (item.Kind == fikParentFolder) return u"..";
        return item.Handle.empty() ? item.Name : item.Handle;
    case 1: return item.DisplayName.empty() ? item.Name : item.DisplayName;
    default: return std::u16string();
    }
}

// Only ASCII a-z is upper-cased. For example, "Com1 .txt" gives the stem "Com1 ", which becomes
// "COM1 " and then "COM1" once the trailing space goes, so it counts as reserved. Any digit 0-9
// after COM or LPT matches.
bool IsReservedDeviceName(const std::u16string& name) {
    // The part before the first dot counts: "con.txt" is the console too.
    const std::u16string stem = name.substr(0, name.find(u'.'));
    std::u16string upper;
    for (char16_t c : stem) upper += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    // Trailing spaces before the dot do not change the device either.
    while (!upper.empty() && upper.back() == u' ') upper.pop_back();
    static const std::array<const char16_t*, 6> plain = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* reserved : plain) {
        if (upper == reserved) return true;
    }
    if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
        upper[3] >= u'0' && upper[3] <= u'9') {
        return true;
    }
    return false;
}

}  // namespace

// Any stored number outside the five listed styles, such as 4 or -1, gives the details view.
TRemoteViewStyle RemoteViewStyleFromSetting(int32_t stored) {
    switch (stored) {
    case RemoteViewStyle_Icons:
    case RemoteViewStyle_SmallIcons:
    case RemoteViewStyle_List:
    case RemoteViewStyle_Details:
    case RemoteViewStyle_Tiles:
        return static_cast<TRemoteViewStyle>(stored);
    default:
        return RemoteViewStyle_Details;
    }
}

// The columns are copied out of the static table into the view. ViewStyle follows Refresh, Delete
// needs Refresh and excludes Phonebook Access, and CopyMove is tied to a single service. The files
// layout shows three lines under a tile's name; the others show two.
TServiceView InitServiceView(TOBEXService service) {
    TServiceView view;
    view.Layout = PhoneFolderLayoutFor(service);
    view.Folders = ServiceFoldersFor(service);
    view.Columns = ColumnsFor(view.Layout);
    view.TileLines = view.Layout == TPhoneFolderLayout::Files ? 3 : 2;
    const TFolderCommands commands = FolderCommandsFor(service);
    TRemoteViewActions& actions = view.Actions;
    actions.Refresh = commands.Refresh;
    actions.ViewStyle = commands.Refresh;
    actions.Root = commands.RootAndParent;
    actions.Parent = commands.RootAndParent;
    actions.ChangeFolder = commands.ChangeAndCreate;
    actions.CreateFolder = commands.ChangeAndCreate;
    actions.PathBox = commands.ChangeAndCreate;
    actions.PushMessage = commands.PushMessage;
    actions.Delete = commands.Refresh && service != OBEXService_PhonebookAccess;
    actions.CopyMove = service == OBEXService_SiemensDataExchange;
    return view;
}

// A zero year or month means the phone sent no date, so the cell stays blank. Six uint16 fields
// print at most 5 digits each, plus 5 separators and the terminator: 36 characters, which fits the
// 40-byte buffer.
std::u16string RemoteDateText(const TSystemTime& time) {
    if (time.wYear == 0 || time.wMonth == 0) return std::u16string();
    char text[40];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", time.wYear, time.wMonth, time.wDay, time.wHour,
                  time.wMinute, time.wSecond);
    return Ascii16(text);
}

// No bits set gives an empty text.
std::u16string RemotePermissionText(uint8_t bits) {
    std::u16string text;
    if ((bits & FolderListPerm_Read) != 0) text += u'R';
    if ((bits & FolderListPerm_Write) != 0) text += u'W';
    if ((bits & FolderListPerm_Delete) != 0) text += u'D';
    return text;
}

// Rounds up to whole kilobytes: 0 gives 0 KB, 1 and 1024 give 1 KB, and 1025 gives 2 KB.
std::u16string RemoteSizeText(int32_t size, bool details, const TRemoteTexts& texts) {
    if (details) return Number16(size);
    // In 64 bits: a size near the top of the range must not wrap when rounded up.
    const long long kilobytes = (static_cast<long long>(size) + 1023) / 1024;
    return Replaced(texts.KiloBytes, u"%d", Number16(kilobytes));
}

// Layouts other than Messages and Phonebook are drawn as files.
std::u16string RemoteItemText(const TFolderListItem& item, TPhoneFolderLayout layout, size_t column, bool details,
                              const TRemoteTexts& texts) {
    switch (layout) {
    case TPhoneFolderLayout::Messages: return MessageLayoutText(item, column, details, texts);
    case TPhoneFolderLayout::Phonebook: return PhonebookLayoutText(item, column);
    default: return FileLayoutText(item, column, details, texts);
    }
}

std::u16string RemoteFocusText(const TFolderListItem& item, TPhoneFolderLayout layout) {
    switch (layout) {
    case TPhoneFolderLayout::Messages: return IsMessage(item) ? item.Subject : item.Name;
    case TPhoneFolderLayout::Phonebook: return item.DisplayName.empty() ? item.Name : item.DisplayName;
    default: return item.Kind == fikParentFolder ? std::u16string(u"..") : item.Name;
    }
}

std::u16string RemoteCountText(const std::u16string& format, size_t count) {
    return Replaced(format, u"%d", Number16(static_cast<long long>(count)));
}

// Kind is compared before the column's key, even for columns with the None key, so folders stay
// together above files. Text columns compare the details-mode text built from a static default
// TRemoteTexts. The order therefore does not change with the translation or with the view style.
// For MessageDate, a non-message row uses its Modified date instead.
int CompareRemoteItems(const TFolderListItem& a, const TFolderListItem& b, TPhoneFolderLayout layout, size_t column) {
    const int byKind = Sign(KindRank(a.Kind), KindRank(b.Kind));
    if (byKind != 0) return byKind;
    const std::vector<TRemoteColumn>& columns = ColumnsFor(layout);
    if (column >= columns.size()) return 0;
    static const TRemoteTexts english;
    switch (columns[column].Key) {
    case TRemoteSortKey::Text:
        return CompareIgnoringCase(RemoteItemText(a, layout, column, true, english),
                                   RemoteItemText(b, layout, column, true, english));
    case TRemoteSortKey::Size: return Sign(a.Size, b.Size);
    case TRemoteSortKey::Modified: return CompareDates(a.Modified, b.Modified);
    case TRemoteSortKey::Created: return CompareDates(a.Created, b.Created);
    case TRemoteSortKey::Accessed: return CompareDates(a.Accessed, b.Accessed);
    case TRemoteSortKey::MessageDate:
        return CompareDates(IsMessage(a) ? a.MessageDateTime : a.Modified, IsMessage(b) ? b.MessageDateTime : b.Modified);
    default: return 0;
    }
}

// Starts from the identity order 0..n-1, which is also what an invalid column returns. stable_sort
// keeps equal items in listing order. Reversing afterwards turns the whole list around for
// descending: the parent folder and the folders end up last, and equal items come out in reverse
// listing order.
std::vector<size_t> SortedRemoteOrder(const TFolderListItemArray& items, TPhoneFolderLayout layout, int column,
                                      bool descending) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (column < 0 || static_cast<size_t>(column) >= ColumnsFor(layout).size()) return order;
    const auto sortColumn = static_cast<size_t>(column);
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return CompareRemoteItems(items[x], items[y], layout, sortColumn) < 0;
    });
    if (descending) std::reverse(order.begin(), order.end());
    return order;
}

// Doubles each "&", so "R&D" becomes "R&&D" and the menu shows the ampersand itself.
std::u16string MenuCaptionText(const std::u16string& caption) {
    std::u16string text;
    for (char16_t c : caption) {
        if (c == u'&') text += u'&';
        text += c;
    }
    return text;
}

std::u16string ToPhonePath(const std::u16string& path) {
    std::u16string converted = path;
    std::replace(converted.begin(), converted.end(), u'/', u'\\');
    return converted;
}

// Trailing separators are dropped first, so "photos/" keeps "photos" rather than becoming empty. A
// typed "/" alone, however, leaves nothing.
std::u16string GetAFileLocalName(const std::u16string& typed) {
    // The last element: what follows the last separator (an answer may end in one).
    std::u16string name = typed;
    while (!name.empty() && (name.back() == u'/' || name.back() == u'\\')) name.pop_back();
    const size_t cut = name.find_last_of(u"/\\");
    if (cut != std::u16string::npos) name.erase(0, cut + 1);
    // Control characters and these nine characters each become "_". For example, "dir/a:b." is cut
    // to "a:b.", then becomes "a_b.", and finally "a_b" after the trim below.
    static const std::u16string forbidden = u"\"*/:<>?\\|";
    for (char16_t& c : name) {
        if (c < 0x20 || forbidden.find(c) != std::u16string::npos) c = u'_';
    }
    // The file system drops trailing dots and spaces: "a." would be "a", ".." the parent.
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    // An empty result, as from "." or "..", is returned before the device-name check, so it never
    // turns into "_".
    if (name.empty()) return name;
    if (IsReservedDeviceName(name)) name.insert(name.begin(), u'_');
    return name;
}

// Phonebook objects and vCard entries fall back to Name when they carry no handle.
std::u16string DeleteItemText(const TFolderListItem& item, const TRemoteTexts& texts) {
    switch (item.Kind) {
    case fikMessage: return Replaced(texts.MessageHandle, u"%s", item.MessageHandle);
    case fikPhonebookObject:
    case fikVCardEntry:
        return item.Handle.empty() ? item.Name : item.Handle;
    default: return item.Name;
    }
}

// Only a single item is named. An empty selection also takes the DeleteMany form, with the count
// 0.
std::u16string DeleteQuestion(const std::vector<const TFolderListItem*>& selection, const TRemoteTexts& texts) {
    if (selection.size() == 1) return Replaced(texts.DeleteOne, u"%s", DeleteItemText(*selection.front(), texts));
    return RemoteCountText(texts.DeleteMany, selection.size());
}

// An empty path is shown as "ROOT", because SETPATH to the root sends no name.
std::u16string SetPathLogText(const std::u16string& phonePath) {
    return u"SETPATH to " + (phonePath.empty() ? std::u16string(u"ROOT") : phonePath) + u" ...";
}

// The log line is written before Enter and the result after it, so the text shows even while the
// change is still running. Each callback is checked first because either one may be empty.
OBEXResult DeviceChangeFolderTo(TPhoneFolder& folder, const std::u16string& path, const TRemoteLog& log) {
    if (log.Text) log.Text(SetPathLogText(ToPhonePath(path)));
    const OBEXResult result = folder.Enter(ToPhonePath(path));
    if (log.Result) log.Result(result);
    return result;
}

// Converts the path once and uses the same text for the log line and for EnterFromRoot, so the log
// shows exactly what was sent.
OBEXResult DeviceChangeFolderFromRoot(TPhoneFolder& folder, const std::u16string& path, const TRemoteLog& log) {
    const std::u16string phonePath = ToPhonePath(path);
    if (log.Text) log.Text(SetPathLogText(phonePath));
    const OBEXResult result = folder.EnterFromRoot(phonePath);
    if (log.Result) log.Result(result);
    return result;
}
