// Drives Vantrel.exe from outside, as a user and a screen reader would: starts it,
// finds its windows by class and caption, sends commands, keys and clicks, reads its
// menus, tool bar, status bar, lists and the rich-edit log (text and colours), and
// saves screenshots. All cases run in this one process, so Wine starts once.
//   gui_driver --program PATH\Vantrel.exe --shots FOLDER [--only CASE[,CASE...]]
// Prints "case NAME: ok" or "case NAME: FAILED: why" per case, then
// "gui: N passed, M failed"; exits 1 when a case failed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui_cases_shell.h"
#include "gui_cases_update.h"
#include "gui_driver_support.h"
#include "remote_process.h"
#include "ui/handles.h"
#include "ui/win32_api.h"
#include "vantrel_version.h"

namespace {

// A menu entry read by position: its caption, which is empty for separators as CheckMenus relies
// on, and the flag bits GetMenuState returned for it, tested bit by bit against MF_GRAYED and
// MF_CHECKED.
struct TMenuItem {
    std::wstring text;
    UINT state = 0;
};

// The menu bar's items and one pop-up's items, read through the menu handle.
std::vector<TMenuItem> MenuItems(HMENU menu) {
    // Walks positions 0 to count-1. When GetMenuItemCount fails it returns -1, so the loop runs
    // zero times and the list comes back empty.
    std::vector<TMenuItem> items;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        // The buffer starts zeroed and GetMenuStringW stops at 127 characters, so a caption that
        // is too long is cut but stays terminated.
        wchar_t text[128] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        // The state is kept exactly as returned; callers test single bits rather than comparing
        // whole values, since other bits may be set as well.
        items.push_back({text, ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
    }
    return items;
}

// Looks for the first item whose caption matches exactly, mnemonic ampersand and tab-separated
// short-cut included. It then checks that every bit of mustHave is set and no bit of mustLack is,
// so passing 0 for both only checks that the item is there. A caption not found records one
// failure naming the item, and the function returns what Expect returned.
bool HasItem(const std::vector<TMenuItem>& items, const std::wstring& text, UINT mustHave, UINT mustLack,
             TCheck& check) {
    for (const TMenuItem& item : items) {
        if (item.text != text) continue;
        // For example, with mustHave MF_GRAYED and a state of MF_GRAYED|MF_CHECKED, the masked
        // value equals MF_GRAYED and no mustLack bit is set, so the item passes; the raw state
        // number goes into the message so a failure shows the bits actually read.
        return check.Expect((item.state & mustHave) == mustHave && (item.state & mustLack) == 0,
                            "menu item \"" + Narrow(text) + "\" state " + std::to_string(item.state));
    }
    return check.Expect(false, "menu item \"" + Narrow(text) + "\" present");
}

// One running instance shared by the cases that need no fresh start.
TProgram g_first;
// Main window of g_first. CaseFirstStart sets it and CaseExitReleasesMutex clears it; every case
// that reuses the instance tests it for null first, so those cases fail at once when the first
// start failed or the instance has already exited.
HWND g_main = nullptr;

// True when this system lets another process read a window's menu (Windows does;
// Wine keeps menus inside their process).
bool LiveMenuReadable(HWND main) { return ::GetMenuItemCount(::GetMenu(main)) > 0; }

// Compares the menu bar's captions, in order, and then the pop-ups' items with their expected
// grayed and checked states. The live menu is used where it can be read; otherwise the menu is
// read from the program's resources, where the states are the ones the resource defines.
void CheckMenus(HWND main, TCheck& check) {
    // Only recorded, not returned on: with no live menu LiveMenuReadable is false as well, so the
    // resource path below still gets checked.
    check.Expect(::GetMenu(main) != nullptr, "the window has a menu bar");
    HMENU bar = ::GetMenu(main);
    // Holds the menu loaded from resources on the fallback path; bar only borrows its handle for
    // the rest of the function.
    TMenuHandle fromResources;
    if (!LiveMenuReadable(main)) {
        // Read the same menu from the program's resources instead: captions, mnemonics,
        // short-cuts and initial states; the live states are checked on the tool bar.
        Report("note: menus of another process are not readable here; reading the program's menu resource");
        // Loading as a data file and image resource maps the program only for its resources, so
        // none of its code runs in the driver.
        HMODULE image = ::LoadLibraryExW(g_program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!check.Expect(image != nullptr, "the program's resources load")) return;
        // If LoadMenuW fails, bar becomes null and the next check records it and stops.
        fromResources.Reset(::LoadMenuW(image, MAKEINTRESOURCEW(100)));
        bar = fromResources.Get();
    }
    if (!check.Expect(bar != nullptr, "menu bar readable")) return;
    // A '|' follows every caption, so the four expected items give "&File|&View|&Macro|&Help|". A
    // missing, extra or reordered item changes the string, and the message shows what was read.
    const std::vector<TMenuItem> top = MenuItems(bar);
    std::wstring names;
    for (const TMenuItem& item : top) names += item.text + L"|";
    check.Expect(names == L"&File|&View|&Macro|&Help|", "menu bar is File View Macro Help, got " + Narrow(names));
    // The pop-ups are taken by position 0 to 3, so they are read only when there are exactly four
    // top items; four items with wrong names still get the positional checks.
    if (top.size() != 4) return;
    const std::vector<TMenuItem> file = MenuItems(::GetSubMenu(bar, 0));
    HasItem(file, L"&Connect", 0, 0, check);
    // Disconnect must start grayed because no connection exists yet. Connect and Settings need
    // only be present, and Exit must not be grayed.
    HasItem(file, L"&Disconnect", MF_GRAYED, 0, check);
    HasItem(file, L"&Settings", 0, 0, check);
    HasItem(file, L"E&xit", 0, MF_GRAYED, check);
    const std::vector<TMenuItem> view = MenuItems(::GetSubMenu(bar, 1));
    // Both panes start shown, so both View items must be checked and enabled; their captions
    // include the accelerator after a tab.
    HasItem(view, L"&Local Browser\tCtrl+L", MF_CHECKED, MF_GRAYED, check);
    HasItem(view, L"Lo&g\tCtrl+G", MF_CHECKED, MF_GRAYED, check);
    int macros = 0;
    // Every non-separator Macro item must be grayed, and exactly six of them must exist;
    // separators are skipped by their empty caption.
    for (const TMenuItem& item : MenuItems(::GetSubMenu(bar, 2))) {
        if (item.text.empty()) continue;  // separators
        ++macros;
        check.Expect((item.state & MF_GRAYED) != 0, "Macro item disabled: " + Narrow(item.text));
    }
    check.Expect(macros == 6, "six Macro items, got " + std::to_string(macros));
    const std::vector<TMenuItem> help = MenuItems(::GetSubMenu(bar, 3));
    HasItem(help, L"Vantrel &Help\tF1", 0, MF_GRAYED, check);
    HasItem(help, L"&Report Bugs...", 0, MF_GRAYED, check);
    HasItem(help, L"&Donate...", 0, MF_GRAYED, check);
    HasItem(help, L"&About Vantrel", 0, MF_GRAYED, check);
    // Check for Update only has to be present; the four Help items above it must not be grayed.
    HasItem(help, L"Check for &Update...", 0, 0, check);
}

// Starts g_first with no settings file and checks, in order, the splash, the delay before the main
// window, the log's first line, the menus, the tool bar, the status bar, the panes and the window
// size. It leaves behind the splash setting and the running instance that the next cases reuse,
// which is why the case list runs it first.
void CaseFirstStart(TCheck& check) {
    // No settings file: every setting has its default, the splash screen included.
    ::DeleteFileW(SettingsFile().c_str());
    // Taken before StartProgram, so shownAfter covers the whole start, splash included.
    const ULONGLONG start = ::GetTickCount64();
    if (!check.Expect(StartProgram(L"", g_first), "Vantrel.exe starts")) return;
    // Looks for the splash by class and caption among the new process's windows, waiting up to
    // 5000 ms.
    HWND splash = WaitForWindow(L"TFormSplash", L"Now loading ...", g_first.processId, 5000);
    if (check.Expect(splash != nullptr, "the splash \"Now loading ...\" shows")) {
        check.Expect((::GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the splash stays on top");
        check.Expect((::GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0, "and has no taskbar button");
        RECT client{};
        ::GetClientRect(splash, &client);
        // Client coordinates start at 0,0, so right and bottom are the client width and height.
        check.Expect(client.right == 272 && client.bottom == 384,
                     "splash client 272 x 384, got " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
        // Passes when no main window exists yet or the first one found is still hidden.
        check.Expect(TopLevelWindows(kMainClass, kMainTitle, g_first.processId).empty() ||
                         !::IsWindowVisible(TopLevelWindows(kMainClass, kMainTitle, g_first.processId)[0]),
                     "the main window is not shown while the splash is up");
        SaveScreenshot(L"splash");
    }
    g_main = WaitForMainWindow(g_first);
    const ULONGLONG shownAfter = ::GetTickCount64() - start;
    if (!check.Expect(g_main != nullptr, "main window TFormMain.UnicodeClass \"Vantrel\" appears")) return;
    // Only a lower bound is checked: a main window shown 2400 ms after the start fails, while one
    // shown at 3100 ms passes.
    check.Expect(shownAfter >= 2500, "the splash kept the start for about 3 s, main shown after " +
                                         std::to_string(shownAfter) + " ms");
    // A splash that never showed passes here; its absence has already failed above.
    check.Expect(!splash || !::IsWindow(splash), "the splash is gone once the main window shows");
    // The other cases start without the splash.
    WriteSetting(L"ShowSplashScreen", 0);
    HWND log = ::GetDlgItem(g_main, kLogId);
    // The first activation writes the start-up line.
    TRemoteWindow logWindow(log);
    // The text must begin with "Vantrel " at offset 0, not merely contain it, so any line written
    // before the start-up line fails the check.
    check.Expect(WaitFor([&] { return logWindow.Text().find(L"Vantrel ") == 0; }, 5000),
                 "log starts with the start-up line, got \"" + Narrow(logWindow.Text()) + "\"");
    wchar_t className[64] = {};
    ::GetClassNameW(log, className, 64);
    // Class names compare ignoring case (Wine registers "RichEdit50W").
    check.Expect(::lstrcmpiW(className, L"RICHEDIT50W") == 0, "log is a RICHEDIT50W, got " + Narrow(className));
    COLORREF colour = 0;
    // The && keeps a failed read from passing, because colour starts at 0, which is the black
    // being tested for.
    check.Expect(logWindow.RichEditColourAt(0, colour) && colour == RGB(0, 0, 0),
                 "start-up line is black, got " + std::to_string(colour));

    CheckMenus(g_main, check);

    TRemoteWindow toolBar(::GetDlgItem(g_main, 2001));
    // Five buttons are counted: the four command buttons plus the separator.
    check.Expect(toolBar.ToolBarButtonCount() == 5, "tool bar has 4 buttons and a separator");
    check.Expect(toolBar.ToolBarButtonText(kCommandConnect) == L"Connect", "tool bar Connect");
    check.Expect((toolBar.ToolBarButtonState(kCommandDisconnect) & TBSTATE_ENABLED) == 0, "Disconnect disabled");
    // Disconnect's state is read at once, but Local Browser's enabled bit is polled, because the
    // tool bar is enabled only at the end of the first activation, which may still be running.
    check.Expect(WaitFor([&] { return (toolBar.ToolBarButtonState(kCommandLocalBrowser) & TBSTATE_ENABLED) != 0; }, 3000),
                 "tool bar enabled after the first activation");
    check.Expect((toolBar.ToolBarButtonState(kCommandLocalBrowser) & TBSTATE_CHECKED) != 0, "Local Browser checked");
    check.Expect((toolBar.ToolBarButtonState(kCommandLog) & TBSTATE_CHECKED) != 0, "Log checked");

    TRemoteWindow statusBar(::GetDlgItem(g_main, 2002));
    // Panels are numbered from 0, so panel 2 is the third of the four.
    check.Expect(statusBar.StatusBarParts() == 4, "status bar has four panels");
    check.Expect(statusBar.StatusBarText(2) == L"Disconnected",
                 "status panel 2 reads Disconnected, got \"" + Narrow(statusBar.StatusBarText(2)) + "\"");

    HWND local = LocalListOf(g_main);
    HWND remote = PhoneList(g_main);
    // The local pane must be usable at once, while the phone pane stays visible but disabled until
    // a connection exists.
    check.Expect(local && ::IsWindowEnabled(local) && ::IsWindowVisible(local), "local pane shown and enabled");
    check.Expect(remote && !::IsWindowEnabled(remote) && ::IsWindowVisible(remote),
                 "phone pane shown, disabled while disconnected");
    TRemoteWindow remoteList(remote);
    // Nine columns, checking the first and last captions; the && skips the caption reads when the
    // count is wrong.
    check.Expect(remoteList.ListViewColumnCount() == 9 && remoteList.ListViewColumnText(0) == L"Name" &&
                     remoteList.ListViewColumnText(8) == L"Description",
                 "phone pane list has its columns");
    check.Expect(remoteList.ListViewItemCount() == 0, "phone pane empty");
    RECT window{};
    ::GetWindowRect(g_main, &window);
    // GetWindowRect measures the outer frame, so this is the window's full size, not its client
    // area.
    check.Expect(window.right - window.left >= 600 && window.bottom - window.top >= 320, "window at least 600 x 320");
    SaveScreenshot(L"main-window");
}

// Checks the pane order for F6, Shift+F6, Tab and Shift+Tab on the shared instance, then that
// Ctrl+L and Ctrl+G hide and show the panes with the tool bar's check state following. Each step
// starts from wherever the previous step left focus, so one early failure can be followed by
// others.
void CaseFocusKeys(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    check.Expect(BringToFront(g_main), "main window comes to the front");
    HWND local = LocalListOf(g_main);
    HWND log = ::GetDlgItem(g_main, kLogId);
    // The panes take their places at the first activation, which ends by enabling the
    // tool bar: on a busy machine it may still be running when this case starts.
    HWND toolBarWindow = ::GetDlgItem(g_main, 2001);
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(toolBarWindow) && ::IsWindowVisible(log) && ::IsWindowVisible(local); },
                         10000),
                 "first activation done: tool bar enabled, local pane and log shown");
    // Focus is compared through FocusOf on the main window's thread, because the focused window
    // belongs to another process.
    const DWORD thread = ::GetWindowThreadProcessId(g_main, nullptr);
    // The keys start from the local pane, reached by keys too: a click into a list view
    // starts its own mouse tracking, and Wine's list view may still be tracking when the
    // first key comes (the key then never reaches the window's accelerators).
    BringToFront(g_main);
    // Sends up to three F6 presses, each followed by a wait of up to a second, and stops as soon
    // as the local pane has focus; if it already has focus, no key is sent.
    for (int attempt = 0; attempt < 3 && FocusOf(thread) != local; ++attempt) {
        PressKey(VK_F6);
        WaitFor([&] { return FocusOf(thread) == local; }, 1000);
    }
    check.Expect(FocusOf(thread) == local, "F6 reaches the local pane");
    // Keys go to the foreground window: each press first makes sure the main window is
    // it (on a busy machine a window of an earlier case may still be taking it back),
    // and a failure names where the focus went instead.
    auto pressThenExpect = [&](WORD key, WORD modifier, HWND wanted, const char* what) {
        BringToFront(g_main);
        PressKey(key, modifier);
        if (WaitFor([&] { return FocusOf(thread) == wanted; }, 3000)) return;
        wchar_t className[64] = {};
        HWND focus = FocusOf(thread);
        if (focus) ::GetClassNameW(focus, className, 64);
        const bool mainInFront = ::GetForegroundWindow() == g_main;
        check.Expect(false, std::string(what) + " (focus on " + (focus ? Narrow(className) : std::string("nothing")) +
                                (mainInFront ? "" : ", main window not in front") + ")");
    };
    // The phone pane is disabled while disconnected: F6 passes over it to the log.
    pressThenExpect(VK_F6, 0, log, "F6 from the local pane reaches the log");
    // Starting from the log, F6 wraps back to the local pane, and Shift+F6 then reverses the order
    // to reach the log again.
    pressThenExpect(VK_F6, 0, local, "F6 from the log returns to the local pane");
    pressThenExpect(VK_F6, VK_SHIFT, log, "Shift+F6 goes back to the log");
    // The local pane's first tab stop is its tool bar (then the address box, then the list).
    HWND localToolBar = ::GetDlgItem(::GetDlgItem(g_main, kLocalPaneId), kLocalToolBarId);
    pressThenExpect(VK_TAB, 0, localToolBar, "Tab from the log wraps to the local pane's tool bar");
    // Shift+Tab from the local pane's tool bar, where the previous Tab left focus, steps back out
    // of the pane to the log.
    pressThenExpect(VK_TAB, VK_SHIFT, log, "Shift+Tab from the local pane reaches the log");

    // Ctrl+L and Ctrl+G fold the panes away and back, with menu and tool bar in step.
    ClickAt(local);
    // This wait's result is not checked; a wrong focus shows up instead as failed accelerator
    // checks below.
    WaitFor([&] { return FocusOf(thread) == local; }, 3000);
    TRemoteWindow toolBar(::GetDlgItem(g_main, 2001));
    PressKey('L', VK_CONTROL);
    check.Expect(WaitFor([&] { return !::IsWindowVisible(local); }, 3000), "Ctrl+L hides the local pane");
    // The menu check runs only where the live menu can be read; otherwise only the tool bar's
    // check state is tested.
    if (LiveMenuReadable(g_main)) {
        check.Expect((::GetMenuState(::GetMenu(g_main), kCommandLocalBrowser, MF_BYCOMMAND) & MF_CHECKED) == 0,
                     "Local Browser unchecked in the menu");
    }
    check.Expect((toolBar.ToolBarButtonState(kCommandLocalBrowser) & TBSTATE_CHECKED) == 0,
                 "Local Browser unchecked on the tool bar");
    PressKey('G', VK_CONTROL);
    check.Expect(WaitFor([&] { return !::IsWindowVisible(log); }, 3000), "Ctrl+G hides the log");
    SaveScreenshot(L"main-window-panes-folded");
    PressKey('L', VK_CONTROL);
    PressKey('G', VK_CONTROL);
    // Both keys are pressed before waiting, so this passes only once both panes show again; Log's
    // check state is read right after the wait.
    check.Expect(WaitFor([&] { return ::IsWindowVisible(local) && ::IsWindowVisible(log); }, 3000),
                 "Ctrl+L and Ctrl+G bring both back");
    check.Expect((toolBar.ToolBarButtonState(kCommandLog) & TBSTATE_CHECKED) != 0, "Log checked again");
}

// Sizes g_main to 918 x 572 and drags the splitter right of the local pane and the one above the
// log. It checks that drags below the minimum sizes are refused, that valid drags are taken, and
// that a drag to the window's edge collapses the local pane. At the end the log's splitter goes
// back to where this case first moved it from.
void CaseSplitters(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    // A first start opens the window at the stored size (720 x 480); the drags below
    // are measured for the window's own first size, 918 x 572.
    ::SetWindowPos(g_main, nullptr, 40, 40, 918, 572, SWP_NOZORDER);
    BringToFront(g_main);
    HWND local = ::GetDlgItem(g_main, kLocalPaneId);
    HWND log = ::GetDlgItem(g_main, kLogId);
    TRemoteWindow toolBar(::GetDlgItem(g_main, 2001));
    RECT localRect{};
    ::GetWindowRect(local, &localRect);
    const auto localWidth = [&] { return WidthOf(local); };
    // The start width is read through SettledValue after the resize, so the refusal test compares
    // against the width the pane has at the new window size.
    const int startWidth = SettledValue(localWidth);
    // The splitter is grabbed halfway down the pane, 2 pixels right of its right edge, in screen
    // coordinates.
    const int splitterY = (localRect.top + localRect.bottom) / 2;
    const POINT splitter{localRect.right + 2, splitterY};
    // Narrower than 280 pixels is refused: the pane keeps its width.
    Drag(splitter, {localRect.left + 200, splitterY});
    // A drop at left + 200 asks for a pane 200 pixels wide, under the 280 minimum, so the width
    // must stay startWidth.
    check.Expect(SettledValue(localWidth) == startWidth, "a drag to 200 pixels is refused, width " + std::to_string(WidthOf(local)));
    // The pointer holds the splitter 2 pixels right of the pane's edge.
    Drag(splitter, {localRect.left + 362, splitterY});
    // Taking the 2-pixel grip off the 362-pixel drop gives the 360 expected; one pixel either way
    // is accepted.
    check.Expect(WaitFor([&] { return std::abs(WidthOf(local) - 360) <= 1; }, 3000),
                 "a drag to 360 pixels is taken, width " + std::to_string(WidthOf(local)));
    SaveScreenshot(L"main-window-splitter-moved");
    // Dragged to the window's edge, the local pane collapses and Local Browser unchecks.
    ::GetWindowRect(local, &localRect);
    RECT client{};
    ::GetClientRect(g_main, &client);
    // Client point (2, 0) becomes a screen x two pixels inside the client's left edge; the
    // converted y is not used, since the drag keeps splitterY.
    POINT edge{2, 0};
    ::ClientToScreen(g_main, &edge);
    Drag({localRect.right + 2, splitterY}, {edge.x, splitterY});
    check.Expect(WaitFor([&] { return !::IsWindowVisible(local); }, 3000), "dragged to the edge, the local pane collapses");
    check.Expect((toolBar.ToolBarButtonState(kCommandLocalBrowser) & TBSTATE_CHECKED) == 0, "Local Browser unchecked");
    PressKey('L', VK_CONTROL);
    check.Expect(WaitFor([&] { return ::IsWindowVisible(local) != FALSE; }, 3000), "Ctrl+L brings it back");
    // After Ctrl+L reopens the pane, its width must be the 360 it had before collapsing.
    check.Expect(std::abs(WidthOf(local) - 360) <= 1, "at the width it had");
    // The log's splitter: at least 40 pixels, and the top panel keeps 300.
    RECT logRect{};
    // Each call also refreshes logRect, so the drags below use the log's top and bottom as of the
    // last call.
    const auto logHeight = [&] {
        ::GetWindowRect(log, &logRect);
        return static_cast<int>(logRect.bottom - logRect.top);
    };
    const int startHeight = SettledValue(logHeight);
    const int logX = (logRect.left + logRect.right) / 2;
    // Grabs 3 pixels above the log and drops 20 above its bottom, which would leave a log about 20
    // pixels high, under the 40 minimum.
    Drag({logX, logRect.top - 3}, {logX, logRect.bottom - 20});
    check.Expect(SettledValue(logHeight) == startHeight, "a log lower than 40 pixels is refused");
    Drag({logX, logRect.top - 3}, {logX, logRect.top - 3 - 20});
    // Dragging up by 20 must grow the log by exactly 20, with no pixel of tolerance.
    check.Expect(WaitFor([&] { return logHeight() == startHeight + 20; }, 3000),
                 "the log grows by 20 pixels, height " + std::to_string(logHeight()) + ", was " +
                     std::to_string(startHeight));
    const int grownHeight = SettledValue(logHeight);
    // At the default size the top panel has about 330 pixels: 60 more would leave it under 300.
    RECT remoteRect{};
    ::GetWindowRect(::GetDlgItem(g_main, kRemotePaneId), &remoteRect);
    // The 60-pixel drag is tried only when the panel above the log is under 360 pixels high, so
    // losing 60 surely takes it below 300. A taller panel fails this check instead of testing the
    // refusal.
    if (check.Expect(remoteRect.bottom - remoteRect.top - 60 < 300, "the top panel is under 360 pixels high")) {
        Drag({logX, logRect.top - 3}, {logX, logRect.top - 3 - 60});
        check.Expect(SettledValue(logHeight) == grownHeight, "a log that leaves the top panel under 300 is refused");
    }
    // Moves the splitter back down by 20, undoing the accepted grow. The settled height is then
    // discarded; the call only waits for the layout.
    Drag({logX, logRect.top - 3}, {logX, logRect.top - 3 + 20});
    SettledValue(logHeight);
}

// Starts its own instance with MinimizeToSysTray set. It checks that minimising hides the window
// into the tray, that a right click from the icon opens the tray menu, and that a second start
// with OnlyOneInstance shows the hidden window. With both settings cleared again, it checks that a
// left click from the icon restores the window, then closes the instance.
void CaseTray(TCheck& check) {
    WriteSetting(L"MinimizeToSysTray", 1);
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window appears")) return;
    // Minimising (the caption's button sends this) hides the window into the tray.
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    check.Expect(WaitFor([&] { return !::IsWindowVisible(main); }, 3000), "minimised into the tray: window hidden");
    SaveScreenshot(L"tray-icon");
    // The notification area reports clicks on the icon with the window's callback message.
    constexpr UINT kTrayMessage = 0x1701;
    ::PostMessageW(main, kTrayMessage, 1, WM_RBUTTONUP);
    HWND popup = nullptr;
    check.Expect(WaitFor([&] {
        // "#32768" is the system class of pop-up menus; FindWindowW returns the first such window
        // of any process.
        popup = ::FindWindowW(L"#32768", nullptr);
        return popup && ::IsWindowVisible(popup);
    }, 3000), "a right click opens the tray menu");
    SaveScreenshot(L"tray-menu");
    PressKey(VK_ESCAPE);
    // Passes when no pop-up was found at all, because that failure was already recorded.
    check.Expect(WaitFor([&] { return !popup || !::IsWindowVisible(popup); }, 3000), "Esc closes the tray menu");
    // A second start hands over to the window in the tray and shows it.
    WriteOnlyOneInstance(1);
    TProgram second;
    if (check.Expect(StartProgram(L"", second), "second Vantrel.exe starts")) {
        // The second process must end within 10 s, having handed over to the instance in the tray.
        check.Expect(::WaitForSingleObject(second.process.Get(), 10000) == WAIT_OBJECT_0,
                     "the second process ends");
        check.Expect(WaitFor([&] { return ::IsWindowVisible(main) && !::IsIconic(main); }, 3000),
                     "the window in the tray is shown by a second start");
    }
    // Only the settings file changes here; the running instance is still expected to go into the
    // tray at the next minimise.
    WriteOnlyOneInstance(0);
    WriteSetting(L"MinimizeToSysTray", 0);
    ::PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    check.Expect(WaitFor([&] { return !::IsWindowVisible(main); }, 3000), "into the tray again");
    ::PostMessageW(main, kTrayMessage, 1, WM_LBUTTONUP);
    check.Expect(WaitFor([&] { return ::IsWindowVisible(main) && !::IsIconic(main); }, 3000),
                 "a left click restores the window");
    // Closes through ExitProgram with this case's check, so an exit problem counts against the
    // tray case.
    ExitProgram(main, program, check);
}

// Posts the About command to the shared instance and checks, in the dialog of class "#32770" found
// by its caption, the version label and the system information text. It then checks that Esc
// closes the dialog and that the main window is enabled again.
void CaseAboutDialog(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    BringToFront(g_main);
    ::PostMessageW(g_main, WM_COMMAND, MAKEWPARAM(kCommandAbout, 0), 0);
    HWND about = WaitForWindow(L"#32770", L"About Vantrel", g_first.processId, 5000);
    if (!check.Expect(about != nullptr, "Help > About opens \"About Vantrel\"")) return;
    // A modal dialog disables its owner, so a disabled main window shows the box is modal.
    check.Expect(!::IsWindowEnabled(g_main), "the about box is modal");
    check.Expect(TRemoteWindow(::GetDlgItem(about, 203)).Text() == std::wstring(L"Version ") + VANTREL_VERSION_WTEXT, "version label");
    const std::wstring system = TRemoteWindow(::GetDlgItem(about, 206)).Text();
    // Each string needs to appear somewhere in the text; "not found" is not tied to any particular
    // stack.
    for (const wchar_t* expected : {L"Operating System:", L"Computer:", L" RAM", L"Microsoft Bluetooth Stack",
                                    L"WIDCOMM Bluetooth Stack", L"Toshiba Bluetooth Stack",
                                    L"BlueSoleil Bluetooth Stack", L"not found"}) {
        check.Expect(system.find(expected) != std::wstring::npos,
                     "system information holds \"" + Narrow(expected) + "\"");
    }
    SaveScreenshot(L"about-dialog");
    // Brought to the front before Esc because key presses go to the foreground window.
    check.Expect(BringToFront(about), "the about box takes the front");
    PressKey(VK_ESCAPE);
    check.Expect(WaitFor([&] { return !::IsWindow(about); }, 5000), "Esc closes the about box");
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(g_main) != FALSE; }, 3000), "main window usable again");
}

