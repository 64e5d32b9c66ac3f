/*
 * Runs a modeless progress window that shows a shared transfer-progress model without blocking the
 * worker that fills it. The worker's change hook posts at most one WM_VANTREL_PROGRESS_CHANGED at
 * a time, and at most one per kRedrawMs. While the window is visible, a 50 ms timer compares the
 * model's version with the last one drawn and redraws what the posts skipped. A second, 500 ms
 * timer rebuilds the elapsed, remaining and speed line. Layout repositions the controls only when
 * the mode or the number of time-line rows changes. Create must run before Show, Hide or Refresh
 * do anything, because each of them returns early while hwnd_ is null.
 */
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

// Drives the time line; it stops itself when it fires while the window is hidden.
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 500;
// Redraws follow the worker's reports at most this often; while the dialog is
// visible a timer of the same period draws whatever changed in between.
constexpr UINT_PTR kRedrawTimerId = 2;
// The same value throttles posts from the worker in the hook and draws on the window thread.
constexpr DWORD kRedrawMs = 50;
// The dialog's outer size at 96 DPI.
constexpr int kWidth = 448;
constexpr int kHeight = 286;

// Copies each UTF-16 unit across unchanged; this relies on wchar_t being 16 bits on Windows.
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
    // Compares against at most 511 characters read back. A longer text never matches, so it is set
    // again each time.
    if (text != current) ::SetWindowTextW(control, text.c_str());
}

// Progress bars take 32-bit ranges; byte counts beyond that are scaled down together.
void SetBar(HWND bar, int64_t position, int64_t maximum) {
    // Finds the smallest right shift that brings both values within INT32_MAX. For example, a
    // maximum of 6,000,000,000 needs a shift of 2, giving a range of 1,500,000,000, and the
    // position is divided by 4 as well so the bar keeps its proportion.
    int shift = 0;
    while ((maximum >> shift) > INT32_MAX || (position >> shift) > INT32_MAX) ++shift;
    ::SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum >> shift));
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(position >> shift), 0);
}

}  // namespace

TFormProgressDialog::TFormProgressDialog(TTransferProgress& model) : model_(model) {
    messages_.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    messages_.OnMessage(WM_VANTREL_PROGRESS_CHANGED, [this](WPARAM, LPARAM) {
        // Cleared first, so a report that arrives during Refresh can post a new message.
        changePosted_ = false;
        // Reports closer together than kRedrawMs are not drawn here; the redraw timer picks them
        // up because the model's version will differ from drawnVersion_.
        if (::GetTickCount() - lastRedraw_ >= kRedrawMs) Refresh();
        return 0;
    });
    messages_.OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) {
        if (id == kRedrawTimerId) {
            // Redraws only when the model changed since the last Refresh.
            if (model_.Version() != drawnVersion_) Refresh();
            return 0;
        }
        // Whatever is not the redraw timer is kTimerId.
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
    // Cleared before the window goes, because the hook holds the window handle and raw pointers
    // into this object's atomics and may be called from another thread.
    model_.SetChangedHook(nullptr);
    // hwnd_ is already null if the window was destroyed elsewhere, because WM_NCDESTROY clears it.
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

bool TFormProgressDialog::Create(HINSTANCE instance, HWND owner) {
    // The bars' window class; the program registers it at start-up too.
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&classes);
    // Passes this in lParam; Procedure stores it at WM_INITDIALOG, and OnInitDialog runs inside
    // this call.
    hwnd_ = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, &TFormProgressDialog::Procedure,
                                 reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) return false;
    HWND window = hwnd_;
    // The hook captures pointers to the members rather than this.
    std::atomic<bool>* posted = &changePosted_;
    // Any thread: one message in the queue at a time is enough, the handler reads
    // the latest state.
    std::atomic<DWORD>* lastPost = &lastPost_;
    // At most one message every kRedrawMs: a report in between is drawn by the
    // redraw timer, which looks for changes while the dialog is visible.
    model_.SetChangedHook([window, posted, lastPost] {
        const DWORD now = ::GetTickCount();
        // Unsigned DWORD subtraction stays correct across the tick-count wrap. For example, a post
        // at 100 ms blocks every report until 150 ms.
        if (now - lastPost->load() < kRedrawMs) return;
        // exchange sets the flag and returns the old value, so only the caller that finds it false
        // posts; the handler clears it again.
        if (!posted->exchange(true)) {
            lastPost->store(now);
            ::PostMessageW(window, WM_VANTREL_PROGRESS_CHANGED, 0, 0);
        }
    });
    return true;
}

