// The searcher thread's contract, with a fake stack: the order of the progress
// codes, the 255-device cap, stop requests, failures, and the PIN rules every
// stack's pairing goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "bluetooth/bluetooth_pin.h"
#include "bluetooth/bluetooth_searcher.h"
#include "bluetooth/bluetooth_stack.h"
#include "obex/result_text.h"

namespace {

// Records every notification; Wait blocks until the code 3 that ends a search.
class TRecordingNotifier : public TBluetoothSearchNotifier {
public:
    // Runs on the searcher thread. Both vectors are appended under the mutex, so entry i of codes
    // and entry i of records always come from the same call. Every notification wakes the waiters,
    // not only an end, because WaitForCode also waits on this condition variable.
    void Notify(const TBluetoothDeviceInfo* record, int32_t code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        codes.push_back(code);
        records.push_back(record);
        ended_.notify_all();
    }
    // Counts the Ended codes recorded so far. A second search on the same notifier therefore waits
    // for 2, since the first search's codes are never cleared. After 20 seconds it returns false,
    // so the ASSERT fails instead of the test hanging.
    bool WaitForEnds(size_t ends) {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for with a predicate checks it before sleeping, so an end that was already recorded
        // returns at once.
        return ended_.wait_for(lock, std::chrono::seconds(20), [&] {
            size_t seen = 0;
            for (int32_t code : codes) seen += code == BluetoothSearch_Ended;
            return seen >= ends;
        });
    }
    // Returns as soon as any notification with the wanted code has been recorded. The stop test
    // uses it to know the first device is in before asking for a stop.
    bool WaitForCode(int32_t wanted) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(codes.begin(), codes.end(), wanted) != codes.end();
        });
    }
    // Tests read these directly once a wait has returned.
    std::vector<int32_t> codes;
    std::vector<const TBluetoothDeviceInfo*> records;

private:
    std::mutex mutex_;
    // Signalled on every notification.
    std::condition_variable ended_;
};

