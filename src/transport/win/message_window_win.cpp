#include "transport/win/message_window_win.h"

#include <cstdint>
#include <string>

#include "common/debug_output.h"
#include "common/boundary_guard.h"

namespace {

HINSTANCE ThisModule() {
    // The module that holds the window procedure, so the class stays valid when this
    // code is linked into a library rather than the program.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

std::wstring MessageWindowClassName(const void* owner) {
    return L"VantrelMsgWindowClass_" + std::to_wstring(reinterpret_cast<uintptr_t>(owner));
}

bool TMessageWindow::Create(const void* owner, TMessageWindowHandler* handler) {
    Destroy();
    const std::wstring className = MessageWindowClassName(owner);
    const HINSTANCE instance = ThisModule();

    // Classes are never unregistered: a client makes a new transport for every
    // connection, and each of them must find the class ready. A class that exists
    // already was registered by this module with this procedure.
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TMessageWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className.c_str();
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        DebugOutput("Message window: class registration failed, error " + std::to_string(::GetLastError()));
        return false;
    }

    // A message-only window: it needs no display (Wine without X creates it too),
    // receives no broadcasts and is never shown.
    hwnd_ = ::CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                              handler);
    if (!hwnd_) {
        DebugOutput("Message window: creation failed, error " + std::to_string(::GetLastError()));
        return false;
    }
    return true;
}

void TMessageWindow::Destroy() {
    if (!hwnd_) return;
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    if (::GetWindowThreadProcessId(hwnd_, nullptr) == ::GetCurrentThreadId()) {
        ::DestroyWindow(hwnd_);
    } else {
        // Only the owning thread may destroy a window; it does so when it next
        // takes its messages. The handler is already detached.
        ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    hwnd_ = nullptr;
}

LRESULT CALLBACK TMessageWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return GuardBoundary("message window procedure", LRESULT{0}, [&]() -> LRESULT {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* handler = reinterpret_cast<TMessageWindowHandler*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NCDESTROY) {
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        } else if (handler) {
            LRESULT result = 0;
            if (handler->OnWindowMessage(message, wParam, lParam, result)) return result;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    });
}

bool DispatchWaitingMessages() {
    bool handled = false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: the thread's own loop must still see it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
        handled = true;
    }
    return handled;
}
