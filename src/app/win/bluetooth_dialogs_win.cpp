/*
 * The device properties, pairing and typed-address dialogs, plus the modeless inquiry window.
 * Properties and pairing start a worker thread that captures only the window handle, a stack
 * pointer and copied values. The worker allocates a report, posts it to the dialog, and the
 * handler takes ownership, joins the thread and shows the outcome. A busy flag blocks a second
 * start while a worker runs. WM_DESTROY joins first and then frees any report still queued, so a
 * report is never leaked and never reaches a dead window.
 */
#include "app/win/bluetooth_dialogs_win.h"

#include <array>

#include "app/connection_rules.h"
#include "app/win/bluetooth_ids.h"
#include "app/win/translate_win.h"
#include "bluetooth/bluetooth_dialog_rules.h"
#include "bluetooth/bluetooth_names.h"
#include "bluetooth/bluetooth_pin.h"
#include "obex/result_text.h"
#include "ui/app_messages.h"
#include "ui/boundary_guard.h"
#include "ui/dpi.h"
#include "ui/wide_text.h"

namespace {

// The buffer has room for the null that GetWindowTextW writes and is then trimmed to the count
// copied. An empty control or a failed call gives an empty string.
std::wstring ItemText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

// What failed and why, the why in the result's own words; `separator` is a line
// break on a label of two lines, ": " on a label of one.
std::wstring FailureText(const wchar_t* what, OBEXResult result, const wchar_t* separator) {
    return std::wstring(Tr(what)) + separator + TrResult(result);
}

// A bold copy of the dialog's font; the caller deletes it.
HFONT BoldFontOf(HWND dialog) {
    // Returns nullptr when the dialog has no font set or its description cannot be read; callers
    // then keep the normal font.
    auto font = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW description{};
    if (!font || ::GetObjectW(font, sizeof(description), &description) == 0) return nullptr;
    description.lfWeight = FW_BOLD;
    return ::CreateFontIndirectW(&description);
}

// Posts `report` to the dialog, or frees it when the dialog is gone.
template <typename Report>
void PostReport(HWND dialog, UINT message, Report* report) {
    // A failed post means the window is gone: the report is freed here, otherwise the message
    // handler owns it.
    if (!::PostMessageW(dialog, message, 0, reinterpret_cast<LPARAM>(report))) delete report;
}

// Reports still queued for a dialog that is closing are dropped with their memory.
template <typename Report>
void DropQueuedReports(HWND dialog, UINT message) {
    MSG queued{};
    // The filter on the window and a single message removes only this kind of report; a null
    // dialog drains nothing.
    while (dialog && ::PeekMessageW(&queued, dialog, message, message, PM_REMOVE)) {
        delete reinterpret_cast<Report*>(queued.lParam);
    }
}

}  // namespace

// ---------------------------------------------------------------- properties

struct TFormDeviceProperties::TQueryResult {
    // Negative is a failure code; otherwise it caps, together with the list's Count, how many rows
    // are shown.
    int32_t result = 0;
    std::unique_ptr<TBluetoothServiceList> services;
};

TFormDeviceProperties::TFormDeviceProperties(TBluetoothStack& stack, std::u16string name, uint32_t classOfDevice,
                                             TBluetoothAddress address, HIMAGELIST deviceImages)
    : stack_(stack), name_(std::move(name)), classOfDevice_(classOfDevice), address_(address),
      deviceImages_(deviceImages) {
    TMessageMap& map = Messages();
    map.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) {
        OnInit();
        return LRESULT{TRUE};
    });
    map.OnMessage(WM_VANTREL_BT_SERVICES, [this](WPARAM, LPARAM l) {
        OnServicesFound(reinterpret_cast<TQueryResult*>(l));
        return LRESULT{0};
    });
    map.OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        // The join comes before the drain, so the worker has either posted or freed its report by
        // the time the queue is emptied.
        JoinWorker();
        DropQueuedReports<TQueryResult>(Handle(), WM_VANTREL_BT_SERVICES);
        return LRESULT{0};
    });
    map.OnCommand(IDC_BT_PROPS_SEARCH, [this](UINT) { OnSearchServices(); });
}

