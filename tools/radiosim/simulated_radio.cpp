// The simulated radio's stack and its RFCOMM link.
#include "radiosim/simulated_radio.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bluetooth/bluetooth_channel.h"
#include "bluetooth/bluetooth_names.h"
#include "bluetooth/sdp_record.h"
#include "obex/obex_packet.h"
#include "transport/obex_transport_tcp.h"

namespace {

constexpr int32_t kLinkReset = -10054;   // WSAECONNRESET
constexpr int32_t kRadioNotReady = 21;   // ERROR_NOT_READY: the radio is off

// Reads in binary, so the text is compared byte for byte with lastText_ and a CRLF file is not
// reinterpreted.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Mixes the steady clock's count with a counter multiplied by a constant, so two keys made in the
// same tick still differ. The result is printed as 16 hex digits.
std::string RandomLinkKey() {
    static std::atomic<uint64_t> counter{0};
    const uint64_t value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (++counter * 0x9E3779B97F4A7C15ull);
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The address, class and name are always marked valid. The paired and connected flags follow the
// phone, and the class is cut to its low 24 bits.
TBluetoothDeviceInfo DeviceRecord(const TRadioPhone& phone) {
    TBluetoothDeviceInfo record{};
    record.Flags = BluetoothDevice_AddressValid | BluetoothDevice_ClassValid | BluetoothDevice_NameValid |
                   (phone.paired ? BluetoothDevice_Paired : 0u) | (phone.connected ? BluetoothDevice_Connected : 0u);
    record.Address = phone.address;
    record.ClassOfDevice = phone.classOfDevice & 0xFFFFFF;
    SetDeviceNameUtf8(record, phone.name.data(), phone.name.size());
    return record;
}

}  // namespace

// ---------------------------------------------------------------------------
// The radio

std::shared_ptr<TSimulatedRadio> TSimulatedRadio::Open(const std::string& path, std::string& error) {
    // The constructor is private, so the radio is built with new. The first read happens under its
    // mutex, and a file that cannot be read or parsed returns null.
    std::shared_ptr<TSimulatedRadio> radio(new TSimulatedRadio(path));
    std::lock_guard<std::mutex> lock(radio->mutex_);
    error = radio->RefreshLocked();
    if (!error.empty()) return nullptr;
    return radio;
}

// The caller must hold mutex_. An unchanged file skips parsing. On a parse error, description_ and
// lastText_ keep their old values, so the next call tries the new text again.
std::string TSimulatedRadio::RefreshLocked() {
    std::string text;
    if (!ReadWholeFile(path_, text)) return "cannot read " + path_;
    if (text == lastText_) return {};
    TRadioDescription parsed;
    const std::string error = ParseRadioDescription(text, parsed);
    if (!error.empty()) return path_ + ": " + error;
    description_ = parsed;
    lastText_ = text;
    return {};
}

TRadioDescription TSimulatedRadio::Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file caught half-written keeps the world as it was.
    RefreshLocked();
    return description_;
}

