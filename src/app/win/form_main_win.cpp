/*
 * Builds and runs the program's main window: a tool bar, a local shell-browser pane, a phone pane
 * and a log, divided by splitters, with a status bar below. Stored pane sizes are kept in 96-DPI
 * units and scaled to the window's current DPI by ComputeLayout, which is the one source for
 * drawing, cursor hit tests and splitter drags. The constructor fills the message map, which also
 * creates the client object that CreatePanes needs, before Create makes the window. Show posts the
 * first-activation message, which applies stored settings, tries an auto-connect and only then
 * enables the tool bar. Whether a phone is connected is tracked by connected_, and that flag
 * drives the status bar and the enabled commands.
 */
#include "app/win/form_main_win.h"

#include <algorithm>
#include <array>

#include "app/win/form_about_win.h"
#include "app/win/form_setting_win.h"
#include "app/win/settings_win.h"
#include "app/win/taskbar_win.h"
#include "app/win/translate_win.h"
#include "app/win/product_links.h"
#include "app/win/resource_ids.h"
#include "obex/result_text.h"
#include "vantrel_version.h"
#include "ui/app_messages.h"
#include "ui/dpi.h"
#include "ui/list_view.h"
#include "ui/wide_text.h"

namespace {

// Sizes at 96 DPI.
constexpr int kInitialWidth = 918;
constexpr int kInitialHeight = 572;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 320;
// Splitter and pane limits are in 96-DPI pixels and are scaled with ScaleForDpi wherever they are
// used.
constexpr int kSplitterThickness = 5;
constexpr int kLocalMinimumWidth = 280;   // narrower is refused while dragging
constexpr int kLogMinimumHeight = 40;
constexpr int kTopPanelMinimumHeight = 300;
constexpr int kCollapseBelow = 8;         // a splitter dragged this close to its edge collapses
constexpr int kLogFontPixels = 11;        // Tahoma 11 pixels
// Widths of the four status panels. ApplyDpi adds them up into right edges and then replaces the
// last edge with -1, so at these values the edges are 20, 40, 536 and -1.
constexpr std::array<int, 4> kStatusPanelWidths = {20, 20, 496, 50};
constexpr UINT kTrayIconId = 1;

// One tool-bar entry. The text is the untranslated string and goes through Tr each time it is
// shown, so a language change only needs RetranslatePanes. A separator has no icon, command or
// text.
struct TToolButton {
    int icon;
    UINT command;
    BYTE style;
    const wchar_t* text;
};
// The order matters. CreateToolBar and ApplyDpi both number the images in this order and both skip
// the separator, so image n in the list belongs to the n-th real button.
constexpr std::array<TToolButton, 5> kToolButtons = {{
    {IDI_CONNECT, ID_ACTION_CONNECT, BTNS_BUTTON, TrLater(L"Connect")},
    {IDI_DISCONNECT, ID_ACTION_DISCONNECT, BTNS_BUTTON, TrLater(L"Disconnect")},
    {0, 0, BTNS_SEP, nullptr},
    {IDI_LOCAL_BROWSER, ID_VIEW_LOCAL_BROWSER, BTNS_CHECK, TrLater(L"Local Browser")},
    {IDI_LOG, ID_VIEW_LOG, BTNS_CHECK, TrLater(L"Log")},
}};

// Commands for the phone. They are greyed at start and on disconnect, and after a language change
// they are set again from connected_.
constexpr std::array<UINT, 6> kMacroCommands = {ID_NOKIA_S40_PHONEBOOK, ID_NOKIA_S40_APP,
                                                ID_NOKIA_S40_GAME, ID_NOKIA_SYM_APP,
                                                ID_NOKIA_SYM_START_BACKUP, ID_NOKIA_SYM_STOP_BACKUP};


// Asks for a square icon of exactly the given size; the caller owns the returned handle.
HICON LoadIconSized(HINSTANCE instance, int id, int size) {
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

bool Contains(const RECT& rect, POINT point) { return ::PtInRect(&rect, point) != FALSE; }

// Mouse positions in lParam are signed 16-bit (negative on a second monitor to the left).
POINT PointFromLParam(LPARAM lParam) {
    // The cast to short sign-extends each 16-bit half. Without it, a coordinate of -5 would come
    // out as 65531.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

// Handlers are registered before any window exists, so the message map is complete when
// CreateWindowOf sends its first messages.
TFormMain::TFormMain(HINSTANCE instance, TSettings& settings, const TStackSwitches& switches)
    : instance_(instance), settings_(settings), switches_(switches) {
    RegisterHandlers();
}

// The window may still be in the tray when the form is destroyed, so the notification-area icon is
// removed here as well.
TFormMain::~TFormMain() { RemoveTrayIcon(); }

void TFormMain::RegisterHandlers() {
    TMessageMap& map = Messages();
    map.OnMessage(WM_SIZE, [this](WPARAM, LPARAM) { return OnSize(); });
    map.OnMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM l) { return OnGetMinMaxInfo(l); });
    map.OnMessage(WM_DPICHANGED, [this](WPARAM w, LPARAM l) { return OnDpiChanged(w, l); });
    map.OnMessage(WM_SETCURSOR, [this](WPARAM w, LPARAM l) { return OnSetCursor(w, l); });
    map.OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) { return OnLeftButtonDown(l); });
    map.OnMessage(WM_MOUSEMOVE, [this](WPARAM, LPARAM l) { return OnMouseMove(l); });
    map.OnMessage(WM_LBUTTONUP, [this](WPARAM, LPARAM) { return OnLeftButtonUp(); });
    // If capture is taken away mid-drag, no button-up may follow; this ends the splitter drag so
    // later mouse moves do nothing.
    map.OnMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM) { drag_ = TDrag::None; return LRESULT{0}; });
    map.OnMessage(WM_ACTIVATE, [this](WPARAM w, LPARAM) { return OnActivate(w); });
    map.OnMessage(WM_CONTEXTMENU, [this](WPARAM w, LPARAM l) { return OnContextMenu(w, l); });
    map.OnMessage(WM_SYSCOMMAND, [this](WPARAM w, LPARAM l) { return OnSysCommand(w, l); });
    // Shown again from outside while in the tray (a second start hands over): the icon
    // goes and the taskbar button comes back (the window is not visible yet here).
    map.OnMessage(WM_SHOWWINDOW, [this](WPARAM w, LPARAM) {
        // A nonzero wParam means the window is being shown rather than hidden.
        if (w) {
            RemoveTrayIcon();
            SetTaskbarButton(Handle(), true);
        }
        return LRESULT{0};
    });
    map.OnMessage(WM_VANTREL_TRAY_NOTIFY, [this](WPARAM, LPARAM l) { return OnTrayNotify(l); });
    // Posted by Show, so it runs from the message loop after the first paint.
    map.OnMessage(WM_VANTREL_FIRST_ACTIVATION, [this](WPARAM, LPARAM) { OnFirstActivation(); return LRESULT{0}; });
    map.OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) { return OnClose(); });
    map.OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) { return OnDestroy(); });

    map.OnCommand(ID_FILE_EXIT, [this](UINT) { OnExit(); });
    map.OnCommand(ID_VIEW_LOCAL_BROWSER, [this](UINT) { OnToggleLocalBrowser(); });
    map.OnCommand(ID_VIEW_LOG, [this](UINT) { OnToggleLog(); });
    map.OnCommand(ID_NEXT_PANE, [this](UINT) { OnNextPane(true); });
    map.OnCommand(ID_PREVIOUS_PANE, [this](UINT) { OnNextPane(false); });
    map.OnCommand(ID_HELP_ABOUT, [this](UINT) { OnAbout(); });
    map.OnCommand(ID_FILE_SETTINGS, [this](UINT) { OnSettings(); });
    map.OnCommand(ID_HELP_TOPICS, [this](UINT) { OpenInBrowser(Handle(), kHelpUrl); });
    map.OnCommand(ID_HELP_REPORT_BUGS, [this](UINT) { OpenInBrowser(Handle(), kReportBugsUrl); });
    map.OnCommand(ID_HELP_DONATE, [this](UINT) { OpenInBrowser(Handle(), kDonateUrl); });
    // The server comes from the settings each time. The answer arrives later as
    // WM_VANTREL_UPDATE_ANSWER, and its lParam is handed back to the same checker.
    map.OnCommand(ID_HELP_CHECK_UPDATE, [this](UINT) { updateCheck_.Start(Handle(), WideFromU16(settings_.Text(Setting_UpdateServer))); });
    map.OnMessage(WM_VANTREL_UPDATE_ANSWER, [this](WPARAM, LPARAM l) {
        updateCheck_.ShowAnswer(Handle(), l);
        return LRESULT{0};
    });
    map.OnCommand(ID_TRAY_RESTORE, [this](UINT) { RestoreFromTray(); });
    map.OnCommand(ID_LOG_CLEAR, [this](UINT) { log_.Clear(); });
    // Esc and Enter reach the window as IDCANCEL/IDOK from the panes; they mean nothing here.
    map.OnCommand(IDCANCEL, [](UINT) {});
    map.OnCommand(IDOK, [](UINT) {});
    // Must come last and before Create. It creates client_, which CreatePanes dereferences for the
    // transfers and the remote view.
    RegisterConnectHandlers();
}

