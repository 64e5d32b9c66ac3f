// A small XML pull scanner for the texts phones send: folder, message, image and
// vCard listings and the capability object. Portable.
//
// Ours rather than a general XML library: the format is tiny, and a conforming
// parser rejects what real phones send and we must accept (a DOCTYPE with no space
// before the system id, NUL bytes after the closing tag, a listing cut off before
// its end, a raw "<" or "&" in a name). This one never fails: it hands out the
// parts it can read and stops at the end of the text or the first NUL byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TXmlPartKind : uint8_t {
    None = 0,               // before the first Scan and after the last
    StartTag,               // <name ...>
    EmptyTag,               // <name ... />
    EndTag,                 // </name>
    Content,                // text between tags, entities decoded
    CData,                  // <![CDATA[...]]>, as it is
    Comment,                // <!--...-->
    ProcessingInstruction,  // <?target ...?>, the XML declaration included
    DocType,                // <!DOCTYPE ...> and other <!...> declarations
};

struct TXmlAttribute {
    std::u16string name;
    std::u16string value;   // entities decoded
};

class TXmlPullScanner {
public:
    // Takes a copy of the text. UTF-8 is expected; bytes that are not UTF-8 become
    // U+FFFD in names and texts.
    void LoadFromBuffer(const uint8_t* data, size_t length);
    void LoadFromBuffer(const std::vector<uint8_t>& data) { LoadFromBuffer(data.data(), data.size()); }

    // Starts at the beginning of the loaded text. With normalisation on, text
    // content is trimmed and whitespace-only content is skipped, and tabs and line
    // breaks inside attribute values read as spaces.
    void StartScan(bool normalize = true);

    // Steps to the next part. False at the end of the text (and from then on).
    bool Scan();

    TXmlPartKind PartKind() const { return kind_; }
    // Element name of a tag, target of a processing instruction, keyword of a
    // declaration ("DOCTYPE"); empty for text parts.
    const std::u16string& Name() const { return name_; }
    // Text of content, CDATA, comments; the rest of a declaration or instruction.
    const std::u16string& Content() const { return content_; }

    size_t AttributeCount() const { return attributes_.size(); }
    const TXmlAttribute& Attribute(size_t index) const { return attributes_[index]; }
    // The first attribute of that name, compared ignoring ASCII case; null when absent.
    const std::u16string* FindAttribute(std::u16string_view name) const;

    // True once the text ended inside markup (a tag, comment, CDATA section or
    // declaration left open); that last part is not handed out.
    bool CutShort() const { return cutShort_; }

private:
    bool ScanMarkup();
    bool ScanTag();
    void ScanContent();
    bool StartsWith(const char* literal) const;
    size_t Find(const char* literal, size_t from) const;

    std::vector<uint8_t> text_;
    size_t end_ = 0;       // first NUL byte, or the length
    size_t pos_ = 0;
    bool normalize_ = true;
    bool cutShort_ = false;

    TXmlPartKind kind_ = TXmlPartKind::None;
    std::u16string name_;
    std::u16string content_;
    std::vector<TXmlAttribute> attributes_;
};

// Lower-cases ASCII letters only (element and attribute names are ASCII in every
// format we read; other characters are kept as they are).
std::u16string AsciiLower(std::u16string_view text);
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
