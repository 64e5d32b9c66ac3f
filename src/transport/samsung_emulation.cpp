// The Samsung AT file protocol behind an OBEX server's face.
#include "transport/samsung_emulation.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "common/text_convert.h"
#include "transport/obex_transport_base.h"

namespace {

// OBEX operation codes; the high bit marks the final packet of a request, which is why PUT and GET
// each appear twice and are handled alike here apart from PUT's final flag.
constexpr uint8_t kConnect = 0x80;
constexpr uint8_t kDisconnect = 0x81;
constexpr uint8_t kPut = 0x02;
constexpr uint8_t kPutFinal = 0x82;
constexpr uint8_t kGet = 0x03;
constexpr uint8_t kGetFinal = 0x83;
constexpr uint8_t kSetPath = 0x85;
constexpr uint8_t kAbort = 0xFF;

// OBEX header ids: the top two bits of an id give its encoding (00 Unicode text and 01 bytes, both
// with a 2-byte length; 10 one byte; 11 four bytes), which is what THeaders switches on.
constexpr uint8_t kHeaderName = 0x01;
constexpr uint8_t kHeaderType = 0x42;
constexpr uint8_t kHeaderBody = 0x48;
constexpr uint8_t kHeaderEndOfBody = 0x49;
constexpr uint8_t kHeaderLength = 0xC3;

// SETPATH flag bits from the byte after the packet head: bit 0 steps up one folder, bit 1 forbids
// creating the named folder.
constexpr uint8_t kSetPathBackup = 0x01;
constexpr uint8_t kSetPathNoCreate = 0x02;

// How often the phone's reply is looked for while it is awaited.
constexpr uint32_t kPollMs = 1;
// The stack buffer size for one LinkRead, both for text replies and for binary read chunks.
constexpr size_t kReadPiece = 4096;

// ASCII-only case folding, enough for the Type header compare; bytes outside A-Z are compared as
// they are.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The difference is taken as signed, so the test holds across the 32-bit tick wrap: tick 5 against
// deadline 0xFFFFFFF0 gives 21, which is past. It works while deadlines lie within 2^31 ticks.
bool TimePassed(TOBEXClock& clock, uint32_t deadline) {
    return static_cast<int32_t>(clock.TickCount() - deadline) > 0;
}

// A debug view of a reply: its first 80 characters, CR and LF written as \r and \n, other control
// characters as dots.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 80)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20) out += '.';
        else out.push_back(c);
    }
    return out;
}

}  // namespace

// The headers of one request, each found once, every length checked against the packet.
struct TSamsungFileEmulator::THeaders {
    // Set at the first header whose length is impossible; parsing stops there, so callers check it
    // before using any other field.
    bool malformed = false;
    std::optional<std::u16string> name;
    std::optional<std::string> type;
    std::optional<uint32_t> length;
    // Points into the request packet, so it is valid only while that buffer is; Put copies the
    // bytes before it returns.
    const uint8_t* body = nullptr;
    size_t bodyLength = 0;
    bool hasBody = false;
    bool endOfBody = false;   // the body came in an End-of-Body header

