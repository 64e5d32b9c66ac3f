// The local file operations of the OBEX client on Win32: the W APIs with the UTF-16
// path as it is, failures as the negated GetLastError(), times as local time.
#include "common/local_file.h"

#include "common/win32_api.h"

#include <atomic>
#include <climits>

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

// Copies unit by unit; the static_assert above makes the two character types the same width, so no
// conversion is needed.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Maps the failing call's error to its negated number, so ERROR_ACCESS_DENIED (5) becomes -5. It
// must run right after that call, before another call can overwrite the error.
OBEXResult LastError() {
    const DWORD error = ::GetLastError();
    // A failure must never read as success or as an OBEX response code.
    if (error == 0 || error > static_cast<DWORD>(INT32_MAX)) return -static_cast<OBEXResult>(ERROR_GEN_FAILURE);
    return -static_cast<OBEXResult>(error);
}

// Owns the handle: the destructor closes it, and copying is deleted so it is closed only once.
class TWinFileStream final : public TOBEXStream {
public:
    explicit TWinFileStream(HANDLE file) : file_(file) {}
    ~TWinFileStream() override { ::CloseHandle(file_); }
    TWinFileStream(const TWinFileStream&) = delete;
    TWinFileStream& operator=(const TWinFileStream&) = delete;

    int64_t Size() override {
        LARGE_INTEGER size;
        return ::GetFileSizeEx(file_, &size) ? size.QuadPart : -1;
    }
    bool Rewind() override {
        LARGE_INTEGER zero = {};
        return ::SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN) != 0;
    }
    // On failure it returns the negated error. A read of 0 bytes is end of file.
    int32_t Read(uint8_t* buffer, int32_t count) override {
        if (count <= 0) return 0;
        DWORD got = 0;
        if (!::ReadFile(file_, buffer, static_cast<DWORD>(count), &got, nullptr)) return LastError();
        return static_cast<int32_t>(got);
    }
    // WriteFile may write less than asked. A zero-byte write returns false instead of looping
    // forever.
    bool Write(const uint8_t* data, int32_t count) override {
        while (count > 0) {
            DWORD written = 0;
            if (!::WriteFile(file_, data, static_cast<DWORD>(count), &written, nullptr) || written == 0) return false;
            data += written;
            count -= static_cast<int32_t>(written);
        }
        return true;
    }

private:
    HANDLE file_;
};

OBEXResult Open(const std::u16string& path, DWORD access, DWORD share, DWORD disposition,
                std::unique_ptr<TOBEXStream>& stream) {
    // FILE_FLAG_SEQUENTIAL_SCAN tells the cache the file is read from front to back.
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    stream = std::make_unique<TWinFileStream>(file);
    return 0;
}

}  // namespace

OBEXResult OpenLocalFileRead(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream) {
    // Others may read while it is open, but not write or delete it.
    return Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, stream);
}

// CREATE_ALWAYS truncates an existing file, as O_TRUNC does in the POSIX build.
OBEXResult CreateLocalFile(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream) {
    return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, stream);
}

OBEXResult CreateTempFileBeside(const std::u16string& target, std::u16string& tempPath,
                                std::unique_ptr<TOBEXStream>& stream) {
    // Same folder as the target, so that the replace at the end is a rename and
    // never a copy across volumes.
    static std::atomic<uint32_t> counter{0};
    // Unlike the POSIX build, the seed is computed again on each call. The shared counter still
    // moves one step for every attempt.
    const uint32_t seed = ::GetCurrentProcessId() * 7919u + ::GetTickCount();
    OBEXResult result = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t number = (seed + counter.fetch_add(1) * 104729u) % 100000u;
        std::u16string candidate = target + u".part";
        for (char c : std::to_string(number)) candidate += static_cast<char16_t>(c);
        result = Open(candidate, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, stream);
        if (result == 0) {
            tempPath = candidate;
            return 0;
        }
        // CREATE_NEW fails on an existing name, and either code counts as a clash that moves on to
        // the next number.
        if (result != -static_cast<OBEXResult>(ERROR_FILE_EXISTS) &&
            result != -static_cast<OBEXResult>(ERROR_ALREADY_EXISTS)) {
            return result;
        }
    }
    // After 100 clashes, this is the error of the last clash.
    return result;
}

OBEXResult ReplaceLocalFile(const std::u16string& source, const std::u16string& target) {
    // MOVEFILE_REPLACE_EXISTING overwrites the target. Without MOVEFILE_COPY_ALLOWED a move across
    // volumes fails, which the temp file in the target's folder avoids.
    if (!::MoveFileExW(Wide(source).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return LastError();
    return 0;
}

OBEXResult DeleteLocalFile(const std::u16string& path) {
    if (!::DeleteFileW(Wide(path).c_str())) return LastError();
    return 0;
}

OBEXResult GetLocalFileTime(const std::u16string& path, TSystemTime& modified) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return LastError();
    // Through the time zone's rules for that date, not today's offset: a summer
    // file read in winter keeps the hour the phone showed.
    SYSTEMTIME utc;
    SYSTEMTIME local;
    if (!::FileTimeToSystemTime(&data.ftLastWriteTime, &utc)) return LastError();
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return LastError();
    modified.wYear = local.wYear;
    modified.wMonth = local.wMonth;
    modified.wDayOfWeek = local.wDayOfWeek;
    modified.wDay = local.wDay;
    modified.wHour = local.wHour;
    modified.wMinute = local.wMinute;
    modified.wSecond = local.wSecond;
    modified.wMilliseconds = local.wMilliseconds;
    return 0;
}

OBEXResult SetLocalFileTime(const std::u16string& path, const TSystemTime& modified) {
    SYSTEMTIME local = {};
    local.wYear = modified.wYear;
    local.wMonth = modified.wMonth;
    local.wDayOfWeek = modified.wDayOfWeek;
    local.wDay = modified.wDay;
    local.wHour = modified.wHour;
    local.wMinute = modified.wMinute;
    local.wSecond = modified.wSecond;
    local.wMilliseconds = modified.wMilliseconds;
    SYSTEMTIME utc;
    FILETIME written;
    // A local time that cannot be converted returns invalid parameter, not the error of the
    // failing call.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &written)) {
        return -static_cast<OBEXResult>(ERROR_INVALID_PARAMETER);
    }
    // FILE_WRITE_ATTRIBUTES is enough for SetFileTime, and FILE_FLAG_BACKUP_SEMANTICS lets a
    // folder be opened too. The wide sharing lets the open succeed while others hold the file.
    const HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    // The nullptr arguments leave creation and access times unchanged. The error is read before
    // CloseHandle can change it.
    const BOOL set = ::SetFileTime(file, nullptr, nullptr, &written);
    const OBEXResult result = set ? 0 : LastError();
    ::CloseHandle(file);
    return result;
}
