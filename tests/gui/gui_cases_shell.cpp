/*
 * Drives the built program from outside, one case per exported function, to check its window shell
 * and the connection manager's slower paths. Most cases start it through StartClean on a fresh
 * settings file, then post commands and poll its windows with WaitFor until a state appears or a
 * timeout ends the wait. Each outcome goes to check.Expect, and a case usually returns early when
 * a window it needs never shows. Settings are written before the start because the program reads
 * them when it starts. Cases that need a phone simulator, a cable phone or a slow peer take their
 * ports from environment variables and stop when those are empty.
 */
#include "gui_cases_shell.h"

#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <set>

#include <dbt.h>

#include "app/win/connection_ids.h"
#include "remote_process.h"

namespace {

// Child-control ids in the main window, looked up with GetDlgItem; panel 2 of the status bar
// carries both the connection state text and the device icon.
constexpr int kToolBarId = 2001;
constexpr int kStatusBarId = 2002;
// Posted to the main window as the tray icon would post it; an lParam of WM_LBUTTONUP stands for a
// click on the icon.
constexpr UINT kTrayMessage = 0x1701;
constexpr int kComputerPicture = 0;   // DeviceImageIndex of a TCP entry (class 256)
constexpr int kPhonePicture = 5;      // of a cable phone (class 516)

// The cases take WS_EX_TOOLWINDOW in the extended style as the sign that the window has no taskbar
// button.
bool HasToolWindowStyle(HWND window) {
    return (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
}

// The packed value of a stored serial connection: phone type, port - 1, packet size.
std::wstring PackedSerial(uint32_t phoneType, int comPort) {
    // Example: phone type 0x20 on COM3 gives 0x20000000 | (2 << 16) | 1024 = 0x20020400, that is
    // 537003008. The port is expected in 1..256 so that port - 1 fits the byte between the type
    // and the size.
    return std::to_wstring((phoneType << 24) | ((static_cast<uint32_t>(comPort) - 1u) << 16) | 1024u);
}

// A start on a fresh settings file: no splash, one instance beside others, then
// `prepare` writes what the case needs.
bool StartClean(TProgram& program, HWND& main, TCheck& check, const std::function<void()>& prepare = {}) {
    ::DeleteFileW(SettingsFile().c_str());
    // The settings file is deleted first, so any setting not written here or by `prepare` takes
    // the program's default. `prepare` runs after these two writes, so it can override either of
    // them.
    WriteSetting(L"ShowSplashScreen", 0);
    WriteSetting(L"OnlyOneInstance", 0);
    if (prepare) prepare();
    // On failure `main` is left as it was, and the caller returns without calling ExitProgram.
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return false;
    main = WaitForMainWindow(program);
    return check.Expect(main != nullptr, "main window shown");
}

// The command is posted, not sent, so the test thread is not held while the modal dialog runs. The
// dialog is then looked up by its title within the program's process, and null is returned after
// the failed expectation.
HWND OpenManager(HWND main, const TProgram& program, TCheck& check) {
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
    HWND manager = WaitForDialog(L"Connect", program.processId);
    check.Expect(manager != nullptr, "the connection manager opens");
    return manager;
}

// Picks the row of the device list whose name is `name`.
bool FocusDeviceNamed(HWND list, const std::wstring& name) {
    // Only column 0 is compared, and the first match wins; false when no row matches or the focus
    // cannot be set.
    const int count = TRemoteWindow(list).ListViewItemCount();
    for (int row = 0; row < count; ++row) {
        if (RemoteListItemText(list, row, 0) == name) return FocusRemoteListItem(list, row);
    }
    return false;
}

// A nonzero result means the window's thread took WM_NULL off its queue within 2 s, so it is not
// blocked by a long-running operation.
bool Answers(HWND window) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored) != 0;
}

// rfind takes the last occurrence of `after`, so text from an earlier round in the same log does
// not count. The search for `text` starts at that mark. Example: in "Connecting to held ...
// cancelled" the mark is 0 and "cancelled" is found after it.
bool LogHasAfter(const TRemoteWindow& log, const std::wstring& text, const std::wstring& after) {
    const std::wstring all = log.Text();
    const size_t mark = all.rfind(after);
    return mark != std::wstring::npos && all.find(text, mark) != std::wstring::npos;
}

