/*
 * Runs the settings dialog. The constructor wires window messages and commands to handlers.
 * OnInitDialog fills the tabs, the check boxes, the start folder and four list views from the
 * settings and from lists_, then installs a message-filter hook so Ctrl keys can step through the
 * pages. The TCP, serial and folder lists are edited through lists_. Each edit refills its list
 * view from lists_ and focuses a row, so a row index is also a position in lists_. Every close
 * goes through OnClose to Apply, which writes the lists, language, check boxes and start folder
 * back once, records in changes_ what the main window must act on, and saves.
 */
#include "app/win/form_setting_win.h"

#include <array>
#include <shlobj.h>

#include "app/win/connection_ids.h"
#include "app/win/form_predefined_folder_win.h"
#include "app/win/form_serial_connection_win.h"
#include "app/win/form_tcp_connection_win.h"
#include "app/win/resource_ids.h"
#include "app/win/settings_win.h"
#include "app/win/translate_win.h"
#include "transport/serial_at.h"
#include "ui/dpi.h"
#include "ui/list_view.h"
#include "ui/wide_text.h"

namespace {

// Copies each wchar_t into a char16_t one unit at a time; both are 16-bit UTF-16 units on Windows,
// so the text is unchanged.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The pages in tab order, each with its controls. The "Remote Browser" page has no
// controls and is not offered.
struct TPage {
    const wchar_t* caption;
    // IDs of the controls that ShowPage shows only while this page is current; every page's
    // controls live in the one dialog.
    std::vector<int> controls;
};
// Built once on the first call and indexed by tab position: OnInitDialog inserts the tabs in this
// order, and ShowPage and StepPage use a tab index as an index here.
const std::array<TPage, 5>& Pages() {
    static const std::array<TPage, 5> pages = {{
        {TrLater(L"General"),
         {IDC_SET_ONLY_ONE_INSTANCE, IDC_SET_SHOW_SPLASH, IDC_SET_MINIMIZE_TO_TRAY, IDC_SET_SAVE_POSITION,
          IDC_SET_SHOW_PROGRESS_TIME, IDC_SET_PRESERVE_FILE_DATE, IDC_SET_AUTO_CONNECT}},
        {TrLater(L"Local Browser"),
         {IDC_SET_STARTUP_GROUP, IDC_SET_STARTUP_LAST_USED, IDC_SET_STARTUP_SPECIFIED, IDC_SET_STARTUP_DIRECTORY,
          IDC_SET_STARTUP_BROWSE, IDC_SET_SHOW_HIDDEN}},
        {TrLater(L"Connection"),
         {IDC_SET_TCP_GROUP, IDC_SET_TCP_LIST, IDC_SET_TCP_ADD, IDC_SET_TCP_REMOVE, IDC_SET_TCP_EDIT,
          IDC_SET_SERIAL_GROUP, IDC_SET_SERIAL_LIST, IDC_SET_SERIAL_ADD, IDC_SET_SERIAL_REMOVE,
          IDC_SET_SERIAL_EDIT}},
        {TrLater(L"Predefined Folders"), {IDC_SET_FOLDER_LIST, IDC_SET_FOLDER_ADD, IDC_SET_FOLDER_REMOVE, IDC_SET_FOLDER_EDIT}},
        {TrLater(L"Languages"), {IDC_SET_LANGUAGE_LIST}},
    }};
    return pages;
}

// Check box <-> integer setting (0/1).
struct TCheckSetting {
    int control;
    TSettingIndex setting;
};
// Read in OnInitDialog, where a non-zero setting checks the box, and written back in Apply as 1 or
// 0; Apply also watches two of these entries to fill changes_.
constexpr std::array<TCheckSetting, 8> kChecks = {{
    {IDC_SET_ONLY_ONE_INSTANCE, Setting_OnlyOneInstance},
    {IDC_SET_SHOW_SPLASH, Setting_ShowSplashScreen},
    {IDC_SET_MINIMIZE_TO_TRAY, Setting_MinimizeToSysTray},
    {IDC_SET_SAVE_POSITION, Setting_SavePosition},
    {IDC_SET_SHOW_PROGRESS_TIME, Setting_ShowProgressTime},
    {IDC_SET_PRESERVE_FILE_DATE, Setting_PreserveFileDate},
    {IDC_SET_AUTO_CONNECT, Setting_AutoConnect},
    {IDC_SET_SHOW_HIDDEN, Setting_ShowHiddenFile},
}};

// The interface's own language, offered beside the installed catalogues so a
// translated interface can be switched back.
constexpr const char16_t* kBuiltInLanguageCode = u"en_us";

// Appends a row at the end: the first cell is inserted as the item and the rest are set as
// subitems of the row the list returned. cells[0] is read unconditionally, so cells must not be
// empty.
void AddRow(HWND list, const std::vector<std::wstring>& cells) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(cells[0].c_str());
    const int row = ListView_InsertItem(list, &item);
    for (size_t column = 1; column < cells.size(); ++column) {
        ListView_SetItemText(list, row, static_cast<int>(column), const_cast<wchar_t*>(cells[column].c_str()));
    }
}

