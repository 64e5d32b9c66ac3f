// GUI cases of the settings: the settings file a first start writes, the settings
// dialog's changes kept across a restart, the interface in German, and the window's
// place kept across a restart. Included into gui_driver.cpp (inside its unnamed
// namespace), so the driver's helpers are at hand and all cases share one Wine start.

constexpr int kCommandSettings = 1003;
// This is the settings dialog's tab control; ShowConnectionPage in the serial cases uses it as
// well.
constexpr int kSettingsTabs = 3001;
// The check boxes and fields below are switched through BM_CLICK or WM_SETTEXT and read back both
// from the file and after a restart.
constexpr int kSettingsOnlyOneInstance = 3010;
constexpr int kSettingsMinimizeToTray = 3012;
constexpr int kSettingsPreserveFileDate = 3015;
constexpr int kSettingsStartupLastUsed = 3021;
constexpr int kSettingsStartupDirectory = 3023;
constexpr int kSettingsTCPList = 3031;
constexpr int kSettingsTCPRemove = 3033;
constexpr int kSettingsLanguageList = 3050;

// Each pair is a key in section Settings and its expected first-start text. A null value means the
// key must exist but its text is not compared.
struct TExpectedSetting {
    const wchar_t* key;
    const wchar_t* value;
};
// Every key of section "Settings" with the value a first start writes.
constexpr TExpectedSetting kDefaultSettings[] = {
    {L"Width", L"720"}, {L"Height", L"480"}, {L"X", L"0"}, {L"Y", L"0"}, {L"SavePosition", L"1"},
    {L"OnlyOneInstance", L"0"}, {L"MinimizeToSysTray", L"0"}, {L"ShowHiddenFile", L"0"}, {L"StartupIn", L"1"},
    {L"StartupIsSF", L"1"}, {L"StartupSF", L"17"}, {L"LocalViewStyle", L"3"}, {L"LocalViewStyleDefault", L"3"},
    {L"RemoteViewStyle", L"3"}, {L"RemoteViewSortColumn", L"-1"}, {L"RemoteViewSortDirection", L"0"},
    {L"WindowState", L"0"}, {L"ShowProgressTime", L"1"}, {L"ShowSplashScreen", L"1"}, {L"ShowTips", L"1"},
    {L"TCPCount", L"0"}, {L"SerialCount", L"0"}, {L"PredefFolderCount", L"0"}, {L"SelectedService", L"1"},
    {L"PreserveFileDate", L"1"}, {L"MaxPacketSize", L"32767"}, {L"Timeout", L"30"}, {L"DeviceViewStyle", L"3"},
    {L"AutoConnect", L"0"}, {L"AutoConnectTransport", L"0"}, {L"AutoConnectService", L"0"},
    {L"DelayBetweenPush", L"1000"}, {L"Who", L""}, {L"StartupDirectory", L""}, {L"PathBrowse", L""},
    {L"Language", L"en_us"}, {L"AutoConnectName", L""}, {L"AutoConnectAddress", L""}, {L"UpdateServer", nullptr},
};

// Ends the instance the earlier cases left running, so these cases start their own.
void EndSharedInstance() {
    // The process is ended only if it is still running: a zero-timeout wait returns WAIT_TIMEOUT
    // only for a live process.
    if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
        // A separate TCheck keeps the results of this exit out of the calling case's results.
        TCheck ignored;
        ExitProgram(g_main, g_first, ignored);
    }
    // g_main is cleared even when the process had already ended.
    g_main = nullptr;
}

// Opens File > Settings and waits for the dialog.
HWND OpenSettingsDialog(HWND main, DWORD processId, const wchar_t* caption = L"Settings") {
    // The command is posted rather than sent. The settings dialog is modal, and a sent message
    // would not return until it closed, so this thread could not wait for it.
    BringToFront(main);
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandSettings, 0), 0);
    // "#32770" is the standard dialog class. Passing the caption lets a translated title be
    // awaited, as with "Einstellungen".
    return WaitForWindow(L"#32770", caption, processId, 5000);
}

// Closes a dialog with a key and waits until it is gone.
bool CloseDialogWithKey(HWND dialog, WORD key) {
    // Key presses go to the foreground window, so the dialog is raised first. Success means the
    // window is destroyed within 5 s.
    BringToFront(dialog);
    PressKey(key);
    return WaitFor([&] { return !::IsWindow(dialog); }, 5000);
}

