/*
 * Implements a child window that browses the shell namespace with a tool bar, an editable address
 * combo box, an owner-data list view and a status bar. Navigate binds a folder id to an
 * IShellFolder, and Enumerate fills two parallel vectors: rows_ holds the display data and extras_
 * holds each item's own id, icon, path and texts. SortRows reorders both vectors in step, and
 * ShowRows hands only the row count to the list view, which then asks for text and icons through
 * LVN_GETDISPINFOW. Each successful navigation replaces current_, may record it in history_,
 * rewrites the address text, buttons and status, and calls the path and selection callbacks.
 * Create must run before any other method, because it initialises COM, gets the desktop folder and
 * builds the controls; the destructor frees every item id before the desktop folder and COM go.
 */
#include "app/win/frame_explorer_win.h"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <numeric>
#include <unordered_map>

#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "ui/boundary_guard.h"
#include "ui/dpi.h"
#include "ui/toolbar_images.h"
#include "ui/list_view.h"
#include "ui/wide_text.h"

namespace {

// The window class that Create registers and uses for the frame window itself.
constexpr const wchar_t* kFrameClass = L"TFrameExplorer";
// Status panel widths at 96 DPI. Layout adds them up into right edges and then replaces the last
// edge with -1, so the third width never takes effect.
constexpr std::array<int, 3> kStatusPanelWidths = {80, 120, 50};
constexpr int kAddressDropHeight = 300;  // the address box's drop-down, at 96 DPI
// The space at 96 DPI between the tool bar, the address box and the list.
constexpr int kGap = 2;
// The history menus are capped at this many entries so their command ids stay in their own range.
// ShowHistoryMenu turns an id's offset plus one into a step count.
constexpr size_t kHistoryMenuLimit = 99;   // ID_LOCAL_HISTORY_FIRST + 0..98
// The recycle bin is left out of the list, as in the desktop's own folder views.
constexpr const wchar_t* kRecycleBinClass = L"{645FF040-5081-101B-9F08-00AA002F954E}";

// One report-view column: a translation key, a width in 96-DPI pixels that ScaleForDpi scales, and
// an LVCFMT alignment. The position in kColumns is both the list view column index and the
// TLocalSortColumn value used in LVN_COLUMNCLICK.
struct TColumn { const wchar_t* caption; int width; int format; };
// The order must match the sub-item numbers in LVN_GETDISPINFOW: 0 name, 1 size, 2 type, 3 date.
constexpr std::array<TColumn, 4> kColumns = {{{TrLater(L"Name"), 150, LVCFMT_LEFT},
                                              {TrLater(L"Size"), 70, LVCFMT_RIGHT},
                                              {TrLater(L"Type"), 100, LVCFMT_LEFT},
                                              {TrLater(L"Date Modified"), 120, LVCFMT_LEFT}}};

// A view style paired with its menu caption. Its command id is ID_LOCAL_VIEW_FIRST plus the
// style's value.
struct TViewItem { TLocalViewStyle style; const wchar_t* caption; };
// Both RegisterHandlers and ShowViewMenu walk this table, so each style listed here gets both a
// command handler and a menu entry.
constexpr std::array<TViewItem, kLocalViewStyleCount> kViewItems = {{
    {LocalView_Icons, TrLater(L"Icons")},           {LocalView_SmallIcons, TrLater(L"Small Icons")},
    {LocalView_List, TrLater(L"Lists")},            {LocalView_Details, TrLater(L"Details")},
    {LocalView_Thumbnails, TrLater(L"Thumbnails")}, {LocalView_Tiles, TrLater(L"Tiles")},
    {LocalView_Filmstrip, TrLater(L"Filmstrip")},
}};

// One tool bar button: its command id, its TBBUTTON style and the translation key of its tool tip.
struct TToolButton { UINT command; BYTE style; const wchar_t* tip; };
// The order must match the images array in CreateToolBar. Back and Forward are split buttons whose
// arrows open history menus; View Style is a whole drop-down, so any click on it sends
// TBN_DROPDOWN.
constexpr std::array<TToolButton, 5> kToolButtons = {{
    {ID_LOCAL_BACK, BTNS_DROPDOWN, TrLater(L"Back")},
    {ID_LOCAL_FORWARD, BTNS_DROPDOWN, TrLater(L"Forward")},
    {ID_LOCAL_UP, BTNS_BUTTON, TrLater(L"Up")},
    {ID_LOCAL_NEW_FOLDER, BTNS_BUTTON, TrLater(L"New Folder")},
    {ID_LOCAL_VIEW_STYLE, BTNS_WHOLEDROPDOWN, TrLater(L"View Style")},
}};

// A COM interface pointer released when it goes.
template <class T>
class TComPtr {
public:
    // Holds at most one interface reference and releases it in Reset or when it is destroyed.
    TComPtr() = default;
    ~TComPtr() { Reset(); }
    // Copying is deleted, so no single reference can be released twice.
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // The pointer held before is released before its address is handed out, so an out-parameter
    // call never leaks an earlier interface. The reference the callee returns is then owned here.
    T** Out() { Reset(); return &pointer_; }
    // The void** form is for calls such as BindToObject that return an interface through void**.
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    // Release is called at most once per held pointer, because the pointer is nulled straight
    // after.
    void Reset() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
    }
private:
    T* pointer_ = nullptr;
};

// Both a null list and one whose first id has zero length count as the empty list, which is the
// namespace root. The code treats that root as the desktop.
bool IsEmptyPidl(const ITEMIDLIST* pidl) { return pidl == nullptr || pidl->mkid.cb == 0; }

// Converts code-page bytes up to the first NUL or up to limit, whichever comes first. The first
// MultiByteToWideChar call measures and the second converts; for example, "abc" gives length 3 and
// a wide size of 3. A zero length or a failed measurement gives an empty string.
std::wstring WideFromAnsi(const char* text, size_t limit) {
    const size_t length = strnlen(text, limit);
    if (length == 0) return {};
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), size);
    return wide;
}

// The text of a shell answer; frees what the answer allocated.
std::wstring TextOfStrRet(STRRET& answer, const ITEMIDLIST* child) {
    // The shell answers in one of three forms, and each is read differently.
    switch (answer.uType) {
    // The text is copied before CoTaskMemFree. The pointer is then nulled so that a second call on
    // the same answer frees nothing.
    case STRRET_WSTR: {
        std::wstring text = answer.pOleStr ? answer.pOleStr : L"";
        ::CoTaskMemFree(answer.pOleStr);
        answer.pOleStr = nullptr;
        return text;
    }
    // The text sits in a fixed buffer inside the struct. Passing the buffer size as the limit
    // stops the read at its end even if no NUL is present.
    case STRRET_CSTR:
        return WideFromAnsi(answer.cStr, sizeof(answer.cStr));
    case STRRET_OFFSET:
        // Inside the item's own id, as the folder answered it.
        if (child && answer.uOffset < child->mkid.cb) {
            return WideFromAnsi(reinterpret_cast<const char*>(child) + answer.uOffset, child->mkid.cb - answer.uOffset);
        }
        return {};
    // Any other answer type gives empty text.
    default:
        return {};
    }
}

// Returns empty text when there is no folder or the call fails. The answer is zero-initialised so
// TextOfStrRet never reads garbage.
std::wstring DisplayNameOf(IShellFolder* folder, const ITEMIDLIST* child, SHGDNF flags) {
    STRRET answer{};
    if (!folder || FAILED(folder->GetDisplayNameOf(child, flags, &answer))) return {};
    return TextOfStrRet(answer, child);
}

// Only file-system items have a path. Virtual places such as the computer give empty text, which
// callers use to tell folders on disk from virtual ones.
std::wstring FileSystemPathOf(const ITEMIDLIST* absolute) {
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(absolute, path)) return {};
    return path;
}

// Any value the switch does not name falls back to the desktop.
int CsidlOf(TSpecialFolder folder) {
    switch (folder) {
    case TSpecialFolder::Desktop: return CSIDL_DESKTOP;
    case TSpecialFolder::DesktopDirectory: return CSIDL_DESKTOPDIRECTORY;
    case TSpecialFolder::Computer: return CSIDL_DRIVES;
    case TSpecialFolder::Network: return CSIDL_NETWORK;
    }
    return CSIDL_DESKTOP;
}