INT_PTR CALLBACK TFormProgressDialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_INITDIALOG is the first message that carries the object pointer, so it is attached here
    // before the dispatch below.
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TFormProgressDialog*>(lParam);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<TFormProgressDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages that come before WM_INITDIALOG, such as WM_SETFONT, find no object yet and get
    // default handling.
    if (self == nullptr) return FALSE;
    // Detaches the object as the window dies, so the destructor does not destroy the window a
    // second time and later calls see a null handle.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return GuardBoundary("progress dialog", INT_PTR{FALSE}, [&]() -> INT_PTR {
        LRESULT result = 0;
        // Returning FALSE for unhandled messages lets the dialog manager do its default
        // processing.
        if (!self->messages_.Dispatch(message, wParam, lParam, result)) return FALSE;
        // The focus flag from WM_INITDIALOG is the procedure's direct return value; every other
        // result has to go through DWLP_MSGRESULT with TRUE returned.
        if (message == WM_INITDIALOG) return result;
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    });
}

LRESULT TFormProgressDialog::OnInitDialog() {
    TranslateWindowTree(hwnd_);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Loads a 32×32 icon from the program's resources and falls back to the stock application icon
    // when it is missing.
    auto icon = [instance](int id, LPCWSTR fallback) {
        HICON loaded = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, 0));
        return loaded != nullptr ? loaded : ::LoadIconW(nullptr, fallback);
    };
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_LOCAL_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon(IDI_LOCAL_BROWSER, IDI_APPLICATION)), 0);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_PHONE_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon(IDI_VANTREL, IDI_APPLICATION)), 0);
    // The outer size is fixed at 448×286 at 96 DPI and scaled to the window's DPI, so Layout then
    // works from whatever client area that leaves.
    const UINT dpi = WindowDpi(hwnd_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, ScaleForDpi(kWidth, dpi), ScaleForDpi(kHeight, dpi),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Arranges the controls for the fullest mode until the first Refresh supplies the real mode.
    Layout(ProgressMode_BatchAndObject, false);
    return TRUE;
}

void TFormProgressDialog::PlaceControl(int id, int x, int y, int width, int height, bool visible) {
    HWND control = ::GetDlgItem(hwnd_, id);
    ::SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
}

