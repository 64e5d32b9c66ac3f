// The phone pane's model: what each service shows (service folders, columns, the
// commands it enables), the text of every cell, the order of a sorted column, the
// prompts' rules (the local name of "Get a file", the delete question), the status
// texts, and the two folder changes the pane and other windows call. Portable: the
// Win32 pane only draws what this decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/vantrel_types.h"
#include "obex/folder_listing.h"
#include "obex/phone_folder.h"

// View styles as the settings store them ("RemoteViewStyle"); 4 is not offered.
enum TRemoteViewStyle : int32_t {
    RemoteViewStyle_Icons = 0,
    RemoteViewStyle_SmallIcons = 1,
    RemoteViewStyle_List = 2,
    RemoteViewStyle_Details = 3,
    RemoteViewStyle_Tiles = 5,
};
// A stored number that is no style we offer falls back to the details view.
TRemoteViewStyle RemoteViewStyleFromSetting(int32_t stored);

// What a column is sorted by.
enum class TRemoteSortKey : uint8_t {
    None,         // keeps the listing's order
    Text,         // the cell's text, ignoring case
    Size,
    Modified,
    Created,
    Accessed,
    MessageDate,
};

struct TRemoteColumn {
    const char16_t* Caption;
    int Width;            // pixels at 96 DPI
    bool RightAligned;    // "Size" columns
    TRemoteSortKey Key;
};

// Which of the pane's commands a service offers while connected; Delete, Copy and
// Move also need a selection (TRemoteSelectionCommands).
struct TRemoteViewActions {
    bool Refresh = false;
    bool ViewStyle = false;
    bool Root = false;
    bool Parent = false;
    bool ChangeFolder = false;
    bool CreateFolder = false;
    bool PathBox = false;
    bool PushMessage = false;
    bool Delete = false;        // Phonebook Access deletes nothing
    bool CopyMove = false;      // Siemens Data Exchange only
};

struct TServiceView {
    TPhoneFolderLayout Layout = TPhoneFolderLayout::Files;
    std::vector<TServiceFolder> Folders;   // the first group of the predefined-folder menu
    std::vector<TRemoteColumn> Columns;
    TRemoteViewActions Actions;
    int TileLines = 2;                     // detail lines under a tile's name
};

TServiceView InitServiceView(TOBEXService service);

// The words the cells and questions are made of; the Win32 pane passes them
// translated. "%s" and "%d" mark where a value goes.
struct TRemoteTexts {
    std::u16string ParentFolder = u"Parent Folder";
    std::u16string Folder = u"Folder";
    std::u16string File = u"File";
    std::u16string FileSuffix = u" file";
    std::u16string KiloBytes = u"%d KB";
    std::u16string SmsGsm = u"SMS GSM";
    std::u16string SmsCdma = u"SMS CDMA";
    std::u16string Mms = u"MMS";
    std::u16string Email = u"Email";
    std::u16string Objects = u"%d objects";
    std::u16string ObjectsSelected = u"%d objects selected";
    std::u16string DeleteOne = u"Are you sure you want to delete %s?";
    std::u16string DeleteMany = u"Are you sure you want to delete these %d items?";
    std::u16string MessageHandle = u"Message handle %s";
};

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", or empty when the year or the month is 0.
std::u16string RemoteDateText(const TSystemTime& time);
// "R", "W", "D" for the read, write and delete bits, in this order.
std::u16string RemotePermissionText(uint8_t bits);
// The exact byte count in the details view, else "%d KB" of (size + 1023) / 1024.
std::u16string RemoteSizeText(int32_t size, bool details, const TRemoteTexts& texts);

// The text of `column` for `item`. `details`: the view shows the details layout.
std::u16string RemoteItemText(const TFolderListItem& item, TPhoneFolderLayout layout, size_t column, bool details,
                              const TRemoteTexts& texts);
// The focused item's text in the third status panel: its name, subject or display name.
std::u16string RemoteFocusText(const TFolderListItem& item, TPhoneFolderLayout layout);
// "%d objects" and "%d objects selected".
std::u16string RemoteCountText(const std::u16string& format, size_t count);

// Item order for a sorted column: kind first (parent folder, folders, the rest),
// then the column's key; descending reverses the whole. <0, 0, >0.
int CompareRemoteItems(const TFolderListItem& a, const TFolderListItem& b, TPhoneFolderLayout layout, size_t column);
// Indices into `items` in the order to show; `column` < 0 or past the columns keeps
// the listing's order.
std::vector<size_t> SortedRemoteOrder(const TFolderListItemArray& items, TPhoneFolderLayout layout, int column,
                                      bool descending);

// A caption for a menu of the device's and the user's folders: every "&" doubled,
// so it shows as itself instead of marking a key.
std::u16string MenuCaptionText(const std::u16string& caption);

// The phone's folder separator: every "/" becomes "\".
std::u16string ToPhonePath(const std::u16string& path);

// The local name "Get a file" saves under: the last element of what the user typed
// with each of  " * / : < > ? \ |  (and control characters) replaced by "_". A name
// the system would read as something else - "", ".", "..", trailing dots or spaces,
// a device name such as CON or COM1 - is made safe: trailing dots and spaces go, a
// device name gets a leading "_", and nothing usable left gives "".
std::u16string GetAFileLocalName(const std::u16string& typed);

// Delete asks first: one item by its text, several by their count. Parent folders
// are never part of `selection`.
std::u16string DeleteQuestion(const std::vector<const TFolderListItem*>& selection, const TRemoteTexts& texts);
// The item's name in that question: "Message handle " + handle for a message, the
// handle for phonebook objects and vCard entries, the name otherwise.
std::u16string DeleteItemText(const TFolderListItem& item, const TRemoteTexts& texts);

// "SETPATH to " + path + " ..." ("ROOT" for the empty path): the log line of a change.
std::u16string SetPathLogText(const std::u16string& phonePath);

// Log lines of the folder changes, through the pane's owner (either may be empty).
struct TRemoteLog {
    std::function<void(const std::u16string&)> Text;
    std::function<void(OBEXResult)> Result;
};

// Changes to `path` from the current folder ("SETPATH to " + path + " ..." in the
// log, then the result). Level by level, or in one SETPATH on a Nokia phone; a
// failure that leaves the link up takes the phone back to the folder it was in.
// OBEXResult_Busy while another operation runs, sending nothing.
OBEXResult DeviceChangeFolderTo(TPhoneFolder& folder, const std::u16string& path, const TRemoteLog& log);
// Changes to `path` ("/" or "\" separated) from the root; an empty path is the root.
// A failure takes the phone back to where it was.
OBEXResult DeviceChangeFolderFromRoot(TPhoneFolder& folder, const std::u16string& path, const TRemoteLog& log);
