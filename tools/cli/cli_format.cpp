// Listing and device-information lines of vantrel-cli.
#include "cli_format.h"

#include <cstdio>
#include <iterator>

#include "obex/obex_packet.h"

namespace {

// A field is one cell of a tab-separated line: a tab or line break inside a name
// or subject would shift every column after it, so control characters print as a
// space. An empty field prints as "-", so that no column is ever blank.
std::string Field(const std::u16string& text) {
    std::string utf8 = Utf16ToUtf8(text);
    for (char& c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // DEL (0x7F) is blanked as well.
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return utf8.empty() ? "-" : utf8;
}

// Kinds without a letter, fikParentFolder among them, get '?'.
char KindLetter(TFolderListItemKind kind) {
    switch (kind) {
    case fikFolder: return 'd';
    case fikFile: return 'f';
    case fikPhonebookObject: return 'p';
    case fikVCardEntry: return 'v';
    case fikMessage: return 'm';
    default: return '?';
    }
}

std::string Sender(const TFolderListItem& item) {
    const std::string name = Field(item.SenderName);
    const std::string address = Field(item.SenderAddressing);
    // With no address the name stands alone. With no name the line shows "<address>". With both it
    // shows "name <address>".
    if (item.SenderAddressing.empty()) return name;
    if (item.SenderName.empty()) return "<" + address + ">";
    return name + " <" + address + ">";
}

}  // namespace

std::string FormatListingTime(const TSystemTime& time) {
    // A year of 0 marks an unset time, printed as "-".
    if (time.wYear == 0) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::string FormatPermissions(uint8_t user, uint8_t group, uint8_t other) {
    // All three zero prints "-" rather than nine dashes.
    if (user == 0 && group == 0 && other == 0) return "-";
    std::string text;
    // Three letters each for user, group and other. For example, a user with Read and Write and
    // the rest zero gives "rw-------".
    for (uint8_t bits : {user, group, other}) {
        text += (bits & FolderListPerm_Read) != 0 ? 'r' : '-';
        text += (bits & FolderListPerm_Write) != 0 ? 'w' : '-';
        text += (bits & FolderListPerm_Delete) != 0 ? 'd' : '-';
    }
    return text;
}

std::string FormatListingLine(const TFolderListItem& item) {
    const char kind = KindLetter(item.Kind);
    switch (item.Kind) {
    case fikParentFolder:
        // The parent folder gets no line at all, only an empty string.
        return std::string();
    case fikMessage:
        // Message columns: the letter m, the handle, the time, the sender and the subject.
        return std::string(1, kind) + '\t' + Field(item.MessageHandle) + '\t' +
               FormatListingTime(item.MessageDateTime) + '\t' + Sender(item) + '\t' + Field(item.Subject);
    case fikVCardEntry:
        return std::string(1, kind) + '\t' + Field(item.Handle) + '\t' + Field(item.DisplayName);
    default:
        break;
    }
    // Folders and phonebook objects carry no size of their own.
    const bool sized = item.Kind != fikFolder && item.Kind != fikPhonebookObject;
    // Columns: kind letter, size or "-", modified time, permissions and name.
    return std::string(1, kind) + '\t' + (sized ? std::to_string(item.Size) : std::string("-")) + '\t' +
           FormatListingTime(item.Modified) + '\t' +
           FormatPermissions(item.UserPerm, item.GroupPerm, item.OtherPerm) + '\t' + Field(item.Name);
}

std::string FormatPropertyLines(const std::vector<TPropertyNode>& nodes) {
    std::string text;
    for (const TPropertyNode& node : nodes) {
        std::string value = Utf16ToUtf8(node.Value);
        for (char& c : value) {
            // Only line breaks are blanked here, so each property stays on one line. Names are
            // written as converted.
            if (c == '\r' || c == '\n') c = ' ';
        }
        text += Utf16ToUtf8(node.Name) + ": " + value + "\n";
    }
    return text;
}

std::string FormatByteCount(int64_t bytes) {
    // Negative counts are shown as 0 bytes.
    if (bytes < 0) bytes = 0;
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    int64_t unit = 1024;
    size_t index = 0;
    // The unit grows until fewer than 1024 of it remain, stopping at TB. For example, 1536 bytes
    // stays at KB: whole 1, tenth 512*10/1024 = 5, giving "1.5 KB".
    while (index + 1 < std::size(kUnits) && bytes / unit >= 1024) {
        unit *= 1024;
        ++index;
    }
    const int64_t whole = bytes / unit;
    // The tenth is truncated, not rounded: 2047 bytes gives 1023*10/1024 = 9, so "1.9 KB".
    const int64_t tenth = (bytes % unit) * 10 / unit;
    return std::to_string(whole) + "." + std::to_string(tenth) + " " + kUnits[index];
}

std::string FormatTransferProgress(int64_t done, int64_t total, uint64_t elapsedMs) {
    if (done < 0) done = 0;
    std::string text = FormatByteCount(done);
    if (total > 0) {
        // The percentage is capped at 100. A total of 0 or less drops the "of" part. For example,
        // 512 of 2048 gives "512 bytes of 2.0 KB (25%)".
        const int64_t percent = done >= total ? 100 : done * 100 / total;
        text += " of " + FormatByteCount(total) + " (" + std::to_string(percent) + "%)";
    }
    // No rate is shown at zero elapsed time, which also avoids dividing by zero.
    if (elapsedMs > 0) {
        // Bytes per second = done*1000/elapsedMs. For example, 2048 bytes in 500 ms gives 4096,
        // printed as "4.0 KB/s".
        const uint64_t perSecond = static_cast<uint64_t>(done) * 1000u / elapsedMs;
        text += ", " + FormatByteCount(static_cast<int64_t>(perSecond)) + "/s";
    }
    return text;
}
