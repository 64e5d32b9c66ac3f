// The transfer progress dialog: a modeless window the batch procedures show while
// they run on the window thread. It draws what the progress model holds; the
// worker's progress callback only records into the model, whose change hook posts
// WM_VANTREL_PROGRESS_CHANGED here. Cancel and closing the window while a transfer
// is on set the model's cancel flag (and ask the client to stop at once).
#pragma once

#include "ui/win32_api.h"

#include <atomic>
#include <functional>

#include "app/transfer/transfer_progress.h"
#include "ui/message_map.h"

class TFormProgressDialog {
public:
    explicit TFormProgressDialog(TTransferProgress& model);
    ~TFormProgressDialog();
    TFormProgressDialog(const TFormProgressDialog&) = delete;
    TFormProgressDialog& operator=(const TFormProgressDialog&) = delete;

    // Creates the (hidden) window from its template; false when it could not be made.
    bool Create(HINSTANCE instance, HWND owner);
    HWND Handle() const { return hwnd_; }

    // Shown centred on the owner; the timer runs while it is visible.
    void Show();
    void Hide();
    // Redraws from the model now (the posted message does the same).
    void Refresh();

    // Called on the window thread when the user cancels (button, Esc, closing).
    std::function<void()> OnCancel;

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnInitDialog();
    void OnCancelPressed();
    void OnCloseRequested();
    void Layout(uint8_t mode, bool showTime);
    void UpdateTimeLine();
    void PlaceControl(int id, int x, int y, int width, int height, bool visible);

    TTransferProgress& model_;
    HWND hwnd_ = nullptr;
    TMessageMap messages_;
    std::atomic<bool> changePosted_{false};
    uint8_t laidOutMode_ = 0;
    int laidOutTime_ = -1;
    int timeLines_ = 1;
    DWORD lastRedraw_ = 0;
    uint64_t drawnVersion_ = 0;
    std::atomic<DWORD> lastPost_{0};
};
