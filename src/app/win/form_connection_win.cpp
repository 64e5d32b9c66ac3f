/*
 * Runs the connection dialog and then opens the transport for the choice it made. Each medium
 * button rebuilds the device list: TCP from the stored connections, USB by detection on the UI
 * thread, and Serial by probing ports on a worker thread that posts heap-allocated TProbeReport
 * messages back to the dialog. Each list row's lParam is its position in devices_, so the list and
 * devices_ are always cleared together. Connect validates the boxes, writes them to the settings,
 * fills chosen_ and ends the modal loop. Afterwards OpenTransport builds and opens the transport,
 * and ConnectProgressStage shows a cancellable "Connecting..." window while the connect blocks.
 */
#include "app/win/form_connection_win.h"

#include <array>

#include "app/connection_rules.h"
#include "app/win/connection_ids.h"
#include "app/win/form_tcp_connection_win.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "cable/obex_transport_serial_lg.h"
#include "obex/obex_packet.h"
#include "transport/obex_transport_nokia_usb.h"
#include "transport/obex_transport_tcp.h"
#include "transport/phone_detect.h"
#include "transport/serial_at.h"
#include "transport/win/device_inventory_win.h"
#include "transport/win/serial_cable_win.h"
#include "transport/win/serial_port_win.h"
#include "ui/app_messages.h"
#include "ui/boundary_guard.h"
#include "ui/dpi.h"
#include "ui/wide_text.h"

// One step of the serial search, posted from its thread to the dialog.
struct TFormConnection::TProbeReport {
    // Done is the default, so a value-initialised report (`new TProbeReport{}`) is the
    // end-of-search message.
    enum class TKind { Searching, Found, Done } kind = TKind::Done;
    uint16_t comPort = 0;
    TOBEXMedium medium = OBEXMedium_COMUnknown;
    std::string text;   // the phone's name
    // Position of the probed entry in the stored serial connection list, copied into the device
    // row's sourceIndex.
    size_t sourceIndex = 0;
    // Only Searching reports set this. Found reports are built from five values and leave it at 0.
    uint8_t phoneType = 0;   // the phone type searched for
};