// Walks the selected rows from the start (-1), so the result is in ascending order; RemoveSelected
// takes front() as the lowest removed row.
std::vector<size_t> SelectedRows(HWND list) {
    std::vector<size_t> rows;
    for (int row = ListView_GetNextItem(list, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(list, row, LVNI_SELECTED)) {
        rows.push_back(static_cast<size_t>(row));
    }
    return rows;
}

// Case folding covers only ASCII A–Z (adding 32 maps 'A' 0x41 to 'a' 0x61); other characters must
// match exactly. Example: u"EN_US" equals u"en_us", and strings of different lengths are never
// equal.
bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Collects every name under AppDir()\locale, files and folders alike, flags the directories and
// skips "." and ".."; a missing folder yields an empty list.
std::vector<TFolderEntry> LocaleEntries() {
    std::vector<TFolderEntry> entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((AppDir() + L"\\locale\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        entries.push_back({U16(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

// The open settings dialog, for its key filter (one modal dialog at a time).
TFormSetting* g_openSettingsDialog = nullptr;

// Once the folder browser is ready, preselects the path passed in lParam, which is the text
// OnBrowse read from the start-folder box; wParam TRUE marks lParam as a path string rather than
// an ID list.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED && start != 0) ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

}  // namespace

// Only registers handlers; no window exists yet. lists_ is built from the same settings that Apply
// later writes back to.
TFormSetting::TFormSetting(HINSTANCE instance, TSettings& settings)
    : instance_(instance), settings_(settings), lists_(settings) {
    TMessageMap& map = Messages();
    map.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    map.OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) { return OnNotify(l); });
    // Clearing the hook and the global pointer here stops PageKeyFilter from being called and
    // leaves it no dialog to reach, so a later dialog can install its own hook.
    map.OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        if (pageKeyHook_) ::UnhookWindowsHookEx(pageKeyHook_);
        pageKeyHook_ = nullptr;
        g_openSettingsDialog = nullptr;
        return LRESULT{0};
    });
    // OK, Enter, Esc and the caption's close button all apply the dialog.
    map.OnCommand(IDOK, [this](UINT) { OnClose(); });
    map.OnCommand(IDCANCEL, [this](UINT) { OnClose(); });
    map.OnCommand(IDC_SET_STARTUP_BROWSE, [this](UINT) { OnBrowse(); });
    // The Remove buttons and the Delete key (see OnNotify) both go through RemoveSelected.
    map.OnCommand(IDC_SET_TCP_REMOVE, [this](UINT) { RemoveSelected(IDC_SET_TCP_LIST); });
    map.OnCommand(IDC_SET_SERIAL_REMOVE, [this](UINT) { RemoveSelected(IDC_SET_SERIAL_LIST); });
    map.OnCommand(IDC_SET_FOLDER_REMOVE, [this](UINT) { RemoveSelected(IDC_SET_FOLDER_LIST); });
    map.OnCommand(IDC_SET_FOLDER_ADD, [this](UINT) { AddFolder(); });
    map.OnCommand(IDC_SET_FOLDER_EDIT, [this](UINT) { EditFocusedFolder(); });
    map.OnCommand(IDC_SET_TCP_ADD, [this](UINT) { AddTCP(); });
    map.OnCommand(IDC_SET_TCP_EDIT, [this](UINT) { EditFocusedTCP(); });
    map.OnCommand(IDC_SET_SERIAL_ADD, [this](UINT) { AddSerial(); });
    map.OnCommand(IDC_SET_SERIAL_EDIT, [this](UINT) { EditFocusedSerial(); });
}

