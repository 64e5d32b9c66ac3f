/*
 * Shows a black splash window. ShowNow registers the window class, sizes the window so its client
 * area is 272 by 384 pixels scaled for the DPI, and centres it on the work area. It then loads the
 * picture and two Tahoma fonts and paints at once. OnPaint stacks the picture, the bold name, the
 * version and tagline, and the web address downward, each starting below the height of the text
 * before it. The wait cursor is kept over the window.
 */
#include "app/win/form_splash_win.h"

#include "app/win/product_links.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "vantrel_version.h"
#include "ui/dpi.h"

namespace {

// Client area at 96 DPI: a 256-pixel picture above three lines of text.
constexpr int kClientWidth = 272;
// The horizontal margin (272 - 256) / 2 = 8 also serves as the picture's top offset in OnPaint.
constexpr int kClientHeight = 384;
constexpr int kPictureSize = 256;

// A negative lfHeight asks for a character height, without internal leading, of that many pixels
// after DPI scaling.
HFONT CreateTahoma(int pixels, int weight, UINT dpi) {
    LOGFONTW font{};
    font.lfHeight = -ScaleForDpi(pixels, dpi);
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    return ::CreateFontIndirectW(&font);
}

}  // namespace

TFormSplash::TFormSplash(HINSTANCE instance) : instance_(instance) {
    Messages().OnMessage(WM_PAINT, [this](WPARAM, LPARAM) { return OnPaint(); });
    Messages().OnMessage(WM_SETCURSOR, [this](WPARAM, LPARAM) { return OnSetCursor(); });
}

bool TFormSplash::ShowNow() {
    if (!RegisterWindowClass(instance_, kSplashWindowClass, nullptr, nullptr,
                             static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)))) {
        return false;
    }
    // Taken before the window exists; the window size, picture and fonts all use it.
    dpi_ = WindowDpi(nullptr);
    // Single border and a caption without buttons; a tool window has no taskbar button.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_BORDER;
    const DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    RECT frame{0, 0, ScaleForDpi(kClientWidth, dpi_), ScaleForDpi(kClientHeight, dpi_)};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred in the work area, which excludes the taskbar.
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    if (!CreateWindowOf(instance_, kSplashWindowClass, Tr(L"Now loading ..."), style, exStyle,
                        RECT{left, top, left + width, top + height}, nullptr, nullptr)) {
        return false;
    }
    // The icon is loaded at the scaled picture size; if the load fails, picture_ stays empty and
    // OnPaint skips it.
    picture_.Reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_VANTREL), IMAGE_ICON,
                                                   ScaleForDpi(kPictureSize, dpi_), ScaleForDpi(kPictureSize, dpi_),
                                                   LR_DEFAULTCOLOR)));
    nameFont_.Reset(CreateTahoma(12, FW_BOLD, dpi_));
    textFont_.Reset(CreateTahoma(11, FW_NORMAL, dpi_));
    ::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    ::UpdateWindow(Handle());
    return true;
}

LRESULT TFormSplash::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(Handle(), &paint);
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int picture = ScaleForDpi(kPictureSize, dpi_);
    // The same margin is used for the picture's left and top offsets.
    const int margin = (client.right - picture) / 2;
    if (picture_) {
        ::DrawIconEx(dc, margin, margin, picture_.Get(), picture, picture, 0, nullptr, DI_NORMAL);
    }
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    RECT line{client.left, margin + picture + ScaleForDpi(8, dpi_), client.right, client.bottom};
    HGDIOBJ old = ::SelectObject(dc, nameFont_.Get());
    // DrawTextW returns the height of the text it drew, so adding it moves line.top below that
    // line.
    line.top += ::DrawTextW(dc, L"Vantrel", -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_TOP);
    ::SelectObject(dc, textFont_.Get());
    line.top += ScaleForDpi(4, dpi_);
    const std::wstring version =
        Tr(std::wstring(L"Version")) + L" " VANTREL_VERSION_WTEXT L"\n" + Tr(L"File manager for mobile phones");
    // Without DT_SINGLELINE the "\n" splits the text into two lines, and the returned height
    // covers both.
    line.top += ::DrawTextW(dc, version.c_str(), -1, &line, DT_CENTER | DT_NOPREFIX | DT_TOP);
    line.top += ScaleForDpi(4, dpi_);
    ::SetTextColor(dc, RGB(128, 160, 255));
    ::DrawTextW(dc, kProductSiteUrl, -1, &line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_TOP);
    ::SelectObject(dc, old);
    ::EndPaint(Handle(), &paint);
    return 0;
}

LRESULT TFormSplash::OnSetCursor() {
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    // Returning TRUE stops further WM_SETCURSOR handling, so no other cursor replaces the wait
    // cursor.
    return TRUE;
}
