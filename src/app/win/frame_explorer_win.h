// TFrameExplorer: the local pane on the left of the main window. A browser over the
// shell's namespace (the desktop, the computer with its drives, special folders and
// plain folders, each with the system's icons): a tool bar (Back and Forward with
// their history drop-downs, Up, New Folder, View Style), the address box, the file
// list (owner data) and a status bar with the object counts.
//
// The main window reads the current path and the selection, sets the path and the
// view, and is told of every address and selection change through its handlers.
// Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/local_browser_model.h"
#include "ui/handles.h"
#include "ui/window.h"

struct IShellFolder;
struct _ITEMIDLIST;

class TFrameExplorer final : public TWindow {
public:
    using THandler = std::function<void(TFrameExplorer& sender)>;

    explicit TFrameExplorer(HINSTANCE instance);
    ~TFrameExplorer() override;

    // Creates the pane as a child of `parent` with the control id `id`; it shows
    // nothing until a place is opened (SetPath, SetSpecialFolder or OpenDefault).
    bool Create(HWND parent, int id);
    // Sizes and the font at a DPI; the font stays the caller's.
    void ApplyDpi(UINT dpi, HFONT font);
    // Tool tips, column captions and status texts in the current language.
    void Retranslate();

    HWND ListHandle() const { return list_; }
    HWND AddressHandle() const { return address_; }
    HWND ToolBarHandle() const { return toolBar_; }

    void SetPathChangedHandler(THandler handler) { pathChanged_ = std::move(handler); }
    void SetSelectionChangedHandler(THandler handler) { selectionChanged_ = std::move(handler); }

    // The current place: its file-system path, or for a place of the shell that is no
    // folder on disk its parsing name ("::{...}"). Empty before a place is opened.
    std::wstring Path() const;
    // What the address box shows: the path of a folder on disk, else the shell's name.
    std::wstring DisplayText() const;
    // The special folder the current place is (the desktop, the computer, the network),
    // if it is one of those.
    std::optional<TSpecialFolder> CurrentSpecialFolder() const;
    // Full paths of the selected items that are files or folders on disk, in list order.
    std::vector<std::wstring> SelectedPaths() const;

    // Opens a folder by path or parsing name; false (and nothing changes) when the
    // shell does not know it or it is no folder.
    bool SetPath(const std::wstring& path);
    bool SetSpecialFolder(TSpecialFolder folder);
    // The desktop.
    bool OpenDefault();
    // Lists the current place again, keeping the selection by name.
    void Refresh();
    void SetShowHidden(bool show);
    bool ShowHidden() const { return showHidden_; }

    void SetViewStyle(TLocalViewStyle style);
    TLocalViewStyle ViewStyle() const { return viewStyle_; }

private:
    struct TPidlDeleter {
        void operator()(_ITEMIDLIST* pidl) const;
    };
    using TPidl = std::unique_ptr<_ITEMIDLIST, TPidlDeleter>;
    // A place: its absolute item id list (shared by the history entries), and the
    // names it had when visited.
    struct TLocation {
        std::shared_ptr<_ITEMIDLIST> pidl;
        std::wstring caption;
        bool operator==(const TLocation& other) const;
    };
    // A row of the list beside its TLocalRow: what the window needs to show and open it.
    struct TItemExtra {
        TPidl child;
        std::wstring parsePath;  // the full path of a file-system item
        std::wstring sizeText;
        std::wstring dateText;
        int icon = 0;
        bool fileSystem = false;
        bool browsable = false;  // opens in place (folders, drives)
    };

    void RegisterHandlers();
    void CreateToolBar();
    void Layout();
    void UpdateButtons();
    void UpdateStatus();
    void SetColumns();

    // Lists `pidl` (absolute); false when it cannot be listed (nothing changes then).
    bool Navigate(const _ITEMIDLIST* pidl, bool visit);
    bool NavigateLocation(const TLocation& location);
    bool Enumerate(IShellFolder* folder, const _ITEMIDLIST* folderPidl, std::vector<TLocalRow>& rows,
                   std::vector<TItemExtra>& extras) const;
    void SortRows();
    void ShowRows();
    int FindRowByName(const std::wstring& name) const;
    void SelectOnly(int index);

    void GoBack(size_t steps);
    void GoForward(size_t steps);
    void GoUp();
    void GoToAddressText();
    void OpenItem(int index);
    void NewFolder();
    void ShowHistoryMenu(UINT button);
    void ShowViewMenu();
    void HideToolTip();
    void ShowContextMenu(POINT screen);
    void FillAddressChoices();

    LRESULT OnNotify(LPARAM lParam);
    LRESULT OnListNotify(NMHDR* header);
    bool OnEndLabelEdit(const NMLVDISPINFOW* info);

    static LRESULT CALLBACK ListSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    static LRESULT CALLBACK AddressEditSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                UINT_PTR id, DWORD_PTR data);

    HINSTANCE instance_;
    bool comInitialised_ = false;
    IShellFolder* desktop_ = nullptr;  // owned: released in the destructor
    HWND toolBar_ = nullptr;
    HWND address_ = nullptr;
    HWND addressEdit_ = nullptr;
    HWND list_ = nullptr;
    HWND statusBar_ = nullptr;
    UINT dpi_ = 96;
    TImageListHandle toolBarImages_;  // the tool bar's pictures at this DPI
    HFONT font_ = nullptr;

    TLocation current_;
    std::vector<TLocalRow> rows_;
    std::vector<TItemExtra> extras_;
    TBrowseHistory<TLocation> history_;
    std::vector<TLocation> addressChoices_;
    TLocalSortColumn sortColumn_ = TLocalSortColumn::Name;
    bool sortAscending_ = true;
    bool showHidden_ = false;
    TLocalViewStyle viewStyle_ = LocalView_Details;
    char16_t thousandsSeparator_ = u',';

    THandler pathChanged_;
    THandler selectionChanged_;
};
