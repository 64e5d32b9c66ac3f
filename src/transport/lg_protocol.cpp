// LG's file protocol: frames, requests and replies.
#include "transport/lg_protocol.h"

#include <algorithm>

namespace {

// The three bytes that may never travel raw inside a frame; unstuffing also refuses an escape pair
// whose plain byte is not one of them, so each message has a single stuffed form.
bool NeedsEscape(uint8_t b) { return b == LGEscape || b == LGFrameEnd || b == LGFrameStart; }

// Little-endian; callers must have checked that both bytes lie inside the message.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Code units only, with no count byte and no terminating zero.
void AppendUtf16(std::vector<uint8_t>& out, const std::u16string& text) {
    for (const char16_t c : text) AppendU16(out, static_cast<uint16_t>(c));
}

// An oversized field list makes LGMessage return empty, so this returns false with `message`
// empty.
bool Finish(uint8_t group, uint8_t command, uint16_t number, const std::vector<uint8_t>& fields,
            std::vector<uint8_t>& message) {
    message = LGMessage(group, command, number, fields);
    return !message.empty();
}

// Path and name: the fields most requests begin with.
bool PathAndName(std::vector<uint8_t>& fields, const std::u16string& path, const std::u16string& name) {
    return LGAppendText(fields, path) && LGAppendText(fields, name);
}

// A little-endian year, then month, day, hour, minute and second: seven bytes in all.
TLGTime ReadTime(const uint8_t* p) {
    TLGTime t;
    t.year = ReadU16(p);
    t.month = p[2];
    t.day = p[3];
    t.hour = p[4];
    t.minute = p[5];
    t.second = p[6];
    return t;
}

// Skips a text field at `offset`: its count byte and count UTF-16 characters.
bool SkipText(const uint8_t* message, size_t size, size_t& offset) {
    if (offset >= size) return false;
    // The count byte holds characters plus one, so count times two covers the text and its
    // two-byte zero: count 3 for "ab" spans 61 00 62 00 00 00.
    const size_t bytes = static_cast<size_t>(message[offset]) * 2;
    // Written as a subtraction, which cannot underflow after the check above, so a large count
    // cannot wrap `offset` past the end.
    if (bytes > size - offset - 1) return false;
    offset += 1 + bytes;
    return true;
}

}  // namespace

