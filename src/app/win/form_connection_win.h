// TFormConnection: the connection manager. The user picks a medium, a device found
// for it, the OBEX service, the "As" (Who) text, the packet size and the time-out;
// the dialog remembers the choice and, when the main window connects, makes and
// opens the transport for it. TCP lists the stored connections (and adds new ones
// through the TCP connection editor), Serial probes the stored serial connections
// on a worker thread while the window stays responsive, USB lists the detected
// phones; the Bluetooth (Microsoft) and Bluetooth (WIDCOMM) buttons list the phones
// their stack remembers, and a second press searches the air
// (form_connection_bluetooth_win.cpp); Infrared lists the devices one discovery
// round finds, on a thread of its own (form_connection_infrared_win.cpp). The other
// media's buttons are present and disabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/win/bluetooth_dialogs_win.h"
#include "bluetooth/bluetooth_dialog_rules.h"
#include "bluetooth/bluetooth_stack.h"
#include "common/vantrel_types.h"
#include "obex/obex_client.h"
#include "transport/irda_rules.h"
#include "transport/nokia_cable.h"
#include "ui/dialog.h"
#include "ui/handles.h"

// The connection the dialog ended with (or auto-connect filled in).
struct TChosenConnection {
    TOBEXMedium medium = OBEXMedium_TCP;
    std::wstring name;
    std::string host;        // TCP
    uint16_t port = 0;       // TCP; 0: asked for when connecting
    uint16_t comPort = 0;    // cables
    TBluetoothAddress bluetoothAddress = 0;   // Bluetooth media
    uint16_t classCode = 0;
    uint16_t packetSize = 32767;
    TOBEXService service = OBEXService_FolderBrowsing;
    std::string who;
    TNokiaCableRecord nokiaCable;   // Nokia USB
    TIrdaDevice irdaDevice;         // infrared: the discovered device record
};

class TFormConnection final : public TDialog {
public:
    // `bluetooth` (may be null: no Bluetooth) holds the stacks the program loaded; it
    // must outlive the dialog.
    TFormConnection(HINSTANCE instance, TSettings& settings, TBluetoothStacks* bluetooth = nullptr);
    ~TFormConnection() override;

    // Shows the dialog modally; true when it ended with Connect.
    bool ShowForConnect(HWND owner);
    TChosenConnection& Chosen() { return chosen_; }
    const TChosenConnection& Chosen() const { return chosen_; }

    // Makes the transport of the chosen medium, hands it to the client and opens it.
    // 0 when open; -1223 when the port prompt was cancelled; -1 for a medium
    // without a transport.
    OBEXResult OpenTransport(TOBEXClient& client, HWND owner);
    // Closes the client's transport (the client keeps it until the next one replaces it).
    void CloseTransport(TOBEXClient& client);
    // A device came or went: a cable transport checks whether its cable is still there.
    static void DeviceChanged(TOBEXClient& client);
    // The "Connecting..." window while a socket connects (null otherwise): the main
    // window sends the user there when it is activated meanwhile.
    HWND ConnectProgressWindow() const;
    // Infrared auto-connect: one discovery round and the device in range named
    // `storedName` as shown (UTF-8) becomes the chosen one. Unavailable when the
    // machine has no infrared, NotFound when nobody of that name answered; the
    // chosen connection is then left as it was.
    enum class TInfraredAutoConnect { Chosen, Unavailable, NotFound };
    TInfraredAutoConnect ChooseInfraredForAutoConnect(const std::string& storedName);

private:
    struct TDeviceItem {
        std::wstring name;
        TOBEXMedium medium = OBEXMedium_TCP;
        uint16_t comPort = 0;
        std::wstring displayAddress;
        uint16_t classCode = 0;
        size_t sourceIndex = 0;
        TBluetoothAddress bluetoothAddress = 0;
        std::wstring classText;   // empty: "Computer" or "Phone" by the class code
    };
    // Posts the Bluetooth searcher's progress to the dialog (from the searcher's thread).
    class TSearchNotifier final : public TBluetoothSearchNotifier {
    public:
        void Notify(const TBluetoothDeviceInfo* record, int32_t code) override;
        HWND window = nullptr;
    };
    struct TProbeReport;   // posted by the serial search thread
    // One infrared discovery round's outcome, posted by its thread.
    struct TInfraredDiscovery {
        std::vector<TIrdaDevice> devices;
    };

