// The connection manager's Bluetooth half: the stack's buttons, the remembered
// devices on a first press and a search of the air on the second, the address typed
// by hand, and the Pair and Properties commands. The search runs on the stack's
// searcher thread, which only posts its progress here; the dialog copies the
// found devices on its own thread and never waits for the radio.
#include "app/win/form_connection_win.h"

#include <array>

#include "app/connection_rules.h"
#include "app/win/bluetooth_ids.h"
#include "app/win/connection_ids.h"
#include "app/win/translate_win.h"
#include "bluetooth/bluetooth_names.h"
#include "widcomm/widcomm_stack.h"
#include "ui/app_messages.h"
#include "ui/handles.h"
#include "ui/wide_text.h"

static_assert(WM_VANTREL_BLUETOOTH_SEARCH == kBluetoothSearchMessage);

namespace {

struct TBluetoothButton {
    UINT id;
    TOBEXMedium medium;
};
// The stacks this build has buttons for; the others join as their stacks arrive.
// Both go through the one stack interface: the same search, dialogs and transport.
constexpr std::array<TBluetoothButton, 2> kBluetoothButtons = {
    {{IDC_CONN_BTMS, OBEXMedium_BTMS}, {IDC_CONN_BTWC, OBEXMedium_BTWC}}};

// The search's fixed outcomes as BluetoothSearchErrorText words them, translated
// where they are shown (an inquiry's error code stays as it is).
[[maybe_unused]] constexpr const wchar_t* kSearchOutcomes[] = {
    TrLater(L"Bluetooth device turned off"), TrLater(L"Bluetooth Support Service not running"),
    TrLater(L"No remembered device.\rClick again to search for devices.")};

std::wstring Replace(std::wstring text, const wchar_t* mark, const std::wstring& value) {
    const size_t at = text.find(mark);
    if (at != std::wstring::npos) text.replace(at, std::char_traits<wchar_t>::length(mark), value);
    return text;
}

}  // namespace

void TFormConnection::TSearchNotifier::Notify(const TBluetoothDeviceInfo* record, int32_t code) {
    // Posted, never sent: the searcher thread must not wait for the window.
    ::PostMessageW(window, WM_VANTREL_BLUETOOTH_SEARCH, reinterpret_cast<WPARAM>(record), code);
}

void TFormConnection::RegisterBluetoothHandlers() {
    TMessageMap& map = Messages();
    for (const TBluetoothButton& button : kBluetoothButtons) {
        map.OnCommand(button.id, [this, button](UINT) { OnBluetoothButton(button.id, button.medium); });
    }
    map.OnMessage(WM_VANTREL_BLUETOOTH_SEARCH, [this](WPARAM, LPARAM code) {
        OnBluetoothSearch(code);
        return LRESULT{0};
    });
    map.OnCommand(ID_CONN_BT_STOP_INQUIRY, [this](UINT) { StopBluetoothSearch(false); });
    map.OnCommand(ID_CONN_BT_ENTER_ADDRESS, [this](UINT) { OnEnterAddress(); });
    map.OnCommand(ID_CONN_BT_PAIR, [this](UINT) { OnPairDevice(); });
    map.OnCommand(ID_CONN_BT_PROPERTIES, [this](UINT) { OnDeviceProperties(); });
}

void TFormConnection::EnableBluetoothButtons() {
    for (const TBluetoothButton& button : kBluetoothButtons) {
        const bool usable = bluetooth_ != nullptr && bluetooth_->For(button.medium).Available();
        ::EnableWindow(::GetDlgItem(Handle(), static_cast<int>(button.id)), usable ? TRUE : FALSE);
    }
}

