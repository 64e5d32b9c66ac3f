#include "obex/xml_pull_scanner.h"

#include <cstring>

#include "common/text_convert.h"
#include "obex/obex_packet.h"

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Any byte of a multi-byte UTF-8 sequence counts as a name character: phones put
// no non-ASCII characters in element names, and a stray one must not end a tag.
bool IsNameStart(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool IsNameChar(uint8_t c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the reference that starts with the '&' at `p` (before `end`). On success
// appends the character(s) to `out` and returns the position after the ';'. A
// reference we cannot read (no ';', unknown name, no digits) returns `p`, and the
// caller keeps the '&' as it is: phones write raw '&' in names.
const uint8_t* DecodeReference(const uint8_t* p, const uint8_t* end, std::string& out) {
    // The longest reference we accept is "&#x10FFFF;" with some leading zeros.
    constexpr size_t kMaxReference = 16;
    const uint8_t* semicolon = nullptr;
    for (const uint8_t* q = p + 1; q < end && static_cast<size_t>(q - p) <= kMaxReference; ++q) {
        if (*q == ';') {
            semicolon = q;
            break;
        }
        if (*q == '&' || *q == '<' || IsSpace(*q)) break;
    }
    if (!semicolon) return p;
    const std::string_view body(reinterpret_cast<const char*>(p + 1),
                                static_cast<size_t>(semicolon - p - 1));
    struct TNamed { const char* name; char value; };
    static constexpr TNamed kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
    };
    for (const TNamed& n : kNamed) {
        if (body == n.name) {
            out.push_back(n.value);
            return semicolon + 1;
        }
    }
    if (body.size() < 2 || body[0] != '#') return p;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return p;
    uint32_t value = 0;
    bool tooLarge = false;
    for (char d : digits) {
        uint32_t v = 0;
        if (d >= '0' && d <= '9') {
            v = static_cast<uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
            v = static_cast<uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
            v = static_cast<uint32_t>(d - 'A' + 10);
        } else {
            return p;
        }
        if (!tooLarge) {
            value = value * (hex ? 16u : 10u) + v;
            if (value > 0x10FFFF) tooLarge = true;
        }
    }
    // A well-formed reference to a character that cannot exist (NUL, a surrogate,
    // past U+10FFFF) is read as the replacement character rather than dropped, so
    // the name keeps its length and the user sees something was there.
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) value = kReplacement;
    AppendUtf8(out, value);
    return semicolon + 1;
}

// Entity-decoded UTF-8 of [p, end). In attribute values with normalisation on,
// literal tabs and line breaks read as spaces (a reference to one stays what it is).
std::string DecodeText(const uint8_t* p, const uint8_t* end, bool attribute, bool normalize) {
    std::string out;
    out.reserve(static_cast<size_t>(end - p));
    while (p < end) {
        if (*p == '&') {
            const uint8_t* after = DecodeReference(p, end, out);
            if (after != p) {
                p = after;
                continue;
            }
        }
        char c = static_cast<char>(*p);
        if (attribute && normalize && (c == '\t' || c == '\r' || c == '\n')) c = ' ';
        out.push_back(c);
        ++p;
    }
    return out;
}

std::u16string Raw(const uint8_t* p, const uint8_t* end) {
    return Utf8ToUtf16(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
}

}  // namespace

std::u16string AsciiLower(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

void TXmlPullScanner::LoadFromBuffer(const uint8_t* data, size_t length) {
    text_.assign(data, data + length);
    // The client appends a zero byte to every listing, and some modules add more
    // after the closing tag: the text ends at the first one.
    const void* nul = length ? std::memchr(text_.data(), 0, length) : nullptr;
    end_ = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - text_.data()) : length;
    StartScan(normalize_);
}

void TXmlPullScanner::StartScan(bool normalize) {
    normalize_ = normalize;
    pos_ = 0;
    // A UTF-8 byte order mark is not content.
    if (end_ >= 3 && text_[0] == 0xEF && text_[1] == 0xBB && text_[2] == 0xBF) pos_ = 3;
    cutShort_ = false;
    kind_ = TXmlPartKind::None;
    name_.clear();
    content_.clear();
    attributes_.clear();
}

