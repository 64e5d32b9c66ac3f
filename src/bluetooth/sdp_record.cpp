// SDP service records: the data-element walk over bounded spans, and the writer.
#include "bluetooth/sdp_record.h"

#include <cstring>

#include "bluetooth/bluetooth_names.h"
#include "common/text_convert.h"

namespace {

// Element types as they appear in the top five bits of each element's header byte.
constexpr uint8_t SdpType_Nil = 0;
constexpr uint8_t SdpType_Unsigned = 1;
constexpr uint8_t SdpType_Signed = 2;
constexpr uint8_t SdpType_Uuid = 3;
constexpr uint8_t SdpType_Text = 4;
constexpr uint8_t SdpType_Boolean = 5;
constexpr uint8_t SdpType_Sequence = 6;
constexpr uint8_t SdpType_Alternative = 7;
constexpr uint8_t SdpType_Url = 8;

// Deeper nesting than any real record has; the limit keeps a hostile record from
// running the stack out.
constexpr int kMaxDepth = 24;

// A bounded view of peer bytes: every read checks what is left and fails without
// moving when it would leave the span.
class TSpan {
public:
    // A null data pointer gives an empty span whatever size is passed, so every later read fails
    // instead of touching it.
    TSpan(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    bool Empty() const { return size_ == 0; }
    // Splits off the first `count` bytes as a sub-span and moves past them; when too few bytes are
    // left, both spans stay as they were.
    bool Take(size_t count, TSpan& part) {
        if (count > size_) return false;
        part = TSpan(data_, count);
        data_ += count;
        size_ -= count;
        return true;
    }
    bool U8(uint8_t& value) {
        if (size_ < 1) return false;
        value = data_[0];
        ++data_;
        --size_;
        return true;
    }
    // Reads `count` bytes, most significant first. More than 8 would not fit the uint64_t and is
    // refused. The bytes 0x01 0x00 read with count 2 give 256.
    bool BigEndian(size_t count, uint64_t& value) {
        if (count > size_ || count > 8) return false;
        value = 0;
        for (size_t i = 0; i < count; ++i) value = (value << 8) | data_[i];
        data_ += count;
        size_ -= count;
        return true;
    }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// type and sizeIndex come from the header byte; body holds only the element's content, without the
// header or length bytes.
struct TElement {
    uint8_t type = 0;
    uint8_t sizeIndex = 0;
    TSpan body{nullptr, 0};
};

// Sequences and alternatives are the only element types that nest other elements.
bool IsContainerType(uint8_t type) { return type == SdpType_Sequence || type == SdpType_Alternative; }

// One data element off the front of `in`; false when the header is unknown or the
// element runs past the span.
bool ReadElement(TSpan& in, TElement& element) {
    uint8_t header = 0;
    if (!in.U8(header)) return false;
    // The type sits in the top five bits and the size index in the low three: header 0x35 is type
    // 6 (sequence) with size index 5, a one-byte length.
    element.type = static_cast<uint8_t>(header >> 3);
    element.sizeIndex = static_cast<uint8_t>(header & 7);
    if (element.type > SdpType_Url) return false;
    uint64_t size = 0;
    switch (element.sizeIndex) {
    // Size index 0 means one byte, except for nil, which has no body.
    case 0: size = element.type == SdpType_Nil ? 0 : 1; break;
    case 1: size = 2; break;
    case 2: size = 4; break;
    case 3: size = 8; break;
    case 4: size = 16; break;
    // Indexes 5 to 7 read an explicit big-endian length of 1, 2 or 4 bytes, which follows the
    // header.
    case 5: if (!in.BigEndian(1, size)) return false; break;
    case 6: if (!in.BigEndian(2, size)) return false; break;
    default: if (!in.BigEndian(4, size)) return false; break;
    }
    // Fixed sizes belong to the fixed types, lengths to texts and containers.
    const bool lengthPrefixed = element.sizeIndex >= 5;
    const bool variableType = element.type == SdpType_Text || element.type == SdpType_Url ||
                              element.type == SdpType_Sequence || element.type == SdpType_Alternative;
    // For example, an unsigned integer with index 5 or a text with index 1 is refused here.
    if (lengthPrefixed != variableType) return false;
    if (element.type == SdpType_Nil && element.sizeIndex != 0) return false;
    if (element.type == SdpType_Boolean && element.sizeIndex != 0) return false;
    // A UUID is 16, 32 or 128 bits, which are indexes 1, 2 and 4.
    if (element.type == SdpType_Uuid && element.sizeIndex != 1 && element.sizeIndex != 2 && element.sizeIndex != 4)
        return false;
    // A container cut short (a stack that truncated its answer) is read as far as
    // it goes, so the records before the cut are kept; its last element then fails.
    if (IsContainerType(element.type) && size > in.Size()) size = in.Size();
    // A text or fixed-size element longer than the bytes left fails here. The header and length
    // are already consumed, and the caller stops reading that span.
    return in.Take(static_cast<size_t>(size), element.body);
}

bool IsContainer(const TElement& element) {
    return element.type == SdpType_Sequence || element.type == SdpType_Alternative;
}

// The UUID of an element as a GUID; `shortValue` is its 16/32-bit value, or
// 0xFFFFFFFF for a 128-bit UUID not built on the Base UUID.
TGuid ReadUuid(const TElement& element, uint32_t& shortValue) {
    // Reads from a copy of the body, so the element itself is unchanged.
    TSpan body = element.body;
    uint64_t value = 0;
    // 16- and 32-bit UUIDs (bodies of 2 and 4 bytes) are widened onto the Base UUID, and their raw
    // value also comes back in shortValue.
    if (element.sizeIndex == 1 || element.sizeIndex == 2) {
        body.BigEndian(body.Size(), value);
        shortValue = static_cast<uint32_t>(value);
        return BluetoothBaseGuid(shortValue);
    }
    TGuid guid;
    // ReadElement has already checked that the 128-bit body is 16 bytes. Data1 to Data3 are read
    // big-endian, and the last eight bytes are copied unchanged.
    body.BigEndian(4, value);
    guid.Data1 = static_cast<uint32_t>(value);
    body.BigEndian(2, value);
    guid.Data2 = static_cast<uint16_t>(value);
    body.BigEndian(2, value);
    guid.Data3 = static_cast<uint16_t>(value);
    std::memcpy(guid.Data4, body.Data(), sizeof guid.Data4);
    // A 128-bit UUID built on the Base UUID still yields its short value, so protocol checks match
    // it in either form.
    shortValue = IsBluetoothBaseGuid(guid) ? guid.Data1 : 0xFFFFFFFFu;
    return guid;
}

// Walks one attribute's value (with whatever it nests) and fills `record`.
class TValueWalker {
public:
    TValueWalker(uint16_t attribute, TBluetoothServiceInfo& record, bool& classSet)
        : attribute_(attribute), record_(record), classSet_(classSet) {}

    // Depth counts the container levels below the attribute value. Beyond kMaxDepth the rest of
    // that branch is skipped, and no error is raised.
    void Walk(const TElement& element, int depth) {
        if (depth > kMaxDepth) return;
        if (IsContainer(element)) {
            TSpan inner = element.body;
            TElement child;
            while (!inner.Empty() && ReadElement(inner, child)) Walk(child, depth + 1);
            return;
        }
        switch (element.type) {
        case SdpType_Uuid: Uuid(element); break;
        case SdpType_Unsigned:
        case SdpType_Signed: Integer(element); break;
        case SdpType_Text:
        case SdpType_Url: Text(element); break;
        default: break;
        }
    }

private:
    void Uuid(const TElement& element) {
        uint32_t shortValue = 0;
        const TGuid guid = ReadUuid(element, shortValue);
        lastUuid_ = shortValue;
        // Only the first UUID of the class list is kept. classSet_ belongs to the attribute list
        // and is reset at each record handle, so it holds for the whole record.
        if (attribute_ == SdpAttribute_ServiceClassIdList && !classSet_) {
            record_.ServiceClassUUID = ToPackedGuid(guid);
            classSet_ = true;
        } else if (attribute_ == SdpAttribute_ProfileDescriptorList) {
            // Each UUID in the profile list overwrites the one before, so the last one read is
            // kept.
            record_.ProfileUUID = ToPackedGuid(guid);
        } else if (attribute_ == SdpAttribute_ProtocolDescriptorList) {
            // Protocols is a bit set: L2CAP sets bit 0, and a protocol UUID from 1 to 29 sets the
            // bit of that number (OBEX, written as 0x0008, sets bit 8). Other values, including
            // 0xFFFFFFFF for a 128-bit UUID, set nothing.
            if (shortValue == SdpProtocol_L2cap) record_.Protocols |= 1u;
            else if (shortValue >= 1 && shortValue <= 29) record_.Protocols |= 1u << shortValue;
        }
    }

    // A protocol's parameters follow its UUID inside the descriptor, so lastUuid_ tells which
    // protocol an integer belongs to. An 8-bit value after RFCOMM is the channel, and a 16-bit
    // value after L2CAP is the PSM.
    void Integer(const TElement& element) {
        if (attribute_ != SdpAttribute_ProtocolDescriptorList) return;
        TSpan body = element.body;
        uint64_t value = 0;
        if (element.sizeIndex == 0 && lastUuid_ == SdpProtocol_Rfcomm && body.BigEndian(1, value)) {
            record_.RfcommChannel = static_cast<uint8_t>(value);
        } else if (element.sizeIndex == 1 && lastUuid_ == SdpProtocol_L2cap && body.BigEndian(2, value)) {
            record_.L2CapPsm = static_cast<uint16_t>(value);
        }
    }

    void Text(const TElement& element) {
        if (attribute_ != SdpAttribute_ServiceName) return;
        // Some phones count the terminating NUL in the length; the name ends there.
        const char* text = reinterpret_cast<const char*>(element.body.Data());
        size_t length = 0;
        while (length < element.body.Size() && text[length] != '\0') ++length;
        // Converted from UTF-8, then cut to the 256-unit field by SetServiceName.
        SetServiceName(record_, Utf8ToUtf16(std::string(text, length)));
    }

    uint16_t attribute_;
    TBluetoothServiceInfo& record_;
    bool& classSet_;
    // Starts out matching no protocol, so an integer seen before any UUID sets nothing.
    uint32_t lastUuid_ = 0xFFFFFFFFu;
};

class TRecordReader {
public:
    // A Count out of range is reset to 0. New records go after the existing ones, and start_ lets
    // Added count only the records from this parse.
    explicit TRecordReader(TBluetoothServiceList& services) : services_(services) {
        if (services_.Count < 0 || services_.Count > kBluetoothMaxServices) services_.Count = 0;
        start_ = services_.Count;
    }

    int Added() const { return services_.Count - start_; }

    // A container: an attribute list when its first element is a 16-bit unsigned
    // integer, otherwise a sequence of attribute lists.
    void Container(TSpan span, int depth) {
        // full_ ends the whole walk once all 32 records are taken.
        if (depth > kMaxDepth || full_) return;
        // Peeks at the first element through a copy, so AttributeList still gets the whole span.
        TSpan probe = span;
        TElement first;
        if (!ReadElement(probe, first)) return;
        // When the first element is an attribute ID (2-byte unsigned), the container is one
        // record's ID/value list. Otherwise its nested containers are searched in turn, which
        // covers a response wrapping many records in an outer sequence.
        if (first.type == SdpType_Unsigned && first.sizeIndex == 1) {
            AttributeList(span);
            return;
        }
        TElement element;
        while (!full_ && !span.Empty() && ReadElement(span, element)) {
            // Elements at this level that are not containers are skipped.
            if (IsContainer(element)) Container(element.body, depth + 1);
        }
    }

private:
    void AttributeList(TSpan span) {
        TBluetoothServiceInfo* record = nullptr;   // none open until a handle comes
        bool classSet = false;
        TElement id, value;
        while (!span.Empty()) {
            // Elements come in ID/value pairs. A malformed element or a missing value ends the
            // list, and the attributes filled before that are kept.
            if (!ReadElement(span, id) || !ReadElement(span, value)) break;
            // An attribute ID is a 16-bit unsigned integer; anything else breaks the pairing.
            if (id.type != SdpType_Unsigned || id.sizeIndex != 1) break;
            TSpan idBody = id.body;
            uint64_t attribute = 0;
            idBody.BigEndian(2, attribute);
            // Each record handle opens a new entry and resets the class flag for it; attributes
            // that come before any handle are skipped.
            if (attribute == SdpAttribute_RecordHandle) {
                record = Open();
                classSet = false;
                // With no room left, the rest of this list is dropped, and full_ ends the walk.
                if (record == nullptr) return;
                continue;
            }
            if (record == nullptr) continue;
            // Fills the record opened by the most recent handle.
            TValueWalker(static_cast<uint16_t>(attribute), *record, classSet).Walk(value, 0);
        }
    }

    TBluetoothServiceInfo* Open() {
        if (services_.Count >= kBluetoothMaxServices) {
            full_ = true;
            return nullptr;
        }
        // The new record is zeroed first, so fields its attributes lack read as 0 and its name as
        // empty.
        TBluetoothServiceInfo& record = services_.Services[services_.Count++];
        ClearServiceInfo(record);
        return &record;
    }

    TBluetoothServiceList& services_;
    int start_ = 0;
    bool full_ = false;
};

void PutUuid16(std::vector<uint8_t>& out, uint32_t value) {
    // 0x19 is the header of a 16-bit UUID (type 3, size index 1); the value follows, high byte
    // first.
    out.push_back(0x19);
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutUuid(std::vector<uint8_t>& out, const TGuid& guid) {
    // A Base-UUID GUID with a value up to 0xFFFF is written in the 3-byte short form. Anything
    // else takes the 17-byte form with header 0x1C (type 3, size index 4).
    if (IsBluetoothBaseGuid(guid) && guid.Data1 <= 0xFFFF) {
        PutUuid16(out, guid.Data1);
        return;
    }
    out.push_back(0x1C);
    // Data1 to Data3 are written big-endian, the layout ReadUuid reads back, and Data4's eight
    // bytes follow unchanged.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(guid.Data1 >> shift));
    out.push_back(static_cast<uint8_t>(guid.Data2 >> 8));
    out.push_back(static_cast<uint8_t>(guid.Data2));
    out.push_back(static_cast<uint8_t>(guid.Data3 >> 8));
    out.push_back(static_cast<uint8_t>(guid.Data3));
    out.insert(out.end(), std::begin(guid.Data4), std::end(guid.Data4));
}

void PutAttributeId(std::vector<uint8_t>& out, uint16_t id) {
    // 0x09 is a 16-bit unsigned integer (type 1, size index 1), the only form AttributeList
    // accepts as an attribute ID.
    out.push_back(0x09);
    out.push_back(static_cast<uint8_t>(id >> 8));
    out.push_back(static_cast<uint8_t>(id));
}

// A sequence around `content` with the shortest length form.
void PutSequence(std::vector<uint8_t>& out, const std::vector<uint8_t>& content) {
    // Up to 255 content bytes take header 0x35 and a one-byte length; more take 0x36 and a
    // two-byte length, so 300 bytes are written as 0x36 0x01 0x2C.
    if (content.size() <= 0xFF) {
        out.push_back(0x35);
        out.push_back(static_cast<uint8_t>(content.size()));
    } else {
        out.push_back(0x36);
        out.push_back(static_cast<uint8_t>(content.size() >> 8));
        out.push_back(static_cast<uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
}

}  // namespace

int ParseSdpRecord(const uint8_t* bytes, size_t length, TBluetoothServiceList& services) {
    // Records already in `services` stay. The return value is how many this call added, 0 when
    // nothing parsed.
    TRecordReader reader(services);
    reader.Container(TSpan(bytes, length), 0);
    return reader.Added();
}

std::vector<uint8_t> BuildSdpRecord(const TSdpServiceDescription& service) {
    std::vector<uint8_t> pairs;
    PutAttributeId(pairs, SdpAttribute_RecordHandle);
    // 0x0A is a 32-bit unsigned integer (type 1, size index 2), which holds the handle high byte
    // first.
    pairs.push_back(0x0A);
    for (int shift = 24; shift >= 0; shift -= 8) pairs.push_back(static_cast<uint8_t>(service.recordHandle >> shift));

    PutAttributeId(pairs, SdpAttribute_ServiceClassIdList);
    std::vector<uint8_t> classes;
    PutUuid(classes, service.serviceClass);
    PutSequence(pairs, classes);

    PutAttributeId(pairs, SdpAttribute_ProtocolDescriptorList);
    std::vector<uint8_t> protocols, l2cap;
    PutUuid16(l2cap, SdpProtocol_L2cap);
    // The L2CAP entry is always written; its PSM parameter only when it is nonzero.
    if (service.l2capPsm != 0) {
        l2cap.push_back(0x09);
        l2cap.push_back(static_cast<uint8_t>(service.l2capPsm >> 8));
        l2cap.push_back(static_cast<uint8_t>(service.l2capPsm));
    }
    PutSequence(protocols, l2cap);
    // A negative channel leaves out the RFCOMM entry, and with it the OBEX entry, which is written
    // only on top of RFCOMM.
    if (service.rfcommChannel >= 0) {
        std::vector<uint8_t> rfcomm;
        PutUuid16(rfcomm, SdpProtocol_Rfcomm);
        // 0x08 is an 8-bit unsigned integer (type 1, size index 0), the form Integer reads as the
        // RFCOMM channel.
        rfcomm.push_back(0x08);
        rfcomm.push_back(static_cast<uint8_t>(service.rfcommChannel));
        PutSequence(protocols, rfcomm);
        if (service.obex) {
            std::vector<uint8_t> obex;
            PutUuid16(obex, 0x0008);
            PutSequence(protocols, obex);
        }
    }
    PutSequence(pairs, protocols);

    // A value-initialized profile GUID leaves the profile attribute out.
    const TGuid none{};
    if (!SameGuid(service.profile, none)) {
        PutAttributeId(pairs, SdpAttribute_ProfileDescriptorList);
        std::vector<uint8_t> profile, profiles;
        PutUuid(profile, service.profile);
        // The profile UUID is followed by a 16-bit unsigned version, 0x0102; profiles is the outer
        // list that holds this single pair.
        profile.insert(profile.end(), {0x09, 0x01, 0x02});
        PutSequence(profiles, profile);
        PutSequence(pairs, profiles);
    }
    if (!service.name.empty()) {
        PutAttributeId(pairs, SdpAttribute_ServiceName);
        // The name is capped at 65535 units so its length fits two bytes. 0x25 and 0x26 are text
        // headers (type 4) with a one-byte or two-byte length.
        const size_t length = service.name.size() <= 0xFFFF ? service.name.size() : 0xFFFF;
        if (length <= 0xFF) {
            pairs.push_back(0x25);
        } else {
            pairs.push_back(0x26);
            pairs.push_back(static_cast<uint8_t>(length >> 8));
        }
        pairs.push_back(static_cast<uint8_t>(length));
        pairs.insert(pairs.end(), service.name.begin(), service.name.begin() + static_cast<std::ptrdiff_t>(length));
    }
    std::vector<uint8_t> record;
    // All attribute pairs go inside one outer sequence. ParseSdpRecord reads it as an attribute
    // list because it begins with an attribute ID.
    PutSequence(record, pairs);
    return record;
}
