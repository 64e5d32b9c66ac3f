/*
 * Wraps the kit's stack and port objects behind the shared Bluetooth records and result codes, and
 * converts the kit's addresses, class bytes, SDP records and open-client codes into those records.
 * TWidcommStack hands its list to the kit's inquiry and merges device answers into it under a
 * mutex. It also reserves one service discovery at a time and waits for its completion in 100 ms
 * steps, running the caller's pump between steps. TWidcommPort connects in the same stepped way
 * and collects received bytes in one linear buffer that Read drains. Remembered devices are read
 * through a registry seam and parsed from their subkey names.
 */
#include "widcomm/widcomm_wrapper.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/text_convert.h"

namespace {

constexpr char kSecurityServiceName[] = "Bluetooth Serial Port";
constexpr size_t kMaxPinCharacters = 16;

// Value of one hexadecimal digit in either case, or -1 for any other character, so callers can
// both decode digits and reject non-digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The Bluetooth Base UUID with `value` as its first 32 bits.
TGuid BaseUuid(uint32_t value) {
    // Data2 and Data3 are fixed and Data4 is copied from the constant tail, so only Data1 varies
    // with the short UUID.
    TGuid guid{};
    guid.Data1 = value;
    guid.Data2 = 0x0000;
    guid.Data3 = 0x1000;
    const uint8_t tail[8] = {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    std::memcpy(guid.Data4, tail, 8);
    return guid;
}

// Reads a 128-bit UUID sent most significant byte first: the first 4 bytes form Data1 and the next
// two pairs form Data2 and Data3. The last 8 bytes are copied unchanged because Data4 is a plain
// byte array.
TGuid GuidFromBigEndian(const std::array<uint8_t, 16>& bytes) {
    TGuid guid{};
    guid.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(guid.Data4, bytes.data() + 8, 8);
    return guid;
}

// Reads up to the first 4 bytes of the element big-endian; longer elements are cut to 4. For
// example, size 2 with bytes 0x11, 0x01 gives 0x1101.
uint32_t ElementValue(const TKitSdpElement& element) {
    uint32_t value = 0;
    const size_t size = std::min<size_t>(element.size, 4);
    for (size_t i = 0; i < size; ++i) value = (value << 8) | element.value[i];
    return value;
}

// Service names come as bytes: UTF-8 when they are valid UTF-8, otherwise one byte
// per unit (Latin-1), so a name is never lost to a decoding error.
std::u16string ServiceNameFromBytes(const std::string& bytes) {
    // Everything from the first NUL on is dropped; a name with no NUL is kept whole.
    const std::string name = bytes.substr(0, bytes.find('\0'));
    const std::u16string decoded = Utf8ToUtf16(name);
    // A UTF-16 round trip that reproduces the input exactly proves the bytes were valid UTF-8. Any
    // replacement made during decoding makes the comparison fail and selects the Latin-1 path.
    if (Utf16ToUtf8(decoded) == name) return decoded;
    std::u16string latin;
    for (char c : name) latin.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return latin;
}

}  // namespace

// Only the protocol and profile lists are held. Any other id returns a shared empty vector, so
// callers can loop over the result without checking it first.
const std::vector<TKitSdpElement>& TKitDiscoveryRecord::Attribute(uint16_t id) const {
    static const std::vector<TKitSdpElement> none;
    if (id == KitAttribute_ProtocolList) return protocolList;
    if (id == KitAttribute_ProfileList) return profileList;
    return none;
}

TKitAddress ToKitAddress(TBluetoothAddress address) {
    TKitAddress bytes{};
    // Byte 0 receives the most significant of the six address bytes. For example, 0x001A2B3C4D5E
    // gives 00, 1A, 2B, 3C, 4D, 5E.
    for (int i = 0; i < 6; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(address >> (8 * (5 - i)));
    return bytes;
}

TBluetoothAddress FromKitAddress(const TKitAddress& address) {
    TBluetoothAddress value = 0;
    // Reverses ToKitAddress: each byte is shifted in after the one before it, so byte 0 ends up
    // most significant.
    for (uint8_t byte : address) value = (value << 8) | byte;
    return value;
}

uint32_t FromKitClassOfDevice(const TKitClassOfDevice& classOfDevice) {
    // The three class bytes are read most significant first, e.g. 0x5A, 0x02, 0x0C gives 0x5A020C.
    return (uint32_t{classOfDevice[0]} << 16) | (uint32_t{classOfDevice[1]} << 8) | classOfDevice[2];
}

// Only codes 2 to 11 have a translation; 0, 1, negative values and anything above 11 all give -1.
int32_t TranslateOpenClientResult(int32_t kitResult) {
    switch (kitResult) {
        case 2: return 10048;
        case 3: return 10057;
        case 4: return 6;
        case 5: return 10051;
        case 6: return 10064;
        case 7:
        case 8: return 10093;
        case 9: return 10053;
        case 10: return 10054;
        case 11: return 10022;
        default: return -1;
    }
}

void DiscoveryRecordToServiceInfo(const TKitDiscoveryRecord& record, TBluetoothServiceInfo& service) {
    // The record is cleared first, so fields this record does not supply are left at their cleared
    // values.
    ClearServiceInfo(service);
    service.ServiceClassUUID = ToPackedGuid(record.serviceClass);
    SetServiceName(service, ServiceNameFromBytes(record.name));
    // A PSM or channel the record did not report is stored as 0.
    service.L2CapPsm = record.psmFound ? record.psm : 0;
    service.RfcommChannel = record.channelFound ? record.channel : 0;
    // Every UUID of the profile list sets the profile: the last one wins.
    for (const TKitSdpElement& element : record.Attribute(KitAttribute_ProfileList)) {
        if (element.type != KitElement_Uuid) continue;
        if (element.size == 2 || element.size == 4) {
            // Short 2- or 4-byte UUIDs are widened onto the base UUID; a UUID of any other size is
            // skipped.
            service.ProfileUUID = ToPackedGuid(BaseUuid(ElementValue(element)));
        } else if (element.size == 16) {
            service.ProfileUUID = ToPackedGuid(GuidFromBigEndian(element.value));
        }
    }
    // Builds a bit mask from the protocol list, using only 2-byte UUIDs. 0x0100 sets bit 0, values
    // below 32 set their own bit, and any other value is ignored. For example, 0x0100 and 0x0003
    // give 0x9.
    uint32_t protocols = 0;
    for (const TKitSdpElement& element : record.Attribute(KitAttribute_ProtocolList)) {
        if (element.type != KitElement_Uuid || element.size != 2) continue;
        const uint32_t uuid = ElementValue(element);
        if (uuid == 0x0100) protocols |= 1u;
        else if (uuid < 32) protocols |= 1u << uuid;
    }
    service.Protocols = protocols;
}

// ---------------------------------------------------------------------------
// The stack

std::unique_ptr<TWidcommStack> TWidcommStack::Create(TKit& kit) {
    // The stack passes itself to the kit as its event sink before kit_ is set. When the kit
    // returns null, the unique_ptr deletes the half-built object.
    std::unique_ptr<TWidcommStack> stack(new TWidcommStack());
    stack->kit_ = kit.CreateStack(stack.get());
    if (!stack->kit_) return nullptr;
    // The initial status comes from the device-ready query; OnStackStatus overwrites it later.
    stack->stackStatus_ = stack->kit_->DeviceReady() ? 1 : 0;
    return stack;
}

TWidcommStack::~TWidcommStack() {
    // A running inquiry is stopped while kit_ still exists, so it does not keep reporting to this
    // object.
    if (kit_ && inquiryRunning_) kit_->StopInquiry();
    // The kit's threads stop calling us once its stack object is gone.
    kit_.reset();
}

bool TWidcommStack::RadioInfo(TBluetoothRadioInfo& radio) {
    if (!kit_->DeviceReady()) return false;
    TKitAddress address{};
    std::string name;
    // Both the address and the name must be read; if either fails, radio is left untouched.
    if (!kit_->LocalAddress(address) || !kit_->LocalName(name)) return false;
    radio.Address = FromKitAddress(address);
    SetDeviceNameUtf8(radio, name.data(), name.size());
    return true;
}

int32_t TWidcommStack::StartInquiry(TBluetoothDeviceList* list, int32_t capacity) {
    if (list == nullptr || inquiryRunning_ || !kit_->DeviceReady()) return Wrapper_Failed;
    {
        // Under listMutex_ so that a DeviceResponded call from a kit thread never sees a half-set
        // list and capacity. Count starts at 0, so the new inquiry fills the list from the front.
        std::lock_guard<std::mutex> lock(listMutex_);
        inquiryList_ = list;
        inquiryCapacity_ = std::clamp(capacity, 0, kBluetoothMaxDevices);
        list->Count = 0;
    }
    // Set before the kit call, so an OnInquiryComplete that arrives during StartInquiry is not
    // overwritten afterwards.
    inquiryRunning_ = true;
    if (!kit_->StartInquiry()) {
        inquiryRunning_ = false;
        return Wrapper_Failed;
    }
    return 0;
}

int32_t TWidcommStack::StopInquiry() {
    // Always returns 1 and clears the flag, even when no inquiry was running.
    kit_->StopInquiry();
    inquiryRunning_ = false;
    return 1;
}

void TWidcommStack::DeviceResponded(const TKitAddress& kitAddress, const TKitClassOfDevice& classOfDevice,
                                    const std::string& nameUtf8, bool connected) {
    std::lock_guard<std::mutex> lock(listMutex_);
    TBluetoothDeviceList* list = inquiryList_;
    if (list == nullptr) return;
    const TBluetoothAddress address = FromKitAddress(kitAddress);
    // Count is clamped to the capacity, so a caller-modified Count cannot push indexing past the
    // records this inquiry may fill.
    const int32_t count = std::clamp(list->Count, 0, inquiryCapacity_);
    for (int32_t i = 0; i < count; ++i) {
        TBluetoothDeviceInfo& known = list->Devices[i];
        // Devices are matched by address, so each device occupies one record however often it
        // answers.
        if (known.Address == address) {
            // A second answer only refreshes the name.
            SetDeviceNameUtf8(known, nameUtf8.data(), nameUtf8.size());
            return;
        }
    }
    // Once the list is full, answers from new devices are dropped, while known devices still get
    // their names refreshed above.
    if (count >= inquiryCapacity_) return;
    TBluetoothDeviceInfo& record = list->Devices[count];
    ClearDeviceInfo(record);
    record.Flags = BluetoothDevice_AddressValid | BluetoothDevice_ClassValid | BluetoothDevice_NameValid |
                   (connected ? BluetoothDevice_Connected : 0u);
    record.Address = address;
    record.ClassOfDevice = FromKitClassOfDevice(classOfDevice);
    SetDeviceNameUtf8(record, nameUtf8.data(), nameUtf8.size());
    // Count is raised only after the record is complete, and the write happens under the lock.
    list->Count = count + 1;
}

bool TWidcommStack::IsAuthenticated(TBluetoothAddress address) { return kit_->BondQuery(ToKitAddress(address)); }

int32_t TWidcommStack::Authenticate(TBluetoothAddress address, const std::string& pin) {
    // Longer PINs are refused before the kit is called; an empty PIN is passed on to the kit.
    if (pin.size() > kMaxPinCharacters) return Wrapper_Failed;
    return kit_->Bond(ToKitAddress(address), pin);
}

int32_t TWidcommStack::Remove(TBluetoothAddress address) {
    const TKitAddress kitAddress = ToKitAddress(address);
    // An unpaired device is reported as 1 without calling UnBond.
    if (!kit_->BondQuery(kitAddress)) return 1;
    return kit_->UnBond(kitAddress);
}

void TWidcommStack::OnDiscoveryComplete() {
    std::lock_guard<std::mutex> lock(discoveryMutex_);
    // Clearing the flag under the mutex and then notifying wakes the wait in QueryServices through
    // its predicate.
    discoveryRunning_ = false;
    discoveryEnded_.notify_all();
}

int32_t TWidcommStack::QueryServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                     const TGuid* serviceClass, const TWaitPump& pump, uint32_t waitMs) {
    // Count is cleared first, so every failure path leaves an empty list.
    services.Count = 0;
    const TKitAddress kitAddress = ToKitAddress(address);
    {
        // The flag is tested and set under one lock, so two concurrent queries cannot both start a
        // discovery.
        std::lock_guard<std::mutex> lock(discoveryMutex_);
        if (discoveryRunning_) return Wrapper_Failed;
        discoveryRunning_ = true;
    }
    // When the kit refuses, the reservation is released so that a later query can try again.
    if (!kit_->StartDiscovery(kitAddress, serviceClass)) {
        std::lock_guard<std::mutex> lock(discoveryMutex_);
        discoveryRunning_ = false;
        return Wrapper_Failed;
    }
    // Wait in steps, taking the caller's messages between them, but never for ever:
    // a kit that never completes must not hang the caller (or the host's one thread).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool ended = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(discoveryMutex_);
            ended = discoveryEnded_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !discoveryRunning_; });
            // On timeout the flag is cleared as well, so the next query can start even if the
            // completion never arrives.
            if (ended || std::chrono::steady_clock::now() >= deadline) {
                discoveryRunning_ = false;
                break;
            }
        }
        // The pump runs outside the lock, so OnDiscoveryComplete can take the mutex while messages
        // are being handled.
        if (pump) pump();
    }
    if (!ended) return Wrapper_Failed;
    uint16_t reported = 0;
    if (kit_->LastDiscoveryResult(kitAddress, reported) != 0) return Wrapper_Failed;
    std::vector<TKitDiscoveryRecord> records;
    const int32_t read = kit_->ReadDiscoveryRecords(kitAddress, kBluetoothMaxServices, records);
    // Uses the smaller of what the kit claims to have read and what the vector holds, limited to 0
    // through kBluetoothMaxServices. A negative read gives 0 services.
    const int32_t count = std::clamp<int32_t>(std::min<int32_t>(read, static_cast<int32_t>(records.size())), 0,
                                              kBluetoothMaxServices);
    for (int32_t i = 0; i < count; ++i) DiscoveryRecordToServiceInfo(records[static_cast<size_t>(i)], services.Services[i]);
    services.Count = count;
    // The result is the kit's reported record count, which can differ from services.Count.
    return reported;
}

