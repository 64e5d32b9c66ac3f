/*
 * Turns the argument list into four on-or-off flags: every stack starts enabled, and each matching
 * switch clears one flag. Repeating a switch changes nothing further.
 */
#include "app/startup_switches.h"

namespace {

// Only ASCII A-Z in `text` is lowered, so `expected` must be lowercase; the final size check
// rejects a longer argument such as "-nobtmsx".
bool EqualsIgnoringAsciiCase(const std::u16string& text, const char* expected) {
    size_t i = 0;
    for (; expected[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<char16_t>(expected[i])) return false;
    }
    return i == text.size();
}

}  // namespace

TStackSwitches ParseStackSwitches(const std::vector<std::u16string>& arguments) {
    TStackSwitches switches;
    for (const std::u16string& argument : arguments) {
        if (EqualsIgnoringAsciiCase(argument, "-nobtms")) switches.microsoft = false;
        else if (EqualsIgnoringAsciiCase(argument, "-nobtwc")) switches.widcomm = false;
        else if (EqualsIgnoringAsciiCase(argument, "-nobtbs")) switches.blueSoleil = false;
        else if (EqualsIgnoringAsciiCase(argument, "-nobtts")) switches.toshiba = false;
    }
    return switches;
}
