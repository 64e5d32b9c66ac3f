// The Samsung phones' AT file commands as bytes: composing the commands (names in
// the character set the phone was switched to), judging where a reply ends,
// splitting reply lines into fields with their quotes respected, reading the
// directory, folder and file-start replies, cutting one binary read chunk out of
// the byte stream, the x-obex/folder-listing text of a directory, and the CRC-32
// the phone checks an upload against. Pure byte work: no port, no clock. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/vantrel_types.h"

// How names and paths travel inside the quotes of a command and a reply. IRA is
// the phone's plain 7-bit text; UCS2 is every UTF-16 unit as four hex digits,
// which the phone speaks after AT+CSCS="UCS2".
enum class TSamsungCharset : uint8_t { IRA, UCS2 };

// Texts the phone and the computer exchange between the commands.
inline constexpr std::string_view SamsungNextBlock = "##>\r\n";     // "go on": next chunk or block
inline constexpr std::string_view SamsungEndTransfer = "#END>\r\n"; // stop the read or write
inline constexpr std::string_view SamsungWritePrompt = "##>";       // the phone waits for data

// The largest upload chunk the phone takes at once.
constexpr size_t SamsungWriteChunk = 512;
// The most data one read chunk may carry: a GET data response holds it with its
// 3-byte packet head and 3-byte Body header in the 16-bit packet length.
constexpr size_t SamsungMaxReadChunk = 65535 - 6;

// A name or path in the phone's character set; nullopt when it cannot be written
// there (IRA: a character outside printable ASCII, or a double quote, which would
// end the argument early; either: a control character).
std::optional<std::string> EncodeSamsungText(const std::u16string& text, TSamsungCharset charset);
// The reverse, for the quoted text of a reply; nullopt when it is not valid in
// that set (UCS2: not groups of four hex digits).
std::optional<std::u16string> DecodeSamsungText(std::string_view text, TSamsungCharset charset);

// The commands, each ended by CR LF; nullopt when a name cannot be written.
// `folder` is the path below the root ("Images/Camera", "" for the root); the
// commands take it with its leading "/".
std::optional<std::string> SamsungFolderInfoCommand(const std::u16string& folder, TSamsungCharset charset);
std::optional<std::string> SamsungListFoldersCommand(const std::u16string& folder, TSamsungCharset charset);
std::optional<std::string> SamsungListFilesCommand(const std::u16string& folder, TSamsungCharset charset);
std::optional<std::string> SamsungChangeFolderCommand(const std::u16string& folder, TSamsungCharset charset);
std::optional<std::string> SamsungReadCommand(const std::u16string& name, TSamsungCharset charset);
// The upload of `length` bytes whose CRC-32 is `crc`, written as the signed
// 32-bit number the phone expects.
std::optional<std::string> SamsungWriteCommand(const std::u16string& name, uint32_t length, uint32_t crc,
                                               TSamsungCharset charset);
std::optional<std::string> SamsungDeleteCommand(const std::u16string& name, TSamsungCharset charset);

// How far a text reply has come, judged only at line ends so that no name or
// data inside a line can end it: its last complete line "OK" (Done), "#OK#" (the
// block is done and more follows: More), "ERROR" or "+CME ERROR: ..." (Failed), or
// `expected` anywhere in it (Done); otherwise Pending.
enum class TSamsungReplyState : uint8_t { Pending, Done, More, Failed };
TSamsungReplyState SamsungReplyState(std::string_view reply, std::string_view expected = {});

// The fields of one reply line after its "+XXXX:" marker, split at the commas
// outside double quotes and trimmed of blanks; quoted fields keep their quotes.
// nullopt when a quote is left open.
std::optional<std::vector<std::string>> SplitSamsungFields(std::string_view text);
// The text inside a field's double quotes; nullopt when the field is not quoted.
std::optional<std::string_view> SamsungQuoted(std::string_view field);
// A field of decimal digits (a leading minus allowed when `allowSign`), in range
// of 32 bits; nullopt for anything else.
std::optional<int64_t> SamsungNumber(std::string_view field, bool allowSign = false);

// One entry of a directory reply.
struct TSamsungEntry {
    bool folder = false;
    std::u16string name;
    uint32_t size = 0;
    TSystemTime modified;   // wYear 0: none given
};

// Appends the entries of one directory reply block (+FSDI: folders, +FSDL:
// files; other lines, the echo and the result are skipped). False when a listing
// line is damaged: too few fields, a name that is not quoted or not valid in the
// character set, a size that is not a number. A date that is missing or not a
// real date only leaves the entry without one.
bool ParseSamsungListing(std::string_view reply, TSamsungCharset charset, std::vector<TSamsungEntry>& entries);
// The +FSCI reply: true in `isFolder` when its fifth field counts the path as a
// folder. False when there is no +FSCI line or it is damaged.
bool ParseSamsungFolderInfo(std::string_view reply, bool& isFolder);
// The +FSFR reply to a read command: the file size from its sixth field. False
// when there is none or it is damaged.
bool ParseSamsungReadStart(std::string_view reply, uint32_t& size);
// The character sets of an AT+CSCS=? reply offer UCS2.
bool SamsungOffersUcs2(std::string_view reply);

// One reply to "##>" while a file is read, fed as the bytes come: either a chunk
//   [CR LF] "+FSFR: " n "," x "," <n bytes of data> CR LF ("#OK#" | "OK") CR LF
// or, once the file is through, a reply without "+FSFR:" that ends "OK". The
// header is read as text, then exactly n bytes whatever they hold, then the
// trailer: the data never takes part in a search.
class TSamsungChunkReader {
public:
    enum class TState : uint8_t { Pending, Chunk, End, Failed };

    void Reset();
    // Takes `length` bytes; never more than Wanted() at a time. The state after them.
    TState Feed(const uint8_t* data, size_t length);
    // How many bytes may be fed next without reading past this reply.
    size_t Wanted() const;
    TState State() const { return state_; }
    const std::vector<uint8_t>& Data() const { return data_; }   // the chunk's n bytes
    const std::string& Failure() const { return failure_; }

private:
    TState Fail(std::string why);
    void ParseHead();

    enum class TStage : uint8_t { Head, Data, Trailer, Done };
    TStage stage_ = TStage::Head;
    TState state_ = TState::Pending;
    std::string head_;
    std::string trailer_;
    std::vector<uint8_t> data_;
    size_t count_ = 0;
    std::string failure_;
};

// x-obex/folder-listing text (UTF-8, CR LF lines) of the entries, names escaped
// so that the folder-listing reader gets each back unchanged. Below the root the
// text leads with the parent folder, as an OBEX phone's listing does, so the
// phone pane shows its ".." row there too.
std::string SamsungListingText(const std::vector<TSamsungEntry>& entries, bool belowRoot);

// zlib's CRC-32, continued from `crc` (0 to start).
uint32_t SamsungCrc32(uint32_t crc, const uint8_t* data, size_t length);