// ---------------------------------------------------------------------------
// The port

TWidcommPort::TWidcommPort() : buffer_(kReceiveCapacity) {}

// As with the stack, the port registers itself as the kit's event sink and is deleted when the kit
// returns null.
std::unique_ptr<TWidcommPort> TWidcommPort::Create(TKit& kit) {
    std::unique_ptr<TWidcommPort> port(new TWidcommPort());
    port->kit_ = kit.CreatePort(port.get());
    if (!port->kit_) return nullptr;
    return port;
}

TWidcommPort::~TWidcommPort() {
    // A port that is connecting or connected is closed before kit_ is released.
    if (kit_ && state_ != PortState_Idle) kit_->Close();
    kit_.reset();
}

int32_t TWidcommPort::Connect(TBluetoothAddress address, const TGuid& serviceClass, uint8_t channel,
                              uint16_t maxFrameSize, int32_t timeoutMs, const TWaitPump& pump) {
    int32_t idle = PortState_Idle;
    // The compare-exchange lets only one caller move the port out of idle. A second connect, or a
    // connect while connected, fails without disturbing the first.
    if (!state_.compare_exchange_strong(idle, PortState_Connecting)) return Wrapper_Failed;
    address_ = ToKitAddress(address);
    serviceClass_ = serviceClass;
    // Every early failure after the state change goes through this lambda so that the port returns
    // to idle.
    auto fail = [this](int32_t result) {
        state_ = PortState_Idle;
        return result;
    };
    if (!kit_->AssignChannel(serviceClass, channel)) return fail(Wrapper_Failed);
    if (!kit_->SetSecurityLevel(kSecurityServiceName, 0, false)) return fail(Wrapper_Failed);
    {
        std::lock_guard<std::mutex> lock(bufferMutex_);
        // Bytes from an earlier link are discarded, and the overflow mark is cleared, before the
        // new link can deliver data.
        readPosition_ = fillPosition_ = 0;
    }
    overflowed_ = false;
    {
        std::lock_guard<std::mutex> lock(connectMutex_);
        // Cleared before OpenClient, so only events raised by this attempt end the wait.
        connectSignalled_ = false;
    }
    const int32_t opened = kit_->OpenClient(channel, address_, maxFrameSize);
    if (opened != KitPort_Success) return fail(TranslateOpenClientResult(opened));
    // With no time to wait, the port stays connecting and the kit's events settle its state later.
    if (timeoutMs < 1) return Wrapper_WouldBlock;

    // The wait is counted in whole 100 ms steps. For example, 350 ms gives 3 steps, and a timeout
    // below 100 ms gives none, so the attempt is closed at once.
    const int32_t steps = timeoutMs / 100;
    for (int32_t step = 0; step < steps; ++step) {
        bool signalled = false;
        {
            std::unique_lock<std::mutex> lock(connectMutex_);
            signalled = connectSignal_.wait_for(lock, std::chrono::milliseconds(100), [&] { return connectSignalled_; });
        }
        if (signalled) {
            // A signal that is not backed by a live link, such as a connection error, ends the
            // wait early and falls through to close.
            if (kit_->IsConnected(address_)) return 0;
            break;
        }
        if (pump) pump();
    }
    // Not up in time: end the attempt, so the port is not left half open.
    kit_->Close();
    return fail(Wrapper_ConnectTimedOut);
}

