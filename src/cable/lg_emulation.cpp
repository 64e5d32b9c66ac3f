// The LG phone as an OBEX server.
#include "cable/lg_emulation.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "obex/folder_listing.h"
#include "obex/obex_packet.h"

namespace {

// OBEX opcodes this side dispatches on. The 0x80 bit marks a request's final packet, so PUT
// arrives as both 0x02 and 0x82, while GET is handled only in its final form.
constexpr uint8_t kOpConnect = 0x80;
constexpr uint8_t kOpDisconnect = 0x81;
constexpr uint8_t kOpPut = 0x02;
constexpr uint8_t kOpPutFinal = 0x82;
constexpr uint8_t kOpGetFinal = 0x83;
constexpr uint8_t kOpSetPath = 0x85;
constexpr uint8_t kOpAbort = 0xFF;

// Header ids read from requests and written into responses. The top two bits give each header's
// encoding: 0x01 is Unicode text, 0x42, 0x48 and 0x49 are byte sequences with a two-byte length,
// and 0xC3 is a four-byte value.
constexpr uint8_t kHeaderName = 0x01;
constexpr uint8_t kHeaderType = 0x42;
constexpr uint8_t kHeaderBody = 0x48;
constexpr uint8_t kHeaderEndOfBody = 0x49;
constexpr uint8_t kHeaderLength = 0xC3;

// Bits of a SETPATH request's flags byte (request[3]): back up one level first, and do not create
// the named folder.
constexpr uint8_t kSetPathBackup = 0x01;
constexpr uint8_t kSetPathDoNotCreate = 0x02;

// Sent when a PUT names a file but carries no Length header, since Write needs the declared size
// to know when the file is complete.
constexpr uint8_t kLengthRequired = 0xCB;

// What the phone's CONNECT answer says: version 1.0, flags 0, packets of 7148 bytes.
const uint8_t kConnected[] = {0xA0, 0x00, 0x07, 0x10, 0x00, 0x1B, 0xEC};
// A response header set: code, length, the Length header, a Body header's head.
constexpr size_t kDataResponseOverhead = 3 + 5 + 3;

// At the root the path is just the name. Join(u"", u"Music") gives "Music", and Join(u"Music",
// u"a.mp3") gives "Music/a.mp3".
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() ? name : folder + u"/" + name;
}

// Folds only ASCII A to Z; every other character must match exactly.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// `folder` is `category` or lies below it.
bool InsideCategory(const std::u16string& folder, const std::u16string& category) {
    // Checks the prefix and then a boundary, so a folder that merely starts with the category's
    // name is not inside it. With category "Music", "music/Rock" passes because folder[5] is '/',
    // and "Musicx" fails.
    if (folder.size() < category.size()) return false;
    if (!EqualIgnoringCase(folder.substr(0, category.size()), category)) return false;
    return folder.size() == category.size() || folder[category.size()] == u'/';
}

TSystemTime ToSystemTime(const TLGTime& t) {
    TSystemTime s;
    s.wYear = t.year;
    s.wMonth = t.month;
    s.wDay = t.day;
    s.wHour = t.hour;
    s.wMinute = t.minute;
    s.wSecond = t.second;
    return s;
}

// The headers of a request that indexed: offsets of the ones this side reads.
struct TRequestHeaders {
    // -1 means the header is absent; otherwise the field holds the offset IndexHeaders reported
    // for that header, which HeaderData and the other readers take.
    int name = -1, type = -1, body = -1, endOfBody = -1, length = -1;
};

// `start` is where the headers begin: 3 after the opcode and length, 5 for SETPATH. Only the first
// of a repeated header is kept, because a slot is filled only while it is still -1. Returns false
// only when IndexHeaders gives a negative count.
bool ReadHeaders(const uint8_t* request, size_t length, int start, TRequestHeaders& found) {
    THeaderIndex index;
    const int count = IndexHeaders(request, static_cast<int>(length), start, index);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        const THeaderRef& h = index.entries[i];
        int* slot = nullptr;
        switch (h.id) {
            case kHeaderName: slot = &found.name; break;
            case kHeaderType: slot = &found.type; break;
            case kHeaderBody: slot = &found.body; break;
            case kHeaderEndOfBody: slot = &found.endOfBody; break;
            case kHeaderLength: slot = &found.length; break;
            default: break;
        }
        if (slot != nullptr && *slot < 0) *slot = h.offset;
    }
    return true;
}

