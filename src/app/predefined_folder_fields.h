// The predefined-folder editor's rules, apart from the dialog: when its OK may be
// pressed, and the entry that OK stores.
#pragma once

#include <string>

#include "app/settings.h"

// OK is enabled exactly when both fields, trimmed of blanks, hold something.
bool PredefinedFolderFieldsComplete(const std::u16string& path, const std::u16string& alias);

// The entry OK stores: both fields trimmed (a path " Pictures" would never be found
// on the phone), the path cut to 255 and the alias to 63 UTF-16 units, never inside a
// surrogate pair.
TPredefinedFolderItem PredefinedFolderFromFields(const std::u16string& path, const std::u16string& alias);