// Returns false if the class cannot be registered, the window cannot be created or a child control
// is missing.
bool TFormMain::Create() {
    HICON bigIcon = LoadIconSized(instance_, IDI_VANTREL, ::GetSystemMetrics(SM_CXICON));
    HICON smallIcon = LoadIconSized(instance_, IDI_VANTREL, ::GetSystemMetrics(SM_CXSMICON));
    if (!RegisterWindowClass(instance_, kMainWindowClass, bigIcon, smallIcon,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) {
        return false;
    }
    accelerators_ = ::LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDA_MAIN));
    HMENU menu = ::LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_MAIN));
    if (menu) TranslateMenuTree(menu);

    // Centred on the primary monitor's work area, at that monitor's DPI.
    const UINT dpi = WindowDpi(nullptr);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Each side is capped at the work area. For example, a scaled width of 918 in a work area 1920
    // wide starting at 0 gives a left edge of (1920 - 918) / 2 = 501.
    const int width = std::min(ScaleForDpi(kInitialWidth, dpi), static_cast<int>(work.right - work.left));
    const int height = std::min(ScaleForDpi(kInitialHeight, dpi), static_cast<int>(work.bottom - work.top));
    // Only left and top of bounds are used; sized carries the full rectangle.
    const RECT bounds{work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2,
                      0, 0};
    const RECT sized{bounds.left, bounds.top, bounds.left + width, bounds.top + height};
    if (!CreateWindowOf(instance_, kMainWindowClass, kMainWindowTitle,
                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, sized, nullptr, menu)) {
        // The menu only belongs to the window once creation succeeds, so on failure it is
        // destroyed here.
        if (menu) ::DestroyMenu(menu);
        return false;
    }
    // The DPI the created window actually has replaces the primary monitor's DPI that was used for
    // sizing.
    dpi_ = WindowDpi(Handle());
    return CreateChildren();
}

// The order fixes the children's order for GetNextDlgTabItem and OnNextPane. ApplyDpi sends fonts
// and sizes to every child, so it runs only after all of them exist.
bool TFormMain::CreateChildren() {
    CreateToolBar();
    CreatePanes();
    CreateStatusBar();
    if (!toolBar_ || !statusBar_ || !localList_ || !remoteList_ || !log_.Handle()) return false;
    ApplyDpi(dpi_);
    UpdateStatusBar();
    // Disconnect and the phone's commands wait for a connection.
    EnableCommand(ID_ACTION_DISCONNECT, false);
    for (UINT id : kMacroCommands) EnableCommand(id, false);
    // Disabled until the first activation has set everything up.
    ::EnableWindow(toolBar_, FALSE);
    return true;
}