// With OnlyOneInstance set and the first window minimised, a second start must exit at once with
// code 0, leave one main window, and restore the first window and bring it to the front.
void CaseSecondStartHandsOver(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    WriteOnlyOneInstance(1);
    ::ShowWindow(g_main, SW_MINIMIZE);
    check.Expect(WaitFor([&] { return ::IsIconic(g_main) != FALSE; }, 3000), "first window minimised");
    TProgram second;
    if (!check.Expect(StartProgram(L"", second), "second Vantrel.exe starts")) return;
    // The exit code is read either way. A process still running after 10 s is ended with 99, and
    // code stays STILL_ACTIVE, so the check fails.
    const bool ended = ::WaitForSingleObject(second.process.Get(), 10000) == WAIT_OBJECT_0;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(second.process.Get(), &code);
    if (!ended) ::TerminateProcess(second.process.Get(), 99);
    check.Expect(ended && code == 0, "the second process ends at once with 0");
    // Counted with process id 0, unlike the other lookups, which name one process.
    check.Expect(TopLevelWindows(kMainClass, kMainTitle, 0).size() == 1, "still one main window");
    check.Expect(WaitFor([&] { return !::IsIconic(g_main) && ::IsWindowVisible(g_main); }, 3000),
                 "the first window is restored");
    check.Expect(WaitFor([&] { return ::GetForegroundWindow() == g_main; }, 3000), "and in front");
    SaveScreenshot(L"second-start-handed-over");
    WriteOnlyOneInstance(0);
}

