// The Samsung AT file commands and replies as bytes.
#include "transport/samsung_at.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/text_convert.h"

namespace {

// Upper-case hex digits, used to spell each UTF-16 unit of UCS2 text as four characters.
constexpr char kHex[] = "0123456789ABCDEF";
// A reply line longer than this is no line of the file commands.
constexpr size_t kLongestHead = 64;
// The longest trailer accepted after chunk data. The two trailers Feed accepts are eight and six
// bytes, so growing past 16 without a match fails the read.
constexpr size_t kLongestTrailer = 16;

// Accepts digits in either case. A result of -1 makes DecodeSamsungText reject the whole string.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Folds ASCII a to z to upper case on both sides before comparing; all other bytes must match
// exactly.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// Removes only spaces and tabs. CR and LF never reach it, because CompleteLines has already split
// them off.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The lines of a reply, without their CR LF; a last piece without CR LF is left out.
std::vector<std::string_view> CompleteLines(std::string_view reply) {
    // For example, "A\r\nB" gives just "A", and "A\r\n\r\n" gives "A" and an empty line. The views
    // point into reply, so reply must outlive them.
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = reply.find("\r\n", start);
        if (end == std::string_view::npos) break;
        lines.push_back(reply.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The fields of the first line that begins with `marker` (ignoring case), the
// marker itself taken off; nullopt when there is none or its quotes are broken.
std::optional<std::vector<std::string>> MarkedLineFields(std::string_view reply, std::string_view marker) {
    // Only the first matching line is split. The marker is cut off with it, so the fields start
    // right after the colon.
    for (const std::string_view line : CompleteLines(reply)) {
        if (StartsWithIgnoringCase(line, marker)) return SplitSamsungFields(line.substr(marker.size()));
    }
    return std::nullopt;
}

// The folder gets a leading "/" before encoding; folder u"x" in plain text gives the command with
// ="/x" and CR LF. A character the charset cannot carry makes the whole command nullopt.
std::optional<std::string> PathCommand(const char* command, const std::u16string& folder, TSamsungCharset charset) {
    const std::optional<std::string> path = EncodeSamsungText(u"/" + folder, charset);
    if (!path) return std::nullopt;
    return std::string(command) + "=\"" + *path + "\"\r\n";
}

// "YYYY/MM/DD hh:mm:ss"; wYear 0 for anything else.
TSystemTime ParseSamsungDate(std::string_view text) {
    // time is the value returned on every failure, while t collects the parsed fields.
    TSystemTime time;
    if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return time;
    // Reads exactly `digits` decimal digits starting at `at`. Four digits fit uint16_t, since 9999
    // does.
    const auto number = [&](size_t at, size_t digits, uint16_t& out) {
        uint16_t value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
        }
        out = value;
        return true;
    };
    TSystemTime t;
    if (!number(0, 4, t.wYear) || !number(5, 2, t.wMonth) || !number(8, 2, t.wDay) || !number(11, 2, t.wHour) ||
        !number(14, 2, t.wMinute) || !number(17, 2, t.wSecond))
        return time;
    // Each field is checked against its own range, without checking the day against the month.
    if (t.wYear == 0 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31 || t.wHour > 23 ||
        t.wMinute > 59 || t.wSecond > 59)
        return time;
    return t;
}

// Escapes XML's five special characters and writes each byte below 0x20 as a numeric reference, so
// a tab becomes "&#9;". Bytes from 0x80 up pass through unchanged, which keeps UTF-8 sequences
// whole.
void AppendEscaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
            else
                out.push_back(c);
        }
    }
}

// The phone's clock is local time, and so is the text: no "Z", which would make
// the reader take it for UTC and move it by the zone's offset.
std::string ObexTime(const TSystemTime& t) {
    // The output has the form YYYYMMDDThhmmss, fifteen characters. snprintf keeps any wider value
    // within the 64-byte buffer.
    char text[64];
    std::snprintf(text, sizeof text, "%04u%02u%02uT%02u%02u%02u", unsigned{t.wYear}, unsigned{t.wMonth},
                  unsigned{t.wDay}, unsigned{t.wHour}, unsigned{t.wMinute}, unsigned{t.wSecond});
    return text;
}

}  // namespace

