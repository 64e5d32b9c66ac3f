// "Check for Update...": fetches the newest version's number from the update server on
// a thread of its own, so the window stays responsive, with bounded waits for the
// connect and for every read; the answer comes back to the window thread as
// WM_VANTREL_UPDATE_ANSWER and is shown there in a message box.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "ui/win32_api.h"

// How the fetch ended.
enum class TUpdateFetch : uint8_t {
    NoConnection,   // the server name did not resolve, or nothing accepted the connection in time
    NoAnswer,       // connected, but the request could not be sent or no usable answer came
    Latest,         // the server's version is not newer than ours
    Newer,          // the server offers a newer version
};

class TUpdateCheck {
public:
    TUpdateCheck() = default;
    ~TUpdateCheck();   // waits for a running fetch (its waits are bounded)
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // Starts a fetch from `server` ("host", "host:port", "[v6]:port"; empty: the
    // product's server) that posts its result to `owner`. False while one runs.
    bool Start(HWND owner, const std::wstring& server);
    // The owner's handler of WM_VANTREL_UPDATE_ANSWER: shows the outcome. Takes over
    // the result that lParam carries.
    void ShowAnswer(HWND owner, LPARAM lParam);
    bool Running() const { return running_; }

private:
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};