// Puts exactly one backslash between the parts: "C:\" plus "a" gives "C:\a", and "C:\x" plus "a"
// gives "C:\x\a". An empty folder returns the name unchanged.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    return folder.back() == L'\\' ? folder + name : folder + L"\\" + name;
}

// Converts the UTC file time to local time, then joins the short date and the time without
// seconds, in the user's locale, with a space. Returns empty text if either conversion fails.
std::wstring DateText(const FILETIME& utc) {
    FILETIME local{};
    SYSTEMTIME time{};
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &time)) return {};
    wchar_t date[64] = {};
    wchar_t clock[64] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, 64);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, 64);
    return std::wstring(date) + L" " + clock;
}

// ".txt" of "C:\a\b.TXT" (lower case), empty when the name has no extension.
std::wstring ExtensionKey(const std::wstring& path) {
    // Comparing the last dot with the last slash stops a dot in a folder name counting; "C:\a.b\c"
    // gives no extension. A trailing dot, as in "a.", also gives none.
    const size_t slash = path.find_last_of(L"\\/");
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot + 1 == path.size()) return {};
    std::wstring extension = path.substr(dot);
    // Lower-casing lets ".TXT" and ".txt" share one cache entry in Enumerate.
    for (wchar_t& c : extension) c = static_cast<wchar_t>(::towlower(c));
    return extension;
}

// Files whose icon is inside the file (programs, icons, shortcuts).
bool HasOwnIcon(const std::wstring& extension) {
    // These are matched exactly against the lower-case key. A file with one of these extensions is
    // asked for its icon on its own instead of by extension.
    for (const wchar_t* own : {L".exe", L".ico", L".lnk", L".cur", L".ani", L".url", L".scr"}) {
        if (extension == own) return true;
    }
    return false;
}

// Builds the item for LVM_SETITEMSTATE. Only the bits in mask change, so state 0 with a
// selected-and-focused mask clears both bits.
LVITEMW StateItem(UINT state, UINT mask) {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    return item;
}

}  // namespace

// Frees a shell-allocated id list with the COM task allocator.
void TFrameExplorer::TPidlDeleter::operator()(_ITEMIDLIST* pidl) const { ::CoTaskMemFree(pidl); }

// Two locations are equal when both ids are null, or when ILIsEqual matches them; one null id and
// one set id are unequal. The caption plays no part.
bool TFrameExplorer::TLocation::operator==(const TLocation& other) const {
    if (!pidl || !other.pidl) return pidl == other.pidl;
    return ::ILIsEqual(pidl.get(), other.pidl.get()) != FALSE;
}

// The handlers are registered at construction but only run once Create has made the window.
TFrameExplorer::TFrameExplorer(HINSTANCE instance) : instance_(instance) { RegisterHandlers(); }

TFrameExplorer::~TFrameExplorer() {
    // The subclasses are removed first, so no subclass procedure is left on the controls holding a
    // pointer to an object being destroyed.
    if (list_) ::RemoveWindowSubclass(list_, &TFrameExplorer::ListSubclass, 1);
    if (addressEdit_) ::RemoveWindowSubclass(addressEdit_, &TFrameExplorer::AddressEditSubclass, 1);
    // The pidls of rows and history go before the shell they came from.
    extras_.clear();
    rows_.clear();
    addressChoices_.clear();
    history_ = TBrowseHistory<TLocation>();
    current_ = TLocation();
    // The desktop folder is released after every id that came from it. CoUninitialize only
    // balances a CoInitializeEx in Create that succeeded.
    if (desktop_) desktop_->Release();
    desktop_ = nullptr;
    if (comInitialised_) ::CoUninitialize();
}

// Connects window messages and commands to this object's methods through the message map.
void TFrameExplorer::RegisterHandlers() {
    TMessageMap& map = Messages();
    // Any resize lays out all the child controls again.
    map.OnMessage(WM_SIZE, [this](WPARAM, LPARAM) { Layout(); return LRESULT{0}; });
    map.OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) { return OnNotify(l); });
    // Focus given to the frame passes on to the list.
    map.OnMessage(WM_SETFOCUS, [this](WPARAM, LPARAM) {
        ::SetFocus(list_);
        return LRESULT{0};
    });
    map.OnMessage(WM_CONTEXTMENU, [this](WPARAM w, LPARAM l) {
        // Only context menus for the list are handled here; any other window's request goes to the
        // default procedure.
        if (reinterpret_cast<HWND>(w) != list_) return ::DefWindowProcW(Handle(), WM_CONTEXTMENU, w, l);
        // The coordinates are cast to signed shorts because screen positions can be negative on
        // monitors left of or above the primary one.
        POINT point{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        if (l == -1) {  // from the keyboard: at the focused item, else the list's corner
            RECT rect{};
            const int focused = ListViewFocusedItem(list_);
            // Falls back to the client rectangle when no item is focused or its rectangle cannot
            // be read. The 8-pixel inset is scaled, so it becomes 12 at 144 DPI.
            if (focused < 0 || !ListView_GetItemRect(list_, focused, &rect, LVIR_LABEL)) ::GetClientRect(list_, &rect);
            point = {rect.left + ScaleForDpi(8, dpi_), rect.top + ScaleForDpi(8, dpi_)};
            ::ClientToScreen(list_, &point);
        }
        ShowContextMenu(point);
        return LRESULT{0};
    });
    // A click on the buttons themselves moves one step; their drop-down arrows are handled in
    // OnNotify.
    map.OnCommand(ID_LOCAL_BACK, [this](UINT) { GoBack(1); });
    map.OnCommand(ID_LOCAL_FORWARD, [this](UINT) { GoForward(1); });
    map.OnCommand(ID_LOCAL_UP, [this](UINT) { GoUp(); });
    map.OnCommand(ID_LOCAL_NEW_FOLDER, [this](UINT) { NewFolder(); });
    map.OnCommand(ID_LOCAL_REFRESH, [this](UINT) { Refresh(); });
    map.OnCommand(ID_LOCAL_VIEW_STYLE, [this](UINT) { ShowViewMenu(); });
    map.OnCommand(ID_LOCAL_ADDRESS_GO, [this](UINT) { GoToAddressText(); });
    // The address combo box sends its notifications as commands carrying its own id.
    map.OnCommand(IDC_LOCAL_ADDRESS, [this](UINT code) {
        // The entries are rebuilt just before the list drops, so combo indexes match
        // addressChoices_.
        if (code == CBN_DROPDOWN) FillAddressChoices();
        if (code == CBN_SELENDOK) {
            const LRESULT chosen = ::SendMessageW(address_, CB_GETCURSEL, 0, 0);
            if (chosen >= 0 && static_cast<size_t>(chosen) < addressChoices_.size()) {
                // The chosen entry is copied out first, so navigation works with its own reference
                // to the id rather than an element of the vector.
                const TLocation location = addressChoices_[static_cast<size_t>(chosen)];
                NavigateLocation(location);
            }
        }
    });
    for (const TViewItem& item : kViewItems) {
        // Each style gets the command ID_LOCAL_VIEW_FIRST plus its value, the same ids
        // ShowViewMenu gives its entries.
        map.OnCommand(static_cast<UINT>(ID_LOCAL_VIEW_FIRST + item.style), [this, style = item.style](UINT) {
            SetViewStyle(style);
        });
    }
}