// Refreshes first, so change works on the file's latest state, and a file that cannot be read
// aborts before anything is written. The text is formatted once, and that same text becomes
// lastText_, so the next refresh sees the file as unchanged.
std::string TSimulatedRadio::Update(const std::function<void(TRadioDescription&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string error = RefreshLocked();
    if (!error.empty()) return error;
    TRadioDescription changed = description_;
    change(changed);
    const std::string text = FormatRadioDescription(changed);
    // Written beside and renamed, so a reader never sees half a file.
    const std::string temporary = path_ + ".new";
    {
        // The inner scope closes and flushes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return "cannot write " + temporary;
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        // Windows does not rename over an existing file.
        std::remove(path_.c_str());
        // Between the remove and this rename the file is absent. A Snapshot in this process cannot
        // run during that time, because it waits for the mutex.
        if (std::rename(temporary.c_str(), path_.c_str()) != 0) return "cannot replace " + path_;
    }
    // Cached state changes only after the file is replaced; any earlier return leaves description_
    // as it was.
    description_ = changed;
    lastText_ = text;
    return {};
}

// ---------------------------------------------------------------------------
// The searcher

class TSimulatedRadioSearcher final : public TBluetoothSearcher {
public:
    // Holds a reference only. The stack declares searcher_ after radio_, so the searcher is
    // destroyed first and never outlives the radio.
    explicit TSimulatedRadioSearcher(TSimulatedRadio& radio) : radio_(radio) {}
    ~TSimulatedRadioSearcher() override { Shutdown(); }

protected:
    // Works from one snapshot taken at the start, so changes to the file during a search take
    // effect on the next search. In inquiry mode, phones answer one after another, so their delays
    // add up: delays of 100 and 200 ms put the second phone at about 300 ms. Otherwise only
    // remembered or paired phones are listed, whether in range or not.
    int32_t Search() override {
        const TRadioDescription world = radio_.Snapshot();
        if (!world.ready) return kRadioNotReady;
        for (const TRadioPhone& phone : world.phones) {
            if (StopRequested) break;
            // The wait runs in 10 ms steps, so FoundAfterMs=25 sleeps 30 ms, and a stop request is
            // seen within about 10 ms.
            if (Inquiry()) {
                if (!phone.inRange) continue;
                // The phone answers the inquiry after its time; a stop cuts the wait.
                for (uint32_t waited = 0; waited < phone.foundAfterMs && !StopRequested; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (StopRequested) break;
            } else if (!phone.remembered && !phone.paired) {
                continue;
            }
            // A false return from AddDevice ends the search early; the result is still 0.
            if (!AddDevice(DeviceRecord(phone))) break;
        }
        return 0;
    }

private:
    TSimulatedRadio& radio_;
};

// ---------------------------------------------------------------------------
// The stack

TSimulatedRadioStack::TSimulatedRadioStack(std::shared_ptr<TSimulatedRadio> radio, TOBEXMedium medium)
    : radio_(std::move(radio)), medium_(medium) {}

TSimulatedRadioStack::~TSimulatedRadioStack() = default;

// Reads the file each time, so rewriting Ready=0 turns the radio off for the next call.
bool TSimulatedRadioStack::Available() { return radio_->Snapshot().ready; }

bool TSimulatedRadioStack::GetLocalRadioInfo(TBluetoothRadioInfo& radio) {
    // Cleared first, so a radio that is not ready leaves the caller an empty record.
    ClearDeviceInfo(radio);
    const TRadioDescription world = radio_->Snapshot();
    if (!world.ready) return false;
    radio.Address = world.address;
    radio.ClassOfDevice = world.classOfDevice & 0xFFFFFF;
    SetDeviceNameUtf8(radio, world.name.data(), world.name.size());
    return true;
}

bool TSimulatedRadioStack::GetStackVersion(TBluetoothVersion& version) {
    version = radio_->Snapshot().stackVersion;
    // Version 0.0 counts as unknown. version is still written, but the call returns false.
    return version.Major != 0 || version.Minor != 0;
}

bool TSimulatedRadioStack::StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry,
                                             TBluetoothSearchNotifier* notifier) {
    // The searcher is created on the first search and reused for every later one.
    if (!searcher_) searcher_ = std::make_unique<TSimulatedRadioSearcher>(*radio_);
    return searcher_->Start(devices, inquiry, notifier);
}

bool TSimulatedRadioStack::StopDeviceSearch() {
    // Returns false only when no search was ever started; RequestStop asks the search to stop and
    // does not wait for it.
    if (!searcher_) return false;
    searcher_->RequestStop();
    return true;
}

bool TSimulatedRadioStack::DeviceSearchActive() { return searcher_ && searcher_->Active(); }

// 0 before any search has been started.
int32_t TSimulatedRadioStack::DeviceSearchError() { return searcher_ ? searcher_->LastError() : 0; }

// A null serviceClass returns every service. The return value is the list's count after parsing,
// or a negative result when the radio is not ready or the phone is absent or out of range.
int32_t TSimulatedRadioStack::QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                                  const TGuid* serviceClass) {
    ClearServiceList(services);
    TRadioDescription world = radio_->Snapshot();
    if (!world.ready) return OBEXResult_DeviceNotReady;
    const TRadioPhone* phone = world.FindPhone(address);
    if (phone == nullptr || !phone->inRange) return OBEXResult_DeviceNotExist;
    // The phone answers in SDP, as a real one would; the reader turns it into records.
    uint32_t handle = 0x10000;
    for (const TRadioService& service : phone->services) {
        if (serviceClass != nullptr && !SameGuid(service.serviceClass, *serviceClass)) continue;
        TSdpServiceDescription record;
        record.recordHandle = handle++;
        record.serviceClass = service.serviceClass;
        record.profile = service.serviceClass;
        record.name = service.name;
        record.rfcommChannel = service.channel;
        const std::vector<uint8_t> blob = BuildSdpRecord(record);
        ParseSdpRecord(blob.data(), blob.size(), services);
    }
    return services.Count;
}

