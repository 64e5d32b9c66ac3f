// The settings dialog's working copies of the three stored lists: edited item by
// item while the dialog is open, written back to the settings when it closes. Any
// edit that changes a list marks it, removing included, so a list edited only by
// removing entries is saved too. Portable.
#pragma once

#include <vector>

#include "app/settings.h"

enum class TListEditResult : uint8_t {
    Done,
    Full,        // the list already holds 256 entries
    Duplicate,   // "Connection already in list": another entry has this port and phone type
    Unchanged,   // an edit that changes nothing; the mark stays as it was
    Invalid,     // index out of range, or a value the stored form cannot hold
};

class TSettingsListsEdit {
public:
    // Copies of the stored lists, with clear marks.
    explicit TSettingsListsEdit(const TSettings& settings);

    TListEditResult AddTCP(const TTCPCheckListItem& item);
    TListEditResult EditTCP(size_t index, const TTCPCheckListItem& item);
    void RemoveTCP(const std::vector<size_t>& indices);

    TListEditResult AddSerial(const TSerialConnItem& item);
    TListEditResult EditSerial(size_t index, const TSerialConnItem& item);
    void RemoveSerial(const std::vector<size_t>& indices);

    TListEditResult AddFolder(const TPredefinedFolderItem& item);
    TListEditResult EditFolder(size_t index, const TPredefinedFolderItem& item);
    void RemoveFolders(const std::vector<size_t>& indices);

    const std::vector<TTCPCheckListItem>& TCP() const { return tcp_; }
    const std::vector<TSerialConnItem>& Serial() const { return serial_; }
    const std::vector<TPredefinedFolderItem>& Folders() const { return folders_; }
    bool TCPChanged() const { return tcpChanged_; }
    bool SerialChanged() const { return serialChanged_; }
    bool FoldersChanged() const { return foldersChanged_; }

    // The dialog's close: each changed list replaces the stored one (with its count).
    // True when a folder list was replaced (the remote view rebuilds its menu).
    bool ApplyTo(TSettings& settings) const;

private:
    // True when another entry than `except` has the same port and phone type.
    bool SerialTaken(const TSerialConnItem& item, size_t except) const;

    std::vector<TTCPCheckListItem> tcp_;
    std::vector<TSerialConnItem> serial_;
    std::vector<TPredefinedFolderItem> folders_;
    bool tcpChanged_ = false;
    bool serialChanged_ = false;
    bool foldersChanged_ = false;
};