void TFormMain::CreateToolBar() {
    // The image list is attached later by ApplyDpi, because its size depends on the DPI.
    toolBar_ = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                                 WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TOOLTIPS |
                                     CCS_TOP | CCS_NODIVIDER,
                                 0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(IDC_TOOLBAR), instance_, nullptr);
    if (!toolBar_) return;
    ::SendMessageW(toolBar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    ::SendMessageW(toolBar_, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_DRAWDDARROWS);
    // A separator keeps the zeroed fields and gets only its style, so it takes no image slot.
    std::array<TBBUTTON, kToolButtons.size()> buttons{};
    int image = 0;
    for (size_t i = 0; i < kToolButtons.size(); ++i) {
        const TToolButton& source = kToolButtons[i];
        TBBUTTON& button = buttons[i];
        button.fsStyle = source.style;
        if (source.style == BTNS_SEP) continue;
        button.iBitmap = image++;
        button.idCommand = static_cast<int>(source.command);
        button.fsState = TBSTATE_ENABLED;
        // Both check buttons start pressed, matching localVisible_ and logVisible_ starting true.
        if (source.style == BTNS_CHECK) button.fsState |= TBSTATE_CHECKED;  // both panes start shown
        button.fsStyle |= BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        // iString carries a pointer to the translated text, which TB_ADDBUTTONSW reads as the
        // button's label.
        button.iString = reinterpret_cast<INT_PTR>(Tr(source.text));
    }
    ::SendMessageW(toolBar_, TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
}

// The panels are set up in ApplyDpi, because their widths depend on the DPI.
void TFormMain::CreateStatusBar() {
    statusBar_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                                   Handle(), reinterpret_cast<HMENU>(IDC_STATUSBAR), instance_, nullptr);
}

void TFormMain::CreatePanes() {
    // The local half: the shell browser; it opens its start place at the first activation.
    localPane_ = std::make_unique<TFrameExplorer>(instance_);
    // localList_ stays null if the pane cannot be created, and CreateChildren then fails.
    if (localPane_->Create(Handle(), IDC_LOCAL_PANE)) localList_ = localPane_->ListHandle();
    // The phone half: the remote view; it stays disabled until a phone is connected.
    transfers_ = std::make_unique<TRemoteTransfers>(
        Handle(), *client_, settings_, [this](const std::u16string& text) { LogText(WideFromU16(text)); },
        [this](OBEXResult code) { LogResult(code); });
    remoteView_ = std::make_unique<TFrameRemoteView>(instance_, *client_, settings_);
    if (remoteView_->Create(Handle(), IDC_REMOTE_PANE)) remoteList_ = remoteView_->ListHandle();
    // The pane's listings and folder changes share the transfers' worker.
    remoteView_->SetRunner([this](std::function<OBEXResult()> task) { return transfers_->RunOnWorker(std::move(task)); });
    TFrameRemoteView::TCallbacks& callbacks = remoteView_->Callbacks();
    callbacks.OnLogText = [this](const std::wstring& text) { LogText(text); };
    callbacks.OnLogResult = [this](OBEXResult code) { LogResult(code); };
    callbacks.IsTransferBusy = [this] { return transfers_->IsBusy(); };
    callbacks.LocalFolder = [this] { return LocalFolder(); };
    callbacks.OnLocalFolderChanged = [this] { OnLocalFolderChanged(); };
    // The local target folder arrives as wide text and is converted to UTF-16 for the transfers.
    callbacks.OnDownload = [this](const std::vector<TFolderListItem>& selection, const std::wstring& localFolder) {
        transfers_->Download(selection, U16FromWide(localFolder));
    };
    // Takes the local pane's selection and folder at the moment of the call; with nothing
    // selected, no upload starts.
    callbacks.OnUpload = [this] {
        std::vector<std::u16string> paths;
        for (const std::wstring& path : LocalSelectedPaths()) paths.push_back(U16FromWide(path));
        if (!paths.empty()) transfers_->Upload(paths, U16FromWide(LocalFolder()));
    };
    // The pane is told that something was deleted only when Delete reports a count above zero.
    callbacks.OnDelete = [this](const std::vector<TFolderListItem>& selection) { return transfers_->Delete(selection) > 0; };
    callbacks.OnGetAFile = [this](const std::u16string& phoneName, const std::wstring& localPath) {
        transfers_->GetOneFile(phoneName, U16FromWide(localPath));
    };
    callbacks.OnPushMessage = [this] { transfers_->PushMessage(); };
    log_.Create(instance_, Handle(), IDC_LOG);
}

// Rebuilds everything that depends on DPI: fonts, tool-bar images, the off-line status icon and
// the status panel edges, and then lays the window out again. Called at creation and on
// WM_DPICHANGED.
void TFormMain::ApplyDpi(UINT dpi) {
    dpi_ = dpi;
    uiFont_.Reset(CreateMessageFont(dpi));
    LOGFONTW logFont{};
    // A negative height asks for that character height in pixels, not the cell height.
    logFont.lfHeight = -ScaleForDpi(kLogFontPixels, dpi);
    logFont.lfWeight = FW_NORMAL;
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(logFont.lfFaceName, L"Tahoma");
    logFont_.Reset(::CreateFontIndirectW(&logFont));
    // The tool bar and status bar share the system message font; the log gets its own font, set
    // next.
    for (HWND control : {toolBar_, statusBar_}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_.Get()), TRUE);
    }
    ::SendMessageW(log_.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(logFont_.Get()), TRUE);

    // The panes scale their own columns and pictures.
    remoteView_->ApplyDpi(dpi, uiFont_.Get());
    if (localPane_) localPane_->ApplyDpi(dpi, uiFont_.Get());

    // Tool-bar pictures: 24 pixels at 96 DPI; each icon file holds the sizes up to 48.
    const int imageSize = ScaleForDpi(24, dpi);
    // The list is created anew at each DPI. Its initial capacity of 4 matches the four
    // non-separator buttons.
    toolBarImages_.Reset(::ImageList_Create(imageSize, imageSize, ILC_COLOR32, 4, 0));
    for (const TToolButton& button : kToolButtons) {
        if (button.style == BTNS_SEP) continue;
        // ImageList_AddIcon copies the image, so the icon can be released when it goes out of
        // scope.
        TIconHandle icon(LoadIconSized(instance_, button.icon, imageSize));
        ::ImageList_AddIcon(toolBarImages_.Get(), icon.Get());
    }
    ::SendMessageW(toolBar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(toolBarImages_.Get()));
    ::SendMessageW(toolBar_, TB_SETBUTTONSIZE, 0, 0);
    ::SendMessageW(toolBar_, TB_AUTOSIZE, 0, 0);

    const int statusIconSize = ScaleForDpi(16, dpi);
    // Only the off-line picture is loaded here. The connected pictures are loaded on connect, at
    // the small-icon system size.
    statusOffline_.Reset(LoadIconSized(instance_, IDI_STATUS_OFFLINE, statusIconSize));
    std::array<int, kStatusPanelWidths.size()> edges{};
    int right = 0;
    for (size_t i = 0; i < kStatusPanelWidths.size(); ++i) {
        right += ScaleForDpi(kStatusPanelWidths[i], dpi);
        edges[i] = right;
    }
    // The last edge is overwritten, so that panel's stored width of 50 is never used for it.
    edges.back() = -1;  // the last panel reaches the size grip
    ::SendMessageW(statusBar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    UpdateStatusBar();
    // The tool bar's height may have changed, so the panes are placed again.
    Layout();
}

