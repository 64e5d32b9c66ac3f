// What the tests of a Bluetooth stack share, natively and under Wine: the phones of
// the usual simulated radio, a device search that waits for its end, and a client
// connected to a phone's service over the stack's RFCOMM link.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth/bluetooth_stack.h"
#include "support/link_test_support.h"

namespace link_test {

constexpr TBluetoothAddress kNokia = 0x00123701AA01ull;
constexpr TBluetoothAddress kSonyEricsson = 0x0016B8020202ull;
constexpr TBluetoothAddress kFarAway = 0x001C9A030303ull;

// The world of most tests, its phones' services at `endpoint`: a Nokia (paired
// before, file transfer, PC suite, object push), a Sony Ericsson (push only, not
// paired) and a phone out of range. `radioExtra` goes into the radio's section,
// `nokiaExtra` into the Nokia's.
inline std::string BluetoothBaseWorld(const std::string& endpoint, const std::string& radioExtra = "",
                                      const std::string& nokiaExtra = "") {
    return "[Radio]\nAddress=00:1a:7d:da:71:13\nName=VANTREL-PC\nClassOfDevice=0x3e010c\nReady=1\n" + radioExtra +
           "\n"
           "[Phone]\nAddress=00:12:37:01:aa:01\nName=Nokia N95\nClassOfDevice=0x5a020c\nRemembered=1\n"
           "Paired=1\nLinkKey=first-bond\nPin=1234\n" + nokiaExtra +
           "Service=1105;9;" + endpoint + ";OBEX Object Push\n"
           "Service=1106;10;" + endpoint + ";OBEX File Transfer\n"
           "Service=00005005-0000-1000-8000-0002EE000001;11;" + endpoint + ";Nokia OBEX PC Suite Services\n\n"
           "[Phone]\nAddress=00:16:b8:02:02:02\nName=W810i\nClassOfDevice=0x5a0204\nPin=0000\n"
           "Service=1105;6;" + endpoint + ";OBEX Object Push\n\n"
           "[Phone]\nAddress=00:1c:9a:03:03:03\nName=Far away\nClassOfDevice=0x5a0204\nInRange=0\nRemembered=1\n";
}

// Keeps the codes a device search reports, for a test thread to wait on.
class TSearchNotifier : public TBluetoothSearchNotifier {
public:
    // A search that has not ended within `patience` counts as hung.
    explicit TSearchNotifier(std::chrono::seconds patience = std::chrono::seconds(60)) : patience_(patience) {}
    void Notify(const TBluetoothDeviceInfo*, int32_t code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        codes.push_back(code);
        changed_.notify_all();
    }
    bool WaitForEnd() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience_, [&] {
            return std::count(codes.begin(), codes.end(), BluetoothSearch_Ended) > 0;
        });
    }
    std::vector<int32_t> codes;

private:
    std::chrono::seconds patience_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A whole device search (an inquiry, or only the devices the stack remembers): the
// devices found, and the codes reported on the way in `codes`.
inline std::vector<TBluetoothDeviceInfo> SearchDevices(TBluetoothStack& stack, bool inquiry,
                                                       std::vector<int32_t>* codes = nullptr) {
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    TSearchNotifier notifier;
    EXPECT_TRUE(stack.StartDeviceSearch(list.get(), inquiry, &notifier));
    EXPECT_TRUE(notifier.WaitForEnd());
    for (int i = 0; i < 500 && stack.DeviceSearchActive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (codes) *codes = notifier.codes;
    return std::vector<TBluetoothDeviceInfo>(list->Devices, list->Devices + list->Count);
}

// Connects a client to `service` of `address` over the stack's RFCOMM link.
inline OBEXResult ConnectBluetoothClient(TBluetoothStack& stack, TOBEXClient& client, TBluetoothAddress address,
                                         TOBEXService service, uint16_t maxPacket) {
    auto transport = stack.CreateTransport(&client);
    if (!transport) return OBEXResult_NotSupported;
    transport->SetDeviceAddress(address);
    transport->SetService(service);
    return ConnectOverTransport(client, std::move(transport), service, maxPacket);
}

}  // namespace link_test
