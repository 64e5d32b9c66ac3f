/*
 * Translates interface texts through the current catalogue, caching each answer by its English
 * text so Tr can hand out pointers; SetInterfaceCatalogue swaps the catalogue and empties the
 * cache, which ends those pointers. The window and menu walkers send every shown text through the
 * same lookup.
 */
#include "app/win/translate_win.h"

#include <iterator>
#include <unordered_map>

#include "obex/result_text.h"
#include "ui/wide_text.h"

namespace {

TMoCatalog g_catalog;
// Translations handed out as pointers: kept until the language changes.
std::unordered_map<std::wstring, std::wstring> g_cache;

const std::wstring& Lookup(const std::wstring& english) {
    auto found = g_cache.find(english);
    if (found != g_cache.end()) return found->second;
    const std::string* translated = g_catalog.Find(Utf8FromWide(english));
    std::wstring text = translated != nullptr ? WideFromUtf8(*translated) : english;
    // A text without a translation is cached as itself, so each English text meets the catalogue
    // once per language; unordered_map keeps element references valid as it grows, so references
    // handed out earlier stay good.
    return g_cache.emplace(english, std::move(text)).first->second;
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // One more unit for the terminator GetWindowTextW writes; the string is cut back to the count
    // it reports.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

BOOL CALLBACK TranslateChild(HWND child, LPARAM) {
    const std::wstring text = WindowText(child);
    if (!text.empty()) ::SetWindowTextW(child, Lookup(text).c_str());
    // TRUE keeps EnumChildWindows going over every descendant.
    return TRUE;
}

}  // namespace

void SetInterfaceCatalogue(TMoCatalog catalog) {
    g_catalog = std::move(catalog);
    g_cache.clear();
}

const wchar_t* Tr(const wchar_t* english) {
    if (english == nullptr || *english == L'\0') return english;
    return Lookup(english).c_str();
}

std::wstring Tr(const std::wstring& english) {
    return english.empty() ? english : Lookup(english);
}

std::wstring TrResult(OBEXResult code) {
    const TResultLogWords words = ResultLogWords(code);
    const std::string translated = Utf8FromWide(Tr(WideFromUtf8(words.english)));
    return WideFromUtf8(FillLogWords(translated, words.fill));
}

void TranslateWindowTree(HWND window) {
    // EnumChildWindows leaves out the window itself, so it is translated first.
    TranslateChild(window, 0);
    ::EnumChildWindows(window, TranslateChild, 0);
}

void TranslateMenuTree(HMENU menu) {
    const int count = ::GetMenuItemCount(menu);
    for (int index = 0; index < count; ++index) {
        wchar_t buffer[256] = {};
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_SUBMENU | MIIM_FTYPE;
        info.dwTypeData = buffer;
        // One unit short of the zeroed buffer, so the copied text keeps a terminator.
        info.cch = static_cast<UINT>(std::size(buffer) - 1);
        if (!::GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &info)) continue;
        if (info.hSubMenu != nullptr) TranslateMenuTree(info.hSubMenu);
        if ((info.fType & MFT_SEPARATOR) != 0 || buffer[0] == L'\0') continue;
        // A menu text carries its short-cut after a tab: "&Local Browser\tCtrl+L".
        std::wstring text(buffer);
        const size_t tab = text.find(L'\t');
        std::wstring shortcut = tab == std::wstring::npos ? std::wstring() : text.substr(tab);
        // Only the part before the tab is translated: "&Local Browser\tCtrl+L" looks up "&Local
        // Browser" and keeps "\tCtrl+L"; without a tab, substr(0, npos) takes the whole text.
        std::wstring translated = Lookup(text.substr(0, tab)) + shortcut;
        MENUITEMINFOW change = {};
        change.cbSize = sizeof change;
        change.fMask = MIIM_STRING;
        change.dwTypeData = translated.data();
        ::SetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &change);
    }
}