// Every panel is derived from connected_, so it must already hold the new state when this is
// called, as DisconnectProcedure and the connect path ensure.
void TFormMain::UpdateStatusBar() {
    // Panel 0: the medium's picture while connected; panel 1: the link's activity
    // (the off-line picture while disconnected); panel 2: the device, or "Disconnected".
    // Plain text parts with icons, so screen readers can read them.
    ::SendMessageW(statusBar_, SB_SETICON, 0, reinterpret_cast<LPARAM>(connected_ ? statusMedium_.Get() : nullptr));
    ::SendMessageW(statusBar_, SB_SETICON, 1,
                   reinterpret_cast<LPARAM>(connected_ ? statusIdle_.Get() : statusOffline_.Get()));
    ::SendMessageW(statusBar_, SB_SETICON, 2, reinterpret_cast<LPARAM>(connected_ ? statusDevice_.Get() : nullptr));
    ::SendMessageW(statusBar_, SB_SETTEXTW, 2,
                   reinterpret_cast<LPARAM>(connected_ ? deviceName_.c_str() : Tr(L"Disconnected")));
    ::SendMessageW(statusBar_, SB_SETTEXTW, 3, reinterpret_cast<LPARAM>(L""));
}

// Only computes rectangles; nothing is moved. A hidden pane's rectangle and its splitter stay
// empty, so hit tests on them always fail.
TFormMain::TPaneLayout TFormMain::ComputeLayout() const {
    TPaneLayout layout;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    RECT bar{};
    int top = client.top;
    // The bars' heights come from their window rectangles, so Layout auto-sizes the bars before
    // calling this.
    if (toolBar_ && ::GetWindowRect(toolBar_, &bar)) top += bar.bottom - bar.top;
    int bottom = client.bottom;
    if (statusBar_ && ::GetWindowRect(statusBar_, &bar)) bottom -= bar.bottom - bar.top;
    const int splitter = ScaleForDpi(kSplitterThickness, dpi_);

    int topPanelBottom = bottom;
    if (logVisible_) {
        const int available = bottom - top - splitter;
        // The log gives way first: the top panel keeps its minimum height where it can.
        int logHeight = ScaleForDpi(logHeight96_, dpi_);
        logHeight = std::min(logHeight, std::max(0, available - ScaleForDpi(kTopPanelMinimumHeight, dpi_)));
        logHeight = std::max(logHeight, std::min(ScaleForDpi(kLogMinimumHeight, dpi_), std::max(0, available)));
        topPanelBottom = bottom - logHeight - splitter;
        layout.splitterTopBottom = {client.left, topPanelBottom, client.right, topPanelBottom + splitter};
        layout.log = {client.left, topPanelBottom + splitter, client.right, bottom};
    }
    int remoteLeft = client.left;
    if (localVisible_) {
        int localWidth = ScaleForDpi(localWidth96_, dpi_);
        // The local pane leaves room for the splitter and 40 scaled pixels of phone pane, and
        // never goes below zero width.
        localWidth = std::min(localWidth, std::max(0, static_cast<int>(client.right) - splitter - ScaleForDpi(40, dpi_)));
        layout.local = {client.left, top, client.left + localWidth, topPanelBottom};
        layout.splitterLeftRight = {client.left + localWidth, top, client.left + localWidth + splitter, topPanelBottom};
        remoteLeft = layout.splitterLeftRight.right;
    }
    layout.remote = {remoteLeft, top, client.right, topPanelBottom};
    return layout;
}

void TFormMain::Layout() {
    // WM_SIZE arrives during window creation, before the children exist; layout waits until they
    // do.
    if (!Handle() || !toolBar_) return;
    ::SendMessageW(toolBar_, TB_AUTOSIZE, 0, 0);
    ::SendMessageW(statusBar_, WM_SIZE, 0, 0);
    const TPaneLayout layout = ComputeLayout();
    // A pane that moves repaints whole, header included: copied old pixels would
    // leave the columns of its former place on screen.
    auto place = [](HWND control, const RECT& rect, bool visible) {
        ::SetWindowPos(control, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        if (visible) ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    };
    // The phone pane is always shown. The log and local pane are hidden with empty rectangles when
    // turned off.
    if (localPane_) place(localPane_->Handle(), layout.local, localVisible_);
    place(remoteView_->Handle(), layout.remote, true);
    place(log_.Handle(), layout.log, logVisible_);
    ::InvalidateRect(Handle(), &layout.splitterLeftRight, TRUE);
    ::InvalidateRect(Handle(), &layout.splitterTopBottom, TRUE);
}

// The window is shown by SetWindowPlacement when a stored place applies, and by ShowWindow
// otherwise.
void TFormMain::Show(int showCommand) {
    // The stored place and state are applied as the window first shows, so it never
    // appears elsewhere first.
    if (!RestoreGeometry(showCommand)) ::ShowWindow(Handle(), showCommand);
    ::UpdateWindow(Handle());
    ::PostMessageW(Handle(), WM_VANTREL_FIRST_ACTIVATION, 0, 0);
}

bool TFormMain::PreTranslate(MSG& message) {
    if (!Handle()) return false;
    // Only messages for this window or its descendants are handled; dialogs and other windows keep
    // theirs.
    if (message.hwnd != Handle() && !::IsChild(Handle(), message.hwnd)) return false;
    if (accelerators_ && ::TranslateAcceleratorW(Handle(), accelerators_, &message)) return true;
    // The remote view sees keys after the accelerators and before the Tab walk.
    if (remoteView_ && remoteView_->PreTranslate(message)) return true;
    // Tab and Shift+Tab walk the panes (the log would otherwise keep the Tab for itself).
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0 &&
        ::GetKeyState(VK_MENU) >= 0) {
        // GetKeyState reports a pressed key as a negative value, so the test above means Tab
        // without Ctrl or Alt.
        const bool backwards = ::GetKeyState(VK_SHIFT) < 0;
        HWND next = ::GetNextDlgTabItem(Handle(), ::GetFocus(), backwards);
        if (next) ::SetFocus(next);
        return true;
    }
    return false;
}