std::vector<uint8_t> LGStuff(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    out.reserve(length + length / 8 + 2);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (NeedsEscape(b)) {
            out.push_back(LGEscape);
            // XOR 0x20 turns 7D, 7E and FF into 5D, 5E and DF, none of which needs escaping, and
            // applying it again restores the byte.
            out.push_back(static_cast<uint8_t>(b ^ 0x20));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

std::vector<std::vector<uint8_t>> LGSplitFrames(const std::vector<uint8_t>& stuffed) {
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    // A do-while, so an empty input still yields one frame, FF 7E.
    do {
        // The `take > 1` in the cut rule below keeps at least one byte per frame, so the loop
        // always advances. Example: 640 stuffed bytes with a 7D at index 634 give take 635, cut to
        // 634; the second frame then starts with the whole 7D pair.
        size_t take = std::min(LGFrameChunk, stuffed.size() - at);
        // Keep an escape with the byte it escapes. Inside stuffed bytes 7D only
        // ever leads a pair (7D itself travels as 7D 5D), so a 7D at the cut is
        // always the first of one.
        if (at + take < stuffed.size() && take > 1 && stuffed[at + take - 1] == LGEscape) --take;
        std::vector<uint8_t> frame;
        frame.reserve(take + 2);
        frame.push_back(LGFrameStart);
        frame.insert(frame.end(), stuffed.begin() + static_cast<std::ptrdiff_t>(at),
                     stuffed.begin() + static_cast<std::ptrdiff_t>(at + take));
        frame.push_back(LGFrameEnd);
        frames.push_back(std::move(frame));
        at += take;
    } while (at < stuffed.size());
    return frames;
}

// Bytes are appended without clearing `out`, so the frames of one message can be unstuffed in turn
// into one buffer; bytes appended before a refusal stay in `out`.
bool LGUnstuffFrame(const uint8_t* frame, size_t length, std::vector<uint8_t>& out) {
    if (frame == nullptr || length < 2 || frame[0] != LGFrameStart || frame[length - 1] != LGFrameEnd) return false;
    for (size_t i = 1; i + 1 < length; ++i) {
        const uint8_t b = frame[i];
        if (b == LGFrameStart || b == LGFrameEnd) return false;
        if (b != LGEscape) {
            out.push_back(b);
            continue;
        }
        if (i + 2 >= length) return false;   // the escape is the frame's last byte
        const uint8_t plain = static_cast<uint8_t>(frame[++i] ^ 0x20);
        // Refuses pairs such as 7D 41, which LGStuff never produces.
        if (!NeedsEscape(plain)) return false;
        out.push_back(plain);
    }
    return true;
}

bool LGAppendText(std::vector<uint8_t>& fields, const std::u16string& text) {
    if (text.size() > LGMaxTextCharacters) return false;
    // For example, u"abc" appends 04, then 61 00 62 00 63 00, then 00 00.
    fields.push_back(static_cast<uint8_t>(text.size() + 1));
    AppendUtf16(fields, text);
    AppendU16(fields, 0);
    return true;
}

void LGAppendUInt32(std::vector<uint8_t>& fields, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) fields.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

std::vector<uint8_t> LGMessage(uint8_t group, uint8_t command, uint16_t number, const std::vector<uint8_t>& fields) {
    // Keeps the header plus fields within 65535, so the 16-bit total below cannot wrap.
    if (fields.size() > LGMaxMessage - LGHeaderSize) return {};
    const auto total = static_cast<uint16_t>(LGHeaderSize + fields.size());
    // The message itself opens with FF; stuffing turns that byte into 7D DF, so inside a frame it
    // never looks like a frame start, and LGReadHead expects it back after unstuffing.
    std::vector<uint8_t> message = {LGFrameStart, group, command};
    AppendU16(message, number);
    message.push_back(0);
    AppendU16(message, total);
    message.insert(message.end(), fields.begin(), fields.end());
    return message;
}

void LGConnectRequest(uint16_t number, std::vector<uint8_t>& message) {
    static const char kGreeting[] = "easyman";
    // sizeof counts the string's terminating zero, so the fields are eight bytes and the whole
    // message sixteen.
    std::vector<uint8_t> fields(kGreeting, kGreeting + sizeof kGreeting);   // with its zero byte
    message = LGMessage(LGGroupSession, LGCmd_Connect, number, fields);
}

void LGDisconnectRequest(uint16_t number, std::vector<uint8_t>& message) {
    message = LGMessage(LGGroupSession, LGCmd_Disconnect, number, {0});
}

void LGListRootRequest(uint16_t number, std::vector<uint8_t>& message) {
    message = LGMessage(LGGroupFile, LGCmd_ListRoot, number, {});
}

bool LGListFolderRequest(uint16_t number, uint16_t received, const std::u16string& path, std::vector<uint8_t>& message) {
    // Cleared first because LGAppendText can fail before Finish runs.
    message.clear();
    std::vector<uint8_t> fields;
    AppendU16(fields, received);
    static const std::u16string kCard = u"My Memory card";
    // A path that begins with "My Memory card" selects the card and any other path selects the
    // phone: u"My Memory card/Images" gives B9, u"Images" gives 22, and a path shorter than the
    // prefix compares unequal.
    fields.push_back(path.compare(0, kCard.size(), kCard) == 0 ? LGStorageMemoryCard : LGStoragePhone);
    fields.push_back(0);
    return LGAppendText(fields, path) && Finish(LGGroupFile, LGCmd_ListFolder, number, fields, message);
}

bool LGEntryInfoRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                        std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    return PathAndName(fields, path, name) && Finish(LGGroupFile, LGCmd_EntryInfo, number, fields, message);
}

bool LGReadFileRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                       std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    return PathAndName(fields, path, name) && Finish(LGGroupFile, LGCmd_ReadFile, number, fields, message);
}