// The pixels of the window's menu bar as drawn on the screen.
std::vector<uint32_t> MenuBarPixels(HWND main) {
    // This is the client origin in screen coordinates. The menu bar lies directly above it, so the
    // strip captured runs from clientTop.y - height to clientTop.y.
    POINT clientTop{0, 0};
    ::ClientToScreen(main, &clientTop);
    RECT window{};
    ::GetWindowRect(main, &window);
    const int height = ::GetSystemMetrics(SM_CYMENU);
    // The strip is one menu-bar line high and as wide as the whole window. For example, 720 wide
    // by 19 high gives 13680 pixels.
    const int width = window.right - window.left;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The bitmap is selected back out before GetDIBits, which needs the bitmap not to be selected
    // into a device context.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, window.left, clientTop.y - height, SRCCOPY);
    ::SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height asks for top-down rows, so pixels[0] is the top-left pixel.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // Using 32 bits with BI_RGB gives one uint32_t per pixel, which matches the size of the
    // vector.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return pixels;
}

// The menu bar reads File/Datei first: through the live menu where another process
// may read it, else by its drawing, which must differ from the English one.
bool MenuBarIsGerman(HWND main, const std::vector<uint32_t>& englishPixels) {
    // When the menu can't be read from another process, the pixel comparison is used. It only
    // works if the English reference was taken with the window at the same place and size.
    if (LiveMenuReadable(main)) {
        const std::vector<TMenuItem> bar = MenuItems(::GetMenu(main));
        // Four top-level items are required; the third one's text is not checked.
        return bar.size() == 4 && bar[0].text == L"&Datei" && bar[1].text == L"&Ansicht" && bar[3].text == L"&Hilfe";
    }
    ::RedrawWindow(main, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    ::Sleep(300);
    const std::vector<uint32_t> pixels = MenuBarPixels(main);
    // Any pixel difference counts as German. An empty reference or a different size counts as not
    // German.
    return !englishPixels.empty() && pixels.size() == englishPixels.size() && pixels != englishPixels;
}

// Starts the program without the splash and waits for its main window.
HWND StartWithoutSplash(TProgram& program, TCheck& check) {
    // The splash is switched off in the settings file before the start, so the program reads it as
    // it starts.
    WriteSetting(L"ShowSplashScreen", 0);
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return nullptr;
    HWND main = WaitForMainWindow(program);
    check.Expect(main != nullptr, "main window appears");
    // The first activation (geometry, language) has run once the tool bar is enabled.
    if (main) WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(main, 2001)) != FALSE; }, 5000);
    return main;
}

void CaseFirstStartWritesSettings(TCheck& check) {
    // The shared instance is ended before the file is deleted, because its exit would write the
    // settings file again.
    EndSharedInstance();
    ::DeleteFileW(SettingsFile().c_str());
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND main = WaitForMainWindow(program);
    check.Expect(main != nullptr, "main window appears");
    // The file is complete before the window shows: read it while the program runs.
    size_t found = 0;
    for (const TExpectedSetting& expected : kDefaultSettings) {
        const std::wstring value = ReadSettingText(L"Settings", expected.key);
        // "(missing)" marks an absent key. Such a key is reported as a failure and is not counted.
        if (value == L"(missing)") {
            check.Expect(false, "key " + Narrow(expected.key) + " written");
            continue;
        }
        ++found;
        // Only UpdateServer has a null value, so its text is checked separately below.
        if (expected.value) {
            check.Expect(value == expected.value, Narrow(expected.key) + " = " + Narrow(expected.value) + ", got " +
                                                      Narrow(value));
        }
    }
    // 39 is the number of entries in kDefaultSettings, so this holds only when none was missing.
    // Keys beyond the table are not counted.
    check.Expect(found == 39, "39 keys in section Settings, found " + std::to_string(found));
    check.Expect(!ReadSettingText(L"Settings", L"UpdateServer").empty(), "the update server has its default");
    ExitProgram(main, program, check);
}

