// LG's file protocol on the cable: byte-stuffed link frames carrying numbered
// messages with UTF-16 paths. The codec only: stuffing, frame cutting, the
// request builders and the reply readers. Every reader checks each offset, count
// and length against the message it was given and refuses what points past it.
// Portable; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t LGFrameStart = 0xFF;
constexpr uint8_t LGFrameEnd = 0x7E;
constexpr uint8_t LGEscape = 0x7D;
// Stuffed bytes the phone takes in one frame; it answers FF 7E before the next.
constexpr size_t LGFrameChunk = 635;
constexpr size_t LGHeaderSize = 8;
// The length field is 16 bits: no message is longer.
constexpr size_t LGMaxMessage = 65535;
// The longest frame a well-behaved phone can send: a whole message, every byte
// escaped, between its start and end bytes. Longer is noise, never a reply.
constexpr size_t LGMaxStuffedFrame = 2 * LGMaxMessage + 2;
// A text field's count byte holds characters plus one: 254 characters at most.
constexpr size_t LGMaxTextCharacters = 254;

constexpr uint8_t LGGroupSession = 0x00;
constexpr uint8_t LGGroupFile = 0x20;

// Commands; a reply sets 0x40, a final reply 0x80 as well.
constexpr uint8_t LGCmd_Connect = 0x81;
constexpr uint8_t LGCmd_Disconnect = 0x82;   // session group
constexpr uint8_t LGCmd_ListRoot = 0x82;     // file group
constexpr uint8_t LGCmd_ListFolder = 0x83;
constexpr uint8_t LGCmd_EntryInfo = 0x84;
constexpr uint8_t LGCmd_WriteMore = 0x05;
constexpr uint8_t LGCmd_WriteLast = 0x85;
constexpr uint8_t LGCmd_ReadFile = 0x86;
constexpr uint8_t LGCmd_Abort = 0x87;
constexpr uint8_t LGCmd_CloseListing = 0x88;
constexpr uint8_t LGCmd_Delete = 0x89;
constexpr uint8_t LGCmd_CreateFolder = 0x8B;
constexpr uint8_t LGCmd_ReadNext = 0xA0;

constexpr uint8_t LGReply_Connect = 0xC1;
constexpr uint8_t LGReply_ListRoot = 0xC2;
constexpr uint8_t LGReply_ListLast = 0xC3;
constexpr uint8_t LGReply_ListMore = 0x43;
constexpr uint8_t LGReply_EntryInfo = 0xC4;
constexpr uint8_t LGReply_Write = 0xC5;
constexpr uint8_t LGReply_ReadMore = 0x46;
constexpr uint8_t LGReply_ReadLast = 0xC6;
constexpr uint8_t LGReply_Abort = 0xC7;
constexpr uint8_t LGReply_CloseListing = 0xC8;
constexpr uint8_t LGReply_Delete = 0xC9;
constexpr uint8_t LGReply_CreateFolder = 0xCB;

// Storage byte of a folder listing request.
constexpr uint8_t LGStorageMemoryCard = 0xB9;
constexpr uint8_t LGStoragePhone = 0x22;

// ---- link frames -------------------------------------------------------------

// 7D -> 7D 5D, 7E -> 7D 5E, FF -> 7D DF; every other byte as it is.
std::vector<uint8_t> LGStuff(const uint8_t* data, size_t length);
// The stuffed bytes cut into frames (FF, at most LGFrameChunk stuffed bytes, 7E).
// An escape pair is never cut in two: a chunk whose last byte would be 7D ends
// one byte earlier, since the phone unstuffs every frame on its own.
std::vector<std::vector<uint8_t>> LGSplitFrames(const std::vector<uint8_t>& stuffed);
// A whole frame (FF ... 7E) back to message bytes, appended to `out`. False for
// a frame that does not begin with FF or end with 7E, holds a bare FF or 7E
// inside, or an escape that is cut off or escapes a byte that never needs it.
bool LGUnstuffFrame(const uint8_t* frame, size_t length, std::vector<uint8_t>& out);

// ---- messages ------------------------------------------------------------------

