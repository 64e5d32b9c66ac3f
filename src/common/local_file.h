// The few local file operations the OBEX client needs. Paths are UTF-16; the
// POSIX build converts them to UTF-8, the Win32 build passes them to the W APIs.
// Failures are negated Windows error numbers (-2 not found, -3 path not found,
// -5 access denied, ...), so the log shows the same texts on both builds.
#pragma once

#include <memory>
#include <string>

#include "common/obex_stream.h"
#include "common/vantrel_types.h"

// Opens for reading; others may read but not write.
OBEXResult OpenLocalFileRead(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream);
// Creates (or truncates) for writing.
OBEXResult CreateLocalFile(const std::u16string& path, std::unique_ptr<TOBEXStream>& stream);
// Creates a new, uniquely named file in the folder of `target` ("name.part1234"...).
OBEXResult CreateTempFileBeside(const std::u16string& target, std::u16string& tempPath,
                                std::unique_ptr<TOBEXStream>& stream);
// Replaces `target` by `source` (same folder) in one step where the system allows.
OBEXResult ReplaceLocalFile(const std::u16string& source, const std::u16string& target);
OBEXResult DeleteLocalFile(const std::u16string& path);
// Modification time as local time.
OBEXResult GetLocalFileTime(const std::u16string& path, TSystemTime& modified);
OBEXResult SetLocalFileTime(const std::u16string& path, const TSystemTime& modified);