bool TFrameExplorer::Create(HWND parent, int id) {
    // A failed COM initialisation does not stop Create, but only a successful one is undone in the
    // destructor.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comInitialised_ = SUCCEEDED(com);
    // Without the desktop folder nothing can be bound or listed, so Create fails.
    if (FAILED(::SHGetDesktopFolder(&desktop_)) || !desktop_) return false;
    if (!RegisterWindowClass(instance_, kFrameClass, nullptr, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) {
        return false;
    }
    // WS_EX_CONTROLPARENT lets Tab move into the frame's child controls.
    if (!CreateWindowOf(instance_, kFrameClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                        WS_EX_CONTROLPARENT, RECT{0, 0, 0, 0}, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)))) {
        return false;
    }
    // In tab order: tool bar, address box, list.
    CreateToolBar();
    // A drop-down combo box: the text can be typed, and the list offers the places collected by
    // FillAddressChoices.
    address_ = ::CreateWindowExW(0, WC_COMBOBOXW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 0,
                                 0, 0, Handle(), reinterpret_cast<HMENU>(IDC_LOCAL_ADDRESS), instance_, nullptr);
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof(combo);
    // The edit inside the combo box is subclassed so that Enter, Esc and F5 reach this object.
    if (address_ && ::GetComboBoxInfo(address_, &combo)) addressEdit_ = combo.hwndItem;
    if (addressEdit_) ::SetWindowSubclass(addressEdit_, &TFrameExplorer::AddressEditSubclass, 1, reinterpret_cast<DWORD_PTR>(this));
    // The owner-data list keeps no items of its own; it asks for them through LVN_GETDISPINFOW.
    // LVS_SHAREIMAGELISTS stops it destroying the system image lists when it goes, and label
    // editing is how items are renamed.
    list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"Local",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA |
                                  LVS_SHAREIMAGELISTS | LVS_EDITLABELS,
                              0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(IDC_LOCAL_LIST), instance_, nullptr);
    statusBar_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Handle(),
                                   reinterpret_cast<HMENU>(IDC_LOCAL_STATUS), instance_, nullptr);
    // If any control is missing, Create fails; the windows made before that point are left as they
    // are.
    if (!toolBar_ || !address_ || !list_ || !statusBar_) return false;
    ::SetWindowSubclass(list_, &TFrameExplorer::ListSubclass, 1, reinterpret_cast<DWORD_PTR>(this));
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP |
                                                 LVS_EX_INFOTIP | LVS_EX_LABELTIP);
    // The system's image lists: every drive, special folder and file type has its icon there.
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the call returns the system image list itself. The icon indexes
    // stored in extras_ point into these lists.
    auto small = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    auto large = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
    if (small) ListView_SetImageList(list_, small, LVSIL_SMALL);
    if (large) ListView_SetImageList(list_, large, LVSIL_NORMAL);
    wchar_t separator[8] = {};
    // A result above 1 means at least one character plus its terminator. Only the first character
    // is kept; otherwise the separator keeps its default.
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8) > 1) {
        thousandsSeparator_ = static_cast<char16_t>(separator[0]);
    }
    // Sets the columns, buttons and status for an empty list; rows only appear after the first
    // navigation.
    SetColumns();
    UpdateButtons();
    UpdateStatus();
    return true;
}

// Creates the tool bar and adds one button for each entry of kToolButtons.
void TFrameExplorer::CreateToolBar() {
    toolBar_ = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NORESIZE |
                                     CCS_NOPARENTALIGN | CCS_NODIVIDER,
                                 0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(IDC_LOCAL_TOOLBAR), instance_, nullptr);
    // Without a tool bar no buttons are added, and Create then fails at its check.
    if (!toolBar_) return;
    ::SendMessageW(toolBar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(toolBar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS);
    // The pictures are the common controls' own history and view bitmaps.
    const auto bases = LoadCommonToolBarImages(
        toolBar_, dpi_, {TCommonToolBarImages::History, TCommonToolBarImages::View}, toolBarImages_);
    // Each base is the first image index of one loaded bitmap, in the order requested. Adding the
    // HIST_ and VIEW_ constants picks one picture out of it.
    const int historyBase = bases[0];
    const int viewBase = bases[1];
    const std::array<int, kToolButtons.size()> images = {historyBase + HIST_BACK, historyBase + HIST_FORWARD,
                                                         viewBase + VIEW_PARENTFOLDER, viewBase + VIEW_NEWFOLDER,
                                                         viewBase + VIEW_DETAILS};
    std::array<TBBUTTON, kToolButtons.size()> buttons{};
    for (size_t i = 0; i < kToolButtons.size(); ++i) {
        buttons[i].iBitmap = images[i];
        buttons[i].idCommand = static_cast<int>(kToolButtons[i].command);
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = kToolButtons[i].style;
        // Without BTNS_SHOWTEXT the text is the button's tool tip.
        buttons[i].iString = reinterpret_cast<INT_PTR>(Tr(kToolButtons[i].tip));
    }
    ::SendMessageW(toolBar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
}

// Adds the four columns on the first call. Later calls, such as after a DPI change, only rescale
// the widths; then the sort arrows are redrawn.
void TFrameExplorer::SetColumns() {
    if (ListViewColumnCount(list_) == 0) {
        for (const TColumn& column : kColumns) ListViewAddColumn(list_, Tr(column.caption), ScaleForDpi(column.width, dpi_), column.format);
    } else {
        for (size_t i = 0; i < kColumns.size(); ++i) ListView_SetColumnWidth(list_, static_cast<int>(i), ScaleForDpi(kColumns[i].width, dpi_));
    }
    // The sorted column shows its direction.
    HWND header = ListView_GetHeader(list_);
    for (int i = 0; i < static_cast<int>(kColumns.size()); ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // A header item that cannot be read is left as it is.
        if (!Header_GetItem(header, i, &item)) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        // Every other column has its arrow cleared. For example, sortColumn_ 1 ascending shows an
        // up arrow on Size only.
        if (i == static_cast<int>(sortColumn_)) item.fmt |= sortAscending_ ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, i, &item);
    }
}