// Compares the Type header to "x-obex/folder-listing" ignoring ASCII case. One trailing NUL is
// dropped first, so the type matches with or without its terminator.
bool IsFolderListingType(const uint8_t* request, int offset) {
    const uint8_t* data = HeaderData(request, offset);
    int length = HeaderDataLength(request, offset);
    if (length > 0 && data[length - 1] == 0) --length;
    static const char kType[] = "x-obex/folder-listing";
    if (length != static_cast<int>(sizeof kType - 1)) return false;
    for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(data[i]);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kType[i]) return false;
    }
    return true;
}

}  // namespace

// ---- the queue -------------------------------------------------------------------

void TLGEmulation::Queue(uint8_t code) { responses_.push_back({code, 0x00, 0x03}); }

// The big-endian length counts the whole packet, including its three-byte head. A response that
// would exceed OBEXMaxPacket is replaced by a bare InternalError, so no oversized packet is ever
// queued.
void TLGEmulation::QueueWithHeaders(uint8_t code, const std::vector<uint8_t>& headers) {
    const size_t total = 3 + headers.size();
    if (total > static_cast<size_t>(OBEXMaxPacket)) {
        Queue(LGObex_InternalError);
        return;
    }
    std::vector<uint8_t> response = {code, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total & 0xFF)};
    response.insert(response.end(), headers.begin(), headers.end());
    responses_.push_back(std::move(response));
}

// Body bytes that fit in one response. With the default client packet of 255, 255 - 11 = 244.
size_t TLGEmulation::ResponseRoom() const { return clientMaxPacket_ - kDataResponseOverhead; }

// Example with 244 bytes of room: a 600-byte listing first queues 244 bytes in a Body header with
// Continue and keeps 356 in pendingData_. The next bare GET sends 244 more, and the one after
// sends the final 112 in End-of-Body with Success.
void TLGEmulation::QueueData(const uint8_t* data, size_t length, bool last, const uint32_t* lengthHeader) {
    const size_t room = ResponseRoom();
    const size_t part = std::min(length, room);
    const bool whole = part == length;
    std::vector<uint8_t> headers;
    if (lengthHeader != nullptr) {
        headers.push_back(kHeaderLength);
        // The Length value is written big-endian in four bytes.
        for (int shift = 24; shift >= 0; shift -= 8) headers.push_back(static_cast<uint8_t>(*lengthHeader >> shift));
    }
    headers.push_back(last && whole ? kHeaderEndOfBody : kHeaderBody);
    // The header's length counts its own id and its two length bytes, hence part + 3.
    headers.push_back(static_cast<uint8_t>((part + 3) >> 8));
    headers.push_back(static_cast<uint8_t>((part + 3) & 0xFF));
    if (part > 0) headers.insert(headers.end(), data, data + part);
    QueueWithHeaders(last && whole ? LGObex_Success : LGObex_Continue, headers);
    // pendingData_ is replaced on every call and is empty when everything fit. pendingLast_
    // records whether the phone's data ended, for the part sent next.
    pendingData_.assign(data + part, data + length);
    pendingLast_ = last;
}

// `destination` must have room for the whole response; a 16-bit length allows up to 65535 bytes.
// Nothing is taken when the queue is empty or the destination is null.
int32_t TLGEmulation::TakeResponse(uint8_t* destination) {
    if (responses_.empty() || destination == nullptr) return 0;
    const std::vector<uint8_t> response = std::move(responses_.front());
    responses_.pop_front();
    std::memcpy(destination, response.data(), response.size());
    return static_cast<int32_t>(response.size());
}

// ---- talking to the phone ----------------------------------------------------------

TLGEmulation::TAsk TLGEmulation::Ask(const std::vector<uint8_t>& message, std::vector<uint8_t>& reply) {
    reply.clear();
    const bool answered = link_.Exchange(message, reply);
    // The number advances even when the phone stays silent, so every message sent carries a new
    // number.
    number_ = static_cast<uint16_t>(number_ + 1);
    if (!answered) return TAsk::Silent;
    TLGReplyHead head;
    if (!LGReadHead(reply.data(), reply.size(), head)) {
        DebugOutput("LG: a reply of " + std::to_string(reply.size()) + " bytes does not hold its own length");
        return TAsk::Garbled;
    }
    return TAsk::Answered;
}

