// The phone's folders as the user walks them: the current folder and its listing,
// going in (relative, from the root, ".."), up, to the root, back where the user
// was after a failure, the layout and fixed folders of each service, and the
// device information object, which phones keep in one of two places. The phone
// pane and vantrel-cli both walk the phone through this one model. Portable.
#pragma once

#include <string>
#include <vector>

#include "common/vantrel_types.h"
#include "obex/folder_listing.h"

class TOBEXClient;
class TMemoryStream;

// How a service's listing is shown.
enum class TPhoneFolderLayout : uint8_t {
    Files = 0,      // files and folders: every service but the two below
    Messages = 1,   // Message Access
    Phonebook = 2,  // Phonebook Access
};
TPhoneFolderLayout PhoneFolderLayoutFor(TOBEXService service);

// A folder a service always has, offered for a jump from the root; paths use "/".
struct TServiceFolder {
    std::u16string Path;
    std::u16string Caption;
};
// Message Access: the message folders; Phonebook Access: the phonebooks and call
// histories, on the phone and on SIM1; other services: none.
std::vector<TServiceFolder> ServiceFoldersFor(TOBEXService service);

// What a service lets the user do with folders.
struct TFolderCommands {
    bool Refresh = false;           // the service keeps folders that can be listed
    bool RootAndParent = false;
    bool ChangeAndCreate = false;   // change by a typed path, create a folder
    bool PushMessage = false;
};
TFolderCommands FolderCommandsFor(TOBEXService service);

// The manufacturer the capability object names ("Capability/General/Manufacturer",
// element names compared ignoring case), or empty.
std::u16string CapabilityManufacturer(const uint8_t* text, size_t length);

// 0 and -1: the link is gone; nothing more is sent after them.
bool IsLinkGone(OBEXResult result);

class TPhoneFolder {
public:
    explicit TPhoneFolder(TOBEXClient& client) : client_(client) {}

    // The phone's maker as its capability object names it. Nokia phones take a
    // path of several levels in one SETPATH ("a\b"); others are entered one level
    // at a time.
    void SetMaker(const std::u16string& maker) { maker_ = maker; }
    const std::u16string& Maker() const { return maker_; }
    bool EntersPathInOneStep() const;

    TPhoneFolderLayout Layout() const;
    // The current folder, levels joined by "\"; empty at the root.
    const std::u16string& Path() const;
    bool AtRoot() const { return Path().empty(); }

    // Lists the current folder into Items() (emptied first); the listing's result.
    // Phonebook Access folders without a listing object are made up.
    OBEXResult List();
    const TFolderListItemArray& Items() const { return items_; }
    void ClearItems() { items_.clear(); }

    // Changes to `path` from the current folder. "/" alone is the root and ".." the
    // parent; otherwise a leading "/" starts at the root, ".." elements go up, "."
    // and empty elements are skipped, and the other elements are entered level by
    // level ("/" and "\" both separate). On a failure that leaves the link up, the
    // phone is taken back to the folder it was in.
    OBEXResult Enter(const std::u16string& path);
    // Changes to `path` from the root, and back to where it was on a failure.
    OBEXResult EnterFromRoot(const std::u16string& path);
    // One SETPATH each, also at the root (the pane disables its buttons there).
    OBEXResult Parent();
    OBEXResult Root();
    // Every walking step answers OBEXResult_Busy, sending nothing, while the client
    // runs another operation.

    // The device information text ("telecom/devinfo.txt" from the root, else
    // "devinfo.txt" inside "telecom"), at most OBEXListingLimit bytes, into `text`
    // (emptied first). The phone is taken back to the folder it was in unless the
    // link is gone.
    OBEXResult GetDeviceInfo(TMemoryStream& text);

private:
    // Back to `previous` (root, then level by level) when the phone is elsewhere.
    void ReturnTo(const std::u16string& previous);
    OBEXResult EnterElements(const std::u16string& path);
    OBEXResult EnterRun(std::u16string& run);

    TOBEXClient& client_;
    std::u16string maker_;
    TFolderListItemArray items_;
};