void TWidcommPort::EventReceived(uint32_t events) {
    std::lock_guard<std::mutex> lock(connectMutex_);
    // Connected is checked after the error, so a call carrying both bits leaves the port
    // connected.
    if (events & KitPortEvent_ConnectionError) {
        state_ = PortState_Idle;
        connectSignalled_ = true;
    }
    if (events & KitPortEvent_Connected) {
        state_ = PortState_Connected;
        connectSignalled_ = true;
    }
    connectSignal_.notify_all();
}

void TWidcommPort::DataReceived(const uint8_t* data, uint16_t length) {
    // Empty blocks are ignored; after an overflow, further data is dropped until Connect resets
    // the buffer.
    if (data == nullptr || length == 0) return;
    std::lock_guard<std::mutex> lock(bufferMutex_);
    if (overflowed_) return;
    // Move the unread bytes to the front when the block does not fit behind them.
    if (fillPosition_ + length >= kReceiveCapacity && readPosition_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + readPosition_, fillPosition_ - readPosition_);
        fillPosition_ -= readPosition_;
        readPosition_ = 0;
    }
    // Uses >= rather than >, so the buffer never fills completely and holds at most
    // kReceiveCapacity - 1 bytes.
    if (fillPosition_ + length >= kReceiveCapacity) {
        // Dropping the block would corrupt the stream the reader sees: the link is
        // broken instead, and what arrived before it can still be read.
        overflowed_ = true;
        state_ = PortState_Idle;
        return;
    }
    std::memcpy(buffer_.data() + fillPosition_, data, length);
    fillPosition_ += length;
}

