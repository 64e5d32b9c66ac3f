// The main window's taskbar button and its way into and out of the notification
// area. The button is hidden by giving the window the tool-window style (a tool
// window has no taskbar button) while it is hidden, and shown by taking it away.
#pragma once

#include "ui/win32_api.h"

// Gives or takes the window's taskbar button. A visible window is hidden for the
// change and shown again, since the taskbar only looks at a window as it appears.
void SetTaskbarButton(HWND window, bool shown);
bool HasTaskbarButtonStyle(HWND window);

// Where the notification area is on the screen: the taskbar's notification part,
// else the bottom right corner of the work area.
RECT NotificationAreaRect();

// Draws the caption flying from the window to the notification area (intoTray) or
// back. Only a picture: the window's state is the caller's.
void AnimateTrayMove(HWND window, bool intoTray);
