// A thin window wrapper: the object is attached at WM_NCCREATE and detached at
// WM_NCDESTROY; messages go through a TMessageMap. The object owns its window:
// destroying the object destroys a window still alive.
#pragma once

#include <string>

#include "ui/message_map.h"
#include "ui/win32_api.h"

class TWindow {
public:
    TWindow() = default;
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    HWND Handle() const { return hwnd_; }

    // Registers a class whose windows are served by TWindow::Procedure. Registering a
    // class twice is harmless (the first registration stays).
    static bool RegisterWindowClass(HINSTANCE instance, const wchar_t* className, HICON icon,
                                    HICON smallIcon, HBRUSH background, UINT style = 0);

protected:
    // Creates the window of a class registered above; false when CreateWindowExW fails.
    bool CreateWindowOf(HINSTANCE instance, const wchar_t* className, const wchar_t* title,
                        DWORD style, DWORD exStyle, const RECT& bounds, HWND parent, HMENU menu);

    TMessageMap& Messages() { return messages_; }

    // Messages without a handler.
    virtual LRESULT DefaultProcedure(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    TMessageMap messages_;
};