TFormDeviceProperties::~TFormDeviceProperties() {
    // Joins for a worker still running if WM_DESTROY never came; the icon from ImageList_GetIcon
    // is owned here.
    JoinWorker();
    if (picture_) ::DestroyIcon(picture_);
}

INT_PTR TFormDeviceProperties::Show(HINSTANCE instance, HWND owner) {
    return RunModal(instance, IDD_BT_PROPERTIES, owner);
}

void TFormDeviceProperties::JoinWorker() {
    // Joining blocks the window thread until the worker ends; clearing the flag lets a new search
    // or pairing start.
    if (worker_.joinable()) worker_.join();
    querying_ = false;
}

void TFormDeviceProperties::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_NAME, WideFromU16(name_).c_str());
    ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_TYPE, Tr(WideFromUtf8(ClassOfDeviceText(classOfDevice_))).c_str());
    ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_ADDRESS, WideFromUtf8(BluetoothAddressBracketed(address_)).c_str());
    if (deviceImages_) {
        // Only the low 16 bits of the class of device choose the picture.
        picture_ = ::ImageList_GetIcon(deviceImages_, DeviceImageIndex(static_cast<uint16_t>(classOfDevice_ & 0xFFFF)),
                                       ILD_NORMAL);
        if (picture_) ::SendDlgItemMessageW(Handle(), IDC_BT_PROPS_PICTURE, STM_SETICON, reinterpret_cast<WPARAM>(picture_), 0);
    }
    HWND list = ::GetDlgItem(Handle(), IDC_BT_PROPS_SERVICES);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const TOBEXMedium medium = stack_.Medium();
    const UINT dpi = WindowDpi(Handle());
    // Widths at design size, scaled to the window's DPI below.
    constexpr std::array<int, ServiceColumn_Count> kWidths = {110, 130, 40, 40, 110, 250, 120, 80, 80};
    for (int column = 0; column < ServiceColumn_Count; ++column) {
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH;
        const std::wstring caption = Tr(WideFromUtf8(ServiceColumnCaption(column)));
        item.pszText = const_cast<wchar_t*>(caption.c_str());
        // A hidden column keeps its place (the row texts keep their order) at no width.
        item.cx = ServiceColumnShown(column, medium) ? ScaleForDpi(kWidths[static_cast<size_t>(column)], dpi) : 0;
        ListView_InsertColumn(list, column, &item);
    }
    ::SetFocus(::GetDlgItem(Handle(), IDC_BT_PROPS_SEARCH));
}

void TFormDeviceProperties::OnSearchServices() {
    // A click while a query runs is ignored.
    if (querying_) return;
    HWND list = ::GetDlgItem(Handle(), IDC_BT_PROPS_SERVICES);
    ListView_DeleteAllItems(list);
    querying_ = true;
    ::EnableWindow(::GetDlgItem(Handle(), IDC_BT_PROPS_SEARCH), FALSE);
    ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_STATUS, Tr(L"Searching services ..."));
    // The query talks to the phone and can take seconds: it runs on its own thread,
    // which posts the records to the window.
    HWND dialog = Handle();
    // The thread captures copies, not `this`, so it touches no dialog member; the stack reference
    // must outlive the query.
    TBluetoothStack* stack = &stack_;
    const TBluetoothAddress address = address_;
    worker_ = std::thread([dialog, stack, address] {
        GuardBoundary("service query thread", 0, [&] {
            auto report = new TQueryResult{};
            report->services = std::make_unique<TBluetoothServiceList>();
            ClearServiceList(*report->services);
            TGuid filter{};
            // The service filter goes to the stack only when ServiceQueryFilter asks for one for
            // this medium; otherwise null queries every service.
            const bool filtered = ServiceQueryFilter(stack->Medium(), filter);
            report->result = stack->QueryDeviceServices(address, *report->services, filtered ? &filter : nullptr);
            PostReport(dialog, WM_VANTREL_BT_SERVICES, report);
            return 0;
        });
    });
}

