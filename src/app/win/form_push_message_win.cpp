/*
 * Collects a new message's type, recipient name, addressing and text in a modal dialog. "Save
 * draft" and "Send", and Enter through IDOK, all copy the fields into members and end with IDOK,
 * first setting the target folder to "draft" or "outbox". Execute reports only whether the dialog
 * ended with OK; the caller then reads the getters.
 */
#include "app/win/form_push_message_win.h"

#include "app/win/transfer_ids.h"
#include "app/win/translate_win.h"

namespace {

// The extra element holds the terminator, and the text is cut to the count actually copied, so a
// failed read gives an empty string.
std::u16string FieldText(HWND dialog, int id) {
    HWND field = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(field);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return std::u16string(text.begin(), text.end());
}

}  // namespace

TFormPushMessage::TFormPushMessage() {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    Messages().OnCommand(IDC_PUSH_DRAFT, [this](UINT) { buttonDraftClick(); });
    Messages().OnCommand(IDC_PUSH_SEND, [this](UINT) { buttonSendClick(); });
    // Enter in a one-line field presses the default button, "Send".
    Messages().OnCommand(IDOK, [this](UINT) { buttonSendClick(); });
}

bool TFormPushMessage::Execute(HWND owner) {
    // The template comes from the program's own module.
    return RunModal(::GetModuleHandleW(nullptr), IDD_PUSH_MESSAGE, owner) == IDOK;
}

LRESULT TFormPushMessage::OnInitDialog() {
    HWND dialog = Handle();
    TranslateWindowTree(dialog);
    // The type names are the wire's names: not translated.
    ::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"SMS_GSM"));
    ::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"SMS_CDMA"));
    ::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_SETCURSEL, 0, 0);
    ::SendDlgItemMessageW(dialog, IDC_PUSH_TEXT, EM_LIMITTEXT, PushMessageMaxChars, 0);
    CentreOnOwner();
    return TRUE;
}

void TFormPushMessage::TakeFields() {
    HWND dialog = Handle();
    const LRESULT selected = ::SendDlgItemMessageW(dialog, IDC_PUSH_TYPE, CB_GETCURSEL, 0, 0);
    // With no selection CB_GETCURSEL returns CB_ERR (-1), which falls back to type 0.
    messageType_ = selected >= 0 && selected <= 3 ? static_cast<uint8_t>(selected) : 0;
    recipientName_ = FieldText(dialog, IDC_PUSH_NAME);
    recipientAddressing_ = FieldText(dialog, IDC_PUSH_ADDRESS);
    message_ = FieldText(dialog, IDC_PUSH_TEXT);
}

void TFormPushMessage::buttonDraftClick() {
    // The folder is set before the fields are read, and both happen before End, while the controls
    // still exist.
    targetFolder_ = u"draft";
    TakeFields();
    End(IDOK);
}

void TFormPushMessage::buttonSendClick() {
    // The folder is set before the fields are read, and both happen before End, while the controls
    // still exist.
    targetFolder_ = u"outbox";
    TakeFields();
    End(IDOK);
}
