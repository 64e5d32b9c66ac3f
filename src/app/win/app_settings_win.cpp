/*
 * Finds the data folder from the Windows major version and the environment, falling back to the
 * executable's folder, then reads the three integer settings from "Vantrel.ini" there into a
 * read-only TAppSettings. The kKeys table drives both the constructor's reads and GetInt's lookup,
 * so each value sits at the same index as its key.
 */
#include "app/win/app_settings_win.h"

#include <array>

#include "ui/win32_api.h"

namespace {

struct TSettingKey {
    TAppSetting setting;
    const wchar_t* key;
    int fallback;
};

constexpr std::array<TSettingKey, 3> kKeys = {{
    {TAppSetting::OnlyOneInstance, L"OnlyOneInstance", 0},
    {TAppSetting::MinimizeToSysTray, L"MinimizeToSysTray", 0},
    {TAppSetting::ShowSplashScreen, L"ShowSplashScreen", 1},
}};

// The first call returns the size including the terminating null, and the second returns the
// characters written without it: a 10-character value reports 11, writes 10, and is trimmed to 10.
// If the variable grew between the calls, written is not below size and an empty string results.
std::wstring EnvironmentValue(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(written < size ? written : 0);
    return value;
}

// A full buffer means the path was cut short, so the buffer doubles (260, 520, ...) until the name
// fits; the result is the text before the last slash, or empty when there is none or the call
// fails.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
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

class TIniAppSettings final : public TAppSettings {
public:
    explicit TIniAppSettings(const std::wstring& file) {
        for (size_t i = 0; i < kKeys.size(); ++i) {
            values_[i] = static_cast<int>(
                ::GetPrivateProfileIntW(L"Settings", kKeys[i].key, kKeys[i].fallback, file.c_str()));
        }
    }
    // A setting missing from kKeys reads as 0, not as a default.
    int GetInt(TAppSetting setting) const override {
        for (size_t i = 0; i < kKeys.size(); ++i) {
            if (kKeys[i].setting == setting) return values_[i];
        }
        return 0;
    }

private:
    std::array<int, kKeys.size()> values_{};
};

}  // namespace

std::wstring DataDir() {
    // A failed GetVersionExW gives 0, and 0 or 4 falls straight through to the program folder.
    const DWORD major = WindowsMajorVersion();
    std::wstring folder;
    if (major >= 6) folder = EnvironmentValue(L"LOCALAPPDATA");
    else if (major == 5) folder = EnvironmentValue(L"APPDATA");
    if (folder.empty()) folder = ProgramFolder();
    return folder;
}

std::unique_ptr<TAppSettings> LoadAppSettings() {
    return std::make_unique<TIniAppSettings>(DataDir() + L"\\Vantrel.ini");
}
