// Where the interface catalogue of a language code is looked for, beside the
// program: "locale\FOLDER\LC_MESSAGES\default.mo", the folder named by the code.
// A code with a territory or a modifier falls back to the shorter names, as gettext
// does: "sr_RS@latin", then "sr_RS", then "sr". Portable.
#pragma once

#include <string>
#include <vector>

// The folders to try, most specific first. None for a code that is empty or could
// name a place outside the locale folder (a path separator, a drive colon, "." or
// "..").
std::vector<std::u16string> CatalogueFolderCandidates(const std::u16string& code);

// "locale\" + folder + "\LC_MESSAGES\default.mo", relative to the program's folder.
std::u16string CatalogueRelativePath(const std::u16string& folder);
