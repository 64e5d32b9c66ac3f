// The searcher thread: idle between searches, one search per start.
#include "bluetooth/bluetooth_searcher.h"

#include <system_error>

TBluetoothSearcher::TBluetoothSearcher() = default;

TBluetoothSearcher::~TBluetoothSearcher() { Shutdown(); }

bool TBluetoothSearcher::Start(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) {
    if (devices == nullptr || notifier == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // One search at a time: refused while a search runs (active_) or waits to be picked up by the
    // thread (startRequested_), and for good once Shutdown has set terminated_.
    if (terminated_ || active_ || startRequested_) return false;
    // The thread is created by the first successful Start and reused afterwards; later starts only
    // wake it.
    if (!thread_.joinable()) {
        try {
            // std::thread reports a thread it cannot create as std::system_error; Start then
            // returns false and changes nothing.
            thread_ = std::thread([this] { Execute(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    devices_ = devices;
    inquiry_ = inquiry;
    notifier_ = notifier;
    // Set under mutex_ before startRequested_, so the thread reads this search's list and notifier
    // once its wait returns. StopRequested is cleared so a stop left over from the previous search
    // does not end this one.
    lastError_ = 0;
    StopRequested = false;
    active_ = true;
    startRequested_ = true;
    wake_.notify_one();
    return true;
}

void TBluetoothSearcher::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminated_ = true;
        // Also tells a running Search to stop, so the join below does not wait for a whole search.
        StopRequested = true;
        wake_.notify_one();
    }
    // The join is skipped when Shutdown runs on the searcher thread itself, where joining would
    // deadlock. joinable is false when no search was ever started.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TBluetoothSearcher::Execute() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate covers spurious wakeups and a notify sent before the thread began
            // waiting.
            wake_.wait(lock, [this] { return startRequested_ || terminated_; });
            if (terminated_) {
                // A search that was started but never ran still gets its end.
                const bool pending = startRequested_;
                startRequested_ = false;
                active_ = false;
                if (pending) notifier_->Notify(nullptr, BluetoothSearch_Ended);
                return;
            }
            // Cleared before the search runs; from here until the end, active_ alone keeps Start
            // refused.
            startRequested_ = false;
        }
        Post(nullptr, BluetoothSearch_Started);
        // Search runs without the lock, so Start, RequestStop and Shutdown can still be called
        // meanwhile.
        const int32_t error = Search();
        if (error != 0) {
            lastError_ = error;
            Post(nullptr, BluetoothSearch_Failed);
        }
        // Inactive before the last message, so whoever handles it may start again.
        TBluetoothSearchNotifier* notifier = notifier_;
        active_ = false;
        notifier->Notify(nullptr, BluetoothSearch_Ended);
    }
}

void TBluetoothSearcher::Post(const TBluetoothDeviceInfo* record, int32_t code) { notifier_->Notify(record, code); }

bool TBluetoothSearcher::AddDevice(const TBluetoothDeviceInfo& record) {
    TBluetoothDeviceList& list = *devices_;
    if (list.Count < 0) list.Count = 0;
    // Looking up the address first means a device reported twice in one search refreshes its entry
    // instead of taking a second slot.
    for (int32_t i = 0; i < list.Count && i < kBluetoothMaxDevices; ++i) {
        if (list.Devices[i].Address == record.Address) {
            list.Devices[i] = record;
            Post(&list.Devices[i], BluetoothSearch_DeviceAdded);
            return true;
        }
    }
    if (list.Count >= kBluetoothMaxDevices) return false;
    TBluetoothDeviceInfo& entry = list.Devices[list.Count];
    entry = record;
    entry.Name[kBluetoothDeviceNameUnits - 1] = u'\0';
    ++list.Count;
    Post(&entry, BluetoothSearch_DeviceAdded);
    return true;
}
