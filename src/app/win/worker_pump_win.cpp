/*
 * Keeps the window thread dispatching while the transfer worker runs a command. Run and RunTask
 * give the worker PumpOnce as its wait step; PumpOnce sleeps until the completion event, input or
 * the guard time-out, then drains the queue, offering each message first to the listed dialogs. A
 * WM_QUIT drained meanwhile is held in quitSeen_ and quitCode_ until Finish posts it again after
 * the worker returns.
 */
#include "app/win/worker_pump_win.h"

#include <algorithm>
#include <utility>

// An auto-reset event, reset by the wait it ends; the hook captures only the handle, not the pump.
TWorkerPumpWin::TWorkerPumpWin(TOBEXConnThread& worker, DWORD guardMs)
    : worker_(worker), done_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)), guardMs_(guardMs) {
    HANDLE event = done_.Get();
    worker_.SetCompletionHook([event] { ::SetEvent(event); });
}

TWorkerPumpWin::~TWorkerPumpWin() { worker_.SetCompletionHook(nullptr); }

void TWorkerPumpWin::AddDialog(HWND dialog) {
    if (std::find(dialogs_.begin(), dialogs_.end(), dialog) == dialogs_.end()) dialogs_.push_back(dialog);
}

void TWorkerPumpWin::RemoveDialog(HWND dialog) {
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
}

OBEXResult TWorkerPumpWin::Run(TOBEXConnRequest request) {
    return Finish(worker_.RunCommand(std::move(request), [this] { PumpOnce(); }));
}

OBEXResult TWorkerPumpWin::RunTask(std::function<OBEXResult()> task) {
    return Finish(worker_.RunTask(std::move(task), [this] { PumpOnce(); }));
}

// Only the last quit code drained is kept; clearing the flag keeps a later command from posting it
// again.
OBEXResult TWorkerPumpWin::Finish(OBEXResult result) {
    if (quitSeen_) {
        quitSeen_ = false;
        ::PostQuitMessage(static_cast<int>(quitCode_));
    }
    return result;
}

void TWorkerPumpWin::PumpOnce() {
    HANDLE event = done_.Get();
    // MWMO_INPUTAVAILABLE: messages already in the queue wake it too. The time-out
    // only guards against a lost wake; the event ends the wait at completion.
    ::MsgWaitForMultipleObjectsEx(1, &event, guardMs_, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DispatchPending();
}

void TWorkerPumpWin::DispatchPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitSeen_ = true;
            quitCode_ = message.wParam;
            continue;
        }
        ++dispatched_;
        bool handled = false;
        for (HWND dialog : dialogs_) {
            if (::IsWindow(dialog) && ::IsDialogMessageW(dialog, &message)) {
                handled = true;
                break;
            }
        }
        if (handled) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}