// With OnlyOneInstance cleared, a second start must open its own main window; that instance is
// then closed and the first must still exist.
void CaseSecondStartWithoutOption(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    WriteOnlyOneInstance(0);
    TProgram second;
    if (!check.Expect(StartProgram(L"", second), "second Vantrel.exe starts")) return;
    HWND secondMain = WaitForMainWindow(second);
    check.Expect(secondMain != nullptr, "with OnlyOneInstance=0 a second window opens beside the first");
    ExitProgram(secondMain, second, check);
    check.Expect(::IsWindow(g_main) != FALSE, "the first instance runs on");
}

// Ends the shared instance through ExitProgram and clears g_main, so any later case needing it
// fails at its first check.
void CaseExitReleasesMutex(TCheck& check) {
    if (!check.Expect(g_main != nullptr, "a running instance")) return;
    ExitProgram(g_main, g_first, check);
    g_main = nullptr;
    // OpenMutexW fails when no mutex of that name exists, leaving the handle empty, which !mutex
    // tests.
    TKernelHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, L"Vantrel"));
    check.Expect(!mutex, "the \"Vantrel\" mutex is gone after exit");
}

// Starts with "-NOBTMS -nobtwc word" and checks that the log and the about box name the two
// switched-off stacks and nothing else. It then opens the log's context menu with a right click
// and clears the log through it.
void CaseStackSwitches(TCheck& check) {
    TProgram program;
    if (!check.Expect(StartProgram(L"-NOBTMS -nobtwc word", program), "Vantrel.exe -NOBTMS -nobtwc word starts")) return;
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window appears")) return;
    TRemoteWindow log(::GetDlgItem(main, kLogId));
    // Waits for the WIDCOMM line, then reads the whole text once for the remaining checks.
    check.Expect(WaitFor([&] { return log.Text().find(L"WIDCOMM") != std::wstring::npos; }, 5000),
                 "the log names the switched-off stacks");
    const std::wstring text = log.Text();
    // The log names the switch in lower case even though the command line gave -NOBTMS.
    check.Expect(text.find(L"Microsoft Bluetooth stack support switched off (-nobtms)") != std::wstring::npos,
                 "-NOBTMS (any case) switches the Microsoft stack off");
    check.Expect(text.find(L"WIDCOMM Bluetooth stack support switched off (-nobtwc)") != std::wstring::npos,
                 "-nobtwc switches WIDCOMM off");
    // Neither BlueSoleil nor Toshiba may be mentioned, showing the extra word switched nothing
    // off.
    check.Expect(text.find(L"BlueSoleil") == std::wstring::npos && text.find(L"Toshiba") == std::wstring::npos,
                 "the other stacks stay on; the unrelated word is ignored");
    SaveScreenshot(L"main-window-nobt-switches");
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandAbout, 0), 0);
    HWND about = WaitForWindow(L"#32770", L"About Vantrel", program.processId, 5000);
    if (check.Expect(about != nullptr, "about box opens")) {
        const std::wstring system = TRemoteWindow(::GetDlgItem(about, 206)).Text();
        check.Expect(system.find(L"switched off (-nobtms)") != std::wstring::npos, "about box: Microsoft switched off");
        ::PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        check.Expect(WaitFor([&] { return !::IsWindow(about); }, 5000), "OK closes the about box");
    }
    // The log's context menu: a right click opens it, its mnemonic C clears the log.
    BringToFront(main);
    RECT logRect{};
    ::GetWindowRect(log.Handle(), &logRect);
    // The pointer first moves to the log's centre, then presses and releases the right button at
    // the same point.
    MouseTo((logRect.left + logRect.right) / 2, (logRect.top + logRect.bottom) / 2);
    MouseTo((logRect.left + logRect.right) / 2, (logRect.top + logRect.bottom) / 2, MOUSEEVENTF_RIGHTDOWN);
    MouseTo((logRect.left + logRect.right) / 2, (logRect.top + logRect.bottom) / 2, MOUSEEVENTF_RIGHTUP);
    HWND popup = nullptr;
    if (check.Expect(WaitFor([&] {
            popup = ::FindWindowW(L"#32768", nullptr);
            return popup && ::IsWindowVisible(popup);
        }, 3000), "a right click on the log opens its menu")) {
        SaveScreenshot(L"log-context-menu");
        // While the menu is open, 'C' picks Clear by its mnemonic.
        PressKey('C');
        check.Expect(WaitFor([&] { return log.Text().empty(); }, 3000), "Clear empties the log");
    }
    ExitProgram(main, program, check);
}