int32_t TWidcommPort::Close() {
    // The port becomes idle whatever the kit answers; only the result reports the kit's failure.
    const int32_t result = kit_->Close();
    state_ = PortState_Idle;
    return result == 0 ? 0 : Wrapper_Failed;
}

int32_t TWidcommPort::Read(uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length < 0) return Wrapper_Failed;
    std::lock_guard<std::mutex> lock(bufferMutex_);
    // Copies at most what is buffered; a length of 0 succeeds and copies nothing.
    const size_t count = std::min(static_cast<size_t>(length), fillPosition_ - readPosition_);
    if (count > 0) std::memcpy(buffer, buffer_.data() + readPosition_, count);
    readPosition_ += count;
    // Once everything is read, both positions return to 0, so later blocks start at the front and
    // compaction is needed less often.
    if (readPosition_ == fillPosition_) readPosition_ = fillPosition_ = 0;
    return static_cast<int32_t>(count);
}

int32_t TWidcommPort::Write(const uint8_t* data, int32_t length) {
    if (length < 0 || (data == nullptr && length > 0)) return Wrapper_Failed;
    int32_t written = 0;
    while (written < length) {
        // Each piece is at most kKitMaxWrite bytes. For example, 40,000 bytes go out as 16,000,
        // 16,000 and 8,000.
        const uint16_t piece = static_cast<uint16_t>(std::min<int32_t>(length - written, kKitMaxWrite));
        uint16_t done = 0;
        const int32_t result = kit_->Write(data + written, piece, done);
        // A piece that writes nothing is treated as a failure, so the loop cannot spin forever.
        if (result != 0 || done == 0) return written > 0 ? written : Wrapper_Failed;
        // done is capped at the piece size, so a kit overstating its count cannot push written
        // past length.
        written += std::min<int32_t>(done, piece);
    }
    return written;
}