// Every OBEX result is logged, and those that ResultDisconnects marks end the session.
// DisconnectProcedure does nothing when no session is open.
void TFormMain::LogResult(OBEXResult code) {
    log_.LogResult(code);
    if (ResultDisconnects(code)) DisconnectProcedure();
}

LRESULT TFormMain::OnSize() {
    Layout();
    return 0;
}

LRESULT TFormMain::OnGetMinMaxInfo(LPARAM lParam) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // The minimum track size is scaled to the current DPI, so it is the same physical size on
    // every monitor.
    info->ptMinTrackSize.x = ScaleForDpi(kMinimumWidth, dpi_);
    info->ptMinTrackSize.y = ScaleForDpi(kMinimumHeight, dpi_);
    return 0;
}

LRESULT TFormMain::OnDpiChanged(WPARAM wParam, LPARAM lParam) {
    // The high word of wParam is the new DPI; a zero value is ignored.
    if (HIWORD(wParam) == 0) return 0;
    // The DPI is applied before the move, so the WM_SIZE that SetWindowPos sends lays out with the
    // new sizes.
    ApplyDpi(HIWORD(wParam));
    const auto* suggested = reinterpret_cast<const RECT*>(lParam);
    if (!suggested) return 0;
    ::SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

LRESULT TFormMain::OnSetCursor(WPARAM wParam, LPARAM lParam) {
    // The window itself only owns the gaps between panes, so only a client-area hit on the parent
    // can be a splitter.
    if (reinterpret_cast<HWND>(wParam) == Handle() && LOWORD(lParam) == HTCLIENT) {
        POINT point{};
        ::GetCursorPos(&point);
        ::ScreenToClient(Handle(), &point);
        const TPaneLayout layout = ComputeLayout();
        if (localVisible_ && Contains(layout.splitterLeftRight, point)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
            return TRUE;
        }
        if (logVisible_ && Contains(layout.splitterTopBottom, point)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_SIZENS));
            return TRUE;
        }
    }
    return ::DefWindowProcW(Handle(), WM_SETCURSOR, wParam, lParam);
}

LRESULT TFormMain::OnLeftButtonDown(LPARAM lParam) {
    const POINT point = PointFromLParam(lParam);
    const TPaneLayout layout = ComputeLayout();
    // The grab offset keeps the splitter under the same spot of the pointer.
    if (localVisible_ && Contains(layout.splitterLeftRight, point)) {
        drag_ = TDrag::LeftRight;
        // The offset keeps the grab point: with a splitter left edge of 300 and a click at 302 the
        // offset is 2, and a pointer later at 402 puts the splitter's left edge at 400.
        dragOffset_ = point.x - layout.splitterLeftRight.left;
    } else if (logVisible_ && Contains(layout.splitterTopBottom, point)) {
        drag_ = TDrag::TopBottom;
        dragOffset_ = point.y - layout.splitterTopBottom.top;
    }
    // Capture keeps the moves and button-up coming to this window while the pointer is over a pane
    // or outside the window.
    if (drag_ != TDrag::None) ::SetCapture(Handle());
    return 0;
}

LRESULT TFormMain::OnMouseMove(LPARAM lParam) {
    if (drag_ == TDrag::None) return 0;
    const POINT point = PointFromLParam(lParam);
    const int collapse = ScaleForDpi(kCollapseBelow, dpi_);
    const TPaneLayout layout = ComputeLayout();
    if (drag_ == TDrag::LeftRight) {
        // Narrower than 280 is refused; dragged to the edge, the local pane collapses.
        const int width = point.x - dragOffset_ - layout.local.left;
        // With scaled limits of 8 and 280, a width of 5 hides the pane, 200 is ignored and the
        // splitter stays where it is, and 400 is stored.
        if (width < collapse) {
            drag_ = TDrag::None;
            ::ReleaseCapture();
            SetLocalBrowserVisible(false);
        } else if (width >= ScaleForDpi(kLocalMinimumWidth, dpi_)) {
            // Stored in 96-DPI units, so at 144 DPI a width of 450 is kept as MulDiv(450, 96, 144)
            // = 300.
            localWidth96_ = ::MulDiv(width, kDefaultDpi, static_cast<int>(dpi_));
            Layout();
        }
        return 0;
    }
    // The log keeps at least 40 pixels and leaves the top panel its 300; dragged to
    // the bottom, it collapses.
    const int splitterTop = point.y - dragOffset_;
    // The log's height is what lies between the splitter's bottom edge and the log's bottom.
    const int height = layout.log.bottom - (splitterTop + ScaleForDpi(kSplitterThickness, dpi_));
    const int topPanelHeight = splitterTop - layout.remote.top;
    if (height < collapse) {
        drag_ = TDrag::None;
        ::ReleaseCapture();
        SetLogVisible(false);
    } else if (height >= ScaleForDpi(kLogMinimumHeight, dpi_) &&
               topPanelHeight >= ScaleForDpi(kTopPanelMinimumHeight, dpi_)) {
        logHeight96_ = ::MulDiv(height, kDefaultDpi, static_cast<int>(dpi_));
        Layout();
    }
    return 0;
}

LRESULT TFormMain::OnLeftButtonUp() {
    if (drag_ != TDrag::None) {
        // The drag ends here on button-up; WM_CAPTURECHANGED also clears it, since ReleaseCapture
        // causes that message.
        drag_ = TDrag::None;
        ::ReleaseCapture();
    }
    return 0;
}