void TFormDeviceProperties::OnServicesFound(TQueryResult* raw) {
    // Owning the report here frees it on every return path.
    std::unique_ptr<TQueryResult> report(raw);
    // The worker has posted and is ending. Joining also makes worker_ free for the next search,
    // since assigning to a std::thread that is still joinable calls std::terminate.
    JoinWorker();
    ::EnableWindow(::GetDlgItem(Handle(), IDC_BT_PROPS_SEARCH), TRUE);
    if (!report || report->result < 0) {
        // A null report is shown as a connection error.
        const OBEXResult result = report ? report->result : OBEXResult_ConnectionError;
        ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_STATUS, FailureText(TrLater(L"Service discovery failed"), result, L": ").c_str());
        return;
    }
    HWND list = ::GetDlgItem(Handle(), IDC_BT_PROPS_SERVICES);
    // Rows are the smallest of result, Count and kBluetoothMaxServices: a result of 5 with Count 7
    // shows 5 rows.
    const int count = std::min<int32_t>(std::min(report->result, report->services->Count), kBluetoothMaxServices);
    for (int i = 0; i < count; ++i) {
        const auto row = ServiceRowTexts(report->services->Services[i]);
        std::wstring cell = WideFromU16(row[0]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = cell.data();
        const int index = ListView_InsertItem(list, &item);
        for (int column = 1; column < ServiceColumn_Count; ++column) {
            cell = WideFromU16(row[static_cast<size_t>(column)]);
            ListView_SetItemText(list, index, column, cell.data());
        }
    }
    // The translated text's "%d" becomes the count; a translation without "%d" is shown as it is.
    std::wstring found = Tr(L"%d services found");
    const size_t mark = found.find(L"%d");
    if (mark != std::wstring::npos) found.replace(mark, 2, std::to_wstring(count));
    ::SetDlgItemTextW(Handle(), IDC_BT_PROPS_STATUS, found.c_str());
}

// ---------------------------------------------------------------- pairing

struct TFormPairDevice::TPairResult {
    // Zero means paired; anything else is shown as the failure.
    OBEXResult result = 0;
};

TFormPairDevice::TFormPairDevice(TBluetoothStack& stack, TBluetoothAddress address, std::u16string name,
                                 int generatedPinLength)
    : stack_(stack), address_(address), name_(std::move(name)), generatedPinLength_(generatedPinLength) {
    TMessageMap& map = Messages();
    map.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) {
        OnInit();
        // FALSE because OnInit sets the focus itself; TRUE would let the system move it to the
        // first control.
        return LRESULT{FALSE};
    });
    map.OnMessage(WM_VANTREL_BT_PAIRED, [this](WPARAM, LPARAM l) {
        OnPaired(reinterpret_cast<TPairResult*>(l));
        return LRESULT{0};
    });
    map.OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) {
        JoinWorker();
        DropQueuedReports<TPairResult>(Handle(), WM_VANTREL_BT_PAIRED);
        return LRESULT{0};
    });
    map.OnCommand(IDC_BT_PAIR_GENERATE, [this](UINT) { OnGenerate(); });
    // Only EN_CHANGE notifications recheck whether OK may be enabled.
    map.OnCommand(IDC_BT_PAIR_PIN, [this](UINT code) {
        if (code == EN_CHANGE) OnPinChanged();
    });
    map.OnCommand(IDOK, [this](UINT) { OnPair(); });
    // Cancel goes through OnCancel, so Esc or the close box cannot end the dialog during a
    // pairing.
    map.OnCommand(IDCANCEL, [this](UINT) { OnCancel(); });
}

TFormPairDevice::~TFormPairDevice() {
    JoinWorker();
    if (boldFont_) ::DeleteObject(boldFont_);
}

INT_PTR TFormPairDevice::Show(HINSTANCE instance, HWND owner) { return RunModal(instance, IDD_BT_PAIR, owner); }

void TFormPairDevice::JoinWorker() {
    // The same join-and-reset as the properties dialog; assigning a new worker needs the old one
    // joined.
    if (worker_.joinable()) worker_.join();
    pairing_ = false;
}

