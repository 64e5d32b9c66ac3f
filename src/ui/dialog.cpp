/*
 * Runs a dialog modally and routes its messages: RunModal passes the object's address as the
 * creation parameter, and Procedure stores it in the window's user slot on WM_INITDIALOG and reads
 * it back for each later message. Messages are then dispatched through the message map inside the
 * boundary guard. Messages that arrive before WM_INITDIALOG find no object and get default
 * handling, and WM_NCDESTROY clears both the slot and the handle.
 */
#include "ui/dialog.h"

#include "ui/boundary_guard.h"

INT_PTR TDialog::RunModal(HINSTANCE instance, UINT templateId, HWND owner) {
    return ::DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, &TDialog::Procedure,
                             reinterpret_cast<LPARAM>(this));
}

void TDialog::CentreOnOwner() {
    RECT area{};
    HWND owner = ::GetWindow(hwnd_, GW_OWNER);
    // With no owner, or an owner whose rectangle can't be read, the primary monitor's work area
    // becomes the frame to centre in.
    if (!owner || !::GetWindowRect(owner, &area)) {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT own{};
    ::GetWindowRect(hwnd_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK TDialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TDialog*>(lParam);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<TDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE;
    // The slot is cleared here, so any later message finds no object.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return GuardBoundary("dialog procedure", INT_PTR{FALSE}, [&]() -> INT_PTR {
        LRESULT result = 0;
        if (self->messages_.Dispatch(message, wParam, lParam, result)) {
            // WM_INITDIALOG answers whether the system should set the focus itself.
            if (message == WM_INITDIALOG) return result;
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
            return TRUE;
        }
        // This is reached only when no handler took the message, so a registered IDOK or IDCANCEL
        // command handler replaces this default end.
        if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
            ::EndDialog(hwnd, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    });
}