void CaseSettingsDialogSavedAndReloaded(TCheck& check) {
    // Two stored TCP connections, so Remove has something to remove.
    WriteSettingText(L"Settings", L"TCPCount", L"2");
    WriteSettingText(L"TCPConn", L"TCP000", L"office,192.168.0.5,650");
    WriteSettingText(L"TCPConn", L"TCP001", L"phonesim,127.0.0.1,6500");
    // And one serial connection (COM3, Sony Ericsson, 1024) and one phone folder.
    WriteSettingText(L"Settings", L"SerialCount", L"1");
    // 537003008 = 0x20<<24 (536870912) + (3 - 1)<<16 (131072) + 1024, the same packing the serial
    // case checks.
    WriteSettingText(L"SerialConn", L"PT000", L"537003008");
    // Folder keys are numbered from 1 (Folder1, Alias1), unlike TCP000 and PT000.
    WriteSettingText(L"Settings", L"PredefFolderCount", L"1");
    WriteSettingText(L"PredefFolders", L"Folder1", L"/Pictures");
    WriteSettingText(L"PredefFolders", L"Alias1", L"Pics");
    TProgram program;
    HWND main = StartWithoutSplash(program, check);
    if (!main) return;
    HWND dialog = OpenSettingsDialog(main, program.processId);
    if (!check.Expect(dialog != nullptr, "File > Settings opens the dialog \"Settings\"")) {
        ExitProgram(main, program, check);
        return;
    }
    // The dialog must carry WS_EX_TOPMOST and must have no Cancel button.
    check.Expect((::GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the dialog stays on top");
    check.Expect(::GetDlgItem(dialog, IDCANCEL) == nullptr, "one button: OK");
    SaveScreenshot(L"settings-general");
    // Check boxes of the first page: two switched on, one switched off.
    ::SendMessageW(::GetDlgItem(dialog, kSettingsOnlyOneInstance), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(dialog, kSettingsMinimizeToTray), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(dialog, kSettingsPreserveFileDate), BM_CLICK, 0, 0);

    // The pages by keyboard: the tab control has the focus; Right goes to the next page.
    // (The clicks took the focus; the dialog gives it back to the tabs.)
    HWND tabs = ::GetDlgItem(dialog, kSettingsTabs);
    // The clicks moved the focus to the check boxes. WM_NEXTDLGCTL with TRUE in lParam puts it
    // back on the tabs, so Right changes the page instead of acting on a control.
    BringToFront(dialog);
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
    PressKey(VK_RIGHT);
    check.Expect(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(dialog, kSettingsStartupDirectory)) != FALSE; }, 3000),
                 "Right on the tabs shows the page Local Browser");
    ::SendMessageW(::GetDlgItem(dialog, kSettingsStartupLastUsed), BM_CLICK, 0, 0);
    ::SendMessageW(::GetDlgItem(dialog, kSettingsStartupDirectory), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(L"C:\\Phone pictures"));
    SaveScreenshot(L"settings-local-browser");
    BringToFront(dialog);
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
    // The same focus step is repeated because the clicks and text on the Local Browser page may
    // have moved the focus.
    PressKey(VK_RIGHT);
    HWND tcp = ::GetDlgItem(dialog, kSettingsTCPList);
    check.Expect(WaitFor([&] { return ::IsWindowVisible(tcp) != FALSE; }, 3000), "then the page Connection");
    // tcpList is kept so the row count can be read again after Remove.
    TRemoteWindow tcpList(tcp);
    check.Expect(tcpList.ListViewItemCount() == 2, "two stored TCP connections listed");
    check.Expect(RemoteListItemText(tcp, 0, 0) == L"office" && RemoteListItemText(tcp, 0, 1) == L"192.168.0.5" &&
                     RemoteListItemText(tcp, 0, 2) == L"650",
                 "TCP columns: name, address, port");
    // 3036 is the same control as kSettingsSerialList. Row 0 should show the packed COM3 entry
    // written above, unpacked.
    HWND serial = ::GetDlgItem(dialog, 3036);
    check.Expect(TRemoteWindow(serial).ListViewItemCount() == 1 && RemoteListItemText(serial, 0, 0) == L"COM3" &&
                     RemoteListItemText(serial, 0, 1) == L"Sony Ericsson mobile phone" &&
                     RemoteListItemText(serial, 0, 2) == L"1024",
                 "serial columns: COM port, phone type, packet size, got " + Narrow(RemoteListItemText(serial, 0, 0)) +
                     " | " + Narrow(RemoteListItemText(serial, 0, 1)) + " | " + Narrow(RemoteListItemText(serial, 0, 2)));
    // Control 3040 is the folder list, with the path in column 0 and the alias in column 1.
    HWND folders = ::GetDlgItem(dialog, 3040);
    check.Expect(RemoteListItemText(folders, 0, 0) == L"/Pictures" && RemoteListItemText(folders, 0, 1) == L"Pics",
                 "folder columns: path, alias");
    HWND remove = ::GetDlgItem(dialog, kSettingsTCPRemove);
    // Remove acts on the focused entry, so it must stay disabled until FocusRemoteListItem runs.
    check.Expect(!::IsWindowEnabled(remove), "Remove disabled while no entry has the focus");
    FocusRemoteListItem(tcp, 0);
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(remove) != FALSE; }, 2000), "Remove enabled for a focused entry");
    SaveScreenshot(L"settings-connection");
    ::SendMessageW(remove, BM_CLICK, 0, 0);
    // BM_CLICK was sent, not posted, so the removal has finished and the count can be read without
    // waiting.
    check.Expect(tcpList.ListViewItemCount() == 1 && RemoteListItemText(tcp, 0, 0) == L"phonesim",
                 "Remove takes the focused entry away");
    // Ctrl+Tab goes to the next page from any control, Ctrl+Shift+Tab back.
    BringToFront(dialog);
    ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tcp), TRUE);
    // Here Ctrl+Tab comes from the TCP list, not from the tabs, to show that it works from any
    // control.
    PressKey(VK_TAB, VK_CONTROL);
    check.Expect(WaitFor([&] { return ::IsWindowVisible(::GetDlgItem(dialog, 3040)) != FALSE; }, 3000),
                 "Ctrl+Tab shows the page Predefined Folders");
    check.Expect(!::IsWindowVisible(tcp), "and hides the page Connection");
    // Add opens the folder editor; its OK appends the entry.
    ::PostMessageW(::GetDlgItem(dialog, 3041), BM_CLICK, 0, 0);
    // The Add click was posted because the folder editor is modal and a sent click would block
    // until the editor closed.
    HWND editor = WaitForWindow(L"#32770", L"Predefined Folder", program.processId, 5000);
    if (check.Expect(editor != nullptr, "Add opens the dialog \"Predefined Folder\"")) {
        HWND ok = ::GetDlgItem(editor, IDOK);
        check.Expect(!::IsWindowEnabled(ok), "its OK waits for a path and an alias");
        ::SendMessageW(::GetDlgItem(editor, 5001), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"/Music"));
        ::SendMessageW(::GetDlgItem(editor, 5002), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L" Songs "));
        // OK is enabled only once both the path and the alias have text.
        check.Expect(WaitFor([&] { return ::IsWindowEnabled(ok) != FALSE; }, 2000), "OK enabled with both fields");
        SaveScreenshot(L"predefined-folder");
        ::PostMessageW(ok, BM_CLICK, 0, 0);
        check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 3000), "OK closes the editor");
        HWND folderList = ::GetDlgItem(dialog, 3040);
        // The alias was entered as " Songs " and is expected trimmed. The new row is appended at
        // index 1 after "/Pictures".
        check.Expect(WaitFor([&] { return TRemoteWindow(folderList).ListViewItemCount() == 2; }, 3000) &&
                         RemoteListItemText(folderList, 1, 0) == L"/Music" &&
                         RemoteListItemText(folderList, 1, 1) == L"Songs",
                     "the new folder is listed with its alias trimmed");
    }
    // Six inputs: key downs for Ctrl, Shift and Tab at indexes 0 to 2, and key ups in reverse at 5
    // to 3. So Tab is released first and Ctrl last; for example, i = 0 puts Ctrl down at 0 and
    // Ctrl up at 5.
    std::vector<INPUT> back(6);
    const WORD keys[3] = {VK_CONTROL, VK_SHIFT, VK_TAB};
    for (int i = 0; i < 3; ++i) {
        back[static_cast<size_t>(i)].type = INPUT_KEYBOARD;
        back[static_cast<size_t>(i)].ki.wVk = keys[i];
        back[static_cast<size_t>(5 - i)].type = INPUT_KEYBOARD;
        back[static_cast<size_t>(5 - i)].ki.wVk = keys[i];
        back[static_cast<size_t>(5 - i)].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    ::SendInput(static_cast<UINT>(back.size()), back.data(), sizeof(INPUT));
    check.Expect(WaitFor([&] { return ::IsWindowVisible(tcp) != FALSE; }, 3000), "Ctrl+Shift+Tab goes back to Connection");
    // Esc closes the dialog, and closing applies it: there is no cancel.
    check.Expect(CloseDialogWithKey(dialog, VK_ESCAPE), "Esc closes the dialog");
    // The defaults were 0, 0 and 1, so each click toggled its value: the first two now read 1 and
    // PreserveFileDate reads 0.
    check.Expect(ReadSettingText(L"Settings", L"OnlyOneInstance") == L"1", "OnlyOneInstance saved as 1");
    check.Expect(ReadSettingText(L"Settings", L"MinimizeToSysTray") == L"1", "MinimizeToSysTray saved as 1");
    check.Expect(ReadSettingText(L"Settings", L"PreserveFileDate") == L"0", "PreserveFileDate saved as 0");
    // The default StartupIn is 1; choosing Last Used stores 2.
    check.Expect(ReadSettingText(L"Settings", L"StartupIn") == L"2", "StartupIn saved as 2 (Last Used)");
    check.Expect(ReadSettingText(L"Settings", L"StartupDirectory") == L"C:\\Phone pictures", "StartupDirectory saved");
    // After "office" is removed, "phonesim" is renumbered to TCP000 and the count drops to 1.
    check.Expect(ReadSettingText(L"Settings", L"TCPCount") == L"1" &&
                     ReadSettingText(L"TCPConn", L"TCP000") == L"phonesim,127.0.0.1,6500",
                 "a list edited only by Remove is saved, got TCP000 = " + Narrow(ReadSettingText(L"TCPConn", L"TCP000")));
    // The appended folder takes the next number, 2, in both Folder2 and Alias2.
    check.Expect(ReadSettingText(L"Settings", L"PredefFolderCount") == L"2" &&
                     ReadSettingText(L"PredefFolders", L"Folder2") == L"/Music" &&
                     ReadSettingText(L"PredefFolders", L"Alias2") == L"Songs",
                 "the added folder is saved as Folder2/Alias2");
    ExitProgram(main, program, check);

    // A new start shows the same values.
    TProgram again;
    // The second instance reads the file the first one wrote when its dialog closed.
    main = StartWithoutSplash(again, check);
    if (!main) return;
    dialog = OpenSettingsDialog(main, again.processId);
    if (check.Expect(dialog != nullptr, "the dialog opens again")) {
        // BM_GETCHECK is sent to each control in the reopened dialog. Both check boxes and the
        // Last Used choice are read this way.
        auto isChecked = [dialog](int id) { return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; };
        check.Expect(isChecked(kSettingsOnlyOneInstance), "Only one instance checked after the restart");
        check.Expect(isChecked(kSettingsMinimizeToTray), "Minimize to system tray checked after the restart");
        check.Expect(!isChecked(kSettingsPreserveFileDate), "Preserve file date unchecked after the restart");
        check.Expect(isChecked(kSettingsStartupLastUsed), "Last Used chosen after the restart");
        check.Expect(TRemoteWindow(::GetDlgItem(dialog, kSettingsStartupDirectory)).Text() == L"C:\\Phone pictures",
                     "start folder kept");
        check.Expect(TRemoteWindow(::GetDlgItem(dialog, kSettingsTCPList)).ListViewItemCount() == 1,
                     "one TCP connection after the restart");
        // Enter triggers the dialog's only button, OK.
        check.Expect(CloseDialogWithKey(dialog, VK_RETURN), "Enter closes the dialog (OK)");
    }
    ExitProgram(main, again, check);
    // These two were switched on above and are reset so that later cases start with them off.
    WriteSetting(L"OnlyOneInstance", 0);
    WriteSetting(L"MinimizeToSysTray", 0);
}