const std::u16string* TXmlPullScanner::FindAttribute(std::u16string_view name) const {
    for (const TXmlAttribute& a : attributes_)
        if (EqualsIgnoringAsciiCase(a.name, name)) return &a.value;
    return nullptr;
}

bool TXmlPullScanner::StartsWith(const char* literal) const {
    const size_t n = std::strlen(literal);
    return end_ - pos_ >= n && std::memcmp(text_.data() + pos_, literal, n) == 0;
}

size_t TXmlPullScanner::Find(const char* literal, size_t from) const {
    const size_t n = std::strlen(literal);
    for (size_t i = from; i + n <= end_; ++i)
        if (std::memcmp(text_.data() + i, literal, n) == 0) return i;
    return std::string::npos;
}

bool TXmlPullScanner::Scan() {
    name_.clear();
    content_.clear();
    attributes_.clear();
    while (pos_ < end_) {
        const uint8_t c = text_[pos_];
        const uint8_t next = pos_ + 1 < end_ ? text_[pos_ + 1] : 0;
        if (c == '<' && (IsNameStart(next) || next == '/' || next == '!' || next == '?')) {
            if (ScanMarkup()) return true;
            if (pos_ >= end_) break;
            continue;
        }
        ScanContent();
        if (kind_ == TXmlPartKind::Content) return true;
    }
    kind_ = TXmlPartKind::None;
    pos_ = end_;
    return false;
}

// Text up to the next markup. A '<' that starts no markup ("a < b") is text.
void TXmlPullScanner::ScanContent() {
    const uint8_t* base = text_.data();
    size_t stop = pos_ + 1;
    while (stop < end_) {
        if (base[stop] == '<' && stop + 1 < end_) {
            const uint8_t n = base[stop + 1];
            if (IsNameStart(n) || n == '/' || n == '!' || n == '?') break;
        }
        ++stop;
    }
    size_t from = pos_;
    size_t to = stop;
    pos_ = stop;
    if (normalize_) {
        while (from < to && IsSpace(base[from])) ++from;
        while (to > from && IsSpace(base[to - 1])) --to;
        if (from == to) {
            kind_ = TXmlPartKind::None;
            return;
        }
    }
    kind_ = TXmlPartKind::Content;
    content_ = Utf8ToUtf16(DecodeText(base + from, base + to, false, normalize_));
}

// At a '<' that starts markup. False when nothing was handed out: the markup ran
// past the end (pos_ is then at the end and the text is cut short).
bool TXmlPullScanner::ScanMarkup() {
    const uint8_t* base = text_.data();
    auto cutShort = [&] {
        cutShort_ = true;
        pos_ = end_;
        return false;
    };
    if (StartsWith("<!--")) {
        const size_t close = Find("-->", pos_ + 4);
        if (close == std::string::npos) return cutShort();
        kind_ = TXmlPartKind::Comment;
        content_ = Raw(base + pos_ + 4, base + close);
        pos_ = close + 3;
        return true;
    }
    if (StartsWith("<![CDATA[")) {
        const size_t close = Find("]]>", pos_ + 9);
        if (close == std::string::npos) return cutShort();
        kind_ = TXmlPartKind::CData;
        content_ = Raw(base + pos_ + 9, base + close);
        pos_ = close + 3;
        return true;
    }
    if (StartsWith("<?")) {
        const size_t close = Find("?>", pos_ + 2);
        if (close == std::string::npos) return cutShort();
        size_t n = pos_ + 2;
        while (n < close && !IsSpace(base[n])) ++n;
        kind_ = TXmlPartKind::ProcessingInstruction;
        name_ = Raw(base + pos_ + 2, base + n);
        while (n < close && IsSpace(base[n])) ++n;
        content_ = Raw(base + n, base + close);
        pos_ = close + 2;
        return true;
    }
    if (StartsWith("<!")) {
        // A declaration ends at the first '>' outside quotes and outside an internal
        // subset. The keyword ends at a space, a quote or '[': an old Nokia writes
        // SYSTEM"obex-folder-listing.dtd" with no space.
        size_t n = pos_ + 2;
        while (n < end_ && IsNameChar(base[n])) ++n;
        const size_t keywordEnd = n;
        uint8_t quote = 0;
        int brackets = 0;
        for (; n < end_; ++n) {
            const uint8_t b = base[n];
            if (quote) {
                if (b == quote) quote = 0;
            } else if (b == '"' || b == '\'') {
                quote = b;
            } else if (b == '[') {
                ++brackets;
            } else if (b == ']' && brackets > 0) {
                --brackets;
            } else if (b == '>' && brackets == 0) {
                break;
            }
        }
        if (n >= end_) return cutShort();
        kind_ = TXmlPartKind::DocType;
        name_ = Raw(base + pos_ + 2, base + keywordEnd);
        size_t from = keywordEnd;
        while (from < n && IsSpace(base[from])) ++from;
        content_ = Raw(base + from, base + n);
        pos_ = n + 1;
        return true;
    }
    if (StartsWith("</")) {
        size_t n = pos_ + 2;
        while (n < end_ && IsNameChar(base[n])) ++n;
        const size_t nameEnd = n;
        while (n < end_ && base[n] != '>') ++n;
        if (n >= end_) return cutShort();
        kind_ = TXmlPartKind::EndTag;
        name_ = Raw(base + pos_ + 2, base + nameEnd);
        pos_ = n + 1;
        return true;
    }
    return ScanTag();
}

