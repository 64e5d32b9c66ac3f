/*
 * Binds a Win32 window to a TWindow object. CreateWindowOf passes the object as the creation
 * parameter, Procedure stores it in GWLP_USERDATA at WM_NCCREATE, and later messages go to its
 * TMessageMap or to DefaultProcedure. The object is detached at WM_NCDESTROY, or earlier by the
 * destructor. Once detached, the remaining messages fall through to DefWindowProcW.
 */
#include "ui/window.h"

#include "ui/boundary_guard.h"

TWindow::~TWindow() {
    if (hwnd_) {
        // Detach first: the window's last messages must not reach a half-destroyed object.
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        // hwnd_ is cleared before DestroyWindow so the object no longer reports a window that is
        // being torn down.
        HWND hwnd = hwnd_;
        hwnd_ = nullptr;
        ::DestroyWindow(hwnd);
    }
}

bool TWindow::RegisterWindowClass(HINSTANCE instance, const wchar_t* className, HICON icon,
                                  HICON smallIcon, HBRUSH background, UINT style) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // When the class already exists it is not registered again, so the procedure, icons and brush
    // of the first registration stay in force.
    if (::GetClassInfoExW(instance, className, &existing)) return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = style;
    windowClass.lpfnWndProc = &TWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    return ::RegisterClassExW(&windowClass) != 0;
}

bool TWindow::CreateWindowOf(HINSTANCE instance, const wchar_t* className, const wchar_t* title,
                             DWORD style, DWORD exStyle, const RECT& bounds, HWND parent,
                             HMENU menu) {
    // Passing `this` as lpCreateParams lets Procedure attach the object. hwnd_ is therefore
    // already set when CreateWindowExW returns; width and height come from the bounds, for example
    // left 10 and right 110 give a width of 100.
    HWND created = ::CreateWindowExW(exStyle, className, title, style, bounds.left, bounds.top,
                                     bounds.right - bounds.left, bounds.bottom - bounds.top,
                                     parent, menu, instance, this);
    return created != nullptr;
}

LRESULT TWindow::DefaultProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK TWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TWindow*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Messages that arrive before WM_NCCREATE, or after a detach, find no object here and go
    // straight to DefWindowProcW.
    auto* self = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The last message this window gets: detach before anything else.
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        LRESULT result = 0;
        GuardBoundary("window procedure", false,
                      [&] { return self->messages_.Dispatch(message, wParam, lParam, result); });
        // Clearing hwnd_ keeps the destructor from destroying a window that is already gone.
        self->hwnd_ = nullptr;
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Each other message goes to its handler when the map dispatches it, and to the virtual
    // DefaultProcedure otherwise.
    return GuardBoundary("window procedure", LRESULT{0}, [&]() -> LRESULT {
        LRESULT result = 0;
        if (self->messages_.Dispatch(message, wParam, lParam, result)) return result;
        return self->DefaultProcedure(message, wParam, lParam);
    });
}
