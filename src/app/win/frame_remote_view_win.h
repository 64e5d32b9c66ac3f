// TFrameRemoteView: the phone pane of the main window. A tool bar, the path box
// with the predefined-folder button, the phone's current folder in an owner-data
// list view (three layouts, icons, column sorting), a status bar of three panels,
// and the column of transfer buttons ("&Get", "&Put", "Get &a file") at its left
// edge, beside the local pane. What a cell says and which commands a service offers
// is the portable model's (app/remote_view_model.h); this class draws it and runs
// the commands. The transfers themselves belong to the transfer worker: the pane
// prepares them (checks, questions, the selection) and calls the owner's callbacks.
// Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/remote_view_model.h"
#include "app/settings.h"
#include "app/win/file_type_icons_win.h"
#include "obex/obex_client.h"
#include "obex/phone_folder.h"
#include "ui/handles.h"
#include "ui/window.h"

inline constexpr const wchar_t* kRemoteViewClass = L"TFrameRemoteView.UnicodeClass";

class TFrameRemoteView final : public TWindow {
public:
    // The owner's side. The log writers and the transfer calls; a transfer callback
    // left empty leaves its command disabled.
    struct TCallbacks {
        std::function<void(const std::wstring&)> OnLogText;
        std::function<void(OBEXResult)> OnLogResult;
        std::function<void()> OnLocalFolderChanged;
        // The local pane's folder, where downloads go (a "::" name for a place that
        // is no folder on disk); when empty, the folder given to SetLocalFolder.
        std::function<std::wstring()> LocalFolder;
        // Copy these records of the current phone folder (never the parent folder;
        // folders with their contents) into `localFolder` (ends with "\").
        std::function<void(const std::vector<TFolderListItem>& selection, const std::wstring& localFolder)> OnDownload;
        // Copy the local pane's selection into the current phone folder.
        std::function<void()> OnUpload;
        // Ask whether to delete these records (one by its text, several by their
        // count) and delete them on Yes; true when at least one went.
        std::function<bool(const std::vector<TFolderListItem>& selection)> OnDelete;
        // True while a transfer runs (between its objects too): the pane waits.
        std::function<bool()> IsTransferBusy;
        // Fetch the object the user named (as typed) into `localPath`.
        std::function<void(const std::u16string& phoneName, const std::wstring& localPath)> OnGetAFile;
        // Compose and send a message (Message Access).
        std::function<void()> OnPushMessage;
    };

    TFrameRemoteView(HINSTANCE instance, TOBEXClient& client, const TSettings& settings);
    ~TFrameRemoteView() override;

    // Creates the pane (disabled) as child `id` of `parent`; false on failure.
    bool Create(HWND parent, UINT id);
    HWND ListHandle() const { return list_; }
    TCallbacks& Callbacks() { return callbacks_; }
    TPhoneFolder& Folder() { return folder_; }
    // Runs a phone operation on the transfer worker while the window keeps its
    // messages going; without one the pane's operations run on the window thread.
    using TRunner = std::function<OBEXResult(std::function<OBEXResult()>)>;
    void SetRunner(TRunner runner) { runner_ = std::move(runner); }

    // Fonts, icon sizes, column widths for `dpi`.
    void ApplyDpi(UINT dpi, HFONT font);
    // Captions, hints and column titles in the current language.
    void Retranslate();
    // Keys for the pane's buttons (Alt+G, Alt+P, Alt+A) from anywhere in the main
    // window; true when used up.
    bool PreTranslate(const MSG& message);

    // After a connection: the service's layout, folders and commands; then the listing.
    void Connected(TOBEXService service);
    void InitServiceView(TOBEXService service);
    void DeviceRefreshExecute();
    // Disables everything, empties the listing and the path box.
    void Disconnected();

    // Folder changes other windows ask for; OBEXResult_Busy while an operation runs.
    OBEXResult DeviceChangeFolderTo(const std::u16string& path);
    OBEXResult DeviceChangeFolderFromRoot(const std::u16string& path);

