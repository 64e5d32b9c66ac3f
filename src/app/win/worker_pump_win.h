// The window thread's side of the transfer worker: while the worker runs a command,
// the window thread keeps dispatching its messages (the modeless dialogs' keys
// through IsDialogMessage, so the progress dialog's Cancel works) and sleeps in
// MsgWaitForMultipleObjectsEx on an event the worker sets on completion, so it
// wakes at once when the command ends and at once for any message meanwhile.
#pragma once

#include "ui/win32_api.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "app/transfer/obex_conn_thread.h"
#include "ui/handles.h"

class TWorkerPumpWin {
public:
    // Installs the completion hook on `worker`; both live as long as each other.
    // `guardMs` bounds each wait in case a wake were ever lost; the completion event
    // and the messages end it at once.
    explicit TWorkerPumpWin(TOBEXConnThread& worker, DWORD guardMs = 50);
    ~TWorkerPumpWin();
    TWorkerPumpWin(const TWorkerPumpWin&) = delete;
    TWorkerPumpWin& operator=(const TWorkerPumpWin&) = delete;

    // Modeless dialogs whose keys (Tab, Enter, Esc) go through IsDialogMessage.
    void AddDialog(HWND dialog);
    void RemoveDialog(HWND dialog);

    // RunCommand and RunTask of the worker with this pump. A WM_QUIT taken from the
    // queue meanwhile is posted again once the command has ended.
    OBEXResult Run(TOBEXConnRequest request);
    OBEXResult RunTask(std::function<OBEXResult()> task);

    // One wait and the dispatch of what arrived (the worker's pump).
    void PumpOnce();
    // Dispatches what is queued now, without waiting (between the steps of a batch).
    void DispatchPending();

    TOBEXConnThread& Worker() { return worker_; }
    // Messages dispatched so far (a measure of the window thread's load).
    uint64_t Dispatched() const { return dispatched_; }

private:
    OBEXResult Finish(OBEXResult result);

    TOBEXConnThread& worker_;
    TKernelHandle done_;
    DWORD guardMs_;
    std::vector<HWND> dialogs_;
    uint64_t dispatched_ = 0;
    bool quitSeen_ = false;
    WPARAM quitCode_ = 0;
};