// The order matters. Controls are translated first, the list views get their columns before the
// Fill calls add rows, ShowPage hides the other pages' controls, and the global pointer is set
// before the hook that reads it.
LRESULT TFormSetting::OnInitDialog() {
    HWND dialog = Handle();
    TranslateWindowTree(dialog);
    // Column widths below are given at 96 DPI and scaled with this value.
    const UINT dpi = WindowDpi(dialog);

    HWND tabs = ::GetDlgItem(dialog, IDC_SET_TABS);
    for (size_t i = 0; i < Pages().size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<wchar_t*>(Tr(Pages()[i].caption));
        TabCtrl_InsertItem(tabs, static_cast<int>(i), &item);
    }

    for (const TCheckSetting& check : kChecks) {
        ::CheckDlgButton(dialog, check.control, settings_.Number(check.setting) != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    // StartupIn 2 checks "last used" and 1 checks "specified"; any other value leaves both radio
    // buttons clear.
    const int startupIn = settings_.Number(Setting_StartupIn);
    ::CheckDlgButton(dialog, IDC_SET_STARTUP_LAST_USED, startupIn == 2 ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(dialog, IDC_SET_STARTUP_SPECIFIED, startupIn == 1 ? BST_CHECKED : BST_UNCHECKED);
    ::SendDlgItemMessageW(dialog, IDC_SET_STARTUP_DIRECTORY, EM_SETLIMITTEXT, MaxSettingTextChars - 1, 0);
    ::SetDlgItemTextW(dialog, IDC_SET_STARTUP_DIRECTORY, WideFromU16(settings_.Text(Setting_StartupDirectory)).c_str());

    struct TColumns {
        int list;
        std::vector<std::pair<const wchar_t*, int>> columns;
    };
    // Column captions and widths in 96-DPI pixels for each list; the language list has one column.
    const std::array<TColumns, 4> lists = {{
        {IDC_SET_TCP_LIST, {{TrLater(L"Name"), 110}, {TrLater(L"Address"), 140}, {TrLater(L"Port"), 50}}},
        {IDC_SET_SERIAL_LIST, {{TrLater(L"Port"), 70}, {TrLater(L"Phone Type"), 150}, {TrLater(L"Packet Size"), 80}}},
        {IDC_SET_FOLDER_LIST, {{TrLater(L"Path"), 200}, {TrLater(L"Alias"), 110}}},
        {IDC_SET_LANGUAGE_LIST, {{TrLater(L"Language"), 380}}},
    }};
    for (const TColumns& list : lists) {
        HWND control = ::GetDlgItem(dialog, list.list);
        ListView_SetExtendedListViewStyle(control, LVS_EX_FULLROWSELECT);
        for (const auto& [caption, width] : list.columns) {
            ListViewAddColumn(control, Tr(caption), ScaleForDpi(width, dpi));
        }
    }
    FillTCP();
    FillSerial();
    FillFolders();
    FillLanguages();
    ShowPage(0);
    g_openSettingsDialog = this;
    // A thread-wide WH_MSGFILTER hook sees the keys inside the modal dialog's own loop, so
    // PageKeyFilter can take Ctrl+Tab before the dialog uses Tab to move the focus.
    pageKeyHook_ = ::SetWindowsHookExW(WH_MSGFILTER, &TFormSetting::PageKeyFilter, nullptr, ::GetCurrentThreadId());
    CentreOnOwner();
    ::SetFocus(tabs);
    return FALSE;  // the focus is set
}

// Shows the given page's controls and hides every other page's; SW_SHOWNA shows them without
// activating. page_ is what StepPage steps from, so it has to match the tab selection.
void TFormSetting::ShowPage(int page) {
    page_ = page;
    for (size_t i = 0; i < Pages().size(); ++i) {
        for (int id : Pages()[i].controls) {
            ::ShowWindow(::GetDlgItem(Handle(), id), static_cast<int>(i) == page ? SW_SHOWNA : SW_HIDE);
        }
    }
    UpdateButtons();
}

// Acts only on key-downs in the dialog's modal loop (MSGF_DIALOGBOX) that are aimed at the dialog
// or one of its children while Ctrl is held; a negative GetKeyState value means the key is down.
// Everything else goes on to the next hook.
LRESULT CALLBACK TFormSetting::PageKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    TFormSetting* self = g_openSettingsDialog;
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && self && message->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 &&
        (message->hwnd == self->Handle() || ::IsChild(self->Handle(), message->hwnd))) {
        const bool shift = ::GetKeyState(VK_SHIFT) < 0;
        int step = 0;
        if (message->wParam == VK_TAB) step = shift ? -1 : 1;
        else if (message->wParam == VK_NEXT) step = 1;
        else if (message->wParam == VK_PRIOR) step = -1;
        if (step != 0) {
            self->StepPage(step);
            return 1;  // used up
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Wraps around. With 5 pages, stepping -1 from page 0 gives (0 - 1 + 5) % 5 = 4, and +1 from page
// 4 gives (4 + 1 + 5) % 5 = 0. Adding count keeps the left operand non-negative, because % of a
// negative int stays negative.
void TFormSetting::StepPage(int step) {
    const int count = static_cast<int>(Pages().size());
    const int page = (page_ + step + count) % count;
    HWND tabs = ::GetDlgItem(Handle(), IDC_SET_TABS);
    // Setting the selection this way sends no TCN_SELCHANGE, so ShowPage is called directly.
    TabCtrl_SetCurSel(tabs, page);
    ShowPage(page);
    // The focus moves to the new page's first control, as in property sheets.
    for (int id : Pages()[static_cast<size_t>(page)].controls) {
        HWND control = ::GetDlgItem(Handle(), id);
        // Only an enabled control that takes Tab gets the focus, so disabled Remove and Edit
        // buttons are skipped. WM_NEXTDLGCTL with lParam TRUE focuses exactly this control and
        // updates the default button.
        if ((::GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0 && ::IsWindowEnabled(control)) {
            ::SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
            break;
        }
    }
}

// Clears and rebuilds the rows from lists_, so row i shows lists_.TCP()[i]; the edit and remove
// handlers index lists_ by row.
void TFormSetting::FillTCP() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_TCP_LIST);
    ListView_DeleteAllItems(list);
    for (const TTCPCheckListItem& item : lists_.TCP()) {
        AddRow(list, {WideFromU16(item.name), WideFromU16(item.address), std::to_wstring(item.port)});
    }
}

void TFormSetting::FillSerial() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_SERIAL_LIST);
    ListView_DeleteAllItems(list);
    for (const TSerialConnItem& item : lists_.Serial()) {
        // The port number is shown as COM<n> (port 3 shows as COM3); the phone type code becomes
        // its name through PhoneTypeName and is passed through Tr.
        AddRow(list, {L"COM" + std::to_wstring(item.port), Tr(WideFromUtf8(PhoneTypeName(item.phoneType))),
                      std::to_wstring(item.maxPacketSize)});
    }
}

void TFormSetting::FillFolders() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_FOLDER_LIST);
    ListView_DeleteAllItems(list);
    for (const TPredefinedFolderItem& item : lists_.Folders()) AddRow(list, {WideFromU16(item.path), WideFromU16(item.alias)});
}