int32_t TWidcommPort::Buffered() {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    return static_cast<int32_t>(fillPosition_ - readPosition_);
}

// ---------------------------------------------------------------------------
// Remembered devices

bool ParseRegistryDeviceName(const std::string& name, TBluetoothAddress& address) {
    // Digits sit at offsets 0-1, 3-4, 6-7, 9-10, 12-13 and 15-16; the optional 18th character is
    // not examined.
    if (name.size() < 17 || name.size() > 18) return false;
    TBluetoothAddress value = 0;
    for (size_t pair = 0; pair < 6; ++pair) {
        const int high = HexDigit(name[pair * 3]);
        const int low = HexDigit(name[pair * 3 + 1]);
        if (high < 0 || low < 0) return false;
        // For example, "00:1a:2b:3c:4d:5e" builds 0x001A2B3C4D5E.
        value = (value << 8) | static_cast<TBluetoothAddress>(high * 16 + low);
        // The separator must not itself be a digit, or the pairs would shift.
        if (pair < 5 && HexDigit(name[pair * 3 + 2]) >= 0) return false;
    }
    address = value;
    return true;
}

int32_t ReadRememberedDevices(TWidcommDeviceRegistry& registry, TBluetoothDeviceList& list, int32_t capacity,
                              bool onlyPaired) {
    // Count is cleared before the registry is read, so a missing key also leaves an empty list.
    list.Count = 0;
    std::vector<TRegistryDeviceKey> keys;
    if (!registry.ReadDevices(keys)) return Wrapper_Failed;
    // Capacity is clamped like the inquiry's, so a negative capacity gives an empty list while the
    // keys are still read.
    const int32_t room = std::clamp(capacity, 0, kBluetoothMaxDevices);
    for (const TRegistryDeviceKey& key : keys) {
        if (list.Count >= room) break;
        TBluetoothAddress address = 0;
        // Subkeys that could not be opened, or whose names do not parse, are skipped without using
        // a slot.
        if (!key.opened || !ParseRegistryDeviceName(key.keyName, address)) continue;
        if (onlyPaired && !key.hasLinkKey) continue;
        TBluetoothDeviceInfo& record = list.Devices[list.Count];
        ClearDeviceInfo(record);
        record.Address = address;
        record.Flags = BluetoothDevice_AddressValid | (key.hasLinkKey ? BluetoothDevice_Paired : 0u);
        // The class is used only when at least 3 bytes were stored; they are read most significant
        // first, as in FromKitClassOfDevice.
        if (key.hasDevClass && key.devClass.size() >= 3) {
            record.ClassOfDevice = (uint32_t{key.devClass[0]} << 16) | (uint32_t{key.devClass[1]} << 8) | key.devClass[2];
            record.Flags |= BluetoothDevice_ClassValid;
        }
        if (key.hasName) {
            // The stored name may be far longer than the record's: bounded there.
            SetDeviceNameUtf8(record, key.name.data(), std::min(key.name.size(), kRegistryNameMaxBytes));
            record.Flags |= BluetoothDevice_NameValid;
        }
        ++list.Count;
    }
    // Count doubles as the index of the next free record and as the result.
    return list.Count;
}
