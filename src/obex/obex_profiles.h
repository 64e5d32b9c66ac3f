// Byte formats of the application profiles and vendor services spoken besides
// plain file transfer: the application-parameter blocks, the bMessage object of a
// message upload and the WBXML body of Nokia's configuration installation. The
// operations that send them are members of TOBEXClient. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Application parameters (tag, length, value).
// Phonebook Access GETs: vCard 2.1, every attribute.
extern const std::vector<uint8_t> AppParams_VCard;
// Message Access: listing (UTF-8), message GET (UTF-8, attachments on),
// upload (UTF-8, transparent off, retry on).
extern const std::vector<uint8_t> AppParams_MessageListing;
extern const std::vector<uint8_t> AppParams_MessageGet;
extern const std::vector<uint8_t> AppParams_MessageUpload;
// Message status change: StatusIndicator, StatusValue.
std::vector<uint8_t> MessageStatusParams(uint8_t indicator, uint8_t value);

constexpr uint8_t MessageStatus_ReadIndicator = 0;
constexpr uint8_t MessageStatus_DeletedIndicator = 1;

// The longest path a Siemens copy or move can carry: its length goes in one byte
// as a count of UTF-16 bytes.
constexpr size_t SiemensMaxPathChars = 127;

// A message to upload. Name and address are 8-bit texts sent as they are; the
// text is UTF-8. Type is one of the MessageType_ values of the listings.
struct TBMessage {
    std::string RecipientName;
    std::string RecipientAddress;
    uint8_t Type = 0;
    std::string TextUtf8;
    bool Read = true;
};

// The bMessage object of a message upload; empty for a Type outside 0..3 (PushMessage
// refuses an empty object with OBEXResult_InvalidParameter).
std::string BuildBMessage(const TBMessage& message);

// The WBXML body of Nokia's configuration installation for `installPath` (UTF-8).
// False when the path does not fit its one-byte length (more than 254 bytes).
bool BuildNokiaConfigCommand(const std::string& installPathUtf8, std::vector<uint8_t>& body);
