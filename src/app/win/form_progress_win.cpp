#include "app/win/form_progress_win.h"

#include <commctrl.h>

#include <string>

#include "app/win/resource_ids.h"
#include "app/win/transfer_ids.h"
#include "app/win/translate_win.h"
#include "ui/app_messages.h"
#include "ui/boundary_guard.h"
#include "ui/dpi.h"

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 500;
// The dialog's outer size at 96 DPI.
constexpr int kWidth = 448;
constexpr int kHeight = 286;

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string U16(const wchar_t* text) {
    const std::wstring wide(text);
    return std::u16string(wide.begin(), wide.end());
}

void SetText(HWND dialog, int id, const std::wstring& text) {
    HWND control = ::GetDlgItem(dialog, id);
    // Setting the same text again flickers; skip it.
    wchar_t current[512];
    ::GetWindowTextW(control, current, 512);
    if (text != current) ::SetWindowTextW(control, text.c_str());
}

// Progress bars take 32-bit ranges; byte counts beyond that are scaled down together.
void SetBar(HWND bar, int64_t position, int64_t maximum) {
    int shift = 0;
    while ((maximum >> shift) > INT32_MAX || (position >> shift) > INT32_MAX) ++shift;
    ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum >> shift));
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position >> shift), 0);
}

}  // namespace

TFormProgressDialog::TFormProgressDialog(TTransferProgress& model) : model_(model) {
    messages_.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    messages_.OnMessage(WM_VANTREL_PROGRESS_CHANGED, [this](WPARAM, LPARAM) {
        changePosted_ = false;
        Refresh();
        return 0;
    });
    messages_.OnMessage(WM_TIMER, [this](WPARAM, LPARAM) {
        if (!::IsWindowVisible(hwnd_)) {
            ::KillTimer(hwnd_, kTimerId);
            return 0;
        }
        UpdateTimeLine();
        return 0;
    });
    messages_.OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) {
        OnCloseRequested();
        return 0;
    });
    messages_.OnCommand(IDCANCEL, [this](UINT) { OnCancelPressed(); });
}

TFormProgressDialog::~TFormProgressDialog() {
    model_.SetChangedHook(nullptr);
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

bool TFormProgressDialog::Create(HINSTANCE instance, HWND owner) {
    // The bars' window class; the program registers it at start-up too.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&classes);
    hwnd_ = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, &TFormProgressDialog::Procedure,
                                 reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) return false;
    HWND window = hwnd_;
    std::atomic<bool>* posted = &changePosted_;
    // Any thread: one message in the queue at a time is enough, the handler reads
    // the latest state.
    model_.SetChangedHook([window, posted] {
        if (!posted->exchange(true)) ::PostMessageW(window, WM_VANTREL_PROGRESS_CHANGED, 0, 0);
    });
    return true;
}

INT_PTR CALLBACK TFormProgressDialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TFormProgressDialog*>(lParam);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<TFormProgressDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return GuardBoundary("progress dialog", INT_PTR{FALSE}, [&]() -> INT_PTR {
        LRESULT result = 0;
        if (!self->messages_.Dispatch(message, wParam, lParam, result)) return FALSE;
        if (message == WM_INITDIALOG) return result;
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    });
}

LRESULT TFormProgressDialog::OnInitDialog() {
    TranslateWindowTree(hwnd_);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    auto icon = [instance](int id, LPCWSTR fallback) {
        HICON loaded = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, 0));
        return loaded != nullptr ? loaded : ::LoadIconW(nullptr, fallback);
    };
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_LOCAL_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon(IDI_LOCAL_BROWSER, IDI_APPLICATION)), 0);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_PHONE_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon(IDI_VANTREL, IDI_APPLICATION)), 0);
    const UINT dpi = WindowDpi(hwnd_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, ScaleForDpi(kWidth, dpi), ScaleForDpi(kHeight, dpi),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(ProgressMode_BatchAndObject, false);
    return TRUE;
}

