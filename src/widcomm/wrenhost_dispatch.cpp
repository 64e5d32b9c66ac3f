/*
 * Turns one received request into one reply. Dispatch reads the little-endian header and rejects a
 * payload that claims more bytes than arrived, then reads fields only through TPayload after a Has
 * check and frames the answer with Reply. Across requests the dispatcher keeps the stack, the
 * inquiry and remembered-device lists, and seven port slots whose handles are slot index plus one.
 * clientCount_ and exitRequested_ record Initialize and Finalize for the pipe loop.
 * BuildHostRequest and ParseHostReply are the client side of the same framing.
 */
#include "widcomm/wrenhost_dispatch.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads little-endian whatever the machine's byte order is, so the bytes 01 00 00 00 read as 1.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Reinterprets the same bits, so FF FF FF FF reads as -1.
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

// Writes the lowest byte first, the inverse of ReadU32.
void PutU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The payload of one request, read only through checked offsets.
class TPayload {
public:
    TPayload(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    // Checks offset against size_ first, so width <= size_ - offset cannot wrap the way offset +
    // width could. With size 8, Has(4,4) is true, Has(8,1) is false and Has(9,0) is false.
    bool Has(size_t offset, size_t width) const { return offset <= size_ && width <= size_ - offset; }
    // I32, U64, Guid and At check nothing, so every caller first asks Has for the whole span it
    // reads.
    int32_t I32(size_t offset) const { return ReadI32(data_ + offset); }
    uint64_t U64(size_t offset) const {
        return uint64_t{ReadU32(data_ + offset)} | (uint64_t{ReadU32(data_ + offset + 4)} << 32);
    }
    // Reads 16 bytes: Data1, Data2 and Data3 little-endian, then Data4 as the raw 8 bytes at
    // offset + 8.
    TGuid Guid(size_t offset) const {
        TGuid guid{};
        guid.Data1 = ReadU32(data_ + offset);
        guid.Data2 = static_cast<uint16_t>(data_[offset + 4] | (data_[offset + 5] << 8));
        guid.Data3 = static_cast<uint16_t>(data_[offset + 6] | (data_[offset + 7] << 8));
        std::memcpy(guid.Data4, data_ + offset + 8, 8);
        return guid;
    }
    const uint8_t* At(size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t size_;
};

// Data is cut to kHostMaxReplyData, so DataLength always equals the bytes that follow, which is
// what ParseHostReply demands. Command 3 with result 2 and no data gives the 12 bytes 03 00 00 10,
// 00 00 00 00, 02 00 00 00.
std::vector<uint8_t> Reply(uint32_t command, int32_t result, const uint8_t* data = nullptr, size_t length = 0) {
    length = std::min(length, kHostMaxReplyData);
    std::vector<uint8_t> reply(kHostHeaderSize + length);
    PutU32(reply.data(), kHostReplyBase + command);
    PutU32(reply.data() + 4, static_cast<uint32_t>(length));
    PutU32(reply.data() + 8, static_cast<uint32_t>(result));
    if (length > 0) std::memcpy(reply.data() + kHostHeaderSize, data, length);
    return reply;
}

// Count and `count` records of a list, as commands 9 and 13 send them.
template <typename TRecord>
std::vector<uint8_t> CountAndRecords(int32_t count, const TRecord* records) {
    // Callers pass a count that is not negative. Three records of 512 bytes give 4 + 1536 = 1540
    // bytes.
    std::vector<uint8_t> data(4 + static_cast<size_t>(count) * sizeof(TRecord));
    PutU32(data.data(), static_cast<uint32_t>(count));
    if (count > 0) std::memcpy(data.data() + 4, records, static_cast<size_t>(count) * sizeof(TRecord));
    return data;
}

}  // namespace

// A list of 64 records keeps the remembered-devices reply (64 x 512 + 4 bytes) far
// inside the pipe's data limit.
static_assert(4 + kHostListCapacity * sizeof(TBluetoothDeviceInfo) <= kHostMaxReplyData);
static_assert(4 + kBluetoothMaxServices * sizeof(TBluetoothServiceInfo) <= kHostMaxReplyData);

// Both lists are allocated and cleared before any command can index them. Without a kit, stack_
// stays null and the stack commands answer with their failure result.
THostDispatcher::THostDispatcher(THostServices services)
    : services_(std::move(services)),
      inquiryList_(std::make_unique<TBluetoothDeviceList>()),
      registryList_(std::make_unique<TBluetoothDeviceList>()) {
    ClearDeviceList(*inquiryList_);
    ClearDeviceList(*registryList_);
    if (services_.kit != nullptr) stack_ = TWidcommStack::Create(*services_.kit);
}

THostDispatcher::~THostDispatcher() {
    for (auto& port : ports_) port.reset();
    stack_.reset();
}

// Handles 1 to 7 map to slots 0 to 6. Zero, a negative number or 8 gives null, and so does a
// handle whose slot is empty.
TWidcommPort* THostDispatcher::PortOf(int32_t handle) {
    if (handle < 1 || handle > kHostPortSlots) return nullptr;
    return ports_[static_cast<size_t>(handle - 1)].get();
}

std::vector<uint8_t> THostDispatcher::Dispatch(const uint8_t* request, size_t length) {
    // Too short for the header, or a payload that is not all there: answered as a
    // request the host does not know, with no field of it used.
    if (request == nullptr || length < kHostHeaderSize) return std::vector<uint8_t>(kHostHeaderSize, 0);
    const uint32_t command = ReadU32(request);
    const uint32_t payloadLength = ReadU32(request + 4);
    // A longer message is handled as if only its first kHostRequestUsed bytes had come. With 20
    // bytes received, a PayloadLength of 8 passes and 9 gets the all-zero 12-byte reply.
    const size_t received = std::min(length, kHostRequestUsed) - kHostHeaderSize;
    if (payloadLength > received) return std::vector<uint8_t>(kHostHeaderSize, 0);
    // The payload spans PayloadLength bytes, not everything received after the header.
    const TPayload payload(request + kHostHeaderSize, payloadLength);

    switch (command) {
        case HostCommand_Version: {
            // Each of the four 16-bit parts is written low byte first. The version is sent even
            // when the result is 0 for a missing stack.
            uint8_t version[8];
            const uint16_t parts[4] = {services_.kitVersion.Major, services_.kitVersion.Minor,
                                       services_.kitVersion.Release, services_.kitVersion.Build};
            for (int i = 0; i < 4; ++i) {
                version[2 * i] = static_cast<uint8_t>(parts[i]);
                version[2 * i + 1] = static_cast<uint8_t>(parts[i] >> 8);
            }
            return Reply(command, stack_ ? 1 : 0, version, sizeof version);
        }
        case HostCommand_Initialize:
            if (!stack_) return Reply(command, 0);
            // Only counted when a stack exists, so a failed Initialize needs no Finalize.
            ++clientCount_;
            return Reply(command, 1);
        case HostCommand_Finalize: {
            // Finalize with count 2 leaves 1 and no exit. With count 1, or with 0 when no client
            // ever initialized, it sets exitRequested_.
            const int32_t before = clientCount_;
            if (clientCount_ > 0) --clientCount_;
            if (before <= 1) exitRequested_ = true;
            return Reply(command, stack_ ? 1 : 0);
        }
        case HostCommand_StackStatus:
            return Reply(command, stack_ ? stack_->Status() : 0);
        case HostCommand_RadioInfo: {
            TBluetoothRadioInfo radio;
            // Cleared first, so a failed query still sends a full record in its cleared state.
            ClearDeviceInfo(radio);
            const bool ok = stack_ && stack_->RadioInfo(radio);
            return Reply(command, ok ? 1 : 0, reinterpret_cast<const uint8_t*>(&radio), sizeof radio);
        }
        case HostCommand_StopInquiry:
            return Reply(command, stack_ ? stack_->StopInquiry() : 0);
        case HostCommand_StartInquiry:
            // A StartInquiry return of 0 is success here and becomes result 1.
            return Reply(command, stack_ && stack_->StartInquiry(inquiryList_.get(), kHostListCapacity) == 0 ? 1 : 0);
        case HostCommand_InquiryRunning:
            return Reply(command, stack_ ? stack_->InquiryRunning() : 0);
        case HostCommand_NewDevices: {
            if (!payload.Has(0, 4)) return Reply(command, 0);
            const int32_t first = payload.I32(0);
            // Clamping to 0..64 keeps Devices[first] in range. With Count 5 and first 2, records
            // 2, 3 and 4 go out with result 3.
            const int32_t count = std::clamp(inquiryList_->Count, 0, kHostListCapacity);
            if (first < 0 || first >= count) return Reply(command, 0);
            const int32_t n = count - first;
            return Reply(command, n, reinterpret_cast<const uint8_t*>(&inquiryList_->Devices[first]),
                         static_cast<size_t>(n) * sizeof(TBluetoothDeviceInfo));
        }
        case HostCommand_RememberedDevices: {
            int32_t count = 0;
            if (services_.registry != nullptr)
                count = ReadRememberedDevices(*services_.registry, *registryList_, kHostListCapacity, true);
            // A negative count from reading the registry becomes the result, with no data.
            if (count < 0) return Reply(command, count);
            const std::vector<uint8_t> data = CountAndRecords(count, registryList_->Devices);
            return Reply(command, count, data.data(), data.size());
        }
        case HostCommand_IsPaired:
            if (!stack_ || !payload.Has(0, 8)) return Reply(command, 0);
            // Only the bits kept by kBluetoothAddressMask of the 64-bit field reach the stack.
            return Reply(command, stack_->IsAuthenticated(payload.U64(0) & kBluetoothAddressMask) ? 1 : 0);
        case HostCommand_Unpair:
            if (!stack_ || !payload.Has(0, 8)) return Reply(command, 0);
            return Reply(command, stack_->Remove(payload.U64(0) & kBluetoothAddressMask));
        case HostCommand_Pair: {
            // The payload is an 8-byte address then a 17-byte PIN field; failures here are
            // Wrapper_Failed rather than 0.
            if (!stack_ || !payload.Has(0, 8 + kHostPinBytes)) return Reply(command, Wrapper_Failed);
            const char* pinBytes = reinterpret_cast<const char*>(payload.At(8));
            // strnlen never reads beyond the 17 bytes that Has confirmed.
            const size_t pinLength = strnlen(pinBytes, kHostPinBytes);
            // 17 bytes with no terminator is a PIN longer than 16 characters.
            if (pinLength >= kHostPinBytes) return Reply(command, Wrapper_Failed);
            return Reply(command,
                         stack_->Authenticate(payload.U64(0) & kBluetoothAddressMask, std::string(pinBytes, pinLength)));
        }
        case HostCommand_Services: {
            // The 28 bytes are the address at 0 and a 16-byte class GUID at 8. An all-zero GUID
            // means no class filter.
            if (!stack_ || !payload.Has(0, 28)) return Reply(command, 0);
            auto services = std::make_unique<TBluetoothServiceList>();
            ClearServiceList(*services);
            const TGuid filter = payload.Guid(8);
            const bool anyClass = filter.Data1 == 0 && filter.Data2 == 0 && filter.Data3 == 0 &&
                                  std::all_of(filter.Data4, filter.Data4 + 8, [](uint8_t b) { return b == 0; });
            const int32_t found = stack_->QueryServices(payload.U64(0) & kBluetoothAddressMask, *services,
                                                        anyClass ? nullptr : &filter, services_.pump);
            // A found value of zero or less sends count 0, and the data is then just the 4-byte
            // count.
            const int32_t count = found > 0 ? std::clamp(services->Count, 0, kBluetoothMaxServices) : 0;
            const std::vector<uint8_t> data = CountAndRecords(count, services->Services);
            return Reply(command, count, data.data(), data.size());
        }
        case HostCommand_PortCreate: {
            if (services_.kit == nullptr) return Reply(command, -1);
            // Takes the first free slot and answers with its handle. The result is -1 when all
            // seven slots are in use or the port cannot be created.
            for (int slot = 0; slot < kHostPortSlots; ++slot) {
                if (ports_[static_cast<size_t>(slot)]) continue;
                ports_[static_cast<size_t>(slot)] = TWidcommPort::Create(*services_.kit);
                return Reply(command, ports_[static_cast<size_t>(slot)] ? slot + 1 : -1);
            }
            return Reply(command, -1);
        }
        case HostCommand_PortConnect: {
            // The 40 bytes are: handle at 0, address at 4, GUID at 12, one byte at 28, frame size
            // at 32 (only its low 16 bits are kept) and wait in ms at 36.
            if (!payload.Has(0, 40)) return Reply(command, -1);
            TWidcommPort* port = PortOf(payload.I32(0));
            if (port == nullptr) return Reply(command, -1);
            const uint16_t frameSize = static_cast<uint16_t>(payload.I32(32));
            const int32_t waitMs = std::min(payload.I32(36), kHostMaxConnectWaitMs);
            return Reply(command, port->Connect(payload.U64(4) & kBluetoothAddressMask, payload.Guid(12),
                                                *payload.At(28), frameSize, waitMs, services_.pump));
        }
        case HostCommand_PortState:
        case HostCommand_PortClose:
        case HostCommand_PortDestroy:
        case HostCommand_PortBuffered: {
            if (!payload.Has(0, 4)) return Reply(command, -1);
            const int32_t handle = payload.I32(0);
            TWidcommPort* port = PortOf(handle);
            if (port == nullptr) return Reply(command, -1);
            if (command == HostCommand_PortState) return Reply(command, port->State());
            if (command == HostCommand_PortBuffered) return Reply(command, port->Buffered());
            if (command == HostCommand_PortClose) {
                port->Close();
                return Reply(command, 0);
            }
            // Destroy closes the port and then frees its slot for the next PortCreate. The result
            // is the slot index, one less than the handle.
            port->Close();
            ports_[static_cast<size_t>(handle - 1)].reset();
            return Reply(command, handle - 1);
        }
        case HostCommand_PortRead: {
            if (!payload.Has(0, 8)) return Reply(command, 0);
            TWidcommPort* port = PortOf(payload.I32(0));
            const int32_t wanted = payload.I32(4);
            if (port == nullptr || wanted <= 0) return Reply(command, 0);
            // A request for 100,000 bytes reads at most kHostMaxReplyData, so the data fits one
            // reply.
            std::vector<uint8_t> bytes(std::min<size_t>(static_cast<size_t>(wanted), kHostMaxReplyData));
            const int32_t read = port->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
            // A read of zero and a negative read both answer result 0 with no data.
            if (read <= 0) return Reply(command, 0);
            return Reply(command, read, bytes.data(), static_cast<size_t>(read));
        }
        case HostCommand_PortWrite: {
            if (!payload.Has(0, 8)) return Reply(command, -1);
            TWidcommPort* port = PortOf(payload.I32(0));
            const int32_t declared = payload.I32(4);
            // The length must lie inside what was received (and fit the uint16 count).
            if (port == nullptr || declared < 0 || declared > 0xFFFF || !payload.Has(8, static_cast<size_t>(declared)))
                return Reply(command, -1);
            return Reply(command, port->Write(payload.At(8), declared));
        }
        default:
            // An unknown command gets the same all-zero 12-byte reply as a malformed request.
            return std::vector<uint8_t>(kHostHeaderSize, 0);
    }
}

std::vector<uint8_t> BuildHostRequest(uint32_t command, const std::vector<uint8_t>& payload) {
    // The zero fill leaves bytes 8 to 11 of the header zero.
    std::vector<uint8_t> request(kHostHeaderSize + payload.size(), 0);   // Reserved stays zero
    PutU32(request.data(), command);
    PutU32(request.data() + 4, static_cast<uint32_t>(payload.size()));
    if (!payload.empty()) std::memcpy(request.data() + kHostHeaderSize, payload.data(), payload.size());
    return request;
}

bool ParseHostReply(const uint8_t* bytes, size_t length, THostReply& reply) {
    if (bytes == nullptr || length < kHostHeaderSize) return false;
    reply.reply = ReadU32(bytes);
    reply.dataLength = ReadI32(bytes + 4);
    reply.result = ReadI32(bytes + 8);
    // The data length must be exactly what came after the header. The reply code is not checked
    // against any command.
    if (reply.dataLength < 0 || static_cast<size_t>(reply.dataLength) > kHostMaxReplyData ||
        static_cast<size_t>(reply.dataLength) != length - kHostHeaderSize)
        return false;
    reply.data.assign(bytes + kHostHeaderSize, bytes + length);
    return true;
}