    // The phone's maker from its capability object ("NOKIA" enters paths in one step).
    void SetMaker(const std::u16string& maker) { folder_.SetMaker(maker); }
    // Folders the capability object names (the menu's second group).
    void SetDeviceFolders(std::vector<TServiceFolder> folders) { deviceFolders_ = std::move(folders); }
    // The local pane's folder; downloads go there.
    void SetLocalFolder(const std::wstring& folder) { localFolder_ = folder; }

    // View style and sort order as the settings keep them.
    void ApplyViewSettings(int32_t style, int32_t sortColumn, int32_t sortDirection);
    int32_t ViewStyle() const { return style_; }
    int32_t SortColumn() const { return sortColumn_; }
    int32_t SortDirection() const { return sortDescending_ ? 1 : 0; }

private:
    void RegisterHandlers();
    void CreateChildren();
    void Layout();
    void EnsureIcons();
    void ApplyImageLists();  // the lists for this DPI and layout
    void SetColumns();
    void UpdateActions();
    void UpdateStatus();
    void UpdateSortArrows();
    void ShowListing();
    void SetViewStyle(TRemoteViewStyle style);
    void SortBy(int column, bool descending);
    const TFolderListItem* RecordAt(int row) const;
    const TFolderListItem* FocusedRecord() const;
    std::vector<TFolderListItem> SelectedRecords() const;
    int ImageOf(const TFolderListItem& item) const;
    void ShowPathBox();
    void Log(const std::wstring& text) const;
    void LogResult(OBEXResult result) const;
    bool Ready() const;
    std::wstring CurrentLocalFolder() const;
    // Runs `task` (client calls only: no window, no log) on the worker.
    OBEXResult Run(const std::function<OBEXResult()>& task);
    bool Ask(const wchar_t* caption, const wchar_t* question, std::wstring& answer);

    LRESULT OnNotify(LPARAM lParam);
    LRESULT OnListNotify(NMHDR* header);
    void OnGetDisplayInfo(NMLVDISPINFOW* info) const;
    void OnListKey(WORD key);
    void OnOpenFocused();
    void OnToolDropDown(NMTOOLBARW* dropDown);
    void OnPathEnter();
    void OnPredefinedFolders();
    void OnRoot();
    void OnParent();
    void OnChangeFolder();
    void OnCreateFolder();
    void OnCopyOrMove(bool move);
    void OnDelete();
    void OnGet();
    void OnPut();
    void OnPushMessage();
    void OnGetAFile();
    void OnCapability();
    void OnDeviceInfo();

    static LRESULT CALLBACK PathBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR data);

    HINSTANCE instance_;
    TOBEXClient& client_;
    const TSettings& settings_;
    TPhoneFolder folder_;
    TCallbacks callbacks_;
    TRunner runner_;
    bool running_ = false;          // a phone operation of the pane is on its way
    TFolderListItemArray items_;    // the listing shown; touched by the window thread only

    HWND toolBar_ = nullptr;
    HWND pathBox_ = nullptr;
    HWND predefinedButton_ = nullptr;
    HWND list_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND getButton_ = nullptr;
    HWND putButton_ = nullptr;
    HWND getAFileButton_ = nullptr;
    HWND toolTip_ = nullptr;
    std::unique_ptr<TFileTypeIcons> icons_;
    UINT dpi_ = 96;
    TImageListHandle toolBarImages_;  // the tool bar's pictures at this DPI

    bool connected_ = false;
    TOBEXService service_ = OBEXService_FolderBrowsing;
    TServiceView view_;
    TRemoteTexts texts_;
    std::vector<size_t> order_;   // row -> index into the listing
    TRemoteViewStyle style_ = RemoteViewStyle_Details;
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    std::vector<TServiceFolder> deviceFolders_;
    std::vector<std::u16string> menuFolders_;   // the predefined-folder menu's paths
    std::wstring localFolder_;
};
