// A modal dialog from a .rc template. Handlers go in the message map; OK and Cancel
// end the dialog unless a handler for them is registered.
#pragma once

#include "ui/message_map.h"
#include "ui/win32_api.h"

class TDialog {
public:
    TDialog() = default;
    virtual ~TDialog() = default;
    TDialog(const TDialog&) = delete;
    TDialog& operator=(const TDialog&) = delete;

    // Runs the dialog; returns the code it ended with, or -1 when it could not be created.
    INT_PTR RunModal(HINSTANCE instance, UINT templateId, HWND owner);
    HWND Handle() const { return hwnd_; }

protected:
    TMessageMap& Messages() { return messages_; }
    void End(INT_PTR code) { ::EndDialog(hwnd_, code); }
    // Centres the dialog on its owner (on the screen when it has none).
    void CentreOnOwner();

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    TMessageMap messages_;
};
