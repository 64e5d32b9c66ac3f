// Local folders for the transfers: what a path is, the entries of a folder, making a
// folder, the temporary folder and uniquely named files in it. Paths are UTF-16 as
// in local_file.h; failures are negated Windows error numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/obex_stream.h"
#include "common/vantrel_types.h"

// "\" on Windows, "/" elsewhere.
char16_t LocalPathSeparator();
// `base` + separator + `name`; no separator added when `base` already ends with one.
std::u16string JoinLocalPath(const std::u16string& base, const std::u16string& name);
// The last element of a path (after the last "\" or "/"), trailing separators ignored.
std::u16string LastPathElement(const std::u16string& path);

enum class TLocalPathKind : uint8_t { Missing, File, Folder };

struct TLocalEntry {
    std::u16string Name;
    bool Folder = false;
    bool Hidden = false;     // Windows: the hidden attribute; POSIX: a leading "."
    int64_t Size = 0;        // files
    TSystemTime Modified;    // local time
};

// What `path` is, with the size of a file and its modification time (local time).
TLocalPathKind LocalPathInfo(const std::u16string& path, TLocalEntry* info = nullptr);
// The entries of `folder` except "." and ".."; 0 or the failure.
OBEXResult ListLocalFolder(const std::u16string& folder, std::vector<TLocalEntry>& entries);
// 0, or the failure (an existing folder is OBEXResult_AlreadyExists).
OBEXResult CreateLocalFolder(const std::u16string& path);
OBEXResult RemoveLocalFolder(const std::u16string& path);   // empty folders only

// The user's temporary folder (GetTempPathW; TMPDIR or /tmp), without a trailing separator.
std::u16string LocalTempFolder();
// Creates a new file `stem` + "-" + a number + `extension` in `folder` that did not
// exist before (never a fixed name another instance might hold or a user's file);
// its path in `path`.
OBEXResult CreateUniqueLocalFile(const std::u16string& folder, const std::u16string& stem,
                                 const std::u16string& extension, std::u16string& path,
                                 std::unique_ptr<TOBEXStream>& stream);