// ---- requests ------------------------------------------------------------------------

void TLGEmulation::HandleRequest(const uint8_t* request, size_t length) {
    // Only one response is outstanding per request; the request is dropped while an earlier
    // response still waits to be taken.
    if (!responses_.empty()) return;
    // The packet's big-endian length field must equal the byte count received. A disagreeing
    // length is refused before the opcode is even looked at.
    if (request == nullptr || length < 3 || ((request[1] << 8) | request[2]) != static_cast<int>(length)) {
        Queue(LGObex_BadRequest);
        return;
    }
    switch (request[0]) {
        case kOpConnect: Connect(request, length); break;
        case kOpDisconnect: Disconnect(); break;
        case kOpSetPath: SetPath(request, length); break;
        case kOpGetFinal: Get(request, length); break;
        case kOpPut:
        case kOpPutFinal: Put(request, length); break;
        case kOpAbort: Abort(); break;
        default:
            // ACTION and anything else: the client must hear that we cannot, not
            // wait for an answer that never comes.
            Queue(LGObex_NotImplemented);
            break;
    }
}

void TLGEmulation::Connect(const uint8_t* request, size_t length) {
    // CONNECT starts a fresh session: the current folder returns to the root, and any transfer or
    // pending data is forgotten before the phone is asked.
    folder_.clear();
    transfer_ = TTransfer();
    pendingData_.clear();
    clientMaxPacket_ = 255;
    // The client's maximum packet size is bytes 5 and 6 of its CONNECT, big-endian, and is raised
    // to at least 255. 0x4000 stays 16384; 0x0080 becomes 255.
    if (length >= 7) clientMaxPacket_ = std::max<uint16_t>(255, static_cast<uint16_t>((request[5] << 8) | request[6]));
    std::vector<uint8_t> message, reply;
    LGConnectRequest(number_, message);
    const TAsk asked = Ask(message, reply);
    // Silence queues no response at all, so TakeResponse returns 0 for this request. The same
    // holds after every Silent exchange below.
    if (asked == TAsk::Silent) return;
    if (asked == TAsk::Answered && Command(reply) == LGReply_Connect) {
        responses_.emplace_back(kConnected, kConnected + sizeof kConnected);
        return;
    }
    Queue(LGObex_InternalError);
}

void TLGEmulation::Disconnect() {
    std::vector<uint8_t> message, reply;
    LGDisconnectRequest(number_, message);
    // A garbled reply still counts as disconnected; only silence leaves the request unanswered.
    if (Ask(message, reply) != TAsk::Silent) Queue(LGObex_Success);
}

void TLGEmulation::SetPath(const uint8_t* request, size_t length) {
    if (length < 5) {
        Queue(LGObex_BadRequest);
        return;
    }
    // SETPATH carries a flags byte and a constants byte before its headers, so the headers start
    // at offset 5.
    const uint8_t flags = request[3];
    TRequestHeaders headers;
    if (!ReadHeaders(request, length, 5, headers)) {
        Queue(LGObex_BadRequest);
        return;
    }
    const std::u16string name = headers.name >= 0 ? ReadUnicodeHeader(request, headers.name) : std::u16string();
    // With no name, Backup moves up one level: "Music/Rock" becomes "Music", "Music" becomes the
    // root, and the root stays the root. Without Backup, the folder returns to the root.
    if (name.empty()) {
        if (flags & kSetPathBackup) {
            const size_t slash = folder_.rfind(u'/');
            folder_ = slash == std::u16string::npos ? std::u16string() : folder_.substr(0, slash);
        } else {
            folder_.clear();
        }
        Queue(LGObex_Success);
        return;
    }
    // Backup combined with a name (up one level, then into a sibling) is not carried out and is
    // answered NotFound.
    if (flags & kSetPathBackup) {
        Queue(LGObex_NotFound);
        return;
    }
    const std::u16string target = Join(folder_, name);
    // The phone's count byte holds 254 characters at most: a folder deeper than
    // that could be entered but never listed.
    if (target.size() > LGMaxTextCharacters || name.find(u'/') != std::u16string::npos) {
        Queue(LGObex_BadRequest);
        return;
    }
    // With DoNotCreate, ExistenceCheck decides the outcome. 1 (a folder) enters it. 2 (a file of
    // that name) and 0 give NotFound. -2 gives InternalError. -1 queues nothing.
    if (flags & kSetPathDoNotCreate) {
        const int found = ExistenceCheck(target);
        if (found == -1) return;
        if (found == 1) {
            folder_ = target;
            Queue(LGObex_Success);
        } else {
            Queue(found == -2 ? LGObex_InternalError : LGObex_NotFound);
        }
        return;
    }
    std::vector<uint8_t> message, reply;
    if (!LGCreateFolderRequest(number_, folder_, name, message)) {
        Queue(LGObex_BadRequest);
        return;
    }
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    // Success only when the reply is a CreateFolder reply longer than 8 bytes whose byte 8 is 1.
    // Any other reply, garbled ones included, is answered Forbidden.
    if (asked == TAsk::Answered && Command(reply) == LGReply_CreateFolder && reply.size() > 8 && reply[8] == 1) {
        // A SETPATH that creates also enters, as on every OBEX server; the client
        // goes back up itself when it wanted to stay.
        folder_ = target;
        Queue(LGObex_Success);
    } else {
        Queue(LGObex_Forbidden);
    }
}