LRESULT TFormMain::OnActivate(WPARAM wParam) {
    // The focused pane is kept across switches to other programs.
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        // Only a focus inside this window is remembered, so focus in a dialog never becomes
        // lastFocus_.
        if (focus && ::IsChild(Handle(), focus)) lastFocus_ = focus;
    } else if (HWND progress = connection_ ? connection_->ConnectProgressWindow() : nullptr) {
        // Activated while a connect shows its progress: the user is sent there.
        ::MessageBeep(MB_OK);
        // The Cancel button gets the focus if it exists and is enabled; otherwise the progress
        // window itself does.
        HWND cancel = ::GetDlgItem(progress, IDCANCEL);
        ::SetFocus(cancel && ::IsWindowEnabled(cancel) ? cancel : progress);
    } else {
        // A click into a pane may have set the focus already (and on Wine the activation
        // can arrive after the click): it stays where it is.
        HWND focus = ::GetFocus();
        if (focus && focus != Handle() && ::IsChild(Handle(), focus)) return 0;
        auto canFocus = [](HWND pane) { return pane && ::IsWindowVisible(pane) && ::IsWindowEnabled(pane); };
        // Fallback order: the remembered control, then the local list, then the phone list, then
        // the log. A hidden or disabled control is passed over.
        HWND target = canFocus(lastFocus_) ? lastFocus_ : localList_;
        if (!canFocus(target)) target = canFocus(remoteList_) ? remoteList_ : log_.Handle();
        ::SetFocus(target);
    }
    return 0;
}

LRESULT TFormMain::OnContextMenu(WPARAM wParam, LPARAM lParam) {
    // Only the log has its own menu; other windows get default handling.
    if (reinterpret_cast<HWND>(wParam) != log_.Handle()) {
        return ::DefWindowProcW(Handle(), WM_CONTEXTMENU, wParam, lParam);
    }
    POINT point = PointFromLParam(lParam);
    // An lParam of -1 means the menu key or Shift+F10 rather than a mouse click.
    if (lParam == -1) {  // from the keyboard: open at the log's top left corner
        RECT rect{};
        ::GetWindowRect(log_.Handle(), &rect);
        point = {rect.left + ScaleForDpi(8, dpi_), rect.top + ScaleForDpi(8, dpi_)};
    }
    TMenuHandle menu(::LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_LOG_CONTEXT)));
    if (!menu) return 0;
    TranslateMenuTree(menu.Get());
    ::TrackPopupMenu(::GetSubMenu(menu.Get(), 0), TPM_RIGHTBUTTON, point.x, point.y, 0, Handle(), nullptr);
    return 0;
}

LRESULT TFormMain::OnSysCommand(WPARAM wParam, LPARAM lParam) {
    // The system uses the low four bits of wParam itself, so they are masked off before comparing
    // with SC_MINIMIZE.
    if ((wParam & 0xFFF0) == SC_MINIMIZE && settings_.Number(Setting_MinimizeToSysTray) != 0) {
        HideToTray();
        return 0;
    }
    return ::DefWindowProcW(Handle(), WM_SYSCOMMAND, wParam, lParam);
}

LRESULT TFormMain::OnTrayNotify(LPARAM lParam) {
    // The low word carries the mouse message that happened on the tray icon.
    switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
        RestoreFromTray();
        break;
    case WM_RBUTTONUP: {
        TMenuHandle menu(::LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_TRAY)));
        if (!menu) break;
        TranslateMenuTree(menu.Get());
        HMENU popup = ::GetSubMenu(menu.Get(), 0);
        ::SetMenuDefaultItem(popup, ID_TRAY_RESTORE, FALSE);
        POINT point{};
        ::GetCursorPos(&point);
        // The window must be in front, or the menu does not close when clicked away.
        ::SetForegroundWindow(Handle());
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, Handle(), nullptr);
        ::PostMessageW(Handle(), WM_NULL, 0, 0);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT TFormMain::OnClose() {
    // Geometry must be stored before RemoveTrayIcon, because StoreGeometry reads inTray_ to record
    // a window closed from the tray as state 1.
    StoreGeometry();
    StoreLocalPaneSettings();
    settings_.SetSetting(Setting_RemoteViewStyle, remoteView_->ViewStyle());
    settings_.SetSetting(Setting_RemoteViewSortColumn, remoteView_->SortColumn());
    settings_.SetSetting(Setting_RemoteViewSortDirection, remoteView_->SortDirection());
    RemoveTrayIcon();
    // The session ends before the window is destroyed, so EndSession and the pane still have their
    // windows.
    if (connected_) DisconnectProcedure();
    ::DestroyWindow(Handle());
    return 0;
}

LRESULT TFormMain::OnDestroy() {
    ::PostQuitMessage(0);
    return 0;
}

void TFormMain::OnFirstActivation() {
    // The flag makes a second posted message do nothing.
    if (firstActivationDone_) return;
    firstActivationDone_ = true;
    LogText(L"Vantrel " VANTREL_VERSION_WTEXT L"\r\n");
    struct TStackLine { bool on; const wchar_t* text; };
    const std::array<TStackLine, 4> stacks = {{
        {switches_.microsoft, TrLater(L"Microsoft Bluetooth stack support switched off (-nobtms)\r\n")},
        {switches_.widcomm, TrLater(L"WIDCOMM Bluetooth stack support switched off (-nobtwc)\r\n")},
        {switches_.blueSoleil, TrLater(L"BlueSoleil Bluetooth stack support switched off (-nobtbs)\r\n")},
        {switches_.toshiba, TrLater(L"Toshiba Bluetooth stack support switched off (-nobtts)\r\n")},
    }};
    for (const TStackLine& stack : stacks) {
        // A stack whose switch is off gets one log line.
        if (!stack.on) LogText(Tr(stack.text));
    }
    ApplyLocalPaneSettings();
    // The phone list's view and order as stored; they apply to every connection.
    remoteView_->ApplyViewSettings(settings_.Number(Setting_RemoteViewStyle), settings_.Number(Setting_RemoteViewSortColumn),
                                   settings_.Number(Setting_RemoteViewSortDirection));
    // AutoConnect returns at once when auto-connect is off or the stored target is unusable;
    // otherwise it connects before the tool bar is enabled.
    AutoConnect();
    ::EnableWindow(toolBar_, TRUE);
    // The focus is only moved if the window is active, so the program does not take focus from
    // another one.
    if (::GetActiveWindow() == Handle()) ::SetFocus(localList_);
}

void TFormMain::OnToggleLocalBrowser() { SetLocalBrowserVisible(!localVisible_); }
void TFormMain::OnToggleLog() { SetLogVisible(!logVisible_); }

void TFormMain::SetLocalBrowserVisible(bool visible) {
    localVisible_ = visible;
    // Focus is moved before the pane is hidden, so it never stays on a hidden window. The phone
    // list is used only while it is enabled, otherwise the log.
    if (!visible && LocalPaneHasFocus()) ::SetFocus(::IsWindowEnabled(remoteList_) ? remoteList_ : log_.Handle());
    CheckCommand(ID_VIEW_LOCAL_BROWSER, visible);
    Layout();
}

