// TFormSplash: the "Now loading ..." window shown while the windows are created.
// Black, always on top, centred, no taskbar button; the program's picture, name,
// version and web address.
#pragma once

#include "app/splash_timing.h"
#include "ui/handles.h"
#include "ui/window.h"

inline constexpr const wchar_t* kSplashWindowClass = L"TFormSplash";

class TFormSplash final : public TWindow {
public:
    explicit TFormSplash(HINSTANCE instance);
    // Creates, shows and paints the window at once; false when it cannot be created.
    bool ShowNow();

private:
    LRESULT OnPaint();
    LRESULT OnSetCursor();

    HINSTANCE instance_;
    UINT dpi_ = 96;
    TIconHandle picture_;
    TFontHandle nameFont_;
    TFontHandle textFont_;
};