void CaseGermanChosenAndShown(TCheck& check) {
    TProgram program;
    HWND main = StartWithoutSplash(program, check);
    if (!main) return;
    BringToFront(main);
    ::SetWindowPos(main, nullptr, 60, 60, 720, 480, SWP_NOZORDER);
    ::RedrawWindow(main, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    ::Sleep(300);
    // The window is fixed at 60,60 with a size of 720 x 480, then the English menu bar is captured
    // as the reference for MenuBarIsGerman.
    const std::vector<uint32_t> englishMenuBar = MenuBarPixels(main);
    HWND dialog = OpenSettingsDialog(main, program.processId);
    if (!check.Expect(dialog != nullptr, "the settings dialog opens")) {
        ExitProgram(main, program, check);
        return;
    }
    HWND languages = ::GetDlgItem(dialog, kSettingsLanguageList);
    TRemoteWindow languageList(languages);
    int german = -1;
    // The loop scans every row and keeps the last one whose text is "German"; it stays -1 when
    // there is none.
    for (int i = 0; i < languageList.ListViewItemCount(); ++i) {
        if (RemoteListItemText(languages, i, 0) == L"German") german = i;
    }
    check.Expect(RemoteListItemText(languages, 0, 0) == L"English (U.S.)", "English offered first");
    if (check.Expect(german >= 0, "the installed German catalogue is offered as \"German\"")) {
        // Focusing the row chooses German. Closing the dialog applies the choice.
        FocusRemoteListItem(languages, german);
    }
    check.Expect(CloseDialogWithKey(dialog, VK_RETURN), "Enter closes the dialog");
    // The saved value is the catalogue's folder "de", not its shown name "German".
    check.Expect(ReadSettingText(L"Settings", L"Language") == L"de",
                 "Language saved as the catalogue's folder, got " + Narrow(ReadSettingText(L"Settings", L"Language")));
    // The menu bar and the status bar change at once.
    BringToFront(main);
    // WaitFor allows for the menu changing shortly after the dialog closes.
    check.Expect(WaitFor([&] { return MenuBarIsGerman(main, englishMenuBar); }, 3000), "the menu bar turns German at once");
    // Part 2 of status bar 2002 holds the connection state.
    check.Expect(TRemoteWindow(::GetDlgItem(main, 2002)).StatusBarText(2) == L"Getrennt", "the status bar at once");
    check.Expect(TRemoteWindow(::GetDlgItem(main, 2001)).ToolBarButtonText(kCommandConnect) == L"Verbinden",
                 "the tool bar at once");
    // Column 1 of the phone pane must read "Größe".
    check.Expect(TRemoteWindow(PhoneList(main)).ListViewColumnText(1) == L"Gr\u00f6\u00dfe",
                 "the phone pane's columns at once");
    ExitProgram(main, program, check);

    // A new start is German from the beginning: menus, panes, about box.
    TProgram again;
    main = StartWithoutSplash(again, check);
    if (!main) return;
    // Same place as the English window measured above, so the drawings compare.
    BringToFront(main);
    ::SetWindowPos(main, nullptr, 60, 60, 720, 480, SWP_NOZORDER);
    // There is no wait here: the window was just put back at the reference place, so the pixel
    // comparison is valid at once.
    check.Expect(MenuBarIsGerman(main, englishMenuBar), "menu bar in German after the restart");
    TRemoteWindow toolBar(::GetDlgItem(main, 2001));
    check.Expect(toolBar.ToolBarButtonText(kCommandConnect) == L"Verbinden" &&
                     toolBar.ToolBarButtonText(kCommandLocalBrowser) == L"Lokaler Browser",
                 "tool bar in German");
    check.Expect(TRemoteWindow(::GetDlgItem(main, 2002)).StatusBarText(2) == L"Getrennt", "status bar in German");
    SaveScreenshot(L"main-window-german");
    BringToFront(main);
    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandAbout, 0), 0);
    // The about box is awaited by its German caption, "Über Vantrel".
    HWND about = WaitForWindow(L"#32770", L"\u00dcber Vantrel", again.processId, 5000);
    if (check.Expect(about != nullptr, "the about box is titled \"Uber Vantrel\"")) {
        check.Expect(TRemoteWindow(::GetDlgItem(about, 207)).Text() == L"Systeminformationen", "group box in German");
        check.Expect(TRemoteWindow(::GetDlgItem(about, 206)).Text().find(L"Betriebssystem:") == 0,
                     "system information in German");
        SaveScreenshot(L"about-german");
        check.Expect(CloseDialogWithKey(about, VK_ESCAPE), "Esc closes the about box");
    }
    // The caption argument lets OpenSettingsDialog wait for the translated title.
    dialog = OpenSettingsDialog(main, again.processId, L"Einstellungen");
    if (check.Expect(dialog != nullptr, "the settings dialog is titled Einstellungen")) {
        SaveScreenshot(L"settings-german");
        CloseDialogWithKey(dialog, VK_ESCAPE);
    }
    ExitProgram(main, again, check);
    // The language is reset to en_us so that later cases see English text.
    WriteSettingText(L"Settings", L"Language", L"en_us");
}