bool LGReadNextRequest(uint16_t number, const std::u16string& path, const std::u16string& name, uint32_t fileLength,
                       uint32_t position, uint32_t counter, std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    if (!PathAndName(fields, path, name)) return false;
    LGAppendUInt32(fields, fileLength);
    LGAppendUInt32(fields, position);
    LGAppendUInt32(fields, counter);
    return Finish(LGGroupFile, LGCmd_ReadNext, number, fields, message);
}

bool LGWriteRequest(uint16_t number, bool last, const std::u16string& path, const std::u16string& name,
                    uint32_t fileLength, uint32_t position, uint32_t counter, const uint8_t* data, size_t length,
                    std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    if (!PathAndName(fields, path, name)) return false;
    LGAppendUInt32(fields, fileLength);
    LGAppendUInt32(fields, position);
    LGAppendUInt32(fields, counter);
    // Checked before the copy, so at most 64 KiB are inserted; Finish still refuses a message
    // whose texts push it past LGMaxMessage. With a length of 0 nothing is copied, so `data` is
    // not read.
    if (length > LGMaxMessage) return false;
    if (length > 0) fields.insert(fields.end(), data, data + length);
    return Finish(LGGroupFile, last ? LGCmd_WriteLast : LGCmd_WriteMore, number, fields, message);
}

bool LGAbortRequest(uint16_t number, bool reading, const std::u16string& path, const std::u16string& name,
                    std::vector<uint8_t>& message) {
    message.clear();
    // The first field is 2 when `reading` is set and 1 otherwise, ahead of the path and name.
    std::vector<uint8_t> fields = {static_cast<uint8_t>(reading ? 2 : 1)};
    return PathAndName(fields, path, name) && Finish(LGGroupFile, LGCmd_Abort, number, fields, message);
}

bool LGCloseListingRequest(uint16_t number, const std::u16string& path, std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    return LGAppendText(fields, path) && Finish(LGGroupFile, LGCmd_CloseListing, number, fields, message);
}

bool LGDeleteRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                     std::vector<uint8_t>& message) {
    message.clear();
    std::vector<uint8_t> fields;
    return PathAndName(fields, path, name) && Finish(LGGroupFile, LGCmd_Delete, number, fields, message);
}

bool LGCreateFolderRequest(uint16_t number, const std::u16string& folder, const std::u16string& name,
                           std::vector<uint8_t>& message) {
    message.clear();
    // Example: folder u"Images" and name u"New" give a count of 10, while eleven code units follow
    // before the zero, the slash being the uncounted one.
    const size_t counted = folder.size() + name.size();
    if (counted > LGMaxTextCharacters) return false;
    std::vector<uint8_t> fields = {static_cast<uint8_t>(counted + 1)};
    AppendUtf16(fields, folder);
    AppendU16(fields, u'/');
    AppendUtf16(fields, name);
    AppendU16(fields, 0);
    return Finish(LGGroupFile, LGCmd_CreateFolder, number, fields, message);
}

bool LGReadHead(const uint8_t* message, size_t size, TLGReplyHead& head) {
    if (message == nullptr || size < LGHeaderSize || message[0] != LGFrameStart) return false;
    head.group = message[1];
    head.command = message[2];
    head.number = ReadU16(message + 3);
    head.length = ReadU16(message + 6);
    // Requiring the length field to equal `size` means the caller must pass exactly one whole
    // message; byte 5 is not read.
    return head.length == size;
}

