// The Bluetooth dialogs the connection manager opens for a device: its properties
// with the service list, pairing, and the address typed by hand. They reach the
// radio only through the portable TBluetoothStack, so every stack shares them. The
// service query and the pairing run on a worker thread of the dialog: the window
// keeps answering while the phone takes its time.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bluetooth/bluetooth_stack.h"
#include "ui/dialog.h"
#include "ui/win32_api.h"

// "Device Properties": name, type and address of the device, and its services on
// "Search services".
class TFormDeviceProperties final : public TDialog {
public:
    // `stack` must outlive the dialog; `deviceImages` (the manager's large device
    // pictures, may be null) gives the picture of the device's type.
    TFormDeviceProperties(TBluetoothStack& stack, std::u16string name, uint32_t classOfDevice,
                          TBluetoothAddress address, HIMAGELIST deviceImages);
    ~TFormDeviceProperties() override;

    INT_PTR Show(HINSTANCE instance, HWND owner);

private:
    struct TQueryResult;
    void OnInit();
    void OnSearchServices();
    void OnServicesFound(TQueryResult* result);
    void JoinWorker();

    TBluetoothStack& stack_;
    std::u16string name_;
    uint32_t classOfDevice_;
    TBluetoothAddress address_;
    HIMAGELIST deviceImages_;
    HICON picture_ = nullptr;
    std::thread worker_;
    bool querying_ = false;
};

// "Pair bluetooth device": a PIN typed or generated, then the stack's pairing.
class TFormPairDevice final : public TDialog {
public:
    // `stack` is the stack of the device's medium (the null stack for a medium
    // without one: its pairing fails). It must outlive the dialog.
    TFormPairDevice(TBluetoothStack& stack, TBluetoothAddress address, std::u16string name,
                    int generatedPinLength = 4);
    ~TFormPairDevice() override;

    // IDOK once paired, IDCANCEL otherwise.
    INT_PTR Show(HINSTANCE instance, HWND owner);

private:
    struct TPairResult;
    void OnInit();
    void OnGenerate();
    void OnPinChanged();
    void OnPair();
    void OnPaired(TPairResult* result);
    void OnCancel();
    void JoinWorker();

    TBluetoothStack& stack_;
    TBluetoothAddress address_;
    std::u16string name_;
    int generatedPinLength_;
    HFONT boldFont_ = nullptr;
    std::thread worker_;
    bool pairing_ = false;
};

// "Connect": a Bluetooth address typed by hand (12 hexadecimal digits).
class TFormBluetoothAddress final : public TDialog {
public:
    TFormBluetoothAddress();
    // IDOK with a valid address.
    INT_PTR Show(HINSTANCE instance, HWND owner);
    TBluetoothAddress Address() const { return address_; }
    const std::u16string& Text() const { return text_; }

private:
    void OnOk();

    TBluetoothAddress address_ = 0;
    std::u16string text_;
};

// The inquiry window: shown while the air is searched, "&Stop" hides it and posts
// ID_CONN_BT_STOP_INQUIRY to the owner. Modeless, owned by the connection manager.
class TInquiryWindow {
public:
    TInquiryWindow() = default;
    ~TInquiryWindow();
    TInquiryWindow(const TInquiryWindow&) = delete;
    TInquiryWindow& operator=(const TInquiryWindow&) = delete;

    // Shows the window centred horizontally over `owner`, 40 pixels below its top.
    void Show(HINSTANCE instance, HWND owner);
    void Hide();
    void SetText(const std::wstring& text);
    bool Visible() const;
    HWND Handle() const { return window_; }

private:
    HWND window_ = nullptr;
};