// The built-in language comes first if FindLanguage knows it, followed by the installed catalogues
// without any folder whose name matches it case-insensitively, so it is not listed twice.
// languages_ is kept in row order because Apply looks up the focused row in it. The row matching
// the saved language is selected and focused; if none matches, none is.
void TFormSetting::FillLanguages() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_LANGUAGE_LIST);
    TLanguageInfo english{};
    languages_.clear();
    if (FindLanguage(kBuiltInLanguageCode, english)) {
        languages_.push_back({english.identifier, kBuiltInLanguageCode, english.name});
    }
    for (TLanguageInfoItem& item : InstalledLanguages(LocaleEntries())) {
        if (!EqualsIgnoringCase(item.folderName, kBuiltInLanguageCode)) languages_.push_back(std::move(item));
    }
    const std::u16string current = settings_.Text(Setting_Language);
    for (size_t i = 0; i < languages_.size(); ++i) {
        AddRow(list, {WideFromU16(languages_[i].displayName)});
        if (EqualsIgnoringCase(languages_[i].folderName, current)) {
            ListView_SetItemState(list, static_cast<int>(i), LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
        }
    }
}

// Called after each list change, notification and page switch. Both loops apply the same rule,
// once to the Remove buttons and once to the Edit buttons.
void TFormSetting::UpdateButtons() {
    // Remove is there while its list has a focused entry.
    struct TPair { int list; int button; };
    for (const TPair& pair : {TPair{IDC_SET_TCP_LIST, IDC_SET_TCP_REMOVE}, TPair{IDC_SET_SERIAL_LIST, IDC_SET_SERIAL_REMOVE},
                              TPair{IDC_SET_FOLDER_LIST, IDC_SET_FOLDER_REMOVE}}) {
        HWND list = ::GetDlgItem(Handle(), pair.list);
        const bool focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED) >= 0;
        HWND remove = ::GetDlgItem(Handle(), pair.button);
        // The focus leaves a button that is switched off, or the keyboard is lost.
        if (!focused && ::GetFocus() == remove) ::SetFocus(list);
        ::EnableWindow(remove, focused ? TRUE : FALSE);
    }
    // Edit likewise.
    for (const TPair& pair : {TPair{IDC_SET_TCP_LIST, IDC_SET_TCP_EDIT}, TPair{IDC_SET_SERIAL_LIST, IDC_SET_SERIAL_EDIT},
                              TPair{IDC_SET_FOLDER_LIST, IDC_SET_FOLDER_EDIT}}) {
        HWND list = ::GetDlgItem(Handle(), pair.list);
        const bool focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED) >= 0;
        HWND edit = ::GetDlgItem(Handle(), pair.button);
        if (!focused && ::GetFocus() == edit) ::SetFocus(list);
        ::EnableWindow(edit, focused ? TRUE : FALSE);
    }
}