// The log line "Max packet size " is taken as the sign that a session has started; the wait lasts
// up to 30 s.
bool WaitConnected(HWND main, TCheck& check) {
    TRemoteWindow log(::GetDlgItem(main, kLogId));
    return check.Expect(WaitFor([&] { return log.Text().find(L"Max packet size ") != std::wstring::npos; }, 30000),
                        "connected: log \"" + Narrow(log.Text()) + "\"");
}

// Success is read from panel 2 of the status bar, which must read exactly "Disconnected" within 15
// s.
void DisconnectAndWait(HWND main, TCheck& check) {
    TRemoteWindow status(::GetDlgItem(main, kStatusBarId));
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandDisconnect, 0), 0);
    check.Expect(WaitFor([&] { return status.StatusBarText(2) == L"Disconnected"; }, 15000), "disconnected again");
}

}  // namespace

// The case writes its own settings rather than using StartClean, because it needs the splash on.
// OnlyOneInstance stays 0 until the hand-over step further down.
void CaseSplashAndTrayTakeTheTaskbarButton(TCheck& check) {
    ::DeleteFileW(SettingsFile().c_str());
    WriteSetting(L"OnlyOneInstance", 0);
    WriteSetting(L"ShowSplashScreen", 1);
    WriteSetting(L"MinimizeToSysTray", 1);
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND splash = WaitForWindow(L"TFormSplash", L"Now loading ...", program.processId, 5000);
    check.Expect(splash != nullptr, "the splash shows");
    // The main window is made while the splash is up: hidden, and a tool window, so
    // no taskbar button comes before the splash has gone.
    HWND hidden = nullptr;
    bool hiddenSeen = false;
    // The last window that TopLevelWindows returns is kept. hiddenSeen latches once that window
    // has been seen hidden, so it can pass even when the splash goes before all four conditions
    // hold at the same moment.
    const bool toolWindowUnderSplash = WaitFor([&] {
        for (HWND window : TopLevelWindows(kMainClass, kMainTitle, program.processId)) hidden = window;
        if (hidden && !::IsWindowVisible(hidden)) hiddenSeen = true;
        return hidden && HasToolWindowStyle(hidden) && !::IsWindowVisible(hidden) && splash && ::IsWindowVisible(splash);
    }, 3000);
    check.Expect(hiddenSeen, "the main window is made, hidden, while the splash shows");
    check.Expect(toolWindowUnderSplash, "and has no taskbar button (tool-window style) under the splash");
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window shown after the splash")) return;
    check.Expect(!splash || !::IsWindowVisible(splash), "the splash is gone");
    check.Expect(!HasToolWindowStyle(main), "the shown window has its taskbar button");

    // Into the tray and back by a click on the icon: the button goes and comes with it.
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Minimising with MinimizeToSysTray on hides the window; the tool-window style is then checked
    // separately, because it may follow the hide.
    check.Expect(WaitFor([&] { return !::IsWindowVisible(main); }, 3000), "minimised into the tray");
    check.Expect(WaitFor([&] { return HasToolWindowStyle(main); }, 3000), "no taskbar button while in the tray");
    ::PostMessageW(main, kTrayMessage, 1, WM_LBUTTONUP);
    // The restore must both show the window and, on the next line, drop the tool-window style
    // again.
    check.Expect(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }, 3000), "a click on the icon restores");
    check.Expect(!HasToolWindowStyle(main), "the taskbar button is back after the click");

    // Into the tray, then shown by a second start that hands over.
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    check.Expect(WaitFor([&] { return !::IsWindowVisible(main) && HasToolWindowStyle(main); }, 3000),
                 "into the tray again");
    // The second start runs with OnlyOneInstance on, so it is expected to pass control to the
    // running instance and end within 10 s; the first start was made with the setting off.
    WriteSetting(L"OnlyOneInstance", 1);
    TProgram second;
    if (check.Expect(StartProgram(L"", second), "a second Vantrel.exe starts")) {
        check.Expect(::WaitForSingleObject(second.process.Get(), 10000) == WAIT_OBJECT_0, "the second start ends");
        check.Expect(WaitFor([&] { return ::IsWindowVisible(main) != FALSE; }, 3000), "the first window shows");
        check.Expect(!HasToolWindowStyle(main), "with its taskbar button");
    }
    // Both settings are put back before the program exits, so the settings file does not carry
    // them.
    WriteSetting(L"OnlyOneInstance", 0);
    WriteSetting(L"MinimizeToSysTray", 0);
    ExitProgram(main, program, check);
}

