/*
 * Finds a window's DPI and the message font at a DPI. GetDpiForWindow and
 * SystemParametersInfoForDpi are used when user32 exports them, and the screen's DPI otherwise.
 * Each lookup is resolved once, into a function-local static.
 */
#include "ui/dpi.h"

namespace {

template <class Function>
Function User32Function(const char* name) {
    // No reference is taken, so nothing needs freeing; the result is nullptr when user32 isn't
    // loaded or lacks the name.
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
                  : nullptr;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    // A null hwnd, or a zero answer, falls through to the screen's DPI.
    if (getDpiForWindow && hwnd) {
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi != 0) return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    // A failed DC or a non-positive answer gives 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

HFONT CreateMessageFont(UINT dpi) {
    using SystemParametersForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi =
        User32Function<SystemParametersForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
        return ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // Falls back to the stock GUI font.
        return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    }
    // The system answered at the screen's DPI; scale to the window's.
    const UINT screenDpi = WindowDpi(nullptr);
    // Example: a height of -12 from a 96 DPI screen, for a 144 DPI window, becomes MulDiv(-12,
    // 144, 96) = -18, keeping the sign.
    metrics.lfMessageFont.lfHeight =
        ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(screenDpi));
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}