// Runs inside Update, so the checks and the new bond happen under the radio's mutex. The checks
// run in this order: radio ready, phone known and in range, pairing cancelled, PIN refused or
// wrong. Update rewrites the file even when the attempt is refused, leaving that phone unchanged.
// A failed write returns GeneralFailure whatever the result was.
OBEXResult TSimulatedRadioStack::Authenticate(TBluetoothAddress address, const std::u16string& pin) {
    OBEXResult result = 0;
    const std::string error = radio_->Update([&](TRadioDescription& world) {
        TRadioPhone* phone = world.FindPhone(address);
        if (!world.ready) {
            result = OBEXResult_DeviceNotReady;
        } else if (phone == nullptr || !phone->inRange) {
            result = OBEXResult_DeviceNotExist;
        } else if (phone->cancelPairing) {
            result = OBEXResult_Cancelled;
        } else if (phone->refusePin || std::u16string(phone->pin.begin(), phone->pin.end()) != pin) {
            result = OBEXResult_NotAuthenticated;
        } else {
            // Only a pairing that succeeded replaces the bond.
            phone->paired = true;
            phone->remembered = true;
            phone->linkKey = RandomLinkKey();
        }
    });
    return error.empty() ? result : OBEXResult_GeneralFailure;
}

// The transport keeps a reference to this stack, which must outlive it.
std::unique_ptr<TOBEXTransportBluetooth> TSimulatedRadioStack::CreateTransport(TOBEXLinkOwner* client) {
    return std::make_unique<TOBEXTransportSimulatedRadio>(client, *this);
}

// ---------------------------------------------------------------------------
// The link

TOBEXTransportSimulatedRadio::TOBEXTransportSimulatedRadio(TOBEXLinkOwner* client, TSimulatedRadioStack& stack)
    : TOBEXTransportBluetooth(client), stack_(stack) {}

TOBEXTransportSimulatedRadio::~TOBEXTransportSimulatedRadio() { Disconnect(); }

int32_t TOBEXTransportSimulatedRadio::FindChannel() {
    auto services = std::make_unique<TBluetoothServiceList>();
    TGuid serviceClass;
    if (!ServiceClassUuid(Service(), serviceClass)) return BluetoothChannel_NoService;
    // Any negative result from the query becomes QueryFailed; an empty list is left to
    // FindObexChannelForService.
    if (stack_.QueryDeviceServices(DeviceAddress(), *services, &serviceClass) < 0) return BluetoothChannel_QueryFailed;
    return FindObexChannelForService(*services, Service());
}