// The entry at `row` selected and focused, so Edit and Remove apply to it.
void TFormSetting::FocusRow(int listId, int row) {
    HWND list = ::GetDlgItem(Handle(), listId);
    // Item -1 applies the state to every row, so all selections are cleared before row is
    // selected.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // FALSE asks for the whole row to be visible, scrolling the list if needed.
    ListView_EnsureVisible(list, row, FALSE);
    UpdateButtons();
}

// Does nothing when the list already holds MaxStoredConnections entries, when the editor is
// cancelled, or when lists_ does not return Done; otherwise the new entry is taken to be the last
// row and gets the focus.
void TFormSetting::AddTCP() {
    if (lists_.TCP().size() >= MaxStoredConnections) return;
    // An item with no name and no address makes the editor treat it as new and show port 650.
    TFormAddTCP editor{TTCPCheckListItem{}};
    if (editor.RunModal(instance_, IDD_TCP_CONNECTION, Handle()) != IDOK) return;
    if (lists_.AddTCP(editor.Item()) != TListEditResult::Done) return;
    FillTCP();
    FocusRow(IDC_SET_TCP_LIST, static_cast<int>(lists_.TCP().size()) - 1);
}

void TFormSetting::EditFocusedTCP() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_TCP_LIST);
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    // The focused row must also index lists_; any other row leaves everything unchanged.
    if (focused < 0 || static_cast<size_t>(focused) >= lists_.TCP().size()) return;
    TFormAddTCP editor{lists_.TCP()[static_cast<size_t>(focused)]};
    if (editor.RunModal(instance_, IDD_TCP_CONNECTION, Handle()) != IDOK) return;
    if (lists_.EditTCP(static_cast<size_t>(focused), editor.Item()) != TListEditResult::Done) return;
    FillTCP();
    FocusRow(IDC_SET_TCP_LIST, focused);
}

