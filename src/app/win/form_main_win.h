// TFormMain: the program's main window. The local pane on the left, the phone pane on
// the right, the log below, tool bar above, status bar at the bottom. Every command
// of the menus, tool bar and accelerators has one small handler; commands whose
// subsystem is not there yet (connection manager, phone pane, update check, Nokia
// commands) are shown disabled.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/startup_switches.h"
#include "app/settings.h"
#include "app/win/form_connection_win.h"
#include "app/win/frame_explorer_win.h"
#include "app/win/frame_remote_view_win.h"
#include "app/win/remote_transfers_win.h"
#include "app/win/log_view_win.h"
#include "app/win/update_check_win.h"
#include "obex/obex_client.h"
#include "ui/handles.h"
#include "ui/window.h"

inline constexpr const wchar_t* kMainWindowClass = L"TFormMain.UnicodeClass";
inline constexpr const wchar_t* kMainWindowTitle = L"Vantrel";

class TFormMain final : public TWindow {
public:
    TFormMain(HINSTANCE instance, TSettings& settings, const TStackSwitches& switches);
    // The Bluetooth stacks the program loaded (they outlive the window); null: none.
    void SetBluetoothStacks(TBluetoothStacks* stacks) { bluetooth_ = stacks; }
    ~TFormMain() override;

    // Creates the window hidden; false when it or one of its panes cannot be created.
    bool Create();
    // Shows the window and queues the first-activation work.
    void Show(int showCommand);
    // Keys the window handles before the message is dispatched: accelerators and Tab
    // between the panes. True when the message was used up.
    bool PreTranslate(MSG& message);

    void LogText(const std::wstring& text) { log_.LogText(text); }
    // A result of 0 or -1 also ends the connection.
    void LogResult(OBEXResult code);
    void LogError(const std::wstring& text) { log_.LogError(text); }

    // The local pane as the phone pane uses it: the download target (a "::" parsing
    // name for a place that is no folder on disk), the selection for Put, and a new
    // listing once a download has changed the folder.
    std::wstring LocalFolder() const { return localPane_ ? localPane_->Path() : std::wstring(); }
    std::vector<std::wstring> LocalSelectedPaths() const {
        return localPane_ ? localPane_->SelectedPaths() : std::vector<std::wstring>();
    }
    void OnLocalFolderChanged() {
        if (localPane_) localPane_->Refresh();
    }

private:
    struct TPaneLayout {
        RECT local{}, remote{}, log{}, splitterLeftRight{}, splitterTopBottom{};
    };
    enum class TDrag { None, LeftRight, TopBottom };

    void RegisterHandlers();
    bool CreateChildren();
    void CreateToolBar();
    void CreateStatusBar();
    void CreatePanes();
    void ApplyDpi(UINT dpi);
    TPaneLayout ComputeLayout() const;
    void Layout();
    void UpdateStatusBar();

    // Handlers, one per message or command.
    LRESULT OnSize();
    LRESULT OnGetMinMaxInfo(LPARAM lParam);
    LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    LRESULT OnLeftButtonDown(LPARAM lParam);
    LRESULT OnMouseMove(LPARAM lParam);
    LRESULT OnLeftButtonUp();
    LRESULT OnActivate(WPARAM wParam);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayNotify(LPARAM lParam);
    LRESULT OnClose();
    LRESULT OnDestroy();
    void OnFirstActivation();
    void OnToggleLocalBrowser();
    void OnToggleLog();
    void OnNextPane(bool forward);
    void OnAbout();
    void OnSettings();
    // The tool bar and the panes' column captions in the current language.
    void RetranslatePanes();
    // Places and shows the window as stored; false when nothing is stored (or the
    // place is on no monitor now): the caller shows it as usual.
    bool RestoreGeometry(int showCommand);
    void StoreGeometry();
    void OnExit();

    // First activation: the local pane's view style, start folder and hidden files as set.
    void ApplyLocalPaneSettings();
    // Closing: the local view style, and the place last used when the pane starts there.
    void StoreLocalPaneSettings();
    // True when the focus is in the local pane (its list, address box or tool bar).
    bool LocalPaneHasFocus() const;

    void SetLocalBrowserVisible(bool visible);
    void SetLogVisible(bool visible);
    void HideToTray();
    void RestoreFromTray();
    void RemoveTrayIcon();
    void DisconnectProcedure();
    // The connect path (form_main_connect_win.cpp).
    void RegisterConnectHandlers();
    void OnConnect();
    void BeginConnect();
    void ConnectedProcedure();
    void AutoConnect();
    void OnAuthenticate();
    void OnLinkLost();
    void EndSession();
    void EnableCommand(UINT id, bool enabled);
    void CheckCommand(UINT id, bool checked);

    HINSTANCE instance_;
    TSettings& settings_;
    TStackSwitches switches_;
    TBluetoothStacks* bluetooth_ = nullptr;
    HACCEL accelerators_ = nullptr;  // from the resources; freed with the module

    HWND toolBar_ = nullptr;
    HWND statusBar_ = nullptr;
    std::unique_ptr<TFrameExplorer> localPane_;
    HWND localList_ = nullptr;  // the local pane's file list
    HWND remoteList_ = nullptr;   // the phone pane's list
    TLogView log_;
    HWND lastFocus_ = nullptr;

    UINT dpi_ = 96;
    TFontHandle uiFont_;
    TFontHandle logFont_;
    TImageListHandle toolBarImages_;
    TIconHandle statusOffline_;
    TIconHandle trayIcon_;

    // Pane sizes at 96 DPI, so a move to another monitor keeps the proportions.
    int localWidth96_ = 284;
    int logHeight96_ = 128;
    bool localVisible_ = true;
    bool logVisible_ = true;
    TDrag drag_ = TDrag::None;
    int dragOffset_ = 0;  // pointer to splitter edge, in pixels, while dragging

    std::unique_ptr<TOBEXClient> client_;
    // The transfers and their worker, the one thread besides the window's that talks
    // to the phone (after the client: the worker's thread ends before the client goes).
    std::unique_ptr<TRemoteTransfers> transfers_;
    // After the client and the worker: the pane walks the client's folders until it goes.
    std::unique_ptr<TFrameRemoteView> remoteView_;
    std::unique_ptr<TFormConnection> connection_;
    std::wstring deviceName_;
    TIconHandle statusIdle_;
    TIconHandle statusActive_;
    TIconHandle statusMedium_;
    TIconHandle statusDevice_;   // the connected device's picture (DeviceImageIndex)
    bool linkLostPosted_ = false;

    bool firstActivationDone_ = false;
    bool connected_ = false;
    bool inTray_ = false;
    TUpdateCheck updateCheck_;   // last member: its destructor waits for a running fetch
};
