/*
 * Builds the list of locale folder names to try for a language code and the relative catalogue
 * path for one folder. A code that could leave the locale folder yields nothing; any other yields
 * itself, then itself without the modifier, then the language alone, with empties and repeats
 * skipped.
 */
#include "app/catalogue_location.h"

#include <algorithm>

namespace {

bool SafeFolderName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The length 4 keeps the NUL character inside the search set; a plain literal would stop
    // before it.
    return name.find_first_of(std::u16string(u"\\/:\0", 4)) == std::u16string::npos;
}

void AddOnce(std::vector<std::u16string>& list, const std::u16string& name) {
    if (!name.empty() && std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

std::vector<std::u16string> CatalogueFolderCandidates(const std::u16string& code) {
    std::vector<std::u16string> candidates;
    if (!SafeFolderName(code)) return candidates;
    AddOnce(candidates, code);
    const size_t at = code.find(u'@');
    // With no '@', `at` is npos and substr keeps the whole code, so AddOnce then drops the repeat.
    const std::u16string withoutModifier = code.substr(0, at);
    AddOnce(candidates, withoutModifier);
    // The language part alone, when there is one before the territory.
    const size_t underscore = withoutModifier.find(u'_');
    if (underscore != std::u16string::npos && underscore > 0) AddOnce(candidates, withoutModifier.substr(0, underscore));
    return candidates;
}

std::u16string CatalogueRelativePath(const std::u16string& folder) {
    return u"locale\\" + folder + u"\\LC_MESSAGES\\default.mo";
}
