/*
 * Joins and splits local paths, taking both backslash and slash as separators.
 */
#include "common/local_folder.h"

std::u16string JoinLocalPath(const std::u16string& base, const std::u16string& name) {
    if (base.empty()) return name;
    const char16_t last = base.back();
    if (last == u'\\' || last == u'/') return base + name;
    return base + LocalPathSeparator() + name;
}

// Trailing separators are skipped first, so "a/b//" gives "b", and "/" gives an empty name.
std::u16string LastPathElement(const std::u16string& path) {
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/')) --end;
    size_t start = end;
    while (start > 0 && path[start - 1] != u'\\' && path[start - 1] != u'/') --start;
    return path.substr(start, end - start);
}
