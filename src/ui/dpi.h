// Per-monitor DPI: the program declares itself per-monitor aware (v2) in its
// manifest, so every size in pixels is scaled by the DPI of the window's monitor.
#pragma once

#include "ui/win32_api.h"

constexpr UINT kDefaultDpi = 96;

// The DPI of the monitor the window is on (GetDpiForWindow, looked up at run time
// because Windows before 10 lacks it); the screen's DPI otherwise.
UINT WindowDpi(HWND hwnd);
// A length given at 96 DPI, at `dpi`.
inline int ScaleForDpi(int length, UINT dpi) { return ::MulDiv(length, static_cast<int>(dpi), kDefaultDpi); }
// The system message-box font at `dpi`, for windows that draw their own text.
HFONT CreateMessageFont(UINT dpi);