void TFormPairDevice::OnInit() {
    TranslateWindowTree(Handle());
    CentreOnOwner();
    HWND label = ::GetDlgItem(Handle(), IDC_BT_PAIR_NAME);
    // The bold font lives in boldFont_ until the destructor, because the label keeps using it
    // while the dialog is shown.
    boldFont_ = BoldFontOf(Handle());
    if (boldFont_) ::SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
    const std::wstring caption =
        name_.empty() ? WideFromUtf8(BluetoothAddressBracketed(address_)) : WideFromU16(name_);
    ::SetWindowTextW(label, caption.c_str());
    // Bluetooth carries at most 16 PIN characters.
    ::SendDlgItemMessageW(Handle(), IDC_BT_PAIR_PIN, EM_LIMITTEXT, kBluetoothMaxPinLength, 0);
    // Run once at start, so OK begins disabled for the empty PIN.
    OnPinChanged();
    ::SetFocus(::GetDlgItem(Handle(), IDC_BT_PAIR_PIN));
}

void TFormPairDevice::OnGenerate() {
    // An empty result marks failure.
    const std::u16string pin = GenerateBluetoothPin(generatedPinLength_);
    if (pin.empty()) {
        // The system's random source failed (or the length is out of range): no
        // guessable PIN is offered instead.
        ::SetDlgItemTextW(Handle(), IDC_BT_PAIR_STATUS, Tr(L"No PIN could be generated"));
        return;
    }
    ::SetDlgItemTextW(Handle(), IDC_BT_PAIR_PIN, WideFromU16(pin).c_str());
}

void TFormPairDevice::OnPinChanged() {
    // OK is enabled only with a PIN typed and no pairing running.
    const bool hasPin = !ItemText(Handle(), IDC_BT_PAIR_PIN).empty();
    ::EnableWindow(::GetDlgItem(Handle(), IDOK), hasPin && !pairing_ ? TRUE : FALSE);
}

void TFormPairDevice::OnPair() {
    if (pairing_) return;
    const std::u16string pin = U16FromWide(ItemText(Handle(), IDC_BT_PAIR_PIN));
    if (pin.empty()) return;
    // The stack checks the PIN rules before anything reaches the radio; a PIN they
    // refuse fails like any other pairing.
    pairing_ = true;
    // OK, Generate and the PIN edit stay disabled while the pairing runs; OnPaired enables them
    // again on failure.
    for (int id : {IDOK, IDC_BT_PAIR_GENERATE, IDC_BT_PAIR_PIN}) ::EnableWindow(::GetDlgItem(Handle(), id), FALSE);
    ::SetDlgItemTextW(Handle(), IDC_BT_PAIR_STATUS, Tr(L"Pairing ..."));
    HWND dialog = Handle();
    TBluetoothStack* stack = &stack_;
    const TBluetoothAddress address = address_;
    // The PIN is captured by value because the local string ends with this method.
    worker_ = std::thread([dialog, stack, address, pin] {
        GuardBoundary("pairing thread", 0, [&] {
            auto report = new TPairResult{};
            report->result = stack->PairDevice(address, pin);
            PostReport(dialog, WM_VANTREL_BT_PAIRED, report);
            return 0;
        });
    });
}

void TFormPairDevice::OnPaired(TPairResult* raw) {
    std::unique_ptr<TPairResult> report(raw);
    // JoinWorker clears pairing_, which the OnPinChanged call below depends on to enable OK again.
    JoinWorker();
    const OBEXResult result = report ? report->result : OBEXResult_ConnectionError;
    // Success closes the dialog with IDOK; on failure it stays open with the reason on its own
    // line.
    if (result == 0) {
        End(IDOK);
        return;
    }
    for (int id : {IDC_BT_PAIR_GENERATE, IDC_BT_PAIR_PIN}) ::EnableWindow(::GetDlgItem(Handle(), id), TRUE);
    OnPinChanged();
    ::SetDlgItemTextW(Handle(), IDC_BT_PAIR_STATUS, FailureText(TrLater(L"Pairing failed"), result, L"\r\n").c_str());
    ::SetFocus(::GetDlgItem(Handle(), IDC_BT_PAIR_PIN));
}

void TFormPairDevice::OnCancel() {
    // A pairing in progress cannot be taken back from the stack: the dialog waits for it.
    if (pairing_) return;
    // Reached only when no pairing runs.
    End(IDCANCEL);
}