void CaseManagerShowsEachDevicesPicture(TCheck& check) {
    const std::wstring port = EnvironmentText(L"VANTREL_GUI_PHONESIM_PORT");
    const std::wstring com = EnvironmentText(L"VANTREL_GUI_CABLE_COM");
    // The run script passes the simulator's TCP port and the cable phone's COM number, and both
    // must be non-empty.
    if (!check.Expect(!port.empty() && !com.empty(), "phonesim and the cable phone were started by the run script")) {
        return;
    }
    TProgram program;
    HWND main = nullptr;
    if (!StartClean(program, main, check, [&] {
            WriteSetting(L"TCPCount", 1);
            WriteSettingText(L"TCPConn", L"TCP000", (L"phonesim," L"127.0.0.1," + port).c_str());
            WriteSetting(L"SerialCount", 1);
            // `com` must hold digits only (for example 3 for COM3), since std::stoi throws on
            // anything else; 0x20 goes into the type byte of the packed value.
            WriteSettingText(L"SerialConn", L"PT000", PackedSerial(0x20, std::stoi(com)).c_str());
            WriteSetting(L"DeviceViewStyle", 0);   // large icons
        })) {
        return;
    }
    HWND manager = OpenManager(main, program, check);
    if (!manager) return;
    HWND list = ::GetDlgItem(manager, IDC_CONN_DEVICES);
    TRemoteWindow devices(list);
    Command(manager, IDC_CONN_TCP);
    // Only the one stored TCP entry may be listed before its image index is read.
    if (check.Expect(WaitFor([&] { return devices.ListViewItemCount() == 1; }, 5000), "TCP lists the stored entry")) {
        check.Expect(RemoteListItemImage(list, 0) == kComputerPicture,
                     "a TCP entry shows the computer picture, got " + std::to_string(RemoteListItemImage(list, 0)));
        SaveScreenshot(L"connect-manager-device-computer");
    }
    Command(manager, IDC_CONN_SERIAL);
    HWND stop = ::GetDlgItem(manager, IDC_CONN_STOP);
    // A quick phone may be found between two looks at the Stop button: the phone
    // listed (not the TCP entry still there before the posted command) shows the
    // search ran as well.
    check.Expect(WaitFor([&] {
                     return ::IsWindowVisible(stop) != FALSE ||
                            (devices.ListViewItemCount() == 1 && RemoteListItemImage(list, 0) == kPhonePicture);
                 }, 5000),
                 "the serial search starts");
    // Stop hidden again marks the end of the search, which may take up to 30 s.
    const bool searched = WaitFor([&] { return !::IsWindowVisible(stop); }, 30000);
    if (check.Expect(searched && devices.ListViewItemCount() == 1, "the serial search finds the phone")) {
        check.Expect(RemoteListItemImage(list, 0) == kPhonePicture,
                     "a cable phone shows the phone picture, got " + std::to_string(RemoteListItemImage(list, 0)));
        SaveScreenshot(L"connect-manager-device-phone");
    }
    // Connect must become enabled after the search ends, since IDOK is pressed next.
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(manager, IDOK)) != FALSE; }, 5000),
                 "Connect is enabled once the search ends");
    Command(manager, IDOK);
    HWND statusBar = ::GetDlgItem(main, kStatusBarId);
    if (WaitConnected(main, check)) {
        // A nonzero SB_GETICON on panel 2 means the status bar holds an icon for the connected
        // device.
        check.Expect(::SendMessageW(statusBar, SB_GETICON, 2, 0) != 0, "status panel 2 shows the device's picture");
        // A device change for the connected port while the cable is still there: the
        // window takes the message and the session stays (the transport finds its
        // device present, or cannot tell and counts it present).
        // The system copies the record of a device event (wParam 0x8000 and up) into
        // the receiving process, so it is built here.
        struct {
            // DEV_BROADCAST_PORT_W ends in a one-character name array; `rest` gives room behind
            // it, so "COM" plus the port digits and the terminator fit.
            DEV_BROADCAST_PORT_W header;
            wchar_t rest[16];
        } record{};
        const std::wstring portName = L"COM" + com;
        // The size is the name's offset plus every character including the terminator. Example:
        // "COM3" gives offset + 5 * sizeof(wchar_t).
        record.header.dbcp_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) +
                                                     (portName.size() + 1) * sizeof(wchar_t));
        record.header.dbcp_devicetype = DBT_DEVTYP_PORT;
        // portName.size() + 1 copies the terminating zero as well.
        std::wmemcpy(record.header.dbcp_name, portName.c_str(), portName.size() + 1);
        DWORD_PTR answer = 0;
        // The removal event is sent for the port still in use; both a delivered message and a TRUE
        // answer are required.
        check.Expect(::SendMessageTimeoutW(main, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
                                           reinterpret_cast<LPARAM>(&record), SMTO_ABORTIFHUNG, 5000, &answer) != 0 &&
                         answer == TRUE,
                     "the window answers WM_DEVICECHANGE with TRUE");
        ::Sleep(1500);
        // The status is read 1.5 s after the event, giving the program time to react before panel
        // 2 is checked.
        TRemoteWindow status(statusBar);
        check.Expect(status.StatusBarText(2) != L"Disconnected", "the session stays while the cable is there");
        DisconnectAndWait(main, check);
        // After the disconnect, panel 2 must no longer hold an icon.
        check.Expect(::SendMessageW(statusBar, SB_GETICON, 2, 0) == 0, "no device picture once disconnected");
    }
    ExitProgram(main, program, check);
}