namespace {

// Suggestions only: the box also takes typed text, which ParsePacketSizeBox checks when Connect is
// pressed.
constexpr std::array<const wchar_t*, 4> kPacketSizes = {L"1024", L"12870", L"32767", L"65535"};
constexpr std::array<const wchar_t*, 5> kTimeouts = {L"15", L"30", L"45", L"60", L"90"};
// Sub-item indexes of the list view. Column 0 is the item text itself, which holds the name.
constexpr int kColumnAddress = 1;
constexpr int kColumnClass = 2;

// Copies code unit by code unit. wchar_t is 16 bits on Windows, so UTF-16 text passes through
// unchanged in both directions.
std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring FromU16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The text is translated here, so callers pass it untranslated.
void Inform(HWND owner, const wchar_t* text) {
    ::MessageBoxW(owner, Tr(text), L"Vantrel", MB_OK | MB_ICONINFORMATION);
}

// On success GetComputerNameW sets size to the characters copied, without the terminator. On
// failure the result is empty and adds a second blank Who entry.
std::wstring ComputerName() {
    std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
    DWORD size = static_cast<DWORD>(name.size());
    return ::GetComputerNameW(name.data(), &size) ? std::wstring(name.data(), size) : std::wstring();
}

// The "Connecting..." window shown while a socket connects; the user gives up by
// closing it (Cancel), which the transport sees at its next poll.
struct TConnectProgressWindow {
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    std::wstring deviceName;
    bool cancellable = true;
    // Null until stage 0 creates the window, and null again after the final stage.
    HWND window = nullptr;
    // Tells "never created" apart from "closed by the user": stage 1 only counts a missing window
    // as a give-up once the window has been shown.
    bool shown = false;
    bool givenUp = false;   // the user closed the window: the connect was cancelled
    HWND* published = nullptr;   // where the dialog shows the window to the main window
};

// The window is modeless (made by CreateDialogParamW), so Cancel destroys it directly. Stage 1
// then finds it gone and reports the give-up.
INT_PTR CALLBACK ConnectProgressProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        ::DestroyWindow(hwnd);
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the dialog manager set the default focus. Every other message
    // gets default handling.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Centres the window over the owner, or over the desktop work area when there is no owner or its
// rectangle can't be read. For example, with an owner spanning x 0..800 and a 300-wide window, the
// left edge becomes 0 + (800 - 300) / 2 = 250.
void CentreOver(HWND window, HWND owner) {
    RECT area{};
    if (!owner || !::GetWindowRect(owner, &area)) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT own{};
    ::GetWindowRect(window, &own);
    ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - (own.right - own.left)) / 2,
                   area.top + (area.bottom - area.top - (own.bottom - own.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The connect-progress callback: the window keeps taking its messages while the
// socket connects.
bool ConnectProgressStage(void* userData, int32_t stage) {
    // userData is the caller's TConnectProgressWindow, which lives on the caller's stack. The
    // caller must detach this callback before that record goes out of scope.
    auto* progress = static_cast<TConnectProgressWindow*>(userData);
    MSG message{};
    // Empties the whole thread queue on every call, so the main window and the progress window
    // keep painting and taking input while the connect blocks.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is posted again so the main loop still sees it later, and returning true asks
        // the transport to give up the connect.
        if (message.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        // Gives the progress window dialog keyboard handling: Tab, and Esc or Enter on Cancel,
        // which arrives as IDCANCEL.
        if (progress && progress->window && ::IsWindow(progress->window) &&
            ::IsDialogMessageW(progress->window, &message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Without a progress record only the message pump runs, and the connect is never cancelled
    // from here.
    if (!progress) return false;
    // This code treats stage 0 as the start, 1 as a poll while connecting, and any other value as
    // the end.
    switch (stage) {
    case 0: {
        progress->window = ::CreateDialogParamW(progress->instance, MAKEINTRESOURCEW(IDD_CONNECT_PROGRESS),
                                                progress->owner, &ConnectProgressProcedure, 0);
        // If the window can't be made, the connect goes on without it. shown stays false, so no
        // later poll reports a give-up.
        if (!progress->window) return false;
        TranslateWindowTree(progress->window);
        std::wstring text = Tr(L"Vantrel is now connecting to \r\n%s\r\n\r\nAccept the connection request if prompted");
        // The translated text may lack %s, in which case it is shown without the device name.
        const size_t mark = text.find(L"%s");
        if (mark != std::wstring::npos) text.replace(mark, 2, progress->deviceName);
        ::SetDlgItemTextW(progress->window, IDC_CONNECT_PROGRESS_TEXT, text.c_str());
        ::EnableWindow(::GetDlgItem(progress->window, IDCANCEL), progress->cancellable ? TRUE : FALSE);
        CentreOver(progress->window, progress->owner);
        ::ShowWindow(progress->window, SW_SHOW);
        progress->shown = true;
        // Publishes the handle through connectProgress_ so that ConnectProgressWindow can point
        // the main window at it.
        if (progress->published) *progress->published = progress->window;
        return false;
    }
    // givenUp never resets, so every poll after the close keeps returning true.
    case 1:
        // Closed by the user: give up.
        if (progress->shown && !::IsWindow(progress->window)) progress->givenUp = true;
        return progress->givenUp;
    // Tears down and unpublishes the window. The callers also destroy it after the connect, in
    // case this stage never ran.
    default:
        if (progress->window && ::IsWindow(progress->window)) ::DestroyWindow(progress->window);
        progress->window = nullptr;
        if (progress->published) *progress->published = nullptr;
        return false;
    }
}

}  // namespace

// Registers the handlers of the TCP/serial/USB part and of the Bluetooth and infrared parts. It
// then loads the last service, Who text, packet size and time-out. Packet size and time-out are
// kept as text because they go straight into editable combo boxes.
TFormConnection::TFormConnection(HINSTANCE instance, TSettings& settings, TBluetoothStacks* bluetooth)
    : instance_(instance), settings_(settings), bluetooth_(bluetooth),
      bluetoothFound_(std::make_unique<TBluetoothDeviceList>()) {
    ClearDeviceList(*bluetoothFound_);
    RegisterHandlers();
    RegisterBluetoothHandlers();
    RegisterInfraredHandlers();
    serviceIndex_ = settings_.Number(Setting_SelectedService);
    // A stored index below 0 or at or past ServiceListCount falls back to folder browsing, so
    // FillBoxes never selects a missing entry.
    if (serviceIndex_ < 0 || serviceIndex_ >= ServiceListCount) serviceIndex_ = OBEXService_FolderBrowsing;
    whoText_ = FromU16(settings_.Text(Setting_Who));
    packetText_ = std::to_wstring(settings_.Number(Setting_MaxPacketSize));
    timeoutText_ = std::to_wstring(settings_.Number(Setting_Timeout));
}

// Joins the serial thread before the object dies, because that thread's lambda captures this.
TFormConnection::~TFormConnection() { StopSearch(); }

void TFormConnection::RegisterHandlers() {
    TMessageMap& map = Messages();
    map.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInit(); });
    // lParam carries a heap TProbeReport, and ownership passes to OnProbeReport.
    map.OnMessage(WM_VANTREL_PROBE_REPORT, [this](WPARAM, LPARAM l) {
        OnProbeReport(reinterpret_cast<TProbeReport*>(l));
        return LRESULT{0};
    });
    map.OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) {
        OnListNotify(l);
        return LRESULT{0};
    });
    // wParam is the window that was right-clicked: the list gets the view menu, and any other
    // window goes to the Bluetooth button menu handler.
    map.OnMessage(WM_CONTEXTMENU, [this](WPARAM w, LPARAM l) {
        if (reinterpret_cast<HWND>(w) == list_) {
            ShowViewMenu(l);
        } else {
            OnBluetoothButtonMenu(reinterpret_cast<HWND>(w), l);
        }
        return LRESULT{0};
    });
    // The search is stopped before the infrared socket is closed, because the discovery thread may
    // still be using the socket until the search ends.
    map.OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        StopSearch();
        // After the search: the discovery thread may still have been using it.
        CloseInfraredSocket();
        return LRESULT{0};
    });
    map.OnCommand(IDC_CONN_TCP, [this](UINT) { OnTcpButton(); });
    map.OnCommand(IDC_CONN_SERIAL, [this](UINT) { OnSerialButton(); });
    map.OnCommand(IDC_CONN_USB, [this](UINT) { OnUsbButton(); });
    map.OnCommand(IDC_CONN_ADD_TCP, [this](UINT) { OnAddTcp(); });
    // The serial thread reads stopSearch_ before each port, so it stops after the probe in
    // progress. The Bluetooth search is stopped without waiting.
    map.OnCommand(IDC_CONN_STOP, [this](UINT) {
        stopSearch_ = true;
        StopBluetoothSearch(false);
    });
    map.OnCommand(IDOK, [this](UINT) { OnConnect(); });
    map.OnCommand(IDCANCEL, [this](UINT) { OnCancel(); });
    for (UINT id : {ID_CONN_VIEW_ICONS, ID_CONN_VIEW_SMALL, ID_CONN_VIEW_LIST, ID_CONN_VIEW_DETAILS,
                    ID_CONN_VIEW_TILES}) {
        // id is captured by value, so each menu command keeps its own view.
        map.OnCommand(id, [this, id](UINT) { SetViewStyle(id); });
    }
}

