/*
 * Shows the folders and objects of a connected phone through an OBEX client: a tool bar, a path
 * box with a predefined-folder button, an owner-data list, three transfer buttons in a column on
 * the left, and a status bar. Create builds the controls, picks the folder-browsing view and
 * leaves the pane disabled until Connected enables it, loads the service's view (columns, actions,
 * layout) and lists the current folder. Each command first checks Ready, then does its phone work
 * inside Run, which keeps running_ set while the task runs, either on the owner's runner or
 * inline. Results go to the owner's log callbacks, and a success usually ends in
 * DeviceRefreshExecute. That call reads a new listing into items_, and ShowListing sorts it into
 * order_ (row to item index), which the list reads row by row through LVN_GETDISPINFO. Downloads,
 * uploads, deletes and message pushes are handed to owner callbacks.
 */
#include "app/win/frame_remote_view_win.h"

#include <algorithm>
#include <array>
#include <cwchar>

#include "app/win/remote_view_dialogs_win.h"
#include "app/win/remote_view_ids.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "common/obex_stream.h"
#include "ui/dpi.h"
#include "ui/toolbar_images.h"
#include "ui/list_view.h"
#include "ui/wide_text.h"

namespace {

// Sizes at 96 DPI.
constexpr int kCentreColumnWidth = 84;
constexpr int kCentreButtonHeight = 25;
constexpr int kGap = 4;
// Widths of the three status panels at 96 DPI; ApplyDpi adds them up into right edges and then
// makes the last edge -1.
constexpr std::array<int, 3> kStatusPanelWidths = {80, 120, 50};

// One tool bar button: `image` counts from the start of whichever picture set `viewImage` chooses,
// and `hint` is both the button's text and its tool tip.
struct TToolButton {
    UINT command;
    int image;        // index in the standard pictures; < 0: a separator
    bool viewImage;   // from the view pictures rather than the standard ones
    BYTE style;
    const wchar_t* hint;
};
// The array order is the button order on the bar; separators carry no command or picture, and only
// the two view and capability entries are drop-downs.
constexpr std::array<TToolButton, 13> kToolButtons = {{
    {ID_RV_REFRESH, STD_REDOW, false, BTNS_BUTTON, TrLater(L"Refresh folder listing")},
    {ID_RV_ROOT, VIEW_NETCONNECT, true, BTNS_BUTTON, TrLater(L"Change folder to root")},
    {ID_RV_PARENT, VIEW_PARENTFOLDER, true, BTNS_BUTTON, TrLater(L"Change folder to parent")},
    {ID_RV_CHANGE_FOLDER, STD_FILEOPEN, false, BTNS_BUTTON, TrLater(L"Change folder")},
    {ID_RV_CREATE_FOLDER, VIEW_NEWFOLDER, true, BTNS_BUTTON, TrLater(L"Create folder")},
    {0, -1, false, BTNS_SEP, nullptr},
    {ID_RV_DELETE, STD_DELETE, false, BTNS_BUTTON, TrLater(L"Delete")},
    {ID_RV_COPY, STD_COPY, false, BTNS_BUTTON, TrLater(L"Copy to another folder")},
    {ID_RV_MOVE, STD_CUT, false, BTNS_BUTTON, TrLater(L"Move / Rename")},
    {ID_RV_PUSH_MESSAGE, STD_FILENEW, false, BTNS_BUTTON, TrLater(L"Send message")},
    {0, -1, false, BTNS_SEP, nullptr},
    {ID_RV_VIEW_STYLE, VIEW_DETAILS, true, BTNS_WHOLEDROPDOWN, TrLater(L"View")},
    {ID_RV_CAPABILITY, STD_PROPERTIES, false, BTNS_DROPDOWN, TrLater(L"Show device capability object")},
}};

// Ties a View menu command to the pane's style and the list view mode that draws it.
struct TViewCommand {
    UINT command;
    TRemoteViewStyle style;
    DWORD listView;
};
constexpr std::array<TViewCommand, 5> kViewCommands = {{
    {ID_RV_VIEW_ICONS, RemoteViewStyle_Icons, LV_VIEW_ICON},
    {ID_RV_VIEW_SMALL_ICONS, RemoteViewStyle_SmallIcons, LV_VIEW_SMALLICON},
    {ID_RV_VIEW_LIST, RemoteViewStyle_List, LV_VIEW_LIST},
    {ID_RV_VIEW_DETAILS, RemoteViewStyle_Details, LV_VIEW_DETAILS},
    {ID_RV_VIEW_TILES, RemoteViewStyle_Tiles, LV_VIEW_TILE},
}};

// Allocates one extra character for the terminator GetWindowTextW writes, then trims to the
// reported length, so an empty window gives an empty string.
std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Replaces only the first occurrence of `mark`, and returns the text unchanged when the mark is
// absent; e.g. "Create folder %s..." with "Pics" gives "Create folder Pics...".
std::wstring Replaced(std::wstring text, const wchar_t* mark, const std::wstring& value) {
    const size_t at = text.find(mark);
    if (at != std::wstring::npos) text.replace(at, std::wcslen(mark), value);
    return text;
}

// True only for a path that exists and is a directory; an empty path is refused before the file
// system is asked.
bool IsFileSystemFolder(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Appends a backslash only when one is missing: "C:\Data" becomes "C:\Data\", and an empty path
// stays empty.
std::wstring WithBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

}  // namespace

// folder_ walks the phone through the same client the pane uses; handlers are registered here so
// the map is ready before the window exists.
TFrameRemoteView::TFrameRemoteView(HINSTANCE instance, TOBEXClient& client, const TSettings& settings)
    : instance_(instance), client_(client), settings_(settings), folder_(client) {
    RegisterHandlers();
}

// Removes the subclass CreateChildren installed with id 1.
TFrameRemoteView::~TFrameRemoteView() {
    if (pathBox_) ::RemoveWindowSubclass(pathBox_, &TFrameRemoteView::PathBoxProcedure, 1);
}

void TFrameRemoteView::RegisterHandlers() {
    TMessageMap& map = Messages();
    map.OnMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        Layout();
        return LRESULT{0};
    });
    map.OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) { return OnNotify(l); });
    map.OnCommand(ID_RV_REFRESH, [this](UINT) { DeviceRefreshExecute(); });
    map.OnCommand(ID_RV_ROOT, [this](UINT) { OnRoot(); });
    map.OnCommand(ID_RV_PARENT, [this](UINT) { OnParent(); });
    map.OnCommand(ID_RV_CHANGE_FOLDER, [this](UINT) { OnChangeFolder(); });
    map.OnCommand(ID_RV_CREATE_FOLDER, [this](UINT) { OnCreateFolder(); });
    map.OnCommand(ID_RV_DELETE, [this](UINT) { OnDelete(); });
    map.OnCommand(ID_RV_COPY, [this](UINT) { OnCopyOrMove(false); });
    map.OnCommand(ID_RV_MOVE, [this](UINT) { OnCopyOrMove(true); });
    map.OnCommand(ID_RV_PUSH_MESSAGE, [this](UINT) { OnPushMessage(); });
    map.OnCommand(ID_RV_CAPABILITY, [this](UINT) { OnCapability(); });
    map.OnCommand(ID_RV_CAPABILITY_OBJECT, [this](UINT) { OnCapability(); });
    map.OnCommand(ID_RV_DEVICE_INFO, [this](UINT) { OnDeviceInfo(); });
    // The view button drops its menu wherever it is clicked; from the keyboard too.
    map.OnCommand(ID_RV_VIEW_STYLE, [this](UINT) {
        // A notification with only iItem set is enough, because OnToolDropDown reads nothing else
        // from it.
        NMTOOLBARW dropDown{};
        dropDown.iItem = ID_RV_VIEW_STYLE;
        OnToolDropDown(&dropDown);
    });
    // Each view command gets its own handler, and each one keeps its own copy of the style.
    for (const TViewCommand& view : kViewCommands) {
        map.OnCommand(view.command, [this, style = view.style](UINT) { SetViewStyle(style); });
    }
    // The buttons act only on BN_CLICKED, not on other button notifications.
    map.OnCommand(IDC_RV_PREDEFINED, [this](UINT code) {
        if (code == BN_CLICKED) OnPredefinedFolders();
    });
    map.OnCommand(IDC_RV_GET, [this](UINT code) {
        if (code == BN_CLICKED) OnGet();
    });
    map.OnCommand(IDC_RV_PUT, [this](UINT code) {
        if (code == BN_CLICKED) OnPut();
    });
    map.OnCommand(IDC_RV_GET_A_FILE, [this](UINT code) {
        if (code == BN_CLICKED) OnGetAFile();
    });
    // Commands of the predefined-folder popup: id ID_RV_FOLDER_FIRST + i opens menuFolders_[i]
    // from the root, e.g. FIRST + 2 opens the third entry; an id past the entries filled by the
    // last popup is ignored.
    map.OnMessage(WM_COMMAND, [this](WPARAM w, LPARAM) {
        const UINT id = LOWORD(w);
        if (id >= ID_RV_FOLDER_FIRST && id <= ID_RV_FOLDER_LAST) {
            const size_t index = id - ID_RV_FOLDER_FIRST;
            if (index < menuFolders_.size()) DeviceChangeFolderFromRoot(menuFolders_[index]);
        }
        return LRESULT{0};
    });
}

