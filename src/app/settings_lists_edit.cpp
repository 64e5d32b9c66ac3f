// The settings dialog's list editing.
#include "app/settings_lists_edit.h"

#include <algorithm>

namespace {

// Removes the entries at `indices` (any order, repeats and strays ignored); true
// when one went.
template <typename T>
bool RemoveAt(std::vector<T>& items, std::vector<size_t> indices) {
    // Sorting and dropping repeats lets each index be erased once. Walking from the highest index
    // down keeps the lower indices pointing at the same entries. Example: {2, 0, 2, 9} on three
    // items becomes {0, 2, 9}; 9 is ignored, then entries 2 and 0 go.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    bool removed = false;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (*it < items.size()) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(*it));
            removed = true;
        }
    }
    return removed;
}

bool SerialStorable(const TSerialConnItem& item) {
    // The pack and unpack round trip refuses any phone type UnpackSerialConnection does not know.
    // The packet-size test keeps a size from being silently raised to 255 when read back.
    TSerialConnItem decoded;
    return item.port >= 1 && item.port <= 256 && item.maxPacketSize >= 255 &&
           UnpackSerialConnection(PackSerialConnection(item), decoded);
}

bool FolderStorable(const TPredefinedFolderItem& item) {
    // These are the limits ReplacePredefinedFolders cuts to, so an accepted folder is stored
    // unchanged. An empty path or alias would end the list when read back.
    return !item.path.empty() && !item.alias.empty() && item.path.size() <= MaxFolderPathChars &&
           item.alias.size() <= MaxFolderAliasChars;
}

}  // namespace

// These are copies, so no edit reaches the settings until ApplyTo.
TSettingsListsEdit::TSettingsListsEdit(const TSettings& settings)
    : tcp_(settings.TCPConnections()), serial_(settings.SerialConnections()), folders_(settings.PredefinedFolders()) {}

TListEditResult TSettingsListsEdit::AddTCP(const TTCPCheckListItem& item) {
    // TCP entries get no check of contents or duplicates; only the 256-entry limit applies.
    if (tcp_.size() >= MaxStoredConnections) return TListEditResult::Full;
    tcp_.push_back(item);
    tcpChanged_ = true;
    return TListEditResult::Done;
}

TListEditResult TSettingsListsEdit::EditTCP(size_t index, const TTCPCheckListItem& item) {
    if (index >= tcp_.size()) return TListEditResult::Invalid;
    if (tcp_[index] == item) return TListEditResult::Unchanged;
    tcp_[index] = item;
    tcpChanged_ = true;
    return TListEditResult::Done;
}

void TSettingsListsEdit::RemoveTCP(const std::vector<size_t>& indices) {
    if (RemoveAt(tcp_, indices)) tcpChanged_ = true;
}

// With SIZE_MAX as except, every entry is compared. EditSerial passes the entry's own index, so an
// entry keeping its port and type is not counted as a duplicate.
bool TSettingsListsEdit::SerialTaken(const TSerialConnItem& item, size_t except) const {
    for (size_t i = 0; i < serial_.size(); ++i) {
        if (i != except && serial_[i].port == item.port && serial_[i].phoneType == item.phoneType) return true;
    }
    return false;
}

TListEditResult TSettingsListsEdit::AddSerial(const TSerialConnItem& item) {
    if (serial_.size() >= MaxStoredConnections) return TListEditResult::Full;
    // The checks run in order (full, then storable, then duplicate), so the result names the first
    // one that fails.
    if (!SerialStorable(item)) return TListEditResult::Invalid;
    if (SerialTaken(item, SIZE_MAX)) return TListEditResult::Duplicate;
    serial_.push_back(item);
    serialChanged_ = true;
    return TListEditResult::Done;
}

TListEditResult TSettingsListsEdit::EditSerial(size_t index, const TSerialConnItem& item) {
    if (index >= serial_.size() || !SerialStorable(item)) return TListEditResult::Invalid;
    // Duplicate is checked before Unchanged. An unchanged item cannot collide here, since its own
    // index is excluded.
    if (SerialTaken(item, index)) return TListEditResult::Duplicate;
    if (serial_[index] == item) return TListEditResult::Unchanged;
    serial_[index] = item;
    serialChanged_ = true;
    return TListEditResult::Done;
}

void TSettingsListsEdit::RemoveSerial(const std::vector<size_t>& indices) {
    if (RemoveAt(serial_, indices)) serialChanged_ = true;
}

TListEditResult TSettingsListsEdit::AddFolder(const TPredefinedFolderItem& item) {
    // Folders have no count limit here, unlike the connection lists.
    if (!FolderStorable(item)) return TListEditResult::Invalid;
    folders_.push_back(item);
    foldersChanged_ = true;
    return TListEditResult::Done;
}

TListEditResult TSettingsListsEdit::EditFolder(size_t index, const TPredefinedFolderItem& item) {
    if (index >= folders_.size() || !FolderStorable(item)) return TListEditResult::Invalid;
    if (folders_[index] == item) return TListEditResult::Unchanged;
    folders_[index] = item;
    foldersChanged_ = true;
    return TListEditResult::Done;
}

void TSettingsListsEdit::RemoveFolders(const std::vector<size_t>& indices) {
    if (RemoveAt(folders_, indices)) foldersChanged_ = true;
}

bool TSettingsListsEdit::ApplyTo(TSettings& settings) const {
    // Only edited lists are replaced. Lists left alone keep their marks in the settings as they
    // were, and the return value depends on the folder list alone.
    if (tcpChanged_) settings.ReplaceTCPConnections(tcp_);
    if (serialChanged_) settings.ReplaceSerialConnections(serial_);
    if (foldersChanged_) settings.ReplacePredefinedFolders(folders_);
    return foldersChanged_;
}
