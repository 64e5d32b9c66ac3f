// Listing records and the readers of what phones say about their folders: the
// x-obex/folder-listing of file browsing, the message listing of Message Access,
// the image listing of the imaging services and the vCard listing of Phonebook
// Access; the folders made up locally for Phonebook Access; and the writer that
// produces x-obex/folder-listing text for the transports that emulate a server.
// Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

class TOBEXClient;
class TOBEXStream;

enum TFolderListItemKind : uint8_t {
    fikUnknown = 0,          // an element the reader does not know
    fikParentFolder = 1,
    fikFolder = 2,
    fikFile = 3,
    fikMessage = 4,
    fikPhonebookObject = 5,  // a whole phonebook or call history, such as "pb.vcf"
    fikVCardEntry = 6,       // one entry of a vCard listing
};

// Permission bits of UserPerm, GroupPerm and OtherPerm.
constexpr uint8_t FolderListPerm_Read = 2;
constexpr uint8_t FolderListPerm_Write = 4;
constexpr uint8_t FolderListPerm_Delete = 16;

// Message types and reception states of message records.
constexpr uint8_t MessageType_SmsGsm = 0;
constexpr uint8_t MessageType_SmsCdma = 1;
constexpr uint8_t MessageType_Mms = 2;
constexpr uint8_t MessageType_Email = 3;
constexpr uint8_t ReceptionStatus_Complete = 0;
constexpr uint8_t ReceptionStatus_Fractioned = 1;
constexpr uint8_t ReceptionStatus_Notification = 2;

// Longest texts kept, in UTF-16 code units (a surrogate pair is never split).
constexpr size_t FolderListMaxName = 255;
constexpr size_t FolderListMaxType = 76;
constexpr size_t FolderListMaxLabel = 32;
constexpr size_t FolderListMaxMessageHandle = 16;

// One entry of a listing. A date with wYear 0 is no date.
struct TFolderListItem {
    TFolderListItemKind Kind = fikUnknown;
    int32_t Size = 0;
    int32_t IconIndex = 0;          // the view's icon cache; 0: not looked up yet
    TSystemTime Modified;
    TSystemTime Created;
    TSystemTime Accessed;
    std::u16string Name;
    std::u16string DisplayName;     // contact of a vCard entry; label of a Phonebook Access folder
    std::u16string Handle;          // what to fetch for vCard entries and phonebook objects
    std::u16string Type;            // MIME type, or the view's file-type description
    uint8_t UserPerm = 0;
    uint8_t GroupPerm = 0;
    uint8_t OtherPerm = 0;
    std::optional<uint32_t> RegNo;  // the Sharp register number; none without a "regno" attribute
    std::u16string Label;
    std::u16string MemType;

    // Messages.
    std::u16string MessageHandle;
    uint8_t MessageType = MessageType_SmsGsm;
    TSystemTime MessageDateTime;
    std::u16string Subject;
    std::u16string SenderName;
    std::u16string SenderAddressing;
    std::u16string RecipientName;
    std::u16string RecipientAddressing;
    int32_t AttachmentSize = 0;
    uint8_t ReceptionStatus = ReceptionStatus_Complete;
    bool Text = false;
    bool Priority = false;
    bool Read = false;
    bool Sent = false;
    bool Protected = false;
};

using TFolderListItemArray = std::vector<TFolderListItem>;

// How a reader ended. Whatever the outcome, the records read before it stay.
enum class TListingReadResult : uint8_t {
    Complete = 0,
    BadNumber,   // a number attribute was not a number: the reading stopped at that record
    TooDeep,     // elements nested deeper than ListingMaxDepth: the reading stopped there
    CutShort,    // the text ended before the document did
};

// The nesting a listing may have; real listings have two levels.
constexpr int ListingMaxDepth = 64;

// The readers append one record per direct child of the root element, in listing
// order. `text` is UTF-8 and may end with zero bytes.
TListingReadResult ReadFolderListing(const uint8_t* text, size_t length, TFolderListItemArray& items);
TListingReadResult ReadMessageListing(const uint8_t* text, size_t length, TFolderListItemArray& items);
TListingReadResult ReadImageListing(const uint8_t* text, size_t length, TFolderListItemArray& items);
TListingReadResult ReadVCardListing(const uint8_t* text, size_t length, TFolderListItemArray& items);

// Phonebook Access has no listing object: at the root and in a folder whose path
// ends in "telecom" the listing is made up here. Returns false (and leaves `items`
// alone) in any other folder, where the phone's vCard listing is read instead.
bool PhonebookVirtualFolders(const std::u16string& currentPath, TFolderListItemArray& items);

// The listing request the client's service and current folder call for: the object
// type, the application parameters it needs and the reader of the answer.
struct TListingRequest {
    std::string type;
    std::vector<uint8_t> appParameters;
    TListingReadResult (*reader)(const uint8_t* text, size_t length, TFolderListItemArray& items);
};
TListingRequest ListingRequestFor(const TOBEXClient& client);

// The phone's own text of that listing into `stream`, at most OBEXListingLimit
// bytes; the GET's response code.
OBEXResult GetFolderListingText(TOBEXClient& client, TOBEXStream& stream);

// Lists the client's current folder into `items`, which it empties first. The
// result is the GET's response code (0xA0 also when the text was read only in
// part), OBEXResult_ListingUnparsable when the listing nests too deep (the records
// read before stay), or 0xA0 for the made-up Phonebook Access folders.
OBEXResult GetFolderListing(TOBEXClient& client, TFolderListItemArray& items);

// Writes x-obex/folder-listing text (UTF-8, lines ended by CR LF) for the parent
// folder, folder and file records and returns its length in bytes. Names are
// escaped so that the text reads back through ReadFolderListing whatever they hold.
size_t WriteFolderListing(const TFolderListItemArray& items, std::string& text);

// One row of the capability or device-information dialog: a name, a value and the
// rows below it.
struct TPropertyNode {
    std::u16string Name;
    std::u16string Value;
    std::vector<TPropertyNode> Children;
};

// The capability object as a tree: one node per element (its attributes as child
// nodes, then its child elements), the value of an element being its last text,
// CDATA or comment. Appends to `roots`; bounded in nesting like the listings.
TListingReadResult ReadCapabilityTree(const uint8_t* text, size_t length,
                                      std::vector<TPropertyNode>& roots);

// The device information text ("telecom/devinfo.txt"): a line holding ":" starts a
// node named by what comes before the first ":" with the rest as its value; a line
// without one is trimmed and added to the last node's value; lines before the
// first node are dropped. Appends to `roots`.
void ReadDeviceInfoTree(const uint8_t* text, size_t length, std::vector<TPropertyNode>& roots);