// Rows in dialog units from the top, widths from the client area (the window has
// its fixed size in pixels, whatever the font makes of a dialog unit): the message
// above the object rows (modes 1 and 3) or right under the pictures (mode 2, no
// object rows).
void TFormProgressDialog::Layout(uint8_t mode, bool showTime) {
    // 0 no time line, 1 or 2 its lines.
    const int timeLines = showTime ? timeLines_ : 0;
    // Repositioning and invalidating on every Refresh would flicker, so it happens only when the
    // mode or the row count differs from the cached one.
    if (mode == laidOutMode_ && timeLines == laidOutTime_) return;
    laidOutMode_ = mode;
    laidOutTime_ = timeLines;
    RECT client;
    ::GetClientRect(hwnd_, &client);
    RECT units = {7, 7, 21, 20};   // margin, and the pictures' size
    ::MapDialogRect(hwnd_, &units);
    const int margin = units.left;
    const int width = client.right - 2 * margin;
    // Converts a vertical offset in dialog units to pixels for the current dialog font.
    auto y = [this](int dialogUnits) {
        RECT r = {0, dialogUnits, 0, 0};
        ::MapDialogRect(hwnd_, &r);
        return static_cast<int>(r.top);
    };
    const int icon = ::GetSystemMetrics(SM_CXICON);
    PlaceControl(IDC_PROGRESS_LOCAL_ICON, margin, y(7), icon, icon, true);
    PlaceControl(IDC_PROGRESS_PHONE_ICON, client.right - margin - icon, y(7), icon, icon, true);
    // The animation fills the space between the two icons and is centred on their vertical middle.
    PlaceControl(IDC_PROGRESS_ANIMATION, margin + icon + margin, y(7) + icon / 2 - y(3), width - 2 * (icon + margin),
                 y(6), true);
    const bool total = mode != ProgressMode_Object;
    const bool object = mode != ProgressMode_Batch;
    const int line = y(9);
    // A time line too long for one row takes two, and what follows moves down.
    const int extra = timeLines == 2 ? 9 : 0;
    const int timeHeight = y(9 + extra);
    // In Batch mode the message comes first under the pictures and the object rows are hidden; in
    // the other modes the total rows lead, and the total is hidden when mode is Object.
    if (mode == ProgressMode_Batch) {
        PlaceControl(IDC_PROGRESS_MESSAGE, margin, y(34), width, y(24), true);
        PlaceControl(IDC_PROGRESS_TOTAL_LABEL, margin, y(62), width, line, true);
        PlaceControl(IDC_PROGRESS_TOTAL_BAR, margin, y(72), width, line, true);
        PlaceControl(IDC_PROGRESS_TIME_LABEL, margin, y(86), width, timeHeight, showTime);
    } else {
        PlaceControl(IDC_PROGRESS_TOTAL_LABEL, margin, y(34), width, line, total);
        PlaceControl(IDC_PROGRESS_TOTAL_BAR, margin, y(44), width, line, total);
        PlaceControl(IDC_PROGRESS_TIME_LABEL, margin, y(57), width, timeHeight, showTime);
        PlaceControl(IDC_PROGRESS_MESSAGE, margin, y(70 + extra), width, y(24), true);
    }
    PlaceControl(IDC_PROGRESS_OBJECT_LABEL, margin, y(98 + extra), width, line, object);
    PlaceControl(IDC_PROGRESS_OBJECT_BAR, margin, y(108 + extra), width, line, object);
    // The Cancel button is 50×14 dialog units, centred horizontally one margin above the bottom
    // edge.
    RECT button = {0, 0, 50, 14};
    ::MapDialogRect(hwnd_, &button);
    PlaceControl(IDCANCEL, (client.right - button.right) / 2, client.bottom - margin - button.bottom, button.right,
                 button.bottom, true);
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void TFormProgressDialog::Refresh() {
    if (hwnd_ == nullptr) return;
    // The version is read before the snapshot, so a change between the two reads leaves
    // drawnVersion_ behind and the redraw timer draws it again.
    lastRedraw_ = ::GetTickCount();
    drawnVersion_ = model_.Version();
    const TProgressSnapshot snap = model_.Snapshot();
    // Done before the texts are set, so the controls have their new size and visibility first.
    Layout(snap.Mode, snap.ShowTime);
    SetText(hwnd_, IDC_PROGRESS_MESSAGE, Wide(snap.Message));
    wchar_t caption[512];
    ::GetWindowTextW(hwnd_, caption, 512);
    if (Wide(snap.Caption) != caption) ::SetWindowTextW(hwnd_, Wide(snap.Caption).c_str());
    SetText(hwnd_, IDC_PROGRESS_TOTAL_LABEL, Wide(snap.TotalLabel));
    SetBar(::GetDlgItem(hwnd_, IDC_PROGRESS_TOTAL_BAR), snap.TotalPosition, snap.TotalMaximum);
    // A cleared object label is shown empty instead of as a byte count.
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
    // StartTick and the current tick are both 32-bit, so the difference is right across a wrap.
    const uint32_t elapsed = static_cast<uint32_t>(::GetTickCount()) - snap.StartTick;
    const TTimeEstimate estimate =
        EstimateTime(elapsed, snap.TotalBytes, snap.BytesTransferred, snap.TotalMaximum - snap.TotalPosition);
    std::wstring line =
        Wide(TimeProgressText(estimate, U16(Tr(L"Elapsed: %s\tEstimated remaining time: %s\tSpeed %3.1f Kb/sec"))));
    // A static control's tab stops fall where they like: the parts get even gaps, and
    // the last part goes to a second row when one row is too narrow for all three.
    const size_t lastTab = line.rfind(L'\t');
    // Each tab becomes five spaces. The search resumes at the replaced position, which is now a
    // space, so the loop goes on to the next tab.
    for (size_t tab = line.find(L'\t'); tab != std::wstring::npos; tab = line.find(L'\t', tab))
        line.replace(tab, 1, L"     ");
    HWND label = ::GetDlgItem(hwnd_, IDC_PROGRESS_TIME_LABEL);
    RECT box;
    ::GetClientRect(label, &box);
    HDC dc = ::GetDC(label);
    // Measuring with the label's own font makes the computed width match what the label draws.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, 0, 0};
    ::DrawTextW(dc, line.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    // Two rows are used only when the single line is wider than the label and there is a tab to
    // break at.
    const int lines = need.right > box.right && lastTab != std::wstring::npos ? 2 : 1;
    if (lines == 2) {
        // The last five-space gap is the one that stood in for the last tab, so the final part
        // moves to the second row.
        const size_t gap = line.rfind(L"     ");
        line.replace(gap, 5, L"\r\n");
    }
    // A change in the row count resizes the time label and shifts the rows below it through
    // Layout.
    if (lines != timeLines_) {
        timeLines_ = lines;
        Layout(snap.Mode, snap.ShowTime);
    }
    SetText(hwnd_, IDC_PROGRESS_TIME_LABEL, line);
}

void TFormProgressDialog::Show() {
    if (hwnd_ == nullptr) return;
    // Resets the cached mode so the Refresh below lays the controls out again for any non-zero
    // mode.
    laidOutMode_ = 0;
    Refresh();
    RECT area{};
    HWND owner = ::GetWindow(hwnd_, GW_OWNER);
    // With no owner, or when the owner's rectangle cannot be read, the window is centred on the
    // desktop work area instead.
    if (owner == nullptr || !::GetWindowRect(owner, &area)) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT own{};
    ::GetWindowRect(hwnd_, &own);
    ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - (own.right - own.left)) / 2,
                   area.top + (area.bottom - area.top - (own.bottom - own.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_ANIMATION, PBM_SETMARQUEE, TRUE, 40);
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetTimer(hwnd_, kTimerId, kTimerMs, nullptr);
    ::SetTimer(hwnd_, kRedrawTimerId, kRedrawMs, nullptr);
    // Fills the time line at once instead of waiting for the first 500 ms tick.
    UpdateTimeLine();
}

// Stops both timers and the marquee so a hidden window does no periodic work.
void TFormProgressDialog::Hide() {
    if (hwnd_ == nullptr) return;
    ::KillTimer(hwnd_, kTimerId);
    ::KillTimer(hwnd_, kRedrawTimerId);
    ::SendDlgItemMessageW(hwnd_, IDC_PROGRESS_ANIMATION, PBM_SETMARQUEE, FALSE, 0);
    ::ShowWindow(hwnd_, SW_HIDE);
}

void TFormProgressDialog::OnCancelPressed() {
    // The model's cancel flag is set before the callback runs, so the callback already sees the
    // request.
    model_.RequestCancel();
    if (OnCancel) OnCancel();
    Hide();
}

void TFormProgressDialog::OnCloseRequested() {
    // Closing the window is a cancel while a transfer is on, and nothing after it.
    model_.CloseRequested();
    // The callback runs only when the model turned the close into a cancel request.
    if (model_.CancelRequested() && OnCancel) OnCancel();
    Hide();
}