#include "gui_cases_settings.cpp"
#include "gui_cases_connect.inc"
#include "gui_cases_serialdlg.cpp"
#include "gui_cases_local.cpp"
#include "gui_cases_remote.cpp"
#include "gui_cases_german.cpp"
#include "gui_cases_transfer.cpp"
#include "gui_cases_bluetooth.cpp"
#include "gui_cases_infrared.cpp"
#include "gui_cases_cables.cpp"
#include "gui_cases_widcomm.cpp"

// One runnable entry: its name, matched against --only and --bench, and the function that fills
// the TCheck it is given. Capture-less lambdas in the list convert to this pointer.
struct TCase {
    const char* name;
    void (*run)(TCheck&);
};

}  // namespace

// Reads the options, runs the chosen cases or one bench, prints one line per run and a total, then
// closes a still-running shared instance and removes the settings file.
int wmain(int argc, wchar_t** argv) {
    std::wstring only;
    std::wstring bench;
    // Options are read as name-value pairs: an unknown name skips its value, and a final name with
    // no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--program") g_program = argv[i + 1];
        else if (option == L"--bench") bench = argv[i + 1];
        else if (option == L"--shots") g_shots = argv[i + 1];
        else if (option == L"--only") only = argv[i + 1];
        else if (option == L"--results") g_results = _wfopen(argv[i + 1], L"w");
    }
    // Only --program is required; without --shots, g_shots stays empty and no folder is created.
    if (g_program.empty()) {
        std::fprintf(stderr, "usage: gui_driver --program PATH --shots FOLDER [--only CASE]\n");
        return 2;
    }
    // A failure because the folder already exists is ignored.
    if (!g_shots.empty()) ::CreateDirectoryW(g_shots.c_str(), nullptr);
    // The order matters: the first start leaves the instance the next cases use.
    const TCase cases[] = {
        {"first_start_shows_splash_then_main_window", CaseFirstStart},
        {"f6_tab_and_accelerators_move_between_panes", CaseFocusKeys},
        {"splitters_refuse_narrow_panes_and_collapse_at_the_edge", CaseSplitters},
        {"about_dialog_opens_and_closes_with_esc", CaseAboutDialog},
        {"second_start_hands_over_with_only_one_instance", CaseSecondStartHandsOver},
        {"second_start_runs_beside_without_only_one_instance", CaseSecondStartWithoutOption},
        {"file_exit_ends_and_releases_mutex", CaseExitReleasesMutex},
        {"nobt_switches_accepted_in_any_case", CaseStackSwitches},
        {"minimise_to_tray_and_back_by_click_and_by_second_start", CaseTray},
        {"update_check_shows_each_answer", [](TCheck& c) { c.failures = RunUpdateCheckCase(g_program, SaveScreenshot); }},
        {"first_start_writes_every_setting_with_its_default", CaseFirstStartWritesSettings},
        {"settings_dialog_changes_saved_and_reloaded", CaseSettingsDialogSavedAndReloaded},
        {"german_chosen_and_shown", CaseGermanChosenAndShown},
        {"window_geometry_saved_and_restored", CaseGeometrySavedAndRestored},
        {"tcp_connection_added_through_its_dialog_then_connected", CaseTcpConnectionAddedThroughItsDialog},
        {"connect_to_bluez_obexd_through_the_manager", CaseConnectToObexd},
        {"password_challenge_wrong_refused_right_accepted", CasePasswordChallenge},
        {"serial_search_finds_the_phone_on_a_mapped_com_port", CaseSerialSearchOnMappedPort},
        {"auto_connect_from_stored_settings_at_start", CaseAutoConnectAtStart},
        {"manager_checks_the_boxes_and_asks_for_a_missing_port", CaseManagerChecksAndPortPrompt},
        {"a_lost_cable_link_ends_the_session", CaseCableLostEndsTheSession},
        {"password_dialog_asks_for_the_user_id_when_the_phone_wants_one", CasePasswordWithUserId},
        {"settings_serial_and_tcp_entries_added_and_edited", CaseSerialAndTcpEditedInSettings},
        {"splash_and_tray_take_the_taskbar_button", CaseSplashAndTrayTakeTheTaskbarButton},
        {"manager_shows_each_devices_picture", CaseManagerShowsEachDevicesPicture},
        {"serial_search_stops_on_stop", CaseSerialSearchStopsOnStop},
        {"connect_progress_window_while_the_socket_connects", CaseConnectProgressWindowWhileTheSocketConnects},
        {"dpi_change_rescales_the_window", CaseDpiChangeRescalesTheWindow},
        {"manager_and_tcp_editor_in_german", CaseManagerAndEditorInGerman},
        {"local_pane_browses_creates_folders_and_keeps_its_view", CaseLocalPaneBrowses},
        {"local_pane_starts_in_the_last_folder_and_shows_hidden_files_when_set", CaseLocalPaneStartAndHidden},
        {"phone_pane_browses_sorts_and_creates_a_folder", CasePhonePaneBrowses},
        {"phone_pane_view_styles_and_status_panels", CasePhonePaneViews},
        {"phone_pane_copies_and_moves_on_siemens", CasePhonePaneSiemensCopyMove},
        {"phone_pane_message_and_phonebook_layouts", CasePhonePaneMessagesAndPhonebook},
        {"phone_pane_capability_and_device_information", CasePhonePaneCapability},
        {"phone_pane_predefined_folders_and_tab_order", CasePhonePanePredefinedFoldersAndTabOrder},
        {"german_panes_and_transfer_dialogs", CaseGermanPanesAndTransferDialogs},
        {"phone_pane_cancels_a_large_get_and_a_large_put", CasePhonePaneCancelsLargeTransfers},
        {"phone_pane_get_keeps_or_renews_the_file_date", CasePhonePaneFileDates},
        {"phone_pane_message_fetched_and_pushed", CasePhonePaneMessagesFetchedAndPushed},
        {"bluetooth_button_under_wine_and_nobtms", CaseBluetoothButtonUnderWineAndNobtms},
        {"infrared_auto_connect_and_button_without_infrared", CaseInfraredWithoutInfrared},
        {"cable_samsung_found_connected_get_put_delete", [](TCheck& c) { RunCablePhoneCase(kCablePhones[0], c); }},
        {"cable_lg_found_connected_get_put_delete_create_folder", [](TCheck& c) { RunCablePhoneCase(kCablePhones[1], c); }},
        {"cable_nokia_dku5_found_connected_get_put_delete", [](TCheck& c) { RunCablePhoneCase(kCablePhones[2], c); }},
        {"widcomm_button_finds_connects_and_lists", CaseWidcommButtonFindsConnectsAndLists},
    };
    // Measurements run by hand, one at a time, instead of the cases.
    const TCase benches[] = {
        {"phone_pane_listing", BenchPhonePaneListing},
    };
    int passed = 0;
    int failed = 0;
    // With --bench, the bench list is walked instead of the cases. The names are plain ASCII, so
    // they widen character by character into wstring for comparison.
    for (const TCase& c : bench.empty() ? std::vector<TCase>(std::begin(cases), std::end(cases))
                                        : std::vector<TCase>(std::begin(benches), std::end(benches))) {
        // A bench runs only on an exact name match; an unknown bench name runs nothing and reports
        // 0 passed, 0 failed.
        if (!bench.empty() && bench != std::wstring(c.name, c.name + std::string(c.name).size())) continue;
        // --only takes one case or several, separated by commas.
        const std::wstring name(c.name, c.name + std::string(c.name).size());
        // Commas on both sides make only whole names match: --only a,b becomes ",a,b,", so a case
        // named "a" matches ",a," and one named "ab" does not.
        if (!only.empty() && (L"," + only + L",").find(L"," + name + L",") == std::wstring::npos) continue;
        // Each case gets a fresh TCheck and passes when it recorded no failure.
        TCheck check;
        c.run(check);
        if (check.failures.empty()) {
            ++passed;
            Report(std::string("case ") + c.name + ": ok");
        } else {
            ++failed;
            std::string line = std::string("case ") + c.name + ": FAILED:";
            // Every recorded failure is appended in brackets on the one FAILED line.
            for (const std::string& failure : check.failures) line += " [" + failure + "]";
            Report(line);
        }
    }
    // A zero-timeout wait returning WAIT_TIMEOUT means g_first still runs, for instance when
    // --only skipped the exit case. It is closed with a throw-away TCheck, so that exit counts for
    // no case.
    if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
        TCheck ignored;
        ExitProgram(g_main, g_first, ignored);
    }
    ::DeleteFileW(SettingsFile().c_str());  // leave the prefix as it was found
    Report("gui: " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    if (g_results) std::fclose(g_results);
    // Returns 1 when any case failed and 0 otherwise, including when no case ran.
    return failed == 0 ? 0 : 1;
}
