/*
 * Gives or takes the main window's taskbar button through the tool-window extended style, finds
 * the notification area on screen, and animates a caption between that area and the window.
 */
#include "app/win/taskbar_win.h"

void SetTaskbarButton(HWND window, bool shown) {
    if (!window) return;
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
    const LONG_PTR wanted = shown ? (style & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW))
                                  : (style | static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
    // An unchanged style returns early, so the window is not hidden and shown again for nothing.
    if (wanted == style) return;
    const bool visible = ::IsWindowVisible(window) != FALSE;
    if (visible) ::ShowWindow(window, SW_HIDE);
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, wanted);
    // SW_SHOWNA shows the window again without activating it.
    if (visible) ::ShowWindow(window, SW_SHOWNA);
}

bool HasTaskbarButtonStyle(HWND window) {
    return window && (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0;
}

RECT NotificationAreaRect() {
    RECT area{};
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) {
        HWND notify = ::FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr);
        // An empty rectangle is not taken as the notification area.
        if (notify && ::GetWindowRect(notify, &area) && area.right > area.left) return area;
    }
    // No taskbar to ask: a small square in the corner where one usually is.
    RECT work{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        work = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    const int side = ::GetSystemMetrics(SM_CYCAPTION);
    // A caption-high square in the corner; with a caption of 23 and a work area ending at 1920,
    // 1040 this is {1897, 1017, 1920, 1040}.
    return RECT{work.right - side, work.bottom - side, work.right, work.bottom};
}

void AnimateTrayMove(HWND window, bool intoTray) {
    RECT windowRect{};
    if (!window || !::GetWindowRect(window, &windowRect)) return;
    const RECT tray = NotificationAreaRect();
    const RECT& from = intoTray ? windowRect : tray;
    const RECT& to = intoTray ? tray : windowRect;
    ::DrawAnimatedRects(window, IDANI_CAPTION, &from, &to);
}
