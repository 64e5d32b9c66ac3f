// The one registry of result codes: each failure the engine and the links produce,
// its name in code and the text the log shows, and how the log treats a result.
#pragma once

#include <span>
#include <string>

#include "common/vantrel_types.h"

// One failure code. `text` is the log's fixed text, or null when the log shows the
// system's message for it ("failed, ...").
struct TResultInfo {
    OBEXResult code;
    const char* name;
    const char* text;
};

// Every named failure code (0 and negatives), most negative first.
std::span<const TResultInfo> KnownResults();
// The entry of `code`, or null for a code without a name.
const TResultInfo* FindResultInfo(OBEXResult code);

// The log's text for a result in two pieces, so the window can show the English
// words in the interface language while the system's own message (already in the
// system's language) and numbers stay as they are: `english` is a fixed text, or a
// template with one "%s" or "%d" that `fill` takes the place of.
struct TResultLogWords {
    const char* english;
    std::string fill;
};
// 1..255: the OBEX response text; the known negative codes their fixed text;
// other negatives "failed, %s" with the system's message text; 0 and 256+ "failed %d".
TResultLogWords ResultLogWords(OBEXResult code);
// `words` (the English template or its translation) with its first "%s" or "%d"
// replaced by `fill`; a text without one comes back as it is. No printf: a
// translation is data, never a format the program runs.
std::string FillLogWords(const std::string& words, const std::string& fill);
// ResultLogWords filled in: the log's English text.
std::string ResultLogText(OBEXResult code);
// The system's message text for a positive error number (strerror-like on POSIX,
// FormatMessage on Windows); implemented per platform.
std::string SystemErrorText(int error);

enum class TLogColour : uint8_t { Black, Blue, Red };
// The colour of a result line: blue for the three OBEX successes (0xA0 success,
// 0xA1 created, 0xA2 accepted), red for everything else.
TLogColour ResultLogColour(OBEXResult code);
// True for the results after which the link is not worth keeping: 0 (the exchange
// itself failed) and -1 (connection error). The log then runs the disconnect.
bool ResultDisconnects(OBEXResult code);