// The root takes a single request. categories_ is filled from the first root listing that parses
// and kept after that. A reply with another command returns Answered with `parsed` false, which
// callers treat as not found.
TLGEmulation::TAsk TLGEmulation::ListEntries(const std::u16string& folder, std::vector<TLGEntry>& entries,
                                              bool& parsed) {
    parsed = false;
    std::vector<uint8_t> message, reply;
    if (folder.empty()) {
        LGListRootRequest(number_, message);
        const TAsk asked = Ask(message, reply);
        if (asked != TAsk::Answered) return asked;
        if (Command(reply) != LGReply_ListRoot) return TAsk::Answered;
        if (!LGReadListing(reply.data(), reply.size(), entries)) return TAsk::Garbled;
        if (categories_.empty()) {
            for (const TLGEntry& e : entries) categories_.push_back({e.name, e.extensions});
        }
        parsed = true;
        return TAsk::Answered;
    }
    // Below the root, each request passes the number of entries collected so far as the start
    // index, so the phone resumes after them. Parts are appended until ListLast arrives. A count
    // that no longer fits 16 bits is Garbled.
    for (;;) {
        if (entries.size() > 0xFFFF) return TAsk::Garbled;
        if (!LGListFolderRequest(number_, static_cast<uint16_t>(entries.size()), folder, message)) return TAsk::Garbled;
        const TAsk asked = Ask(message, reply);
        if (asked != TAsk::Answered) return asked;
        const uint8_t command = Command(reply);
        if (command != LGReply_ListLast && command != LGReply_ListMore) return TAsk::Answered;
        const size_t before = entries.size();
        if (!LGReadListing(reply.data(), reply.size(), entries)) return TAsk::Garbled;
        if (command == LGReply_ListLast) {
            parsed = true;
            return TAsk::Answered;
        }
        // A part that brings nothing new would be asked for again and again.
        if (entries.size() == before) return TAsk::Garbled;
    }
}

// The path is split at its last slash: "Music/Rock/a.mp3" gives parent "Music/Rock" and name
// "a.mp3", and "Music" gives the root and "Music". Names compare case-sensitively. Entries read
// before a garbled part are still searched, so a match found there wins over -2.
int TLGEmulation::ExistenceCheck(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    const std::u16string parent = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    std::vector<TLGEntry> entries;
    bool parsed = false;
    const TAsk asked = ListEntries(parent, entries, parsed);
    int found = 0;
    if (asked == TAsk::Silent) return -1;
    if (asked == TAsk::Garbled) found = -2;
    for (const TLGEntry& e : entries) {
        if (e.name == name) {
            found = e.folder ? 1 : 2;
            break;
        }
    }
    // A listing below the root is closed with one more message whose answer is ignored. The root's
    // listing is not closed.
    if (!parent.empty()) {
        std::vector<uint8_t> message, reply;
        if (LGCloseListingRequest(number_, parent, message)) Ask(message, reply);
    }
    return found;
}