// Four entries are stored on the same slow port, so one search probes the phone four times in a
// row.
void CaseSerialSearchStopsOnStop(TCheck& check) {
    const std::wstring com = EnvironmentText(L"VANTREL_GUI_SLOW_COM");
    if (!check.Expect(!com.empty(), "a slow cable phone was started by the run script")) return;
    const int port = std::stoi(com);
    TProgram program;
    HWND main = nullptr;
    // Four probes of the slow phone, each taking seconds.
    const uint32_t types[] = {0x20, 0x30, 0x40, 0x50};
    if (!StartClean(program, main, check, [&] {
            WriteSetting(L"SerialCount", static_cast<int>(std::size(types)));
            for (size_t i = 0; i < std::size(types); ++i) {
                wchar_t key[16] = {};
                // "%.3d" pads to three digits: i = 2 gives the key "PT002".
                std::swprintf(key, 16, L"PT%.3d", static_cast<int>(i));
                WriteSettingText(L"SerialConn", key, PackedSerial(types[i], port).c_str());
            }
        })) {
        return;
    }
    HWND manager = OpenManager(main, program, check);
    if (!manager) return;
    TRemoteWindow searching(::GetDlgItem(manager, IDC_CONN_SEARCH_TEXT));
    HWND stop = ::GetDlgItem(manager, IDC_CONN_STOP);
    // The round names are used only in the messages; button decides which command ends the search.
    struct TRound {
        int button;             // what ends the search: Stop, or Cancel (which stops it first)
        const char* name;
    };
    for (const TRound& round : {TRound{IDC_CONN_STOP, "Stop"}, TRound{IDCANCEL, "Cancel"}}) {
        const std::string where = std::string(round.name) + ": ";
        Command(manager, IDC_CONN_SERIAL);
        // The panel text must begin with "Searching COM<n> for "; find(...) == 0 tests that it is
        // a prefix.
        if (!check.Expect(WaitFor([&] { return searching.Text().find(L"Searching COM" + com + L" for ") == 0; }, 5000),
                          where + "the search panel shows \"Searching COM" + Narrow(com) + " for ...\"")) {
            continue;
        }
        check.Expect(::IsWindowVisible(stop) && ::IsWindowEnabled(stop), where + "Stop is shown while searching");
        check.Expect(Answers(manager) && Answers(main), where + "the windows answer while a probe runs");
        if (round.button == IDC_CONN_STOP) SaveScreenshot(L"connect-serial-search-slow");
        // The set starts with the text shown when the button is pressed, and each distinct text
        // seen afterwards is added. Each text is taken as one probed entry, so fewer than four
        // texts shows that the later entries were skipped.
        std::set<std::wstring> seen{searching.Text()};
        Command(manager, round.button);
        const bool ended = WaitFor([&] {
            const std::wstring text = searching.Text();
            // The empty text of a cleared panel is left out, so it is not counted as an entry.
            if (!text.empty()) seen.insert(text);
            return !::IsWindowVisible(stop);
        }, 20000);
        check.Expect(ended, where + "the search ends (Stop hidden) once the running probe is over");
        check.Expect(seen.size() < std::size(types),
                     where + "the entries after the running probe are not searched, saw " + std::to_string(seen.size()));
        check.Expect(searching.Text().empty(), where + "the search panel is cleared");
        check.Expect(::IsWindow(manager) != FALSE, where + "the dialog stays open");
        check.Expect(Answers(manager), where + "the dialog answers");
    }
    // The search is over: Cancel now closes the dialog.
    Command(manager, IDCANCEL);
    // With no search running, the same Cancel now closes the dialog instead of stopping a search.
    check.Expect(WaitFor([&] { return !::IsWindow(manager); }, 5000), "Cancel closes the dialog after the search");
    check.Expect(Answers(main), "the main window answers");
    ExitProgram(main, program, check);
}