    void RegisterHandlers();
    LRESULT OnInit();
    void FillBoxes();
    void ClearDevices();
    void AddDevice(const TDeviceItem& item);
    void ShowInfo(const std::wstring& text);
    void OnTcpButton();
    void OnAddTcp();
    void OnSerialButton();
    void OnUsbButton();
    void OnStop();
    void OnConnect();
    void OnCancel();
    void OnProbeReport(TProbeReport* report);
    void OnListNotify(LPARAM lParam);
    void ShowViewMenu(LPARAM lParam);
    void SetViewStyle(UINT command);
    void StopSearch();
    void UpdateConnectButton();
    const TDeviceItem* FocusedDevice() const;

    // The Bluetooth half (form_connection_bluetooth_win.cpp).
    void RegisterBluetoothHandlers();
    void EnableBluetoothButtons();
    void OnBluetoothButton(UINT button, TOBEXMedium medium);
    void OnBluetoothSearch(LPARAM code);
    void CopyBluetoothDevices();
    void FinishBluetoothSearch();
    void StopBluetoothSearch(bool wait);
    void AddBluetoothMenuItems(HMENU popup);
    bool OnBluetoothButtonMenu(HWND button, LPARAM position);
    void OnEnterAddress();
    void OnPairDevice();
    void OnDeviceProperties();
    OBEXResult OpenBluetoothTransport(TOBEXClient& client, HWND owner);
    // The packet size a Bluetooth connection of `medium` uses (the Widcomm host bounds it).
    uint16_t BluetoothPacketSize(uint16_t packetSize, TOBEXMedium medium);

    // The Nokia USB half (form_connection_nokia_usb_win.cpp).
    void AddNokiaUsbCables();
    void ChooseNokiaUsbCable(const TDeviceItem& device);
    OBEXResult OpenNokiaUsbTransport(TOBEXClient& client);

    // The infrared half (form_connection_infrared_win.cpp).
    void RegisterInfraredHandlers();
    void EnableInfraredButton();
    void OnInfraredButton();
    void OnInfraredDiscovered(TInfraredDiscovery* discovery);
    void CloseInfraredSocket();
    void ChooseInfraredDevice(const TDeviceItem& device);
    OBEXResult OpenInfraredTransport(TOBEXClient& client, HWND owner);

    // Connects through `connect` while the "Connecting..." window follows the
    // stages `attach` hands the transport; a connect the user gave up is a cancel.
    OBEXResult ConnectShowingProgress(HWND owner, bool cancellable,
                                      const std::function<void(ConnectProgress, void*)>& attach,
                                      const std::function<OBEXResult()>& connect);

    HINSTANCE instance_;
    TSettings& settings_;
    TChosenConnection chosen_;
    std::vector<TDeviceItem> devices_;
    HWND list_ = nullptr;
    TImageListHandle largeImages_;
    TImageListHandle smallImages_;
    std::thread searchThread_;
    std::atomic<bool> stopSearch_{false};
    bool searching_ = false;
    int serviceIndex_ = OBEXService_FolderBrowsing;
    std::wstring whoText_;
    std::wstring packetText_;
    std::wstring timeoutText_;
    HWND connectProgress_ = nullptr;   // while OpenTransport connects a socket

    TBluetoothStacks* bluetooth_ = nullptr;
    TSearchNotifier searchNotifier_;
    std::unique_ptr<TBluetoothDeviceList> bluetoothFound_;   // the searcher writes here
    std::vector<TListedBluetoothDevice> bluetoothShown_;
    TOBEXMedium bluetoothMedium_ = OBEXMedium_BTUnknown;
    UINT lastButton_ = 0;          // a second press of the same button searches the air
    bool bluetoothSearching_ = false;
    bool inquiry_ = false;
    TInquiryWindow inquiryWindow_;

    std::vector<TNokiaCableRecord> nokiaCables_;   // the last USB search's cables

    // The IrDA socket made while the dialog is open (the discovery's); ~0: none.
    uintptr_t infraredSocket_ = ~uintptr_t{0};
    std::vector<TIrdaDevice> infraredFound_;   // the last discovery's devices
};
