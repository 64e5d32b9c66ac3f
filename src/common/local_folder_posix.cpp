// Local folders on POSIX: UTF-16 paths as UTF-8, errno as the negated Windows numbers.
#include "common/local_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <random>

#include "common/local_file.h"
#include "common/text_convert.h"

namespace {

// Maps errno to the negated Windows numbers. ENOENT and ENOTDIR both become PathNotFound, the
// three permission errors become AccessDenied, and anything unlisted becomes GeneralFailure.
OBEXResult FromErrno(int error) {
    switch (error) {
    case ENOENT: return OBEXResult_PathNotFound;
    case ENOTDIR: return OBEXResult_PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return OBEXResult_AccessDenied;
    case EEXIST: return OBEXResult_AlreadyExists;
    case ENOSPC: return OBEXResult_DiskFull;
    case ENAMETOOLONG: return OBEXResult_NameTooLong;
    case ENOTEMPTY: return -145;   // ERROR_DIR_NOT_EMPTY
    default: return OBEXResult_GeneralFailure;
    }
}

// struct tm counts years from 1900 and months from 0, hence the +1900 and +1. Milliseconds stay 0,
// and if localtime_r fails the all-zero record is returned.
TSystemTime LocalTime(const struct stat& info) {
    TSystemTime t;
    struct tm local;
    const time_t seconds = info.st_mtime;
    if (::localtime_r(&seconds, &local) == nullptr) return t;
    t.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    t.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    t.wDay = static_cast<uint16_t>(local.tm_mday);
    t.wHour = static_cast<uint16_t>(local.tm_hour);
    t.wMinute = static_cast<uint16_t>(local.tm_min);
    t.wSecond = static_cast<uint16_t>(local.tm_sec);
    return t;
}

}  // namespace

char16_t LocalPathSeparator() { return u'/'; }

// Any stat failure reports Missing, not only a missing path. stat follows symbolic links, so a
// link is described by its target.
TLocalPathKind LocalPathInfo(const std::u16string& path, TLocalEntry* entry) {
    struct stat info;
    if (::stat(Utf16ToUtf8(path).c_str(), &info) != 0) return TLocalPathKind::Missing;
    const bool folder = S_ISDIR(info.st_mode);
    if (entry != nullptr) {
        entry->Name = LastPathElement(path);
        entry->Folder = folder;
        entry->Hidden = !entry->Name.empty() && entry->Name[0] == u'.';
        entry->Size = folder ? 0 : static_cast<int64_t>(info.st_size);
        entry->Modified = LocalTime(info);
    }
    return folder ? TLocalPathKind::Folder : TLocalPathKind::File;
}

// The vector is cleared first, so an opendir failure returns it empty along with the mapped errno.
// Entries come in readdir order, which is unsorted.
OBEXResult ListLocalFolder(const std::u16string& folder, std::vector<TLocalEntry>& entries) {
    entries.clear();
    const std::string native = Utf16ToUtf8(folder);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr) return FromErrno(errno);
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        if (::stat((native + "/" + name).c_str(), &info) != 0) continue;   // gone or a dangling link
        TLocalEntry entry;
        entry.Name = Utf8ToUtf16(name);
        entry.Folder = S_ISDIR(info.st_mode);
        entry.Hidden = name[0] == '.';
        entry.Size = entry.Folder ? 0 : static_cast<int64_t>(info.st_size);
        entry.Modified = LocalTime(info);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return 0;
}

OBEXResult CreateLocalFolder(const std::u16string& path) {
    // Mode 0777 is narrowed by the process umask. An existing path fails with EEXIST, which
    // FromErrno turns into OBEXResult_AlreadyExists.
    if (::mkdir(Utf16ToUtf8(path).c_str(), 0777) != 0) return FromErrno(errno);
    return 0;
}

OBEXResult RemoveLocalFolder(const std::u16string& path) {
    if (::rmdir(Utf16ToUtf8(path).c_str()) != 0) return FromErrno(errno);
    return 0;
}

std::u16string LocalTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. Trailing slashes are dropped, but a lone "/" is
    // kept.
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return Utf8ToUtf16(folder);
}

OBEXResult CreateUniqueLocalFile(const std::u16string& folder, const std::u16string& stem,
                                 const std::u16string& extension, std::u16string& path,
                                 std::unique_ptr<TOBEXStream>& stream) {
    // The counter is shared by every call in the process and the seed is drawn once, so successive
    // calls, even from different threads, take different counter values.
    static std::atomic<uint32_t> counter{0};
    static const uint32_t seed = std::random_device{}();
    OBEXResult result = OBEXResult_GeneralFailure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id mixes in a per-process value. The modulo keeps the number within
        // 0..999999, giving names like "obex-123456.tmp" for stem "obex" and extension ".tmp".
        const uint32_t number = (seed + counter.fetch_add(1) * 7919u + static_cast<uint32_t>(::getpid())) % 1000000u;
        std::u16string candidate = JoinLocalPath(folder, stem + u"-" + Utf8ToUtf16(std::to_string(number)) + extension);
        // O_EXCL with O_CREAT makes the existence check and the creation one step, so an existing
        // file is never opened or truncated.
        const int fd = ::open(Utf16ToUtf8(candidate).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name collision moves on to the next number. If all 100 attempts collide, the
            // GeneralFailure set before the loop is returned.
            if (errno == EEXIST) continue;
            return FromErrno(errno);
        }
        ::close(fd);
        // Reopened through the file layer so the stream is the same kind as elsewhere.
        result = CreateLocalFile(candidate, stream);
        // If the file layer cannot reopen it, the empty file just created is removed. path is
        // written only on success.
        if (result != 0) {
            ::unlink(Utf16ToUtf8(candidate).c_str());
            return result;
        }
        path = candidate;
        return 0;
    }
    return result;
}
