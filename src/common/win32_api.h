// The one place the Win32 headers come in. Every Windows source file includes this
// instead of <windows.h>, so the macros that clash with our own names are undone once.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

// Winsock 2 must come before <windows.h>, or <windows.h> pulls in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

// <wingdi.h> maps GetObject to GetObjectA/GetObjectW, which would rename
// TOBEXClient::GetObject in every file that sees both. GDI callers write GetObjectW.
#ifdef GetObject
#undef GetObject
#endif