// A Duplicate answer from lists_ gets a warning and leaves the list as it was; any other answer
// except Done is dropped without a message.
void TFormSetting::AddSerial() {
    // A full list takes no more: Add then does nothing.
    if (lists_.Serial().size() >= MaxStoredConnections) return;
    TSerialConnItem item;
    // fresh is true, so the editor starts from its defaults rather than from item.
    if (!EditSerialConnection(Handle(), item, true)) return;
    const TListEditResult result = lists_.AddSerial(item);
    if (result == TListEditResult::Duplicate) {
        ::MessageBoxW(Handle(), Tr(L"Connection already in list"), L"Vantrel", MB_OK | MB_ICONWARNING);
        return;
    }
    if (result != TListEditResult::Done) return;
    FillSerial();
    FocusRow(IDC_SET_SERIAL_LIST, static_cast<int>(lists_.Serial().size()) - 1);
}

void TFormSetting::EditFocusedSerial() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_SERIAL_LIST);
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    if (focused < 0 || static_cast<size_t>(focused) >= lists_.Serial().size()) return;
    // Edits a copy, so a cancel or a refused edit leaves lists_ untouched.
    TSerialConnItem item = lists_.Serial()[static_cast<size_t>(focused)];
    if (!EditSerialConnection(Handle(), item, false)) return;
    const TListEditResult result = lists_.EditSerial(static_cast<size_t>(focused), item);
    if (result == TListEditResult::Duplicate) {
        ::MessageBoxW(Handle(), Tr(L"Connection already in list"), L"Vantrel", MB_OK | MB_ICONWARNING);
        return;
    }
    if (result != TListEditResult::Done) return;
    FillSerial();
    FocusRow(IDC_SET_SERIAL_LIST, focused);
}

