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

    // The update check's thread to the main window when its fetch has ended.
    // lParam: the result (a TUpdateResult allocated with new); the receiver frees it.
    WM_VANTREL_UPDATE_ANSWER = WM_APP + 50,

    // The connection manager's serial search thread to the dialog: one probe started
    // or a phone found, or the search ended. lParam: a TFormConnection::TProbeReport
    // made with new; the dialog owns and deletes it. wParam: 0.
    WM_VANTREL_PROBE_REPORT = WM_APP + 40,

    // The connection manager's infrared discovery thread to the dialog when its
    // round has ended. lParam: a TFormConnection::TInfraredDiscovery made with new;
    // the dialog owns and deletes it. wParam: 0.
    WM_VANTREL_IRDA_DISCOVERY = WM_APP + 43,

    // The OBEX client's link-lost report, passed from whichever thread noticed the
    // loss to the main window, which then runs its disconnect procedure. No parameters.
    WM_VANTREL_LINK_LOST = WM_APP + 41,

    // The OBEX client's activity (posted from the operation's thread to the main
    // window, which shows it in the status bar). wParam: the stage 0..3; lParam: 0.
    WM_VANTREL_LINK_ACTIVITY = WM_APP + 42,

    // The transfer progress model changed (posted from whichever thread changed it,
    // at most one pending at a time) to the progress dialog, which redraws from a
    // snapshot. No parameters.
    WM_VANTREL_PROGRESS_CHANGED = WM_APP + 60,

    // The Bluetooth searcher thread to the connection manager (the value the
    // searchers post, WM_USER + 2). wParam: the record inside the manager's device
    // list or 0; lParam: the progress code (0 started, 2 device, 3 ended, 4 failed).
    WM_VANTREL_BLUETOOTH_SEARCH = WM_USER + 2,

    // A Bluetooth dialog's worker to its dialog when the service query (lParam: a
    // TFormDeviceProperties::TQueryResult) or the pairing (lParam: a
    // TFormPairDevice::TPairResult) has ended; made with new, the dialog deletes it.
    WM_VANTREL_BT_SERVICES = WM_APP + 70,
    WM_VANTREL_BT_PAIRED = WM_APP + 71,
};
