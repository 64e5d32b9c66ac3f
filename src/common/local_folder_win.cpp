// Local folders on Win32: the W APIs with the UTF-16 path as it is.
#include "common/local_folder.h"

#include "common/win32_api.h"

#include <atomic>
#include <climits>
#include <string>

#include "common/local_file.h"

namespace {

// Copies unit by unit, which relies on wchar_t being 16 bits on Windows so that UTF-16, surrogates
// included, passes through unchanged.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string U16(const wchar_t* text) {
    std::u16string out;
    for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(*text));
    return out;
}

OBEXResult LastError() {
    const DWORD error = ::GetLastError();
    // An error of 0, or one too large to negate into an int32_t, is reported as ERROR_GEN_FAILURE,
    // so the result is always negative.
    if (error == 0 || error > static_cast<DWORD>(INT32_MAX)) return -static_cast<OBEXResult>(ERROR_GEN_FAILURE);
    return -static_cast<OBEXResult>(error);
}

// The file time is UTC and is shifted to local time before being split into fields. If either
// conversion fails, the all-zero record is returned.
TSystemTime LocalTime(const FILETIME& written) {
    TSystemTime t;
    FILETIME local;
    SYSTEMTIME s;
    if (!::FileTimeToLocalFileTime(&written, &local) || !::FileTimeToSystemTime(&local, &s)) return t;
    t.wYear = s.wYear;
    t.wMonth = s.wMonth;
    t.wDayOfWeek = s.wDayOfWeek;
    t.wDay = s.wDay;
    t.wHour = s.wHour;
    t.wMinute = s.wMinute;
    t.wSecond = s.wSecond;
    t.wMilliseconds = s.wMilliseconds;
    return t;
}

}  // namespace

char16_t LocalPathSeparator() { return u'\\'; }

TLocalPathKind LocalPathInfo(const std::u16string& path, TLocalEntry* entry) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Any failure of the attribute query reports Missing, not only a missing path.
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return TLocalPathKind::Missing;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (entry != nullptr) {
        entry->Name = LastPathElement(path);
        entry->Folder = folder;
        entry->Hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        // The size arrives as two 32-bit halves; high 1 and low 16, for example, give 4294967312
        // bytes.
        entry->Size = folder ? 0 : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        entry->Modified = LocalTime(data.ftLastWriteTime);
    }
    return folder ? TLocalPathKind::Folder : TLocalPathKind::File;
}

OBEXResult ListLocalFolder(const std::u16string& folder, std::vector<TLocalEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW found;
    // The pattern folder\* matches every entry, including "." and "..", which the loop skips.
    const HANDLE search = ::FindFirstFileW(Wide(JoinLocalPath(folder, u"*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const OBEXResult failure = LastError();
        // A search that matches nothing fails with ERROR_FILE_NOT_FOUND. That case is treated as
        // an empty folder and returns 0 with the vector cleared; other failures are returned
        // negated.
        return failure == -static_cast<OBEXResult>(ERROR_FILE_NOT_FOUND) ? 0 : failure;
    }
    do {
        const std::u16string name = U16(found.cFileName);
        if (name == u"." || name == u"..") continue;
        TLocalEntry entry;
        entry.Name = name;
        entry.Folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.Hidden = (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        entry.Size = entry.Folder ? 0
                                  : static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) |
                                                         found.nFileSizeLow);
        entry.Modified = LocalTime(found.ftLastWriteTime);
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return 0;
}

OBEXResult CreateLocalFolder(const std::u16string& path) {
    if (!::CreateDirectoryW(Wide(path).c_str(), nullptr)) return LastError();
    return 0;
}

OBEXResult RemoveLocalFolder(const std::u16string& path) {
    if (!::RemoveDirectoryW(Wide(path).c_str())) return LastError();
    return 0;
}

std::u16string LocalTempFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    // GetTempPathW gets room for MAX_PATH + 1 characters. A return of 0 means failure and a larger
    // value is the size it would need; both fall back to the fixed Windows temp folder.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::u16string folder = length > 0 && length <= MAX_PATH + 1 ? U16(buffer) : u"C:\\Windows\\Temp";
    while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    return folder;
}

OBEXResult CreateUniqueLocalFile(const std::u16string& folder, const std::u16string& stem,
                                 const std::u16string& extension, std::u16string& path,
                                 std::unique_ptr<TOBEXStream>& stream) {
    static std::atomic<uint32_t> counter{0};
    // The counter is shared across calls, but the seed is recomputed on each call. It combines the
    // tick count with the process id shifted left by 8, so separate processes mix in different
    // values.
    const uint32_t seed = ::GetTickCount() ^ (::GetCurrentProcessId() << 8);
    OBEXResult result = OBEXResult_GeneralFailure;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t number = (seed + counter.fetch_add(1) * 7919u) % 1000000u;
        const std::wstring digits = std::to_wstring(number);
        const std::u16string candidate =
            JoinLocalPath(folder, stem + u"-" + std::u16string(digits.begin(), digits.end()) + extension);
        // CREATE_NEW: never a file that is already there.
        const HANDLE file = ::CreateFileW(Wide(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            result = LastError();
            // Only ERROR_FILE_EXISTS, the CREATE_NEW collision, tries the next number. After 100
            // collisions, that negated error is what is returned.
            if (result == -static_cast<OBEXResult>(ERROR_FILE_EXISTS)) continue;
            return result;
        }
        ::CloseHandle(file);
        // The handle is closed and the file reopened through CreateLocalFile. If that fails, the
        // new empty file is deleted and path is left unchanged.
        result = CreateLocalFile(candidate, stream);
        if (result != 0) {
            ::DeleteFileW(Wide(candidate).c_str());
            return result;
        }
        path = candidate;
        return 0;
    }
    return result;
}
