// The local file operations of the OBEX client on POSIX: UTF-16 paths as UTF-8,
// errno turned into the negated Windows numbers the log knows, times as local time.
#include "common/local_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <random>

#include "common/text_convert.h"
#include "common/vantrel_types.h"

namespace {

// Windows error numbers, negated.
constexpr OBEXResult kTooManyOpenFiles = OBEXResult_CannotOpenFile;
constexpr OBEXResult kFileExists = OBEXResult_FileExists;
constexpr OBEXResult kDiskFull = OBEXResult_DiskFull;
constexpr OBEXResult kNameTooLong = OBEXResult_NameTooLong;
constexpr OBEXResult kGeneralFailure = OBEXResult_GeneralFailure;

// Every call converts its path again, and errno is mapped against this converted string.
std::string Native(const std::u16string& path) { return Utf16ToUtf8(path); }

// Checks the part before the last slash: "a/b.txt" checks "a", "/b.txt" checks "/", and a bare
// "b.txt" checks "."; any stat failure counts as no folder.
bool FolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// errno as Windows would have said it for the same path.
OBEXResult ErrnoResult(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
        // Windows tells a missing file from a missing folder on the way to it.
        return FolderExists(path) ? OBEXResult_NotFound : OBEXResult_PathNotFound;
    case ENOTDIR:
        return OBEXResult_PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:   // Windows answers "access denied" for a folder opened as a file
    case ETXTBSY:
        return OBEXResult_AccessDenied;
    case EEXIST:
        return kFileExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return kDiskFull;
    case ENAMETOOLONG:
        return kNameTooLong;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EINVAL:
        return OBEXResult_InvalidParameter;
    default:
        // Any errno not listed above becomes the general failure.
        return kGeneralFailure;
    }
}

// Owns the descriptor: the destructor closes it, and copying is deleted so it is closed only once.
class TPosixFileStream final : public TOBEXStream {
public:
    explicit TPosixFileStream(int fd) : fd_(fd) {}
    ~TPosixFileStream() override { ::close(fd_); }
    TPosixFileStream(const TPosixFileStream&) = delete;
    TPosixFileStream& operator=(const TPosixFileStream&) = delete;

    // Gives -1 when fstat fails.
    int64_t Size() override {
        struct stat info;
        return ::fstat(fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    }
    bool Rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }
    // Retries a read cut short by a signal. A return of 0 is end of file, and any other error is
    // the negative general failure.
    int32_t Read(uint8_t* buffer, int32_t count) override {
        if (count <= 0) return 0;
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, static_cast<size_t>(count));
            if (got >= 0) return static_cast<int32_t>(got);
            if (errno != EINTR) return kGeneralFailure;
        }
    }
    // Loops because write may take only part of the data. EINTR retries, while a zero or failed
    // write returns false, possibly with part of the data already written.
    bool Write(const uint8_t* data, int32_t count) override {
        while (count > 0) {
            const ssize_t written = ::write(fd_, data, static_cast<size_t>(count));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            count -= static_cast<int32_t>(written);
        }
        return true;
    }

private:
    int fd_;
};

// O_CLOEXEC keeps the descriptor out of child processes, and 0666 is narrowed by the umask for new
// files. A folder can be opened read-only, so the fstat check turns it into access denied as
// Windows does.
OBEXResult Open(const std::string& path, int flags, std::unique_ptr<TOBEXStream>& stream) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoResult(errno, path);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return OBEXResult_AccessDenied;
    }
    stream = std::make_unique<TPosixFileStream>(fd);
    return 0;
}

}  // namespace

OBEXResult OpenLocalFileRead(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream) {
    return Open(Native(path), O_RDONLY, stream);
}

OBEXResult CreateLocalFile(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream) {
    return Open(Native(path), O_RDWR | O_CREAT | O_TRUNC, stream);
}