    // Walks the headers from `start`: 3 for GET and PUT, after opcode and length, and 5 for
    // SETPATH, after its flags and constants bytes. A header id that comes twice leaves the later
    // value.
    THeaders(const uint8_t* packet, size_t size, size_t start) {
        size_t at = start;
        while (at < size) {
            const uint8_t id = packet[at];
            switch (id >> 6) {
            case 0:
            case 1: {
                // The id and the 2-byte length need 3 bytes; the length counts those 3, so below 3
                // is impossible, and above the rest of the packet runs past it. For example, the
                // Name "a" arrives as 01 00 07 00 61 00 00: length 7, 4 data bytes, "a" plus the
                // terminating zero.
                if (size - at < 3) { malformed = true; return; }
                const size_t length = (size_t{packet[at + 1]} << 8) | packet[at + 2];
                if (length < 3 || length > size - at) { malformed = true; return; }
                const uint8_t* data = packet + at + 3;
                const size_t dataLength = length - 3;
                if (id == kHeaderName) {
                    // An odd byte count cannot be big-endian UTF-16 units.
                    if (dataLength % 2 != 0) { malformed = true; return; }
                    std::u16string text;
                    for (size_t i = 0; i + 1 < dataLength; i += 2)
                        text.push_back(static_cast<char16_t>((data[i] << 8) | data[i + 1]));
                    // The terminating zero; a name holding a zero before it is damaged.
                    if (!text.empty() && text.back() == u'\0') text.pop_back();
                    if (text.find(u'\0') != std::u16string::npos) { malformed = true; return; }
                    name = std::move(text);
                } else if (id == kHeaderType) {
                    // The Type text ends in a zero on the wire; stripping the trailing zeros lets
                    // it compare equal to "x-obex/folder-listing".
                    std::string text(reinterpret_cast<const char*>(data), dataLength);
                    while (!text.empty() && text.back() == '\0') text.pop_back();
                    type = std::move(text);
                } else if (id == kHeaderBody || id == kHeaderEndOfBody) {
                    // Body and End-of-Body fill the same fields; endOfBody only records which one
                    // came.
                    body = data;
                    bodyLength = dataLength;
                    hasBody = true;
                    endOfBody = id == kHeaderEndOfBody;
                }
                at += length;
                break;
            }
            // One-byte headers: the id and its value byte are skipped.
            case 2:
                if (size - at < 2) { malformed = true; return; }
                at += 2;
                break;
            // Four-byte headers: the id and 4 big-endian bytes; only Length is kept.
            default:
                if (size - at < 5) { malformed = true; return; }
                if (id == kHeaderLength)
                    length = (uint32_t{packet[at + 1]} << 24) | (uint32_t{packet[at + 2]} << 16) |
                             (uint32_t{packet[at + 3]} << 8) | packet[at + 4];
                at += 5;
                break;
            }
        }
    }
};

// Builds a response: code, a 2-byte total length filled in last, and at most one header (0 for
// none). A four-byte header takes the first four data bytes, zero-padded; any other gets a 3-byte
// head. For example, a Body of 10 bytes gives 3 + 3 + 10 = 16, written as 00 10.
std::vector<uint8_t> SamsungResponsePacket(uint8_t code, uint8_t header, const uint8_t* data, size_t length) {
    std::vector<uint8_t> packet = {code, 0, 0};
    if (header != 0) {
        if (header >> 6 == 3) {
            packet.push_back(header);
            for (size_t i = 0; i < 4; ++i) packet.push_back(i < length ? data[i] : 0);
        } else {
            const size_t headerLength = 3 + length;
            packet.push_back(header);
            packet.push_back(static_cast<uint8_t>(headerLength >> 8));
            packet.push_back(static_cast<uint8_t>(headerLength));
            if (length > 0) packet.insert(packet.end(), data, data + length);
        }
    }
    // The OBEX length counts the whole packet including its own 3-byte head.
    packet[1] = static_cast<uint8_t>(packet.size() >> 8);
    packet[2] = static_cast<uint8_t>(packet.size());
    return packet;
}

// Returns to the root with no queued answers and no listing, read or upload running; the caller
// supplies the character set the phone was switched to.
void TSamsungFileEmulator::Reset(TSamsungCharset charset) {
    charset_ = charset;
    folder_.clear();
    queue_.clear();
    listing_.clear();
    listingSent_ = 0;
    listing_active_ = false;
    reading_ = false;
    writing_ = false;
    writeData_.clear();
    writeLength_.reset();
}