// A stack's searcher that "finds" `found` devices, or fails with `error` after
// the first; it stops when asked or when the list is full.
class TFakeSearcher final : public TBluetoothSearcher {
public:
    // Shutdown is called here, in the derived destructor, so it runs while found, error and
    // holdAfterFirst, which Search reads, still exist. The destruction test expects the Ended code
    // to be recorded by the time the scope closes.
    ~TFakeSearcher() override { Shutdown(); }
    // How many devices Search tries to add.
    int found = 3;
    // When nonzero, Search returns this value right after adding the first device.
    int32_t error = 0;
    // Atomic because the test thread changes it while Search polls it. While true, Search stays
    // busy after the first device until a stop is requested.
    std::atomic<bool> holdAfterFirst{false};
    std::atomic<bool> addCalls{false};
    // Holds what Inquiry() returned. The first test shows it follows Start's second argument: true
    // gives true and false gives false.
    bool lastInquiry = false;

protected:
    // Returns 0 for a normal end, or the error to report. StopRequested is checked before each
    // device, so a stop leaves the list holding only the devices added so far.
    int32_t Search() override {
        lastInquiry = Inquiry();
        for (int i = 0; i < found; ++i) {
            if (StopRequested) return 0;
            TBluetoothDeviceInfo record{};
            // Each device gets base plus its index, so the cap test can count 255 distinct
            // addresses.
            record.Address = 0x001122000000ull + static_cast<uint64_t>(i);
            record.Flags = BluetoothDevice_AddressValid;
            SetDeviceName(record, u"Phone");
            // AddDevice returning false ends the search with 0. With found at 400, the cap test
            // shows this happens once 255 entries are in.
            if (!AddDevice(record)) return 0;
            // Because the error comes only after the first device, the expected sequence is 0, 2,
            // 4, 3.
            if (i == 0 && error != 0) return error;
            while (i == 0 && holdAfterFirst && !StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
};

TEST(BluetoothSearcher, ReportsStartThenEachDeviceThenTheEnd) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TRecordingNotifier notifier;
    TFakeSearcher searcher;
    // The arguments are the caller's list, the inquiry flag and the notifier.
    ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    ASSERT_TRUE(notifier.WaitForEnds(1));
    // One start code 0, one code 2 per device, then code 3. No code 4 appears, because error is 0.
    EXPECT_EQ(notifier.codes, (std::vector<int32_t>{0, 2, 2, 2, 3}));
    EXPECT_TRUE(searcher.lastInquiry);
    EXPECT_EQ(devices->Count, 3);
    // Code 2 carries the new entry inside the caller's list; the others carry none.
    EXPECT_EQ(notifier.records[0], nullptr);
    // Each device record points at its slot in the caller's list, in the order the devices were
    // added.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(notifier.records[1 + static_cast<size_t>(i)], &devices->Devices[i]);
    EXPECT_EQ(notifier.records[4], nullptr);
    // The searcher is inactive once Ended has been delivered, and a clean search leaves LastError
    // at 0.
    EXPECT_FALSE(searcher.Active());
    EXPECT_EQ(searcher.LastError(), 0);

    // The same thread serves the next search.
    ClearDeviceList(*devices);
    // The same searcher object is started again after its first search ended. Passing false shows
    // the flag reaches Inquiry.
    ASSERT_TRUE(searcher.Start(devices.get(), false, &notifier));
    // Waits for 2 ends, since the codes from the first search are still recorded.
    ASSERT_TRUE(notifier.WaitForEnds(2));
    EXPECT_FALSE(searcher.lastInquiry);
    EXPECT_EQ(devices->Count, 3);
}

TEST(BluetoothSearcher, StopsAtTheTwoHundredFiftyFifthDevice) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TRecordingNotifier notifier;
    TFakeSearcher searcher;
    searcher.found = 400;
    ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    ASSERT_TRUE(notifier.WaitForEnds(1));
    // The count stops at kBluetoothMaxDevices, and the 255 checks below pin its value.
    EXPECT_EQ(devices->Count, kBluetoothMaxDevices);
    size_t added = 0;
    for (int32_t code : notifier.codes) added += code == BluetoothSearch_DeviceAdded;
    EXPECT_EQ(added, 255u);
    // 255 distinct addresses show that each added record got its own slot and none was
    // overwritten.
    std::set<TBluetoothAddress> distinct;
    for (int i = 0; i < devices->Count; ++i) distinct.insert(devices->Devices[i].Address);
    EXPECT_EQ(distinct.size(), 255u);
}

TEST(BluetoothSearcher, AFailureIsReportedBeforeTheEnd) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TRecordingNotifier notifier;
    TFakeSearcher searcher;
    searcher.error = 1733;
    ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    ASSERT_TRUE(notifier.WaitForEnds(1));
    // The failure code 4 comes after the one device and before the end.
    EXPECT_EQ(notifier.codes, (std::vector<int32_t>{0, 2, 4, 3}));
    // LastError keeps the failure after the search has ended.
    EXPECT_EQ(searcher.LastError(), 1733);
}

TEST(BluetoothSearcher, AStopEndsTheSearchAndASecondStartWaitsForIt) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TRecordingNotifier notifier;
    TFakeSearcher searcher;
    searcher.found = 50;
    searcher.holdAfterFirst = true;
    // A null list or a null notifier makes Start refuse.
    EXPECT_FALSE(searcher.Start(nullptr, true, &notifier));
    EXPECT_FALSE(searcher.Start(devices.get(), true, nullptr));
    ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    EXPECT_TRUE(searcher.Active());
    // While a search is active, a second Start is refused.
    EXPECT_FALSE(searcher.Start(devices.get(), true, &notifier));   // one search at a time
    ASSERT_TRUE(notifier.WaitForCode(BluetoothSearch_DeviceAdded));
    // Sets the StopRequested flag that Search's hold loop and its per-device check both poll.
    searcher.RequestStop();
    ASSERT_TRUE(notifier.WaitForEnds(1));
    EXPECT_FALSE(searcher.Active());
    // Only the first device got in before the stop.
    EXPECT_EQ(devices->Count, 1);
    EXPECT_EQ(notifier.codes.back(), BluetoothSearch_Ended);
    // Start clears the stop request of the search before.
    searcher.holdAfterFirst = false;
    // Start clears the earlier stop request. Otherwise Search would return at its first
    // StopRequested check and the count could not reach 50.
    ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    ASSERT_TRUE(notifier.WaitForEnds(2));
    // The list still held the first device from the stopped search and was not cleared, yet the
    // count ends at 50, not 51.
    EXPECT_EQ(devices->Count, 50);
}