void TFormConnection::OnBluetoothButton(UINT button, TOBEXMedium medium) {
    if (searching_ || !bluetooth_) return;
    // The first press lists the devices the stack remembers; pressing the same
    // button again searches the air.
    const bool inquiry = lastButton_ == button;
    ClearDevices();
    lastButton_ = button;
    bluetoothMedium_ = medium;
    inquiry_ = inquiry;
    ClearDeviceList(*bluetoothFound_);
    TBluetoothStack& stack = bluetooth_->For(medium);
    searchNotifier_.window = Handle();
    if (inquiry) inquiryWindow_.Show(instance_, Handle());
    if (!stack.StartDeviceSearch(bluetoothFound_.get(), inquiry, &searchNotifier_)) {
        inquiryWindow_.Hide();
        ShowInfo(Tr(WideFromUtf8(BluetoothSearchErrorText(static_cast<uint32_t>(stack.DeviceSearchError()), !inquiry))));
        return;
    }
    searching_ = true;
    bluetoothSearching_ = true;
    ::SetCursor(::LoadCursorW(nullptr, IDC_APPSTARTING));
    ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT,
                      inquiry ? Tr(L"Searching for nearby bluetooth devices ...") : Tr(L"Reading remembered devices ..."));
    UpdateConnectButton();
}

void TFormConnection::OnBluetoothSearch(LPARAM code) {
    if (!bluetoothSearching_) return;
    switch (code) {
    case BluetoothSearch_DeviceAdded:
        CopyBluetoothDevices();
        break;
    case BluetoothSearch_Failed:
        inquiryWindow_.Hide();
        break;
    case BluetoothSearch_Ended:
        FinishBluetoothSearch();
        break;
    default:
        break;
    }
}

void TFormConnection::CopyBluetoothDevices() {
    const TDeviceListChanges changes = CopyFoundDevices(*bluetoothFound_, bluetoothShown_);
    for (const size_t index : changes.added) {
        const TListedBluetoothDevice& found = bluetoothShown_[index];
        TDeviceItem item;
        item.name = WideFromU16(ListedDeviceCaption(found));
        item.medium = bluetoothMedium_;
        item.bluetoothAddress = found.address;
        item.classCode = static_cast<uint16_t>(found.classOfDevice & 0xFFFF);
        item.classText = WideFromUtf8(ClassOfDeviceText(found.classOfDevice));
        item.displayAddress = WideFromUtf8(BluetoothAddressCaption(found.address));
        item.sourceIndex = index;
        AddDevice(item);
    }
    for (const size_t index : changes.renamed) {
        // The row of that device gets the name that has just arrived.
        for (size_t row = 0; row < devices_.size(); ++row) {
            if (devices_[row].bluetoothAddress != bluetoothShown_[index].address || !IsBluetoothMedium(devices_[row].medium)) {
                continue;
            }
            devices_[row].name = WideFromU16(bluetoothShown_[index].name);
            LVFINDINFOW find{};
            find.flags = LVFI_PARAM;
            find.lParam = static_cast<LPARAM>(row);
            const int item = ListView_FindItem(list_, -1, &find);
            if (item >= 0) ListView_SetItemText(list_, item, 0, const_cast<wchar_t*>(devices_[row].name.c_str()));
        }
    }
    if (inquiry_ && !devices_.empty()) {
        inquiryWindow_.SetText(Replace(Tr(L"%d devices found"), L"%d", std::to_wstring(devices_.size())));
    }
}

void TFormConnection::FinishBluetoothSearch() {
    CopyBluetoothDevices();
    inquiryWindow_.Hide();
    bluetoothSearching_ = false;
    searching_ = false;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT, L"");
    if (devices_.empty()) {
        const int32_t error = bluetooth_ ? bluetooth_->For(bluetoothMedium_).DeviceSearchError() : 0;
        ShowInfo(Tr(WideFromUtf8(BluetoothSearchErrorText(static_cast<uint32_t>(error), !inquiry_))));
    } else {
        ::SetFocus(list_);
    }
    UpdateConnectButton();
}

void TFormConnection::StopBluetoothSearch(bool wait) {
    inquiryWindow_.Hide();
    if (!bluetoothSearching_ || !bluetooth_) return;
    TBluetoothStack& stack = bluetooth_->For(bluetoothMedium_);
    stack.StopDeviceSearch();
    if (!wait) return;   // the searcher's "ended" finishes the search as usual
    // The dialog is closing: the searcher writes into this dialog's list, so wait
    // for it to let go (a stopped search ends at its next step).
    for (int waited = 0; stack.DeviceSearchActive() && waited < 10000; waited += 10) ::Sleep(10);
    bluetoothSearching_ = false;
    searching_ = false;
}

