/*
 * Turns the XML listings a phone sends into TFolderListItem records, writes records back out as
 * folder-listing XML, and reads capability XML and colon-separated device information into
 * TPropertyNode trees. All four listing kinds share ReadListing, which is driven by a
 * TListingFormat naming the root element, a function from element name to item kind, and an
 * attribute handler. GetFolderListing ties this to the client. ListingRequestFor picks the object
 * type, parameters and reader from the service and current path, GetFolderListingText fetches the
 * text into a memory stream, and the chosen reader fills the array. Phonebook connections may be
 * answered from a fixed virtual tree instead.
 */
#include "obex/folder_listing.h"

#include <algorithm>
#include <climits>

#include "common/debug_output.h"
#include "common/obex_stream.h"
#include "obex/obex_client.h"
#include "obex/obex_local_time.h"
#include "obex/obex_packet.h"
#include "obex/obex_profiles.h"
#include "obex/xml_pull_scanner.h"

namespace {

bool IsSpace16(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Keeps at most `max` code units without splitting a surrogate pair.
std::u16string Cut(const std::u16string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t n = max;
    // If the last kept unit would be a high surrogate, it is dropped as well. For example, max 3
    // with a pair at units 2 and 3 keeps only 2 units.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return text.substr(0, n);
}

// Saturates to the int32_t range: 3000000000 becomes 2147483647 and -3000000000 becomes
// -2147483648.
int32_t Clamp(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Signed decimal, surrounding spaces allowed. Always decimal: obexftp read sizes
// with %i, which takes "0755" for octal. An object of 2 GiB or more is shown as
// 2,147,483,647 bytes rather than ending the listing there.
bool ParseDecimal(const std::u16string& text, int32_t& out) {
    size_t i = 0;
    size_t end = text.size();
    while (i < end && IsSpace16(text[i])) ++i;
    while (end > i && IsSpace16(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == end) return false;
    int64_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        // Once the value passes INT32_MAX it stops growing, so the int64_t cannot overflow however
        // many digits follow, and Clamp then pins it. For example, " +42 " gives 42 and "0755"
        // gives 755, while "12a" and a lone "-" fail.
        if (value <= INT32_MAX) value = value * 10 + (text[i] - u'0');
    }
    out = Clamp(negative ? -value : value);
    return true;
}

// "regno": the leading digits; a value with none leaves the record without one.
// A number past 32 bits is held at the largest one.
void ParseLeadingDigits(const std::u16string& text, std::optional<uint32_t>& out) {
    // out is assigned only when at least one leading digit was read, so "17;x" gives 17 while
    // "x17" leaves out as it was. The value stops growing past UINT32_MAX, so the uint64_t cannot
    // overflow.
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (value <= UINT32_MAX) value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
    if (i > 0) out = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

// A date ending in "Z" is UTC and is kept as local time like every other date.
TSystemTime ParseDate(const std::u16string& text) { return LocalTimeFromObexText(Utf16ToUtf8(text)); }

// Each of r, w and d, in either case, sets its bit, and other characters are ignored. Order and
// repeats do not matter, so "RWD" and "dwr" give the same three bits.
uint8_t ParsePermissions(const std::u16string& text) {
    uint8_t bits = 0;
    for (char16_t c : text) {
        if (c == u'r' || c == u'R') bits |= FolderListPerm_Read;
        if (c == u'w' || c == u'W') bits |= FolderListPerm_Write;
        if (c == u'd' || c == u'D') bits |= FolderListPerm_Delete;
    }
    return bits;
}

// The comparison ignores ASCII case, and anything else, including an empty value, gives false.
bool IsYes(const std::u16string& text) { return EqualsIgnoringAsciiCase(text, u"yes"); }

// An attribute handler gets the lower-cased attribute name; false ends the reading.
using TAttributeHandler = bool (*)(TFolderListItem&, const std::u16string&, const std::u16string&);

struct TListingFormat {
    std::u16string_view root;
    TFolderListItemKind (*kindOf)(const std::u16string& element);
    TAttributeHandler attribute;
    bool attributesOfEveryElement;   // false: only of records whose kind is known
};

TFolderListItemKind FolderKind(const std::u16string& element) {
    if (element == u"parent-folder") return fikParentFolder;
    if (element == u"folder") return fikFolder;
    if (element == u"file") return fikFile;
    return fikUnknown;
}

// Only a size that is not a decimal number returns false. Unknown attributes are ignored, and text
// fields are cut to their FolderListMax limits.
bool FolderAttribute(TFolderListItem& item, const std::u16string& name, const std::u16string& value) {
    if (name == u"name") {
        item.Name = Cut(value, FolderListMaxName);
    } else if (name == u"size") {
        return ParseDecimal(value, item.Size);
    } else if (name == u"type") {
        item.Type = Cut(value, FolderListMaxType);
    } else if (name == u"created") {
        item.Created = ParseDate(value);
    } else if (name == u"modified") {
        item.Modified = ParseDate(value);
    } else if (name == u"accessed") {
        item.Accessed = ParseDate(value);
    } else if (name == u"regno") {
        ParseLeadingDigits(value, item.RegNo);
    } else if (name == u"user-perm") {
        item.UserPerm = ParsePermissions(value);
    } else if (name == u"group-perm") {
        item.GroupPerm = ParsePermissions(value);
    } else if (name == u"other-perm") {
        item.OtherPerm = ParsePermissions(value);
    } else if (name == u"label") {
        item.Label = Cut(value, FolderListMaxLabel);
    } else if (name == u"mem-type") {
        item.MemType = Cut(value, FolderListMaxLabel);
    }
    return true;
}

TFolderListItemKind MessageKind(const std::u16string& element) {
    return element == u"msg" ? fikMessage : fikUnknown;
}

// Only size and attachment_size can fail; every other attribute is stored, cut to its limit, or
// ignored when unknown.
bool MessageAttribute(TFolderListItem& item, const std::u16string& name, const std::u16string& value) {
    if (name == u"handle") {
        item.MessageHandle = Cut(value, FolderListMaxMessageHandle);
    } else if (name == u"subject") {
        item.Subject = Cut(value, FolderListMaxName);
    } else if (name == u"datetime") {
        item.MessageDateTime = ParseDate(value);
    } else if (name == u"sender_name") {
        item.SenderName = Cut(value, FolderListMaxName);
    } else if (name == u"sender_addressing") {
        item.SenderAddressing = Cut(value, FolderListMaxName);
    } else if (name == u"recipient_name") {
        item.RecipientName = Cut(value, FolderListMaxName);
    } else if (name == u"recipient_addressing") {
        item.RecipientAddressing = Cut(value, FolderListMaxName);
    } else if (name == u"size") {
        return ParseDecimal(value, item.Size);
    } else if (name == u"attachment_size") {
        return ParseDecimal(value, item.AttachmentSize);
    } else if (name == u"type") {
        struct TType { const char16_t* text; uint8_t value; };
        static constexpr TType kTypes[] = {
            {u"EMAIL", MessageType_Email}, {u"SMS_GSM", MessageType_SmsGsm},
            {u"SMS_CDMA", MessageType_SmsCdma}, {u"MMS", MessageType_Mms},
        };
        // An unrecognised type leaves MessageType as it was, and the match ignores case.
        for (const TType& t : kTypes)
            if (EqualsIgnoringAsciiCase(value, t.text)) item.MessageType = t.value;
    } else if (name == u"reception_status") {
        // Anything else, such as the "(null)" some phones send, leaves it complete.
        if (EqualsIgnoringAsciiCase(value, u"complete")) item.ReceptionStatus = ReceptionStatus_Complete;
        if (EqualsIgnoringAsciiCase(value, u"fractioned")) item.ReceptionStatus = ReceptionStatus_Fractioned;
        if (EqualsIgnoringAsciiCase(value, u"notification")) item.ReceptionStatus = ReceptionStatus_Notification;
    } else if (name == u"text") {
        item.Text = IsYes(value);
    } else if (name == u"read") {
        item.Read = IsYes(value);
    } else if (name == u"sent") {
        item.Sent = IsYes(value);
    } else if (name == u"protected") {
        item.Protected = IsYes(value);
    } else if (name == u"priority") {
        item.Priority = IsYes(value);
    }
    return true;
}

TFolderListItemKind ImageKind(const std::u16string& element) {
    return element == u"image" ? fikFile : fikUnknown;
}

bool ImageAttribute(TFolderListItem& item, const std::u16string& name, const std::u16string& value) {
    // The image is shown and fetched by its handle.
    if (name == u"handle") item.Name = Cut(value, FolderListMaxName);
    else if (name == u"created") item.Created = ParseDate(value);
    else if (name == u"modified") item.Modified = ParseDate(value);
    return true;
}

TFolderListItemKind VCardKind(const std::u16string& element) {
    return element == u"card" ? fikVCardEntry : fikUnknown;
}

bool VCardAttribute(TFolderListItem& item, const std::u16string& name, const std::u16string& value) {
    if (name == u"handle") item.Handle = Cut(value, FolderListMaxName);
    else if (name == u"name") item.DisplayName = Cut(value, FolderListMaxName);
    return true;
}

// Every reader: one record per start or empty-element tag that is a direct child
// of the root element; anything nested deeper is skipped. Iterative, and the
// nesting is bounded, because the text comes from the phone.
TListingReadResult ReadListing(const TListingFormat& format, const uint8_t* text, size_t length,
                               TFolderListItemArray& items) {
    TXmlPullScanner scanner;
    scanner.LoadFromBuffer(text, length);
    scanner.StartScan(true);
    int depth = 0;            // elements open
    bool inRoot = false;      // the open top-level element is the format's root
    while (scanner.Scan()) {
        const TXmlPartKind part = scanner.PartKind();
        // An end tag closes one level, and the guard keeps a stray end tag at the top from driving
        // depth below zero.
        if (part == TXmlPartKind::EndTag) {
            if (depth > 0) --depth;
            continue;
        }
        if (part != TXmlPartKind::StartTag && part != TXmlPartKind::EmptyTag) continue;

        // A record is added for every direct child of the root, even one of unknown kind, so the
        // array keeps the phone's order. Only whether its attributes are read depends on the kind
        // and the format.
        if (depth == 1 && inRoot) {
            TFolderListItem& item = items.emplace_back();
            item.Kind = format.kindOf(scanner.Name());
            if (item.Kind != fikUnknown || format.attributesOfEveryElement) {
                for (size_t i = 0; i < scanner.AttributeCount(); ++i) {
                    const TXmlAttribute& a = scanner.Attribute(i);
                    // Attribute names are lower-cased before the handler sees them, and values are
                    // passed as the scanner gives them. On false the partly filled item stays in
                    // the array and reading stops.
                    if (!format.attribute(item, AsciiLower(a.name), a.value))
                        return TListingReadResult::BadNumber;
                }
            }
        }
        if (part == TXmlPartKind::StartTag) {
            // The limit is checked before a level is entered, so at most ListingMaxDepth elements
            // are ever open. An empty tag opens nothing and never counts.
            if (depth == ListingMaxDepth) return TListingReadResult::TooDeep;
            // Only the top-level element sets inRoot. For example, a folder-listing root read by
            // the message format leaves inRoot false and yields no records.
            if (depth == 0) inRoot = AsciiLower(scanner.Name()) == format.root;
            ++depth;
        }
    }
    // A scanner that stopped early, or elements still open, both mean the text ended too soon; the
    // items read so far are kept.
    return scanner.CutShort() || depth > 0 ? TListingReadResult::CutShort
                                           : TListingReadResult::Complete;
}

void AddFolder(TFolderListItemArray& items, const std::u16string& name) {
    TFolderListItem& item = items.emplace_back();
    item.Kind = fikFolder;
    item.Name = name;
    item.DisplayName = name;
}

// Escapes what would end an attribute value or start markup. Control characters
// go out as references too, so that a tab or line break in a name survives the
// reader's attribute normalisation.
void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Bytes of 0x80 and above pass through unchanged, so multi-byte UTF-8 stays intact. A
            // byte below 0x20 becomes a decimal reference; a tab, for example, gives "&#9;".
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
            } else {
                out.push_back(c);
            }
        }
    }
}