void CaseGeometrySavedAndRestored(TCheck& check) {
    TProgram program;
    HWND main = StartWithoutSplash(program, check);
    if (!main) return;
    ::SetWindowPos(main, nullptr, 100, 80, 800, 600, SWP_NOZORDER);
    // Closing the program stores the window's place and size.
    ExitProgram(main, program, check);
    check.Expect(ReadSettingText(L"Settings", L"X") == L"100" && ReadSettingText(L"Settings", L"Y") == L"80" &&
                     ReadSettingText(L"Settings", L"Width") == L"800" && ReadSettingText(L"Settings", L"Height") == L"600",
                 "the close stores 100, 80, 800 x 600, got " + Narrow(ReadSettingText(L"Settings", L"X")) + ", " +
                     Narrow(ReadSettingText(L"Settings", L"Y")) + ", " + Narrow(ReadSettingText(L"Settings", L"Width")) +
                     " x " + Narrow(ReadSettingText(L"Settings", L"Height")));
    // WindowState 0 is stored for a normal, non-maximised window.
    check.Expect(ReadSettingText(L"Settings", L"WindowState") == L"0", "WindowState 0 (normal)");

    TProgram again;
    main = StartWithoutSplash(again, check);
    if (!main) return;
    RECT rect{};
    ::GetWindowRect(main, &rect);
    check.Expect(rect.left == 100 && rect.top == 80 && rect.right - rect.left == 800 && rect.bottom - rect.top == 600,
                 "the window opens where it was closed");
    // Closed maximised: the state is kept, and the geometry of the restored window.
    ::ShowWindow(main, SW_MAXIMIZE);
    // The wait makes sure the window is maximised before the exit stores its state.
    WaitFor([&] { return ::IsZoomed(main) != FALSE; }, 3000);
    ExitProgram(main, again, check);
    // The state 2 is saved while Width keeps the restored window's 800, not the maximised size.
    check.Expect(ReadSettingText(L"Settings", L"WindowState") == L"2", "WindowState 2 (maximised)");
    check.Expect(ReadSettingText(L"Settings", L"Width") == L"800", "the restored window's width is kept");

    TProgram third;
    main = StartWithoutSplash(third, check);
    if (!main) return;
    // The stored state 2 should reopen the window maximised.
    check.Expect(WaitFor([&] { return ::IsZoomed(main) != FALSE; }, 3000), "the window opens maximised");
    ::ShowWindow(main, SW_RESTORE);
    // The restore is awaited before the rectangle is read, so the rectangle is the restored one.
    WaitFor([&] { return ::IsZoomed(main) == FALSE; }, 3000);
    ::GetWindowRect(main, &rect);
    check.Expect(rect.left == 100 && rect.right - rect.left == 800, "and restores to the saved place");
    SaveScreenshot(L"main-window-restored-geometry");
    ExitProgram(main, third, check);

    // Not remembered: the window opens at its own place, and its place is not stored.
    WriteSetting(L"SavePosition", 0);
    TProgram fourth;
    main = StartWithoutSplash(fourth, check);
    if (!main) return;
    ::GetWindowRect(main, &rect);
    // The default place must differ from the stored one in its left edge or its width.
    check.Expect(rect.left != 100 || rect.right - rect.left != 800, "with SavePosition 0 the stored place is not used");
    ::SetWindowPos(main, nullptr, 10, 10, 700, 500, SWP_NOZORDER);
    ExitProgram(main, fourth, check);
    // X still reads 100 from the earlier exit, not 10, so this close stored nothing.
    check.Expect(ReadSettingText(L"Settings", L"X") == L"100", "with SavePosition 0 nothing is stored");
    // SavePosition is set back to its default of 1 for later cases.
    WriteSetting(L"SavePosition", 1);
}
