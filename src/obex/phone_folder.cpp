// The phone-folder model: navigation rules, service layouts and the device
// information object over one OBEX client.
#include "obex/phone_folder.h"

#include "common/obex_stream.h"
#include "obex/obex_client.h"

namespace {

// Adds 32 only to the units 'A' through 'Z'. Every other UTF-16 unit, non-ASCII letters included,
// passes through unchanged, so "É" and "é" stay different.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The sizes are checked first, so "Nokia " and "NOKIA" differ because of the trailing space, while
// "Nokia" and "NOKIA" match unit by unit after folding.
bool EqualIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Both slashes split paths, so "a/b" and "a\b" walk the same levels.
bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Whitespace is cut from both ends only; inner whitespace stays. For example, " NOKIA\r\n" gives
// "NOKIA". An all-whitespace text gives an empty string because start meets end.
std::u16string Trimmed(const std::u16string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsSpace(text[start])) ++start;
    while (end > start && IsSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// Returns the first node whose name matches, ignoring ASCII case; later duplicates are never seen.
// The pointer points into `nodes` and is valid only while that vector is unchanged.
const TPropertyNode* Child(const std::vector<TPropertyNode>& nodes, const std::u16string& name) {
    for (const TPropertyNode& node : nodes) {
        if (EqualIgnoringAsciiCase(node.Name, name)) return &node;
    }
    return nullptr;
}

}  // namespace

// Only the two access services get their own layouts; every other value, including one outside the
// enum, falls back to Files.
TPhoneFolderLayout PhoneFolderLayoutFor(TOBEXService service) {
    switch (service) {
    case OBEXService_MessageAccess: return TPhoneFolderLayout::Messages;
    case OBEXService_PhonebookAccess: return TPhoneFolderLayout::Phonebook;
    default: return TPhoneFolderLayout::Files;
    }
}

std::vector<TServiceFolder> ServiceFoldersFor(TOBEXService service) {
    if (service == OBEXService_MessageAccess) {
        // Paths are relative to the root and use "/", which EnterFromRoot splits like "\". "Root"
        // points at the message folder itself.
        return {{u"telecom/msg", u"Root"},          {u"telecom/msg/inbox", u"Inbox"},
                {u"telecom/msg/outbox", u"Outbox"}, {u"telecom/msg/sent", u"Sent"},
                {u"telecom/msg/deleted", u"Deleted"}, {u"telecom/msg/draft", u"Draft"}};
    }
    if (service == OBEXService_PhonebookAccess) {
        // Ten entries: five under the phone's "telecom" and the same five under "SIM1/telecom".
        return {{u"telecom/pb", u"Phonebook"},
                {u"telecom/ich", u"Incoming call history"},
                {u"telecom/och", u"Outgoing call history"},
                {u"telecom/mch", u"Missed call history"},
                {u"telecom/cch", u"Combined call history"},
                {u"SIM1/telecom/pb", u"SIM1 Phonebook"},
                {u"SIM1/telecom/ich", u"SIM1 Incoming call history"},
                {u"SIM1/telecom/och", u"SIM1 Outgoing call history"},
                {u"SIM1/telecom/mch", u"SIM1 Missed call history"},
                {u"SIM1/telecom/cch", u"SIM1 Combined call history"}};
    }
    return {};
}

// All flags start false; a service outside the list returns before any derived flag is set, so
// nothing at all is offered for it.
TFolderCommands FolderCommandsFor(TOBEXService service) {
    TFolderCommands commands;
    switch (service) {
    case OBEXService_FolderBrowsing:
    case OBEXService_NokiaPCCS:
    case OBEXService_SiemensDataExchange:
    case OBEXService_SharpPCSoftware:
    case OBEXService_ImagePull:
    case OBEXService_MessageAccess:
    case OBEXService_PhonebookAccess:
        commands.Refresh = true;
        break;
    default:
        return commands;
    }
    // Image Pull lists one flat folder of pictures.
    commands.RootAndParent = service != OBEXService_ImagePull;
    // The message and phonebook folders are fixed: nothing to type or create.
    commands.ChangeAndCreate = commands.RootAndParent && service != OBEXService_MessageAccess &&
                               service != OBEXService_PhonebookAccess;
    // Independent of the folder flags: only Message Access uploads messages.
    commands.PushMessage = service == OBEXService_MessageAccess;
    return commands;
}

// Each level is found by a case-insensitive name, and the walk stops at the first level that is
// missing. The parse result of ReadCapabilityTree is not checked, so whatever nodes it produced
// are searched.
std::u16string CapabilityManufacturer(const uint8_t* text, size_t length) {
    std::vector<TPropertyNode> roots;
    ReadCapabilityTree(text, length, roots);
    const TPropertyNode* capability = Child(roots, u"Capability");
    const TPropertyNode* general = capability == nullptr ? nullptr : Child(capability->Children, u"General");
    const TPropertyNode* maker = general == nullptr ? nullptr : Child(general->Children, u"Manufacturer");
    return maker == nullptr ? std::u16string() : Trimmed(maker->Value);
}

// This is the same pair ResultDisconnects tests. Callers skip ReturnTo after these results, so
// nothing more is sent on a dead link.
bool IsLinkGone(OBEXResult result) {
    return result == OBEXResult_TransportFailed || result == OBEXResult_ConnectionError;
}

// Needs the whole maker to match: "Nokia" qualifies, "Nokia Mobile Phones" does not.
bool TPhoneFolder::EntersPathInOneStep() const { return EqualIgnoringAsciiCase(maker_, u"NOKIA"); }

TPhoneFolderLayout TPhoneFolder::Layout() const { return PhoneFolderLayoutFor(client_.Service()); }

const std::u16string& TPhoneFolder::Path() const { return client_.CurrentPath(); }

OBEXResult TPhoneFolder::List() { return GetFolderListing(client_, items_); }

void TPhoneFolder::ReturnTo(const std::u16string& previous) {
    // Sends nothing when disconnected or already at `previous`.
    if (!client_.IsConnected() || client_.CurrentPath() == previous) return;
    // The client may already have gone back to the root on its own.
    if (!client_.CurrentPath().empty() && client_.SetPathRoot() != OBEXResponse_Success) return;
    // Passes true, so the restore always goes level by level whatever the maker; its result is
    // ignored.
    if (!previous.empty()) client_.ChangeFolder(previous, true);
}

// Plain elements gathered in `run` ("a\b") go in together: one SETPATH on a phone
// that takes whole paths, else one per level.
OBEXResult TPhoneFolder::EnterRun(std::u16string& run) {
    // An empty run sends nothing, so a leading "..", consecutive ".." elements or a path of only
    // "." never send an empty Name.
    if (run.empty()) return OBEXResponse_Success;
    // `true` asks for one level at a time. The run is cleared even on failure, but the caller
    // stops on a failure anyway.
    const OBEXResult result = client_.ChangeFolder(run, !EntersPathInOneStep());
    run.clear();
    return result;
}

OBEXResult TPhoneFolder::EnterElements(const std::u16string& path) {
    OBEXResult result = OBEXResponse_Success;
    // path[0] needs a non-empty path: Enter rejects "" and EnterFromRoot never passes it.
    if (IsSeparator(path[0])) {
        result = client_.SetPathRoot();
        if (result != OBEXResponse_Success) return result;
    }
    // An empty element is never sent: an empty Name takes the phone to its root.
    std::u16string run;
    size_t position = 0;
    // `<=` lets the text after the last separator count as an element; a trailing separator just
    // yields an empty one. For example, "a/../b\c" enters "a", then goes up, then enters the run
    // "b\c" at the end.
    while (position <= path.size()) {
        size_t end = position;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::u16string element = path.substr(position, end - position);
        // Skips the separator; after the final element this becomes size()+1, which ends the loop.
        position = end + 1;
        if (element.empty() || element == u".") continue;
        if (element == u"..") {
            // The gathered run must be entered before going up, or ".." would apply to the wrong
            // folder.
            result = EnterRun(run);
            if (result != OBEXResponse_Success) return result;
            result = client_.SetPathUp();
            if (result != OBEXResponse_Success) return result;
            continue;
        }
        // Levels inside a run are joined with "\" whichever separator was typed.
        if (!run.empty()) run += u'\\';
        run += element;
    }
    return EnterRun(run);
}

OBEXResult TPhoneFolder::Enter(const std::u16string& path) {
    if (client_.IsBusy()) return OBEXResult_Busy;
    if (path.empty()) return OBEXResult_InvalidName;
    // These bare forms send a single SETPATH with no restore on failure.
    if (path == u"/" || path == u"\\") return Root();
    if (path == u"..") return Parent();
    const std::u16string previous = client_.CurrentPath();
    const OBEXResult result = EnterElements(path);
    // Restores the starting folder only while the link is still up.
    if (result != OBEXResponse_Success && !IsLinkGone(result)) ReturnTo(previous);
    return result;
}

OBEXResult TPhoneFolder::EnterFromRoot(const std::u16string& path) {
    if (client_.IsBusy()) return OBEXResult_Busy;
    const std::u16string previous = client_.CurrentPath();
    OBEXResult result = client_.SetPathRoot();
    // An empty path just goes to the root. A failed root step is also undone by ReturnTo.
    if (result == OBEXResponse_Success && !path.empty()) result = EnterElements(path);
    if (result != OBEXResponse_Success && !IsLinkGone(result)) ReturnTo(previous);
    return result;
}

OBEXResult TPhoneFolder::Parent() {
    if (client_.IsBusy()) return OBEXResult_Busy;
    // Sent even at the root; the phone decides the answer.
    return client_.SetPathUp();
}

OBEXResult TPhoneFolder::Root() {
    if (client_.IsBusy()) return OBEXResult_Busy;
    return client_.SetPathRoot();
}

OBEXResult TPhoneFolder::GetDeviceInfo(TMemoryStream& text) {
    // The stream is emptied before the busy check, so a Busy result still leaves it empty.
    text.Data().clear();
    text.Rewind();
    if (client_.IsBusy()) return OBEXResult_Busy;
    const std::u16string previous = client_.CurrentPath();
    // At the root no SETPATH is sent. The cast gives both branches of the conditional one type.
    OBEXResult result = previous.empty() ? OBEXResult(OBEXResponse_Success) : client_.SetPathRoot();
    if (result == OBEXResponse_Success) {
        result = client_.GetToStreamLimited(std::string(), u"telecom/devinfo.txt", {}, text, OBEXListingLimit);
        if (result != OBEXResponse_Success && !IsLinkGone(result)) {
            // What a failed first try left must not end up in front of the second.
            text.Data().clear();
            text.Rewind();
            // Second place: enter "telecom" as one level (false), then ask for the bare name.
            result = client_.ChangeFolder(u"telecom", false);
            if (result == OBEXResponse_Success)
                result = client_.GetToStreamLimited(std::string(), u"devinfo.txt", {}, text, OBEXListingLimit);
        }
    }
    // Runs after success too, because the lookup moved the phone to the root or into "telecom".
    if (!IsLinkGone(result)) ReturnTo(previous);
    return result;
}
