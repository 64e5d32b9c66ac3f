// The predefined-folder editor ("Predefined Folder"): a phone folder's path and the
// alias it is offered under. Opened by the settings dialog's "Add" and "Edit" of its
// folder list.
#pragma once

#include "app/settings.h"
#include "ui/dialog.h"

class TFormPredefinedFolder final : public TDialog {
public:
    explicit TFormPredefinedFolder(TPredefinedFolderItem item);
    // The entry as OK took it from the fields.
    const TPredefinedFolderItem& Item() const { return item_; }

private:
    LRESULT OnInitDialog();
    void OnFieldChanged(UINT code);
    void OnOk();

    TPredefinedFolderItem item_;
};

// Shows the editor with `item` in its fields; on OK stores the fields into `item` and
// returns true. Cancel (or a dialog that could not open) leaves `item` alone. The
// template comes from the program's own resources.
bool EditPredefinedFolder(HWND owner, TPredefinedFolderItem& item);