bool LGReadListing(const uint8_t* message, size_t size, std::vector<TLGEntry>& entries) {
    TLGReplyHead head;
    if (!LGReadHead(message, size, head)) return false;
    const bool root = head.command == LGReply_ListRoot;
    if (!root && head.command != LGReply_ListLast && head.command != LGReply_ListMore) return false;
    // Root replies keep their data length at byte 9 and their data at byte 11, folder replies at
    // 15 and 17; the bytes between the head and these offsets are skipped.
    const size_t lengthAt = root ? 9 : 15;
    const size_t dataAt = root ? 11 : 17;
    // The data offset is two past the length offset, so this check also proves the length field
    // lies inside the message.
    if (size < dataAt) return false;
    const size_t dataLength = ReadU16(message + lengthAt);
    if (dataLength > size - dataAt || dataLength % 2 != 0) return false;

    const uint8_t* data = message + dataAt;
    const size_t count = dataLength / 2;
    size_t i = 0;
    while (i < count) {
        TLGEntry entry;
        entry.folder = root;
        // An entry ends at a zero or ":"; a ">" marks it as a folder and the character after it is
        // dropped. Root entries count as folders from the start.
        while (i < count) {
            const char16_t c = static_cast<char16_t>(ReadU16(data + 2 * i));
            ++i;
            if (c == 0 || c == u':') break;
            if (c == u'>') {
                entry.folder = true;
                ++i;   // the marker's companion character
                continue;
            }
            entry.name.push_back(c);
        }
        // Example: data "Photos:|jpg,gif/" gives the name "Photos", ended by the ":", then rest
        // "|jpg,gif" and the extensions "jpg" and "gif".
        if (root && i < count) {
            // ":|jpg,gif/" or "|*/": the extensions follow the first "|", up to
            // and including the next "/" or 0000.
            std::u16string rest;
            while (i < count) {
                const char16_t c = static_cast<char16_t>(ReadU16(data + 2 * i));
                ++i;
                if (c == u'/' || c == 0) break;
                rest.push_back(c);
            }
            const size_t bar = rest.find(u'|');
            if (bar != std::u16string::npos) {
                std::u16string list = rest.substr(bar + 1);
                size_t from = 0;
                // Runs one step past the last comma so the final piece is taken; empty pieces,
                // such as one after a trailing comma, are skipped.
                while (from <= list.size()) {
                    size_t comma = list.find(u',', from);
                    if (comma == std::u16string::npos) comma = list.size();
                    if (comma > from) entry.extensions.push_back(list.substr(from, comma - from));
                    from = comma + 1;
                }
            }
        }
        // Empty names, as from two separators in a row or trailing zeros, add no entry; entries
        // are appended to whatever `entries` already holds.
        if (!entry.name.empty()) entries.push_back(std::move(entry));
    }
    return true;
}

bool LGReadEntryInfo(const uint8_t* message, size_t size, TLGEntryInfo& info) {
    TLGReplyHead head;
    // Byte 37 is where the size field at 33 ends; the three times sit at 9, 17 and 25.
    if (!LGReadHead(message, size, head) || head.command != LGReply_EntryInfo || size < 37) return false;
    info.modified = ReadTime(message + 9);
    info.created = ReadTime(message + 17);
    info.accessed = ReadTime(message + 25);
    info.size = ReadU32(message + 33);
    return true;
}

bool LGReadData(const uint8_t* message, size_t size, TLGReadReply& reply) {
    TLGReplyHead head;
    if (!LGReadHead(message, size, head)) return false;
    if (head.command != LGReply_ReadMore && head.command != LGReply_ReadLast) return false;
    size_t offset = 9;
    if (!SkipText(message, size, offset) || !SkipText(message, size, offset)) return false;
    // SkipText keeps `offset` at most `size`, so the subtraction cannot wrap; of the twelve bytes
    // only the first four, the file length, are read.
    if (size - offset < 12) return false;
    reply.fileLength = ReadU32(message + offset);
    reply.dataOffset = offset + 12;
    reply.dataLength = size - reply.dataOffset;
    return true;
}

std::u16string LGExtensionOf(const std::u16string& name) {
    // Only the last of ".", "\" and ":" counts: u"photo.JPG" gives u"JPG", u"a.b\c" gives empty,
    // u"name." gives empty, and the case is kept.
    const size_t last = name.find_last_of(u".\\:");
    if (last == std::u16string::npos || name[last] != u'.') return {};
    return name.substr(last + 1);
}
