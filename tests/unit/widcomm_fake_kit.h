// A Widcomm kit in memory for the wrapper's tests: scripted answers, the calls it
// was given, and the notifications a test fires as the kit's thread would.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "widcomm/widcomm_wrapper.h"

// Knobs and counters shared by reference by the fake kit, its stack and every port it makes. A
// test sets the knobs before a call and reads the counters after. A result of 0 means success,
// which is why Bond marks the device bonded only then.
struct TFakeKitState {
    bool deviceReady = true;
    TKitAddress localAddress{0x00, 0x1a, 0x7d, 0xda, 0x71, 0x13};
    std::string localName = "Desk radio";
    bool startInquiryAccepted = true;
    int startInquiryCalls = 0;
    int stopInquiryCalls = 0;
    bool startDiscoveryAccepted = true;
    bool completeDiscovery = true;    // false: the discovery never ends
    int32_t discoveryResult = 0;
    // The count that LastDiscoveryResult reports. It is kept apart from records so a test can
    // claim more or fewer records than it holds.
    uint16_t reportedRecords = 0;
    std::vector<TKitDiscoveryRecord> records;
    const TGuid* lastFilter = nullptr;
    bool filterGiven = false;
    // Looked up with operator[], so asking about an unknown address adds it as not bonded.
    std::map<TKitAddress, bool> bonded;
    int32_t bondResult = 0;
    std::string lastPin;
    int32_t unbondResult = 0;
    int bondCalls = 0;

    int32_t openClientResult = 0;
    bool connectEventOnOpen = true;   // the kit reports the link up at once
    bool linkUp = true;
    std::vector<uint16_t> writes;     // the size of every Write call
    int failWriteAt = -1;             // this Write call (0-based) fails
    int closeCalls = 0;
    std::string securityName;
    int assignedChannel = -1;
    // Set by CreateStack and not owned. StartDiscovery calls through it, so a stack must have been
    // created before a discovery starts.
    TKitStackEvents* stackEvents = nullptr;
    // Set by each CreatePort and cleared when that port is destroyed. Tests fire port
    // notifications through it.
    TKitPortEvents* portEvents = nullptr;
};

class TFakeKitStack final : public TKitStack {
public:
    explicit TFakeKitStack(TFakeKitState& state) : s_(state) {}
    bool DeviceReady() override { return s_.deviceReady; }
    bool LocalAddress(TKitAddress& address) override {
        address = s_.localAddress;
        return true;
    }
    bool LocalName(std::string& name) override {
        name = s_.localName;
        return true;
    }
    bool StartInquiry() override {
        ++s_.startInquiryCalls;
        return s_.startInquiryAccepted;
    }
    void StopInquiry() override { ++s_.stopInquiryCalls; }
    // filterGiven is recorded before the refusal check, so even a refused start shows whether a
    // filter was passed. When completeDiscovery is set, the completion notification fires inside
    // the call, before it returns true.
    bool StartDiscovery(const TKitAddress&, const TGuid* serviceClass) override {
        s_.filterGiven = serviceClass != nullptr;
        if (!s_.startDiscoveryAccepted) return false;
        if (s_.completeDiscovery) s_.stackEvents->OnDiscoveryComplete();
        return true;
    }
    int32_t LastDiscoveryResult(const TKitAddress&, uint16_t& count) override {
        count = s_.reportedRecords;
        return s_.discoveryResult;
    }
    // Copies the first min(room, held) records. With 40 held and room 32, it copies 32 and returns
    // 32.
    int32_t ReadDiscoveryRecords(const TKitAddress&, int32_t room, std::vector<TKitDiscoveryRecord>& records) override {
        records.assign(s_.records.begin(),
                       s_.records.begin() + std::min<ptrdiff_t>(room, static_cast<ptrdiff_t>(s_.records.size())));
        return static_cast<int32_t>(records.size());
    }
    bool BondQuery(const TKitAddress& address) override { return s_.bonded[address]; }
    // Every call is counted and its PIN kept, even when bondResult makes it fail.
    int32_t Bond(const TKitAddress& address, const std::string& pin) override {
        ++s_.bondCalls;
        s_.lastPin = pin;
        if (s_.bondResult == 0) s_.bonded[address] = true;
        return s_.bondResult;
    }
    // The bond is cleared whatever unbondResult says.
    int32_t UnBond(const TKitAddress& address) override {
        s_.bonded[address] = false;
        return s_.unbondResult;
    }

private:
    TFakeKitState& s_;
};

class TFakeKitPort final : public TKitPort {
public:
    TFakeKitPort(TFakeKitState& state, TKitPortEvents* events) : s_(state), events_(events) {}
    // The port's owner goes with it: no notification reaches it afterwards.
    ~TFakeKitPort() override {
        // Only the port that registered last clears the shared pointer, so destroying an older
        // port leaves a newer port's owner reachable.
        if (s_.portEvents == events_) s_.portEvents = nullptr;
    }
    bool AssignChannel(const TGuid&, uint8_t channel) override {
        s_.assignedChannel = channel;
        return true;
    }
    bool SetSecurityLevel(const std::string& name, uint8_t, bool) override {
        s_.securityName = name;
        return true;
    }
    // The notification reaches the owner synchronously, inside the call. It fires only when the
    // open succeeds and connectEventOnOpen is set, and linkUp decides whether it reports connected
    // or an error.
    int32_t OpenClient(uint8_t, const TKitAddress&, uint16_t) override {
        if (s_.openClientResult == 0 && s_.connectEventOnOpen)
            events_->OnEventReceived(s_.linkUp ? KitPortEvent_Connected : KitPortEvent_ConnectionError);
        return s_.openClientResult;
    }
    bool IsConnected(const TKitAddress&) override { return s_.linkUp; }
    int32_t Write(const uint8_t*, uint16_t length, uint16_t& written) override {
        // The index is the number of earlier calls, taken before this size is recorded, so
        // failWriteAt counts from 0 and -1 never matches. A failed call still has its size
        // recorded and leaves written alone.
        const int call = static_cast<int>(s_.writes.size());
        s_.writes.push_back(length);
        if (call == s_.failWriteAt) return 1;
        written = length;
        return 0;
    }
    int32_t Close() override {
        ++s_.closeCalls;
        return 0;
    }

private:
    TFakeKitState& s_;
    TKitPortEvents* events_;
};

class TFakeKit final : public TKit {
public:
    TFakeKitState state;
    bool canCreateStack = true;
    bool Open() override { return true; }
    void Close() override {}
    // A refusal leaves stackEvents as it was.
    std::unique_ptr<TKitStack> CreateStack(TKitStackEvents* events) override {
        if (!canCreateStack) return nullptr;
        state.stackEvents = events;
        return std::make_unique<TFakeKitStack>(state);
    }
    std::unique_ptr<TKitPort> CreatePort(TKitPortEvents* events) override {
        // Each new port replaces the registered owner, so notifications fired through the state
        // reach the newest port.
        state.portEvents = events;
        return std::make_unique<TFakeKitPort>(state, events);
    }
};

class TFakeDeviceRegistry final : public TWidcommDeviceRegistry {
public:
    bool present = true;
    std::vector<TRegistryDeviceKey> keys;
    // When the registry is absent, out is left as it was.
    bool ReadDevices(std::vector<TRegistryDeviceKey>& out) override {
        if (!present) return false;
        out = keys;
        return true;
    }
};