// UTF-8 of the name, at most 255 bytes, never cut inside a character.
std::string NameBytes(const std::u16string& name) {
    std::string bytes = Utf16ToUtf8(name);
    constexpr size_t kMaxBytes = 255;
    if (bytes.size() > kMaxBytes) {
        // bytes[cut] is the first byte that would be dropped, and while it is a continuation byte
        // (10xxxxxx) the cut moves back. A character straddling byte 255 is therefore dropped
        // whole; a three-byte character at bytes 254..256 leaves 254 bytes.
        size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        bytes.resize(cut);
    }
    return bytes;
}

}  // namespace

TListingReadResult ReadFolderListing(const uint8_t* text, size_t length, TFolderListItemArray& items) {
    // Only the folder format reads the attributes of unknown elements too; the other three formats
    // read attributes only for elements their kind function knows.
    static constexpr TListingFormat kFormat{u"folder-listing", FolderKind, FolderAttribute, true};
    return ReadListing(kFormat, text, length, items);
}

TListingReadResult ReadMessageListing(const uint8_t* text, size_t length, TFolderListItemArray& items) {
    static constexpr TListingFormat kFormat{u"map-msg-listing", MessageKind, MessageAttribute, false};
    return ReadListing(kFormat, text, length, items);
}

TListingReadResult ReadImageListing(const uint8_t* text, size_t length, TFolderListItemArray& items) {
    static constexpr TListingFormat kFormat{u"images-listing", ImageKind, ImageAttribute, false};
    return ReadListing(kFormat, text, length, items);
}