// Stores the new DPI and font, sends the font to each control, rescales the columns, reloads the
// tool bar images at the new size and lays out again.
void TFrameExplorer::ApplyDpi(UINT dpi, HFONT font) {
    dpi_ = dpi;
    font_ = font;
    for (HWND control : {toolBar_, address_, list_, statusBar_}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    SetColumns();
    LoadCommonToolBarImages(toolBar_, dpi, {TCommonToolBarImages::History, TCommonToolBarImages::View},
                            toolBarImages_);
    Layout();
}

// Sets the translated texts again after a language change: the button tips, the column captions
// and the status texts. const_cast is only needed because the struct fields are not const.
void TFrameExplorer::Retranslate() {
    for (const TToolButton& button : kToolButtons) {
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<wchar_t*>(Tr(button.tip));
        ::SendMessageW(toolBar_, TB_SETBUTTONINFOW, button.command, reinterpret_cast<LPARAM>(&info));
    }
    for (size_t i = 0; i < kColumns.size(); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<wchar_t*>(Tr(kColumns[i].caption));
        ListView_SetColumn(list_, static_cast<int>(i), &column);
    }
    UpdateStatus();
}

// Stacks the tool bar, the address box, the list and the status bar from top to bottom across the
// full width. The list gets whatever height is left.
void TFrameExplorer::Layout() {
    if (!Handle() || !list_) return;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int width = client.right;
    const int gap = ScaleForDpi(kGap, dpi_);
    SIZE bar{};
    ::SendMessageW(toolBar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&bar));
    const DWORD buttonSize = static_cast<DWORD>(::SendMessageW(toolBar_, TB_GETBUTTONSIZE, 0, 0));
    // Uses the taller of the bar's maximum size and one button's height.
    const int barHeight = std::max(static_cast<int>(bar.cy), static_cast<int>(HIWORD(buttonSize)));
    ::SetWindowPos(toolBar_, nullptr, 0, 0, width, barHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    int top = barHeight + gap;
    RECT box{};
    ::GetWindowRect(address_, &box);
    // A combo box's window height includes its drop-down list; the visible part is the edit.
    const int editHeight = static_cast<int>(::SendMessageW(address_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) +
                           2 * ::GetSystemMetrics(SM_CYEDGE) + 2;
    ::SetWindowPos(address_, nullptr, 0, top, width, editHeight + ScaleForDpi(kAddressDropHeight, dpi_),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::GetWindowRect(address_, &box);
    COMBOBOXINFO combo{};
    combo.cbSize = sizeof(combo);
    int shownHeight = editHeight;
    // When the combo box's layout can be read, the visible height comes from its button rectangle;
    // otherwise the estimated edit height stands.
    if (::GetComboBoxInfo(address_, &combo)) shownHeight = combo.rcButton.bottom + combo.rcButton.top;
    top += shownHeight + gap;
    ::SendMessageW(statusBar_, WM_SIZE, 0, 0);
    RECT status{};
    ::GetWindowRect(statusBar_, &status);
    const int statusHeight = status.bottom - status.top;
    ::SetWindowPos(statusBar_, nullptr, 0, client.bottom - statusHeight, width, statusHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(list_, nullptr, 0, top, width, std::max(0, static_cast<int>(client.bottom) - statusHeight - top),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    std::array<int, kStatusPanelWidths.size()> edges{};
    int right = 0;
    // At 96 DPI the edges come to 80, 200 and 250; the last then becomes -1, giving panels 0 to
    // 80, 80 to 200 and 200 to the right edge.
    for (size_t i = 0; i < kStatusPanelWidths.size(); ++i) {
        right += ScaleForDpi(kStatusPanelWidths[i], dpi_);
        edges[i] = right;
    }
    edges.back() = -1;  // the name takes what is left
    ::SendMessageW(statusBar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

// ---- The current place ----------------------------------------------------------------

std::wstring TFrameExplorer::Path() const {
    // Gives the disk path when the place has one, otherwise the desktop's parsing name for the
    // place. Returns empty text before the first navigation.
    if (!current_.pidl) return {};
    std::wstring path = FileSystemPathOf(current_.pidl.get());
    if (!path.empty()) return path;
    return DisplayNameOf(desktop_, current_.pidl.get(), SHGDN_FORPARSING);
}

// The text shown in the address box: a disk path where one exists, otherwise the caption stored at
// navigation.
std::wstring TFrameExplorer::DisplayText() const {
    if (!current_.pidl) return {};
    const std::wstring path = FileSystemPathOf(current_.pidl.get());
    // The desktop itself shows its name, though it lists the desktop folder's files.
    if (!path.empty() && !IsEmptyPidl(current_.pidl.get())) return path;
    return current_.caption;
}

// The desktop is recognised by its empty id without asking the shell. The computer and the network
// are found by comparing against freshly fetched ids, each of which is freed after the comparison.
std::optional<TSpecialFolder> TFrameExplorer::CurrentSpecialFolder() const {
    if (!current_.pidl) return std::nullopt;
    if (IsEmptyPidl(current_.pidl.get())) return TSpecialFolder::Desktop;
    for (TSpecialFolder folder : {TSpecialFolder::Computer, TSpecialFolder::Network}) {
        ITEMIDLIST* special = nullptr;
        if (FAILED(::SHGetSpecialFolderLocation(Handle(), CsidlOf(folder), &special)) || !special) continue;
        const bool same = ::ILIsEqual(special, current_.pidl.get()) != FALSE;
        ::CoTaskMemFree(special);
        if (same) return folder;
    }
    return std::nullopt;
}

// List view indexes equal positions in the sorted extras_. Items that are not on disk, or have no
// path, are left out.
std::vector<std::wstring> TFrameExplorer::SelectedPaths() const {
    std::vector<std::wstring> paths;
    for (int index = ListView_GetNextItem(list_, -1, LVNI_SELECTED); index >= 0;
         index = ListView_GetNextItem(list_, index, LVNI_SELECTED)) {
        const auto at = static_cast<size_t>(index);
        if (at < extras_.size() && extras_[at].fileSystem && !extras_[at].parsePath.empty()) {
            paths.push_back(extras_[at].parsePath);
        }
    }
    return paths;
}

// Fails for empty text, for a disk path that is missing and for a disk path that is a file. Only
// folders can become the current place.
bool TFrameExplorer::SetPath(const std::wstring& path) {
    if (path.empty()) return false;
    // The shell makes ids for paths that do not exist as well: a folder on disk must be there.
    if (!IsVirtualShellPath(U16FromWide(path))) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    }
    ITEMIDLIST* parsed = nullptr;
    SFGAOF attributes = 0;
    // The parsed id is owned by the caller and is freed through TPidl below.
    if (FAILED(::SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, &attributes)) || !parsed) {
        // Older shells: the desktop folder parses paths and class-id names too.
        ULONG eaten = 0;
        std::wstring text = path;
        if (FAILED(desktop_->ParseDisplayName(Handle(), nullptr, text.data(), &eaten, &parsed, nullptr)) || !parsed) {
            return false;
        }
    }
    // Navigate clones its own copy, so this id is freed when the method returns.
    TPidl owned(parsed);
    return Navigate(owned.get(), true);
}

// Fetches the folder's id, navigates to it as a visit, then frees it.
bool TFrameExplorer::SetSpecialFolder(TSpecialFolder folder) {
    ITEMIDLIST* special = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(Handle(), CsidlOf(folder), &special)) || !special) return false;
    TPidl owned(special);
    return Navigate(owned.get(), true);
}

// Opens the desktop.
bool TFrameExplorer::OpenDefault() { return SetSpecialFolder(TSpecialFolder::Desktop); }

// Lists the current place again without adding a history entry. Selection and focus are restored
// by name, because rows can move or vanish; names no longer present are skipped.
void TFrameExplorer::Refresh() {
    if (!current_.pidl) return;
    std::vector<std::wstring> selected;
    for (int index = ListView_GetNextItem(list_, -1, LVNI_SELECTED); index >= 0;
         index = ListView_GetNextItem(list_, index, LVNI_SELECTED)) {
        selected.push_back(WideFromU16(rows_[static_cast<size_t>(index)].name));
    }
    const int focused = ListViewFocusedItem(list_);
    const std::wstring focusedName =
        focused >= 0 && static_cast<size_t>(focused) < rows_.size() ? WideFromU16(rows_[static_cast<size_t>(focused)].name) : L"";
    // The copy keeps the id alive, because Navigate replaces current_ while it is working on it.
    const TLocation keep = current_;
    // If the listing fails, the old rows, selection and status stay as they were.
    if (!Navigate(keep.pidl.get(), false)) return;
    for (const std::wstring& name : selected) {
        const int index = FindRowByName(name);
        LVITEMW state = StateItem(LVIS_SELECTED, LVIS_SELECTED);
        if (index >= 0) ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
    }
    const int refocus = FindRowByName(focusedName);
    if (refocus >= 0) {
        LVITEMW state = StateItem(LVIS_FOCUSED, LVIS_FOCUSED);
        ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(refocus), reinterpret_cast<LPARAM>(&state));
    }
    UpdateStatus();
}

void TFrameExplorer::SetShowHidden(bool show) {
    // Nothing is listed again when the setting is unchanged.
    if (show == showHidden_) return;
    showHidden_ = show;
    Refresh();
}

// The chosen style is stored even when the list view falls back to another view, so the menu still
// checks the chosen style.
void TFrameExplorer::SetViewStyle(TLocalViewStyle style) {
    viewStyle_ = style;
    // The list view has no thumbnail or film-strip view of its own: both show the
    // large icons. Tiles fall back to the large icons where the list view lacks them
    // (Wine's list view answers -1).
    DWORD view = LV_VIEW_DETAILS;
    switch (style) {
    case LocalView_Icons: case LocalView_Thumbnails: case LocalView_Filmstrip: view = LV_VIEW_ICON; break;
    case LocalView_SmallIcons: view = LV_VIEW_SMALLICON; break;
    case LocalView_List: view = LV_VIEW_LIST; break;
    case LocalView_Details: view = LV_VIEW_DETAILS; break;
    case LocalView_Tiles: view = LV_VIEW_TILE; break;
    }
    // LVM_SETVIEW answers -1 for a view the control cannot show; the large icons are used then.
    if (::SendMessageW(list_, LVM_SETVIEW, view, 0) == -1) ::SendMessageW(list_, LVM_SETVIEW, LV_VIEW_ICON, 0);
    ::SendMessageW(list_, LVM_ARRANGE, LVA_DEFAULT, 0);
}

// ---- Listing ------------------------------------------------------------------------------

bool TFrameExplorer::Enumerate(IShellFolder* folder, const ITEMIDLIST* folderPidl, std::vector<TLocalRow>& rows,
                               std::vector<TItemExtra>& extras) const {
    // Released when Enumerate returns, however the loop ends.
    TComPtr<IEnumIDList> items;
    // Hidden items are only asked for when showHidden_ is set.
    SHCONTF flags = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
    if (showHidden_) flags |= SHCONTF_INCLUDEHIDDEN;
    const HRESULT result = folder->EnumObjects(Handle(), flags, items.Out());
    if (FAILED(result)) return false;
    if (!items) return true;  // S_FALSE: nothing to list
    // Maps an extension to its icon index and type name, for this one listing only.
    std::unordered_map<std::wstring, std::pair<int, std::wstring>> typesByExtension;
    // The recycle bin is on the desktop; its id there is the one the shell names for it.
    TPidl recycleBin;
    // Only the desktop root looks for the recycle bin.
    if (IsEmptyPidl(folderPidl)) {
        ITEMIDLIST* bin = nullptr;
        if (SUCCEEDED(::SHGetSpecialFolderLocation(Handle(), CSIDL_BITBUCKET, &bin))) recycleBin.reset(bin);
    }
    for (;;) {
        ITEMIDLIST* raw = nullptr;
        ULONG fetched = 0;
        // Fetches one item at a time and stops at the end, on any failure, or on a null id.
        if (items->Next(1, &raw, &fetched) != S_OK || fetched == 0 || !raw) break;
        TItemExtra extra;
        // The child id is owned by extra at once, so an item skipped with continue is freed as
        // extra goes out of scope.
        extra.child.reset(raw);
        // On input these are the attributes asked for; on output they are the ones the item has.
        SFGAOF attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HIDDEN | SFGAO_STREAM | SFGAO_BROWSABLE;
        const ITEMIDLIST* child = extra.child.get();
        // If the attributes cannot be read they are all cleared, so the item counts as a file that
        // is not on disk.
        if (FAILED(folder->GetAttributesOf(1, &child, &attributes))) attributes = 0;
        const std::wstring parseName = DisplayNameOf(folder, child, SHGDN_FORPARSING);
        // The recycle bin is left out when either its parsing name or its id matches.
        if (parseName.find(kRecycleBinClass) != std::wstring::npos) continue;
        if (recycleBin && ::ILIsEqual(recycleBin.get(), child)) continue;
        TLocalRow row;
        row.name = U16FromWide(DisplayNameOf(folder, child, SHGDN_INFOLDER));
        // Zip files are folders to the shell; here they are files (no browsing into archives).
        row.folder = (attributes & SFGAO_FOLDER) != 0 && (attributes & SFGAO_STREAM) == 0;
        extra.browsable = row.folder;
        extra.fileSystem = (attributes & SFGAO_FILESYSTEM) != 0;
        // An item is hidden if the shell says so or if its file attributes say so.
        bool hidden = (attributes & SFGAO_HIDDEN) != 0;
        if (extra.fileSystem) {
            extra.parsePath = parseName;
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (::GetFileAttributesExW(parseName.c_str(), GetFileExInfoStandard, &data)) {
                hidden = hidden || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
                // FILETIME counts 100-nanosecond ticks; the two halves are joined into one 64-bit
                // value for sorting.
                row.modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                                    data.ftLastWriteTime.dwLowDateTime);
                extra.dateText = DateText(data.ftLastWriteTime);
                if (!row.folder) {
                    // Only files get a size; folders keep the default size and an empty size text.
                    row.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
                    extra.sizeText = WideFromU16(LocalSizeText(row.size, thousandsSeparator_));
                }
            }
        }
        // Items found hidden through their file attributes are dropped here as well, unless hidden
        // items are shown.
        if (hidden && !showHidden_) continue;
        // Plain files take the icon and type name of their extension, asked once per
        // extension without touching the file: a folder of thousands of files lists
        // quickly. Folders, drives and files with icons of their own are asked one by one.
        const std::wstring extension = ExtensionKey(parseName);
        const bool byExtension = extra.fileSystem && !row.folder && !extension.empty() && !HasOwnIcon(extension);
        SHFILEINFOW info{};
        if (byExtension) {
            auto known = typesByExtension.find(extension);
            if (known == typesByExtension.end()) {
                // SHGFI_USEFILEATTRIBUTES makes the shell answer from the extension alone, without
                // opening any file.
                if (!::SHGetFileInfoW(extension.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                                      SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME)) {
                    // On failure zeros are cached, so later files with the same extension do not
                    // ask again.
                    info = SHFILEINFOW{};
                }
                known = typesByExtension.emplace(extension, std::make_pair(info.iIcon, std::wstring(info.szTypeName))).first;
            }
            extra.icon = known->second.first;
            row.type = U16FromWide(known->second.second);
        } else {
            // Makes an absolute id for this item; TPidl frees it at the end of this block.
            TPidl absolute(::ILCombine(folderPidl, child));
            if (absolute && ::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute.get()), 0, &info, sizeof(info),
                                             SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME)) {
                extra.icon = info.iIcon;
                row.type = U16FromWide(info.szTypeName);
            }
        }
        // Rows and extras are always pushed together, so the same index pairs them.
        rows.push_back(std::move(row));
        extras.push_back(std::move(extra));
    }
    return true;
}