// Hands out queued answers one per call in the order they were queued; false when none waits.
bool TSamsungFileEmulator::TakeResponse(std::vector<uint8_t>& out) {
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void TSamsungFileEmulator::Queue(std::vector<uint8_t> packet) { queue_.push_back(std::move(packet)); }

void TSamsungFileEmulator::QueueCode(uint8_t code) { Queue(SamsungResponsePacket(code)); }

// Each request gets exactly one queued answer, or none when the link failed in the middle of a
// read. A request arriving while an answer still waits is dropped without one.
void TSamsungFileEmulator::Request(const uint8_t* packet, size_t length) {
    if (!queue_.empty()) return;   // the client has not read the last answer yet
    // The length in bytes 1-2 must equal the bytes received: 83 00 03 with length 3 passes, while
    // any truncated or padded packet is a BadRequest.
    if (packet == nullptr || length < 3 || ((size_t{packet[1]} << 8) | packet[2]) != length) {
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    switch (packet[0]) {
    case kConnect:
        Connect();
        break;
    case kDisconnect:
        // Ends any transfer locally; the folder stays until the next CONNECT or Reset.
        reading_ = writing_ = listing_active_ = false;
        QueueCode(SamsungResponse_Success);
        break;
    case kSetPath:
        SetPath(packet, length);
        break;
    case kGet:
    case kGetFinal: {
        const THeaders headers(packet, length, 3);
        if (headers.malformed) {
            QueueCode(SamsungResponse_BadRequest);
            break;
        }
        Get(headers);
        break;
    }
    case kPut:
    case kPutFinal:
        Put(packet, length, packet[0] == kPutFinal);
        break;
    case kAbort:
        Abort();
        break;
    default:
        // ACTION and whatever else this phone cannot do: said plainly, so that
        // the client does not take the silence for a broken link.
        DebugOutput("Samsung: request " + std::to_string(packet[0]) + " is not implemented");
        QueueCode(SamsungResponse_NotImplemented);
        break;
    }
}

// A CONNECT starts at the root with nothing running, and the answer is the fixed 7-byte Success
// packet below.
void TSamsungFileEmulator::Connect() {
    folder_.clear();
    reading_ = writing_ = listing_active_ = false;
    writeData_.clear();
    // Version 1.0, no flags, packets of at most 1024 bytes.
    Queue({0xA0, 0x00, 0x07, 0x10, 0x00, 0x04, 0x00});
}

// An empty or missing name steps up or goes to the root, and always succeeds. A name with the
// backup flag is refused, and a name without the no-create flag is Forbidden. Any other name is
// checked with the phone's +FSCI before folder_ changes.
void TSamsungFileEmulator::SetPath(const uint8_t* packet, size_t length) {
    if (length < 5) {
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    const uint8_t flags = packet[3];
    const THeaders headers(packet, length, 5);
    if (headers.malformed) {
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    if (!headers.name || headers.name->empty()) {
        if (flags & kSetPathBackup) {
            // Drops the last component: "Images/Camera" becomes "Images", and "Images" becomes ""
            // (the root).
            const size_t slash = folder_.rfind(u'/');
            folder_.erase(slash == std::u16string::npos ? 0 : slash);
        } else {
            folder_.clear();
        }
        QueueCode(SamsungResponse_Success);
        return;
    }
    if (flags & kSetPathBackup) {
        QueueCode(SamsungResponse_NotFound);
        return;
    }
    if (!(flags & kSetPathNoCreate)) {
        // The phone's file commands cannot make a folder.
        QueueCode(SamsungResponse_Forbidden);
        return;
    }
    // UsableName has queued its own error answer already.
    if (!UsableName(*headers.name)) return;
    const std::u16string candidate = folder_.empty() ? *headers.name : folder_ + u"/" + *headers.name;
    const std::optional<std::string> command = SamsungFolderInfoCommand(candidate, charset_);
    if (!command) {
        QueueCode(SamsungResponse_NotAcceptable);
        return;
    }
    std::string reply;
    // Only a complete reply whose +FSCI counts the path as a folder moves folder_. Silence, ERROR
    // or a file of that name all answer NotFound and leave folder_ as it was.
    const TSamsungReplyState state = Exchange(*command, reply);
    bool isFolder = false;
    if (state == TSamsungReplyState::Done && ParseSamsungFolderInfo(reply, isFolder) && isFolder) {
        folder_ = candidate;
        QueueCode(SamsungResponse_Success);
        return;
    }
    QueueCode(SamsungResponse_NotFound);
}

// The order decides: a Type header starts a listing and drops any read, and a Name starts a read
// and drops any listing. A bare GET continues the listing first, then the read. Only the
// folder-listing type is served.
void TSamsungFileEmulator::Get(const THeaders& headers) {
    if (headers.type) {
        reading_ = false;
        if (SameIgnoringCase(*headers.type, "x-obex/folder-listing")) {
            ListFolder();
        } else {
            QueueCode(SamsungResponse_NotFound);
        }
        return;
    }
    if (headers.name) {
        listing_active_ = false;
        StartRead(*headers.name);
        return;
    }
    if (listing_active_) {
        QueueListingPiece();
        return;
    }
    if (reading_) {
        ContinueRead();
        return;
    }
    QueueCode(SamsungResponse_BadRequest);
}

// Queues the error answer itself when it returns false, so callers only return.
bool TSamsungFileEmulator::UsableName(const std::u16string& name) {
    // One name of the current folder: a separator or a step up would reach elsewhere.
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string::npos) {
        QueueCode(SamsungResponse_BadRequest);
        return false;
    }
    if (!EncodeSamsungText(name, charset_)) {
        DebugOutput("Samsung: the name \"" + Utf16ToUtf8(name) +
                    "\" cannot be written in the phone's character set");
        QueueCode(SamsungResponse_NotAcceptable);
        return false;
    }
    return true;
}

// The read, upload and delete commands take only a name, so the phone's own current folder is set
// to folder_ ("" meaning the root) before each of them. On failure it queues NotFound.
bool TSamsungFileEmulator::EnterCurrentFolder() {
    const std::optional<std::string> command = SamsungChangeFolderCommand(folder_, charset_);
    std::string reply;
    if (!command || Exchange(*command, reply) != TSamsungReplyState::Done) {
        QueueCode(SamsungResponse_NotFound);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Listing

bool TSamsungFileEmulator::ListBlocks(const std::optional<std::string>& command, std::vector<TSamsungEntry>& entries,
                                      uint8_t& code) {
    // Sends one listing command, then "##>" for each block answered #OK#, until a block ends OK,
    // appending the entries of every block. `code` is set only when it returns false.
    if (!command) {
        code = SamsungResponse_NotAcceptable;
        return false;
    }
    std::string reply;
    TSamsungReplyState state = Exchange(*command, reply);
    // An empty folder may be refused outright: nothing to list, not a failure.
    while (state == TSamsungReplyState::Done || state == TSamsungReplyState::More) {
        if (!ParseSamsungListing(reply, charset_, entries)) {
            DebugOutput("Samsung: damaged directory reply: " + Shown(reply));
            code = SamsungResponse_PhoneFailed;
            return false;
        }
        if (state == TSamsungReplyState::Done) return true;
        state = Exchange(SamsungNextBlock, reply);
    }
    // ERROR (Failed) falls through to true with no entries added, which is how an empty folder
    // comes out.
    if (state == TSamsungReplyState::Pending) {
        // Silence or a gone cable in the middle of a directory.
        code = SamsungResponse_PhoneFailed;
        return false;
    }
    return true;
}

// Folders are listed first, then files, into one vector; if either step fails, its code is the
// only answer and no listing is started.
void TSamsungFileEmulator::ListFolder() {
    listing_active_ = false;
    std::vector<TSamsungEntry> entries;
    uint8_t code = 0;
    if (!ListBlocks(SamsungListFoldersCommand(folder_, charset_), entries, code) ||
        !ListBlocks(SamsungListFilesCommand(folder_, charset_), entries, code)) {
        QueueCode(code);
        return;
    }
    // Below the root the text gains the parent-folder entry.
    listing_ = SamsungListingText(entries, !folder_.empty());
    listingSent_ = 0;
    listing_active_ = true;
    QueueListingPiece();
}

// Sends at most SamsungListingPiece bytes per GET: Continue with Body while more remains, Success
// with End-of-Body for the last. With a piece of 1000, a 2500-byte listing goes as 1000, 1000 and
// 500. An empty remainder gives one Success with an empty End-of-Body.
void TSamsungFileEmulator::QueueListingPiece() {
    const size_t piece = std::min(SamsungListingPiece, listing_.size() - listingSent_);
    const bool last = listingSent_ + piece == listing_.size();
    Queue(SamsungResponsePacket(last ? SamsungResponse_Success : SamsungResponse_Continue,
                                last ? kHeaderEndOfBody : kHeaderBody,
                                reinterpret_cast<const uint8_t*>(listing_.data()) + listingSent_, piece));
    listingSent_ += piece;
    if (last) {
        listing_active_ = false;
        listing_.clear();
        listingSent_ = 0;
    }
}

// ---------------------------------------------------------------------------
// Reading

void TSamsungFileEmulator::StartRead(const std::u16string& name) {
    // Cleared first so that any failed start leaves no read running.
    reading_ = false;
    if (!UsableName(name) || !EnterCurrentFolder()) return;
    const std::optional<std::string> command = SamsungReadCommand(name, charset_);
    std::string reply;
    uint32_t size = 0;
    if (!command || Exchange(*command, reply) != TSamsungReplyState::Done) {
        QueueCode(SamsungResponse_NotFound);
        return;
    }
    if (!ParseSamsungReadStart(reply, size)) {
        DebugOutput("Samsung: damaged read reply: " + Shown(reply));
        QueueCode(SamsungResponse_PhoneFailed);
        return;
    }
    // The answer carries only the size, in a Length header: 70000 goes as 00 01 11 70. The data
    // itself comes one phone chunk per following bare GET.
    reading_ = true;
    const uint8_t bigEndian[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                  static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    Queue(SamsungResponsePacket(SamsungResponse_Continue, kHeaderLength, bigEndian, 4));
}

// Asks the phone for the next chunk with "##>" and feeds chunk_ until it leaves Pending. It never
// reads past Wanted(), so no byte of a later reply is taken. Each arrival re-arms the deadline, so
// only silence times out, never a slow but steady file.
TSamsungChunkReader::TState TSamsungFileEmulator::ReadChunk() {
    chunk_.Reset();
    failure_.clear();
    if (!link_.LinkWrite(reinterpret_cast<const uint8_t*>(SamsungNextBlock.data()), SamsungNextBlock.size())) {
        failure_ = "the cable took no command";
        return TSamsungChunkReader::TState::Failed;
    }
    TOBEXClock& clock = link_.LinkClock();
    uint32_t deadline = clock.TickCount() + link_.LinkTimeout();
    uint8_t piece[kReadPiece];
    while (chunk_.State() == TSamsungChunkReader::TState::Pending) {
        const size_t wanted = std::min(chunk_.Wanted(), sizeof piece);
        const int32_t got = link_.LinkRead(piece, wanted);
        if (got < 0) {
            failure_ = "the cable is gone";
            return TSamsungChunkReader::TState::Failed;
        }
        if (got > 0) {
            // Guards against LinkRead reporting more bytes than it was asked for.
            chunk_.Feed(piece, std::min(static_cast<size_t>(got), wanted));
            deadline = clock.TickCount() + link_.LinkTimeout();
            continue;
        }
        if (TimePassed(clock, deadline)) {
            failure_ = "the phone sent no more of the file";
            return TSamsungChunkReader::TState::Failed;
        }
        clock.Sleep(kPollMs);
    }
    // Only a damaged reply leaves chunk_.Failure() set; timeouts and a lost cable leave it empty,
    // which ContinueRead tells apart.
    if (chunk_.State() == TSamsungChunkReader::TState::Failed) failure_ = chunk_.Failure();
    return chunk_.State();
}

// Maps one chunk to one answer: data as Continue with Body, the end as plain Success. Any failure
// ends the read.
void TSamsungFileEmulator::ContinueRead() {
    switch (ReadChunk()) {
    case TSamsungChunkReader::TState::Chunk:
        Queue(SamsungResponsePacket(SamsungResponse_Continue, kHeaderBody, chunk_.Data().data(),
                                    chunk_.Data().size()));
        return;
    case TSamsungChunkReader::TState::End:
        reading_ = false;
        QueueCode(SamsungResponse_Success);
        return;
    default:
        reading_ = false;
        DebugOutput("Samsung: reading the file failed: " + failure_);
        // Silence and a gone cable leave the client without an answer: its
        // receive fails as on any broken link. A damaged reply is the phone's failure.
        if (chunk_.Failure().empty()) return;
        QueueCode(SamsungResponse_PhoneFailed);
        return;
    }
}

// ---------------------------------------------------------------------------
// Writing and deleting

void TSamsungFileEmulator::Put(const uint8_t* packet, size_t length, bool final) {
    // Data is only gathered here; nothing reaches the phone until the final packet, so an abort
    // just drops it.
    const THeaders headers(packet, length, 3);
    if (headers.malformed) {
        writing_ = false;
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    // A final PUT naming a file but bringing no body is a delete.
    if (final && !headers.hasBody && headers.name) {
        writing_ = false;
        DeleteFile(*headers.name);
        return;
    }
    if (headers.name) {
        // A new file; whatever was being collected is dropped.
        writing_ = false;
        writeData_.clear();
        if (!UsableName(*headers.name)) return;
        writing_ = true;
        writeName_ = *headers.name;
        writeLength_ = headers.length;
    } else if (!writing_) {
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    if (headers.hasBody) {
        // The upload may grow to SamsungMaxUpload and, when a Length header came, no further than
        // it: with Length 1000 and 800 bytes held, a 300-byte body makes 1100 and is TooLarge.
        if (writeData_.size() + headers.bodyLength > SamsungMaxUpload ||
            (writeLength_ && writeData_.size() + headers.bodyLength > *writeLength_)) {
            writing_ = false;
            writeData_.clear();
            QueueCode(SamsungResponse_TooLarge);
            return;
        }
        writeData_.insert(writeData_.end(), headers.body, headers.body + headers.bodyLength);
    }
    if (!final) {
        QueueCode(SamsungResponse_Continue);
        return;
    }
    writing_ = false;
    // A declared length must be met exactly once the final packet is in.
    if (writeLength_ && *writeLength_ != writeData_.size()) {
        DebugOutput("Samsung: the upload brought " + std::to_string(writeData_.size()) + " of " +
                    std::to_string(*writeLength_) + " bytes");
        writeData_.clear();
        QueueCode(SamsungResponse_BadRequest);
        return;
    }
    WriteFile();
    writeData_.clear();
}

// The command carries size and CRC-32. The phone answers "##>", then takes 512-byte chunks. 1200
// bytes go as 512, 512 and 176: after each of the first two a "##>" is awaited, after the last a
// final OK.
void TSamsungFileEmulator::WriteFile() {
    if (!EnterCurrentFolder()) return;
    // The CRC of exactly the bytes that go out.
    const uint32_t crc = SamsungCrc32(0, writeData_.data(), writeData_.size());
    const std::optional<std::string> command =
        SamsungWriteCommand(writeName_, static_cast<uint32_t>(writeData_.size()), crc, charset_);
    if (!command) {
        QueueCode(SamsungResponse_NotAcceptable);
        return;
    }
    std::string reply;
    const TSamsungReplyState state = Exchange(*command, reply, SamsungWritePrompt);
    // Exchange also ends Done on a plain OK, so for data the prompt itself must have been seen.
    const bool prompted = reply.find(SamsungWritePrompt) != std::string::npos;
    // An empty file is complete with the command itself.
    if (state != TSamsungReplyState::Done || (!prompted && !writeData_.empty())) {
        QueueCode(SamsungResponse_Forbidden);
        return;
    }
    for (size_t sent = 0; sent < writeData_.size();) {
        const size_t piece = std::min(SamsungWriteChunk, writeData_.size() - sent);
        const std::string_view chunk(reinterpret_cast<const char*>(writeData_.data()) + sent, piece);
        sent += piece;
        // The phone asks for each next chunk; after the last it says whether the
        // file arrived whole.
        if (Exchange(chunk, reply, sent < writeData_.size() ? SamsungNextBlock : std::string_view()) !=
            TSamsungReplyState::Done) {
            DebugOutput("Samsung: the phone refused the upload after " + std::to_string(sent - piece) +
                        " bytes: " + Shown(reply));
            QueueCode(SamsungResponse_BadRequest);
            return;
        }
    }
    QueueCode(SamsungResponse_Success);
}

void TSamsungFileEmulator::DeleteFile(const std::u16string& name) {
    if (!UsableName(name) || !EnterCurrentFolder()) return;
    const std::optional<std::string> command = SamsungDeleteCommand(name, charset_);
    std::string reply;
    // An ERROR, silence or a name that cannot be written all answer Forbidden.
    QueueCode(command && Exchange(*command, reply) == TSamsungReplyState::Done ? SamsungResponse_Success
                                                                                : SamsungResponse_Forbidden);
}

// A listing and an upload are dropped locally; a read running on the phone is stopped with
// "#END>", and the answer is Success only when the phone confirms it with OK.
void TSamsungFileEmulator::Abort() {
    listing_active_ = false;
    listing_.clear();
    if (writing_) {
        // Nothing of the upload has reached the phone yet.
        writing_ = false;
        writeData_.clear();
        QueueCode(SamsungResponse_Success);
        return;
    }
    if (!reading_) {
        QueueCode(SamsungResponse_Success);
        return;
    }
    reading_ = false;
    std::string reply;
    QueueCode(Exchange(SamsungEndTransfer, reply) == TSamsungReplyState::Done ? SamsungResponse_Success
                                                                             : SamsungResponse_BadRequest);
}

// ---------------------------------------------------------------------------

TSamsungReplyState TSamsungFileEmulator::Exchange(std::string_view command, std::string& reply,
                                                  std::string_view expected) {
    // Writes the text and gathers the reply until SamsungReplyState decides. The write failing
    // gives Failed; silence and a lost cable give Pending, each with failure_ set. Each arrival
    // re-arms the deadline.
    reply.clear();
    failure_.clear();
    if (!link_.LinkWrite(reinterpret_cast<const uint8_t*>(command.data()), command.size())) {
        failure_ = "the cable took no command";
        return TSamsungReplyState::Failed;
    }
    TOBEXClock& clock = link_.LinkClock();
    uint32_t deadline = clock.TickCount() + link_.LinkTimeout();
    uint8_t piece[kReadPiece];
    for (;;) {
        // The read size shrinks as the reply grows, so the reply never passes SamsungMaxTextReply.
        const size_t room = SamsungMaxTextReply - reply.size();
        const int32_t got = link_.LinkRead(piece, std::min(sizeof piece, room));
        if (got < 0) {
            failure_ = "the cable is gone";
            return TSamsungReplyState::Pending;
        }
        if (got > 0) {
            reply.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(got));
            deadline = clock.TickCount() + link_.LinkTimeout();
            // The whole reply is judged again after each piece, since a line end may arrive split
            // across reads.
            const TSamsungReplyState state = SamsungReplyState(reply, expected);
            if (state != TSamsungReplyState::Pending) return state;
            // A full buffer with no ending seen is treated as a reply that will not end.
            if (reply.size() >= SamsungMaxTextReply) {
                failure_ = "the reply does not end";
                return TSamsungReplyState::Failed;
            }
            continue;
        }
        if (TimePassed(clock, deadline)) {
            failure_ = "no reply";
            return TSamsungReplyState::Pending;
        }
        clock.Sleep(kPollMs);
    }
}
