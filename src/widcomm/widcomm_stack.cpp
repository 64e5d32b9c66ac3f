/*
 * Implements the Widcomm stack over a TWidcommBackend. In host mode the backend turns each
 * operation into one request message sent through a THostCall, then accepts only a reply that
 * carries the matching reply code. The stack owns the backend, opens it on construction and closes
 * it on destruction; it also creates one searcher on first use and reuses it. The searcher and
 * every transport hold references to the backend or the stack, so the stack must outlive them. A
 * transport opens a port, polls its state until it is connected, then reads and writes through the
 * backend.
 */
#include "widcomm/widcomm_stack.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "bluetooth/bluetooth_channel.h"
#include "bluetooth/bluetooth_names.h"
#include "common/text_convert.h"
#include "obex/obex_packet.h"
#include "widcomm/wrenhost_dispatch.h"

namespace {

// Port state values as PortState reports them. A negative state, or kPortIdle while connecting,
// means the link failed.
constexpr int32_t kPortConnected = 3;
constexpr int32_t kPortIdle = 0;
// The frame size that Connect asks for.
constexpr uint16_t kConnectFrameSize = 1000;
constexpr int32_t kNoPortResult = -1142;   // the port could not be made
constexpr int32_t kStackClosed = 1167;     // ERROR_DEVICE_NOT_CONNECTED
constexpr int32_t kPinRefused = 87;        // ERROR_INVALID_PARAMETER
// Bounds the PIN both in Authenticate, counted in UTF-16 units, and in the bytes that Pair copies
// into the request.
constexpr size_t kMaxPinCharacters = 16;

// Writes little-endian, so 0x01020304 goes out as 04 03 02 01; Put64 does the same over eight
// bytes.
void Put32(std::vector<uint8_t>& to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Put64(std::vector<uint8_t>& to, uint64_t value) {
    for (int i = 0; i < 8; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Sixteen bytes: Data1, Data2 and Data3 little-endian, followed by the eight Data4 bytes as they
// stand.
void PutGuid(std::vector<uint8_t>& to, const TGuid& guid) {
    Put32(to, guid.Data1);
    to.push_back(static_cast<uint8_t>(guid.Data2));
    to.push_back(static_cast<uint8_t>(guid.Data2 >> 8));
    to.push_back(static_cast<uint8_t>(guid.Data3));
    to.push_back(static_cast<uint8_t>(guid.Data3 >> 8));
    to.insert(to.end(), guid.Data4, guid.Data4 + 8);
}

class THostBackend final : public TWidcommBackend {
public:
    explicit THostBackend(THostCall call) : call_(std::move(call)) {}

    bool IsLoaded() const override { return true; }
    // The backend counts as open only when the initialize reply's result is 1; any other reply
    // leaves open_ false.
    bool Open() override {
        THostReply reply;
        if (!HostRequest(HostCommand_Initialize, {}, reply) || reply.result != 1) return false;
        open_ = true;
        return true;
    }
    void Close() override {
        THostReply reply;
        // open_ is cleared only when the finalize request got a matching reply.
        if (open_ && HostRequest(HostCommand_Finalize, {}, reply)) open_ = false;
    }
    bool IsOpen() const override { return open_; }
    bool StackReady() override {
        THostReply reply;
        return open_ && HostRequest(HostCommand_StackStatus, {}, reply) && reply.result == 1;
    }
    bool Version(TBluetoothVersion& version) override {
        THostReply reply;
        // The reply must hold exactly four 16-bit little-endian parts, taken in order. For
        // example, bytes 01 00 03 00 … give parts 1 and 3 first.
        if (!HostRequest(HostCommand_Version, {}, reply) || reply.data.size() != 8) return false;
        const auto part = [&](size_t i) { return static_cast<uint16_t>(reply.data[2 * i] | (reply.data[2 * i + 1] << 8)); };
        version = {part(0), part(1), part(2), part(3)};
        return true;
    }
    bool RadioInfo(TBluetoothRadioInfo& radio) override {
        THostReply reply;
        // The reply bytes are copied raw into the struct, so the size must match exactly and both
        // sides must share its layout.
        if (!HostRequest(HostCommand_RadioInfo, {}, reply) || reply.result != 1 || reply.data.size() != sizeof radio)
            return false;
        std::memcpy(&radio, reply.data.data(), sizeof radio);
        return true;
    }
    // The list is ignored here: the host keeps the inquiry's devices, and NewDevices fetches them
    // by index.
    bool StartInquiry(TBluetoothDeviceList*) override {
        THostReply reply;
        return HostRequest(HostCommand_StartInquiry, {}, reply) && reply.result == 1;
    }
    bool FillsListItself() const override { return false; }
    bool ThroughHost() const override { return true; }
    int32_t NewDevices(int32_t first, TBluetoothDeviceInfo* records, int32_t room) override {
        std::vector<uint8_t> payload;
        // `first` tells the host where to resume. For example, with 10 records already fetched it
        // asks from index 10.
        Put32(payload, static_cast<uint32_t>(first));
        THostReply reply;
        if (!HostRequest(HostCommand_NewDevices, payload, reply) || reply.result <= 0) return 0;
        // Only whole records, and never more than the reply says or the caller holds.
        const int32_t count = std::min({reply.result, room, static_cast<int32_t>(reply.data.size() / sizeof(TBluetoothDeviceInfo))});
        std::memcpy(static_cast<void*>(records), reply.data.data(), static_cast<size_t>(count) * sizeof(TBluetoothDeviceInfo));
        return count;
    }
    bool InquiryRunning() override {
        THostReply reply;
        return HostRequest(HostCommand_InquiryRunning, {}, reply) && reply.result == 1;
    }
    bool StopInquiry() override {
        THostReply reply;
        return HostRequest(HostCommand_StopInquiry, {}, reply) && reply.result == 1;
    }
    int32_t RememberedDevices(TBluetoothDeviceList& list) override {
        list.Count = 0;
        THostReply reply;
        if (!HostRequest(HostCommand_RememberedDevices, {}, reply) || reply.result < 0) return -1;
        // A reply whose data is shorter than the 4-byte header holds no records, so the answer is
        // 0 with an empty list.
        if (reply.data.size() < 4) return 0;
        // Records follow a 4-byte header. The count is the smallest of the reply's result, the
        // list's capacity and the whole records present.
        const size_t records = (reply.data.size() - 4) / sizeof(TBluetoothDeviceInfo);
        const int32_t count = std::min({reply.result, kBluetoothMaxDevices, static_cast<int32_t>(records)});
        std::memcpy(static_cast<void*>(list.Devices), reply.data.data() + 4,
                    static_cast<size_t>(count) * sizeof(TBluetoothDeviceInfo));
        list.Count = count;
        return count;
    }
    int32_t Pair(TBluetoothAddress address, const std::string& pin) override {
        std::vector<uint8_t> payload;
        Put64(payload, address);
        // The PIN travels in a zero-filled field of kHostPinBytes, with at most kMaxPinCharacters
        // bytes of it copied in.
        std::vector<uint8_t> field(kHostPinBytes, 0);
        std::memcpy(field.data(), pin.data(), std::min(pin.size(), kMaxPinCharacters));
        payload.insert(payload.end(), field.begin(), field.end());
        THostReply reply;
        // A request that gets no matching reply reports kStackClosed, a positive code that
        // Authenticate negates.
        if (!HostRequest(HostCommand_Pair, payload, reply)) return kStackClosed;
        return reply.result;
    }
    int32_t QueryServices(TBluetoothAddress address, TBluetoothServiceList& services,
                          const TGuid* serviceClass) override {
        services.Count = 0;
        std::vector<uint8_t> payload;
        Put64(payload, address);
        // Without a service class, a default-constructed GUID is sent in its place; a zero 32-bit
        // value follows it.
        PutGuid(payload, serviceClass ? *serviceClass : TGuid{});
        Put32(payload, 0);
        THostReply reply;
        if (!HostRequest(HostCommand_Services, payload, reply) || reply.result < 1 || reply.data.size() < 4) return -1;
        const size_t records = (reply.data.size() - 4) / sizeof(TBluetoothServiceInfo);
        const int32_t count = std::min({reply.result, kBluetoothMaxServices, static_cast<int32_t>(records)});
        std::memcpy(static_cast<void*>(services.Services), reply.data.data() + 4,
                    static_cast<size_t>(count) * sizeof(TBluetoothServiceInfo));
        services.Count = count;
        // Returns the host's result rather than the copied count; QueryDeviceServices treats
        // anything below 1 as failure.
        return reply.result;
    }
    intptr_t PortCreate() override {
        THostReply reply;
        // 0 means no port, and Connect treats any value of 0 or less that way.
        if (!HostRequest(HostCommand_PortCreate, {}, reply)) return 0;
        return reply.result;
    }
    int32_t PortConnect(intptr_t port, TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel,
                        uint16_t frameSize, int32_t timeoutMs) override {
        // Request layout: 4-byte handle, 8-byte address, 16-byte GUID, the channel padded to 4
        // bytes, then frame size and time-out of 4 bytes each, 40 bytes in all.
        std::vector<uint8_t> payload;
        Put32(payload, static_cast<uint32_t>(port));
        Put64(payload, address);
        PutGuid(payload, serviceClass);
        payload.insert(payload.end(), {channel, 0, 0, 0});
        Put32(payload, frameSize);
        Put32(payload, static_cast<uint32_t>(timeoutMs));
        return PortCall(HostCommand_PortConnect, payload, 0);
    }
    // With no reply, PortState gives -1, which callers read as a failed link; the other port calls
    // give 0.
    int32_t PortState(intptr_t port) override { return PortCall(HostCommand_PortState, Handle(port), -1); }
    int32_t PortClose(intptr_t port) override { return PortCall(HostCommand_PortClose, Handle(port), 0); }
    int32_t PortDestroy(intptr_t port) override { return PortCall(HostCommand_PortDestroy, Handle(port), 0); }
    int32_t PortBuffered(intptr_t port) override { return PortCall(HostCommand_PortBuffered, Handle(port), 0); }
    int32_t PortRead(intptr_t port, uint8_t* buffer, int32_t length) override {
        std::vector<uint8_t> payload = Handle(port);
        Put32(payload, static_cast<uint32_t>(length));
        THostReply reply;
        // A non-positive length returns 0 without sending anything.
        if (length <= 0 || !HostRequest(HostCommand_PortRead, payload, reply)) return 0;
        // Never more than asked for, whatever the reply claims.
        const size_t count = std::min(reply.data.size(), static_cast<size_t>(length));
        // The result must equal the number of data bytes. For example, asking for 100 and getting
        // result 40 with 40 bytes copies 40; a result of 41 with 40 bytes fails with -1.
        if (reply.result < 0 || static_cast<size_t>(reply.result) != reply.data.size()) return -1;
        std::memcpy(buffer, reply.data.data(), count);
        return static_cast<int32_t>(count);
    }
    int32_t PortWrite(intptr_t port, const uint8_t* data, int32_t length) override {
        // The length must fit the 0xFFFF range; the data follows the 4-byte handle and the 4-byte
        // length.
        if (length < 0 || length > 0xFFFF) return -1;
        std::vector<uint8_t> payload = Handle(port);
        Put32(payload, static_cast<uint32_t>(length));
        payload.insert(payload.end(), data, data + length);
        return PortCall(HostCommand_PortWrite, payload, 0);
    }

private:
    // A port handle travels as its low 32 bits, little-endian.
    static std::vector<uint8_t> Handle(intptr_t port) {
        std::vector<uint8_t> payload;
        Put32(payload, static_cast<uint32_t>(port));
        return payload;
    }
    int32_t PortCall(uint32_t command, const std::vector<uint8_t>& payload, int32_t noReply) {
        THostReply reply;
        return HostRequest(command, payload, reply) ? reply.result : noReply;
    }
    bool HostRequest(uint32_t command, const std::vector<uint8_t>& payload, THostReply& reply) {
        std::vector<uint8_t> answer;
        // Each command waits for its own time-out. The reply must parse and carry kHostReplyBase
        // plus this command, so a reply meant for another command counts as failure.
        if (!call_(BuildHostRequest(command, payload), answer, HostCommandTimeout(command))) return false;
        return ParseHostReply(answer.data(), answer.size(), reply) && reply.reply == kHostReplyBase + command;
    }

    THostCall call_;
    bool open_ = false;
};

}  // namespace

// Time-outs are in milliseconds: pairing waits longest, at 30000; service queries wait 15000;
// commands not listed wait 1000.
uint32_t HostCommandTimeout(uint32_t command) {
    switch (command) {
        case HostCommand_StopInquiry: return 3000;
        case HostCommand_RememberedDevices: return 5000;
        case HostCommand_Pair: return 30000;
        case HostCommand_Services: return 15000;
        case HostCommand_PortConnect: return 5000;
        case HostCommand_PortWrite: return 2000;
        default: return 1000;
    }
}

std::unique_ptr<TWidcommBackend> CreateHostBackend(THostCall call) {
    return std::make_unique<THostBackend>(std::move(call));
}

std::string WidcommWrapperFor(const TBluetoothVersion& kitVersion) {
    // For example, 1.3 gives "Wrenlegacy.DLL"; 1.4 and 2.0 give "Wrenlink.DLL"; 0.9 gives an empty
    // name.
    if (kitVersion.Major == 0) return {};
    return kitVersion.Major == 1 && kitVersion.Minor <= 3 ? "Wrenlegacy.DLL" : "Wrenlink.DLL";
}

OBEXResult WidcommConnectResult(int32_t error) {
    switch (error) {
        case 10064: return -65;
        case 10048: return -2402;
        case 10054: return -2404;
        case 10060: return -1460;
        case 10102:
        case 10110: return -1243;
        case 10108: return -55;
        // Positive codes are negated, for example 1 becomes -1. A zero becomes
        // OBEXResult_ConnectionError, and negative codes pass through unchanged.
        default: return error > 0 ? -error : (error == 0 ? OBEXResult_ConnectionError : error);
    }
}

// ---------------------------------------------------------------------------
// The searcher

class TDeviceSearcherBTWC final : public TBluetoothSearcher {
public:
    explicit TDeviceSearcherBTWC(TWidcommBackend& backend) : backend_(backend) {}
    // Shutdown runs here so the searcher's work ends while backend_ is still valid.
    ~TDeviceSearcherBTWC() override { Shutdown(); }

protected:
    int32_t Search() override {
        if (!backend_.IsOpen()) return 0;
        // Without an inquiry, the search lists the devices the stack remembers and stops at the
        // first one AddDevice refuses.
        if (!Inquiry()) {
            auto remembered = std::make_unique<TBluetoothDeviceList>();
            ClearDeviceList(*remembered);
            backend_.RememberedDevices(*remembered);
            for (int32_t i = 0; i < remembered->Count; ++i)
                if (!AddDevice(remembered->Devices[i])) break;
            return 0;
        }
        auto inquiryList = std::make_unique<TBluetoothDeviceList>();
        ClearDeviceList(*inquiryList);
        // The inquiry runs in polling rounds. A stop request ends it explicitly; otherwise each
        // round takes any new devices and, once the inquiry reports it has finished, takes a last
        // batch before leaving.
        if (!backend_.StartInquiry(inquiryList.get())) return OBEXResult_DeviceNotReady;
        int32_t fetched = 0;
        std::vector<TBluetoothDeviceInfo> batch(64);
        for (;;) {
            if (StopRequested) {
                backend_.StopInquiry();
                break;
            }
            if (backend_.FillsListItself()) {
                // The wrapper writes the list from the kit's threads; take what is new.
                const int32_t count = std::clamp(inquiryList->Count, 0, kBluetoothMaxDevices);
                for (; fetched < count; ++fetched)
                    if (!AddDevice(inquiryList->Devices[fetched])) return 0;
            } else {
                const int32_t got = backend_.NewDevices(fetched, batch.data(), static_cast<int32_t>(batch.size()));
                for (int32_t i = 0; i < got; ++i)
                    if (!AddDevice(batch[static_cast<size_t>(i)])) return 0;
                fetched += got;
                // A full or partial batch skips both the sleep and the running check, so waiting
                // devices are drained before the next poll.
                if (got > 0) continue;   // more may be waiting
            }
            // Devices can arrive between the last fetch and the end of the inquiry, so one more
            // fetch follows.
            if (!backend_.InquiryRunning()) {
                if (backend_.FillsListItself()) {
                    const int32_t count = std::clamp(inquiryList->Count, 0, kBluetoothMaxDevices);
                    for (; fetched < count; ++fetched)
                        if (!AddDevice(inquiryList->Devices[fetched])) break;
                } else {
                    const int32_t got = backend_.NewDevices(fetched, batch.data(), static_cast<int32_t>(batch.size()));
                    for (int32_t i = 0; i < got; ++i)
                        if (!AddDevice(batch[static_cast<size_t>(i)])) break;
                }
                break;
            }
            // With nothing new this round, the poll waits 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

private:
    TWidcommBackend& backend_;
};

// ---------------------------------------------------------------------------
// The stack

TBluetoothStackBTWC::TBluetoothStackBTWC(std::unique_ptr<TWidcommBackend> backend) : backend_(std::move(backend)) {
    // An open failure is not reported here; it leaves IsOpen false, so Available, transports and
    // queries fail later.
    if (backend_ && backend_->IsLoaded()) backend_->Open();
}

TBluetoothStackBTWC::~TBluetoothStackBTWC() {
    // The searcher holds a reference to the backend, so it is destroyed before the backend is
    // closed.
    searcher_.reset();
    if (backend_ && backend_->IsOpen()) backend_->Close();
}

bool TBluetoothStackBTWC::Available() { return backend_ && backend_->IsOpen() && backend_->StackReady(); }

bool TBluetoothStackBTWC::GetLocalRadioInfo(TBluetoothRadioInfo& radio) {
    ClearDeviceInfo(radio);
    return backend_ && backend_->IsOpen() && backend_->RadioInfo(radio);
}

bool TBluetoothStackBTWC::GetStackVersion(TBluetoothVersion& version) {
    version = {0, 0, 0, 0};
    // A version of 0.0 counts as no version.
    return backend_ && backend_->Version(version) && (version.Major != 0 || version.Minor != 0);
}

bool TBluetoothStackBTWC::StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry,
                                            TBluetoothSearchNotifier* notifier) {
    if (!backend_) return false;
    // One searcher is created on first use and reused for every later search.
    if (!searcher_) searcher_ = std::make_unique<TDeviceSearcherBTWC>(*backend_);
    return searcher_->Start(devices, inquiry, notifier);
}

bool TBluetoothStackBTWC::StopDeviceSearch() {
    if (!searcher_) return false;
    // Only a request: DeviceSearchActive reports when the search has really ended.
    searcher_->RequestStop();
    return true;
}

bool TBluetoothStackBTWC::DeviceSearchActive() { return searcher_ && searcher_->Active(); }

int32_t TBluetoothStackBTWC::DeviceSearchError() { return searcher_ ? searcher_->LastError() : 0; }

int32_t TBluetoothStackBTWC::QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                                 const TGuid* serviceClass) {
    ClearServiceList(services);
    if (!backend_ || !backend_->IsOpen()) return -1;
    const int32_t found = backend_->QueryServices(address, services, serviceClass);
    // The query's own result decides success; any result below 1 empties the list, even if records
    // were copied.
    if (found < 1) {
        services.Count = 0;
        return -1;
    }
    return services.Count;
}

OBEXResult TBluetoothStackBTWC::Authenticate(TBluetoothAddress address, const std::u16string& pin) {
    // For example, a 17-unit PIN is refused with -87 before the backend is touched.
    if (pin.size() > kMaxPinCharacters) return -kPinRefused;
    if (!backend_ || !backend_->IsOpen()) return -kStackClosed;
    const int32_t result = backend_->Pair(address, Utf16ToUtf8(pin));
    if (result == 0) return 0;
    // Positive backend codes are negated, so a failure code 5 becomes -5.
    return result > 0 ? -result : result;
}

std::unique_ptr<TOBEXTransportBluetooth> TBluetoothStackBTWC::CreateTransport(TOBEXLinkOwner* client) {
    if (!backend_ || !backend_->IsOpen()) return nullptr;
    // The transport keeps a reference to this stack and uses its backend for every port call.
    return std::make_unique<TOBEXTransportBTWC>(client, *this);
}

// ---------------------------------------------------------------------------
// The transport

TOBEXTransportBTWC::TOBEXTransportBTWC(TOBEXLinkOwner* client, TBluetoothStackBTWC& stack)
    : TOBEXTransportBluetooth(client), stack_(stack) {}

TOBEXTransportBTWC::~TOBEXTransportBTWC() { Disconnect(); }

int32_t TOBEXTransportBTWC::FindChannel() {
    auto services = std::make_unique<TBluetoothServiceList>();
    TGuid serviceClass;
    if (!ServiceClassUuid(Service(), serviceClass)) return BluetoothChannel_NoService;
    if (stack_.QueryDeviceServices(DeviceAddress(), *services, &serviceClass) <= 0) return BluetoothChannel_NoService;
    // The service list comes from a query filtered by the service's class. Without a known class
    // UUID or any records, the result is BluetoothChannel_NoService.
    return FindObexChannelForService(*services, Service());
}

int32_t TOBEXTransportBTWC::Connect() {
    if (connected_) return 0;
    TWidcommBackend& backend = stack_.Backend();
    const int32_t channel = FindChannel();
    if (channel < 0) return OBEXResult_ServiceNotExist;
    const intptr_t port = backend.PortCreate();
    // A port is only created after a channel was found, so no port has to be cleaned up when the
    // search fails.
    if (port <= 0) return kNoPortResult;
    port_ = port;
    ReportProgress(ConnectStage_Begun);
    TGuid serviceClass;
    ServiceClassUuid(Service(), serviceClass);
    const uint32_t deadline = Clock().TickCount() + timeout_;
    // A zero time-out is passed, and the wait happens in the loop below, which polls the state and
    // can be cancelled.
    int32_t error = backend.PortConnect(port_, DeviceAddress(), serviceClass, static_cast<uint8_t>(channel),
                                        kConnectFrameSize, 0);
    if (error == 10036) error = 0;   // connecting in the background
    bool cancelled = false;
    int32_t state = error == 0 ? backend.PortState(port_) : kPortIdle;
    while (error == 0 && state != kPortConnected) {
        if (state == kPortIdle || state < 0) {
            error = 1;   // the link failed while connecting
            break;
        }
        // Every 33 ms the loop pumps messages, reports progress, and checks the cancel flag and
        // the deadline. A time-out sets 10060, which WidcommConnectResult maps to -1460.
        Clock().Sleep(33);
        ProcessMessages();
        if (ReportProgress(ConnectStage_Polling)) {
            cancelled = true;
            break;
        }
        if (TimePassed(deadline)) {
            error = 10060;
            break;
        }
        state = backend.PortState(port_);
    }
    if (!cancelled && error == 0 && state == kPortConnected) {
        // handle_ and connected_ must be set before ServiceHandshake, which talks over the new
        // link.
        handle_ = port_;
        linkLost_ = false;
        connected_ = true;
        if (ServiceHandshake()) {
            ReportProgress(ConnectStage_Connected);
            return 0;
        }
        // Disconnect closes and destroys the port that has just connected.
        Disconnect();
        ReportProgress(ConnectStage_Failed);
        return OBEXResult_ServiceNotExist;
    }
    // Every failure path, cancellation included, closes and destroys the port before reporting.
    // For example, a link that drops to idle gives error 1, and that returns -1.
    backend.PortClose(port_);
    backend.PortDestroy(port_);
    port_ = 0;
    ReportProgress(ConnectStage_Failed);
    if (cancelled) return OBEXResult_Cancelled;
    return WidcommConnectResult(error);
}

int32_t TOBEXTransportBTWC::Disconnect() {
    // Safe to call again: without a port it only resets the fields.
    if (port_ > 0) {
        stack_.Backend().PortClose(port_);
        stack_.Backend().PortDestroy(port_);
    }
    port_ = 0;
    handle_ = 0;
    connected_ = false;
    return 0;
}

int32_t TOBEXTransportBTWC::BytesAvailable() {
    // No port reports -1, the same result as a lost link.
    if (port_ <= 0) return -1;
    const int32_t buffered = stack_.Backend().PortBuffered(port_);
    if (buffered > 0) return buffered;
    // Nothing waiting on a link that is no longer up: broken, not merely quiet.
    if (buffered < 0 || stack_.Backend().PortState(port_) != kPortConnected) {
        NotifyLinkLost();
        return -1;
    }
    return 0;
}

int32_t TOBEXTransportBTWC::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (port_ <= 0) return OBEXResult_ConnectionError;
    const int32_t written = stack_.Backend().PortWrite(port_, buffer, length);
    // Writing zero bytes counts as a connection error.
    return written > 0 ? written : OBEXResult_ConnectionError;
}

int32_t TOBEXTransportBTWC::ReadRaw(uint8_t* buffer, int32_t length) {
    if (port_ <= 0) return OBEXResult_ConnectionError;
    const int32_t got = stack_.Backend().PortRead(port_, buffer, length);
    // A read of 0 bytes passes through as no data; only a negative result becomes a connection
    // error.
    return got >= 0 ? got : OBEXResult_ConnectionError;
}
