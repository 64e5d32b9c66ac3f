// The Widcomm stack as the main program sees it: one operation set over either
// Wrenlink.dll's exports (library mode, 32-bit Windows) or Wrenhost.exe's pipe
// (host mode), the stack (`TBluetoothStackBTWC`) with its searcher, and the RFCOMM
// transport `TOBEXTransportBTWC`. Portable: the library binding and the pipe
// connection are the Win32 halves (src/bluetooth/win/widcomm/).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_stack.h"

// The operations both modes carry. Port handles are > 0.
class TWidcommBackend {
public:
    virtual ~TWidcommBackend() = default;
    virtual bool IsLoaded() const = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool StackReady() = 0;
    virtual bool Version(TBluetoothVersion& version) = 0;
    virtual bool RadioInfo(TBluetoothRadioInfo& radio) = 0;
    // Library mode fills `list` itself while the inquiry runs; host mode leaves it
    // and hands out the devices by NewDevices.
    virtual bool StartInquiry(TBluetoothDeviceList* list) = 0;
    virtual bool FillsListItself() const = 0;
    // True when the operations cross Wrenhost's pipe: a port write then travels as
    // one pipe message, which bounds the OBEX packet (kHostModeMaxPacket).
    virtual bool ThroughHost() const = 0;
    // Records from index `first` of the inquiry's list: the number copied (at most `room`).
    virtual int32_t NewDevices(int32_t first, TBluetoothDeviceInfo* records, int32_t room) = 0;
    virtual bool InquiryRunning() = 0;
    virtual bool StopInquiry() = 0;
    // Count, or -1.
    virtual int32_t RememberedDevices(TBluetoothDeviceList& list) = 0;
    // 0 paired, otherwise the failure.
    virtual int32_t Pair(TBluetoothAddress address, const std::string& pin) = 0;
    // The query's own result (< 1 failed) with `services` filled.
    virtual int32_t QueryServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                  const TGuid* serviceClass) = 0;
    virtual intptr_t PortCreate() = 0;
    virtual int32_t PortConnect(intptr_t port, TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel,
                                uint16_t frameSize, int32_t timeoutMs) = 0;
    virtual int32_t PortState(intptr_t port) = 0;
    virtual int32_t PortClose(intptr_t port) = 0;
    virtual int32_t PortDestroy(intptr_t port) = 0;
    virtual int32_t PortBuffered(intptr_t port) = 0;
    virtual int32_t PortRead(intptr_t port, uint8_t* buffer, int32_t length) = 0;
    virtual int32_t PortWrite(intptr_t port, const uint8_t* data, int32_t length) = 0;
};

// One request out as one message, one reply message back (at most `replyRoom`
// bytes), within `timeoutMs`: false when no reply came.
using THostCall = std::function<bool(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
                                     uint32_t timeoutMs)>;

// The client's time-out of each command, in milliseconds.
uint32_t HostCommandTimeout(uint32_t command);

// The largest OBEX packet over the host: a port write request of it stays one
// message the host reads whole.
constexpr uint16_t kHostModeMaxPacket = 65514;

// Host mode: every operation is one request over `call`; a reply that is missing,
// carries another reply code, or is malformed (a DataLength that does not match,
// or more data than the command can return) is that operation's failure.
std::unique_ptr<TWidcommBackend> CreateHostBackend(THostCall call);

class TDeviceSearcherBTWC;

class TBluetoothStackBTWC final : public TBluetoothStack {
public:
    explicit TBluetoothStackBTWC(std::unique_ptr<TWidcommBackend> backend);
    ~TBluetoothStackBTWC() override;

    TOBEXMedium Medium() const override { return OBEXMedium_BTWC; }
    bool Available() override;
    bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) override;
    bool GetStackVersion(TBluetoothVersion& version) override;
    bool StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) override;
    bool StopDeviceSearch() override;
    bool DeviceSearchActive() override;
    int32_t DeviceSearchError() override;
    int32_t QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                const TGuid* serviceClass) override;
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner* client) override;

    TWidcommBackend& Backend() { return *backend_; }
    bool ThroughHost() const { return backend_ && backend_->ThroughHost(); }

protected:
    OBEXResult Authenticate(TBluetoothAddress address, const std::u16string& pin) override;

private:
    std::unique_ptr<TWidcommBackend> backend_;
    std::unique_ptr<TDeviceSearcherBTWC> searcher_;
};

class TOBEXTransportBTWC final : public TOBEXTransportBluetooth {
public:
    TOBEXTransportBTWC(TOBEXLinkOwner* client, TBluetoothStackBTWC& stack);
    ~TOBEXTransportBTWC() override;

    int32_t FindChannel() override;
    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t BytesAvailable() override;
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;

private:
    TBluetoothStackBTWC& stack_;
    intptr_t port_ = 0;
};

// The wrapper library a kit library version asks for: "Wrenlegacy.DLL" for 1.0 to
// 1.3, "Wrenlink.DLL" for any other version with a non-zero Major, none for 0.x.
std::string WidcommWrapperFor(const TBluetoothVersion& kitVersion);

// A port's connect error as the program's result: 10064 -> -65, 10048 -> -2402,
// 10054 -> -2404, 10060 -> -1460, 10102 and 10110 -> -1243, 10108 -> -55, any
// other e -> -e.
OBEXResult WidcommConnectResult(int32_t error);
