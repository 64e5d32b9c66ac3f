// GUI cases of the window's shell and the connection manager's slower paths: the
// taskbar button around the splash and the tray, the device pictures, Stop in the
// serial search, the connect progress window, a DPI change, a device change, and
// the manager and the TCP editor in German.
#pragma once

#include "gui_driver_support.h"

void CaseSplashAndTrayTakeTheTaskbarButton(TCheck& check);
void CaseManagerShowsEachDevicesPicture(TCheck& check);
void CaseSerialSearchStopsOnStop(TCheck& check);
void CaseConnectProgressWindowWhileTheSocketConnects(TCheck& check);
void CaseDpiChangeRescalesTheWindow(TCheck& check);
void CaseManagerAndEditorInGerman(TCheck& check);
