/*
 * Implements the TCP connection editor and the port prompt. Both dialogs fill their boxes on
 * WM_INITDIALOG and handle OK themselves. The text is read with DialogItemText and checked by
 * CheckTCPEntry or CheckPortPrompt. On a failure an error box is shown and the dialog stays open;
 * only a passing check ends it with IDOK. TFormAddTCP stores the accepted values in item_, and
 * TFormPortPrompt::Ask runs the prompt modally and copies the accepted port out.
 */
#include "app/win/form_tcp_connection_win.h"

#include <string>

#include "app/connection_rules.h"
#include "app/win/connection_ids.h"
#include "app/win/translate_win.h"
#include "ui/wide_text.h"

namespace {

// Unit-by-unit copies between std::wstring and std::u16string, both UTF-16 on Windows.
std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring FromU16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

void Complain(HWND owner, const wchar_t* text) {
    ::MessageBoxW(owner, Tr(text), L"Vantrel", MB_OK | MB_ICONERROR);
}

}  // namespace

// Reads a control's whole text; an empty box or a failed length query gives an empty string. The
// buffer has one extra place for the terminator and is trimmed to the count actually copied.
std::wstring DialogItemText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

TFormAddTCP::TFormAddTCP(const TTCPCheckListItem& item) : item_(item) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInit(); });
    Messages().OnCommand(IDOK, [this](UINT) { OnOk(); });
}

LRESULT TFormAddTCP::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    ::SetDlgItemTextW(Handle(), IDC_TCP_NAME, FromU16(item_.name).c_str());
    ::SetDlgItemTextW(Handle(), IDC_TCP_ADDRESS, FromU16(item_.address).c_str());
    // An item with neither a name nor an address counts as new and shows port 650 instead of its
    // own port.
    const bool fresh = item_.name.empty() && item_.address.empty();
    ::SetDlgItemTextW(Handle(), IDC_TCP_PORT, std::to_wstring(fresh ? 650 : item_.port).c_str());
    ::SendDlgItemMessageW(Handle(), IDC_TCP_PORT, EM_SETLIMITTEXT, 5, 0);
    // TRUE lets the dialog manager give the focus to the first control.
    return TRUE;
}

void TFormAddTCP::OnOk() {
    const std::u16string name = ToU16(DialogItemText(Handle(), IDC_TCP_NAME));
    const std::u16string address = ToU16(DialogItemText(Handle(), IDC_TCP_ADDRESS));
    const std::u16string portText = ToU16(DialogItemText(Handle(), IDC_TCP_PORT));
    uint16_t port = 0;
    // The first failing box gets the message and the focus; the dialog stays open.
    switch (CheckTCPEntry(name, address, portText, port)) {
    case TTCPEntryCheck::InvalidName:
        Complain(Handle(), TrLater(L"Invalid Name"));
        ::SetFocus(::GetDlgItem(Handle(), IDC_TCP_NAME));
        return;
    case TTCPEntryCheck::InvalidAddress:
        Complain(Handle(), TrLater(L"Invalid Address"));
        ::SetFocus(::GetDlgItem(Handle(), IDC_TCP_ADDRESS));
        return;
    case TTCPEntryCheck::InvalidPort:
        Complain(Handle(), TrLater(L"Invalid Port"));
        ::SetFocus(::GetDlgItem(Handle(), IDC_TCP_PORT));
        return;
    case TTCPEntryCheck::Ok:
        break;
    }
    // item_ changes only after every check has passed.
    item_.name = name;
    item_.address = address;
    item_.port = port;
    End(IDOK);
}

TFormPortPrompt::TFormPortPrompt() {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInit(); });
    Messages().OnCommand(IDOK, [this](UINT) { OnOk(); });
}

bool TFormPortPrompt::Ask(HINSTANCE instance, HWND owner, uint16_t& port) {
    TFormPortPrompt prompt;
    // The prompt's box starts at 650; on a cancel, port is left untouched.
    if (prompt.RunModal(instance, IDD_PORT_PROMPT, owner) != IDOK) return false;
    port = prompt.port_;
    return true;
}

LRESULT TFormPortPrompt::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    ::SetDlgItemTextW(Handle(), IDC_PORT_TEXT, L"650");
    return TRUE;
}

void TFormPortPrompt::OnOk() {
    const std::string text = Utf8FromWide(DialogItemText(Handle(), IDC_PORT_TEXT));
    int64_t typed = 0;
    // typed is used only in the out-of-range message.
    switch (CheckPortPrompt(text, port_, typed)) {
    case TPortPromptCheck::NotANumber:
        Complain(Handle(), TrLater(L"Invalid port number"));
        return;
    case TPortPromptCheck::OutOfRange: {
        // The first %d in the translated text is replaced with the typed number, so typed = 70000
        // gives "Invalid port number: 70000"; a translation without %d is shown as it is.
        std::wstring message = Tr(L"Invalid port number: %d");
        const size_t mark = message.find(L"%d");
        if (mark != std::wstring::npos) message.replace(mark, 2, std::to_wstring(typed));
        ::MessageBoxW(Handle(), message.c_str(), L"Vantrel", MB_OK | MB_ICONERROR);
        return;
    }
    case TPortPromptCheck::Ok:
        End(IDOK);
        return;
    }
}