TListingReadResult ReadVCardListing(const uint8_t* text, size_t length, TFolderListItemArray& items) {
    static constexpr TListingFormat kFormat{u"vcard-listing", VCardKind, VCardAttribute, false};
    return ReadListing(kFormat, text, length, items);
}

// An empty path offers three telecom folders. Any path ending in "telecom" offers the five
// phonebook folders plus the same five as .vcf objects, each with the handle equal to its name.
// Any other path returns false with items untouched, so the caller asks the phone.
bool PhonebookVirtualFolders(const std::u16string& currentPath, TFolderListItemArray& items) {
    if (currentPath.empty()) {
        for (const char16_t* name : {u"telecom", u"SIM1/telecom", u"SIM2/telecom"})
            AddFolder(items, name);
        return true;
    }
    static constexpr std::u16string_view kTelecom = u"telecom";
    // The compare checks only the last seven units, so "SIM1/telecom" matches as well as
    // "telecom", and a shorter path cannot match.
    if (currentPath.size() < kTelecom.size() ||
        currentPath.compare(currentPath.size() - kTelecom.size(), kTelecom.size(), kTelecom) != 0)
        return false;
    static constexpr const char16_t* kObjects[] = {u"pb", u"ich", u"mch", u"och", u"cch"};
    for (const char16_t* name : kObjects) AddFolder(items, name);
    for (const char16_t* name : kObjects) {
        TFolderListItem& item = items.emplace_back();
        item.Kind = fikPhonebookObject;
        item.Name = std::u16string(name) + u".vcf";
        item.Handle = item.Name;
    }
    return true;
}

