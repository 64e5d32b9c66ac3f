#include "app/predefined_folder_fields.h"

namespace {

// Blanks and control characters at either end, as an edit field's text may carry them.
std::u16string Trimmed(const std::u16string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] <= u' ') ++begin;
    while (end > begin && text[end - 1] <= u' ') --end;
    return text.substr(begin, end - begin);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

std::u16string CutAt(std::u16string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t length = limit;
    if (length > 0 && IsHighSurrogate(text[length - 1])) --length;   // keep the pair whole: drop both halves
    text.resize(length);
    return text;
}

}  // namespace

bool PredefinedFolderFieldsComplete(const std::u16string& path, const std::u16string& alias) {
    return !Trimmed(path).empty() && !Trimmed(alias).empty();
}

TPredefinedFolderItem PredefinedFolderFromFields(const std::u16string& path, const std::u16string& alias) {
    TPredefinedFolderItem item;
    item.path = CutAt(Trimmed(path), MaxFolderPathChars);
    item.alias = CutAt(Trimmed(alias), MaxFolderAliasChars);
    return item;
}