// Lists into local vectors first and only replaces the current place on success, so a failure
// leaves the old listing and history untouched. With visit set, the place is also recorded in the
// history.
bool TFrameExplorer::Navigate(const ITEMIDLIST* pidl, bool visit) {
    if (!desktop_) return false;
    TComPtr<IShellFolder> bound;
    // The root uses the desktop folder directly; every other id is bound through it.
    IShellFolder* folder = desktop_;
    if (!IsEmptyPidl(pidl)) {
        if (FAILED(desktop_->BindToObject(pidl, nullptr, __uuidof(IShellFolder), bound.OutVoid())) || !bound) {
            ::MessageBeep(MB_ICONWARNING);
            return false;
        }
        folder = bound.Get();
    }
    std::vector<TLocalRow> rows;
    std::vector<TItemExtra> extras;
    if (!Enumerate(folder, pidl, rows, extras)) {
        ::MessageBeep(MB_ICONWARNING);
        return false;
    }
    TLocation location;
    // The location owns its own clone, so the caller may free its id afterwards.
    location.pidl.reset(::ILClone(pidl), TPidlDeleter{});
    if (!location.pidl) return false;
    location.caption = DisplayNameOf(desktop_, pidl, SHGDN_NORMAL);
    // Compared before current_ is replaced, so pathChanged_ fires only on a real move; a Refresh
    // of the same place does not fire it.
    const bool moved = !(location == current_);
    current_ = location;
    rows_ = std::move(rows);
    extras_ = std::move(extras);
    // Sorted before showing, so list view indexes follow the sorted order.
    SortRows();
    ShowRows();
    if (visit) history_.Visit(current_);
    ::SetWindowTextW(address_, DisplayText().c_str());
    UpdateButtons();
    UpdateStatus();
    if (moved && pathChanged_) pathChanged_(*this);
    if (selectionChanged_) selectionChanged_(*this);
    return true;
}

// Fails for a location without an id; otherwise navigates to it as a new visit.
bool TFrameExplorer::NavigateLocation(const TLocation& location) {
    if (!location.pidl) return false;
    return Navigate(location.pidl.get(), true);
}

// Sorts a permutation of indexes, then moves both vectors through it so each row stays paired with
// its extra. The sort is stable, so rows that compare equal keep their enumeration order. For
// example, an order of 2, 0, 1 puts the third row first.
void TFrameExplorer::SortRows() {
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return LocalRowLess(rows_[a], rows_[b], sortColumn_, sortAscending_);
    });
    std::vector<TLocalRow> rows;
    std::vector<TItemExtra> extras;
    rows.reserve(order.size());
    extras.reserve(order.size());
    for (size_t index : order) {
        rows.push_back(std::move(rows_[index]));
        extras.push_back(std::move(extras_[index]));
    }
    rows_ = std::move(rows);
    extras_ = std::move(extras);
}

