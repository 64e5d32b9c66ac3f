// The wrapper logic Wrenlink.dll and Wrenhost.exe share: the stack handle with its
// inquiry list and discovery wait, the RFCOMM port with its receive buffer and
// connect wait, the kit's records and codes turned into the shared Bluetooth
// records, and the devices the stack remembers (from a registry seam). Portable:
// waits take the calling thread's message pump as a function.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_types.h"
#include "widcomm/widcomm_kit.h"

// Called between the steps of a blocking wait: Wrenlink dispatches the calling
// thread's window messages there.
using TWaitPump = std::function<void()>;

TKitAddress ToKitAddress(TBluetoothAddress address);
TBluetoothAddress FromKitAddress(const TKitAddress& address);
uint32_t FromKitClassOfDevice(const TKitClassOfDevice& classOfDevice);

// The open-client code of the kit as the export's result: 2 -> 10048, 3 -> 10057,
// 4 -> 6, 5 -> 10051, 6 -> 10064, 7 and 8 -> 10093, 9 -> 10053, 10 -> 10054,
// 11 -> 10022, anything else -1.
int32_t TranslateOpenClientResult(int32_t kitResult);

// One discovery record as the shared service record.
void DiscoveryRecordToServiceInfo(const TKitDiscoveryRecord& record, TBluetoothServiceInfo& service);

// Results of the exports.
constexpr int32_t Wrapper_Failed = -1;
constexpr int32_t Wrapper_NoPort = 10038;            // WSAENOTSOCK
constexpr int32_t Wrapper_WouldBlock = 10036;        // WSAEINPROGRESS: connecting in the background
constexpr int32_t Wrapper_ConnectTimedOut = 10064;
constexpr uint32_t kDefaultDiscoveryWaitMs = 12000;  // below the host client's 15,000 ms

class TWidcommStack final : private TKitStackEvents {
public:
    // Null when the kit cannot make a stack object.
    static std::unique_ptr<TWidcommStack> Create(TKit& kit);
    ~TWidcommStack() override;

    int32_t Status() const { return stackStatus_.load(); }
    // Address and Name of the local radio; false when it is not ready or the name
    // cannot be read. Flags and ClassOfDevice are left as they were.
    bool RadioInfo(TBluetoothRadioInfo& radio);

    // 0 when the inquiry started into `list` (which the caller keeps alive until it
    // ends); -1 when one runs, the radio is not ready or the kit refuses. The
    // inquiry fills at most `capacity` records (at most 255).
    int32_t StartInquiry(TBluetoothDeviceList* list, int32_t capacity = kBluetoothMaxDevices);
    int32_t StopInquiry();
    int32_t InquiryRunning() const { return inquiryRunning_.load() ? 1 : 0; }

    bool IsAuthenticated(TBluetoothAddress address);
    // 0 paired; the kit's failure code, or -1 when the PIN is longer than 16
    // characters or the kit fails without a code.
    int32_t Authenticate(TBluetoothAddress address, const std::string& pin);
    // The kit's unbond result for a paired device; 1 when it is not paired.
    int32_t Remove(TBluetoothAddress address);

    // The number of records the device reported (as uint16) with `services` filled
    // (at most 32); -1 when discovery could not start, failed, or did not end
    // within `waitMs`.
    int32_t QueryServices(TBluetoothAddress address, TBluetoothServiceList& services, const TGuid* serviceClass,
                          const TWaitPump& pump, uint32_t waitMs = kDefaultDiscoveryWaitMs);

    // The device-found merge, reached through the kit's notification; public for
    // the tests of the merge.
    void DeviceResponded(const TKitAddress& address, const TKitClassOfDevice& classOfDevice,
                         const std::string& nameUtf8, bool connected);

private:
    TWidcommStack() = default;
    void OnDeviceResponded(const TKitAddress& address, const TKitClassOfDevice& classOfDevice,
                           const std::string& nameUtf8, bool connected) override {
        DeviceResponded(address, classOfDevice, nameUtf8, connected);
    }
    void OnInquiryComplete() override { inquiryRunning_ = false; }
    void OnDiscoveryComplete() override;
    void OnStackStatus(int32_t status) override { stackStatus_ = status; }