// The window starts with an empty rectangle and WS_DISABLED: Layout places it on WM_SIZE, and the
// pane stays disabled until Connected.
bool TFrameRemoteView::Create(HWND parent, UINT id) {
    if (!RegisterWindowClass(instance_, kRemoteViewClass, nullptr, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) {
        return false;
    }
    const RECT none{0, 0, 0, 0};
    if (!CreateWindowOf(instance_, kRemoteViewClass, L"Phone", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_DISABLED,
                        WS_EX_CONTROLPARENT, none, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)))) {
        return false;
    }
    // The DPI must be known before CreateChildren, which loads the tool bar pictures at dpi_.
    dpi_ = WindowDpi(Handle());
    CreateChildren();
    // Fails when any of the four controls that Layout and the listing depend on is missing.
    if (!toolBar_ || !pathBox_ || !list_ || !statusBar_) return false;
    // Starts in the folder-browsing view; Disconnected then empties the list and disables the pane
    // until a phone connects.
    InitServiceView(OBEXService_FolderBrowsing);
    Disconnected();
    return true;
}

void TFrameRemoteView::CreateChildren() {
    HWND self = Handle();
    auto idOf = [](UINT value) { return reinterpret_cast<HMENU>(static_cast<UINT_PTR>(value)); };
    // Created in the tab order: tool bar, path box, folder button, list, transfer buttons.
    toolBar_ = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                                     CCS_NOPARENTALIGN | CCS_NORESIZE,
                                 0, 0, 0, 0, self, idOf(IDC_RV_TOOLBAR), instance_, nullptr);
    if (toolBar_) {
        ::SendMessageW(toolBar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        // The hints are the buttons' texts, shown as tool tips only.
        ::SendMessageW(toolBar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_DRAWDDARROWS);
        // Returns the first picture index of each requested set, in the order asked: standard
        // first, view second.
        const auto bases = LoadCommonToolBarImages(
            toolBar_, dpi_, {TCommonToolBarImages::Standard, TCommonToolBarImages::View}, toolBarImages_);
        const int standardBase = bases[0];
        const int viewBase = bases[1];
        // Value-initialised, so separators keep zero in every field but their style.
        std::array<TBBUTTON, kToolButtons.size()> buttons{};
        for (size_t i = 0; i < kToolButtons.size(); ++i) {
            const TToolButton& source = kToolButtons[i];
            TBBUTTON& button = buttons[i];
            button.fsStyle = source.style;
            if (source.style == BTNS_SEP) continue;
            // A picture's final index is its set's base plus its place in the set; e.g.
            // VIEW_PARENTFOLDER lands at viewBase + VIEW_PARENTFOLDER.
            button.iBitmap = (source.viewImage ? viewBase : standardBase) + source.image;
            button.idCommand = static_cast<int>(source.command);
            button.fsState = 0;
            button.iString = reinterpret_cast<INT_PTR>(Tr(source.hint));
        }
        ::SendMessageW(toolBar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    }
    pathBox_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                 0, 0, 0, 0, self, idOf(IDC_RV_PATH), instance_, nullptr);
    // The path box gets `this` as its subclass data, so PathBoxProcedure can route Enter to
    // OnPathEnter.
    if (pathBox_) ::SetWindowSubclass(pathBox_, &TFrameRemoteView::PathBoxProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
    predefinedButton_ = ::CreateWindowExW(0, WC_BUTTONW, L"...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                                          0, 0, 0, self, idOf(IDC_RV_PREDEFINED), instance_, nullptr);
    // Owner data: the list holds no items of its own; its count comes from ListViewSetVirtualCount
    // and its texts and pictures from OnGetDisplayInfo. Shared image lists are not destroyed with
    // the list, so icons_ keeps ownership of them.
    list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"Phone",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA |
                                  LVS_SHAREIMAGELISTS | LVS_AUTOARRANGE,
                              0, 0, 0, 0, self, idOf(IDC_REMOTE_LIST), instance_, nullptr);
    if (list_) {
        ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP |
                                                     LVS_EX_LABELTIP);
    }
    getButton_ = ::CreateWindowExW(0, WC_BUTTONW, L"&Get", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                   0, self, idOf(IDC_RV_GET), instance_, nullptr);
    putButton_ = ::CreateWindowExW(0, WC_BUTTONW, L"&Put", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0,
                                   0, self, idOf(IDC_RV_PUT), instance_, nullptr);
    getAFileButton_ = ::CreateWindowExW(0, WC_BUTTONW, L"Get &a file", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                        0, 0, 0, 0, self, idOf(IDC_RV_GET_A_FILE), instance_, nullptr);
    // The status bar neither aligns to nor sizes itself to the parent, so Layout can put it under
    // the list on the right side only.
    statusBar_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE,
                                   0, 0, 0, 0, self, idOf(IDC_RV_STATUS), instance_, nullptr);
    // The folder button's hint.
    toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, self, nullptr, instance_, nullptr);
    // Puts the translated texts and the tool tip in place once the controls exist.
    Retranslate();
}