bool TFormConnection::ShowForConnect(HWND owner) {
    // Clearing lastButton_ makes the first press of a Bluetooth button list devices instead of
    // searching.
    devices_.clear();
    lastButton_ = 0;
    // True only when OnConnect ended the dialog with IDOK, after filling chosen_.
    return RunModal(instance_, IDD_CONNECTION, owner) == IDOK;
}

LRESULT TFormConnection::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    // The list handle is cached here. Until then FocusedDevice returns null.
    list_ = ::GetDlgItem(Handle(), IDC_CONN_DEVICES);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    struct TColumn { const wchar_t* caption; int width; };
    const std::array<TColumn, 3> columns = {{{TrLater(L"Name"), 150}, {TrLater(L"Address"), 150}, {TrLater(L"Class"), 90}}};
    for (size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(Tr(columns[i].caption));
        column.cx = columns[i].width;
        ListView_InsertColumn(list_, static_cast<int>(i), &column);
    }
    // The device pictures, at both sizes for the dialog's DPI (the icon files hold
    // 16 to 48 pixels), in the order of DeviceImageIndex.
    const UINT dpi = WindowDpi(Handle());
    const int smallSize = ScaleForDpi(16, dpi);
    const int largeSize = ScaleForDpi(32, dpi);
    // Both lists start with room for IDI_DEVICE_COUNT pictures and never grow past that.
    smallImages_.Reset(::ImageList_Create(smallSize, smallSize, ILC_COLOR32 | ILC_MASK, IDI_DEVICE_COUNT, 0));
    largeImages_.Reset(::ImageList_Create(largeSize, largeSize, ILC_COLOR32 | ILC_MASK, IDI_DEVICE_COUNT, 0));
    // The icon resources are numbered consecutively from IDI_DEVICE_00, and each index is loaded
    // once at each size.
    for (int index = 0; index < IDI_DEVICE_COUNT; ++index) {
        for (auto* images : {&smallImages_, &largeImages_}) {
            const int size = images == &smallImages_ ? smallSize : largeSize;
            HICON picture = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_DEVICE_00 + index),
                                                            IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
            // A picture that fails to load still takes its place, so the indexes hold.
            if (picture) {
                ::ImageList_AddIcon(images->Get(), picture);
                ::DestroyIcon(picture);
            } else {
                ::ImageList_SetImageCount(images->Get(), static_cast<UINT>(::ImageList_GetImageCount(images->Get()) + 1));
            }
        }
    }
    // The small list serves the small-icon, list and details views, and the large list serves the
    // icon and tile views.
    ListView_SetImageList(list_, smallImages_.Get(), LVSIL_SMALL);
    ListView_SetImageList(list_, largeImages_.Get(), LVSIL_NORMAL);
    // The view the user chose last ("DeviceViewStyle": 0 icons, 1 small icons, 2 list,
    // 3 details, 5 tiles).
    switch (settings_.Number(Setting_DeviceViewStyle)) {
    case 0: SetViewStyle(ID_CONN_VIEW_ICONS); break;
    case 1: SetViewStyle(ID_CONN_VIEW_SMALL); break;
    case 2: SetViewStyle(ID_CONN_VIEW_LIST); break;
    case 5: SetViewStyle(ID_CONN_VIEW_TILES); break;
    // Any other stored value, including 3, opens the details view. These numbers match the ones
    // SetViewStyle stores.
    default: SetViewStyle(ID_CONN_VIEW_DETAILS); break;
    }
    FillBoxes();
    ShowInfo(Tr(L"Please choose connection type"));
    ::EnableWindow(::GetDlgItem(Handle(), IDOK), FALSE);
    EnableBluetoothButtons();
    EnableInfraredButton();
    ::SetFocus(::GetDlgItem(Handle(), IDC_CONN_TCP));
    // FALSE keeps the focus on the TCP button set just above. TRUE would make the dialog manager
    // move it elsewhere.
    return FALSE;
}