// Clears selection and focus on every item (index -1), sets the new count and repaints, then
// scrolls to the top when any row exists.
void TFrameExplorer::ShowRows() {
    LVITEMW none = StateItem(0, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    ListViewSetVirtualCount(list_, static_cast<int>(rows_.size()));
    ::InvalidateRect(list_, nullptr, TRUE);
    if (!rows_.empty()) ListView_EnsureVisible(list_, 0, FALSE);
}

// An exact, case-sensitive match on the display name; the first match wins. An empty name, or one
// not found, gives -1.
int TFrameExplorer::FindRowByName(const std::wstring& name) const {
    if (name.empty()) return -1;
    const std::u16string wanted = U16FromWide(name);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].name == wanted) return static_cast<int>(i);
    }
    return -1;
}

// Clears every item first, so a negative index leaves nothing selected. The selection mark is set
// so that a later Shift-click extends from this item.
void TFrameExplorer::SelectOnly(int index) {
    LVITEMW none = StateItem(0, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    if (index < 0) return;
    LVITEMW state = StateItem(LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
    ::SendMessageW(list_, LVM_SETSELECTIONMARK, 0, index);
    ListView_EnsureVisible(list_, index, FALSE);
}

// Up is off at the desktop and before any navigation, and New Folder is off for virtual places.
// Back and Forward follow the history.
void TFrameExplorer::UpdateButtons() {
    const bool placed = current_.pidl != nullptr;
    const bool atDesktop = !placed || IsEmptyPidl(current_.pidl.get());
    const bool virtualPlace = !placed || IsVirtualShellPath(U16FromWide(Path()));
    auto enable = [this](UINT id, bool on) { ::SendMessageW(toolBar_, TB_ENABLEBUTTON, id, MAKELPARAM(on ? TRUE : FALSE, 0)); };
    enable(ID_LOCAL_BACK, history_.CanGoBack());
    enable(ID_LOCAL_FORWARD, history_.CanGoForward());
    enable(ID_LOCAL_UP, !atDesktop);
    enable(ID_LOCAL_NEW_FOLDER, !virtualPlace);
}

// Panel 0 shows the total row count, panel 1 the selected count and panel 2 the name of the first
// selected row, or nothing.
void TFrameExplorer::UpdateStatus() {
    const UINT selected = ListView_GetSelectedCount(list_);
    const std::wstring objects = WideFromU16(FormatCount(U16FromWide(Tr(L"%d objects")), rows_.size()));
    const std::wstring chosen = WideFromU16(FormatCount(U16FromWide(Tr(L"%d objects selected")), selected));
    std::wstring name;
    const int first = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (first >= 0 && static_cast<size_t>(first) < rows_.size()) name = WideFromU16(rows_[static_cast<size_t>(first)].name);
    ::SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(objects.c_str()));
    ::SendMessageW(statusBar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(chosen.c_str()));
    ::SendMessageW(statusBar_, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(name.c_str()));
}

// ---- Commands -------------------------------------------------------------------------------

void TFrameExplorer::GoBack(size_t steps) {
    // The history moves first; if the place can no longer be listed, it moves forward by the same
    // steps. Navigate is told not to record a visit, so the history is not extended.
    const TLocation* target = history_.GoBack(steps);
    if (!target) return;
    const TLocation location = *target;
    if (!Navigate(location.pidl.get(), false)) history_.GoForward(steps);  // gone: stay where we were
    UpdateButtons();
}

void TFrameExplorer::GoForward(size_t steps) {
    // The same as GoBack in the other direction: a failed navigation moves the history back again.
    const TLocation* target = history_.GoForward(steps);
    if (!target) return;
    const TLocation location = *target;
    if (!Navigate(location.pidl.get(), false)) history_.GoBack(steps);
    UpdateButtons();
}

void TFrameExplorer::GoUp() {
    // The root has no parent, so nothing happens there.
    if (!current_.pidl || IsEmptyPidl(current_.pidl.get())) return;
    TPidl parent(::ILClone(current_.pidl.get()));
    if (!parent || !::ILRemoveLastID(parent.get())) return;
    // The folder we came from is selected in its parent, as in the desktop's windows.
    const std::wstring child = current_.caption;
    const std::wstring childPath = FileSystemPathOf(current_.pidl.get());
    if (!Navigate(parent.get(), true)) return;
    int index = -1;
    // Matches by disk path first; for virtual places, which have no path, it falls back to the
    // caption as a row name.
    for (size_t i = 0; i < extras_.size() && index < 0; ++i) {
        if (!childPath.empty() && extras_[i].parsePath == childPath) index = static_cast<int>(i);
    }
    if (index < 0) index = FindRowByName(child);
    SelectOnly(index);
    UpdateStatus();
}

void TFrameExplorer::GoToAddressText() {
    const int length = ::GetWindowTextLengthW(address_);
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    // The buffer has room for the terminator and is then cut to the number of characters actually
    // copied.
    text.resize(static_cast<size_t>(::GetWindowTextW(address_, text.data(), length + 1)));
    // Leading and trailing blanks and quotes are no part of a path.
    const size_t first = text.find_first_not_of(L" \t\"");
    const size_t last = text.find_last_not_of(L" \t\"");
    // For example, a typed `  "C:\Temp" ` becomes C:\Temp, and text made only of blanks becomes
    // empty.
    text = first == std::wstring::npos ? L"" : text.substr(first, last - first + 1);
    // Empty or unchanged text lists the current place again instead of moving.
    if (text.empty() || text == DisplayText()) {
        Refresh();
        return;
    }
    std::wstring path = text;
    // A relative name is taken inside the current folder.
    const bool absolute = IsVirtualShellPath(U16FromWide(path)) || (path.size() >= 2 && path[1] == L':') ||
                          path.compare(0, 2, L"\\\\") == 0;
    const std::wstring here = FileSystemPathOf(current_.pidl ? current_.pidl.get() : nullptr);
    // For example, from C:\a the text "b" becomes C:\a\b. In a virtual place the text is passed on
    // unchanged.
    if (!absolute && !here.empty()) path = JoinPath(here, path);
    // On failure the address box shows the current place again, with all its text selected, ready
    // for retyping.
    if (!SetPath(path)) {
        ::MessageBeep(MB_ICONWARNING);
        ::SetWindowTextW(address_, DisplayText().c_str());
        ::SendMessageW(address_, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        return;
    }
    ::SetFocus(list_);
}

// A browsable item is entered with its combined id. A file on disk opens with its default verb,
// with the current folder as working directory. Anything else does nothing.
void TFrameExplorer::OpenItem(int index) {
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
    const TItemExtra& extra = extras_[static_cast<size_t>(index)];
    if (extra.browsable) {
        TPidl absolute(::ILCombine(current_.pidl.get(), extra.child.get()));
        if (absolute) Navigate(absolute.get(), true);
        return;
    }
    // A file opens with the program the system has for it.
    if (extra.fileSystem && !extra.parsePath.empty()) {
        ::ShellExecuteW(Handle(), nullptr, extra.parsePath.c_str(), nullptr, Path().c_str(), SW_SHOWNORMAL);
    }
}

void TFrameExplorer::NewFolder() {
    const std::wstring folder = Path();
    // New folders are only made in places on disk.
    if (folder.empty() || IsVirtualShellPath(U16FromWide(folder))) return;
    // The callback reports a candidate name as taken when a file or folder of that name already
    // exists in the current folder.
    const std::u16string name = UniqueNewFolderName(U16FromWide(Tr(L"New Folder")), [&](const std::u16string& candidate) {
        return ::GetFileAttributesW(JoinPath(folder, WideFromU16(candidate)).c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    if (name.empty() || !::CreateDirectoryW(JoinPath(folder, WideFromU16(name)).c_str(), nullptr)) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    // Lists the folder again, selects the new entry and starts editing its name so it can be
    // renamed at once.
    Refresh();
    const int index = FindRowByName(WideFromU16(name));
    if (index < 0) return;
    SelectOnly(index);
    UpdateStatus();
    if (selectionChanged_) selectionChanged_(*this);
    ::SetFocus(list_);
    ListView_EditLabel(list_, index);
}

// Returns false in every case, so the list never keeps the typed text itself. A successful rename
// shows up through the Refresh. pszText is null when the edit is cancelled, and an unchanged name
// is ignored.
bool TFrameExplorer::OnEndLabelEdit(const NMLVDISPINFOW* info) {
    if (!info->item.pszText) return false;  // cancelled
    const auto index = static_cast<size_t>(info->item.iItem);
    if (info->item.iItem < 0 || index >= rows_.size() || !extras_[index].fileSystem) return false;
    const std::wstring newName = info->item.pszText;
    if (newName == WideFromU16(rows_[index].name)) return false;
    if (!IsValidLocalFileName(U16FromWide(newName))) {
        ::MessageBeep(MB_ICONWARNING);
        return false;
    }
    const std::wstring from = extras_[index].parsePath;
    // The new name stays in the current folder; MoveFileW renames the item in place.
    const std::wstring to = JoinPath(Path(), newName);
    if (!::MoveFileW(from.c_str(), to.c_str())) {
        ::MessageBeep(MB_ICONWARNING);
        return false;
    }
    Refresh();
    SelectOnly(FindRowByName(newName));
    UpdateStatus();
    if (selectionChanged_) selectionChanged_(*this);
    return false;  // the list shows the rows as listed again
}

// Lists the back or forward entries under the pressed button. The choice becomes a step count.
void TFrameExplorer::ShowHistoryMenu(UINT button) {
    const bool back = button == ID_LOCAL_BACK;
    const std::vector<TLocation> entries = back ? history_.BackEntries() : history_.ForwardEntries();
    if (entries.empty()) return;
    TMenuHandle menu(::CreatePopupMenu());
    for (size_t i = 0; i < entries.size() && i < kHistoryMenuLimit; ++i) {
        const std::wstring caption = entries[i].caption.empty() ? L"?" : entries[i].caption;
        ::AppendMenuW(menu.Get(), MF_STRING, ID_LOCAL_HISTORY_FIRST + i, caption.c_str());
    }
    HideToolTip();
    RECT rect{};
    ::SendMessageW(toolBar_, TB_GETRECT, button, reinterpret_cast<LPARAM>(&rect));
    ::MapWindowPoints(toolBar_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                           rect.left, rect.bottom, 0, Handle(), nullptr));
    // TrackPopupMenu returns 0 when the menu is dismissed, which falls below the first id. The
    // third entry, FIRST+2, gives 3 steps.
    if (chosen < ID_LOCAL_HISTORY_FIRST) return;
    const size_t steps = chosen - ID_LOCAL_HISTORY_FIRST + 1;
    if (back) GoBack(steps);
    else GoForward(steps);
}

// Closes the tool bar's tool tip if one is showing.
void TFrameExplorer::HideToolTip() {
    // The button's tip would stay on top of the menu opened below it.
    HWND tip = reinterpret_cast<HWND>(::SendMessageW(toolBar_, TB_GETTOOLTIPS, 0, 0));
    if (tip) ::SendMessageW(tip, TTM_POP, 0, 0);
}

// Opens the style menu under its button, with the current style radio-checked.
void TFrameExplorer::ShowViewMenu() {
    TMenuHandle menu(::CreatePopupMenu());
    for (const TViewItem& item : kViewItems) {
        ::AppendMenuW(menu.Get(), MF_STRING, static_cast<UINT_PTR>(ID_LOCAL_VIEW_FIRST + item.style), Tr(item.caption));
    }
    ::CheckMenuRadioItem(menu.Get(), ID_LOCAL_VIEW_FIRST, ID_LOCAL_VIEW_FIRST + kLocalViewStyleCount - 1,
                         static_cast<UINT>(ID_LOCAL_VIEW_FIRST + viewStyle_), MF_BYCOMMAND);
    HideToolTip();
    RECT rect{};
    ::SendMessageW(toolBar_, TB_GETRECT, ID_LOCAL_VIEW_STYLE, reinterpret_cast<LPARAM>(&rect));
    ::MapWindowPoints(toolBar_, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                           rect.left, rect.bottom, 0, Handle(), nullptr));
    // Ids outside the style range, including 0 for a dismissed menu, are ignored.
    if (chosen >= ID_LOCAL_VIEW_FIRST && chosen < ID_LOCAL_VIEW_FIRST + kLocalViewStyleCount) {
        SetViewStyle(LocalViewStyleFromNumber(static_cast<int>(chosen - ID_LOCAL_VIEW_FIRST)));
    }
}

// Opens the list's own menu at a screen point; the command chosen is carried out directly.
void TFrameExplorer::ShowContextMenu(POINT screen) {
    // The "new" menu: creation only where the place is a folder on disk.
    TMenuHandle menu(::CreatePopupMenu());
    const bool onDisk = current_.pidl && !IsVirtualShellPath(U16FromWide(Path()));
    ::AppendMenuW(menu.Get(), MF_STRING | (onDisk ? 0 : MF_GRAYED), ID_LOCAL_NEW_FOLDER, Tr(L"New &Folder"));
    ::AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu.Get(), MF_STRING, ID_LOCAL_REFRESH, Tr(L"&Refresh\tF5"));
    const UINT chosen = static_cast<UINT>(
        ::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Handle(), nullptr));
    if (chosen == ID_LOCAL_NEW_FOLDER) NewFolder();
    else if (chosen == ID_LOCAL_REFRESH) Refresh();
}

// Rebuilds addressChoices_ and the combo box entries in the same order, so a combo index addresses
// its location.
void TFrameExplorer::FillAddressChoices() {
    // The desktop, the computer, each drive, then the places visited (newest last).
    addressChoices_.clear();
    auto addSpecial = [this](int csidl) {
        ITEMIDLIST* pidl = nullptr;
        if (FAILED(::SHGetSpecialFolderLocation(Handle(), csidl, &pidl)) || !pidl) return;
        TLocation location;
        location.pidl.reset(pidl, TPidlDeleter{});
        location.caption = DisplayNameOf(desktop_, pidl, SHGDN_NORMAL);
        addressChoices_.push_back(std::move(location));
    };
    addSpecial(CSIDL_DESKTOP);
    addSpecial(CSIDL_DRIVES);
    const DWORD drives = ::GetLogicalDrives();
    // Bit n of the mask stands for drive letter A plus n. A mask of 1100 in binary gives C and D.
    for (int letter = 0; letter < 26; ++letter) {
        if ((drives & (1u << letter)) == 0) continue;
        const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + letter)) + L":\\";
        ITEMIDLIST* pidl = nullptr;
        // Drives whose root cannot be parsed are left out.
        if (FAILED(::SHParseDisplayName(root.c_str(), nullptr, &pidl, 0, nullptr)) || !pidl) continue;
        TLocation location;
        location.pidl.reset(pidl, TPidlDeleter{});
        location.caption = root;
        addressChoices_.push_back(std::move(location));
    }
    for (const TLocation& visited : history_.Entries()) {
        // Visited places already in the list, such as a drive root, are not added twice.
        if (std::find(addressChoices_.begin(), addressChoices_.end(), visited) != addressChoices_.end()) continue;
        TLocation location = visited;
        const std::wstring path = FileSystemPathOf(visited.pidl.get());
        // Visited places on disk show their path; the desktop and virtual places keep their
        // caption.
        if (!path.empty() && !IsEmptyPidl(visited.pidl.get())) location.caption = path;
        addressChoices_.push_back(std::move(location));
    }
    ::SendMessageW(address_, CB_RESETCONTENT, 0, 0);
    for (const TLocation& location : addressChoices_) {
        ::SendMessageW(address_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(location.caption.c_str()));
    }
    // The drop-down as tall as its entries (up to its full height).
    RECT box{};
    ::GetWindowRect(address_, &box);
    const int itemHeight = static_cast<int>(::SendMessageW(address_, CB_GETITEMHEIGHT, 0, 0));
    // For example, 5 entries of 16 pixels give 80 + 2 + 2 = 84, below 300 at 96 DPI, so the list
    // is 84 pixels tall.
    const int listHeight = std::min(ScaleForDpi(kAddressDropHeight, dpi_),
                                    static_cast<int>(addressChoices_.size()) * itemHeight + 2 * ::GetSystemMetrics(SM_CYBORDER) + 2);
    ::SetWindowPos(address_, nullptr, 0, 0, box.right - box.left, (box.bottom - box.top) + listHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowTextW(address_, DisplayText().c_str());
}

