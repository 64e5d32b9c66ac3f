// TFormAbout: the about box. Product name, version, the web site link, and the
// system information (operating system, processor, memory, Bluetooth stacks).
#pragma once

#include <string>

#include "app/startup_switches.h"
#include "ui/dialog.h"
#include "ui/handles.h"

class TFormAbout final : public TDialog {
public:
    TFormAbout(HINSTANCE instance, const TStackSwitches& switches);

    // The system information text, one line per row, as the box shows it.
    std::wstring SystemInformation() const;

private:
    LRESULT OnInitDialog();
    LRESULT OnControlColour(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotify(LPARAM lParam);

    HINSTANCE instance_;
    TStackSwitches switches_;
    TFontHandle nameFont_;
    TBrushHandle bannerBrush_;
};

// "Windows 7 Service Pack 1 (Build 7601)" and the like, from the system's version.
std::wstring OperatingSystemName();
