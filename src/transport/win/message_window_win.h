// The hidden window a socket transport registers for its Winsock notifications.
// It lives on the thread that created it; its procedure hands every message to the
// bound handler and never lets an exception unwind into user32.
#pragma once

#include "transport/win/transport_messages_win.h"
#include "common/win32_api.h"

#include <string>

// The notification a socket transport asks WSAAsyncSelect for is TransportMessage_Socket.

class TMessageWindowHandler {
public:
    // Returns true when the message was handled and `result` holds the answer;
    // false passes it on to DefWindowProc.
    virtual bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

protected:
    ~TMessageWindowHandler() = default;
};

// The window class name of an owner: one class per client, registered once per
// process and kept until the process ends.
std::wstring MessageWindowClassName(const void* owner);

// Dispatches the calling thread's waiting messages; a WM_QUIT is put back for the
// thread's own loop. True when at least one message was dispatched.
bool DispatchWaitingMessages();

class TMessageWindow {
public:
    TMessageWindow() = default;
    ~TMessageWindow() { Destroy(); }
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    // Creates the window on the calling thread; false (and no window) when the class
    // cannot be registered or the window cannot be created.
    bool Create(const void* owner, TMessageWindowHandler* handler);
    // Detaches the handler first, so a notification still queued cannot reach it.
    void Destroy();
    HWND Handle() const { return hwnd_; }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
};