void TFormConnection::AddBluetoothMenuItems(HMENU popup) {
    const TDeviceItem* device = FocusedDevice();
    if (!device || !IsBluetoothMedium(device->medium) || device->medium == OBEXMedium_BTUnknown) return;
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING, ID_CONN_BT_PAIR, Tr(L"&Pair"));
    ::AppendMenuW(popup, MF_STRING, ID_CONN_BT_PROPERTIES, Tr(L"P&roperties"));
}

bool TFormConnection::OnBluetoothButtonMenu(HWND button, LPARAM position) {
    if (searching_) return false;
    for (const TBluetoothButton& entry : kBluetoothButtons) {
        if (::GetDlgItem(Handle(), static_cast<int>(entry.id)) != button || !::IsWindowEnabled(button)) continue;
        bluetoothMedium_ = entry.medium;
        TMenuHandle menu(::CreatePopupMenu());
        if (!menu) return false;
        ::AppendMenuW(menu.Get(), MF_STRING, ID_CONN_BT_ENTER_ADDRESS, Tr(L"&Enter address manually"));
        POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
        if (position == -1) {
            RECT rect{};
            ::GetWindowRect(button, &rect);
            point = {rect.left + 8, rect.top + 8};
        }
        ::TrackPopupMenu(menu.Get(), TPM_RIGHTBUTTON, point.x, point.y, 0, Handle(), nullptr);
        return true;
    }
    return false;
}

void TFormConnection::OnEnterAddress() {
    if (searching_) return;
    TFormBluetoothAddress entry;
    if (entry.Show(instance_, Handle()) != IDOK) return;
    ClearDevices();
    TListedBluetoothDevice typed;
    typed.address = entry.Address();
    typed.name = entry.Text();
    bluetoothShown_.push_back(typed);
    TDeviceItem item;
    item.name = WideFromU16(typed.name);
    item.medium = bluetoothMedium_;
    item.bluetoothAddress = typed.address;
    item.classText = WideFromUtf8(ClassOfDeviceText(0));
    item.displayAddress = WideFromUtf8(BluetoothAddressCaption(typed.address));
    AddDevice(item);
    OnConnect();
}

void TFormConnection::OnPairDevice() {
    const TDeviceItem* device = FocusedDevice();
    if (!device || !IsBluetoothMedium(device->medium) || searching_ || !bluetooth_) return;
    TFormPairDevice pairing(bluetooth_->For(device->medium), device->bluetoothAddress, U16FromWide(device->name), 4);
    pairing.Show(instance_, Handle());
}

void TFormConnection::OnDeviceProperties() {
    const TDeviceItem* device = FocusedDevice();
    if (!device || !IsBluetoothMedium(device->medium) || searching_ || !bluetooth_) return;
    uint32_t classOfDevice = device->classCode;
    for (const TListedBluetoothDevice& found : bluetoothShown_) {
        if (found.address == device->bluetoothAddress) classOfDevice = found.classOfDevice;
    }
    TFormDeviceProperties properties(bluetooth_->For(device->medium), U16FromWide(device->name), classOfDevice,
                                     device->bluetoothAddress, largeImages_.Get());
    properties.Show(instance_, Handle());
}

uint16_t TFormConnection::BluetoothPacketSize(uint16_t packetSize, TOBEXMedium medium) {
    // Through Wrenhost a port write crosses the pipe as one message, which bounds
    // the packet; the wrapper library in the program has no such bound.
    bool throughHost = false;
    if (bluetooth_ != nullptr && medium == OBEXMedium_BTWC) {
        if (auto* widcomm = dynamic_cast<TBluetoothStackBTWC*>(&bluetooth_->For(medium))) {
            throughHost = widcomm->ThroughHost();
        }
    }
    return PacketSizeForMedium(packetSize, medium, throughHost);
}