void CaseConnectProgressWindowWhileTheSocketConnects(TCheck& check) {
    const std::wstring ports = EnvironmentText(L"VANTREL_GUI_SLOW_TCP_PORTS");
    const std::wstring release = EnvironmentText(L"VANTREL_GUI_SLOW_TCP_RELEASE");
    // The variable holds two ports as "first,second": the text before the comma goes to the entry
    // "held", the text after it to "slow".
    const size_t comma = ports.find(L',');
    if (!check.Expect(comma != std::wstring::npos && !release.empty(), "the slow TCP peer was started by the run script")) {
        return;
    }
    TProgram program;
    HWND main = nullptr;
    if (!StartClean(program, main, check, [&] {
            WriteSetting(L"TCPCount", 2);
            WriteSettingText(L"TCPConn", L"TCP000", (L"held,127.0.0.1," + ports.substr(0, comma)).c_str());
            WriteSettingText(L"TCPConn", L"TCP001", (L"slow,127.0.0.1," + ports.substr(comma + 1)).c_str());
        })) {
        return;
    }
    TRemoteWindow log(::GetDlgItem(main, kLogId));
    TRemoteWindow status(::GetDlgItem(main, kStatusBarId));
    struct TRound {
        const wchar_t* device;
        bool cancel;   // the user closes the progress window; else the peer lets the connect through
    };
    // Round "held" is cancelled by the user; round "slow" is released through the file, then
    // disconnected.
    for (const TRound& round : {TRound{L"held", true}, TRound{L"slow", false}}) {
        const std::string where = Narrow(round.device) + ": ";
        HWND manager = OpenManager(main, program, check);
        if (!manager) return;
        HWND list = ::GetDlgItem(manager, IDC_CONN_DEVICES);
        Command(manager, IDC_CONN_TCP);
        // The wait's result is not checked here; FocusDeviceNamed on the next line decides whether
        // the entry is there.
        WaitFor([&] { return TRemoteWindow(list).ListViewItemCount() == 2; }, 5000);
        if (!check.Expect(FocusDeviceNamed(list, round.device), where + "the stored entry is listed")) return;
        Command(manager, IDOK);
        // The progress window must appear within 8 s of Connect, while the socket has not yet
        // connected.
        HWND progress = WaitForDialog(L"Connecting...", program.processId, 8000);
        if (!check.Expect(progress != nullptr, where + "the connect progress window shows while the socket connects")) {
            continue;
        }
        const std::wstring text = TRemoteWindow(::GetDlgItem(progress, IDC_CONNECT_PROGRESS_TEXT)).Text();
        check.Expect(text.find(round.device) != std::wstring::npos, where + "it names the device: " + Narrow(text));
        check.Expect(Answers(main), where + "the main window answers while the socket connects");
        // The main window activated meanwhile sends the user to the progress window.
        // (Wine keeps the owned window active on a click into its owner, so the
        // activation is sent as the system would send it.)
        ::SendMessageTimeoutW(main, WM_ACTIVATE, WA_CLICKACTIVE, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
        HWND cancel = ::GetDlgItem(progress, IDCANCEL);
        // FocusOf reads the focus of the program's UI thread; it must land on the progress
        // window's Cancel within 3 s.
        check.Expect(WaitFor([&] { return FocusOf(program.threadId) == cancel; }, 3000),
                     where + "activating the main window puts the focus on the progress window's Cancel");
        if (round.cancel) {
            SaveScreenshot(L"connect-progress");
            Command(progress, IDCANCEL);
            check.Expect(WaitFor([&] { return !::IsWindow(progress); }, 5000), where + "Cancel closes the window");
            // The mark "Connecting to held ..." makes sure that only a "cancelled" written after
            // this attempt counts.
            check.Expect(WaitFor([&] { return LogHasAfter(log, L"cancelled", L"Connecting to held ..."); }, 5000),
                         where + "the log reads \"cancelled\", got \"" + Narrow(log.Text()) + "\"");
            // A box titled "Vantrel" appearing within 1.5 s would be the connect failure message;
            // none may appear.
            check.Expect(WaitForDialog(L"Vantrel", program.processId, 1500) == nullptr,
                         where + "a cancel is no failure: no \"Could not connect\" box");
            check.Expect(status.StatusBarText(2) == L"Disconnected", where + "the window stays disconnected");
        } else {
            // The peer lets the connect through: the window goes, the session starts.
            TFileHandle file(::CreateFileW(release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
            // CREATE_ALWAYS makes the file exist whether or not an earlier run left one; its
            // appearance is what this round uses to let the slow peer through.
            check.Expect(static_cast<bool>(file), where + "the release file is made");
            // The progress window counts as gone whether it was destroyed or only hidden.
            check.Expect(WaitFor([&] { return !::IsWindow(progress) || !::IsWindowVisible(progress); }, 15000),
                         where + "the progress window goes once the socket is connected");
            if (WaitConnected(main, check)) DisconnectAndWait(main, check);
        }
    }
    ExitProgram(main, program, check);
}

void CaseDpiChangeRescalesTheWindow(TCheck& check) {
    TProgram program;
    HWND main = nullptr;
    if (!StartClean(program, main, check)) return;
    HWND local = LocalListOf(main);
    HWND toolBar = ::GetDlgItem(main, kToolBarId);
    auto heightOf = [](HWND window) {
        RECT rect{};
        ::GetWindowRect(window, &rect);
        return rect.bottom - rect.top;
    };
    auto columnWidth = [&] { return static_cast<int>(::SendMessageW(local, LVM_GETCOLUMNWIDTH, 0, 0)); };
    // TB_GETBUTTONSIZE returns the width in the low word and the height in the high word.
    auto buttonHeight = [&] { return static_cast<int>(HIWORD(::SendMessageW(toolBar, TB_GETBUTTONSIZE, 0, 0))); };
    RECT original{};
    ::GetWindowRect(main, &original);
    // These are the sizes before any DPI message and serve as the base for the expected growth.
    const int width96 = WidthOf(local);
    const int column96 = columnWidth();
    const int buttons96 = buttonHeight();
    const int toolBar96 = heightOf(toolBar);

    // The system moves a window to a monitor of another DPI by this message with the
    // rectangle it suggests, in the receiver's memory.
    TKernelHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                        program.processId));
    // The buffer holds exactly one RECT and is reused by both DPI changes.
    TRemoteBuffer suggested(process.Get(), sizeof(RECT));
    // The same value goes into both words of wParam, the x and y DPI. The call is false when the
    // write fails or the send times out after 5 s.
    auto changeDpi = [&](UINT dpi, const RECT& rect) {
        DWORD_PTR ignored = 0;
        return suggested.Write(&rect, sizeof(rect)) &&
               ::SendMessageTimeoutW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), suggested.AsLParam(),
                                     SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    };
    // A 1270 x 790 rectangle at the origin, which the window must take exactly.
    const RECT large{0, 0, 1270, 790};
    if (!check.Expect(suggested.Valid() && changeDpi(144, large), "WM_DPICHANGED to 144 DPI delivered")) return;
    RECT now{};
    ::GetWindowRect(main, &now);
    check.Expect(now.left == large.left && now.top == large.top && now.right == large.right && now.bottom == large.bottom,
                 "the window takes the suggested rectangle");
    // At 144 DPI the expected width is half as much again. Example: 400 px becomes 600, with 3 px
    // allowed for rounding; columns get a 2 px tolerance.
    check.Expect(std::abs(WidthOf(local) - width96 * 3 / 2) <= 3,
                 "the local pane grows by half: " + std::to_string(width96) + " -> " + std::to_string(WidthOf(local)));
    check.Expect(std::abs(columnWidth() - column96 * 3 / 2) <= 2,
                 "its columns grow by half: " + std::to_string(column96) + " -> " + std::to_string(columnWidth()));
    check.Expect(buttonHeight() > buttons96, "the tool bar's buttons grow: " + std::to_string(buttons96) + " -> " +
                                                 std::to_string(buttonHeight()));
    check.Expect(heightOf(toolBar) > toolBar96, "and the tool bar with them");
    check.Expect(Answers(main), "the window answers");
    SaveScreenshot(L"main-window-dpi-144");
    // The change back uses the window's original rectangle. Columns and buttons must match their
    // first sizes exactly, and the pane may differ by 1 px.
    if (check.Expect(changeDpi(96, original), "WM_DPICHANGED back to 96 DPI delivered")) {
        check.Expect(std::abs(WidthOf(local) - width96) <= 1, "the local pane is back at its width");
        check.Expect(columnWidth() == column96, "its columns too");
        check.Expect(buttonHeight() == buttons96, "and the tool bar's buttons");
    }
    ExitProgram(main, program, check);
}

