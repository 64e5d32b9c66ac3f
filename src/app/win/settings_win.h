// The program's settings on Windows: the folders they live in, the settings model
// read from "Vantrel.ini" in the data folder, and the interface language chosen by
// the "Language" setting, read from the catalogues installed beside the program.
#pragma once

#include <memory>
#include <string>

#include "app/settings.h"

// The folder of the running program file, without a trailing backslash.
std::wstring AppDir();
// The per-user data folder (by the system's major version; see ChooseDataDir).
std::wstring DataDir();

// The settings model together with the file it reads and writes.
class TProgramSettings {
public:
    explicit TProgramSettings(const std::wstring& settingsPath);
    TSettings& Model() { return settings_; }
    const TSettings& Model() const { return settings_; }

private:
    std::unique_ptr<TSettingsFile> file_;
    TSettings settings_;
};

// Opens and loads the settings file of this user (a missing file is created with
// the defaults at once).
std::unique_ptr<TProgramSettings> LoadProgramSettings();

// Switches the interface texts to the language `code` ("de", "de_DE", "en_us"). A
// code without a catalogue of its own falls back to its language part ("de_DE" to
// "de"); without any catalogue the interface stays English. True when a catalogue
// was loaded.
bool ApplyLanguageCode(const std::u16string& code);