// ---- Notifications --------------------------------------------------------------------------

LRESULT TFrameExplorer::OnNotify(LPARAM lParam) {
    // Sends list notifications to OnListNotify and handles tool bar drop-down arrows; everything
    // else returns 0.
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom == list_) return OnListNotify(header);
    if (header->hwndFrom == toolBar_ && header->code == TBN_DROPDOWN) {
        const auto* press = reinterpret_cast<const NMTOOLBARW*>(lParam);
        // The view button's arrow opens the style menu; any other arrow opens the history menu for
        // that button.
        if (press->iItem == ID_LOCAL_VIEW_STYLE) ShowViewMenu();
        else ShowHistoryMenu(static_cast<UINT>(press->iItem));
        return TBDDRET_DEFAULT;
    }
    return 0;
}

// Serves the owner-data list: it supplies texts, icons and type-ahead matches, and reacts to
// selection, sorting, opening, keys and renaming.
LRESULT TFrameExplorer::OnListNotify(NMHDR* header) {
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        LVITEMW& item = info->item;
        // Indexes outside the rows are answered with nothing.
        if (item.iItem < 0 || static_cast<size_t>(item.iItem) >= rows_.size()) return 0;
        const auto index = static_cast<size_t>(item.iItem);
        if (item.mask & LVIF_IMAGE) item.iImage = extras_[index].icon;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
            std::wstring text;
            switch (item.iSubItem) {
            case 0: text = WideFromU16(rows_[index].name); break;
            case 1: text = extras_[index].sizeText; break;
            case 2: text = WideFromU16(rows_[index].type); break;
            case 3: text = extras_[index].dateText; break;
            default: break;
            }
            // Copies as much as fits and always terminates. With cchTextMax 5, "abcdefg" becomes
            // "abcd".
            const size_t room = static_cast<size_t>(item.cchTextMax) - 1;
            const size_t count = std::min(room, text.size());
            std::copy_n(text.data(), count, item.pszText);
            item.pszText[count] = L'\0';
        }
        return 0;
    }
    case LVN_ODFINDITEMW: {
        // Typing selects the next item whose name begins with the typed letters.
        const auto* find = reinterpret_cast<const NMLVFINDITEMW*>(header);
        // -1 means no match, so the list keeps its selection.
        if (!find->lvfi.psz || (find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0) return -1;
        // The search starts at iStart; a negative start counts as 0.
        return FindRowByPrefix(rows_, U16FromWide(find->lvfi.psz), static_cast<size_t>(std::max(find->iStart, 0)));
    }
    // Any change of item state updates the status and tells the selection callback.
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        UpdateStatus();
        if (selectionChanged_) selectionChanged_(*this);
        return 0;
    case LVN_COLUMNCLICK: {
        const auto* click = reinterpret_cast<const NMLISTVIEW*>(header);
        if (click->iSubItem < 0 || click->iSubItem >= static_cast<int>(kColumns.size())) return 0;
        const auto column = static_cast<TLocalSortColumn>(click->iSubItem);
        // Clicking the sorted column flips the direction; any other column starts ascending.
        sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
        sortColumn_ = column;
        // Refresh lists the place again and sorts it the new way, keeping the selection by name;
        // SetColumns then moves the arrow.
        Refresh();
        SetColumns();
        return 0;
    }
    case NM_DBLCLK: {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
        if (activate->iItem >= 0) OpenItem(activate->iItem);
        return 0;
    }
    case LVN_KEYDOWN: {
        const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
        switch (key->wVKey) {
        // Enter opens the focused item, Backspace goes up, F5 lists again and F2 starts renaming.
        case VK_RETURN: OpenItem(ListViewFocusedItem(list_)); break;
        case VK_BACK: GoUp(); break;
        case VK_F5: Refresh(); break;
        case VK_F2: {
            const int focused = ListViewFocusedItem(list_);
            if (focused >= 0) ListView_EditLabel(list_, focused);
            break;
        }
        default: break;
        }
        return 0;
    }
    // Returning TRUE cancels the edit before it starts.
    case LVN_BEGINLABELEDITW: {
        const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
        const auto index = static_cast<size_t>(info->item.iItem);
        // Only files and folders on disk can be renamed here.
        return info->item.iItem >= 0 && index < extras_.size() && extras_[index].fileSystem ? FALSE : TRUE;
    }
    case LVN_ENDLABELEDITW:
        // OnEndLabelEdit always answers false, so the list drops the typed text.
        return OnEndLabelEdit(reinterpret_cast<const NMLVDISPINFOW*>(header)) ? TRUE : FALSE;
    default:
        return 0;
    }
}

