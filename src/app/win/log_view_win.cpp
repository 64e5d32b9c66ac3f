#include "app/win/log_view_win.h"

#include "app/win/translate_win.h"
#include "obex/result_text.h"
#include "ui/wide_text.h"

COLORREF ResultColour(OBEXResult code) {
    switch (ResultLogColour(code)) {
    case TLogColour::Blue: return kLogSuccessColour;
    case TLogColour::Red: return kLogFailureColour;
    case TLogColour::Black: break;
    }
    return kLogTextColour;
}

bool TLogView::Create(HINSTANCE instance, HWND parent, UINT id) {
    // The module stays loaded for the life of the process: every rich edit needs it.
    if (!::LoadLibraryW(L"msftedit.dll")) return false;
    edit_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, MSFTEDIT_CLASS, L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                                  ES_AUTOVSCROLL,
                              0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                              nullptr);
    if (!edit_) return false;
    // A read-only log keeps the system's window colour behind its text.
    ::SendMessageW(edit_, EM_SETBKGNDCOLOR, TRUE, 0);
    return true;
}

void TLogView::Append(const std::wstring& text, COLORREF colour) {
    if (!edit_ || text.empty()) return;
    // The caret goes to the end; the colour is set for the empty selection there, so the
    // text replacing it takes that colour.
    const LRESULT length = ::SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0);
    CHARRANGE end{static_cast<LONG>(length), static_cast<LONG>(length)};
    ::SendMessageW(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    ::SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR;
    format.crTextColor = colour;
    format.dwEffects = 0;  // not CFE_AUTOCOLOR: the colour is ours, whatever the theme
    ::SendMessageW(edit_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void TLogView::LogText(const std::wstring& text) {
    if (!logging_) return;
    Append(text, kLogTextColour);
}

void TLogView::LogResult(OBEXResult code) {
    if (!logging_) return;
    Append(TrResult(code) + L"\r\n", ResultColour(code));
    ::SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
}

void TLogView::LogError(const std::wstring& text) {
    if (!logging_) return;
    Append(text + L"\r", kLogFailureColour);
    ::SendMessageW(edit_, EM_SCROLL, SB_LINEDOWN, 0);
}

void TLogView::Clear() {
    if (edit_) ::SetWindowTextW(edit_, L"");
}
