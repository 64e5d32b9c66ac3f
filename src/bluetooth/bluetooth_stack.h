// One shape for every Bluetooth stack (Microsoft, Widcomm, Toshiba, BlueSoleil and
// the simulated radio): what the connection manager, the Bluetooth dialogs and the
// command-line client call. Portable; each stack's Win32 half implements it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_searcher.h"
#include "bluetooth/bluetooth_types.h"
#include "transport/obex_transport_base.h"

// The RFCOMM link of a stack as a phone transport. The connection manager sets the
// device and the OBEX service before Connect; Connect finds the service's channel
// and opens the link.
class TOBEXTransportBluetooth : public TOBEXTransportBase {
public:
    using TOBEXTransportBase::TOBEXTransportBase;

    void SetDeviceAddress(TBluetoothAddress address) { address_ = address & kBluetoothAddressMask; }
    TBluetoothAddress DeviceAddress() const { return address_; }
    void SetService(TOBEXService service) { service_ = service; }
    TOBEXService Service() const { return service_; }
    void SetConnectProgress(ConnectProgress callback, void* userData) {
        progress_ = callback;
        progressUserData_ = userData;
    }

    // The service's RFCOMM channel (>= 0), -1 when the device lacks the service,
    // -2 when the service query itself failed.
    virtual int32_t FindChannel() = 0;

protected:
    // Reports a connect stage; true when the user asked to give up.
    bool ReportProgress(int32_t stage) { return progress_ != nullptr && progress_(progressUserData_, stage); }
    // Run once the RFCOMM link is up: a Sharp phone's PC software service talks
    // OBEX only after it has taken "AT" and "AT+XLNK"; every other service is open
    // at once. False when the phone did not take them: the stack then closes the
    // link and reports the service as missing (-1243).
    bool ServiceHandshake();

private:
    TBluetoothAddress address_ = 0;
    TOBEXService service_ = OBEXService_FolderBrowsing;
    ConnectProgress progress_ = nullptr;
    void* progressUserData_ = nullptr;
};

class TBluetoothStack {
public:
    virtual ~TBluetoothStack() = default;

    // The medium saved with a connection made through this stack.
    virtual TOBEXMedium Medium() const = 0;
    // True when the stack is installed and its radio can be used.
    virtual bool Available() = 0;
    virtual bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) = 0;
    virtual bool GetStackVersion(TBluetoothVersion& version) = 0;

    // Searches on the stack's searcher thread: `inquiry` true searches the air,
    // false lists the devices the stack remembers. See TBluetoothSearcher::Start.
    virtual bool StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) = 0;
    virtual bool StopDeviceSearch() = 0;
    virtual bool DeviceSearchActive() = 0;
    virtual int32_t DeviceSearchError() = 0;

    // The device's service records into `services` (cleared first; at most 32), only
    // those of `serviceClass` when it is given: the count, or a negative result.
    virtual int32_t QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                        const TGuid* serviceClass) = 0;

    // Pairs with the device: 0, or a negative result (OBEXResult_InvalidParameter
    // for a PIN the rules refuse, without asking the stack). A bond the device had
    // stays until the new pairing has succeeded.
    OBEXResult PairDevice(TBluetoothAddress address, const std::u16string& pin);

    // A transport over the stack's RFCOMM link, not yet connected; null when the
    // stack cannot make one.
    virtual std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner* client) = 0;

protected:
    // The stack's own pairing, given a PIN that passed the rules. It must not remove
    // an existing bond before the new one is made.
    virtual OBEXResult Authenticate(TBluetoothAddress address, const std::u16string& pin) = 0;
};

// The stack of a build or machine without Bluetooth support: nothing is
// available, every operation answers "not supported".
class TNullBluetoothStack final : public TBluetoothStack {
public:
    TOBEXMedium Medium() const override { return OBEXMedium_BTUnknown; }
    bool Available() override { return false; }
    bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) override;
    bool GetStackVersion(TBluetoothVersion& version) override;
    bool StartDeviceSearch(TBluetoothDeviceList*, bool, TBluetoothSearchNotifier*) override { return false; }
    bool StopDeviceSearch() override { return false; }
    bool DeviceSearchActive() override { return false; }
    int32_t DeviceSearchError() override { return OBEXResult_NotSupported; }
    int32_t QueryDeviceServices(TBluetoothAddress, TBluetoothServiceList& services, const TGuid*) override;
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner*) override { return nullptr; }

protected:
    OBEXResult Authenticate(TBluetoothAddress, const std::u16string&) override { return OBEXResult_NotSupported; }
};

// The stacks the program loaded, found by the medium of a device or connection.
// A medium without a stack (one not loaded, or no Bluetooth medium at all) gets the
// null stack: its operations fail, so a pairing through an unknown medium is a
// failure, never a silent success.
class TBluetoothStacks {
public:
    // Takes the stack under its medium, replacing one held before.
    void Add(std::unique_ptr<TBluetoothStack> stack);
    TBluetoothStack& For(TOBEXMedium medium);
    // The stacks that say they are available, in the order they were added.
    std::vector<TBluetoothStack*> AvailableStacks();

private:
    std::vector<std::unique_ptr<TBluetoothStack>> stacks_;
    TNullBluetoothStack null_;
};
