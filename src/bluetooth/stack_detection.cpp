// The comparisons and the growing list of stack detection.
#include "bluetooth/stack_detection.h"

namespace {

// ASCII-only: bytes outside 'a'..'z' pass through unchanged, so a lower-case or non-ASCII byte in
// `upperName` can never match.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The first buffer holds 256 ids, which is 1024 bytes.
constexpr size_t kFirstIdCount = 256;
constexpr size_t kMostIds = size_t{1} << 20;

}  // namespace

bool ProcessFileNameIs(std::string_view executablePath, std::string_view upperName) {
    const size_t slash = executablePath.find_last_of("\\/");
    // With no separator the whole path is the name. A trailing separator leaves an empty name,
    // which matches only an empty `upperName`.
    const std::string_view name = slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    if (name.size() != upperName.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (Upper(name[i]) != upperName[i]) return false;
    }
    return true;
}

bool ModulePathUsable(std::string_view path) {
    return path.find('?') == std::string_view::npos && path.find(':') != std::string_view::npos;
}

bool DeviceInstanceMatches(std::string_view instanceId, std::string_view prefix) {
    if (prefix.empty()) return true;
    const size_t slash = instanceId.find('\\');
    // An ID with no '\' has nothing after it to compare, so it fails every non-empty prefix.
    if (slash == std::string_view::npos) return false;
    const std::string_view rest = instanceId.substr(slash + 1);
    if (rest.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(rest[i]) != prefix[i]) return false;
    }
    return true;
}

std::vector<uint32_t> ReadWholeIdList(const std::function<bool(uint32_t*, uint32_t, uint32_t&)>& enumerate) {
    std::vector<uint32_t> ids(kFirstIdCount);
    for (;;) {
        const uint32_t bytes = static_cast<uint32_t>(ids.size() * sizeof(uint32_t));
        uint32_t returned = 0;
        // A reported count larger than the buffer counts as failure, so the resize below never
        // keeps bytes the call did not write.
        if (!enumerate(ids.data(), bytes, returned) || returned > bytes) return {};
        // A full buffer may have cut the list: ask again with a larger one.
        if (returned < bytes) {
            // A byte count that is not a multiple of 4 drops the trailing partial id: 10 bytes
            // gives 2 ids.
            ids.resize(returned / sizeof(uint32_t));
            return ids;
        }
        // Sizes go 256, 512, … up to 2^20 ids (4 MiB). A list that still fills 2^20 entries gives
        // an empty result, not a cut one.
        if (ids.size() * 2 > kMostIds) return {};
        ids.resize(ids.size() * 2);
    }
}
