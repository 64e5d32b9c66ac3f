// The main window's connect path: the connect procedure around the connection
// manager, the connected procedure (auto-connect fields stored, capability object
// fetched), the end of a session, auto-connect at first activation, the password
// prompt, and the system's device-change messages for cable transports.
#include <algorithm>
#include <string>

#include "app/connection_rules.h"
#include "app/win/connection_ids.h"
#include "app/win/form_main_win.h"
#include "app/win/form_password_win.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "common/obex_stream.h"
#include "obex/obex_packet.h"
#include "obex/phone_folder.h"
#include "ui/app_messages.h"
#include "ui/wide_text.h"

namespace {

constexpr uint32_t kDisconnectTimeoutMs = 5000;

std::wstring WithName(const wchar_t* format, const std::wstring& value, const wchar_t* mark) {
    std::wstring text = Tr(format);
    const size_t at = text.find(mark);
    if (at != std::wstring::npos) text.replace(at, std::wcslen(mark), value);
    return text;
}

// The status bar's first panel pictures the medium: network, infrared, Bluetooth
// (every stack), the Nokia USB cable, or a serial cable (every maker's).
int StatusMediumIcon(TOBEXMedium medium) {
    if (medium == OBEXMedium_TCP) return IDI_CONNECT;
    if (medium == OBEXMedium_IRDA) return IDI_MEDIUM_INFRARED;
    if (medium == OBEXMedium_DKU2) return IDI_MEDIUM_USB;
    if (IsBluetoothMedium(medium)) return IDI_MEDIUM_BLUETOOTH;
    if (IsSerialMedium(medium)) return IDI_MEDIUM_SERIAL;
    return IDI_VANTREL;
}

}  // namespace

void TFormMain::RegisterConnectHandlers() {
    client_ = std::make_unique<TOBEXClient>();
    client_->OnAuthenticate = [this] { OnAuthenticate(); };
    // Any thread: the status bar is the window thread's, so the stage travels by message.
    client_->OnActivity = [this](uint8_t stage) { ::PostMessageW(Handle(), WM_VANTREL_LINK_ACTIVITY, stage, 0); };
    TMessageMap& map = Messages();
    map.OnCommand(ID_ACTION_CONNECT, [this](UINT) { OnConnect(); });
    map.OnCommand(ID_ACTION_DISCONNECT, [this](UINT) {
        if (!client_->IsBusy()) DisconnectProcedure();
    });
    // Sending or waiting for the answer shows the busy picture, otherwise the idle one.
    map.OnMessage(WM_VANTREL_LINK_ACTIVITY, [this](WPARAM stage, LPARAM) {
        if (connected_) {
            HICON picture = stage == 0 || stage == 2 ? statusActive_.Get() : statusIdle_.Get();
            ::SendMessageW(statusBar_, SB_SETICON, 1, reinterpret_cast<LPARAM>(picture));
        }
        return LRESULT{0};
    });
    map.OnMessage(WM_VANTREL_LINK_LOST, [this](WPARAM, LPARAM) {
        linkLostPosted_ = false;
        DisconnectProcedure();
        return LRESULT{0};
    });
    // A cable pulled out: the serial transport checks its device and reports the loss.
    map.OnMessage(WM_DEVICECHANGE, [this](WPARAM, LPARAM) {
        if (connected_) TFormConnection::DeviceChanged(*client_);
        return LRESULT{TRUE};
    });
}

void TFormMain::OnConnect() {
    if (client_->IsBusy() || connected_) return;
    if (!connection_) connection_ = std::make_unique<TFormConnection>(instance_, settings_, bluetooth_);
    log_.SetLogging(true);
    if (!connection_->ShowForConnect(Handle())) return;
    BeginConnect();
}