// Can run again after a language change: it rewrites every button text, the transfer captions, the
// tool tip and the phrase set the listing uses.
void TFrameRemoteView::Retranslate() {
    for (const TToolButton& button : kToolButtons) {
        if (button.style == BTNS_SEP) continue;
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<wchar_t*>(Tr(button.hint));
        ::SendMessageW(toolBar_, TB_SETBUTTONINFOW, button.command, reinterpret_cast<LPARAM>(&info));
    }
    ::SetWindowTextW(getButton_, Tr(L"&Get"));
    ::SetWindowTextW(putButton_, Tr(L"&Put"));
    ::SetWindowTextW(getAFileButton_, Tr(L"Get &a file"));
    if (toolTip_) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        // The tool is the folder button itself, and the tool tip subclasses it to see the mouse;
        // deleting before adding keeps a single tool across repeated calls.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = Handle();
        tool.uId = reinterpret_cast<UINT_PTR>(predefinedButton_);
        tool.lpszText = const_cast<wchar_t*>(Tr(L"Go to predefined folder"));
        ::SendMessageW(toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // texts_ holds UTF-16 copies of the phrases the listing and status helpers format; their "%d"
    // and "%s" marks are kept for those helpers.
    texts_.ParentFolder = U16FromWide(Tr(L"Parent Folder"));
    texts_.Folder = U16FromWide(Tr(L"Folder"));
    texts_.File = U16FromWide(Tr(L"File"));
    texts_.FileSuffix = U16FromWide(Tr(std::wstring(L" file")));
    texts_.KiloBytes = U16FromWide(Tr(L"%d KB"));
    texts_.Objects = U16FromWide(Tr(L"%d objects"));
    texts_.ObjectsSelected = U16FromWide(Tr(L"%d objects selected"));
    texts_.DeleteOne = U16FromWide(Tr(L"Are you sure you want to delete %s?"));
    texts_.DeleteMany = U16FromWide(Tr(L"Are you sure you want to delete these %d items?"));
    texts_.MessageHandle = U16FromWide(Tr(L"Message handle %s"));
    // Columns are rebuilt only once they exist; during CreateChildren there are none yet, and
    // InitServiceView creates them later.
    if (list_ && ListViewColumnCount(list_) > 0) SetColumns();
    UpdateStatus();
}

// Applies a new DPI: sends the font to every control, rebuilds the icon and tool bar picture lists
// at the new sizes, rebuilds the columns, sets the status panel edges and places the controls
// again.
void TFrameRemoteView::ApplyDpi(UINT dpi, HFONT font) {
    dpi_ = dpi;
    for (HWND control : {toolBar_, pathBox_, predefinedButton_, list_, statusBar_, getButton_, putButton_, getAFileButton_}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // New icon sizes: the lists are made again, and every type asked again, once
    // there is a phone to show (the shell is not asked while nobody needs it).
    icons_.reset();
    if (connected_) EnsureIcons();
    if (toolBar_) {
        LoadCommonToolBarImages(toolBar_, dpi, {TCommonToolBarImages::Standard, TCommonToolBarImages::View},
                                toolBarImages_);
    }
    SetColumns();
    // Edges accumulate the scaled widths: at 96 DPI they are 80, 200 and 250, and the last is then
    // replaced by -1, so the panels span 0-80, 80-200 and 200 to the right end.
    std::array<int, kStatusPanelWidths.size()> edges{};
    int right = 0;
    for (size_t i = 0; i < kStatusPanelWidths.size(); ++i) {
        right += ScaleForDpi(kStatusPanelWidths[i], dpi);
        edges[i] = right;
    }
    edges.back() = -1;   // the focused item's text takes the rest
    ::SendMessageW(statusBar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    Layout();
}

// Builds the icon lists only on first need, with a small size of 16 and a large size of 32 scaled
// from 96 DPI, and hands them to the list.
void TFrameRemoteView::EnsureIcons() {
    if (icons_) return;
    icons_ = std::make_unique<TFileTypeIcons>(ScaleForDpi(16, dpi_), ScaleForDpi(32, dpi_));
    ApplyImageLists();
}

// Does nothing until the icons exist; it is called again when the service view changes, because
// the view's layout decides whether the list has a small image list at all.
void TFrameRemoteView::ApplyImageLists() {
    if (!icons_) return;
    // Messages have no pictures: without a small list the rows keep no empty slot for one.
    ListView_SetImageList(list_, view_.Layout == TPhoneFolderLayout::Messages ? nullptr : icons_->SmallImages(),
                          LVSIL_SMALL);
    ListView_SetImageList(list_, icons_->LargeImages(), LVSIL_NORMAL);
}

// Splits the client area into a left column holding the three transfer buttons and a right part
// stacking the tool bar, the path row, the list and the status bar.
void TFrameRemoteView::Layout() {
    if (!Handle() || !toolBar_) return;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int gap = ScaleForDpi(kGap, dpi_);
    const int column = ScaleForDpi(kCentreColumnWidth, dpi_);
    const int left = client.left + column;
    const int width = std::max(0, static_cast<int>(client.right) - left);

    // The transfer buttons stand one under the other in the middle of the column.
    const int buttonHeight = ScaleForDpi(kCentreButtonHeight, dpi_);
    // The buttons fill the column less one gap on each side.
    const int buttonWidth = column - gap * 2;
    // Centres three buttons and the two gaps between them; e.g. at 96 DPI with a client height of
    // 400: (400 - 83) / 2 = 158, so the buttons start at 158, 187 and 216. A client shorter than
    // the stack starts them at 0.
    int y = std::max(0, (static_cast<int>(client.bottom) - (buttonHeight * 3 + gap * 2)) / 2);
    for (HWND button : {getButton_, putButton_, getAFileButton_}) {
        ::SetWindowPos(button, nullptr, client.left + gap, y, buttonWidth, buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        y += buttonHeight + gap;
    }

    // TB_GETBUTTONSIZE packs the height in the high word; two scaled pixels are added below the
    // buttons.
    const DWORD buttonSize = static_cast<DWORD>(::SendMessageW(toolBar_, TB_GETBUTTONSIZE, 0, 0));
    const int toolHeight = HIWORD(buttonSize) + ScaleForDpi(2, dpi_);
    ::SetWindowPos(toolBar_, nullptr, left, 0, width, toolHeight, SWP_NOZORDER | SWP_NOACTIVATE);

    // The row height comes from the path box's own font; the DC's font is restored before release,
    // and without a set font the DC's default font is measured.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(pathBox_, WM_GETFONT, 0, 0));
    TEXTMETRICW metrics{};
    HDC dc = ::GetDC(pathBox_);
    HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    ::GetTextMetricsW(dc, &metrics);
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(pathBox_, dc);
    const int rowHeight = metrics.tmHeight + ScaleForDpi(8, dpi_);
    // The path box leaves room on its right for a square button whose side is the row height, plus
    // half a gap between the two.
    const int pathTop = toolHeight + gap / 2;
    ::SetWindowPos(pathBox_, nullptr, left, pathTop, std::max(0, width - rowHeight - gap / 2), rowHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(predefinedButton_, nullptr, left + width - rowHeight, pathTop, rowHeight, rowHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);

    // The status bar uses the same height formula and sits at the bottom of the client area.
    const int statusHeight = metrics.tmHeight + ScaleForDpi(8, dpi_);
    const int statusTop = static_cast<int>(client.bottom) - statusHeight;
    ::SetWindowPos(statusBar_, nullptr, left, statusTop, width, statusHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // The list fills the space between the path row and the status bar, and its height is clamped
    // at zero when the pane is too short.
    const int listTop = pathTop + rowHeight + gap / 2;
    ::SetWindowPos(list_, nullptr, left, listTop, width, std::max(0, statusTop - listTop), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Alt+G, Alt+P and Alt+A click the matching transfer button; returning true keeps the keystroke
// from going any further. Nothing is consumed while disconnected, or when the button is disabled
// or the pane is hidden.
bool TFrameRemoteView::PreTranslate(const MSG& message) {
    if (message.message != WM_SYSKEYDOWN || !connected_) return false;
    HWND button = nullptr;
    switch (message.wParam) {
    case 'G': button = getButton_; break;
    case 'P': button = putButton_; break;
    case 'A': button = getAFileButton_; break;
    default: return false;
    }
    if (!::IsWindowEnabled(button) || !::IsWindowVisible(Handle())) return false;
    ::SendMessageW(button, BM_CLICK, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Service, connection and listing.

void TFrameRemoteView::SetColumns() {
    // Drawing is off while every column is deleted and the view's columns are added, with
    // translated captions and scaled widths, so the header does not flicker.
    if (!list_) return;
    ::SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    while (ListViewColumnCount(list_) > 0) ListView_DeleteColumn(list_, 0);
    for (const TRemoteColumn& column : view_.Columns) {
        const std::wstring caption = WideFromU16(column.Caption);
        ListViewAddColumn(list_, Tr(caption), ScaleForDpi(column.Width, dpi_), column.RightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
    // Tiles show the name and the first detail lines.
    LVTILEVIEWINFO tiles{};
    tiles.cbSize = sizeof(tiles);
    tiles.dwMask = LVTVIM_COLUMNS;
    tiles.cLines = view_.TileLines;
    ListView_SetTileViewInfo(list_, &tiles);
    ::SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    // New header items carry no arrows, so the sort arrow is put back after each rebuild.
    UpdateSortArrows();
}

// The free function ::InitServiceView describes the service. The image lists are applied before
// the columns because the layout decides the small list, and the actions are updated last because
// they read view_.Actions.
void TFrameRemoteView::InitServiceView(TOBEXService service) {
    service_ = service;
    view_ = ::InitServiceView(service);
    // A sort column the new view lacks becomes -1, meaning no sort column.
    if (sortColumn_ >= static_cast<int>(view_.Columns.size())) sortColumn_ = -1;
    ApplyImageLists();
    SetColumns();
    UpdateActions();
}

// The icons come first so that the first listing already has pictures, and the pane is enabled
// before the list inside it; the refresh then lists the current folder.
void TFrameRemoteView::Connected(TOBEXService service) {
    connected_ = true;
    EnsureIcons();
    ::EnableWindow(Handle(), TRUE);
    ::EnableWindow(list_, TRUE);
    InitServiceView(service);
    DeviceRefreshExecute();
}

// Clears both the items and the row order and sets the count to zero, so RecordAt finds no row and
// the list draws nothing from the old phone.
void TFrameRemoteView::Disconnected() {
    connected_ = false;
    items_.clear();
    order_.clear();
    ListViewSetVirtualCount(list_, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
    ::SetWindowTextW(pathBox_, L"");
    ::EnableWindow(list_, FALSE);
    UpdateActions();
    UpdateStatus();
    // A focused child of a disabled pane would keep the keys: give the focus back.
    HWND focus = ::GetFocus();
    // The focus is handed to the parent while the pane is still enabled, before EnableWindow
    // disables it.
    if (focus && (focus == Handle() || ::IsChild(Handle(), focus))) ::SetFocus(::GetParent(Handle()));
    ::EnableWindow(Handle(), FALSE);
}

// Refuses while the owner reports a transfer, while a Run is in progress (running_), and while the
// client is disconnected or busy; a command that arrives while a task runs therefore does nothing.
bool TFrameRemoteView::Ready() const {
    if (callbacks_.IsTransferBusy && callbacks_.IsTransferBusy()) return false;
    return connected_ && !running_ && client_.IsConnected() && !client_.IsBusy();
}

std::wstring TFrameRemoteView::CurrentLocalFolder() const {
    // The owner's current folder wins; localFolder_ is used only when no callback is set.
    return callbacks_.LocalFolder ? callbacks_.LocalFolder() : localFolder_;
}

// running_ stays set for the whole task, and the owner's runner is used when one is set, otherwise
// the task runs inline.
OBEXResult TFrameRemoteView::Run(const std::function<OBEXResult()>& task) {
    running_ = true;
    const OBEXResult result = runner_ ? runner_(task) : task();
    running_ = false;
    return result;
}

// Logging is optional: each of these two does nothing without its callback.
void TFrameRemoteView::Log(const std::wstring& text) const {
    if (callbacks_.OnLogText) callbacks_.OnLogText(text);
}

void TFrameRemoteView::LogResult(OBEXResult result) const {
    if (callbacks_.OnLogResult) callbacks_.OnLogResult(result);
}

void TFrameRemoteView::ShowPathBox() {
    ::SetWindowTextW(pathBox_, WideFromU16(folder_.Path()).c_str());
}

// The path box shows the target folder before the read. Clearing the order and the count first
// means that, during the read, RecordAt answers null for every row and the list shows nothing
// stale.
void TFrameRemoteView::DeviceRefreshExecute() {
    // Services without folders (Object Push, IrMC ...) have nothing to list.
    if (!Ready() || !view_.Actions.Refresh) return;
    ShowPathBox();
    Log(Tr(L"Get folder listing..."));
    order_.clear();
    ListViewSetVirtualCount(list_, 0);
    ::SendMessageW(statusBar_, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(L""));
    // Read into a listing of its own: the window keeps drawing (and may sort) the
    // one it has while the worker fills this one.
    TFolderListItemArray fresh;
    // `fresh` is captured by reference, and Run returns only once the task has returned.
    const OBEXResult result = Run([this, &fresh] { return GetFolderListing(client_, fresh); });
    LogResult(result);
    // The log may have ended the session (a lost link): nothing more to show then.
    if (!connected_) return;
    // The new listing replaces the old one even when the read failed; what is shown is whatever
    // `fresh` holds.
    items_ = std::move(fresh);
    ShowListing();
}

// order_ is a permutation of indices into items_ in display order. The selection is cleared and
// the first row gets the focus, so the status shows the first record.
void TFrameRemoteView::ShowListing() {
    order_ = SortedRemoteOrder(items_, view_.Layout, sortColumn_, sortDescending_);
    // Rows are drawn on demand: a long listing costs its sorting only.
    ListViewSetVirtualCount(list_, static_cast<int>(order_.size()));
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (!order_.empty()) {
        ListView_SetItemState(list_, 0, LVIS_FOCUSED, LVIS_FOCUSED);
        ListView_EnsureVisible(list_, 0, FALSE);
    }
    ::InvalidateRect(list_, nullptr, TRUE);
    UpdateStatus();
    UpdateActions();
}

// Maps a list row to its record through order_; a row outside the order, such as -1, or an index
// outside items_ gives null.
const TFolderListItem* TFrameRemoteView::RecordAt(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= order_.size()) return nullptr;
    const size_t index = order_[static_cast<size_t>(row)];
    return index < items_.size() ? &items_[index] : nullptr;
}

const TFolderListItem* TFrameRemoteView::FocusedRecord() const { return RecordAt(ListViewFocusedItem(list_)); }

// Copies the selected records in row order, leaving out the parent-folder row; the copies outlive
// a refresh that replaces items_.
std::vector<TFolderListItem> TFrameRemoteView::SelectedRecords() const {
    std::vector<TFolderListItem> selection;
    int row = -1;
    while ((row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) >= 0) {
        const TFolderListItem* record = RecordAt(row);
        if (record && record->Kind != fikParentFolder) selection.push_back(*record);
    }
    return selection;
}

// Folders use the folder picture, and parent rows and messages none; phonebook entries all take
// the picture the system gives a ".vcf" name, and other items the picture for their own name, e.g.
// "song.mp3". Before the icons exist, the generic file picture is used.
int TFrameRemoteView::ImageOf(const TFolderListItem& item) const {
    switch (item.Kind) {
    case fikFolder: return TFileTypeIcons::kFolderImage;
    case fikParentFolder:
    case fikMessage: return I_IMAGENONE;
    case fikPhonebookObject:
    case fikVCardEntry: return icons_ ? icons_->ImageIndex(L"0.vcf") : TFileTypeIcons::kFileImage;
    default: return icons_ ? icons_->ImageIndex(WideFromU16(item.Name)) : TFileTypeIcons::kFileImage;
    }
}

void TFrameRemoteView::OnGetDisplayInfo(NMLVDISPINFOW* info) const {
    LVITEMW& item = info->item;
    const TFolderListItem* record = RecordAt(item.iItem);
    if (!record) return;
    // Text is filled only when asked for and a buffer is given; iSubItem is the column index, and
    // the details flag changes how sizes read (see SetViewStyle).
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText && item.cchTextMax > 0) {
        std::u16string text = RemoteItemText(*record, view_.Layout, static_cast<size_t>(item.iSubItem),
                                             style_ == RemoteViewStyle_Details, texts_);
        // A file without a type from the phone shows the type the system gives its name.
        if (view_.Layout == TPhoneFolderLayout::Files && item.iSubItem == 2 && record->Kind == fikFile &&
            record->Type.empty() && icons_) {
            const std::wstring shellType = icons_->TypeName(WideFromU16(record->Name));
            if (!shellType.empty()) text = U16FromWide(shellType);
        }
        const std::wstring wide = WideFromU16(text);
        // The text is cut to the list's buffer rather than overrunning it.
        wcsncpy_s(item.pszText, static_cast<size_t>(item.cchTextMax), wide.c_str(), _TRUNCATE);
    }
    if ((item.mask & LVIF_IMAGE) != 0) item.iImage = ImageOf(*record);
    // Tiles list columns 1 onward, never more than TileLines or the room given; e.g. TileLines 2
    // with room for 3 gives columns 1 and 2 and sets cColumns to 2.
    if ((item.mask & LVIF_COLUMNS) != 0 && item.puColumns) {
        const UINT lines = std::min<UINT>(item.cColumns, static_cast<UINT>(view_.TileLines));
        for (UINT i = 0; i < lines; ++i) item.puColumns[i] = i + 1;
        item.cColumns = lines;
    }
}

// Panel 0 counts the rows, panel 1 the selected rows, and panel 2 describes the focused record;
// while disconnected all three are blanked.
void TFrameRemoteView::UpdateStatus() {
    auto setPanel = [this](int panel, const std::wstring& text) {
        ::SendMessageW(statusBar_, SB_SETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text.c_str()));
    };
    if (!connected_) {
        for (int panel = 0; panel < 3; ++panel) setPanel(panel, std::wstring());
        return;
    }
    setPanel(0, WideFromU16(RemoteCountText(texts_.Objects, order_.size())));
    setPanel(1, WideFromU16(RemoteCountText(texts_.ObjectsSelected, static_cast<size_t>(ListView_GetSelectedCount(list_)))));
    const TFolderListItem* focused = FocusedRecord();
    setPanel(2, focused ? WideFromU16(RemoteFocusText(*focused, view_.Layout)) : std::wstring());
}

// Each control is enabled from the connection, the view's action flags, the selection and whether
// the owner set the callback that the command needs.
void TFrameRemoteView::UpdateActions() {
    const TRemoteViewActions& actions = view_.Actions;
    const bool on = connected_;
    // Whether anything but the parent folder is selected: the first such row answers,
    // so a selection of thousands costs no more than one.
    bool objectSelected = false;
    for (int row = -1; on && (row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) >= 0;) {
        const TFolderListItem* record = RecordAt(row);
        if (record && record->Kind != fikParentFolder) {
            objectSelected = true;
            break;
        }
    }
    const TFolderListItem* focused = on ? FocusedRecord() : nullptr;
    const bool focusedObject = focused && focused->Kind != fikParentFolder;
    auto enable = [this](UINT command, bool enabled) {
        ::SendMessageW(toolBar_, TB_ENABLEBUTTON, command, MAKELPARAM(enabled ? TRUE : FALSE, 0));
    };
    enable(ID_RV_REFRESH, on && actions.Refresh);
    enable(ID_RV_ROOT, on && actions.Root);
    enable(ID_RV_PARENT, on && actions.Parent);
    enable(ID_RV_CHANGE_FOLDER, on && actions.ChangeFolder);
    enable(ID_RV_CREATE_FOLDER, on && actions.CreateFolder);
    enable(ID_RV_DELETE, on && actions.Delete && objectSelected && callbacks_.OnDelete != nullptr);
    enable(ID_RV_COPY, on && actions.CopyMove && focusedObject);
    enable(ID_RV_MOVE, on && actions.CopyMove && focusedObject);
    enable(ID_RV_PUSH_MESSAGE, on && actions.PushMessage && callbacks_.OnPushMessage != nullptr);
    enable(ID_RV_VIEW_STYLE, on && actions.ViewStyle);
    // The capability button only needs a connection, whatever the service.
    enable(ID_RV_CAPABILITY, on);
    ::EnableWindow(pathBox_, on && actions.PathBox);
    ::EnableWindow(predefinedButton_, on && actions.Root);
    ::EnableWindow(getButton_, on && actions.Refresh && objectSelected && callbacks_.OnDownload != nullptr);
    ::EnableWindow(putButton_, on && callbacks_.OnUpload != nullptr);
    ::EnableWindow(getAFileButton_, on && callbacks_.OnGetAFile != nullptr);
}

// ---------------------------------------------------------------------------
// View style and sorting.

void TFrameRemoteView::ApplyViewSettings(int32_t style, int32_t sortColumn, int32_t sortDirection) {
    SetViewStyle(RemoteViewStyleFromSetting(style));
    sortColumn_ = sortColumn >= 0 && sortColumn < static_cast<int32_t>(view_.Columns.size()) ? sortColumn : -1;
    sortDescending_ = sortDirection != 0;
    UpdateSortArrows();
}

// Records the style, switches the list to the matching mode, and makes the list measure and lay
// out its rows again.
void TFrameRemoteView::SetViewStyle(TRemoteViewStyle style) {
    style_ = style;
    for (const TViewCommand& view : kViewCommands) {
        if (view.style != style) continue;
        // A list without tiles (older common controls) shows large icons instead.
        if (static_cast<int>(ListView_SetView(list_, view.listView)) == -1 && view.listView == LV_VIEW_TILE) {
            ListView_SetView(list_, LV_VIEW_ICON);
        }
    }
    // The rows are placed anew for the new item size; sizes read "KB" outside the
    // details view.
    ::SendMessageW(list_, LVM_SETITEMCOUNT, order_.size(), 0);
    ListView_Arrange(list_, LVA_DEFAULT);
    ::InvalidateRect(list_, nullptr, TRUE);
}

// Sorts again without reading the phone. The focused record is found by its position in items_,
// which sorting does not move; e.g. with the focused item at index 5, if order_[3] becomes 5, row
// 3 gets the focus and the selection. Any other selection is dropped.
void TFrameRemoteView::SortBy(int column, bool descending) {
    sortColumn_ = column;
    sortDescending_ = descending;
    UpdateSortArrows();
    // The focused record keeps the focus in its new row.
    const TFolderListItem* focused = FocusedRecord();
    // SIZE_MAX matches no index, so with no focused row nothing is selected after the sort.
    const size_t focusedIndex = focused ? static_cast<size_t>(focused - items_.data()) : SIZE_MAX;
    order_ = SortedRemoteOrder(items_, view_.Layout, sortColumn_, sortDescending_);
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (size_t row = 0; row < order_.size(); ++row) {
        if (order_[row] != focusedIndex) continue;
        ListView_SetItemState(list_, static_cast<int>(row), LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        ListView_EnsureVisible(list_, static_cast<int>(row), FALSE);
        break;
    }
    ::InvalidateRect(list_, nullptr, TRUE);
    UpdateStatus();
}

// Clears both arrow flags on every header item and sets one on sortColumn_; a sort column of -1
// matches no item, so no arrow is shown.
void TFrameRemoteView::UpdateSortArrows() {
    HWND header = ListView_GetHeader(list_);
    if (!header) return;
    const int count = Header_GetItemCount(header);
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, i, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == sortColumn_) item.fmt |= sortDescending_ ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, i, &item);
    }
}

// ---------------------------------------------------------------------------
// Notifications and keys.

LRESULT TFrameRemoteView::OnNotify(LPARAM lParam) {
    // Routes list notifications to OnListNotify and tool bar drop-downs to OnToolDropDown;
    // anything else returns 0.
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom == list_) return OnListNotify(header);
    if (header->hwndFrom == toolBar_ && header->code == TBN_DROPDOWN) {
        OnToolDropDown(reinterpret_cast<NMTOOLBARW*>(lParam));
        // TBDDRET_DEFAULT tells the tool bar the drop-down was handled.
        return TBDDRET_DEFAULT;
    }
    return 0;
}

LRESULT TFrameRemoteView::OnListNotify(NMHDR* header) {
    switch (header->code) {
    case LVN_GETDISPINFOW:
        OnGetDisplayInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
        return 0;
    case LVN_ODFINDITEMW: {
        // Typing the start of a name finds the row.
        auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
        // A find request without a string or a prefix flag, or with no string, reports no match
        // (-1).
        if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) == 0 || !find->lvfi.psz) return -1;
        const std::u16string wanted = U16FromWide(find->lvfi.psz);
        const size_t count = order_.size();
        for (size_t step = 0; step < count; ++step) {
            // The search wraps around from iStart; e.g. with 10 rows and iStart 8 it tries rows 8,
            // 9, 0 and on to 7. Only the name column's first characters are compared, ignoring
            // case.
            const size_t row = (static_cast<size_t>(std::max(0, find->iStart)) + step) % count;
            const std::u16string text = RemoteItemText(*RecordAt(static_cast<int>(row)), view_.Layout, 0, true, texts_);
            // A name shorter than the typed text cannot match it.
            if (text.size() < wanted.size()) continue;
            if (::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, WideFromU16(text.substr(0, wanted.size())).c_str(),
                                 static_cast<int>(wanted.size()), find->lvfi.psz,
                                 static_cast<int>(wanted.size())) == CSTR_EQUAL) {
                return static_cast<LRESULT>(row);
            }
        }
        return -1;
    }
    case LVN_COLUMNCLICK: {
        const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
        // Clicking the sorted column flips the direction; clicking another column starts it
        // ascending.
        SortBy(column, column == sortColumn_ ? !sortDescending_ : false);
        return 0;
    }
    // A change to one row, or to a range of rows, updates the counts and the enabled buttons.
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        UpdateStatus();
        UpdateActions();
        return 0;
    case NM_DBLCLK:
    case NM_RETURN:
        OnOpenFocused();
        return 0;
    case LVN_KEYDOWN:
        OnListKey(reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey);
        return 0;
    default:
        return 0;
    }
}

// Backspace goes to the parent, Delete deletes, and F5 or Ctrl+R lists again; a negative
// GetKeyState means Ctrl is held. Nothing happens unless Ready.
void TFrameRemoteView::OnListKey(WORD key) {
    if (!Ready()) return;
    const bool control = ::GetKeyState(VK_CONTROL) < 0;
    if (key == VK_BACK) OnParent();
    else if (key == VK_DELETE) OnDelete();
    else if (key == VK_F5 || (key == 'R' && control)) DeviceRefreshExecute();
}

// The parent row goes up, a folder opens, and any other record is downloaded with the selection
// through OnGet.
void TFrameRemoteView::OnOpenFocused() {
    if (!Ready()) return;
    const TFolderListItem* focused = FocusedRecord();
    if (!focused) return;
    if (focused->Kind == fikParentFolder) {
        OnParent();
    } else if (focused->Kind == fikFolder) {
        const std::u16string name = focused->Name;   // the listing is replaced on the way
        DeviceChangeFolderTo(name);
    } else {
        OnGet();
    }
}

void TFrameRemoteView::OnToolDropDown(NMTOOLBARW* dropDown) {
    // The menu id is chosen first; a drop-down from any button other than the view and capability
    // buttons returns before loading it.
    const UINT menuId = dropDown->iItem == ID_RV_VIEW_STYLE ? IDM_RV_VIEW : IDM_RV_CAPABILITY;
    if (dropDown->iItem != ID_RV_VIEW_STYLE && dropDown->iItem != ID_RV_CAPABILITY) return;
    TMenuHandle menu(::LoadMenuW(instance_, MAKEINTRESOURCEW(menuId)));
    if (!menu) return;
    TranslateMenuTree(menu.Get());
    HMENU popup = ::GetSubMenu(menu.Get(), 0);
    // The View menu checks the current style; in the capability menu both entries are grayed when
    // the pane is not Ready.
    if (menuId == IDM_RV_VIEW) {
        for (const TViewCommand& view : kViewCommands) {
            ::CheckMenuItem(popup, view.command, MF_BYCOMMAND | (view.style == style_ ? MF_CHECKED : MF_UNCHECKED));
        }
    } else {
        const bool on = Ready();
        ::EnableMenuItem(popup, ID_RV_CAPABILITY_OBJECT, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        ::EnableMenuItem(popup, ID_RV_DEVICE_INFO, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    }
    RECT button{};
    ::SendMessageW(toolBar_, TB_GETRECT, static_cast<WPARAM>(dropDown->iItem), reinterpret_cast<LPARAM>(&button));
    ::MapWindowPoints(toolBar_, nullptr, reinterpret_cast<POINT*>(&button), 2);
    ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN, button.left, button.bottom, 0, Handle(), nullptr);
}

// Subclass of the path box: Enter changes the folder instead of reaching the edit control.
LRESULT CALLBACK TFrameRemoteView::PathBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                    DWORD_PTR data) {
    auto* self = reinterpret_cast<TFrameRemoteView*>(data);
    // Enter changes the folder and is not passed on as a character (no beep).
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        self->OnPathEnter();
        return 0;
    }
    // The carriage return and line feed characters that follow Enter are dropped as well.
    if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\n')) return 0;
    // When asked about an Enter key, the box claims all keys, so a dialog manager around the pane
    // does not take Enter for itself.
    if (message == WM_GETDLGCODE && lParam != 0 && reinterpret_cast<MSG*>(lParam)->wParam == VK_RETURN) {
        return DLGC_WANTALLKEYS;
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Navigation.

OBEXResult TFrameRemoteView::DeviceChangeFolderTo(const std::u16string& path) {
    // Refuses with OBEXResult_Busy, without logging, while a task runs or the client is busy. The
    // path is walked relative to the current folder; on success the folder is listed again,
    // otherwise the path box is reset to where the phone is.
    if (running_ || client_.IsBusy()) return OBEXResult_Busy;
    // The log is written here, on the window thread; the worker only walks.
    Log(WideFromU16(SetPathLogText(ToPhonePath(path))));
    // The path is captured by value, so the task owns its own copy.
    const OBEXResult result = Run([this, path] { return ::DeviceChangeFolderTo(folder_, path, TRemoteLog{}); });
    LogResult(result);
    if (result == OBEXResponse_Success) DeviceRefreshExecute();
    else if (connected_) ShowPathBox();
    return result;
}

// Like DeviceChangeFolderTo, but the path is walked from the root; the popup entries and the path
// box both use this route.
OBEXResult TFrameRemoteView::DeviceChangeFolderFromRoot(const std::u16string& path) {
    if (running_ || client_.IsBusy()) return OBEXResult_Busy;
    Log(WideFromU16(SetPathLogText(ToPhonePath(path))));
    const OBEXResult result = Run([this, path] { return ::DeviceChangeFolderFromRoot(folder_, path, TRemoteLog{}); });
    LogResult(result);
    // On a failure the phone is back where it was: the path box says so.
    if (result == OBEXResponse_Success) DeviceRefreshExecute();
    else if (connected_) ShowPathBox();
    return result;
}

// The text in the path box is taken as a path from the root.
void TFrameRemoteView::OnPathEnter() {
    if (!Ready()) return;
    DeviceChangeFolderFromRoot(U16FromWide(WindowText(pathBox_)));
}

void TFrameRemoteView::OnRoot() {
    // Skipped when already at the root; the path box is updated only through the refresh that
    // follows a success.
    if (!Ready() || folder_.AtRoot()) return;
    Log(Tr(L"SETPATH to ROOT..."));
    const OBEXResult result = Run([this] { return folder_.Root(); });
    LogResult(result);
    if (result == OBEXResponse_Success) DeviceRefreshExecute();
}

void TFrameRemoteView::OnParent() {
    // Also needs the service's Parent action, so Backspace does nothing in services without
    // folders.
    if (!Ready() || folder_.AtRoot() || !view_.Actions.Parent) return;
    Log(Tr(L"SETPATH to PARENT..."));
    const OBEXResult result = Run([this] { return folder_.Parent(); });
    LogResult(result);
    if (result == OBEXResponse_Success) DeviceRefreshExecute();
}

// The answer box starts filled with `answer` and is owned by the top-level window; false when it
// is cancelled or left empty.
bool TFrameRemoteView::Ask(const wchar_t* caption, const wchar_t* question, std::wstring& answer) {
    TFormInputBox box(Tr(caption), Tr(question), answer);
    if (!box.Ask(instance_, ::GetAncestor(Handle(), GA_ROOT))) return false;
    answer = box.Text();
    return !answer.empty();
}

void TFrameRemoteView::OnChangeFolder() {
    if (!Ready() || !view_.Actions.ChangeFolder) return;
    std::wstring answer;
    if (!Ask(TrLater(L"Change folder"), TrLater(L"Folder"), answer)) return;
    DeviceChangeFolderTo(ToPhonePath(U16FromWide(answer)));
}

// Builds the popup fresh on each click and fills menuFolders_ in step with it, so the item with id
// FIRST + i opens entry i.
void TFrameRemoteView::OnPredefinedFolders() {
    if (!Ready()) return;
    TMenuHandle menu(::CreatePopupMenu());
    menuFolders_.clear();
    auto add = [&](const std::wstring& caption, const std::u16string& path) {
        // The id range caps the entries: once it is full, further folders are left out of the
        // menu, so a range of ten ids holds ten entries.
        if (menuFolders_.size() > ID_RV_FOLDER_LAST - ID_RV_FOLDER_FIRST) return;
        ::AppendMenuW(menu.Get(), MF_STRING, ID_RV_FOLDER_FIRST + menuFolders_.size(), caption.c_str());
        menuFolders_.push_back(path);
    };
    auto separate = [&] {
        // A line is drawn only when something is above it, so an empty first group gives no
        // leading line.
        if (!menuFolders_.empty()) ::AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    };
    // Three groups, a line between those that hold entries.
    for (const TServiceFolder& folder : view_.Folders) add(Tr(WideFromU16(folder.Caption)), folder.Path);
    if (!deviceFolders_.empty()) separate();
    for (const TServiceFolder& folder : deviceFolders_) add(WideFromU16(MenuCaptionText(folder.Caption)), folder.Path);
    const std::vector<TPredefinedFolderItem>& user = settings_.PredefinedFolders();
    if (!user.empty()) separate();
    for (const TPredefinedFolderItem& folder : user) {
        // A user entry shows its alias, or its path when the alias is empty.
        add(WideFromU16(MenuCaptionText(folder.alias.empty() ? folder.path : folder.alias)), folder.path);
    }
    // With no entries at all, a hint on where to manage folders is shown instead of an empty menu.
    if (menuFolders_.empty()) {
        ::MessageBoxW(::GetAncestor(Handle(), GA_ROOT),
                      Tr(L"Select File->Settings->Predefined folders to manage your predefined folders"), L"Vantrel",
                      MB_OK | MB_ICONINFORMATION);
        return;
    }
    RECT button{};
    ::GetWindowRect(predefinedButton_, &button);
    ::TrackPopupMenu(menu.Get(), TPM_RIGHTALIGN | TPM_TOPALIGN, button.right, button.bottom, 0, Handle(), nullptr);
}

// ---------------------------------------------------------------------------
// Commands.

void TFrameRemoteView::OnCreateFolder() {
    // Asks for a name, creates the folder on the phone and lists again.
    if (!Ready() || !view_.Actions.CreateFolder) return;
    std::wstring name;
    if (!Ask(TrLater(L"Create folder"), TrLater(L"Folder name"), name)) return;
    Log(Replaced(Tr(L"Create folder %s..."), L"%s", name));
    const std::u16string folderName = U16FromWide(name);
    // folderName is captured by reference, which holds because Run returns only after the task has
    // ended.
    const OBEXResult result = Run([this, &folderName] { return client_.CreateFolder(folderName, false); });
    LogResult(result);
    // The folder is listed again after anything but a connection error, so a refused create still
    // shows the current folder.
    if (result != OBEXResult_ConnectionError) DeviceRefreshExecute();
}

// The focused record's name is copied before the box opens, and the parent-folder row is refused.
void TFrameRemoteView::OnCopyOrMove(bool move) {
    if (!Ready() || !view_.Actions.CopyMove) return;
    const TFolderListItem* focused = FocusedRecord();
    if (!focused || focused->Kind == fikParentFolder) return;
    const std::u16string name = focused->Name;
    std::wstring destination;
    if (!Ask(move ? TrLater(L"Move to") : TrLater(L"Copy to"), TrLater(L"Destination"), destination)) return;
    // The name goes in first; the destination takes the second mark.
    std::wstring line = move ? Tr(L"Move %s to %s...") : Tr(L"Copy %s to %s...");
    // The second mark is replaced before the first, so the first mark's offset stays valid; e.g.
    // "Copy %s to %s..." with "a.txt" and "Backup" gives "Copy a.txt to Backup...".
    const size_t first = line.find(L"%s");
    const size_t second = first == std::wstring::npos ? std::wstring::npos : line.find(L"%s", first + 2);
    if (second != std::wstring::npos) line.replace(second, 2, destination);
    if (first != std::wstring::npos) line.replace(first, 2, WideFromU16(name));
    Log(line);
    const std::u16string target = U16FromWide(destination);
    // One service gets its own copy and move calls; every other service uses the generic object
    // copy and move.
    const bool siemens = service_ == OBEXService_SiemensDataExchange;
    const OBEXResult result = Run([&]() -> OBEXResult {
        if (siemens) return move ? client_.SiemensMove(name, target) : client_.SiemensCopy(name, target);
        return move ? client_.MoveObject(name, target) : client_.CopyObject(name, target);
    });
    LogResult(result);
    if (result == OBEXResponse_Success) DeviceRefreshExecute();
}

// Hands the selection, without the parent row, to the owner; the folder is listed again only when
// the callback reports true.
void TFrameRemoteView::OnDelete() {
    if (!Ready() || !view_.Actions.Delete || !callbacks_.OnDelete) return;
    const std::vector<TFolderListItem> selection = SelectedRecords();
    if (selection.empty()) return;
    // The owner asks ("Are you sure you want to delete ...?") and deletes on Yes.
    if (callbacks_.OnDelete(selection)) DeviceRefreshExecute();
}

// Refuses with a message when the owner's local folder is no existing directory. The phone folder
// is remembered because the download may walk into subfolders on the phone.
void TFrameRemoteView::OnGet() {
    if (!Ready() || !callbacks_.OnDownload) return;
    const std::wstring localFolder = CurrentLocalFolder();
    if (!IsFileSystemFolder(localFolder)) {
        ::MessageBoxW(::GetAncestor(Handle(), GA_ROOT), Tr(L"Can't save file to local folder"), L"Vantrel",
                      MB_OK | MB_ICONERROR);
        return;
    }
    const std::vector<TFolderListItem> selection = SelectedRecords();
    if (selection.empty()) return;
    const std::u16string phoneFolder = folder_.Path();
    // The local folder is passed with a trailing backslash, so a name can be appended to it
    // directly.
    callbacks_.OnDownload(selection, WithBackslash(localFolder));
    if (callbacks_.OnLocalFolderChanged) callbacks_.OnLocalFolderChanged();
    // Folders are walked on the phone: come back to the folder the user sees.
    if (connected_ && folder_.Path() != phoneFolder && !running_ && !client_.IsBusy()) {
        Run([this, &phoneFolder] { return ::DeviceChangeFolderFromRoot(folder_, phoneFolder, TRemoteLog{}); });
    }
}

// Remembers the phone folder before the owner pushes the message, so it can walk back to it
// afterwards.
void TFrameRemoteView::OnPushMessage() {
    if (!Ready() || !callbacks_.OnPushMessage) return;
    const std::u16string phoneFolder = folder_.Path();
    callbacks_.OnPushMessage();
    // The message goes into the outbox (or draft) from the root: come back to the
    // folder the user sees, or the next refresh would list the outbox under its name.
    if (connected_ && folder_.Path() != phoneFolder && !running_ && !client_.IsBusy()) {
        Run([this, &phoneFolder] { return ::DeviceChangeFolderFromRoot(folder_, phoneFolder, TRemoteLog{}); });
    }
}

// The folder is listed again after the owner's upload, but only for services that have a listing.
void TFrameRemoteView::OnPut() {
    if (!Ready() || !callbacks_.OnUpload) return;
    callbacks_.OnUpload();
    if (view_.Actions.Refresh) DeviceRefreshExecute();
}

// The typed text is the name of the object on the phone; the local file name is derived from it,
// and an empty derived name or a missing local folder stops with the same message as Get.
void TFrameRemoteView::OnGetAFile() {
    if (!Ready() || !callbacks_.OnGetAFile) return;
    std::wstring answer;
    if (!Ask(TrLater(L"Get a file"), TrLater(L"Enter a file name to get"), answer)) return;
    const std::wstring localName = WideFromU16(GetAFileLocalName(U16FromWide(answer)));
    const std::wstring localFolder = CurrentLocalFolder();
    if (!IsFileSystemFolder(localFolder) || localName.empty()) {
        ::MessageBoxW(::GetAncestor(Handle(), GA_ROOT), Tr(L"Can't save file to local folder"), L"Vantrel",
                      MB_OK | MB_ICONERROR);
        return;
    }
    // The owner gets the phone name and the full local file name, folder plus derived name.
    callbacks_.OnGetAFile(U16FromWide(answer), WithBackslash(localFolder) + localName);
    if (callbacks_.OnLocalFolderChanged) callbacks_.OnLocalFolderChanged();
}

// Reads the capability object into memory, parses it into a property tree and shows it in a
// dialog; nothing is shown when the read fails.
void TFrameRemoteView::OnCapability() {
    if (!Ready()) return;
    Log(Tr(L"Get capability object..."));
    TMemoryStream capability;
    const OBEXResult result = Run([this, &capability] { return client_.GetCapability(capability); });
    LogResult(result);
    if (result != OBEXResponse_Success) return;
    std::vector<TPropertyNode> tree;
    ReadCapabilityTree(capability.Data().data(), capability.Data().size(), tree);
    TFormCapability dialog(TrLater(L"Capability Object"), tree);
    dialog.Show(instance_, ::GetAncestor(Handle(), GA_ROOT));
}

// Same pattern as OnCapability, but the device information is read through folder_ and parsed with
// its own reader.
void TFrameRemoteView::OnDeviceInfo() {
    if (!Ready()) return;
    Log(Tr(L"Get device info..."));
    // Read into memory: no file of any name is left behind or shared with another instance.
    TMemoryStream text;
    const OBEXResult result = Run([this, &text] { return folder_.GetDeviceInfo(text); });
    LogResult(result);
    if (result != OBEXResponse_Success) return;
    std::vector<TPropertyNode> tree;
    ReadDeviceInfoTree(text.Data().data(), text.Data().size(), tree);
    TFormCapability dialog(TrLater(L"Device Information"), tree);
    dialog.Show(instance_, ::GetAncestor(Handle(), GA_ROOT));
}