// The searcher goes out of scope while Search is held after its first device. The destructor has
// to end that search itself.
TEST(BluetoothSearcher, DestroyedWhileSearchingEndsCleanly) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TRecordingNotifier notifier;
    {
        TFakeSearcher searcher;
        searcher.holdAfterFirst = true;
        ASSERT_TRUE(searcher.Start(devices.get(), true, &notifier));
    }
    // Read after the scope closed, so the Ended code must already be recorded by then.
    ASSERT_FALSE(notifier.codes.empty());
    EXPECT_EQ(notifier.codes.back(), BluetoothSearch_Ended);
}

// A PIN of 1 to 16 characters passes. Empty or 17 characters, a newline, or the non-ASCII é give
// InvalidParameter. Letters and a space are accepted.
TEST(BluetoothPin, RulesCheckedBeforeTheStackIsAsked) {
    struct Case { std::u16string pin; OBEXResult result; };
    const Case cases[] = {
        {u"0000", 0},
        {u"1", 0},
        {u"1234567890123456", 0},
        {u"12345678901234567", OBEXResult_InvalidParameter},
        {u"", OBEXResult_InvalidParameter},
        {u"12\n34", OBEXResult_InvalidParameter},
        {u"12\u00E934", OBEXResult_InvalidParameter},
        {u"pass word", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckBluetoothPin(c.pin), c.result);
}

TEST(BluetoothPin, GeneratedPinsAreRandomDigitsOfTheAskedLength) {
    for (int length : {1, 4, 16}) {
        const std::u16string pin = GenerateBluetoothPin(length);
        ASSERT_EQ(pin.size(), static_cast<size_t>(length));
        for (char16_t c : pin) EXPECT_TRUE(c >= u'0' && c <= u'9');
        EXPECT_EQ(CheckBluetoothPin(pin), 0);
    }
    // Lengths 0 and 17 fall outside 1..16 and give an empty PIN.
    EXPECT_TRUE(GenerateBluetoothPin(0).empty());
    EXPECT_TRUE(GenerateBluetoothPin(17).empty());
    // Two 16-digit PINs from a real random source agree once in 10^16 runs; a
    // clock-seeded generator called twice in a row gives the same PIN.
    EXPECT_NE(GenerateBluetoothPin(16), GenerateBluetoothPin(16));
    // Every digit turns up.
    std::set<char16_t> digits;
    // 20 PINs of 16 digits give 320 digits, enough that all ten should appear.
    for (int i = 0; i < 20; ++i) {
        for (char16_t c : GenerateBluetoothPin(16)) digits.insert(c);
    }
    EXPECT_EQ(digits.size(), 10u);
}

// A stack whose Authenticate only counts its calls.
class TCountingStack final : public TBluetoothStack {
public:
    // Reporting BTMS is what makes TBluetoothStacks file this stack under OBEXMedium_BTMS.
    TOBEXMedium Medium() const override { return OBEXMedium_BTMS; }
    bool Available() override { return true; }
    bool GetLocalRadioInfo(TBluetoothRadioInfo&) override { return false; }
    bool GetStackVersion(TBluetoothVersion&) override { return false; }
    bool StartDeviceSearch(TBluetoothDeviceList*, bool, TBluetoothSearchNotifier*) override { return false; }
    bool StopDeviceSearch() override { return false; }
    bool DeviceSearchActive() override { return false; }
    int32_t DeviceSearchError() override { return 0; }
    int32_t QueryDeviceServices(TBluetoothAddress, TBluetoothServiceList&, const TGuid*) override { return 0; }
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner*) override { return nullptr; }
    int calls = 0;
    TBluetoothAddress lastAddress = 0;

protected:
    // PairDevice reaches this only after the PIN passes its check, so calls counts only the
    // pairings that passed.
    OBEXResult Authenticate(TBluetoothAddress address, const std::u16string&) override {
        ++calls;
        lastAddress = address;
        return 0;
    }
};

TEST(BluetoothPin, PairingRefusesABadPinWithoutCallingTheStack) {
    TCountingStack stack;
    // A 17-character PIN and an empty PIN are both refused, and calls stays 0.
    EXPECT_EQ(stack.PairDevice(0x1122334455ull, u"12345678901234567"), OBEXResult_InvalidParameter);
    EXPECT_EQ(stack.PairDevice(0x1122334455ull, u""), OBEXResult_InvalidParameter);
    EXPECT_EQ(stack.calls, 0);
    // The top 16 bits of the address are dropped before Authenticate: 0xFFFF001122334455 arrives
    // as 0x001122334455.
    EXPECT_EQ(stack.PairDevice(0xFFFF001122334455ull, u"1234"), 0);
    EXPECT_EQ(stack.calls, 1);
    EXPECT_EQ(stack.lastAddress, 0x001122334455ull);
}

}  // namespace