// Each entry costs one more exchange for its details. An entry whose details do not come back
// readable stays in the listing with only its kind and name. Silence at any point returns at once
// with nothing queued.
void TLGEmulation::ListCurrentFolder() {
    std::vector<TLGEntry> entries;
    bool parsed = false;
    const TAsk asked = ListEntries(folder_, entries, parsed);
    if (asked == TAsk::Silent) return;
    if (asked == TAsk::Garbled) {
        Queue(LGObex_InternalError);
        return;
    }
    if (!parsed) {
        Queue(LGObex_NotFound);
        return;
    }
    TFolderListItemArray items;
    items.reserve(entries.size() + 1);
    // Below the root the listing leads with the parent folder, as an OBEX phone's
    // does, so the phone pane shows its ".." row there too.
    if (!folder_.empty()) {
        TFolderListItem parent;
        parent.Kind = fikParentFolder;
        items.push_back(std::move(parent));
    }
    for (const TLGEntry& e : entries) {
        TFolderListItem item;
        item.Kind = e.folder ? fikFolder : fikFile;
        item.Name = e.name;
        std::vector<uint8_t> message, reply;
        if (LGEntryInfoRequest(number_, folder_, e.name, message)) {
            const TAsk info = Ask(message, reply);
            if (info == TAsk::Silent) return;
            TLGEntryInfo details;
            if (info == TAsk::Answered && LGReadEntryInfo(reply.data(), reply.size(), details)) {
                // Sizes above 0x7FFFFFFF are clamped to that value so they fit the signed field.
                item.Size = details.size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(details.size);
                item.Modified = ToSystemTime(details.modified);
                item.Created = ToSystemTime(details.created);
                item.Accessed = ToSystemTime(details.accessed);
            }
        }
        items.push_back(std::move(item));
    }
    std::string text;
    WriteFolderListing(items, text);
    // The whole listing is queued as one body. QueueData splits it by the client's packet size,
    // and later bare GETs fetch the rest.
    QueueData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, nullptr);
    if (!folder_.empty()) {
        std::vector<uint8_t> message, reply;
        if (LGCloseListingRequest(number_, folder_, message)) Ask(message, reply);
    }
}

// Checked in order: a Type header (only the folder listing is served), then a Name (starts reading
// that file), then data left over from the previous response, then the next phone read of an
// active read. A GET matching none of these is BadRequest.
void TLGEmulation::Get(const uint8_t* request, size_t length) {
    TRequestHeaders headers;
    if (!ReadHeaders(request, length, 3, headers)) {
        Queue(LGObex_BadRequest);
        return;
    }
    if (headers.type >= 0) {
        if (IsFolderListingType(request, headers.type))
            ListCurrentFolder();
        else
            Queue(LGObex_NotFound);
        return;
    }
    if (headers.name >= 0) {
        ReadStart(ReadUnicodeHeader(request, headers.name));
        return;
    }
    if (!pendingData_.empty()) {
        // Moved out first because QueueData reassigns pendingData_ with whatever still does not
        // fit.
        const std::vector<uint8_t> rest = std::move(pendingData_);
        pendingData_.clear();
        QueueData(rest.data(), rest.size(), pendingLast_, nullptr);
        return;
    }
    if (transfer_.active && transfer_.reading) {
        ReadNext();
        return;
    }
    Queue(LGObex_BadRequest);
}

// The first reply carries the file's total length and its first part, and the Length header passes
// that total to the client. ReadMore leaves the transfer for ReadNext. ReadLast ends it, with
// Success only when that one reply held the whole file.
void TLGEmulation::ReadStart(const std::u16string& name) {
    pendingData_.clear();
    transfer_ = TTransfer();
    transfer_.reading = true;
    transfer_.folder = folder_;
    transfer_.name = name;
    std::vector<uint8_t> message, reply;
    if (!LGReadFileRequest(number_, folder_, name, message)) {
        Queue(LGObex_BadRequest);
        return;
    }
    // Marked active before the exchange, so that even after a silent phone, Abort still sends the
    // phone an abort for this read.
    transfer_.active = true;
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    TLGReadReply data;
    if (asked == TAsk::Garbled || !(Command(reply) == LGReply_ReadMore || Command(reply) == LGReply_ReadLast)) {
        transfer_.active = false;
        Queue(asked == TAsk::Garbled ? LGObex_InternalError : LGObex_NotFound);
        return;
    }
    // A first part longer than the stated file length is refused.
    if (!LGReadData(reply.data(), reply.size(), data) || data.dataLength > data.fileLength) {
        transfer_.active = false;
        Queue(LGObex_InternalError);
        return;
    }
    transfer_.fileLength = data.fileLength;
    transfer_.position = static_cast<uint32_t>(data.dataLength);
    const uint8_t* bytes = reply.data() + data.dataOffset;
    if (Command(reply) == LGReply_ReadMore) {
        QueueData(bytes, data.dataLength, false, &transfer_.fileLength);
        return;
    }
    transfer_.active = false;
    if (data.dataLength == data.fileLength)
        QueueData(bytes, data.dataLength, true, &transfer_.fileLength);
    else
        Queue(LGObex_NotFound);
}

