/*
 * Implements the kit interfaces over a TSimulatedRadio. TRadioKit hands out TRadioKitStack and
 * TRadioKitPort objects that share one radio. The stack runs inquiry and service discovery each on
 * its own std::thread from a snapshot of the description, reports through TKitStackEvents, and
 * keeps discovery results per address for the two read-back calls. Bonding edits the description
 * through Update. A port resolves a channel to a "host:port" endpoint, then its reader thread
 * connects over TCP, raises Connected and forwards each received block until the socket ends.
 * Destructors run the stop and close paths so that threads are joined before members go away.
 */
#include "widcomm/radio_kit.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include "common/win32_api.h"
#include <winsock2.h>
#include <ws2tcpip.h>
using TSocket = SOCKET;
constexpr TSocket kNoSocket = INVALID_SOCKET;
void CloseSocket(TSocket s) { ::closesocket(s); }
constexpr int kShutBoth = SD_BOTH;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
using TSocket = int;
constexpr TSocket kNoSocket = -1;
void CloseSocket(TSocket s) { ::close(s); }
constexpr int kShutBoth = SHUT_RDWR;
#endif

namespace {

// UuidOf compares a GUID's Data4 against these bytes to decide whether it can be sent in the
// two-byte form.
const uint8_t kBaseTail[8] = {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// Big-endian: 0x1101 gives value {0x11, 0x01} with size 2.
TKitSdpElement Uuid16(uint16_t value) {
    TKitSdpElement element;
    element.type = KitElement_Uuid;
    element.size = 2;
    element.value[0] = static_cast<uint8_t>(value >> 8);
    element.value[1] = static_cast<uint8_t>(value);
    return element;
}

// Uses the short form when Data2 is 0, Data3 is 0x1000, Data4 equals kBaseTail and Data1 fits in
// 16 bits. Otherwise it builds 16 big-endian bytes: Data1 0x12345678 becomes 12 34 56 78, then
// Data2 and Data3 high byte first, then Data4 as it is.
TKitSdpElement UuidOf(const TGuid& guid) {
    if (guid.Data2 == 0 && guid.Data3 == 0x1000 && std::memcmp(guid.Data4, kBaseTail, 8) == 0 && guid.Data1 <= 0xFFFF)
        return Uuid16(static_cast<uint16_t>(guid.Data1));
    TKitSdpElement element;
    element.type = KitElement_Uuid;
    element.size = 16;
    for (int i = 0; i < 4; ++i) element.value[static_cast<size_t>(i)] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
    element.value[4] = static_cast<uint8_t>(guid.Data2 >> 8);
    element.value[5] = static_cast<uint8_t>(guid.Data2);
    element.value[6] = static_cast<uint8_t>(guid.Data3 >> 8);
    element.value[7] = static_cast<uint8_t>(guid.Data3);
    std::memcpy(element.value.data() + 8, guid.Data4, 8);
    return element;
}

// Compares the whole TGuid byte for byte.
bool SameClass(const TGuid& a, const TGuid& b) { return std::memcmp(&a, &b, sizeof(TGuid)) == 0; }

// The sizes must match too, so the short and long forms of one class never compare equal.
// RecordCarries therefore builds `wanted` with the same UuidOf that built the records.
bool SameUuid(const TKitSdpElement& a, const TKitSdpElement& b) {
    return a.type == KitElement_Uuid && b.type == KitElement_Uuid && a.size == b.size &&
           std::memcmp(a.value.data(), b.value.data(), a.size) == 0;
}

// A search pattern's UUID matches a record that carries it anywhere: as its class,
// in its protocol list (L2CAP and RFCOMM are in every RFCOMM service's) or in its
// profile list, as a phone's SDP server answers.
bool RecordCarries(const TKitDiscoveryRecord& record, const TGuid& uuid) {
    if (SameClass(record.serviceClass, uuid)) return true;
    const TKitSdpElement wanted = UuidOf(uuid);
    for (const auto* list : {&record.protocolList, &record.profileList}) {
        for (const TKitSdpElement& element : *list) {
            if (SameUuid(element, wanted)) return true;
        }
    }
    return false;
}

// The first byte is the most significant: bytes {00,11,22,33,44,55} give 0x001122334455.
TBluetoothAddress AddressOf(const TKitAddress& bytes) {
    TBluetoothAddress value = 0;
    for (uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

class TRadioKitStack final : public TKitStack {
public:
    TRadioKitStack(std::shared_ptr<TSimulatedRadio> radio, TKitStackEvents* events)
        : radio_(std::move(radio)), events_(events) {}
    // The inquiry is stopped and the discovery joined before any member is destroyed, because both
    // threads use `this`.
    ~TRadioKitStack() override {
        StopInquiry();
        JoinDiscovery();
    }

    bool DeviceReady() override { return radio_->Snapshot().ready; }
    bool LocalAddress(TKitAddress& address) override {
        const TBluetoothAddress local = radio_->Snapshot().address;
        // The inverse of AddressOf: byte 0 takes bits 40–47 and byte 5 takes bits 0–7.
        for (int i = 0; i < 6; ++i) address[static_cast<size_t>(i)] = static_cast<uint8_t>(local >> (8 * (5 - i)));
        return true;
    }
    bool LocalName(std::string& name) override {
        name = radio_->Snapshot().name;
        return true;
    }

    // Fails while an earlier inquiry still runs. A finished one is joined first, because assigning
    // to a joinable std::thread terminates the process.
    bool StartInquiry() override {
        if (inquiry_.joinable()) {
            if (!inquiryDone_) return false;
            inquiry_.join();
        }
        const TRadioDescription world = radio_->Snapshot();
        if (!world.ready) return false;
        stop_ = false;
        inquiryDone_ = false;
        // The thread works on a copy of the snapshot, so radio edits made during the inquiry don't
        // change which phones are reported. Phones come in description order, and each waits its
        // foundAfterMs in 10 ms steps counted after the previous phone: 25 ms sleeps three times,
        // at 0, 10 and 20, about 30 ms.
        inquiry_ = std::thread([this, world] {
            for (const TRadioPhone& phone : world.phones) {
                if (!phone.inRange) continue;
                for (uint32_t waited = 0; waited < phone.foundAfterMs && !stop_; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // A stop leaves the loop, but inquiryDone_ and OnInquiryComplete still follow.
                if (stop_) break;
                TKitAddress address;
                for (int i = 0; i < 6; ++i)
                    address[static_cast<size_t>(i)] = static_cast<uint8_t>(phone.address >> (8 * (5 - i)));
                const TKitClassOfDevice cod{static_cast<uint8_t>(phone.classOfDevice >> 16),
                                            static_cast<uint8_t>(phone.classOfDevice >> 8),
                                            static_cast<uint8_t>(phone.classOfDevice)};
                // A real radio hears a phone's address first and its name later.
                events_->OnDeviceResponded(address, cod, "", phone.connected);
                events_->OnDeviceResponded(address, cod, phone.name, phone.connected);
            }
            inquiryDone_ = true;
            events_->OnInquiryComplete();
        });
        return true;
    }
    // Joining its own thread would throw, so a handler on the inquiry thread that calls
    // StopInquiry only sets stop_ and leaves the thread joinable.
    void StopInquiry() override {
        stop_ = true;
        if (inquiry_.joinable() && inquiry_.get_id() != std::this_thread::get_id()) inquiry_.join();
    }

    // Waits for any earlier discovery first, so at most one discovery thread exists. A new result
    // replaces the stored one for the same address.
    bool StartDiscovery(const TKitAddress& address, const TGuid* serviceClass) override {
        JoinDiscovery();
        const bool filtered = serviceClass != nullptr;
        const TGuid filter = filtered ? *serviceClass : TGuid{};
        discovery_ = std::thread([this, address, filtered, filter] {
            TRadioDescription world = radio_->Snapshot();
            const TRadioPhone* phone = world.FindPhone(AddressOf(address));
            TDiscovery result;
            // Code 1, with no records, covers a radio that is not ready and a phone that is
            // unknown or out of range.
            if (!world.ready || phone == nullptr || !phone->inRange) {
                result.code = 1;
            } else {
                for (const TRadioService& service : phone->services) {
                    TKitDiscoveryRecord record;
                    record.serviceClass = service.serviceClass;
                    record.name = service.name;
                    record.channelFound = service.channel >= 0;
                    // A negative channel means the service has none: channelFound is false and
                    // channel is 0.
                    record.channel = static_cast<uint8_t>(service.channel >= 0 ? service.channel : 0);
                    // Every record lists the same two protocol elements, plus a third when it has
                    // a channel; the profile list holds the service class in UuidOf form.
                    record.protocolList = {Uuid16(0x0100), Uuid16(0x0003)};
                    if (record.channelFound) record.protocolList.push_back(Uuid16(0x0008));
                    record.profileList = {UuidOf(service.serviceClass)};
                    // The filter is applied after the record is complete, so it can match the
                    // protocol and profile elements as well as the class.
                    if (filtered && !RecordCarries(record, filter)) continue;
                    result.records.push_back(record);
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Stored under mutex_ before the event fires, so a handler that calls
                // LastDiscoveryResult at once finds it.
                discoveries_[address] = result;
            }
            events_->OnDiscoveryComplete();
        });
        return true;
    }
    // For an address never discovered, returns 1 and leaves count untouched.
    int32_t LastDiscoveryResult(const TKitAddress& address, uint16_t& count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = discoveries_.find(address);
        if (found == discoveries_.end()) return 1;
        count = static_cast<uint16_t>(found->second.records.size());
        return found->second.code;
    }
    // Copies at most `room` records in stored order; a room of zero or less yields none.
    int32_t ReadDiscoveryRecords(const TKitAddress& address, int32_t room,
                                 std::vector<TKitDiscoveryRecord>& records) override {
        std::lock_guard<std::mutex> lock(mutex_);
        records.clear();
        auto found = discoveries_.find(address);
        if (found == discoveries_.end()) return 0;
        for (const TKitDiscoveryRecord& record : found->second.records) {
            if (static_cast<int32_t>(records.size()) >= room) break;
            records.push_back(record);
        }
        return static_cast<int32_t>(records.size());
    }

    bool BondQuery(const TKitAddress& address) override {
        TRadioDescription world = radio_->Snapshot();
        const TRadioPhone* phone = world.FindPhone(AddressOf(address));
        return phone != nullptr && phone->paired;
    }
    // Checks in order: no device, then cancellation, then a refused or wrong PIN. A non-empty
    // error from Update overrides all of them with BondNoDevice. Each success gets a key numbered
    // from this stack's bonds_, so the third bond ends in 3.
    int32_t Bond(const TKitAddress& address, const std::string& pin) override {
        int32_t result = 0;
        const std::string error = radio_->Update([&](TRadioDescription& world) {
            TRadioPhone* phone = world.FindPhone(AddressOf(address));
            if (!world.ready || phone == nullptr || !phone->inRange) result = RadioKit_BondNoDevice;
            else if (phone->cancelPairing) result = RadioKit_BondCancelled;
            else if (phone->refusePin || phone->pin != pin) result = RadioKit_BondRefused;
            else {
                phone->paired = true;
                phone->remembered = true;
                phone->linkKey = "widcomm" + std::to_string(++bonds_);
            }
        });
        return error.empty() ? result : RadioKit_BondNoDevice;
    }
    // Clears paired and the key but leaves remembered set, and it does not check whether the radio
    // is ready or the phone in range.
    int32_t UnBond(const TKitAddress& address) override {
        int32_t result = 0;
        const std::string error = radio_->Update([&](TRadioDescription& world) {
            TRadioPhone* phone = world.FindPhone(AddressOf(address));
            if (phone == nullptr) {
                result = RadioKit_BondNoDevice;
                return;
            }
            phone->paired = false;
            phone->linkKey.clear();
        });
        return error.empty() ? result : RadioKit_BondNoDevice;
    }

private:
    struct TDiscovery {
        int32_t code = 0;
        std::vector<TKitDiscoveryRecord> records;
    };
    // Same self-join rule as StopInquiry, for a handler on the discovery thread.
    void JoinDiscovery() {
        if (discovery_.joinable() && discovery_.get_id() != std::this_thread::get_id()) discovery_.join();
    }

    std::shared_ptr<TSimulatedRadio> radio_;
    TKitStackEvents* events_;
    std::thread inquiry_;
    std::atomic<bool> stop_{false};
    // Set by the inquiry thread as it finishes; StartInquiry uses it to tell a finished but
    // unjoined thread from a running one.
    std::atomic<bool> inquiryDone_{true};
    std::thread discovery_;
    std::mutex mutex_;
    std::map<TKitAddress, TDiscovery> discoveries_;
    // Only read and bumped inside Update callbacks.
    int bonds_ = 0;
};

class TRadioKitPort final : public TKitPort {
public:
    TRadioKitPort(std::shared_ptr<TSimulatedRadio> radio, TKitPortEvents* events)
        : radio_(std::move(radio)), events_(events) {}
    ~TRadioKitPort() override { Close(); }

    // Channel assignment and security settings are accepted and have no effect.
    bool AssignChannel(const TGuid&, uint8_t) override { return true; }
    bool SetSecurityLevel(const std::string&, uint8_t, bool) override { return true; }

    int32_t OpenClient(uint8_t channel, const TKitAddress& address, uint16_t maxFrameSize) override {
        Close();
        TRadioDescription world = radio_->Snapshot();
        const TRadioPhone* phone = world.FindPhone(AddressOf(address));
        if (!world.ready || phone == nullptr || !phone->inRange) return RadioKit_NoDevice;
        std::string endpoint;
        for (const TRadioService& service : phone->services)
            if (service.channel == channel) endpoint = service.endpoint;
        const size_t colon = endpoint.rfind(':');
        if (endpoint.empty() || colon == std::string::npos) return RadioKit_NoService;
        const std::string host = endpoint.substr(0, colon);
        const int port = std::atoi(endpoint.c_str() + colon + 1);
        // A maxFrameSize of 0 falls back to 127 bytes per read.
        frame_ = maxFrameSize > 0 ? maxFrameSize : 127;
        address_ = address;
        closing_ = false;
        // The link comes up (or fails) on the kit's thread, as the event says.
        reader_ = std::thread([this, host, port] { Run(host, port); });
        return 0;
    }
    // True only while the link is up and for the address last opened.
    bool IsConnected(const TKitAddress& address) override { return connected_ && address == address_; }
    // Loops until all bytes are sent. Any failed send returns 1 with written 0, even if part of
    // the data already went out.
    int32_t Write(const uint8_t* data, uint16_t length, uint16_t& written) override {
        written = 0;
        if (!connected_) return 1;
        size_t sent = 0;
        while (sent < length) {
            const auto n = ::send(socket_, reinterpret_cast<const char*>(data + sent), static_cast<int>(length - sent), 0);
            if (n <= 0) return 1;
            sent += static_cast<size_t>(n);
        }
        written = length;
        return 0;
    }
    // closing_ is set first so the reader ends without raising ConnectionError. shutdown wakes its
    // blocked recv, and the socket is closed only after the join so the reader never uses a closed
    // descriptor. Repeated calls, as from the destructor, find nothing left to do.
    int32_t Close() override {
        closing_ = true;
        const TSocket s = socket_;
        if (s != kNoSocket) ::shutdown(s, kShutBoth);
        if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
        if (socket_ != kNoSocket) {
            CloseSocket(socket_);
            socket_ = kNoSocket;
        }
        connected_ = false;
        return 0;
    }

private:
    // Runs on reader_. A failed socket or connect raises ConnectionError and leaves socket_ unset.
    void Run(const std::string& host, int port) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host.c_str(), &target.sin_addr);
        const TSocket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == kNoSocket) {
            events_->OnEventReceived(KitPortEvent_ConnectionError);
            return;
        }
        if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            CloseSocket(s);
            events_->OnEventReceived(KitPortEvent_ConnectionError);
            return;
        }
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        // socket_ is stored before connected_ becomes true, so a Write that sees connected_ finds
        // a valid socket.
        socket_ = s;
        radio_->CountLinkOpened();
        connected_ = true;
        events_->OnEventReceived(KitPortEvent_Connected);
        // Each recv takes at most frame_ bytes, so one OnDataReceived never exceeds the frame: 300
        // bytes with a frame of 127 arrive in at least three calls.
        std::vector<uint8_t> block(frame_);
        for (;;) {
            const auto n = ::recv(s, reinterpret_cast<char*>(block.data()), static_cast<int>(block.size()), 0);
            if (n <= 0) break;
            events_->OnDataReceived(block.data(), static_cast<uint16_t>(n));
        }
        // A remote close or an error raises ConnectionError unless Close asked for the shutdown.
        connected_ = false;
        if (!closing_) events_->OnEventReceived(KitPortEvent_ConnectionError);
    }

    std::shared_ptr<TSimulatedRadio> radio_;
    TKitPortEvents* events_;
    std::thread reader_;
    std::atomic<TSocket> socket_{kNoSocket};
    std::atomic<bool> connected_{false};
    std::atomic<bool> closing_{false};
    TKitAddress address_{};
    uint16_t frame_ = 127;
};

class TRadioKit final : public TKit {
public:
    // Each kit starts Winsock on its own, and the destructor cleans up only if that start
    // succeeded.
    explicit TRadioKit(std::shared_ptr<TSimulatedRadio> radio) : radio_(std::move(radio)) {
#ifdef _WIN32
        WSADATA data;
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
    }
    ~TRadioKit() override {
#ifdef _WIN32
        if (started_) ::WSACleanup();
#endif
    }
    // There is nothing to open or close; the radio is already held.
    bool Open() override { return true; }
    void Close() override {}
    std::unique_ptr<TKitStack> CreateStack(TKitStackEvents* events) override {
        return std::make_unique<TRadioKitStack>(radio_, events);
    }
    std::unique_ptr<TKitPort> CreatePort(TKitPortEvents* events) override {
        return std::make_unique<TRadioKitPort>(radio_, events);
    }

private:
    std::shared_ptr<TSimulatedRadio> radio_;
#ifdef _WIN32
    bool started_ = false;
#endif
};

}  // namespace

// A null radio gives nullptr instead of a kit.
std::unique_ptr<TKit> CreateRadioKit(std::shared_ptr<TSimulatedRadio> radio) {
    if (!radio) return nullptr;
    return std::make_unique<TRadioKit>(std::move(radio));
}