    std::unique_ptr<TKitStack> kit_;
    std::atomic<int32_t> stackStatus_{0};
    std::mutex listMutex_;   // over the inquiry list and its capacity
    TBluetoothDeviceList* inquiryList_ = nullptr;
    int32_t inquiryCapacity_ = 0;
    std::atomic<bool> inquiryRunning_{false};
    std::mutex discoveryMutex_;
    std::condition_variable discoveryEnded_;
    bool discoveryRunning_ = false;
};

// Connection states of a port.
constexpr int32_t PortState_Idle = 0;        // also: failed or lost
constexpr int32_t PortState_Connecting = 1;
constexpr int32_t PortState_Connected = 3;

class TWidcommPort final : private TKitPortEvents {
public:
    // The buffer holds at most kReceiveCapacity - 1 bytes.
    static constexpr size_t kReceiveCapacity = 0x1FFFF;

    static std::unique_ptr<TWidcommPort> Create(TKit& kit);
    ~TWidcommPort() override;

    // -1 when a connect runs or the port is connected; the translated kit code
    // when it refuses (the port is idle again); 10036 at once for `timeoutMs`
    // below 1; otherwise 0 once the link is up, 10064 when it did not come up in
    // time (the attempt is closed).
    int32_t Connect(TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel, uint16_t maxFrameSize,
                    int32_t timeoutMs, const TWaitPump& pump);
    int32_t State() const { return state_.load(); }
    // True once the link broke because the peer sent more than the buffer holds.
    bool Overflowed() const { return overflowed_.load(); }
    int32_t Close();
    // Bytes copied (0 when nothing is buffered).
    int32_t Read(uint8_t* buffer, int32_t length);
    // Bytes written, in pieces of at most 16,000; when a piece fails, the bytes
    // written before it, or -1 when none were.
    int32_t Write(const uint8_t* data, int32_t length);
    int32_t Buffered();

    // The kit's notifications; public for the tests of the buffer and the events.
    void DataReceived(const uint8_t* data, uint16_t length);
    void EventReceived(uint32_t events);

private:
    TWidcommPort();
    void OnDataReceived(const uint8_t* data, uint16_t length) override { DataReceived(data, length); }
    void OnEventReceived(uint32_t events) override { EventReceived(events); }

    std::unique_ptr<TKitPort> kit_;
    std::atomic<int32_t> state_{PortState_Idle};
    std::atomic<bool> overflowed_{false};
    TKitAddress address_{};
    TGuid serviceClass_{};
    std::mutex bufferMutex_;   // over the buffer and both positions
    std::vector<uint8_t> buffer_;
    size_t readPosition_ = 0;
    size_t fillPosition_ = 0;
    std::mutex connectMutex_;
    std::condition_variable connectSignal_;
    bool connectSignalled_ = false;
};

// The devices the stack remembers, as the registry holds them: one subkey per
// device under "Software\Widcomm\BtConfig\Devices".
struct TRegistryDeviceKey {
    std::string keyName;         // the address, "00:1a:2b:3c:4d:5e"
    bool opened = false;         // false: the subkey could not be opened
    bool hasLinkKey = false;
    bool hasDevClass = false;
    std::vector<uint8_t> devClass;
    bool hasName = false;
    std::string name;            // UTF-8 bytes as stored
};

class TWidcommDeviceRegistry {
public:
    virtual ~TWidcommDeviceRegistry() = default;
    // False when the devices key is missing; otherwise its subkeys in index order.
    virtual bool ReadDevices(std::vector<TRegistryDeviceKey>& keys) = 0;
};

// Six pairs of hexadecimal digits each followed by one separator (17 characters, at
// most 18 with a trailing one), the first pair most significant.
bool ParseRegistryDeviceName(const std::string& name, TBluetoothAddress& address);

constexpr size_t kRegistryNameMaxBytes = 745;

// Fills `list` (Count set to 0 first) with at most `capacity` remembered devices;
// only those holding a link key when `onlyPaired`. The count, or -1 when the key is
// missing. A subkey whose name is no address is skipped.
int32_t ReadRememberedDevices(TWidcommDeviceRegistry& registry, TBluetoothDeviceList& list, int32_t capacity,
                              bool onlyPaired);