// The channel comes from the SDP answer. The endpoint is then taken from a second snapshot: the
// first service on that channel. The link counts as opened before the handshake, so a failed
// handshake is still counted. The phone is copied into shape_ at this point, so later edits to the
// file do not reshape an open link.
int32_t TOBEXTransportSimulatedRadio::Connect() {
    if (connected_) return 0;
    ReportProgress(ConnectStage_Begun);
    const int32_t channel = FindChannel();
    auto fail = [this](int32_t result) {
        ReportProgress(ConnectStage_Failed);
        return result;
    };
    if (channel == BluetoothChannel_NoService) return fail(OBEXResult_ServiceNotExist);
    if (channel < 0) return fail(OBEXResult_DeviceNotExist);
    TRadioDescription world = stack_.Radio().Snapshot();
    const TRadioPhone* phone = world.FindPhone(DeviceAddress());
    if (phone == nullptr) return fail(OBEXResult_DeviceNotExist);
    std::string endpoint;
    for (const TRadioService& service : phone->services) {
        if (service.channel == channel) {
            endpoint = service.endpoint;
            break;
        }
    }
    if (endpoint.empty()) return fail(OBEXResult_ConnectionRefused);
    // A true return from ReportProgress means the caller cancelled.
    if (ReportProgress(ConnectStage_Polling)) return fail(OBEXResult_Cancelled);

    auto link = std::make_unique<TOBEXTransportTCP>(nullptr);
    link->SetTimeout(timeout_);
    if (link->SetAddress(endpoint) != 0) return fail(OBEXResult_ConnectionRefused);
    const int32_t result = link->Connect();
    if (result != 0) return fail(result);
    stack_.Radio().CountLinkOpened();
    link_ = std::move(link);
    shape_ = *phone;
    // Per-link state is reset before connected_ is set, so a reconnect after a drop starts with no
    // delay, no byte count and no leftover shaping debt.
    dropped_ = false;
    awaitingAnswer_ = false;
    received_ = 0;
    debtMicroseconds_ = 0;
    handle_ = link_->Handle();
    linkLost_ = false;
    connected_ = true;
    if (!ServiceHandshake()) {
        Disconnect();
        return fail(OBEXResult_ServiceNotExist);
    }
    ReportProgress(ConnectStage_Connected);
    return 0;
}

// Does not clear dropped_; only Connect clears it. Calling Disconnect again is harmless.
int32_t TOBEXTransportSimulatedRadio::Disconnect() {
    if (link_) {
        link_->Disconnect();
        link_.reset();
    }
    handle_ = 0;
    connected_ = false;
    return 0;
}

// Marks the link dropped, so reads and writes return kLinkReset and BytesAvailable returns -1. The
// TCP object stays allocated until Disconnect.
void TOBEXTransportSimulatedRadio::Drop() {
    dropped_ = true;
    if (link_) link_->Disconnect();
    NotifyLinkLost();
}

// Debt grows by the microseconds the bytes take at the configured rate. For example, 1000 bytes at
// 2100000 bit/s gives 8000000000 / 2100000 = 3809 µs, so the call sleeps 3 ms and keeps 809 µs for
// the next call. Small transfers therefore add up instead of each rounding to nothing.
void TOBEXTransportSimulatedRadio::Shape(int32_t bytes) {
    if (shape_.rateBitsPerSecond == 0 || bytes <= 0) return;
    debtMicroseconds_ += static_cast<uint64_t>(bytes) * uint64_t{8000000} / shape_.rateBitsPerSecond;
    if (debtMicroseconds_ >= 1000) {
        const uint64_t milliseconds = debtMicroseconds_ / 1000;
        Clock().Sleep(static_cast<uint32_t>(milliseconds));
        debtMicroseconds_ -= milliseconds * 1000;
    }
}

