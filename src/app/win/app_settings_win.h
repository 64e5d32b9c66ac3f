// What the window layer asks of the settings, and nothing more: the settings model
// (the whole table, the lists, lazy writes) lives elsewhere and takes this
// interface's place. Until then the values come from "Vantrel.ini" in the data
// folder as the settings file stores them (section "Settings"), read only; a value
// that is missing reads as its default. Window position and view settings are not
// read yet: the window opens at its default size and place.
#pragma once

#include <memory>
#include <string>

enum class TAppSetting {
    OnlyOneInstance,    // "OnlyOneInstance", default 0
    MinimizeToSysTray,  // "MinimizeToSysTray", default 0
    ShowSplashScreen,   // "ShowSplashScreen", default 1
};

class TAppSettings {
public:
    virtual ~TAppSettings() = default;
    virtual int GetInt(TAppSetting setting) const = 0;
};

// The data folder: LOCALAPPDATA on Windows 6 and later, APPDATA on 5, else the
// program's folder.
std::wstring DataDir();
// Reads the settings file once; the values stay as read for the whole run.
std::unique_ptr<TAppSettings> LoadAppSettings();