namespace {

TEST(NullBluetoothStack, AnswersNotSupportedToEverything) {
    TNullBluetoothStack stack;
    EXPECT_FALSE(stack.Available());
    EXPECT_EQ(stack.Medium(), OBEXMedium_BTUnknown);
    TBluetoothRadioInfo radio;
    // Filling the record with 0xCC first means an empty DeviceName shows that the failed call
    // still wrote to the record.
    std::fill(reinterpret_cast<uint8_t*>(&radio), reinterpret_cast<uint8_t*>(&radio) + sizeof radio, 0xCC);
    EXPECT_FALSE(stack.GetLocalRadioInfo(radio));
    EXPECT_EQ(DeviceName(radio), u"");
    // The version starts nonzero, so Major reading 0 shows the failing call cleared it.
    TBluetoothVersion version{1, 2, 3, 4};
    EXPECT_FALSE(stack.GetStackVersion(version));
    EXPECT_EQ(version.Major, 0);
    auto devices = std::make_unique<TBluetoothDeviceList>();
    TRecordingNotifier notifier;
    EXPECT_FALSE(stack.StartDeviceSearch(devices.get(), true, &notifier));
    EXPECT_FALSE(stack.StopDeviceSearch());
    EXPECT_FALSE(stack.DeviceSearchActive());
    EXPECT_EQ(stack.DeviceSearchError(), OBEXResult_NotSupported);
    auto services = std::make_unique<TBluetoothServiceList>();
    // The count is preset to 7 so the check below shows a failed query empties the list.
    services->Count = 7;
    EXPECT_EQ(stack.QueryDeviceServices(0x1122334455ull, *services, nullptr), OBEXResult_NotSupported);
    EXPECT_EQ(services->Count, 0);
    EXPECT_EQ(stack.PairDevice(0x1122334455ull, u"1234"), OBEXResult_NotSupported);
    // An empty PIN gives InvalidParameter even here, so the PIN check comes before NotSupported.
    EXPECT_EQ(stack.PairDevice(0x1122334455ull, u""), OBEXResult_InvalidParameter);
    EXPECT_EQ(stack.CreateTransport(nullptr), nullptr);
    EXPECT_TRUE(notifier.codes.empty());
    EXPECT_STREQ(FindResultInfo(OBEXResult_NotAuthenticated)->text, "not authenticated");
}

}  // namespace

namespace {

TEST(BluetoothStacks, AMediumWithoutAStackFailsInsteadOfSucceeding) {
    TBluetoothStacks stacks;
    auto owned = std::make_unique<TCountingStack>();
    TCountingStack* microsoft = owned.get();
    stacks.Add(std::move(owned));
    // For returns a reference, and it is the added stack itself.
    EXPECT_EQ(&stacks.For(OBEXMedium_BTMS), microsoft);
    EXPECT_EQ(stacks.For(OBEXMedium_BTMS).PairDevice(0x1122ull, u"1234"), 0);
    EXPECT_EQ(microsoft->calls, 1);
    // For still returns a stack for media with none added. That stack answers NotSupported and is
    // not Available.
    for (TOBEXMedium other : {OBEXMedium_BTWC, OBEXMedium_BTTS, OBEXMedium_BTBS, OBEXMedium_TCP, OBEXMedium_BTUnknown}) {
        EXPECT_EQ(stacks.For(other).PairDevice(0x1122ull, u"1234"), OBEXResult_NotSupported) << int{other};
        EXPECT_FALSE(stacks.For(other).Available());
    }
    // Still 1, so no other medium's PairDevice reached the BTMS stack.
    EXPECT_EQ(microsoft->calls, 1);
    EXPECT_EQ(stacks.AvailableStacks(), (std::vector<TBluetoothStack*>{microsoft}));
    // A second stack of the same medium replaces the first.
    auto replacement = std::make_unique<TCountingStack>();
    TCountingStack* second = replacement.get();
    stacks.Add(std::move(replacement));
    // The newer stack replaces the first, and the list still holds one.
    EXPECT_EQ(&stacks.For(OBEXMedium_BTMS), second);
    EXPECT_EQ(stacks.AvailableStacks().size(), 1u);
}

}  // namespace