// UCS2 spells each UTF-16 unit as four hex digits, high nibble first, so u"A" becomes "0041".
// Plain text takes printable ASCII only and refuses the double quote, which would end the quoted
// argument. Units below 0x20 are refused in both charsets.
std::optional<std::string> EncodeSamsungText(const std::u16string& text, TSamsungCharset charset) {
    std::string out;
    if (charset == TSamsungCharset::UCS2) {
        out.reserve(text.size() * 4);
        for (const char16_t unit : text) {
            if (unit < 0x20) return std::nullopt;
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
        }
        return out;
    }
    out.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit < 0x20 || unit > 0x7E || unit == u'"') return std::nullopt;
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

// UCS2 needs a multiple of four hex digits, each group giving one UTF-16 unit, so "0041" gives
// u"A". Any other length or a non-hex digit gives nullopt. The plain branch never fails.
std::optional<std::u16string> DecodeSamsungText(std::string_view text, TSamsungCharset charset) {
    std::u16string out;
    if (charset == TSamsungCharset::UCS2) {
        if (text.size() % 4 != 0) return std::nullopt;
        for (size_t i = 0; i < text.size(); i += 4) {
            unsigned unit = 0;
            for (size_t k = 0; k < 4; ++k) {
                const int digit = HexValue(text[i + k]);
                if (digit < 0) return std::nullopt;
                unit = unit * 16 + static_cast<unsigned>(digit);
            }
            out.push_back(static_cast<char16_t>(unit));
        }
        return out;
    }
    // Plain text is 7-bit; a byte above it is taken as the Latin-1 letter it
    // would be, so that nothing is lost on the way to the display.
    for (const char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

// The four folder commands differ only in their AT verb; each builds its quoted path through
// PathCommand.
std::optional<std::string> SamsungFolderInfoCommand(const std::u16string& folder, TSamsungCharset charset) {
    return PathCommand("AT+FSCI", folder, charset);
}
std::optional<std::string> SamsungListFoldersCommand(const std::u16string& folder, TSamsungCharset charset) {
    return PathCommand("AT+FSDI", folder, charset);
}
std::optional<std::string> SamsungListFilesCommand(const std::u16string& folder, TSamsungCharset charset) {
    return PathCommand("AT+FSDL", folder, charset);
}
std::optional<std::string> SamsungChangeFolderCommand(const std::u16string& folder, TSamsungCharset charset) {
    return PathCommand("AT+FSCD", folder, charset);
}

// An empty name, or one the charset cannot carry, gives nullopt. Otherwise the encoded name is
// quoted after -1.
std::optional<std::string> SamsungReadCommand(const std::u16string& name, TSamsungCharset charset) {
    const std::optional<std::string> text = EncodeSamsungText(name, charset);
    if (!text || text->empty()) return std::nullopt;
    return "AT+FSFR=-1, \"" + *text + "\"\r\n";
}

std::optional<std::string> SamsungWriteCommand(const std::u16string& name, uint32_t length, uint32_t crc,
                                               TSamsungCharset charset) {
    const std::optional<std::string> text = EncodeSamsungText(name, charset);
    if (!text || text->empty()) return std::nullopt;
    // The phone reads the CRC as a signed 32-bit number.
    const int64_t signedCrc = crc >= 0x80000000u ? static_cast<int64_t>(crc) - 0x100000000LL : int64_t{crc};
    return "AT+FSFW=-1, \"" + *text + "\", 0, \"\", " + std::to_string(length) + ", " + std::to_string(signedCrc) +
           "\r\n";
}

std::optional<std::string> SamsungDeleteCommand(const std::u16string& name, TSamsungCharset charset) {
    const std::optional<std::string> text = EncodeSamsungText(name, charset);
    if (!text || text->empty()) return std::nullopt;
    return "AT+FSFE=0, \"" + *text + "\"\r\n";
}

// A non-empty expected text found anywhere in reply makes the reply Done before any line is
// examined.
TSamsungReplyState SamsungReplyState(std::string_view reply, std::string_view expected) {
    if (!expected.empty() && reply.find(expected) != std::string_view::npos) return TSamsungReplyState::Done;
    const std::vector<std::string_view> lines = CompleteLines(reply);
    // The result is the last line with text; a reply's lines are framed by empty ones.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::string_view text = Trim(*line);
        if (text.empty()) continue;
        if (text == "OK") return TSamsungReplyState::Done;
        if (text == "#OK#") return TSamsungReplyState::More;
        if (text == "ERROR" || StartsWithIgnoringCase(text, "+CME ERROR")) return TSamsungReplyState::Failed;
        // The last line with text is something else, such as data, so the reply is not finished
        // yet.
        break;
    }
    // Also reached when no complete line exists yet, as with "\r\nOK" whose final CR LF has not
    // arrived.
    return TSamsungReplyState::Pending;
}

// Commas inside double quotes do not split, and the quotes stay in the field for SamsungQuoted to
// check: 1,"a,b", 3 gives 1, "a,b" and 3. An odd number of quotes gives nullopt, and empty text
// gives one empty field.
std::optional<std::vector<std::string>> SplitSamsungFields(std::string_view text) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            field.push_back(c);
        } else if (c == ',' && !quoted) {
            fields.emplace_back(Trim(field));
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    if (quoted) return std::nullopt;
    fields.emplace_back(Trim(field));
    return fields;
}

