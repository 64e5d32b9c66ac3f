// The private window messages the transports post to their own hidden windows. Their
// numbers are fixed here, below the window layer; the program's list of private
// messages names them so no other message takes the same number.
#pragma once

#include "common/win32_api.h"

// A socket transport's Winsock notification (WSAAsyncSelect) to its hidden window.
// wParam: the socket; lParam: WSAMAKESELECTREPLY(event bits, error).
constexpr UINT TransportMessage_Socket = 0x1700;