uint32_t TOBEXTransportSimulatedRadio::AnswerWait() {
    if (!awaitingAnswer_) return 0;
    // The unsigned difference is read as signed, so a tick count that wraps still gives the right
    // sign. With answerDue_ 1020 and tick 1000, the wait is 20; once the tick passes due, the wait
    // is 0. awaitingAnswer_ stays set until a byte is read.
    const int32_t left = static_cast<int32_t>(answerDue_ - Clock().TickCount());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

int32_t TOBEXTransportSimulatedRadio::BytesAvailable() {
    if (dropped_ || !link_) return -1;
    // The answer is on its way: nothing to read before its time.
    if (AnswerWait() > 0) return 0;
    const int32_t available = link_->BytesAvailable();
    if (available < 0) NotifyLinkLost();
    return available;
}

// Only the first write of a request starts the wait, so a request split into several writes does
// not push answerDue_ later. With LatencyMs=20, AnswerDelayMs=0 and tick 1000, the answer is due
// at 1020.
int32_t TOBEXTransportSimulatedRadio::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (dropped_ || !link_) return kLinkReset;
    const int32_t written = link_->WriteRaw(buffer, length);
    if (written > 0) {
        Shape(written);
        // A request: its answer's first byte comes a round trip (and the phone's
        // own delay) later.
        if (!awaitingAnswer_) {
            awaitingAnswer_ = true;
            answerDue_ = Clock().TickCount() + shape_.latencyMs + shape_.answerDelayMs;
        }
    }
    return written;
}

// Sleeps out the rest of the answer wait first. With DropAfterBytes=100, 90 bytes already received
// and a 64-byte read, at most 10 bytes are read. That brings received_ to 100, the link drops, and
// the next read returns kLinkReset.
int32_t TOBEXTransportSimulatedRadio::ReadRaw(uint8_t* buffer, int32_t length) {
    if (dropped_ || !link_) return kLinkReset;
    if (const uint32_t wait = AnswerWait(); wait > 0) Clock().Sleep(wait);
    if (shape_.dropAfterBytes > 0) {
        const uint64_t allowed = shape_.dropAfterBytes - received_;
        if (allowed == 0) {
            Drop();
            return kLinkReset;
        }
        if (static_cast<uint64_t>(length) > allowed) length = static_cast<int32_t>(allowed);
    }
    const int32_t got = link_->ReadRaw(buffer, length);
    if (got > 0) {
        awaitingAnswer_ = false;
        received_ += static_cast<uint64_t>(got);
        Shape(got);
        if (shape_.dropAfterBytes > 0 && received_ >= shape_.dropAfterBytes) Drop();
    } else if (got == 0 || (got < 0 && got != TransportResult_WouldBlock)) {
        NotifyLinkLost();
    }
    return got;
}

// When the answer wait covers the whole timeout, the call sleeps for the timeout and returns
// WAIT_TIMEOUT. Otherwise it sleeps out the wait and gives the TCP link the rest: a wait of 15
// with a 100 ms timeout leaves 85 ms.
int32_t TOBEXTransportSimulatedRadio::WaitForData(uint32_t milliseconds) {
    if (dropped_ || !link_) return 0;   // "data": the read that follows fails at once
    const uint32_t wait = AnswerWait();
    if (wait >= milliseconds && wait > 0) {
        Clock().Sleep(milliseconds);
        return 258;   // WAIT_TIMEOUT
    }
    if (wait > 0) Clock().Sleep(wait);
    return link_->WaitForData(milliseconds - wait);
}

// Writes ignore the answer wait. A dropped link, or a pending answer, sleeps the shorter of the
// wait and the timeout: a wait of 15 with 100 ms sleeps 15, a wait of 150 sleeps 100. With no
// link, the call sleeps the full timeout.
void TOBEXTransportSimulatedRadio::WaitForMedium(uint32_t milliseconds, bool forWrite) {
    const uint32_t wait = forWrite ? 0 : AnswerWait();
    if (dropped_ || !link_ || wait > 0) {
        Clock().Sleep(wait > 0 && wait < milliseconds ? wait : milliseconds);
        return;
    }
    link_->WaitForMedium(milliseconds, forWrite);
}

// Returns false when there is no link.
bool TOBEXTransportSimulatedRadio::ProcessMessages() { return link_ ? link_->ProcessMessages() : false; }