// ---------------------------------------------------------------- address

TFormBluetoothAddress::TFormBluetoothAddress() {
    TMessageMap& map = Messages();
    map.OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) {
        TranslateWindowTree(Handle());
        CentreOnOwner();
        ::SendDlgItemMessageW(Handle(), IDC_BT_ADDRESS_TEXT, EM_LIMITTEXT, 12, 0);
        ::SetFocus(::GetDlgItem(Handle(), IDC_BT_ADDRESS_TEXT));
        return LRESULT{FALSE};
    });
    map.OnCommand(IDOK, [this](UINT) { OnOk(); });
}

INT_PTR TFormBluetoothAddress::Show(HINSTANCE instance, HWND owner) {
    return RunModal(instance, IDD_BT_ADDRESS, owner);
}

void TFormBluetoothAddress::OnOk() {
    const std::u16string text = U16FromWide(ItemText(Handle(), IDC_BT_ADDRESS_TEXT));
    TBluetoothAddress address = 0;
    // On an invalid entry the dialog stays open, with the text selected for retyping.
    if (!ParseAddressEntry(text, address)) {
        ::SetDlgItemTextW(Handle(), IDC_BT_ADDRESS_STATUS, Tr(L"Invalid bluetooth address"));
        HWND edit = ::GetDlgItem(Handle(), IDC_BT_ADDRESS_TEXT);
        ::SetFocus(edit);
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        return;
    }
    // Address and Text hold the entry only after IDOK.
    address_ = address;
    text_ = text;
    End(IDOK);
}

// ---------------------------------------------------------------- inquiry window

namespace {

INT_PTR CALLBACK InquiryProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    // Stop and Cancel hide the window instead of destroying it and ask the owner to stop the
    // inquiry; the next Show reuses it.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDC_BT_INQUIRY_STOP || LOWORD(wParam) == IDCANCEL)) {
        ::ShowWindow(hwnd, SW_HIDE);
        ::PostMessageW(::GetWindow(hwnd, GW_OWNER), WM_COMMAND, ID_CONN_BT_STOP_INQUIRY, 0);
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the system set the focus; every other message goes to default
    // handling.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

TInquiryWindow::~TInquiryWindow() {
    // IsWindow guards against a handle whose window has already been destroyed.
    if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
}

void TInquiryWindow::Show(HINSTANCE instance, HWND owner) {
    // The owner is fixed when the window is created, so a missing, destroyed or differently owned
    // window is made anew.
    if (!window_ || !::IsWindow(window_) || ::GetWindow(window_, GW_OWNER) != owner) {
        if (window_ && ::IsWindow(window_)) ::DestroyWindow(window_);
        window_ = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_BT_INQUIRY), owner, &InquiryProcedure, 0);
        if (!window_) return;
        TranslateWindowTree(window_);
    }
    ::SendDlgItemMessageW(window_, IDC_BT_INQUIRY_ANIMATION, PBM_SETMARQUEE, TRUE, 40);
    SetText(std::wstring());
    RECT area{};
    RECT own{};
    ::GetWindowRect(owner, &area);
    ::GetWindowRect(window_, &own);
    // With an owner 800 pixels wide and a window 300 wide, left is the owner's left plus 250.
    const int left = area.left + (area.right - area.left - (own.right - own.left)) / 2;
    ::SetWindowPos(window_, HWND_TOPMOST, left, area.top + ScaleForDpi(40, WindowDpi(owner)), 0, 0,
                   SWP_NOSIZE);
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
}

void TInquiryWindow::Hide() {
    if (window_ && ::IsWindow(window_)) ::ShowWindow(window_, SW_HIDE);
}

void TInquiryWindow::SetText(const std::wstring& text) {
    // With no window yet, the text is dropped.
    if (window_) ::SetDlgItemTextW(window_, IDC_BT_INQUIRY_TEXT, text.c_str());
}

// False when the window was never created or has been destroyed.
bool TInquiryWindow::Visible() const { return window_ && ::IsWindow(window_) && ::IsWindowVisible(window_); }
