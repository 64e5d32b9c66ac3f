// The OBEX wire format: request building, header walking and reading, the service
// table and the time text.
#include "obex/obex_packet.h"

#include "obex/obex_local_time.h"

#include <cstdio>

namespace {

// Every read of peer bytes goes through this: a read that would leave the buffer
// fails and leaves the position where it was.
class TByteReader {
public:
    TByteReader(const uint8_t* data, int size, int position)
        : data_(data), size_(size), position_(position) {}

    int Position() const { return position_; }
    bool Inside() const { return data_ != nullptr && position_ >= 0 && position_ <= size_; }
    bool Has(int count) const { return Inside() && count >= 0 && count <= size_ - position_; }

    bool U8(uint8_t& value) {
        if (!Has(1)) return false;
        value = data_[position_++];
        return true;
    }
    bool U16(uint16_t& value) {
        if (!Has(2)) return false;
        value = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
        position_ += 2;
        return true;
    }
    bool Skip(int count) {
        if (!Has(count)) return false;
        position_ += count;
        return true;
    }

private:
    const uint8_t* data_;
    int size_;
    int position_;
};

constexpr int kEncodingMask = 0xC0;
constexpr int kEncodingUnicode = 0x00;
constexpr int kEncodingBytes = 0x40;
constexpr int kEncodingByte = 0x80;

// Size of the whole header at `offset`, or -1 when it does not lie inside the
// packet. A length field below 3 would not even cover the identifier and the length
// itself; accepting it would walk onto the wrong bytes (or not move at all).
int HeaderSizeAt(const uint8_t* packet, int length, int offset) {
    TByteReader in(packet, length, offset);
    uint8_t id = 0;
    if (!in.U8(id)) return -1;
    switch (id & kEncodingMask) {
    case kEncodingByte:
        return in.Skip(1) ? 2 : -1;
    case kEncodingUnicode:
    case kEncodingBytes: {
        uint16_t size = 0;
        if (!in.U16(size) || size < 3) return -1;
        return in.Skip(size - 3) ? size : -1;
    }
    default:
        return in.Skip(4) ? 5 : -1;
    }
}

// Walks the headers from `start`, calling `visit(id, offset)` for each whole header;
// visit returns true to stop. Returns the number of headers visited, -1 when the
// packet is malformed before the walk ends, or -2 when visit stopped it.
template <class Visit>
int WalkHeaders(const uint8_t* packet, int length, int start, Visit visit) {
    if (packet == nullptr || length < 0 || start < 0 || start > length) return -1;
    int offset = start;
    int count = 0;
    while (offset < length) {
        const int size = HeaderSizeAt(packet, length, offset);
        if (size < 0) return -1;
        // The index's count is one byte: a packet with more headers than it holds
        // is not one we can act on.
        if (count == OBEXMaxIndexedHeaders) return -1;
        if (visit(packet[offset], offset)) return -2;
        ++count;
        offset += size;
    }
    return count;
}

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer

bool TPacketWriter::Reserve(int count) {
    if (overflow || buffer == nullptr || count < 0 || count > Room()) {
        overflow = true;
        return false;
    }
    return true;
}

void TPacketWriter::Byte(uint8_t value) {
    if (!Reserve(1)) return;
    buffer[position++] = value;
}

void TPacketWriter::Word(uint16_t value) {
    if (!Reserve(2)) return;
    buffer[position++] = static_cast<uint8_t>(value >> 8);
    buffer[position++] = static_cast<uint8_t>(value);
}

void TPacketWriter::Bytes(const uint8_t* data, int count) {
    if (count > 0 && data == nullptr) {
        overflow = true;
        return;
    }
    if (!Reserve(count)) return;
    for (int i = 0; i < count; ++i) buffer[position++] = data[i];
}

void BeginPacket(TPacketWriter& w, uint8_t opcode) {
    w.position = 0;
    w.overflow = false;
    if (!w.Reserve(3)) return;
    w.Byte(opcode);
    w.Word(0);   // patched by FinishPacket
}

void BeginConnectPacket(TPacketWriter& w, uint16_t maxPacketLength) {
    BeginPacket(w, OBEXOp_Connect);
    if (!w.Reserve(4)) return;
    w.Byte(0x10);   // OBEX version 1.0
    w.Byte(0x00);   // flags
    w.Word(maxPacketLength);
}

void BeginSetPathPacket(TPacketWriter& w, uint8_t flags) {
    BeginPacket(w, OBEXOp_SetPath);
    if (!w.Reserve(2)) return;
    w.Byte(flags);
    w.Byte(0x00);   // constants
}

int FinishPacket(TPacketWriter& w) {
    if (w.overflow || w.buffer == nullptr || w.position < 3 || w.position > w.capacity ||
        w.position > OBEXMaxPacket)
        return OBEXResult_BufferOverflow;
    w.buffer[1] = static_cast<uint8_t>(w.position >> 8);
    w.buffer[2] = static_cast<uint8_t>(w.position);
    return w.position;
}

namespace {

// Reserves a whole header up front so a header never lands half-written.
bool ReserveHeader(TPacketWriter& w, size_t size) {
    if (size > static_cast<size_t>(OBEXMaxPacket)) {
        w.overflow = true;
        return false;
    }
    return w.Reserve(static_cast<int>(size));
}

}  // namespace

void AppendUnicodeHeader(TPacketWriter& w, uint8_t id, const std::u16string& text) {
    // The empty text is the bare 3-byte header: a SETPATH to the root depends on it.
    const size_t size = text.empty() ? 3 : 3 + 2 * text.size() + 2;
    if (!ReserveHeader(w, size)) return;
    w.Byte(id);
    w.Word(static_cast<uint16_t>(size));
    if (text.empty()) return;
    for (char16_t c : text) w.Word(static_cast<uint16_t>(c));
    w.Word(0);
}

void AppendTextHeader(TPacketWriter& w, uint8_t id, const std::string& text, bool terminator) {
    const size_t size = 3 + text.size() + (terminator ? 1 : 0);
    if (!ReserveHeader(w, size)) return;
    w.Byte(id);
    w.Word(static_cast<uint16_t>(size));
    w.Bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    if (terminator) w.Byte(0);
}

void AppendByteSeqHeader(TPacketWriter& w, uint8_t id, const uint8_t* bytes, int count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) {
        w.overflow = true;
        return;
    }
    const size_t size = 3 + static_cast<size_t>(count);
    if (!ReserveHeader(w, size)) return;
    w.Byte(id);
    w.Word(static_cast<uint16_t>(size));
    w.Bytes(bytes, count);
}

