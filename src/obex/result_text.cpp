// The texts the log shows for results.
#include "obex/result_text.h"

#include <algorithm>
#include <iterator>

#include "obex/obex_packet.h"

namespace {

// The `#name` part stores the code's identifier as a string next to its value. A null text means
// the log shows the system's message instead.
#define VANTREL_RESULT(name, text) {name, #name, text}

// Sorted by code, most negative first, so a look-up can search it.
constexpr TResultInfo kResults[] = {
    VANTREL_RESULT(OBEXResult_DeviceInUse, "device is in use"),
    VANTREL_RESULT(OBEXResult_ConnectionStillActive, "active connection still exists"),
    VANTREL_RESULT(OBEXResult_Timeout, "timeout"),
    VANTREL_RESULT(OBEXResult_NotAuthenticated, "not authenticated"),
    VANTREL_RESULT(OBEXResult_ServiceNotExist, "service does not exist"),
    VANTREL_RESULT(OBEXResult_Unreachable, "unreachable"),
    VANTREL_RESULT(OBEXResult_ConnectionRefused, "connection refused"),
    VANTREL_RESULT(OBEXResult_Cancelled, "cancelled"),
    VANTREL_RESULT(OBEXResult_BadPacketLength, nullptr),
    VANTREL_RESULT(OBEXResult_InvalidAddress, "invalid address"),
    VANTREL_RESULT(OBEXResult_NameTooLong, nullptr),
    VANTREL_RESULT(OBEXResult_AlreadyExists, "already exists"),
    VANTREL_RESULT(OBEXResult_Busy, "another operation still in progress"),
    VANTREL_RESULT(OBEXResult_ListingUnparsable, "error parse folder listing"),
    VANTREL_RESULT(OBEXResult_InvalidName, "invalid name"),
    VANTREL_RESULT(OBEXResult_DiskFull, nullptr),
    VANTREL_RESULT(OBEXResult_BufferOverflow, nullptr),
    VANTREL_RESULT(OBEXResult_InvalidParameter, nullptr),
    VANTREL_RESULT(OBEXResult_FileExists, nullptr),
    VANTREL_RESULT(OBEXResult_NetworkAccessDenied, "access denied"),
    VANTREL_RESULT(OBEXResult_DeviceNotExist, "device does not exist"),
    VANTREL_RESULT(OBEXResult_NotSupported, "not supported"),
    VANTREL_RESULT(OBEXResult_GeneralFailure, nullptr),
    VANTREL_RESULT(OBEXResult_ReadFault, nullptr),
    VANTREL_RESULT(OBEXResult_WriteFault, nullptr),
    VANTREL_RESULT(OBEXResult_FileTooLarge, "file size too large"),
    VANTREL_RESULT(OBEXResult_SwitchFailed, nullptr),
    VANTREL_RESULT(OBEXResult_DeviceNotReady, "device not ready"),
    VANTREL_RESULT(OBEXResult_DeviceNotFound, "device not found"),
    VANTREL_RESULT(OBEXResult_InvalidHandle, "invalid handle"),
    VANTREL_RESULT(OBEXResult_AccessDenied, "access is denied"),
    VANTREL_RESULT(OBEXResult_CannotOpenFile, "cannot open the file"),
    VANTREL_RESULT(OBEXResult_PathNotFound, "cannot find the path specified"),
    VANTREL_RESULT(OBEXResult_NotFound, "cannot find the file specified"),
    VANTREL_RESULT(OBEXResult_ConnectionError, "connection error"),
    VANTREL_RESULT(OBEXResult_TransportFailed, nullptr),
};

#undef VANTREL_RESULT

// A strictly increasing order is checked at compile time, catching both a misplaced entry and a
// repeated code. FindResultInfo depends on this, since it binary-searches the table.
constexpr bool SortedByCode() {
    for (size_t i = 1; i < std::size(kResults); ++i) {
        if (kResults[i - 1].code >= kResults[i].code) return false;
    }
    return true;
}
static_assert(SortedByCode(), "result registry: one entry per code, most negative first");

}  // namespace

// A view of the static table, valid for the whole program.
std::span<const TResultInfo> KnownResults() { return kResults; }

const TResultInfo* FindResultInfo(OBEXResult code) {
    // lower_bound gives the first entry with a code not below the one sought. A code between two
    // entries lands on the larger one, fails the equality test and yields null.
    const auto* found = std::lower_bound(std::begin(kResults), std::end(kResults), code,
                                         [](const TResultInfo& info, OBEXResult c) { return info.code < c; });
    return found != std::end(kResults) && found->code == code ? found : nullptr;
}

TResultLogWords ResultLogWords(OBEXResult code) {
    // Codes 1..255 are OBEX response bytes, so ResponseText names them.
    if (code >= 1 && code <= 255) return {ResponseText(static_cast<uint8_t>(code)), {}};
    if (code < 0) {
        const TResultInfo* info = FindResultInfo(code);
        // A registered negative code without fixed text, or an unregistered one, falls through to
        // the system's message for its opposite: code -N asks SystemErrorText for N.
        if (info != nullptr && info->text != nullptr) return {info->text, {}};
        // Negate in 64 bits: the most negative code has no 32-bit opposite.
        const int64_t error = -static_cast<int64_t>(code);
        return {"failed, %s", SystemErrorText(static_cast<int>(static_cast<uint32_t>(error)))};
    }
    // Zero is not negative, so it arrives here even though it may be registered: 0 gives "failed
    // 0" and 300 gives "failed 300".
    return {"failed %d", std::to_string(code)};
}

std::string FillLogWords(const std::string& words, const std::string& fill) {
    // The `at + 1 < size` test ignores a '%' in the last position. A '%' followed by anything
    // other than s or d is skipped, so "100% of %d" with "5" gives "100% of 5". The fill is
    // inserted literally and never rescanned.
    for (size_t at = words.find('%'); at != std::string::npos && at + 1 < words.size();
         at = words.find('%', at + 1)) {
        if (words[at + 1] == 's' || words[at + 1] == 'd') return words.substr(0, at) + fill + words.substr(at + 2);
    }
    return words;
}

std::string ResultLogText(OBEXResult code) {
    const TResultLogWords words = ResultLogWords(code);
    return FillLogWords(words.english, words.fill);
}

TLogColour ResultLogColour(OBEXResult code) {
    // Only the OBEX success through accepted range is blue; every failure, including 0 and
    // negatives, is red. Black is never returned here.
    return code >= OBEXResponse_Success && code <= OBEXResponse_Accepted ? TLogColour::Blue : TLogColour::Red;
}

bool ResultDisconnects(OBEXResult code) {
    // The same pair as IsLinkGone, so the log disconnects exactly when the folder model stops
    // sending.
    return code == OBEXResult_TransportFailed || code == OBEXResult_ConnectionError;
}
