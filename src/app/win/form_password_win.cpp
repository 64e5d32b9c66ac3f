/*
 * A modal dialog that collects the user id and password for the client's authentication challenge.
 * OnInit shows the client's realm and hints taken from its challenge options, and enables the user
 * id box only when bit 0x01 is set. OnOk reads both boxes as UTF-8, hands them to the client and
 * wipes every buffer it used. Ask returns true only when OnOk ended the dialog.
 */
#include "app/win/form_password_win.h"

#include <array>
#include <string>

#include "app/win/connection_ids.h"
#include "app/win/translate_win.h"

namespace {

// Both limits count UTF-16 units, since they go to EM_SETLIMITTEXT on the edit boxes.
constexpr int kUserIdLimit = 20;
constexpr int kPasswordLimit = 128;

// Zeroes memory in a way the optimiser keeps.
void Wipe(void* data, size_t size) {
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// A control's text as UTF-8 through fixed buffers that are wiped afterwards.
void ReadSecretUtf8(HWND control, std::string& out) {
    std::array<wchar_t, kPasswordLimit + 1> wide{};
    // WM_GETTEXT copies at most size minus one units plus a terminator and returns the count
    // without it.
    const LRESULT length = ::SendMessageW(control, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()));
    // One UTF-16 unit takes at most three UTF-8 bytes, so 128 units fit in 384 bytes plus one.
    std::array<char, kPasswordLimit * 3 + 1> narrow{};
    const int bytes = length > 0 ? ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length),
                                                         narrow.data(), static_cast<int>(narrow.size() - 1),
                                                         nullptr, nullptr)
                                 : 0;
    // An empty box or a failed conversion leaves out empty.
    out.assign(narrow.data(), static_cast<size_t>(bytes > 0 ? bytes : 0));
    Wipe(wide.data(), sizeof(wide));
    Wipe(narrow.data(), sizeof(narrow));
}

}  // namespace

TFormPassword::TFormPassword(TOBEXClient& client) : client_(client) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInit(); });
    Messages().OnCommand(IDOK, [this](UINT) { OnOk(); });
}

bool TFormPassword::Ask(HINSTANCE instance, HWND owner) {
    return RunModal(instance, IDD_PASSWORD, owner) == IDOK;
}

LRESULT TFormPassword::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    const std::u16string& realm = client_.Realm();
    // Each UTF-16 unit becomes one wchar_t, which holds the same unit on Windows.
    const std::wstring realmText(realm.begin(), realm.end());
    ::SetDlgItemTextW(Handle(), IDC_PASSWORD_REALM, realmText.c_str());
    ::EnableWindow(::GetDlgItem(Handle(), IDC_PASSWORD_REALM_LABEL), realm.empty() ? FALSE : TRUE);
    const uint8_t options = client_.ChallengeOptions();
    const bool wantsUserId = (options & 0x01) != 0;
    ::EnableWindow(::GetDlgItem(Handle(), IDC_PASSWORD_USER_LABEL), wantsUserId ? TRUE : FALSE);
    ::EnableWindow(::GetDlgItem(Handle(), IDC_PASSWORD_USER), wantsUserId ? TRUE : FALSE);
    std::wstring info;
    if (wantsUserId) info += Tr(L"UserId required");
    if ((options & 0x02) != 0) {
        if (!info.empty()) info += L"\r\n";
        info += Tr(L"Access mode : Read Only");
    }
    ::SetDlgItemTextW(Handle(), IDC_PASSWORD_INFO, info.c_str());
    ::SendDlgItemMessageW(Handle(), IDC_PASSWORD_USER, EM_SETLIMITTEXT, kUserIdLimit, 0);
    ::SendDlgItemMessageW(Handle(), IDC_PASSWORD_TEXT, EM_SETLIMITTEXT, kPasswordLimit, 0);
    ::SetFocus(::GetDlgItem(Handle(), wantsUserId ? IDC_PASSWORD_USER : IDC_PASSWORD_TEXT));
    // FALSE because the focus was already set above.
    return FALSE;
}

void TFormPassword::OnOk() {
    HWND userBox = ::GetDlgItem(Handle(), IDC_PASSWORD_USER);
    // The box is enabled only when the challenge asked for a user id, so the client gets none
    // otherwise.
    if (::IsWindowEnabled(userBox)) {
        std::string userId;
        ReadSecretUtf8(userBox, userId);
        client_.SetUserId(userId);
    }
    std::string password;
    password.reserve(kPasswordLimit * 3 + 1);   // no reallocation leaves a copy behind
    ReadSecretUtf8(::GetDlgItem(Handle(), IDC_PASSWORD_TEXT), password);
    client_.SetPassword(password);
    Wipe(password.data(), password.size());
    // The edit box forgets the text before the dialog goes.
    ::SetDlgItemTextW(Handle(), IDC_PASSWORD_TEXT, L"");
    End(IDOK);
}