void TFormMain::BeginConnect() {
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    const TChosenConnection& chosen = connection_->Chosen();
    deviceName_ = chosen.name;
    LogText(WithName(TrLater(L"Connecting to %s ..."), deviceName_, L"%s"));
    client_->SetTimeout(static_cast<uint32_t>(std::clamp(settings_.Number(Setting_Timeout), 15, 120)) * 1000u);
    client_->SetFileDatesOption(settings_.Number(Setting_PreserveFileDate) != 0);
    client_->OnLinkLost = [this] { OnLinkLost(); };
    const OBEXResult opened = connection_->OpenTransport(*client_, Handle());
    if (opened != 0) {
        client_->OnLinkLost = nullptr;
        LogResult(opened);
        connection_->CloseTransport(*client_);
        ::SetCursor(previous);
        if (opened != OBEXResult_Cancelled) {
            ::MessageBoxW(Handle(), Tr(L"Could not connect to the remote device"), L"Vantrel", MB_OK | MB_ICONERROR);
        }
        return;
    }
    const OBEXResult result = client_->Connect(chosen.packetSize, chosen.who);
    // The password typed for this connect is not kept past it.
    client_->SetPassword(std::string());
    LogResult(result);
    ::SetCursor(previous);
    if (result != OBEXResponse_Success) {
        client_->OnLinkLost = nullptr;
        connection_->CloseTransport(*client_);
        return;
    }
    LogText(WithName(TrLater(L"Max packet size %d bytes"), std::to_wstring(client_->MaxPacketLength()), L"%d") + L"\r\n");
    ConnectedProcedure();
}

void TFormMain::ConnectedProcedure() {
    const TChosenConnection& chosen = connection_->Chosen();
    // Remembered for the next start's auto-connect.
    const uint64_t address = IsSerialMedium(chosen.medium)      ? chosen.comPort
                             : IsBluetoothMedium(chosen.medium) ? chosen.bluetoothAddress
                                                                : 0;
    settings_.StoreSetting(Setting_AutoConnectTransport, TSettingValue{static_cast<int32_t>(chosen.medium)});
    settings_.StoreSetting(Setting_AutoConnectName, TSettingValue{U16FromWide(chosen.name)});
    settings_.StoreSetting(Setting_AutoConnectAddress,
                         TSettingValue{Utf8ToUtf16(AutoConnectAddressText(chosen.medium, chosen.host, address,
                                                                          Utf8FromWide(chosen.name)))});
    settings_.StoreSetting(Setting_AutoConnectService, TSettingValue{static_cast<int32_t>(chosen.service)});
    settings_.SaveSettings();

    connected_ = true;
    const int iconSize = ::GetSystemMetrics(SM_CXSMICON);
    statusIdle_.Reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_STATUS_IDLE), IMAGE_ICON,
                                                      iconSize, iconSize, LR_DEFAULTCOLOR)));
    statusActive_.Reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_STATUS_ACTIVE), IMAGE_ICON,
                                                        iconSize, iconSize, LR_DEFAULTCOLOR)));
    statusMedium_.Reset(static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(StatusMediumIcon(chosen.medium)),
                                                        IMAGE_ICON, iconSize, iconSize, LR_DEFAULTCOLOR)));
    statusDevice_.Reset(static_cast<HICON>(::LoadImageW(instance_,
                                                        MAKEINTRESOURCEW(IDI_DEVICE_00 + DeviceImageIndex(chosen.classCode)),
                                                        IMAGE_ICON, iconSize, iconSize, LR_DEFAULTCOLOR)));
    EnableCommand(ID_ACTION_CONNECT, false);
    EnableCommand(ID_ACTION_DISCONNECT, true);
    UpdateStatusBar();

    // Only the services that show a folder tree read the capability object; its
    // maker tells the phone pane how Nokia phones take paths.
    if (FolderCommandsFor(chosen.service).Refresh) {
        OBEXResult fetched = OBEXResponse_Success;
        if (chosen.service != OBEXService_MessageAccess && chosen.service != OBEXService_PhonebookAccess) {
            LogText(Tr(L"Getting capability object ..."));
            TMemoryStream capability;
            fetched = client_->GetCapability(capability);
            LogResult(fetched);
            if (fetched == OBEXResponse_Success) {
                remoteView_->SetMaker(CapabilityManufacturer(capability.Data().data(), capability.Data().size()));
            }
        }
        // A fetch that failed below the OBEX level leaves nothing worth keeping.
        if (fetched <= 0) DisconnectProcedure();
    }
    if (connected_) remoteView_->Connected(chosen.service);
}