// The counter rises before each request; ReadStart leaves it at 0, so the first follow-up sends 1.
// The position sent is the count of bytes received so far. Example: a 3000-byte file read 1000
// bytes at a time reaches position 3000 on ReadLast and ends with Success.
void TLGEmulation::ReadNext() {
    ++transfer_.counter;
    std::vector<uint8_t> message, reply;
    if (!LGReadNextRequest(number_, transfer_.folder, transfer_.name, transfer_.fileLength, transfer_.position,
                           transfer_.counter, message)) {
        Queue(LGObex_BadRequest);
        return;
    }
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    TLGReadReply data;
    const uint8_t command = Command(reply);
    // Every step keeps position at or below fileLength, so the subtraction cannot wrap. A part
    // larger than what remains is treated like a reply that does not add up.
    if (asked == TAsk::Garbled || (command != LGReply_ReadMore && command != LGReply_ReadLast) ||
        !LGReadData(reply.data(), reply.size(), data) ||
        data.dataLength > transfer_.fileLength - transfer_.position) {
        // More than the file holds is as wrong as a reply that does not add up.
        transfer_.active = false;
        Queue(LGObex_InternalError);
        return;
    }
    transfer_.position += static_cast<uint32_t>(data.dataLength);
    const uint8_t* bytes = reply.data() + data.dataOffset;
    if (command == LGReply_ReadMore) {
        QueueData(bytes, data.dataLength, false, nullptr);
        return;
    }
    transfer_.active = false;
    if (transfer_.position == transfer_.fileLength)
        QueueData(bytes, data.dataLength, true, nullptr);
    else
        Queue(LGObex_NotFound);
}

// No uploads at the root. Inside a known category, the file's extension must be listed, or the
// list must hold "*". Only the first category containing the folder decides. Folders outside every
// known category accept any file, as does any folder below the root before the root was listed.
bool TLGEmulation::UploadAllowed(const std::u16string& name) const {
    if (folder_.empty()) return false;
    for (const TLGCategory& category : categories_) {
        if (!InsideCategory(folder_, category.name)) continue;
        const std::u16string extension = LGExtensionOf(name);
        for (const std::u16string& accepted : category.extensions) {
            if (accepted == u"*" || EqualIgnoringCase(accepted, extension)) return true;
        }
        return false;
    }
    return true;
}

// A PUT with a Name starts a new upload; a PUT without one continues the active write. When both
// data headers are present, End-of-Body is preferred over Body.
void TLGEmulation::Put(const uint8_t* request, size_t length) {
    TRequestHeaders headers;
    if (!ReadHeaders(request, length, 3, headers)) {
        Queue(LGObex_BadRequest);
        return;
    }
    const bool final = request[0] == kOpPutFinal;
    const int dataAt = headers.endOfBody >= 0 ? headers.endOfBody : headers.body;
    const std::u16string name = headers.name >= 0 ? ReadUnicodeHeader(request, headers.name) : std::u16string();
    if (final && headers.name >= 0 && dataAt < 0) {
        // A final PUT with a name and no data at all is a delete; one that carries
        // data is the last part of a file and never deletes it.
        Delete(name);
        return;
    }
    const uint8_t* data = dataAt >= 0 ? HeaderData(request, dataAt) : nullptr;
    const size_t dataLength = dataAt >= 0 ? static_cast<size_t>(HeaderDataLength(request, dataAt)) : 0;
    if (headers.name >= 0) {
        if (headers.length < 0) {
            Queue(kLengthRequired);
            return;
        }
        const uint32_t declared = ReadHeaderUInt32(request, headers.length);
        // The name and the current folder are each limited to LGMaxTextCharacters.
        if (name.empty() || name.size() > LGMaxTextCharacters || folder_.size() > LGMaxTextCharacters) {
            Queue(LGObex_BadRequest);
            return;
        }
        if (!UploadAllowed(name)) {
            Queue(LGObex_Forbidden);
            return;
        }
        // A fresh TTransfer starts at position 0 with a counter of 0.
        transfer_ = TTransfer();
        transfer_.reading = false;
        transfer_.folder = folder_;
        transfer_.name = name;
        transfer_.fileLength = declared;
        transfer_.counter = 0;
        transfer_.active = true;
        Write(declared, data, dataLength, final);
        return;
    }
    if (!transfer_.active || transfer_.reading) {
        Queue(LGObex_BadRequest);
        return;
    }
    Write(transfer_.fileLength, data, dataLength, final);
}