TListingRequest ListingRequestFor(const TOBEXClient& client) {
    switch (client.Service()) {
    case OBEXService_PhonebookAccess:
        return {"x-bt/vcard-listing", {}, ReadVCardListing};
    case OBEXService_ImagePush:
    case OBEXService_ImagePull:
        return {"x-bt/img-listing", {}, ReadImageListing};
    case OBEXService_MessageAccess:
        // Above the message folders the phone lists its folders as usual.
        if (client.CurrentPath().rfind(u"telecom\\msg\\", 0) == 0)
            return {"x-bt/MAP-msg-listing", AppParams_MessageListing, ReadMessageListing};
        break;
    default:
        break;
    }
    return {"x-obex/folder-listing", {}, ReadFolderListing};
}

OBEXResult GetFolderListingText(TOBEXClient& client, TOBEXStream& stream) {
    const TListingRequest request = ListingRequestFor(client);
    return client.GetToStreamLimited(request.type, std::u16string(), request.appParameters, stream,
                                     OBEXListingLimit);
}

OBEXResult GetFolderListing(TOBEXClient& client, TFolderListItemArray& items) {
    // items is cleared first, so every return starts from an empty array. The connection check
    // comes before the phonebook shortcut, which returns success without contacting the phone.
    items.clear();
    if (!client.IsConnected()) return OBEXResult_ConnectionError;
    if (client.Service() == OBEXService_PhonebookAccess && PhonebookVirtualFolders(client.CurrentPath(), items))
        return OBEXResponse_Success;

    TMemoryStream stream;
    const OBEXResult result = GetFolderListingText(client, stream);
    // Any result other than OBEXResponse_Success is returned as it is, and nothing is parsed.
    if (result != OBEXResponse_Success) return result;

    // BadNumber and CutShort keep the entries read so far and still report success. Only TooDeep
    // becomes OBEXResult_ListingUnparsable, with the entries read so far left in items.
    switch (ListingRequestFor(client).reader(stream.Data().data(), stream.Data().size(), items)) {
    case TListingReadResult::Complete:
        break;
    case TListingReadResult::BadNumber:
        DebugOutput("Listing: a number attribute is not a number; the listing ends at entry " +
                    std::to_string(items.size()));
        break;
    case TListingReadResult::CutShort:
        DebugOutput("Listing: the text ends before the listing does; " +
                    std::to_string(items.size()) + " entries read");
        break;
    case TListingReadResult::TooDeep:
        DebugOutput("Listing: elements nested deeper than " + std::to_string(ListingMaxDepth) +
                    "; the listing ends at entry " + std::to_string(items.size()));
        return OBEXResult_ListingUnparsable;
    }
    return OBEXResponse_Success;
}