void TFormMain::SetLogVisible(bool visible) {
    logVisible_ = visible;
    // When the log is hidden while it has focus, the focus goes to the local list if shown, else
    // the phone list.
    if (!visible && ::GetFocus() == log_.Handle()) ::SetFocus(localVisible_ ? localList_ : remoteList_);
    CheckCommand(ID_VIEW_LOG, visible);
    Layout();
}

void TFormMain::OnNextPane(bool forward) {
    // F6 (and Ctrl+F6) go local list -> phone list -> log -> local list, Shift+F6 back;
    // a pane that is hidden or disabled (the phone list while disconnected) is passed over.
    const std::array<HWND, 3> panes = {localList_, remoteList_, log_.Handle()};
    // The local pane counts as a whole: from its address box or tool bar F6 goes on too.
    const std::array<HWND, 3> areas = {localPane_ ? localPane_->Handle() : localList_,
                                       remoteView_ ? remoteView_->Handle() : remoteList_, log_.Handle()};
    HWND focus = ::GetFocus();
    size_t current = 0;
    while (current < areas.size() && areas[current] != focus && !::IsChild(areas[current], focus)) ++current;
    // With focus in no pane, current is chosen so that the first step lands on index 0 going
    // forward, since (2 + 1) % 3 = 0, and on index 2 going back, since (0 + 3 - 1) % 3 = 2.
    if (current == panes.size()) current = forward ? panes.size() - 1 : 0;
    // Step 3 comes back to the current pane, so focus stays put when no other pane can take it.
    for (size_t step = 1; step <= panes.size(); ++step) {
        const size_t index = forward ? (current + step) % panes.size() : (current + panes.size() - step) % panes.size();
        HWND pane = panes[index];
        if (::IsWindowVisible(pane) && ::IsWindowEnabled(pane)) {
            ::SetFocus(pane);
            return;
        }
    }
}

void TFormMain::OnAbout() {
    TFormAbout about(instance_, switches_);
    about.RunModal(instance_, IDD_ABOUT, Handle());
}

void TFormMain::OnSettings() {
    TFormSetting dialog(instance_, settings_);
    dialog.RunModal(instance_, IDD_SETTINGS, Handle());
    // The changes are read after the modal dialog closes, and only the changed parts are applied.
    const TSettingChanges& changes = dialog.Changes();
    // The language switches at once: the menus and panes take the new texts.
    if (changes.language) {
        ApplyLanguageCode(settings_.Text(Setting_Language));
        HMENU fresh = ::LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_MAIN));
        if (fresh) {
            TranslateMenuTree(fresh);
            HMENU old = ::GetMenu(Handle());
            ::SetMenu(Handle(), fresh);
            // The old menu is destroyed only after the new one is attached, so the window never
            // holds a destroyed menu.
            if (old) ::DestroyMenu(old);
            // A freshly loaded menu has the resource's default states, so the enabled and checked
            // states are copied over again from the form's flags.
            EnableCommand(ID_ACTION_CONNECT, !connected_);
            EnableCommand(ID_ACTION_DISCONNECT, connected_);
            for (UINT id : kMacroCommands) EnableCommand(id, connected_);
            CheckCommand(ID_VIEW_LOCAL_BROWSER, localVisible_);
            CheckCommand(ID_VIEW_LOG, logVisible_);
        }
        RetranslatePanes();
        UpdateStatusBar();
    }
    if (changes.showHiddenFile && localPane_) localPane_->SetShowHidden(settings_.Number(Setting_ShowHiddenFile) != 0);
}

void TFormMain::ApplyLocalPaneSettings() {
    if (!localPane_) return;
    localPane_->SetViewStyle(LocalViewStyleFromNumber(settings_.Number(Setting_LocalViewStyle)));
    localPane_->SetShowHidden(settings_.Number(Setting_ShowHiddenFile) != 0);
    // ChooseLocalStart gets the stored start settings and a check: virtual shell paths pass, and
    // other paths pass only if they exist as directories.
    const TLocalStart start = ChooseLocalStart(
        settings_.Number(Setting_StartupIn), settings_.Text(Setting_StartupDirectory), settings_.Number(Setting_StartupIsSF),
        settings_.Number(Setting_StartupSF), settings_.Text(Setting_PathBrowse), [](const std::u16string& path) {
            if (IsVirtualShellPath(path)) return true;  // the pane itself finds out whether the shell knows it
            const DWORD attributes = ::GetFileAttributesW(WideFromU16(path).c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        });
    bool opened = false;
    if (start.kind == TLocalStart::TKind::Folder) opened = localPane_->SetPath(WideFromU16(start.folder));
    else if (start.kind == TLocalStart::TKind::Special) opened = localPane_->SetSpecialFolder(start.special);
    // If the chosen place cannot be opened, or no place was chosen, the pane opens its default
    // place.
    if (!opened) localPane_->OpenDefault();
}

void TFormMain::StoreLocalPaneSettings() {
    if (!localPane_) return;
    // The view style is always kept; the start place is kept only when Setting_StartupIn is 2.
    settings_.SetSetting(Setting_LocalViewStyle, static_cast<int32_t>(localPane_->ViewStyle()));
    if (settings_.Number(Setting_StartupIn) != 2) return;
    const std::wstring path = localPane_->Path();
    if (path.empty()) return;
    // A special folder is stored by its number with the IsSF flag set to 1; any other place is
    // stored as a path with the flag set to 0.
    if (const std::optional<TSpecialFolder> special = localPane_->CurrentSpecialFolder()) {
        settings_.SetSetting(Setting_StartupIsSF, 1);
        settings_.SetSetting(Setting_StartupSF, static_cast<int32_t>(NumberOfSpecialFolder(*special)));
    } else {
        settings_.SetSetting(Setting_StartupIsSF, 0);
        settings_.SetSetting(Setting_PathBrowse, U16FromWide(path));
    }
}

bool TFormMain::LocalPaneHasFocus() const {
    HWND focus = ::GetFocus();
    if (!focus || !localPane_) return false;
    // Focus in any child of the local pane counts, not just its list.
    return focus == localPane_->Handle() || ::IsChild(localPane_->Handle(), focus);
}

void TFormMain::RetranslatePanes() {
    for (const TToolButton& button : kToolButtons) {
        if (button.style == BTNS_SEP) continue;
        TBBUTTONINFOW info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<wchar_t*>(Tr(button.text));
        ::SendMessageW(toolBar_, TB_SETBUTTONINFOW, button.command, reinterpret_cast<LPARAM>(&info));
    }
    ::SendMessageW(toolBar_, TB_AUTOSIZE, 0, 0);
    remoteView_->Retranslate();
    if (localPane_) localPane_->Retranslate();
    Layout();
}

bool TFormMain::RestoreGeometry(int showCommand) {
    // Returns false when positions are not saved, the placement cannot be read or the stored place
    // is off every monitor; Show then calls ShowWindow itself.
    if (settings_.Number(Setting_SavePosition) != 1) return false;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(Handle(), &placement)) return false;
    const int x = settings_.Number(Setting_X);
    const int y = settings_.Number(Setting_Y);
    // The stored size is raised to the scaled minimum if it is smaller.
    const int width = std::max(settings_.Number(Setting_Width), ScaleForDpi(kMinimumWidth, dpi_));
    const int height = std::max(settings_.Number(Setting_Height), ScaleForDpi(kMinimumHeight, dpi_));
    RECT wanted{x, y, x + width, y + height};
    // A place no monitor shows any more (a monitor unplugged since) is not restored.
    if (!::MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL)) return false;
    placement.rcNormalPosition = wanted;
    // A window saved minimised opens normally: a start that shows nothing would look
    // failed. A start asked to be minimised (a shortcut's setting) still is.
    const bool minimised = showCommand == SW_SHOWMINIMIZED || showCommand == SW_MINIMIZE ||
                           showCommand == SW_SHOWMINNOACTIVE;
    if (minimised) placement.showCmd = static_cast<UINT>(showCommand);
    else placement.showCmd = settings_.Number(Setting_WindowState) == 2 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // The flags are cleared, so no flags read back by GetWindowPlacement are applied.
    placement.flags = 0;
    return ::SetWindowPlacement(Handle(), &placement) != FALSE;
}