// Example with 1000 bytes declared: a 600-byte part reaches position 600 and gets Continue, then a
// final 400-byte part reaches 1000 and gets Success. The position advances only after the phone
// confirms the write.
void TLGEmulation::Write(uint32_t declaredLength, const uint8_t* data, size_t length, bool final) {
    const uint32_t before = transfer_.position;
    const uint64_t after = static_cast<uint64_t>(before) + length;
    // More than the Length header said, or a last part that leaves the file
    // short: the phone would keep a file of the wrong size.
    if (after > declaredLength || (final && after != declaredLength)) {
        std::vector<uint8_t> message, reply;
        if (LGAbortRequest(number_, false, transfer_.folder, transfer_.name, message)) Ask(message, reply);
        transfer_.active = false;
        Queue(LGObex_BadRequest);
        return;
    }
    // An empty final part after the last data: the phone has the whole file.
    if (length == 0 && final && before == declaredLength && transfer_.counter > 0) {
        transfer_.active = false;
        Queue(LGObex_Success);
        return;
    }
    ++transfer_.counter;
    // Tells the phone whether this part completes the file.
    const bool last = after >= declaredLength;
    std::vector<uint8_t> message, reply;
    if (!LGWriteRequest(number_, last, transfer_.folder, transfer_.name, declaredLength, before, transfer_.counter,
                        data, length, message)) {
        transfer_.active = false;
        Queue(LGObex_BadRequest);
        return;
    }
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    if (asked != TAsk::Answered || Command(reply) != LGReply_Write) {
        transfer_.active = false;
        Queue(LGObex_Forbidden);
        return;
    }
    transfer_.position = static_cast<uint32_t>(after);
    if (transfer_.position < declaredLength) {
        Queue(LGObex_Continue);
    } else {
        transfer_.active = false;
        Queue(LGObex_Success);
    }
}

// Only an existing entry is deleted. A folder is named by its full path with an empty name; a file
// is named by the current folder plus its name.
void TLGEmulation::Delete(const std::u16string& name) {
    const std::u16string target = Join(folder_, name);
    if (name.empty() || target.size() > LGMaxTextCharacters) {
        Queue(LGObex_BadRequest);
        return;
    }
    const int found = ExistenceCheck(target);
    if (found == -1) return;
    if (found == -2) {
        Queue(LGObex_InternalError);
        return;
    }
    if (found == 0) {
        Queue(LGObex_NotFound);
        return;
    }
    std::vector<uint8_t> message, reply;
    const bool built = found == 1 ? LGDeleteRequest(number_, target, u"", message)
                                  : LGDeleteRequest(number_, folder_, name, message);
    if (!built) {
        Queue(LGObex_BadRequest);
        return;
    }
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    // As with folder creation, success means a Delete reply longer than 8 bytes whose byte 8 is 1;
    // anything else is Forbidden.
    if (asked == TAsk::Answered && Command(reply) == LGReply_Delete && reply.size() > 8 && reply[8] == 1)
        Queue(LGObex_Success);
    else
        Queue(LGObex_Forbidden);
}

// Pending data is always dropped. Without an active transfer, Abort succeeds without asking the
// phone. Otherwise the phone is told whether a read or a write is abandoned, and any reply other
// than an Abort reply gives NotFound.
void TLGEmulation::Abort() {
    pendingData_.clear();
    if (!transfer_.active) {
        Queue(LGObex_Success);
        return;
    }
    transfer_.active = false;
    std::vector<uint8_t> message, reply;
    if (!LGAbortRequest(number_, transfer_.reading, transfer_.folder, transfer_.name, message)) {
        Queue(LGObex_BadRequest);
        return;
    }
    const TAsk asked = Ask(message, reply);
    if (asked == TAsk::Silent) return;
    Queue(asked == TAsk::Answered && Command(reply) == LGReply_Abort ? LGObex_Success : LGObex_NotFound);
}