void AppendConnectionId(TPacketWriter& w, const uint8_t connectionId[4]) {
    // Echoed in the byte order the server sent; it is a token, not a number.
    if (connectionId == nullptr) {
        w.overflow = true;
        return;
    }
    if (!w.Reserve(5)) return;
    w.Byte(OBEXHeader_ConnectionId);
    w.Bytes(connectionId, 4);
}

void AppendLength(TPacketWriter& w, uint32_t value) {
    if (!w.Reserve(5)) return;
    w.Byte(OBEXHeader_Length);
    w.Word(static_cast<uint16_t>(value >> 16));
    w.Word(static_cast<uint16_t>(value));
}

void AppendTime(TPacketWriter& w, const TSystemTime& time) {
    // 16 characters for any date the calendar has; the length follows the text so
    // even a nonsense record cannot make the header disagree with itself. The file's
    // local time goes out as UTC, as its "Z" says.
    const std::string text = ObexTextFromLocalTime(time);
    AppendTextHeader(w, OBEXHeader_Time, text, false);
}

void AppendByteHeader(TPacketWriter& w, uint8_t id, uint8_t value) {
    if (!w.Reserve(2)) return;
    w.Byte(id);
    w.Byte(value);
}

// ---------------------------------------------------------------------------
// Walking and reading

int IndexHeaders(const uint8_t* packet, int length, int start, THeaderIndex& index) {
    index.count = 0;
    const int count = WalkHeaders(packet, length, start, [&](uint8_t id, int offset) {
        index.entries[index.count].id = id;
        index.entries[index.count].offset = offset;
        ++index.count;
        return false;
    });
    if (count < 0) {
        index.count = 0;   // nothing of a malformed packet is to be used
        return -1;
    }
    return count;
}

int FindHeader(uint8_t id, const uint8_t* packet, int length, int start) {
    int found = -1;
    const int result = WalkHeaders(packet, length, start, [&](uint8_t headerId, int offset) {
        if (headerId != id) return false;
        found = offset;
        return true;
    });
    return result == -2 ? found : -1;
}