// Strips one pair of outer quotes. A field shorter than two characters, or one not wrapped in
// quotes, gives nullopt.
std::optional<std::string_view> SamsungQuoted(std::string_view field) {
    if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::nullopt;
    const std::string_view inner = field.substr(1, field.size() - 2);
    // A quote inside would have been a field boundary the phone never meant.
    if (inner.find('"') != std::string_view::npos) return std::nullopt;
    return inner;
}

// Accepts plain decimal digits only, with a leading minus when allowSign; a plus sign or spaces
// are refused, and a lone "-" fails as empty. At most ten digits and the uint32_t maximum are
// allowed, so 4294967295 passes and 4294967296 fails. int64_t holds the value without overflow.
std::optional<int64_t> SamsungNumber(std::string_view field, bool allowSign) {
    bool negative = false;
    if (allowSign && !field.empty() && field.front() == '-') {
        negative = true;
        field.remove_prefix(1);
    }
    if (field.empty() || field.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return negative ? -value : value;
}

// Appends one entry for each +FSDI: or +FSDL: line and skips all other lines; both markers are six
// characters, hence substr(6). One malformed line makes the result false, but entries appended
// before it stay in the vector.
bool ParseSamsungListing(std::string_view reply, TSamsungCharset charset, std::vector<TSamsungEntry>& entries) {
    for (const std::string_view line : CompleteLines(reply)) {
        const bool folder = StartsWithIgnoringCase(line, "+FSDI:");
        if (!folder && !StartsWithIgnoringCase(line, "+FSDL:")) continue;
        const std::optional<std::vector<std::string>> fields = SplitSamsungFields(line.substr(6));
        // Folders: index, name. Files: index, name, four attributes, size, one
        // more, date.
        if (!fields || fields->size() < (folder ? 2u : 7u)) return false;
        const std::optional<std::string_view> quoted = SamsungQuoted((*fields)[1]);
        if (!quoted || quoted->empty()) return false;
        const std::optional<std::u16string> name = DecodeSamsungText(*quoted, charset);
        if (!name || name->empty()) return false;
        TSamsungEntry entry;
        entry.folder = folder;
        entry.name = *name;
        if (!folder) {
            const std::optional<int64_t> size = SamsungNumber((*fields)[6]);
            // Sizes above the int32_t maximum are refused, even though entry.size is unsigned.
            if (!size || *size > std::numeric_limits<int32_t>::max()) return false;
            entry.size = static_cast<uint32_t>(*size);
            // The date is optional. A ninth field that is not quoted is skipped, and one in
            // another form leaves modified as ParseSamsungDate's failure value.
            if (fields->size() > 8) {
                if (const std::optional<std::string_view> date = SamsungQuoted((*fields)[8]))
                    entry.modified = ParseSamsungDate(*date);
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

// The fifth field of the +FSCI: line is read as a signed number: above zero marks a folder, zero
// or below a file. isFolder is written only on success.
bool ParseSamsungFolderInfo(std::string_view reply, bool& isFolder) {
    const std::optional<std::vector<std::string>> fields = MarkedLineFields(reply, "+FSCI:");
    if (!fields || fields->size() < 5) return false;
    const std::optional<int64_t> kind = SamsungNumber((*fields)[4], true);
    if (!kind) return false;
    isFolder = *kind > 0;
    return true;
}

// The sixth field of the +FSFR: line is the size, limited to the int32_t maximum. size is left
// untouched on failure.
bool ParseSamsungReadStart(std::string_view reply, uint32_t& size) {
    const std::optional<std::vector<std::string>> fields = MarkedLineFields(reply, "+FSFR:");
    if (!fields || fields->size() < 6) return false;
    const std::optional<int64_t> value = SamsungNumber((*fields)[5]);
    if (!value || *value > std::numeric_limits<int32_t>::max()) return false;
    size = static_cast<uint32_t>(*value);
    return true;
}

// Parentheses are stripped before comparing, so a list like ("IRA","UCS2") matches on its "UCS2"
// field. The quotes must still be present for a match.
bool SamsungOffersUcs2(std::string_view reply) {
    const std::optional<std::vector<std::string>> fields = MarkedLineFields(reply, "+CSCS:");
    if (!fields) return false;
    for (std::string field : *fields) {
        field.erase(std::remove_if(field.begin(), field.end(), [](char c) { return c == '(' || c == ')'; }),
                    field.end());
        if (field == "\"UCS2\"") return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TSamsungChunkReader

void TSamsungChunkReader::Reset() {
    // Returns the reader to its starting state for the next chunk and clears every buffer and the
    // failure text.
    stage_ = TStage::Head;
    state_ = TState::Pending;
    head_.clear();
    trailer_.clear();
    data_.clear();
    count_ = 0;
    failure_.clear();
}

// Failing also moves the stage to Done, so Wanted gives 0 and Feed ignores further bytes until
// Reset.
TSamsungChunkReader::TState TSamsungChunkReader::Fail(std::string why) {
    failure_ = std::move(why);
    stage_ = TStage::Done;
    state_ = TState::Failed;
    return state_;
}

// Tells the caller how many bytes to read next. Feed stops at Done without reporting leftover
// bytes, so feeding no more than this keeps bytes that follow the chunk out of the reader.
size_t TSamsungChunkReader::Wanted() const {
    switch (stage_) {
    case TStage::Head: return 1;   // the head ends where the second comma is: byte by byte
    case TStage::Data: return count_ - data_.size();
    case TStage::Trailer: return 1;
    case TStage::Done: return 0;
    }
    return 0;
}

// Called only once head_ holds the marker and two commas after it. The count is the trimmed text
// up to the first comma, so "+FSFR: 512,0," gives 512. A count above SamsungMaxReadChunk fails,
// and 0 goes straight to the trailer.
void TSamsungChunkReader::ParseHead() {
    // head_ ends with the comma that closes "+FSFR: n,x,".
    const size_t marker = head_.find("+FSFR:");
    const std::string_view fields = std::string_view(head_).substr(marker + 6);
    const size_t comma = fields.find(',');
    const std::optional<int64_t> count = SamsungNumber(Trim(fields.substr(0, comma)));
    if (!count) {
        Fail("the chunk's byte count is not a number");
        return;
    }
    if (*count > static_cast<int64_t>(SamsungMaxReadChunk)) {
        Fail("a chunk of " + std::to_string(*count) + " bytes does not fit a response");
        return;
    }
    count_ = static_cast<size_t>(*count);
    data_.reserve(count_);
    stage_ = count_ == 0 ? TStage::Trailer : TStage::Data;
}

// Moves through Head, Data and Trailer. Head and Trailer take one byte per pass so each can be
// checked as it arrives, while Data copies everything still needed in one step.
TSamsungChunkReader::TState TSamsungChunkReader::Feed(const uint8_t* data, size_t length) {
    size_t at = 0;
    while (at < length && stage_ != TStage::Done) {
        switch (stage_) {
        case TStage::Head: {
            head_.push_back(static_cast<char>(data[at++]));
            const size_t marker = head_.find("+FSFR:");
            if (marker == std::string::npos) {
                // No chunk: the file is through ("OK"), or the phone refuses.
                const TSamsungReplyState reply = SamsungReplyState(head_);
                if (reply == TSamsungReplyState::Done) {
                    stage_ = TStage::Done;
                    state_ = TState::End;
                } else if (reply == TSamsungReplyState::Failed || reply == TSamsungReplyState::More) {
                    // A "#OK#" before any header is no chunk either, so More fails here just as an
                    // error does.
                    Fail("the phone answered the read with " + head_);
                } else if (head_.size() > kLongestHead) {
                    // Gives up once the bytes gathered so far exceed kLongestHead without the
                    // marker or a final reply.
                    Fail("no chunk header in the reply");
                }
                break;
            }
            // Commas are counted from the marker on, so commas in earlier bytes do not count; the
            // second one ends the header.
            if (std::count(head_.begin() + static_cast<std::ptrdiff_t>(marker), head_.end(), ',') == 2) {
                ParseHead();
            } else if (head_.size() - marker > kLongestHead) {
                Fail("the chunk header does not end");
            }
            break;
        }
        case TStage::Data: {
            // min keeps the copy inside both the input and the chunk, so any bytes beyond count_
            // are left for the Trailer stage.
            const size_t take = std::min(length - at, count_ - data_.size());
            data_.insert(data_.end(), data + at, data + at + take);
            at += take;
            if (data_.size() == count_) stage_ = TStage::Trailer;
            break;
        }
        case TStage::Trailer: {
            trailer_.push_back(static_cast<char>(data[at++]));
            // Both trailers end the chunk as Chunk, so state_ does not tell a "#OK#" ending from
            // an "OK" ending.
            if (trailer_ == "\r\n#OK#\r\n" || trailer_ == "\r\nOK\r\n") {
                stage_ = TStage::Done;
                state_ = TState::Chunk;
            } else if (trailer_.size() > kLongestTrailer ||
                       (trailer_.size() >= 2 && trailer_.compare(0, 2, "\r\n") != 0)) {
                // More data than the count said, or a damaged end.
                Fail("the chunk does not end after its " + std::to_string(count_) + " bytes");
            } else if (trailer_.size() > 2 && trailer_.back() == '\n' &&
                       SamsungReplyState(trailer_.substr(2)) == TSamsungReplyState::Failed) {
                // Reached once a full line after the leading CR LF reads ERROR or +CME ERROR;
                // "\r\nERROR\r\n" is nine bytes, so it fails here rather than on length.
                Fail("the phone ended the chunk with an error");
            }
            break;
        }
        case TStage::Done:
            break;
        }
    }
    return state_;
}

// ---------------------------------------------------------------------------

std::string SamsungListingText(const std::vector<TSamsungEntry>& entries, bool belowRoot) {
    // Builds an OBEX folder-listing XML document with CR LF line ends. A parent-folder element is
    // added only when belowRoot.
    std::string text =
        "<?xml version=\"1.0\"?>\r\n"
        "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\r\n"
        "<folder-listing version=\"1.0\">\r\n";
    if (belowRoot) text += "<parent-folder />\r\n";
    for (const TSamsungEntry& entry : entries) {
        text += entry.folder ? "<folder name=\"" : "<file name=\"";
        // Names are converted to UTF-8 and then escaped, because they sit inside a double-quoted
        // attribute.
        AppendEscaped(text, Utf16ToUtf8(entry.name));
        text += "\"";
        if (!entry.folder) text += " size=\"" + std::to_string(entry.size) + "\"";
        // The modified attribute is written only when the year is nonzero.
        if (entry.modified.wYear != 0) text += " modified=\"" + ObexTime(entry.modified) + "\"";
        text += " />\r\n";
    }
    text += "</folder-listing>\r\n";
    return text;
}

// crc is the running value, so a file can be summed piece by piece by passing each result back in.
uint32_t SamsungCrc32(uint32_t crc, const uint8_t* data, size_t length) {
    uLong value = crc;
    // zlib takes at most a uInt at a time.
    while (length > 0) {
        // Each piece is at most 2^30 bytes so that it fits in uInt; 3 GiB, for example, is summed
        // in three calls.
        const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        value = crc32(value, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(value);
}
