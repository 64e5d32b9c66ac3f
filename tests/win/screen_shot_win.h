// A screenshot for the test programs that show windows: a part of the screen saved
// as a 24-bit BMP (the run scripts turn it into a PNG).
#pragma once

#include "common/win32_api.h"

#include <string>

#include "ui/handles.h"

namespace link_test {

// Saves `area` of the screen (screen coordinates) to `path`; nothing is written
// when the screen cannot be read or the file cannot be made.
inline void SaveScreenArea(const std::wstring& path, const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    TBitmapHandle bitmap(::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap && bits) {
        HGDIOBJ old = ::SelectObject(memory, bitmap.Get());
        ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
        ::SelectObject(memory, old);
        // Rows of whole pixels, each padded to four bytes.
        const DWORD imageSize = ((static_cast<DWORD>(width) * 3 + 3) & ~3u) * static_cast<DWORD>(height);
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = file.bfOffBits + imageSize;
        info.bmiHeader.biSizeImage = imageSize;
        TFileHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
        DWORD written = 0;
        if (out) {
            ::WriteFile(out.Get(), &file, sizeof(file), &written, nullptr);
            ::WriteFile(out.Get(), &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr);
            ::WriteFile(out.Get(), bits, imageSize, &written, nullptr);
        }
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

// The whole screen.
inline RECT WholeScreen() {
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace link_test
