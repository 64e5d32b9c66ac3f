/*
 * Edits one predefined-folder entry, a path and an alias, in a modal dialog. The form works on its
 * own copy of the entry, fills the two fields from it on init and enables OK only while
 * PredefinedFolderFieldsComplete accepts both fields. On OK it rebuilds the entry with
 * PredefinedFolderFromFields. EditPredefinedFolder writes that copy back to the caller only when
 * the dialog ends with IDOK.
 */
#include "app/win/form_predefined_folder_win.h"

#include <string>

#include "app/predefined_folder_fields.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"

namespace {

// Reads a control's whole text: the buffer gets one extra element for the terminator, and it is
// cut to the count actually copied, so a failed read gives an empty string.
std::u16string FieldText(HWND dialog, int id) {
    HWND field = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(field);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return std::u16string(text.begin(), text.end());
}

// Windows wchar_t is 16 bits, so each unit is copied into the wide string as it is.
void SetFieldText(HWND dialog, int id, const std::u16string& text) {
    const std::wstring wide(text.begin(), text.end());
    ::SetDlgItemTextW(dialog, id, wide.c_str());
}

}  // namespace

TFormPredefinedFolder::TFormPredefinedFolder(TPredefinedFolderItem item) : item_(std::move(item)) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    Messages().OnCommand(IDC_PREDEF_PATH, [this](UINT code) { OnFieldChanged(code); });
    Messages().OnCommand(IDC_PREDEF_ALIAS, [this](UINT code) { OnFieldChanged(code); });
    Messages().OnCommand(IDOK, [this](UINT) { OnOk(); });
}

LRESULT TFormPredefinedFolder::OnInitDialog() {
    HWND dialog = Handle();
    TranslateWindowTree(dialog);
    ::SendDlgItemMessageW(dialog, IDC_PREDEF_PATH, EM_LIMITTEXT, MaxFolderPathChars, 0);
    ::SendDlgItemMessageW(dialog, IDC_PREDEF_ALIAS, EM_LIMITTEXT, MaxFolderAliasChars, 0);
    SetFieldText(dialog, IDC_PREDEF_PATH, item_.path);
    SetFieldText(dialog, IDC_PREDEF_ALIAS, item_.alias);
    // Runs the change check once by hand so that OK starts enabled or disabled to match the
    // initial text.
    OnFieldChanged(EN_CHANGE);
    CentreOnOwner();
    return TRUE;   // the system puts the focus on the first field
}

void TFormPredefinedFolder::OnFieldChanged(UINT code) {
    // Edit controls also send other notifications through WM_COMMAND, such as focus changes; only
    // a text change can alter completeness.
    if (code != EN_CHANGE) return;
    HWND dialog = Handle();
    const bool complete =
        PredefinedFolderFieldsComplete(FieldText(dialog, IDC_PREDEF_PATH), FieldText(dialog, IDC_PREDEF_ALIAS));
    ::EnableWindow(::GetDlgItem(dialog, IDOK), complete ? TRUE : FALSE);
}

void TFormPredefinedFolder::OnOk() {
    HWND dialog = Handle();
    const std::u16string path = FieldText(dialog, IDC_PREDEF_PATH);
    const std::u16string alias = FieldText(dialog, IDC_PREDEF_ALIAS);
    // Enter reaches OK even while it is disabled.
    if (!PredefinedFolderFieldsComplete(path, alias)) return;
    // The stored entry is replaced only after the check passes, so a rejected OK leaves item_ as
    // it was.
    item_ = PredefinedFolderFromFields(path, alias);
    End(IDOK);
}

bool EditPredefinedFolder(HWND owner, TPredefinedFolderItem& item) {
    // The form holds its own copy, so Cancel or a failed RunModal never touches the caller's item.
    TFormPredefinedFolder form(item);
    if (form.RunModal(::GetModuleHandleW(nullptr), IDD_PREDEFINED_FOLDER, owner) != IDOK) return false;
    item = form.Item();
    return true;
}