// A text field: count byte (characters + 1), UTF-16LE, 00 00. False (nothing
// appended) for a text of more than LGMaxTextCharacters characters: its count
// would wrap the byte.
bool LGAppendText(std::vector<uint8_t>& fields, const std::u16string& text);
void LGAppendUInt32(std::vector<uint8_t>& fields, uint32_t value);

// FF, group, command, number (LE), 0, total length (LE), fields. Empty when the
// message would pass LGMaxMessage.
std::vector<uint8_t> LGMessage(uint8_t group, uint8_t command, uint16_t number, const std::vector<uint8_t>& fields);

// The requests. Those with texts return false (and leave `message` empty) when a
// text is too long for its count byte or the message too long for its length field.
void LGConnectRequest(uint16_t number, std::vector<uint8_t>& message);
void LGDisconnectRequest(uint16_t number, std::vector<uint8_t>& message);
void LGListRootRequest(uint16_t number, std::vector<uint8_t>& message);
bool LGListFolderRequest(uint16_t number, uint16_t received, const std::u16string& path, std::vector<uint8_t>& message);
bool LGEntryInfoRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                        std::vector<uint8_t>& message);
bool LGReadFileRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                       std::vector<uint8_t>& message);
bool LGReadNextRequest(uint16_t number, const std::u16string& path, const std::u16string& name, uint32_t fileLength,
                       uint32_t position, uint32_t counter, std::vector<uint8_t>& message);
bool LGWriteRequest(uint16_t number, bool last, const std::u16string& path, const std::u16string& name,
                    uint32_t fileLength, uint32_t position, uint32_t counter, const uint8_t* data, size_t length,
                    std::vector<uint8_t>& message);
bool LGAbortRequest(uint16_t number, bool reading, const std::u16string& path, const std::u16string& name,
                    std::vector<uint8_t>& message);
bool LGCloseListingRequest(uint16_t number, const std::u16string& path, std::vector<uint8_t>& message);
bool LGDeleteRequest(uint16_t number, const std::u16string& path, const std::u16string& name,
                     std::vector<uint8_t>& message);
// The count byte counts the folder's characters and the name's, plus one; the
// "/" between them travels uncounted.
bool LGCreateFolderRequest(uint16_t number, const std::u16string& folder, const std::u16string& name,
                           std::vector<uint8_t>& message);

// ---- replies -------------------------------------------------------------------

struct TLGReplyHead {
    uint8_t group = 0;
    uint8_t command = 0;
    uint16_t number = 0;
    uint16_t length = 0;   // the message's own length field
};
// The fixed head of a message of `size` bytes: FF first, at least the head, and
// a length field equal to the size. False otherwise.
bool LGReadHead(const uint8_t* message, size_t size, TLGReplyHead& head);

struct TLGEntry {
    std::u16string name;
    bool folder = false;
    // Root categories: the accepted extensions as the phone lists them ("jpg", "*").
    std::vector<std::u16string> extensions;
};
// The entries of a listing reply (C2 root, 43 or C3 folder), appended. False when
// the reply is not one, its data length or offset points past the message, or
// its data is not whole UTF-16 characters.
bool LGReadListing(const uint8_t* message, size_t size, std::vector<TLGEntry>& entries);

struct TLGTime {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
struct TLGEntryInfo {
    TLGTime modified, created, accessed;
    uint32_t size = 0;
};
// A C4 reply; false when it is shorter than its fields.
bool LGReadEntryInfo(const uint8_t* message, size_t size, TLGEntryInfo& info);

struct TLGReadReply {
    uint32_t fileLength = 0;
    size_t dataOffset = 0;   // where the file's data begins within the message
    size_t dataLength = 0;
};
// A 46 or C6 reply: path and name fields, three 32-bit values, the data up to
// the message's end. False when a field's count points past the message.
bool LGReadData(const uint8_t* message, size_t size, TLGReadReply& reply);

// The extension an upload check compares: the text after the last "." of a name
// whose last ".", "\" or ":" is a "."; empty otherwise.
std::u16string LGExtensionOf(const std::u16string& name);