void TFormProgressDialog::PlaceControl(int id, int x, int y, int width, int height, bool visible) {
    RECT box = {x, y, x + width, y + height};
    ::MapDialogRect(hwnd_, &box);
    HWND control = ::GetDlgItem(hwnd_, id);
    ::SetWindowPos(control, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

// Rows in dialog units: the message above the object rows (modes 1 and 3) or right
// under the pictures (mode 2, no object rows).
void TFormProgressDialog::Layout(uint8_t mode, bool showTime) {
    if (mode == laidOutMode_ && static_cast<int>(showTime) == laidOutTime_) return;
    laidOutMode_ = mode;
    laidOutTime_ = showTime ? 1 : 0;
    const bool total = mode != ProgressMode_Object;
    const bool object = mode != ProgressMode_Batch;
    if (mode == ProgressMode_Batch) {
        PlaceControl(IDC_PROGRESS_MESSAGE, 7, 34, 276, 24, true);
        PlaceControl(IDC_PROGRESS_TOTAL_LABEL, 7, 62, 276, 9, true);
        PlaceControl(IDC_PROGRESS_TOTAL_BAR, 7, 72, 276, 9, true);
        PlaceControl(IDC_PROGRESS_TIME_LABEL, 7, 86, 276, 9, showTime);
    } else {
        PlaceControl(IDC_PROGRESS_TOTAL_LABEL, 7, 34, 276, 9, total);
        PlaceControl(IDC_PROGRESS_TOTAL_BAR, 7, 44, 276, 9, total);
        PlaceControl(IDC_PROGRESS_TIME_LABEL, 7, 57, 276, 9, showTime);
        PlaceControl(IDC_PROGRESS_MESSAGE, 7, 70, 276, 24, true);
    }
    PlaceControl(IDC_PROGRESS_OBJECT_LABEL, 7, 98, 276, 9, object);
    PlaceControl(IDC_PROGRESS_OBJECT_BAR, 7, 108, 276, 9, object);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void TFormProgressDialog::Refresh() {
    if (hwnd_ == nullptr) return;
    const TProgressSnapshot snap = model_.Snapshot();
    Layout(snap.Mode, snap.ShowTime);
    SetText(hwnd_, IDC_PROGRESS_MESSAGE, Wide(snap.Message));
    wchar_t caption[512];
    ::GetWindowTextW(hwnd_, caption, 512);
    if (Wide(snap.Caption) != caption) ::SetWindowTextW(hwnd_, Wide(snap.Caption).c_str());
    SetText(hwnd_, IDC_PROGRESS_TOTAL_LABEL, Wide(snap.TotalLabel));
    SetBar(::GetDlgItem(hwnd_, IDC_PROGRESS_TOTAL_BAR), snap.TotalPosition, snap.TotalMaximum);
    if (snap.ObjectLabelCleared) {
        SetText(hwnd_, IDC_PROGRESS_OBJECT_LABEL, L"");
    } else {
        SetText(hwnd_, IDC_PROGRESS_OBJECT_LABEL,
                Wide(ObjectProgressText(snap.ObjectTotal, snap.ObjectDone, U16(Tr(L"%d bytes transferred")),
                                        U16(Tr(L"%d of %d bytes")))));
    }
    SetBar(::GetDlgItem(hwnd_, IDC_PROGRESS_OBJECT_BAR), snap.ObjectPosition, snap.ObjectMaximum);
}

void TFormProgressDialog::UpdateTimeLine() {
    const TProgressSnapshot snap = model_.Snapshot();
    if (!snap.ShowTime) return;
    const uint32_t elapsed = static_cast<uint32_t>(::GetTickCount()) - snap.StartTick;
    const TTimeEstimate estimate =
        EstimateTime(elapsed, snap.TotalBytes, snap.BytesTransferred, snap.TotalMaximum - snap.TotalPosition);
    SetText(hwnd_, IDC_PROGRESS_TIME_LABEL,
            Wide(TimeProgressText(estimate, U16(Tr(L"Elapsed: %s\tEstimated remaining time: %s\tSpeed %3.1f Kb/sec")))));
}

void TFormProgressDialog::Show() {
    if (hwnd_ == nullptr) return;
    laidOutMode_ = 0;
    Refresh();
    RECT area{};
    HWND owner = ::GetWindow(hwnd_, GW_OWNER);
    if (owner == nullptr || !::GetWindowRect(owner, &area)) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT own{};
    ::GetWindowRect(hwnd_, &own);
    ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - (own.right - own.left)) / 2,
                   area.top + (area.bottom - area.top - (own.bottom - own.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_ANIMATION, PBM_SETMARQUEE, TRUE, 40);
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetTimer(hwnd_, kTimerId, kTimerMs, nullptr);
    UpdateTimeLine();
}

void TFormProgressDialog::Hide() {
    if (hwnd_ == nullptr) return;
    ::KillTimer(hwnd_, kTimerId);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_ANIMATION, PBM_SETMARQUEE, FALSE, 0);
    ::ShowWindow(hwnd_, SW_HIDE);
}

void TFormProgressDialog::OnCancelPressed() {
    model_.RequestCancel();
    if (OnCancel) OnCancel();
    Hide();
}

void TFormProgressDialog::OnCloseRequested() {
    // Closing the window is a cancel while a transfer is on, and nothing after it.
    model_.CloseRequested();
    if (model_.CancelRequested() && OnCancel) OnCancel();
    Hide();
}