int HeaderTotalLength(const uint8_t* packet, int offset) {
    const uint8_t id = packet[offset];
    switch (id & kEncodingMask) {
    case kEncodingByte:
        return 2;
    case kEncodingUnicode:
    case kEncodingBytes:
        return ReadU16(packet + offset + 1);
    default:
        return 5;
    }
}

const uint8_t* HeaderData(const uint8_t* packet, int offset) {
    return packet + offset + 3;
}

int HeaderDataLength(const uint8_t* packet, int offset) {
    const int total = HeaderTotalLength(packet, offset);
    return total >= 3 ? total - 3 : 0;
}

uint32_t ReadHeaderUInt32(const uint8_t* packet, int offset) {
    const uint8_t* p = packet + offset + 1;
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

std::u16string ReadUnicodeHeader(const uint8_t* packet, int offset) {
    std::u16string text;
    const int total = ReadU16(packet + offset + 1);
    if (total < 3) return text;
    // Some phones leave out the terminator or send an odd length: stop at the
    // header's end either way, and drop a lone trailing byte.
    const int units = (total - 3) / 2;
    const uint8_t* p = packet + offset + 3;
    for (int i = 0; i < units; ++i) {
        const char16_t c = static_cast<char16_t>(ReadU16(p + 2 * i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Time text

std::string FormatObexTime(const TSystemTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2dT%.2d%.2d%.2dZ", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond);
    return text;
}

namespace {

bool ParseField(const std::string& text, size_t from, size_t count, uint16_t& value) {
    if (from + count > text.size()) return false;
    unsigned result = 0;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<unsigned>(c - '0');
    }
    value = static_cast<uint16_t>(result);
    return true;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

}  // namespace

TSystemTime ParseObexTime(const std::string& text) {
    TSystemTime none;
    if (text.size() <= 14 || text[8] != 'T') return none;

    // Left to right; the first field that is not a number ends the parse and the
    // fields after it stay zero.
    TSystemTime t;
    struct Field { size_t from; size_t count; uint16_t* value; };
    const Field fields[] = {
        {0, 4, &t.wYear}, {4, 2, &t.wMonth}, {6, 2, &t.wDay},
        {9, 2, &t.wHour}, {11, 2, &t.wMinute}, {13, 2, &t.wSecond},
    };
    for (const Field& f : fields) {
        if (!ParseField(text, f.from, f.count, *f.value)) break;
    }

    // A date the calendar does not have would only fail later, when it is turned
    // into a file time; a half-parsed date (a year with month 0) is no better.
    if (t.wYear == 0 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth))
        return none;
    if (t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) return none;
    return t;
}

// ---------------------------------------------------------------------------
// Tables

const char* ResponseText(uint8_t code) {
    switch (code | 0x80) {
    case 0x90: return "Continue";
    case 0xA0: return "Success";
    case 0xA1: return "Created";
    case 0xA2: return "Accepted";
    case 0xA3: return "Non authoritative information";
    case 0xA4: return "No content";
    case 0xA5: return "Reset content";
    case 0xA6: return "Partial content";
    case 0xB0: return "Multiple choices";
    case 0xB1: return "Moved permanently";
    case 0xB2: return "Moved temporarily";
    case 0xB3: return "See other";
    case 0xB4: return "Not modified";
    case 0xB5: return "Use proxy";
    case 0xC0: return "Bad Request";
    case 0xC1: return "Unauthorized";
    case 0xC2: return "Payment required";
    case 0xC3: return "Forbidden";
    case 0xC4: return "Not found";
    case 0xC5: return "Method not allowed";
    case 0xC6: return "Not Acceptable";
    case 0xC7: return "Proxy authentication required";
    case 0xC8: return "Request time out";
    case 0xC9: return "Conflict";
    case 0xCA: return "Gone";
    case 0xCB: return "Length required";
    case 0xCC: return "Precondition failed";
    case 0xCD: return "Requested entity too large";
    case 0xCE: return "Requested URL too large";
    case 0xCF: return "Unsupported media type";
    case 0xD0: return "Internal server error";
    case 0xD1: return "Not implemented";
    case 0xD2: return "Bad gateway";
    case 0xD3: return "Service unavailable";
    case 0xD4: return "Gateway timeout";
    case 0xD5: return "Version not supported";
    case 0xE0: return "Database full";
    case 0xE1: return "Database locked";
    case 0xF0: return "Aborted";
    default: return "Unknown response ";
    }
}

namespace {

struct TServiceEntry {
    const char* caption;
    const char* target;    // raw bytes; nullptr for no Target header
    int targetLength;
    TGuid uuid;
    const char* name;
};

// A 16-bit service class on the Bluetooth base UUID 0000xxxx-0000-1000-8000-00805F9B34FB.
constexpr TGuid BluetoothUuid(uint16_t shortUuid) {
    return TGuid{shortUuid, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

const char kFolderBrowsingTarget[] =
    "\xF9\xEC\x7B\xC4\x95\x3C\x11\xD2\x98\x4E\x52\x54\x00\xDC\x9E\x09";
const char kSiemensTarget[] =
    "\x6B\x01\xCB\x31\x41\x06\x11\xD4\x9A\x77\x00\x50\xDA\x3F\x47\x1F";
const char kImagePushTarget[] =
    "\xE3\x3D\x95\x45\x83\x74\x4A\xD7\x9E\xC5\xC1\x6B\xE3\x1E\xDE\x8E";
const char kImagePullTarget[] =
    "\x8E\xE9\xB3\xD0\x46\x08\x11\xD5\x84\x1A\x00\x02\xA5\x32\x5B\x4E";
const char kMessageAccessTarget[] =
    "\xBB\x58\x2B\x40\x42\x0C\x11\xDB\xB0\xDE\x08\x00\x20\x0C\x9A\x66";
const char kPhonebookAccessTarget[] =
    "\x79\x61\x35\xF0\xF0\xC5\x11\xD8\x09\x66\x08\x00\x20\x0C\x9A\x66";

const TServiceEntry kServices[OBEXService_Count] = {
    {"Object Push", nullptr, 0, BluetoothUuid(0x1105), "OBEX Object Push"},
    {"Folder Browsing", kFolderBrowsingTarget, 16, BluetoothUuid(0x1106), "OBEX File Transfer"},
    {"Nokia PCCS", kFolderBrowsingTarget, 16,
     TGuid{0x00005005, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01}},
     "Nokia OBEX PC Suite Services"},
    {"Siemens Data Exchange", kSiemensTarget, 16, BluetoothUuid(0x1106), "OBEX File Transfer"},
    {"Sharp PC Software", "PCSOFTWARE", 10, BluetoothUuid(0x1101), "Serial Port"},
    {"Imaging - Image Push", kImagePushTarget, 16, BluetoothUuid(0x111B), "Imaging"},
    {"Imaging - Image Pull", kImagePullTarget, 16, BluetoothUuid(0x111B), "Imaging"},
    {"IRMC", "IRMC-SYNC", 9, BluetoothUuid(0x1104), "IRMC"},
    {"Message Access", kMessageAccessTarget, 16, BluetoothUuid(0x1132), "OBEX Message Access"},
    // Phonebook Access gives the stack no service name, only its class.
    {"Phonebook Access", kPhonebookAccessTarget, 16, BluetoothUuid(0x112F), ""},
    // The connection manager does not list SyncML, so it has no caption.
    {"", "SYNCML-SYNC", 11,
     TGuid{0x00000002, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x02}},
     "SYNCML"},
};

}  // namespace

const char* ServiceCaption(TOBEXService service) {
    if (service >= OBEXService_Count) return "";
    return kServices[service].caption;
}

const char* ServiceName(uint8_t service) {
    if (service >= OBEXService_Count) return "";
    return kServices[service].name;
}

bool ServiceClassUuid(uint8_t service, TGuid& uuid) {
    const uint8_t index = service & 0x7F;
    if (index >= OBEXService_Count) return false;
    uuid = kServices[index].uuid;
    return true;
}

std::string ServiceTarget(TOBEXService service) {
    if (service >= OBEXService_Count || kServices[service].target == nullptr) return {};
    return std::string(kServices[service].target,
                       static_cast<size_t>(kServices[service].targetLength));
}

// ---------------------------------------------------------------------------
// Text splitting

void SplitText(const std::string& separator, const std::string& text,
               std::vector<std::string>& list, int maxCount) {
    list.clear();
    if (text.empty()) return;
    size_t from = 0;
    // An empty separator cannot cut anything (and would never advance).
    if (!separator.empty()) {
        while (maxCount <= 0 || static_cast<int>(list.size()) < maxCount - 1) {
            const size_t at = text.find(separator, from);
            if (at == std::string::npos) break;
            list.push_back(text.substr(from, at - from));
            from = at + separator.size();
        }
    }
    list.push_back(text.substr(from));
}