void TFormConnection::FillBoxes() {
    HWND service = ::GetDlgItem(Handle(), IDC_CONN_SERVICE);
    // Captions are added in service order, so a combo index equals the service index that
    // CB_SETCURSEL and OnConnect use.
    for (int i = 0; i < ServiceListCount; ++i) {
        const std::wstring caption = WideFromUtf8(ServiceListCaption(i));
        ::SendMessageW(service, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Tr(caption).c_str()));
    }
    ::SendMessageW(service, CB_SETCURSEL, static_cast<WPARAM>(serviceIndex_), 0);
    HWND who = ::GetDlgItem(Handle(), IDC_CONN_WHO);
    // A blank choice comes first, then fixed names and this computer's name. The box text is then
    // set to the stored Who, which need not be one of them.
    for (const std::wstring& item : {std::wstring(), std::wstring(L"Vantrel"), std::wstring(L"PC Suite"),
                                     ComputerName()}) {
        ::SendMessageW(who, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ::SetWindowTextW(who, whoText_.c_str());
    HWND packet = ::GetDlgItem(Handle(), IDC_CONN_PACKET);
    for (const wchar_t* item : kPacketSizes) ::SendMessageW(packet, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    ::SetWindowTextW(packet, packetText_.c_str());
    HWND timeout = ::GetDlgItem(Handle(), IDC_CONN_TIMEOUT);
    for (const wchar_t* item : kTimeouts) ::SendMessageW(timeout, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    ::SetWindowTextW(timeout, timeoutText_.c_str());
}

// devices_ and the list rows are cleared together, because each row's lParam indexes devices_.
void TFormConnection::ClearDevices() {
    devices_.clear();
    // bluetoothShown_ is cleared along with the other lists. lastButton_ is reset so the next
    // Bluetooth button press lists devices again.
    bluetoothShown_.clear();
    lastButton_ = 0;
    ListView_DeleteAllItems(list_);
    ::ShowWindow(::GetDlgItem(Handle(), IDC_CONN_INFO), SW_HIDE);
    ::EnableWindow(::GetDlgItem(Handle(), IDOK), FALSE);
    // "Add TCP Connection..." belongs to the TCP list (and to the dialog's first view):
    // beside a Bluetooth or cable list it would only lead elsewhere.
    ::ShowWindow(::GetDlgItem(Handle(), IDC_CONN_ADD_TCP), SW_HIDE);
}

void TFormConnection::AddDevice(const TDeviceItem& item) {
    devices_.push_back(item);
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    // iItem equals the new count, so the row is always appended after the existing rows.
    row.iItem = static_cast<int>(devices_.size());
    row.pszText = const_cast<wchar_t*>(devices_.back().name.c_str());
    // The row's lParam is its index in devices_. FocusedDevice maps rows back to devices through
    // it.
    row.lParam = static_cast<LPARAM>(devices_.size() - 1);
    row.iImage = DeviceImageIndex(item.classCode);
    const int index = ListView_InsertItem(list_, &row);
    ListView_SetItemText(list_, index, kColumnAddress, const_cast<wchar_t*>(devices_.back().displayAddress.c_str()));
    const wchar_t* className = item.classCode == DeviceClass_TCP ? TrLater(L"Computer") : TrLater(L"Phone");
    // A non-empty classText takes the place of the default "Computer" or "Phone", and either one
    // is translated.
    const std::wstring classText = item.classText.empty() ? std::wstring(Tr(className)) : Tr(item.classText);
    ListView_SetItemText(list_, index, kColumnClass, const_cast<wchar_t*>(classText.c_str()));
    // Only the first row is selected and focused automatically, so Connect is usable at once
    // without stealing a later user choice.
    if (devices_.size() == 1) {
        ListView_SetItemState(list_, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    UpdateConnectButton();
}

void TFormConnection::ShowInfo(const std::wstring& text) {
    HWND info = ::GetDlgItem(Handle(), IDC_CONN_INFO);
    ::SetWindowTextW(info, text.c_str());
    ::ShowWindow(info, SW_SHOW);
    ::BringWindowToTop(info);
}

// Enabled only when a row maps to a device and no serial search is running.
void TFormConnection::UpdateConnectButton() {
    ::EnableWindow(::GetDlgItem(Handle(), IDOK), FocusedDevice() != nullptr && !searching_);
}

const TFormConnection::TDeviceItem* TFormConnection::FocusedDevice() const {
    if (!list_) return nullptr;
    // Falls back to the selected row when no row has the focus.
    int index = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (index < 0) index = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (index < 0) return nullptr;
    LVITEMW row{};
    row.mask = LVIF_PARAM;
    row.iItem = index;
    if (!ListView_GetItem(list_, &row)) return nullptr;
    const auto position = static_cast<size_t>(row.lParam);
    // An lParam outside devices_ yields null rather than a bad element.
    return position < devices_.size() ? &devices_[position] : nullptr;
}

void TFormConnection::OnTcpButton() {
    // Medium buttons do nothing during a serial search, so the worker's reports never land in
    // another medium's list.
    if (searching_) return;
    ClearDevices();
    ::ShowWindow(::GetDlgItem(Handle(), IDC_CONN_ADD_TCP), SW_SHOW);
    const std::vector<TTCPCheckListItem>& stored = settings_.TCPConnections();
    if (stored.empty()) {
        Inform(Handle(), TrLater(L"TCP connection not configured.\r\nGoto File->Settings->Connection to configure it"));
        ShowInfo(Tr(L"No device found"));
        return;
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        TDeviceItem item;
        item.name = FromU16(stored[i].name);
        item.medium = OBEXMedium_TCP;
        item.classCode = DeviceClass_TCP;
        item.displayAddress = WideFromUtf8(TcpDisplayAddress(Utf16ToUtf8(stored[i].address), stored[i].port));
        // The position in the stored list, used by OnConnect to read the host and port again.
        item.sourceIndex = i;
        AddDevice(item);
    }
    ::SetFocus(list_);
}

void TFormConnection::OnAddTcp() {
    if (searching_) return;
    // Opens the editor with a blank entry. Cancelling leaves the stored list as it is.
    TFormAddTCP editor{TTCPCheckListItem{}};
    if (editor.RunModal(instance_, IDD_TCP_CONNECTION, Handle()) != IDOK) return;
    std::vector<TTCPCheckListItem> stored = settings_.TCPConnections();
    // When the list already holds MaxStoredConnections entries, the edited one is not added.
    if (stored.size() >= MaxStoredConnections) return;
    stored.push_back(editor.Item());
    settings_.ReplaceTCPConnections(std::move(stored));
    // The new entry is saved at once. OnTcpButton then rebuilds the list so the new row gets its
    // sourceIndex.
    settings_.SaveSettings();
    OnTcpButton();
}

void TFormConnection::OnSerialButton() {
    if (searching_) return;
    ClearDevices();
    // The worker captures this vector by value, so it keeps its own copy of the entries for the
    // whole search.
    const std::vector<TSerialConnItem> stored = settings_.SerialConnections();
    if (stored.empty()) {
        Inform(Handle(), TrLater(L"Serial port connection not configured.\r\nGoto File->Settings->Connection to configure it"));
        ShowInfo(Tr(L"No device found"));
        return;
    }
    // The probes take seconds per port: they run on their own thread, which only
    // posts what it finds; the window stays responsive and "Stop" ends the search
    // between two probes.
    searching_ = true;
    stopSearch_ = false;
    ::ShowWindow(::GetDlgItem(Handle(), IDC_CONN_STOP), SW_SHOW);
    ::EnableWindow(::GetDlgItem(Handle(), IDC_CONN_STOP), TRUE);
    // The handle is read here on the UI thread so the worker can post to it without calling into
    // the dialog.
    HWND dialog = Handle();
    searchThread_ = std::thread([this, dialog, stored] {
        GuardBoundary("serial search thread", 0, [&] {
            TWin32DeviceInventory inventory;
            TWin32SerialPortOpener opener;
            // stopSearch_ is checked only before each port, so a stop waits for the current probe
            // to finish.
            for (size_t i = 0; i < stored.size() && !stopSearch_; ++i) {
                const TSerialConnItem& entry = stored[i];
                // Announces each port before probing it, so the dialog shows which port is being
                // tried.
                auto searching = new TProbeReport{TProbeReport::TKind::Searching, entry.port,
                                                  OBEXMedium_COMUnknown, std::string(), i, entry.phoneType};
                // When posting fails the report never reached the dialog, so the thread frees it.
                // A posted report belongs to OnProbeReport.
                if (!::PostMessageW(dialog, WM_VANTREL_PROBE_REPORT, 0, reinterpret_cast<LPARAM>(searching))) {
                    delete searching;
                }
                std::string found;
                // On success `found` holds the phone's name, which becomes the row's name.
                if (ProbeConfiguredPort(entry.phoneType, entry.port, opener, inventory, SystemClock(), found)) {
                    auto report = new TProbeReport{TProbeReport::TKind::Found, entry.port,
                                                   PhoneTypeMedium(entry.phoneType), found, i};
                    if (!::PostMessageW(dialog, WM_VANTREL_PROBE_REPORT, 0, reinterpret_cast<LPARAM>(report))) {
                        delete report;
                    }
                }
            }
            // Done is posted even after a stop, because only Done joins the thread and clears
            // searching_ on the dialog's side.
            auto done = new TProbeReport{};
            if (!::PostMessageW(dialog, WM_VANTREL_PROBE_REPORT, 0, reinterpret_cast<LPARAM>(done))) delete done;
            return 0;
        });
    });
}

void TFormConnection::OnProbeReport(TProbeReport* raw) {
    // Takes ownership at once, so every report is freed whichever branch runs.
    std::unique_ptr<TProbeReport> report(raw);
    if (!report) return;
    switch (report->kind) {
    case TProbeReport::TKind::Searching: {
        // "Searching COM%d for %s": the port, and the phone type's name, both in the
        // interface language.
        std::wstring text = Tr(L"Searching COM%d for %s");
        const size_t port = text.find(L"%d");
        // For example, port 3 makes "Searching COM3 for …", followed by the translated name of the
        // phone type.
        if (port != std::wstring::npos) text.replace(port, 2, std::to_wstring(report->comPort));
        const size_t type = text.find(L"%s");
        if (type != std::wstring::npos) text.replace(type, 2, Tr(WideFromUtf8(PhoneTypeName(report->phoneType))));
        ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT, text.c_str());
        break;
    }
    case TProbeReport::TKind::Found: {
        TDeviceItem item;
        item.name = WideFromUtf8(report->text);
        item.medium = report->medium;
        item.comPort = report->comPort;
        item.classCode = DeviceClass_CablePhone;
        // The address column shows the port, for example "COM5" for port 5.
        item.displayAddress = L"COM" + std::to_wstring(report->comPort);
        item.sourceIndex = report->sourceIndex;
        AddDevice(item);
        break;
    }
    case TProbeReport::TKind::Done:
        // Done is the thread's last post, so this join only waits for the thread to return.
        if (searchThread_.joinable()) searchThread_.join();
        searching_ = false;
        ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT, L"");
        ::ShowWindow(::GetDlgItem(Handle(), IDC_CONN_STOP), SW_HIDE);
        // The info text appears only when nothing was found. Otherwise the focus moves to the
        // list.
        if (devices_.empty()) ShowInfo(Tr(L"No device found"));
        UpdateConnectButton();
        if (!devices_.empty()) ::SetFocus(list_);
        break;
    }
}

void TFormConnection::OnUsbButton() {
    if (searching_) return;
    ClearDevices();
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    // Nokia USB cables are listed before the phones FindUsbPhonesWin32 detects. All of this runs
    // on the UI thread, behind the wait cursor.
    AddNokiaUsbCables();
    for (const TUsbPhone& phone : FindUsbPhonesWin32()) {
        TDeviceItem item;
        item.name = WideFromUtf8(phone.Name);
        item.medium = phone.Medium;
        item.comPort = phone.ComPort;
        item.classCode = DeviceClass_CablePhone;
        item.displayAddress = L"COM" + std::to_wstring(phone.ComPort);
        AddDevice(item);
    }
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    if (devices_.empty()) ShowInfo(Tr(L"No device found"));
}

// Runs from WM_DESTROY and again from the destructor. The second time the thread is no longer
// joinable, and Handle() gates the draining.
void TFormConnection::StopSearch() {
    stopSearch_ = true;
    StopBluetoothSearch(true);
    // Joined before draining, so the thread can post nothing after the queue is emptied.
    if (searchThread_.joinable()) searchThread_.join();
    // Reports still queued for a dialog that is gone are dropped with their memory.
    MSG message{};
    // Takes only this dialog's probe messages out of its queue and frees each report they carry.
    while (Handle() && ::PeekMessageW(&message, Handle(), WM_VANTREL_PROBE_REPORT, WM_VANTREL_PROBE_REPORT,
                                      PM_REMOVE)) {
        delete reinterpret_cast<TProbeReport*>(message.lParam);
    }
    while (Handle() && ::PeekMessageW(&message, Handle(), WM_VANTREL_IRDA_DISCOVERY, WM_VANTREL_IRDA_DISCOVERY,
                                      PM_REMOVE)) {
        // Infrared discovery results that were still queued are freed the same way.
        delete reinterpret_cast<TInfraredDiscovery*>(message.lParam);
    }
    searching_ = false;
}

void TFormConnection::OnConnect() {
    const TDeviceItem* device = FocusedDevice();
    // Connect can also come from a double-click, so the device and the search state are checked
    // again here.
    if (!device || searching_) return;
    uint16_t packetSize = 0;
    const std::string packetText = Utf8FromWide(DialogItemText(Handle(), IDC_CONN_PACKET));
    if (!ParsePacketSizeBox(packetText, packetSize)) {
        // For example, typing "abc" gives "'abc' is not a valid integer value". The dialog stays
        // open.
        std::wstring message = L"'" + WideFromUtf8(packetText) + L"' " + Tr(L"is not a valid integer value");
        ::MessageBoxW(Handle(), message.c_str(), L"Vantrel", MB_OK | MB_ICONERROR);
        return;
    }
    int timeout = 0;
    if (!ParseTimeoutBox(Utf8FromWide(DialogItemText(Handle(), IDC_CONN_TIMEOUT)), timeout)) {
        ::MessageBoxW(Handle(), Tr(L"Invalid timeout value"), L"Vantrel", MB_OK | MB_ICONERROR);
        return;
    }
    // The settings change only after both boxes parse, so a rejected value leaves the stored ones
    // untouched.
    settings_.SetSetting(Setting_Timeout, TSettingValue{static_cast<int32_t>(timeout)});
    settings_.SetSetting(Setting_MaxPacketSize, TSettingValue{static_cast<int32_t>(packetSize)});
    const LRESULT service = ::SendDlgItemMessageW(Handle(), IDC_CONN_SERVICE, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL returns -1 when nothing is selected, and that falls back to folder browsing.
    serviceIndex_ = service >= 0 && service < ServiceListCount ? static_cast<int>(service) : OBEXService_FolderBrowsing;
    whoText_ = DialogItemText(Handle(), IDC_CONN_WHO);
    packetText_ = std::to_wstring(packetSize);
    timeoutText_ = std::to_wstring(timeout);
    settings_.SetSetting(Setting_SelectedService, TSettingValue{static_cast<int32_t>(serviceIndex_)});
    settings_.SetSetting(Setting_Who, TSettingValue{ToU16(whoText_)});

    chosen_.service = static_cast<TOBEXService>(serviceIndex_);
    chosen_.who = Utf8FromWide(whoText_);
    chosen_.name = device->name;
    chosen_.medium = device->medium;
    chosen_.classCode = device->classCode;
    // Every medium's packet size goes through BluetoothPacketSize, not only the Bluetooth media's.
    chosen_.packetSize = BluetoothPacketSize(packetSize, device->medium);
    if (device->medium == OBEXMedium_TCP) {
        const std::vector<TTCPCheckListItem>& stored = settings_.TCPConnections();
        // The stored list may have changed since it was shown. An index past its end returns with
        // the dialog still open.
        if (device->sourceIndex >= stored.size()) return;
        chosen_.host = Utf16ToUtf8(stored[device->sourceIndex].address);
        chosen_.port = stored[device->sourceIndex].port;
    } else if (IsBluetoothMedium(device->medium)) {
        chosen_.bluetoothAddress = device->bluetoothAddress;
    } else if (device->medium == OBEXMedium_DKU2) {
        // The Nokia USB and infrared choices fill their own parts of chosen_ elsewhere.
        ChooseNokiaUsbCable(*device);
    } else if (device->medium == OBEXMedium_IRDA) {
        ChooseInfraredDevice(*device);
    } else {
        chosen_.comPort = device->comPort;
    }
    // Ends the modal loop with IDOK, which ShowForConnect turns into true.
    End(IDOK);
}

void TFormConnection::OnCancel() {
    // The dialog stays while a search runs; Stop ends it first.
    if (searching_) {
        stopSearch_ = true;
        StopBluetoothSearch(false);
        return;
    }
    End(IDCANCEL);
}

void TFormConnection::OnListNotify(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header || header->hwndFrom != list_) return;
    if (header->code == LVN_ITEMCHANGED) UpdateConnectButton();
    // A double-click connects only when a row maps to a device.
    if (header->code == NM_DBLCLK && FocusedDevice()) OnConnect();
}

void TFormConnection::ShowViewMenu(LPARAM lParam) {
    TMenuHandle menu(::LoadMenuW(instance_, MAKEINTRESOURCEW(IDM_CONN_VIEW)));
    if (!menu) return;
    HMENU popup = ::GetSubMenu(menu.Get(), 0);
    TranslateMenuTree(popup);
    AddBluetoothMenuItems(popup);
    // The coordinates are read as signed shorts, because they can be negative on monitors left of
    // or above the primary one.
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // -1 means the menu was opened from the keyboard, so it is placed near the list's top-left
    // corner.
    if (lParam == -1) {
        RECT rect{};
        ::GetWindowRect(list_, &rect);
        point = {rect.left + 8, rect.top + 8};
    }
    ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, Handle(), nullptr);
}

void TFormConnection::SetViewStyle(UINT command) {
    DWORD view = LV_VIEW_DETAILS;
    // The stored numbers match the ones OnInit reads. An unknown command gives details and 3.
    int32_t stored = 3;
    switch (command) {
    case ID_CONN_VIEW_ICONS: view = LV_VIEW_ICON; stored = 0; break;
    case ID_CONN_VIEW_SMALL: view = LV_VIEW_SMALLICON; stored = 1; break;
    case ID_CONN_VIEW_LIST: view = LV_VIEW_LIST; stored = 2; break;
    case ID_CONN_VIEW_TILES: view = LV_VIEW_TILE; stored = 5; break;
    default: break;
    }
    ListView_SetView(list_, view);
    // Written with the other settings at exit.
    settings_.SetSetting(Setting_DeviceViewStyle, TSettingValue{stored});
}

OBEXResult TFormConnection::OpenTransport(TOBEXClient& client, HWND owner) {
    client.SetService(chosen_.service);
    if (chosen_.medium == OBEXMedium_TCP) {
        uint16_t port = chosen_.port;
        // Port 0 means "ask when connecting". Cancelling that prompt returns OBEXResult_Cancelled.
        if (port == 0 && !TFormPortPrompt::Ask(instance_, owner, port)) return OBEXResult_Cancelled;
        auto transport = std::make_unique<TOBEXTransportTCP>(&client);
        // A raw pointer is kept before the move. The client owns the transport from then on.
        TOBEXTransportTCP* tcp = transport.get();
        if (client.SetTransport(std::move(transport)) != 0) return OBEXResult_Busy;
        client.SetTimeout(client.Timeout());
        // The host and port are joined in the same form the TCP list displays.
        const OBEXResult address = tcp->SetAddress(TcpDisplayAddress(chosen_.host, port));
        if (address != 0) return address;
        TConnectProgressWindow progress;
        progress.instance = instance_;
        progress.owner = owner;
        progress.deviceName = chosen_.name;
        progress.published = &connectProgress_;
        // The progress record is a local, so the callback is detached just after the connect,
        // before the record goes out of scope.
        tcp->SetConnectProgress(&ConnectProgressStage, &progress);
        const OBEXResult connected = tcp->Connect();
        tcp->SetConnectProgress(nullptr, nullptr);
        // The window is destroyed here as well, in case the transport never called the final
        // stage.
        if (progress.window && ::IsWindow(progress.window)) ::DestroyWindow(progress.window);
        connectProgress_ = nullptr;
        // A connect the user gave up is a cancel, not a failure to report.
        return connected != 0 && progress.givenUp ? OBEXResult_Cancelled : connected;
    }
    // The serial transport is built according to the medium. A null result means this medium has
    // no cable transport.
    if (IsSerialMedium(chosen_.medium)) {
        std::unique_ptr<TOBEXTransportSerial> serial =
            CreateSerialTransport(chosen_.medium, &client, Win32SerialCableSystem());
        if (!serial) return OBEXResult_ConnectionError;
        TOBEXTransportSerial* cable = serial.get();
        // An LG cable whose port the system names "OBEX" greets the phone with an OBEX CONNECT.
        if (auto* lg = dynamic_cast<TOBEXTransportSerialLG*>(cable))
            lg->SetObexPortMode(chosen_.name.find(L"OBEX") != std::wstring::npos);
        if (client.SetTransport(std::move(serial)) != 0) return OBEXResult_Busy;
        client.SetTimeout(client.Timeout());
        return ConnectSerialTransport(*cable, chosen_.comPort);
    }
    if (IsBluetoothMedium(chosen_.medium)) return OpenBluetoothTransport(client, owner);
    if (chosen_.medium == OBEXMedium_DKU2) return OpenNokiaUsbTransport(client);
    if (chosen_.medium == OBEXMedium_IRDA) return OpenInfraredTransport(client, owner);
    // Any medium not handled above fails with a connection error.
    return OBEXResult_ConnectionError;
}

// Same pattern as the TCP branch of OpenTransport, for transports that attach their progress
// callback through `attach`. The callback is detached before the local record ends.
OBEXResult TFormConnection::ConnectShowingProgress(HWND owner, bool cancellable,
                                                   const std::function<void(ConnectProgress, void*)>& attach,
                                                   const std::function<OBEXResult()>& connect) {
    TConnectProgressWindow progress;
    progress.instance = instance_;
    progress.owner = owner;
    progress.deviceName = chosen_.name;
    progress.cancellable = cancellable;
    progress.published = &connectProgress_;
    attach(&ConnectProgressStage, &progress);
    const OBEXResult connected = connect();
    attach(nullptr, nullptr);
    if (progress.window && ::IsWindow(progress.window)) ::DestroyWindow(progress.window);
    connectProgress_ = nullptr;
    // givenUp matters only when the connect failed: a connect that succeeded after the close still
    // counts as a success.
    return connected != 0 && progress.givenUp ? OBEXResult_Cancelled : connected;
}

OBEXResult TFormConnection::OpenBluetoothTransport(TOBEXClient& client, HWND owner) {
    // A device whose stack is unknown, or a stack the program did not load, has no transport.
    if (chosen_.medium == OBEXMedium_BTUnknown || !bluetooth_) return -1;
    TBluetoothStack& stack = bluetooth_->For(chosen_.medium);
    std::unique_ptr<TOBEXTransportBluetooth> transport = stack.CreateTransport(&client);
    if (!transport) return -1;
    TOBEXTransportBluetooth* link = transport.get();
    if (client.SetTransport(std::move(transport)) != 0) return OBEXResult_Busy;
    client.SetTimeout(client.Timeout());
    link->SetDeviceAddress(chosen_.bluetoothAddress);
    link->SetService(chosen_.service);
    TConnectProgressWindow progress;
    progress.instance = instance_;
    progress.owner = owner;
    progress.deviceName = chosen_.name;
    // Whether Cancel is enabled depends on the stack. A disabled Cancel means the user cannot give
    // up this connect.
    progress.cancellable = ConnectCanBeCancelled(chosen_.medium);
    progress.published = &connectProgress_;
    link->SetConnectProgress(&ConnectProgressStage, &progress);
    const OBEXResult connected = link->Connect();
    link->SetConnectProgress(nullptr, nullptr);
    if (progress.window && ::IsWindow(progress.window)) ::DestroyWindow(progress.window);
    connectProgress_ = nullptr;
    return connected != 0 && progress.givenUp ? OBEXResult_Cancelled : connected;
}

void TFormConnection::CloseTransport(TOBEXClient& client) {
    if (client.Transport()) client.Transport()->Disconnect();
}

// Returns the handle only while that window exists and is visible, so a handle to a destroyed
// window is never handed out.
HWND TFormConnection::ConnectProgressWindow() const {
    return connectProgress_ && ::IsWindow(connectProgress_) && ::IsWindowVisible(connectProgress_) ? connectProgress_
                                                                                                   : nullptr;
}

void TFormConnection::DeviceChanged(TOBEXClient& client) {
    // Each transport kind that matches the client's current transport is told about the change.
    // Other transports are left alone.
    if (auto* serial = dynamic_cast<TOBEXTransportSerial*>(client.Transport())) serial->DeviceChanged();
    if (auto* usb = dynamic_cast<TOBEXTransportNokiaUSB*>(client.Transport())) usb->DeviceChanged();
}
