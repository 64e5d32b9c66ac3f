// TFormSetting: the settings dialog. Pages of check boxes, the local start folder,
// the stored TCP and serial connections, the predefined phone folders and the
// interface language. There is one button, OK: every way of closing applies what
// the dialog shows and saves the settings.
#pragma once

#include <string>
#include <vector>

#include "app/language_info.h"
#include "app/settings.h"
#include "app/settings_lists_edit.h"
#include "ui/dialog.h"

// What closing the dialog changed that the main window applies at once.
struct TSettingChanges {
    bool language = false;
    bool folders = false;          // the remote view rebuilds its folder menu
    bool showHiddenFile = false;   // the local pane lists again
    bool preserveFileDate = false; // passed on to the OBEX client
};

class TFormSetting final : public TDialog {
public:
    TFormSetting(HINSTANCE instance, TSettings& settings);
    const TSettingChanges& Changes() const { return changes_; }

private:
    LRESULT OnInitDialog();
    // Ctrl+Tab and Ctrl+PgDn go to the next page, Ctrl+Shift+Tab and Ctrl+PgUp back,
    // from whichever control has the focus: the dialog's own key loop is watched by a
    // message-filter hook while the dialog is open.
    static LRESULT CALLBACK PageKeyFilter(int code, WPARAM wParam, LPARAM lParam);
    void StepPage(int step);
    LRESULT OnNotify(LPARAM lParam);
    void OnClose();
    void ShowPage(int page);
    void FillTCP();
    void FillSerial();
    void FillFolders();
    void FillLanguages();
    void UpdateButtons();
    void RemoveSelected(int listId);
    void AddFolder();
    void EditFocusedFolder();
    void FocusRow(int listId, int row);
    void AddTCP();
    void EditFocusedTCP();
    void AddSerial();
    void EditFocusedSerial();
    void OnBrowse();
    void Apply();

    HINSTANCE instance_;
    TSettings& settings_;
    TSettingsListsEdit lists_;
    std::vector<TLanguageInfoItem> languages_;
    TSettingChanges changes_;
    int page_ = 0;
    HHOOK pageKeyHook_ = nullptr;
    bool applied_ = false;
};
