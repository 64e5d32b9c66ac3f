// The connection manager's infrared half: the Infrared button is offered when the
// machine has an infrared device and an IrDA socket can be made; pressing it runs
// one discovery round on a thread of its own (the stack may take seconds to listen
// for devices, and a round that finds nobody waits half a second), which posts the
// devices it found back to the dialog. Connect opens TOBEXTransportIRDA for the
// chosen device with the "Connecting..." window following its stages.
#include "app/win/form_connection_win.h"

#include "app/connection_rules.h"
#include "app/win/connection_ids.h"
#include "app/win/translate_win.h"
#include "bluetooth/bluetooth_names.h"
#include "transport/win/device_inventory_win.h"
#include "transport/win/obex_transport_irda_win.h"
#include "ui/app_messages.h"
#include "ui/boundary_guard.h"
#include "ui/wide_text.h"

namespace {

// {6BDD1FC5-810F-11D0-BEC7-08002BE2092F}: the infrared devices' setup class.
constexpr GUID kInfraredDeviceClass = {0x6BDD1FC5, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

constexpr const wchar_t* kNoInfrared = TrLater(L"Infrared is not available on this computer");

}  // namespace

void TFormConnection::RegisterInfraredHandlers() {
    TMessageMap& map = Messages();
    map.OnCommand(IDC_CONN_INFRARED, [this](UINT) { OnInfraredButton(); });
    map.OnMessage(WM_VANTREL_IRDA_DISCOVERY, [this](WPARAM, LPARAM l) {
        OnInfraredDiscovered(reinterpret_cast<TInfraredDiscovery*>(l));
        return LRESULT{0};
    });
}

void TFormConnection::EnableInfraredButton() {
    CloseInfraredSocket();
    // The socket is asked for only when the system lists an infrared device; it
    // serves the discovery while the dialog is open.
    if (!PresentSetupDevices(kInfraredDeviceClass).empty()) {
        const SOCKET s = IrdaSocket(SystemWinsock());
        if (s != INVALID_SOCKET) infraredSocket_ = static_cast<uintptr_t>(s);
    }
    const bool usable = infraredSocket_ != static_cast<uintptr_t>(INVALID_SOCKET);
    ::EnableWindow(::GetDlgItem(Handle(), IDC_CONN_INFRARED), usable ? TRUE : FALSE);
}

void TFormConnection::CloseInfraredSocket() {
    if (infraredSocket_ == static_cast<uintptr_t>(INVALID_SOCKET)) return;
    const TWinsockFunctions& ws = SystemWinsock();
    if (ws.CloseSocket) ws.CloseSocket(static_cast<SOCKET>(infraredSocket_));
    infraredSocket_ = static_cast<uintptr_t>(INVALID_SOCKET);
}

void TFormConnection::OnInfraredButton() {
    if (searching_) return;
    ClearDevices();
    infraredFound_.clear();
    if (infraredSocket_ == static_cast<uintptr_t>(INVALID_SOCKET)) {
        // Reached only by a command sent to the disabled button: say why nothing is listed.
        ShowInfo(Tr(kNoInfrared));
        return;
    }
    searching_ = true;
    stopSearch_ = false;
    ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT, Tr(L"Searching for infrared devices ..."));
    HWND dialog = Handle();
    const auto s = static_cast<SOCKET>(infraredSocket_);
    searchThread_ = std::thread([dialog, s] {
        GuardBoundary("infrared discovery thread", 0, [&] {
            auto discovery = std::make_unique<TInfraredDiscovery>();
            IrdaEnumerateDevices(SystemWinsock(), s, discovery->devices);
            // Posted, never sent: the dialog may be waiting for this thread to end.
            if (::PostMessageW(dialog, WM_VANTREL_IRDA_DISCOVERY, 0, reinterpret_cast<LPARAM>(discovery.get())))
                discovery.release();
            return 0;
        });
    });
}

void TFormConnection::OnInfraredDiscovered(TInfraredDiscovery* raw) {
    std::unique_ptr<TInfraredDiscovery> discovery(raw);
    if (searchThread_.joinable()) searchThread_.join();
    searching_ = false;
    ::SetDlgItemTextW(Handle(), IDC_CONN_SEARCH_TEXT, L"");
    if (!discovery) return;
    infraredFound_ = discovery->devices;
    const std::vector<TIrdaDeviceRow> rows = IrdaDeviceRows(infraredFound_);
    for (size_t index = 0; index < rows.size(); ++index) {
        TDeviceItem item;
        item.name = WideFromUtf8(rows[index].name);
        item.medium = OBEXMedium_IRDA;
        item.classCode = rows[index].classCode;
        item.classText = WideFromUtf8(ClassOfDeviceText(rows[index].classCode));
        item.sourceIndex = index;
        AddDevice(item);
    }
    UpdateConnectButton();
    if (devices_.empty()) {
        ShowInfo(Tr(L"No device found"));
    } else {
        ::SetFocus(list_);
    }
}

void TFormConnection::ChooseInfraredDevice(const TDeviceItem& device) {
    if (device.sourceIndex < infraredFound_.size()) chosen_.irdaDevice = infraredFound_[device.sourceIndex];
}

OBEXResult TFormConnection::OpenInfraredTransport(TOBEXClient& client, HWND owner) {
    auto transport = std::make_unique<TOBEXTransportIRDA>(&client);
    TOBEXTransportIRDA* irda = transport.get();
    if (client.SetTransport(std::move(transport)) != 0) return OBEXResult_Busy;
    client.SetTimeout(client.Timeout());
    irda->SetDeviceId(chosen_.irdaDevice.deviceId);
    irda->SetService(chosen_.service);
    return ConnectShowingProgress(
        owner, true, [irda](ConnectProgress callback, void* userData) { irda->SetConnectProgress(callback, userData); },
        [irda] { return irda->Connect(); });
}

TFormConnection::TInfraredAutoConnect TFormConnection::ChooseInfraredForAutoConnect(const std::string& storedName) {
    const TWinsockFunctions& ws = SystemWinsock();
    if (PresentSetupDevices(kInfraredDeviceClass).empty()) return TInfraredAutoConnect::Unavailable;
    const SOCKET s = IrdaSocket(ws);
    if (s == INVALID_SOCKET) return TInfraredAutoConnect::Unavailable;
    // One round, as a press of the button makes: only a device that answers now is
    // connected to, never one remembered from an earlier run.
    std::vector<TIrdaDevice> discovered;
    IrdaEnumerateDevices(ws, s, discovered);
    ws.CloseSocket(s);
    const int index = IrdaAutoConnectDevice(discovered, storedName);
    if (index < 0) return TInfraredAutoConnect::NotFound;
    const TIrdaDevice& device = discovered[static_cast<size_t>(index)];
    chosen_.irdaDevice = device;
    chosen_.name = WideFromUtf8(IrdaDeviceNameText(device));
    chosen_.classCode = IrDADeviceClass(device.hint1, device.hint2);
    return TInfraredAutoConnect::Chosen;
}
