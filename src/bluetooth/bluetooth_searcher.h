// The searcher thread every stack runs its device search on. One per stack,
// created on the first search and idle (waiting) between searches. It reports
// through a notifier: on Windows the connection manager's notifier posts message
// 1026 (wParam = the record or 0, lParam = the code); tests record the calls.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "bluetooth/bluetooth_types.h"

constexpr uint32_t kBluetoothSearchMessage = 1026;   // WM_USER + 2

constexpr int32_t BluetoothSearch_Started = 0;       // record: null
constexpr int32_t BluetoothSearch_DeviceAdded = 2;   // record: the new entry inside the caller's list
constexpr int32_t BluetoothSearch_Ended = 3;         // record: null; always the last, also after a failure
constexpr int32_t BluetoothSearch_Failed = 4;        // record: null; LastError holds the stack's code

// Receives the search's progress on the searcher thread. Must not block on the
// window thread (post, never send).
class TBluetoothSearchNotifier {
public:
    virtual void Notify(const TBluetoothDeviceInfo* record, int32_t code) = 0;

protected:
    ~TBluetoothSearchNotifier() = default;
};

class TBluetoothSearcher {
public:
    TBluetoothSearcher();
    // A stack's searcher calls Shutdown() in its own destructor: the thread runs the
    // stack's Search, which is gone once the derived part is destroyed.
    virtual ~TBluetoothSearcher();
    TBluetoothSearcher(const TBluetoothSearcher&) = delete;
    TBluetoothSearcher& operator=(const TBluetoothSearcher&) = delete;

    // Starts a search into `devices` (the caller clears it and keeps it alive until
    // the search has ended): true when it started; false while a search runs, for
    // a null list or notifier, or when the thread cannot be created.
    bool Start(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier);
    // Asks the running search to stop at its next step.
    void RequestStop() { StopRequested = true; }
    // True from Start until the search has ended.
    bool Active() const { return active_; }
    int32_t LastError() const { return lastError_; }

    std::atomic<bool> StopRequested{false};

protected:
    // The stack's search: 0, or the stack's error code (then posted as code 4).
    virtual int32_t Search() = 0;

    // Appends a device (or refreshes the entry of the same address) and reports it
    // with code 2. False, and nothing added, once the list holds 255 devices: the
    // search should end then.
    bool AddDevice(const TBluetoothDeviceInfo& record);
    bool Inquiry() const { return inquiry_; }
    TBluetoothDeviceList* Devices() const { return devices_; }
    std::array<uint8_t, 512>& Scratch() { return scratch_; }

    // Ends the thread (after the running search returns) and waits for it.
    void Shutdown();

private:
    void Execute();
    void Post(const TBluetoothDeviceInfo* record, int32_t code);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    bool startRequested_ = false;   // guarded by mutex_
    bool terminated_ = false;       // guarded by mutex_
    std::atomic<bool> active_{false};
    std::atomic<int32_t> lastError_{0};
    TBluetoothDeviceList* devices_ = nullptr;
    TBluetoothSearchNotifier* notifier_ = nullptr;
    bool inquiry_ = false;
    std::array<uint8_t, 512> scratch_{};
};