// A start or empty-element tag. Attribute values may be double- or single-quoted,
// or (as some phones write them) unquoted up to a space or the tag's end; an
// attribute with no '=' has an empty value. Attributes need no space between them.
bool TXmlPullScanner::ScanTag() {
    const uint8_t* base = text_.data();
    size_t n = pos_ + 1;
    while (n < end_ && IsNameChar(base[n])) ++n;
    std::u16string name = Raw(base + pos_ + 1, base + n);
    std::vector<TXmlAttribute> attributes;
    for (;;) {
        while (n < end_ && IsSpace(base[n])) ++n;
        if (n >= end_) break;
        const uint8_t b = base[n];
        if (b == '>') {
            kind_ = TXmlPartKind::StartTag;
            pos_ = n + 1;
            break;
        }
        if (b == '/' && n + 1 < end_ && base[n + 1] == '>') {
            kind_ = TXmlPartKind::EmptyTag;
            pos_ = n + 2;
            break;
        }
        if (!IsNameChar(b)) {   // stray character: step over it
            ++n;
            continue;
        }
        const size_t nameFrom = n;
        while (n < end_ && IsNameChar(base[n])) ++n;
        TXmlAttribute attribute;
        attribute.name = Raw(base + nameFrom, base + n);
        size_t look = n;
        while (look < end_ && IsSpace(base[look])) ++look;
        if (look < end_ && base[look] == '=') {
            n = look + 1;
            while (n < end_ && IsSpace(base[n])) ++n;
            if (n >= end_) break;
            size_t valueFrom = n;
            size_t valueTo = n;
            if (base[n] == '"' || base[n] == '\'') {
                const uint8_t quote = base[n];
                valueFrom = n + 1;
                valueTo = valueFrom;
                while (valueTo < end_ && base[valueTo] != quote) ++valueTo;
                if (valueTo >= end_) {
                    n = end_;
                    break;
                }
                n = valueTo + 1;
            } else {
                while (valueTo < end_ && !IsSpace(base[valueTo]) && base[valueTo] != '>' &&
                       !(base[valueTo] == '/' && valueTo + 1 < end_ && base[valueTo + 1] == '>'))
                    ++valueTo;
                n = valueTo;
            }
            attribute.value =
                Utf8ToUtf16(DecodeText(base + valueFrom, base + valueTo, true, normalize_));
        }
        attributes.push_back(std::move(attribute));
    }
    if (n >= end_) {
        // The text ended inside the tag: what we have of it may be a name cut in
        // half, so the tag is not handed out.
        cutShort_ = true;
        pos_ = end_;
        kind_ = TXmlPartKind::None;
        return false;
    }
    name_ = std::move(name);
    attributes_ = std::move(attributes);
    return true;
}