// After the refill, selects and focuses the last row without clearing other selections or
// scrolling, unlike FocusRow.
void TFormSetting::AddFolder() {
    // A full list takes no more: Add then does nothing.
    if (lists_.Folders().size() >= MaxStoredConnections) return;
    TPredefinedFolderItem item;
    if (!EditPredefinedFolder(Handle(), item)) return;
    if (lists_.AddFolder(item) != TListEditResult::Done) return;
    FillFolders();
    HWND list = ::GetDlgItem(Handle(), IDC_SET_FOLDER_LIST);
    const int last = ListView_GetItemCount(list) - 1;
    ListView_SetItemState(list, last, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateButtons();
}

// The refill keeps the row order, so focused still names the edited entry.
void TFormSetting::EditFocusedFolder() {
    HWND list = ::GetDlgItem(Handle(), IDC_SET_FOLDER_LIST);
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    if (focused < 0 || static_cast<size_t>(focused) >= lists_.Folders().size()) return;
    TPredefinedFolderItem item = lists_.Folders()[static_cast<size_t>(focused)];
    if (!EditPredefinedFolder(Handle(), item)) return;
    if (lists_.EditFolder(static_cast<size_t>(focused), item) != TListEditResult::Done) return;
    FillFolders();
    ListView_SetItemState(list, focused, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    UpdateButtons();
}

// Removes all selected rows from lists_ in one call and rebuilds that list view. Any id other than
// the TCP or serial list is treated as the folder list, and the callers pass only these three ids.
void TFormSetting::RemoveSelected(int listId) {
    HWND list = ::GetDlgItem(Handle(), listId);
    const std::vector<size_t> rows = SelectedRows(list);
    if (rows.empty()) return;
    if (listId == IDC_SET_TCP_LIST) {
        lists_.RemoveTCP(rows);
        FillTCP();
    } else if (listId == IDC_SET_SERIAL_LIST) {
        lists_.RemoveSerial(rows);
        FillSerial();
    } else {
        lists_.RemoveFolders(rows);
        FillFolders();
    }
    // The entry now at the first removed place takes the focus, so Remove can go on.
    const int count = ListView_GetItemCount(list);
    if (count > 0) {
        // Example: removing rows 2 and 3 of 4 leaves 2 rows, so next = min(2, 1) = 1, the new last
        // row. Removing row 0 of 3 focuses the row that moved up to 0.
        const int next = std::min(static_cast<int>(rows.front()), count - 1);
        ListView_SetItemState(list, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    UpdateButtons();
}

LRESULT TFormSetting::OnNotify(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A tab click switches pages here; Ctrl-key steps go through StepPage instead.
    if (header->idFrom == IDC_SET_TABS && header->code == TCN_SELCHANGE) {
        ShowPage(TabCtrl_GetCurSel(header->hwndFrom));
    } else if (header->code == LVN_ITEMCHANGED) {
        UpdateButtons();
    } else if (header->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) {
        const int id = static_cast<int>(header->idFrom);
        if (id == IDC_SET_TCP_LIST || id == IDC_SET_SERIAL_LIST || id == IDC_SET_FOLDER_LIST) RemoveSelected(id);
    }
    return 0;
}

// Seeds the folder browser with the box's current text, at most MAX_PATH - 1 characters. The
// chosen folder is written back only when it maps to a file-system path; a cancel leaves the box
// unchanged.
void TFormSetting::OnBrowse() {
    wchar_t start[MAX_PATH] = {};
    ::GetDlgItemTextW(Handle(), IDC_SET_STARTUP_DIRECTORY, start, MAX_PATH);
    const std::wstring title = Tr(L"Select start up directory");
    BROWSEINFOW browse{};
    browse.hwndOwner = Handle();
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = &BrowseCallback;
    browse.lParam = reinterpret_cast<LPARAM>(start);
    // BIF_NEWDIALOGSTYLE needs COM in a single-threaded apartment. CoUninitialize is paired only
    // with a successful call, which includes S_FALSE when COM was already set up on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    LPITEMIDLIST chosen = ::SHBrowseForFolderW(&browse);
    if (chosen) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(chosen, path)) ::SetDlgItemTextW(Handle(), IDC_SET_STARTUP_DIRECTORY, path);
        ::CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
}

// Apply runs before End while the controls can still be read.
void TFormSetting::OnClose() {
    Apply();
    End(IDOK);
}

void TFormSetting::Apply() {
    // A second pass through OnClose applies and saves nothing.
    if (applied_) return;
    applied_ = true;
    HWND dialog = Handle();
    // The lists first, each only when it was edited.
    changes_.folders = lists_.ApplyTo(settings_);

    // The language whose entry has the focus.
    HWND languages = ::GetDlgItem(dialog, IDC_SET_LANGUAGE_LIST);
    // The focused row decides, not the selected one; with no focused row the saved language stays.
    // SetSetting's result records whether the language changed.
    const int focused = ListView_GetNextItem(languages, -1, LVNI_FOCUSED);
    if (focused >= 0 && static_cast<size_t>(focused) < languages_.size()) {
        changes_.language = settings_.SetSetting(Setting_Language, languages_[static_cast<size_t>(focused)].folderName);
    }

    // Only BST_CHECKED counts as 1; any other state reads as 0.
    auto checked = [dialog](int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; };
    for (const TCheckSetting& check : kChecks) {
        // Every check box is written back, but only two of them report a change to the main
        // window.
        const bool changed = settings_.SetSetting(check.setting, checked(check.control));
        if (check.setting == Setting_ShowHiddenFile) changes_.showHiddenFile = changed;
        if (check.setting == Setting_PreserveFileDate) changes_.preserveFileDate = changed;
    }
    // Neither radio button checked (a value the file had that is neither): as it was.
    if (checked(IDC_SET_STARTUP_LAST_USED)) settings_.SetSetting(Setting_StartupIn, 2);
    else if (checked(IDC_SET_STARTUP_SPECIFIED)) settings_.SetSetting(Setting_StartupIn, 1);
    // The buffer is sized to MaxSettingTextChars, matching the limit OnInitDialog put on the box,
    // so the text fits with its terminator.
    wchar_t folder[MaxSettingTextChars] = {};
    ::GetDlgItemTextW(dialog, IDC_SET_STARTUP_DIRECTORY, folder, static_cast<int>(MaxSettingTextChars));
    settings_.SetSetting(Setting_StartupDirectory, U16(folder));

    // Saved even when nothing changed.
    settings_.SaveSettings();
}
