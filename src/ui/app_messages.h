// Every private window message of the program, in one place (the socket and tray
// values are fixed; the rest count up from WM_APP). Each says what its
// parameters carry and who owns what they point to.
#pragma once

#include "transport/win/transport_messages_win.h"
#include "ui/win32_api.h"

enum TAppMessage : UINT {
    // A socket transport's Winsock notification (WSAAsyncSelect) to its hidden window;
    // the transport owns the number (0x1700).
    WM_VANTREL_SOCKET = TransportMessage_Socket,

    // The notification-area icon's callback to the main window. The value is fixed
    // (0x1701) so the icon keeps working across versions of the program.
    // wParam: the icon id (1); lParam: the mouse message (WM_LBUTTONUP, WM_RBUTTONUP).
    WM_VANTREL_TRAY_NOTIFY = 0x1701,

    // Posted by the main window to itself once it is shown for the first time, so the
    // first-activation work runs after the window is on screen. No parameters.
    WM_VANTREL_FIRST_ACTIVATION = WM_APP + 1,
};