OBEXResult CreateTempFileBeside(const std::u16string& target, std::u16string& tempPath,
                                std::unique_ptr<TOBEXStream>& stream) {
    // Same folder as the target, so that the replace at the end is a rename within
    // one file system. O_EXCL: never take over a file that is already there.
    static std::atomic<uint32_t> counter{0};
    static const uint32_t seed = std::random_device{}();
    OBEXResult result = kGeneralFailure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // With seed 5 and counter 2, (5 + 2 * 104729) % 100000 = 209463 % 100000 = 9463, so the
        // candidate is target + ".part9463". The counter is shared by every call and thread, so
        // each attempt takes the next step.
        const uint32_t number = (seed + counter.fetch_add(1) * 104729u) % 100000u;
        std::u16string candidate = target + u".part";
        for (char c : std::to_string(number)) candidate += static_cast<char16_t>(c);
        result = Open(Native(candidate), O_RDWR | O_CREAT | O_EXCL, stream);
        if (result == 0) {
            tempPath = candidate;
            return 0;
        }
        // Only a name clash moves on to the next number, because any other failure returns at
        // once. After 100 clashes the last clash result is returned.
        if (result != kFileExists) return result;
    }
    return result;
}

OBEXResult ReplaceLocalFile(const std::u16string& source, const std::u16string& target) {
    const std::string to = Native(target);
    // The rename replaces an existing target in one step within one file system. Its error is
    // mapped against the target path.
    if (::rename(Native(source).c_str(), to.c_str()) != 0) return ErrnoResult(errno, to);
    return 0;
}

OBEXResult DeleteLocalFile(const std::u16string& path) {
    const std::string native = Native(path);
    if (::unlink(native.c_str()) != 0) return ErrnoResult(errno, native);
    return 0;
}

OBEXResult GetLocalFileTime(const std::u16string& path, TSystemTime& modified) {
    const std::string native = Native(path);
    struct stat info;
    if (::stat(native.c_str(), &info) != 0) return ErrnoResult(errno, native);
    struct tm local;
    const time_t seconds = info.st_mtime;
    if (::localtime_r(&seconds, &local) == nullptr) return OBEXResult_InvalidParameter;
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    modified.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    modified.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    modified.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    modified.wDay = static_cast<uint16_t>(local.tm_mday);
    modified.wHour = static_cast<uint16_t>(local.tm_hour);
    modified.wMinute = static_cast<uint16_t>(local.tm_min);
    modified.wSecond = static_cast<uint16_t>(local.tm_sec);
    // Nanoseconds become milliseconds, so 123456789 ns gives 123.
    modified.wMilliseconds = static_cast<uint16_t>(info.st_mtim.tv_nsec / 1000000);
    return 0;
}

OBEXResult SetLocalFileTime(const std::u16string& path, const TSystemTime& modified) {
    // mktime would quietly roll month 13 into the next year: a date the calendar
    // does not have is refused, as the Windows conversion refuses it.
    if (modified.wYear < 1601 || modified.wMonth < 1 || modified.wMonth > 12 || modified.wDay < 1 ||
        modified.wDay > 31 || modified.wHour > 23 || modified.wMinute > 59 || modified.wSecond > 59 ||
        modified.wMilliseconds > 999)
        return OBEXResult_InvalidParameter;
    // Zeroed first; mktime ignores tm_wday and tm_yday, so the day of the week in modified is not
    // used.
    struct tm local = {};
    local.tm_year = modified.wYear - 1900;
    local.tm_mon = modified.wMonth - 1;
    local.tm_mday = modified.wDay;
    local.tm_hour = modified.wHour;
    local.tm_min = modified.wMinute;
    local.tm_sec = modified.wSecond;
    local.tm_isdst = -1;   // the zone's rule for that date
    const time_t seconds = ::mktime(&local);
    // mktime normalises 31 April to 1 May, so a changed day of month shows that the date does not
    // exist.
    if (seconds == static_cast<time_t>(-1) || local.tm_mday != modified.wDay)
        return OBEXResult_InvalidParameter;   // 31 April and the like
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;   // access time as it is
    times[1].tv_sec = seconds;
    // Milliseconds become nanoseconds, so 250 gives 250000000.
    times[1].tv_nsec = static_cast<long>(modified.wMilliseconds) * 1000000L;
    const std::string native = Native(path);
    // With flag 0, utimensat follows a symbolic link and sets the time of its target.
    if (::utimensat(AT_FDCWD, native.c_str(), times, 0) != 0) return ErrnoResult(errno, native);
    return 0;
}