void TFormMain::StoreGeometry() {
    if (settings_.Number(Setting_SavePosition) != 1) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(Handle(), &placement)) return;
    // The window's state, then the geometry of the restored (normal) window.
    int state = 0;
    if (inTray_ || ::IsIconic(Handle())) state = 1;
    else if (::IsZoomed(Handle())) state = 2;
    settings_.SetSetting(Setting_WindowState, state);
    // The normal position holds the restored size even while the window is maximised or minimised,
    // so the next start can restore it.
    const RECT& normal = placement.rcNormalPosition;
    settings_.SetSetting(Setting_X, static_cast<int32_t>(normal.left));
    settings_.SetSetting(Setting_Y, static_cast<int32_t>(normal.top));
    settings_.SetSetting(Setting_Width, static_cast<int32_t>(normal.right - normal.left));
    settings_.SetSetting(Setting_Height, static_cast<int32_t>(normal.bottom - normal.top));
}

// Exit goes through WM_CLOSE, so the settings are saved and the session ended as in OnClose.
void TFormMain::OnExit() { ::PostMessageW(Handle(), WM_CLOSE, 0, 0); }

void TFormMain::HideToTray() {
    // The icon is held in trayIcon_ for as long as the tray entry may use it.
    trayIcon_.Reset(LoadIconSized(instance_, IDI_VANTREL, ::GetSystemMetrics(SM_CXSMICON)));
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_VANTREL_TRAY_NOTIFY;
    data.hIcon = trayIcon_.Get();
    wcscpy_s(data.szTip, L"Vantrel");
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
        // Without a notification area the window minimises as usual.
        ::ShowWindow(Handle(), SW_MINIMIZE);
        return;
    }
    // Set only after NIM_ADD succeeds, so RemoveTrayIcon never deletes an icon that was not added.
    inTray_ = true;
    // The caption flies into the notification area; the taskbar button goes with the window.
    AnimateTrayMove(Handle(), true);
    ::ShowWindow(Handle(), SW_HIDE);
    SetTaskbarButton(Handle(), false);
}

void TFormMain::RestoreFromTray() {
    // The icon is removed first. RemoveTrayIcon clears inTray_, so a later StoreGeometry records
    // the real window state.
    RemoveTrayIcon();
    AnimateTrayMove(Handle(), false);
    SetTaskbarButton(Handle(), true);
    ::ShowWindow(Handle(), SW_RESTORE);
    ::SetForegroundWindow(Handle());
}

void TFormMain::RemoveTrayIcon() {
    // Does nothing unless the icon was added, so it is safe to call on every close, show and
    // destruction.
    if (!inTray_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Handle();
    data.uID = kTrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    inTray_ = false;
}

void TFormMain::DisconnectProcedure() {
    // The connected_ guard makes repeat calls from LogResult, a lost link, the Disconnect command
    // or a close do nothing.
    if (!connected_) return;
    // Cleared before EndSession and UpdateStatusBar, so the status bar draws the off-line state
    // and a nested call returns at once.
    connected_ = false;
    EndSession();
    UpdateStatusBar();
    LogText(Tr(L"Disconnected") + std::wstring(L"\r"));
    EnableCommand(ID_ACTION_DISCONNECT, false);
    remoteView_->Disconnected();
    for (UINT id : kMacroCommands) EnableCommand(id, false);
    EnableCommand(ID_ACTION_CONNECT, true);
}

void TFormMain::EnableCommand(UINT id, bool enabled) {
    ::EnableMenuItem(::GetMenu(Handle()), id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    ::SendMessageW(toolBar_, TB_ENABLEBUTTON, id, MAKELPARAM(enabled ? TRUE : FALSE, 0));
}

void TFormMain::CheckCommand(UINT id, bool checked) {
    ::CheckMenuItem(::GetMenu(Handle()), id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    ::SendMessageW(toolBar_, TB_CHECKBUTTON, id, MAKELPARAM(checked ? TRUE : FALSE, 0));
}

bool OpenInBrowser(void* ownerWindow, const wchar_t* url) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(static_cast<HWND>(ownerWindow), L"open", url, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value greater than 32; smaller values are error codes.
    return result > 32;
}