size_t WriteFolderListing(const TFolderListItemArray& items, std::string& text) {
    text = "<?xml version=\"1.0\"?>\r\n"
           "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\r\n"
           "<folder-listing version=\"1.0\">\r\n";
    for (const TFolderListItem& item : items) {
        // Only parent folders, folders and files are written; every other kind, such as messages
        // or vCard entries, is skipped. The returned length is that of the whole text, header
        // included.
        switch (item.Kind) {
        case fikParentFolder:
            text += "<parent-folder />\r\n";
            break;
        case fikFolder:
            text += "<folder name=\"";
            AppendEscaped(text, NameBytes(item.Name));
            text += "\" modified=\"" + ObexTextFromLocalTime(item.Modified) + "\" />\r\n";
            break;
        case fikFile:
            text += "<file name=\"";
            AppendEscaped(text, NameBytes(item.Name));
            text += "\" size=\"" + std::to_string(item.Size) + "\" modified=\"" +
                    ObexTextFromLocalTime(item.Modified) + "\" />\r\n";
            break;
        default:
            break;
        }
    }
    text += "</folder-listing>\r\n";
    return text.size();
}

TListingReadResult ReadCapabilityTree(const uint8_t* text, size_t length,
                                      std::vector<TPropertyNode>& roots) {
    TXmlPullScanner scanner;
    scanner.LoadFromBuffer(text, length);
    scanner.StartScan(true);
    // The open elements. Only the innermost one gains children, so the pointers to
    // the ones around it stay valid.
    TPropertyNode top;
    std::vector<TPropertyNode*> open = {&top};
    TListingReadResult result = TListingReadResult::Complete;
    while (scanner.Scan()) {
        switch (scanner.PartKind()) {
        case TXmlPartKind::StartTag:
        case TXmlPartKind::EmptyTag: {
            // An empty element inside the deepest open one would be one level too
            // deep as well, and its attributes one more.
            if (open.size() - 1 == static_cast<size_t>(ListingMaxDepth)) {
                result = TListingReadResult::TooDeep;
                break;
            }
            // Each attribute becomes a child node with its name and value and no children, placed
            // ahead of any child elements.
            TPropertyNode& node = open.back()->Children.emplace_back();
            node.Name = scanner.Name();
            for (size_t i = 0; i < scanner.AttributeCount(); ++i)
                node.Children.push_back({scanner.Attribute(i).name, scanner.Attribute(i).value, {}});
            // Only a start tag becomes the new innermost element; an empty tag is complete at
            // once.
            if (scanner.PartKind() == TXmlPartKind::StartTag) open.push_back(&node);
            break;
        }
        case TXmlPartKind::EndTag:
            if (open.size() > 1) open.pop_back();
            break;
        case TXmlPartKind::Content:
        case TXmlPartKind::CData:
        case TXmlPartKind::Comment:
            // Text, CDATA and comments all set the innermost element's Value, each replacing the
            // one before, so the element keeps the last piece. Outside any element the text is
            // dropped.
            if (open.size() > 1) open.back()->Value = scanner.Content();
            break;
        default:
            break;
        }
        // TooDeep only breaks out of the switch, so this is what stops the scan.
        if (result != TListingReadResult::Complete) break;
    }
    if (result == TListingReadResult::Complete && (scanner.CutShort() || open.size() > 1))
        result = TListingReadResult::CutShort;
    // The top-level elements are appended to roots, which is not cleared. On TooDeep or CutShort
    // the partial tree is still handed over.
    for (TPropertyNode& node : top.Children) roots.push_back(std::move(node));
    return result;
}