void CaseManagerAndEditorInGerman(TCheck& check) {
    // The port is not checked here; an empty variable leaves the stored entry without a port.
    const std::wstring port = EnvironmentText(L"VANTREL_GUI_PHONESIM_PORT");
    TProgram program;
    HWND main = nullptr;
    if (!StartClean(program, main, check, [&] {
            // The language is written before the start, so the program reads it when it starts.
            WriteSettingText(L"Settings", L"Language", L"de");
            WriteSetting(L"TCPCount", 1);
            WriteSettingText(L"TCPConn", L"TCP000", (L"phonesim,127.0.0.1," + port).c_str());
        })) {
        return;
    }
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
    HWND manager = WaitForDialog(L"Verbinden", program.processId);
    if (check.Expect(manager != nullptr, "the connection manager opens as \"Verbinden\"")) {
        struct TText {
            int id;
            const wchar_t* german;
        };
        // Each text is compared exactly, including the & that marks the access key.
        const TText texts[] = {
            {IDC_CONN_SERIAL, L"&Serieller Anschluss"}, {IDC_CONN_INFRARED, L"&Infrarot"},
            {IDC_CONN_ADD_TCP, L"&Neue TCP-Verbindung..."}, {IDC_CONN_SERVICE_LABEL, L"&Dienst:"},
            {IDC_CONN_PACKET_LABEL, L"Max. &Paketgr\u00F6\u00DFe:"}, {IDC_CONN_TIMEOUT_LABEL, L"&Zeitlimit (s):"},
            {IDC_CONN_INFO, L"Bitte w\u00E4hlen Sie die Verbindungsart"}, {IDCANCEL, L"Abbrechen"},
        };
        for (const TText& text : texts) {
            const std::wstring shown = TRemoteWindow(::GetDlgItem(manager, text.id)).Text();
            check.Expect(shown == text.german, "control " + std::to_string(text.id) + " reads \"" + Narrow(text.german) +
                                                   "\", got \"" + Narrow(shown) + "\"");
        }
        HWND service = ::GetDlgItem(manager, IDC_CONN_SERVICE);
        check.Expect(TRemoteWindow(service).Text() == L"Ordner durchsuchen", "the service box lists the German names");
        Command(manager, IDC_CONN_TCP);
        HWND list = ::GetDlgItem(manager, IDC_CONN_DEVICES);
        check.Expect(WaitFor([&] { return TRemoteWindow(list).ListViewItemCount() == 1; }, 5000), "TCP lists the entry");
        // Column 2 of the device list is the class column.
        check.Expect(TRemoteWindow(list).ListViewColumnText(2) == L"Klasse", "the class column is \"Klasse\"");
        check.Expect(RemoteListItemText(list, 0, 2) == L"Computer", "a TCP entry's class reads \"Computer\"");
        SaveScreenshot(L"connect-manager-german");
        Command(manager, IDC_CONN_ADD_TCP);
        HWND editor = WaitForDialog(L"TCP-Verbindung", program.processId);
        if (check.Expect(editor != nullptr, "the TCP editor opens as \"TCP-Verbindung\"")) {
            check.Expect(TRemoteWindow(::GetDlgItem(editor, IDC_TCP_HINT)).Text() ==
                             L"Port 0 bedeutet: die Portnummer wird beim Verbinden abgefragt",
                         "the editor's hint is German");
            SaveScreenshot(L"connect-tcp-editor-german");
            Command(editor, IDCANCEL);
            check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 5000), "Abbrechen closes the editor");
        }
        Command(manager, IDCANCEL);
        check.Expect(WaitFor([&] { return !::IsWindow(manager); }, 5000), "Abbrechen closes the manager");
    }
    // The language is put back to en_us before exit, so the settings file does not keep German.
    WriteSettingText(L"Settings", L"Language", L"en_us");
    ExitProgram(main, program, check);
}