void TFormMain::OnLinkLost() {
    // Any thread: end the session once no operation runs; the window thread then
    // runs the disconnect procedure.
    client_->DisconnectWhenIdle();
    if (!linkLostPosted_) {
        linkLostPosted_ = true;
        ::PostMessageW(Handle(), WM_VANTREL_LINK_LOST, 0, 0);
    }
}

void TFormMain::EndSession() {
    client_->OnLinkLost = nullptr;
    if (client_->IsBusy()) {
        client_->DisconnectWhenIdle();
    } else if (client_->IsConnected()) {
        client_->SetTimeout(kDisconnectTimeoutMs);
        client_->Disconnect();
    }
    if (connection_ && !client_->IsBusy()) connection_->CloseTransport(*client_);
    deviceName_.clear();
    statusMedium_.Reset(nullptr);
    statusDevice_.Reset(nullptr);
}

void TFormMain::AutoConnect() {
    if (settings_.Number(Setting_AutoConnect) == 0) return;
    if (!connection_) connection_ = std::make_unique<TFormConnection>(instance_, settings_, bluetooth_);
    TChosenConnection& chosen = connection_->Chosen();
    const auto medium = static_cast<TOBEXMedium>(settings_.Number(Setting_AutoConnectTransport));
    chosen.medium = medium;
    chosen.name = WideFromU16(settings_.Text(Setting_AutoConnectName));
    if (medium == OBEXMedium_TCP) {
        // Without a stored connection of that name there is nothing to connect to.
        const TTCPCheckListItem* stored = settings_.FindTCPConnection(settings_.Text(Setting_AutoConnectName));
        if (!stored) return;
        chosen.host = Utf16ToUtf8(stored->address);
        chosen.port = stored->port;
        chosen.classCode = DeviceClass_TCP;
    } else if (IsSerialMedium(medium)) {
        uint64_t port = 0;
        if (!ParseAutoConnectNumber(Utf16ToUtf8(settings_.Text(Setting_AutoConnectAddress)), port) || port < 1 ||
            port > 256) {
            return;
        }
        chosen.comPort = static_cast<uint16_t>(port);
        chosen.classCode = DeviceClass_CablePhone;
    } else if (IsBluetoothMedium(medium) && medium != OBEXMedium_BTUnknown) {
        // The phone's address as stored; the stack must be loaded and usable now.
        uint64_t address = 0;
        if (!ParseAutoConnectNumber(Utf16ToUtf8(settings_.Text(Setting_AutoConnectAddress)), address) ||
            address > kBluetoothAddressMask || !bluetooth_ || !bluetooth_->For(medium).Available()) {
            return;
        }
        chosen.bluetoothAddress = address;
        chosen.classCode = 0x0200;   // a phone; its exact kind is not stored
    } else if (medium == OBEXMedium_IRDA) {
        // Only a device that answers the discovery now, under the remembered name.
        const std::string name = Utf8FromWide(chosen.name);
        switch (connection_->ChooseInfraredForAutoConnect(name)) {
        case TFormConnection::TInfraredAutoConnect::Chosen: break;
        case TFormConnection::TInfraredAutoConnect::Unavailable:
            LogText(std::wstring(Tr(L"Infrared is not available on this computer")) + L"\r\n");
            return;
        case TFormConnection::TInfraredAutoConnect::NotFound:
            LogText(WithName(TrLater(L"Infrared device %s not found"), chosen.name, L"%s") + L"\r\n");
            return;
        }
    } else {
        // The Nokia USB link is not in this build.
        return;
    }
    const int service = settings_.Number(Setting_AutoConnectService);
    chosen.service = service >= 0 && service < ServiceListCount ? static_cast<TOBEXService>(service)
                                                                 : OBEXService_FolderBrowsing;
    chosen.packetSize = static_cast<uint16_t>(std::clamp(settings_.Number(Setting_MaxPacketSize), 1024, 65535));
    chosen.who = Utf16ToUtf8(settings_.Text(Setting_Who));
    BeginConnect();
}

void TFormMain::OnAuthenticate() {
    TFormPassword prompt(*client_);
    prompt.Ask(instance_, Handle());
}