// GuardBoundary wraps the handling with the label "local list" and a fallback result of 0.
LRESULT CALLBACK TFrameExplorer::ListSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR) {
    return GuardBoundary("local list", LRESULT{0}, [&]() -> LRESULT {
        switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:  // a second click soon after the first comes as a double click
        case WM_RBUTTONDBLCLK:
            // Any click takes the focus, before the list starts tracking the mouse for a
            // drag. A click that comes soon after another one (in the double-click time,
            // even one into another window) arrives as a double click, which Wine's list
            // view handles without taking the focus.
            if (::GetFocus() != hwnd) ::SetFocus(hwnd);
            break;
        // Asking for all keys when the message is Enter keeps the dialog manager from taking the
        // key, so LVN_KEYDOWN sees it.
        case WM_GETDLGCODE:
            // Enter opens the focused item; it is no dialog's OK here.
            if (lParam && reinterpret_cast<const MSG*>(lParam)->message == WM_KEYDOWN &&
                reinterpret_cast<const MSG*>(lParam)->wParam == VK_RETURN) {
                return DLGC_WANTALLKEYS;
            }
            break;
        default:
            break;
        }
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    });
}

// data is the this pointer given to SetWindowSubclass in Create.
LRESULT CALLBACK TFrameExplorer::AddressEditSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                     DWORD_PTR data) {
    return GuardBoundary("address box", LRESULT{0}, [&]() -> LRESULT {
        auto* self = reinterpret_cast<TFrameExplorer*>(data);
        HWND combo = ::GetParent(hwnd);
        // The keys below are only handled while the list is closed; while it is open, the combo
        // box uses Enter and Esc for its list.
        const bool dropped = ::SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
        // A click soon after another arrives as a double click, which the edit control
        // takes without the focus.
        if (message == WM_LBUTTONDBLCLK && ::GetFocus() != hwnd) ::SetFocus(hwnd);
        if (message == WM_KEYDOWN && !dropped) {
            if (wParam == VK_RETURN) {
                ::PostMessageW(self->Handle(), WM_COMMAND, MAKEWPARAM(ID_LOCAL_ADDRESS_GO, 0), 0);
                return 0;
            }
            // Esc puts back the current place's text and selects all of it.
            if (wParam == VK_ESCAPE) {
                ::SetWindowTextW(self->address_, self->DisplayText().c_str());
                ::SendMessageW(self->address_, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
                return 0;
            }
            if (wParam == VK_F5) {
                self->Refresh();
                return 0;
            }
        }
        // The Enter and Esc characters that follow the keys would only beep.
        if (message == WM_CHAR && !dropped && (wParam == L'\r' || wParam == 27)) return 0;
        // Adding DLGC_WANTALLKEYS makes the dialog manager pass Enter and Esc to the edit instead
        // of treating them as default and cancel.
        if (message == WM_GETDLGCODE) return ::DefSubclassProc(hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    });
}