// Reads Name:Value lines into flat nodes. A line without a colon continues the previous node's
// value, trimmed of spaces and tabs and joined with nothing between: "Model:A\r\n  B" gives one
// node Model with value "AB". Lines before the first colon line are ignored, and roots is appended
// to.
void ReadDeviceInfoTree(const uint8_t* text, size_t length, std::vector<TPropertyNode>& roots) {
    const auto* begin = reinterpret_cast<const char*>(text);
    std::string_view all(begin, length);
    all = all.substr(0, all.find('\0'));   // the client's terminating zero, and anything after it
    bool haveNode = false;
    while (!all.empty()) {
        const size_t eol = all.find_first_of("\r\n");
        const std::string_view line = all.substr(0, eol);
        // Each CR or LF ends a line on its own, so CR LF leaves an empty line between them, which
        // adds nothing.
        all = eol == std::string_view::npos ? std::string_view() : all.substr(eol + 1);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // Only the first colon splits, so a value may contain colons, and neither side is
            // trimmed.
            roots.push_back({Utf8ToUtf16(std::string(line.substr(0, colon))),
                             Utf8ToUtf16(std::string(line.substr(colon + 1))), {}});
            haveNode = true;
        } else if (haveNode) {
            size_t from = 0;
            size_t to = line.size();
            while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
            while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
            roots.back().Value += Utf8ToUtf16(std::string(line.substr(from, to - from)));
        }
    }
}
