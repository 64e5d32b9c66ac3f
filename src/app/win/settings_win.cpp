/*
 * Finds the program and per-user data folders, opens the settings model on the file in the data
 * folder, and installs an interface catalogue for a language code, taking the first candidate
 * folder whose catalogue reads and an empty catalogue when none does.
 */
#include "app/win/settings_win.h"

#include "app/catalogue_location.h"
#include "app/mo_catalog.h"
#include "app/win/translate_win.h"
#include "common/debug_output.h"
#include "ui/wide_text.h"
#include "ui/win32_api.h"

namespace {

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::wstring EnvironmentValue(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), size);
    // The first call counts the terminator and the second does not, so a 4-character value gives
    // size 5 and written 4; a value that grew between the calls gives written >= size and an empty
    // result.
    value.resize(written < size ? written : 0);
    return value;
}

DWORD WindowsMajorVersion() {
    // GetVersionEx answers truthfully up to the versions the manifest declares.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&info)) return 0;
#pragma GCC diagnostic pop
    return info.dwMajorVersion;
}

bool LoadCatalogueOf(const std::u16string& folder, TMoCatalog& catalog) {
    bool found = false;
    const TMoLoadResult result =
        LoadMoCatalogue(U16(AppDir()) + u"\\" + CatalogueRelativePath(folder), catalog, found);
    // A catalogue that exists but fails to load is logged and counts as not loaded, so the next
    // candidate is tried.
    if (found && result != TMoLoadResult::Ok) DebugOutput("the interface catalogue could not be read");
    return found && result == TMoLoadResult::Ok;
}

}  // namespace

std::wstring AppDir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer means the name was cut off, so the buffer doubles (260,
        // 520, ...) and the call repeats.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring DataDir() {
    return WideFromU16(ChooseDataDir(WindowsMajorVersion(), U16(EnvironmentValue(L"LOCALAPPDATA")),
                              U16(EnvironmentValue(L"APPDATA")), U16(AppDir())));
}

TProgramSettings::TProgramSettings(const std::wstring& settingsPath)
    : file_(OpenLocalSettingsFile(U16(settingsPath))), settings_(*file_) {}

std::unique_ptr<TProgramSettings> LoadProgramSettings() {
    auto settings = std::make_unique<TProgramSettings>(WideFromU16(SettingsFilePath(U16(DataDir()))));
    settings->Model().LoadSettings();
    return settings;
}

bool ApplyLanguageCode(const std::u16string& code) {
    TMoCatalog catalog;
    bool loaded = false;
    for (const std::u16string& folder : CatalogueFolderCandidates(code)) {
        loaded = LoadCatalogueOf(folder, catalog);
        if (loaded) break;
    }
    // No loaded candidate leaves an empty catalogue, which means English.
    SetInterfaceCatalogue(loaded ? std::move(catalog) : TMoCatalog());
    return loaded;
}
