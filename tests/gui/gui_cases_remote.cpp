// The phone pane's cases: browsing by path box, keys and buttons; column sorting;
// creating a folder; the view styles with their size texts and the status panels;
// Siemens copy and move; the message and phonebook layouts; the capability and
// device-information viewer. Each starts Vantrel.exe auto-connecting to a phone of
// connect-peers.sh (phonesim's "remote" phone, BlueZ obexd's phonebook). Included
// into gui_driver.cpp after the connection cases, whose helpers it uses.

constexpr int kPaneToolBar = 6500;
constexpr int kPanePathBox = 6501;
constexpr int kPanePredefined = 6502;
constexpr int kPaneStatus = 6503;
constexpr int kPaneGet = 6504;
constexpr int kPanePut = 6505;
constexpr int kPaneGetAFile = 6506;
// Tool-bar command and control ids; the cases reach the pane's buttons, path box and status bar
// only through these numbers, so each must equal the id the program gives that control or command.
constexpr int kPaneRefresh = 6520;
constexpr int kPaneRoot = 6521;
constexpr int kPaneChangeFolder = 6523;
constexpr int kPaneCreateFolder = 6524;
constexpr int kPaneDelete = 6525;
constexpr int kPaneCopy = 6526;
constexpr int kPaneMove = 6527;
constexpr int kPaneViewIcons = 6540;
constexpr int kPaneViewSmallIcons = 6541;
constexpr int kPaneViewList = 6542;
constexpr int kPaneViewDetails = 6543;
constexpr int kPaneViewTiles = 6545;
constexpr int kPaneCapabilityObject = 6550;
constexpr int kPaneDeviceInfo = 6551;
constexpr int kInputEdit = 6912;
constexpr int kCapabilityList = 6921;
// Service numbers, written to the AutoConnectService setting by StartPhonePane to pick which kind
// of phone session the program opens at start.
constexpr int kServiceFolderBrowsing = 1;
constexpr int kServiceSiemens = 3;
constexpr int kServiceIrMC = 7;
constexpr int kServiceMessageAccess = 8;
constexpr int kServicePhonebookAccess = 9;

// Holds a running program and three of its window handles, filled in by StartPhonePane; every
// accessor below asks the remote process afresh, so a WaitFor lambda that calls them sees the
// current state on each poll.
struct TPhonePane {
    // Its process handle is what Select uses to place list-view structures inside the program's
    // memory.
    TProgram program;
    // Stays null if StartPhonePane fails before the main window appears; ExitProgram is still
    // called with it then.
    HWND main = nullptr;
    HWND pane = nullptr;
    HWND list = nullptr;

    TRemoteWindow List() const { return TRemoteWindow(list); }
    // Read fresh on each call; the root folder reads as an empty string, which WaitForListing
    // callers pass as L"".
    std::wstring Path() const { return TRemoteWindow(::GetDlgItem(pane, kPanePathBox)).Text(); }
    // `panel` counts from zero, so what the messages call panel 1 is Status(0).
    std::wstring Status(int panel) const { return TRemoteWindow(::GetDlgItem(pane, kPaneStatus)).StatusBarText(panel); }
    // Returns the tool bar's TBSTATE flags for the button with id `command`; callers test only
    // TBSTATE_ENABLED.
    UINT ButtonState(int command) const {
        return TRemoteWindow(::GetDlgItem(pane, kPaneToolBar)).ToolBarButtonState(command);
    }
    // Posted, not sent: it returns before the pane acts, so every caller waits for the effect
    // afterwards. The notification code and lParam are zero, as for a menu command.
    void Post(int command) const { ::PostMessageW(pane, WM_COMMAND, MAKEWPARAM(command, 0), 0); }
    // Collects the text of sub-item `subItem` for every row, in display order, so a comparison
    // with a vector also checks the sort order.
    std::vector<std::wstring> Column(int subItem) const {
        std::vector<std::wstring> texts;
        const TRemoteWindow window(list);
        const int count = window.ListViewItemCount();
        for (int row = 0; row < count; ++row) texts.push_back(window.ListViewItemText(row, subItem));
        return texts;
    }
    // Index of the first row whose name column equals `name`, or -1 when none does; callers use -1
    // as "not listed".
    int Row(const std::wstring& name) const {
        const std::vector<std::wstring> names = Column(0);
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    // Selects and focuses `row` alone (-1: selects every row).
    void Select(int row) const {
        // LVM_SETITEMSTATE carries a pointer, so the LVITEMW must be written into a buffer in the
        // program's own process before the message is sent.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        TRemoteBuffer remote(program.process.Get(), sizeof(state));
        // Without a usable remote buffer nothing is changed and the old selection stays.
        if (!remote.Valid() || !remote.Write(&state, sizeof(state))) return;
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), remote.AsLParam());
        // For -1 only LVIS_SELECTED is set, since one focus cannot go to every row. Example:
        // Select(2) clears all, then selects and focuses row 2; Select(-1) clears all, then
        // selects every row.
        state.state = row < 0 ? LVIS_SELECTED : LVIS_SELECTED | LVIS_FOCUSED;
        // The mask equals the state, so only the bits being set are touched.
        state.stateMask = state.state;
        if (remote.Write(&state, sizeof(state))) ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), remote.AsLParam());
    }
    // A key as the list receives it (its notification reaches the pane).
    void Key(WORD key) const {
        ::PostMessageW(list, WM_KEYDOWN, key, 1);
        ::PostMessageW(list, WM_KEYUP, key, 0xC0000001);
    }
    // Types into the path box and presses Enter there.
    void EnterPath(const std::wstring& path) const {
        // WM_SETTEXT is sent, so the text is in place before the posted Enter key and character
        // reach the box.
        HWND box = ::GetDlgItem(pane, kPanePathBox);
        ::SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        ::PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
        ::PostMessageW(box, WM_CHAR, L'\r', 1);
    }
    // Waits until the listing shows `path` with `name` among its rows.
    bool WaitForListing(const std::wstring& path, const std::wstring& name, DWORD milliseconds = 10000) const {
        // Both conditions are needed: the path alone can change before the new rows arrive, and
        // the name alone can match the previous folder's rows. Returns false on timeout, default
        // ten seconds.
        return WaitFor([&] { return Path() == path && Row(name) >= 0; }, milliseconds);
    }
    // The log is a control of the main window, not of the pane.
    std::wstring Log() const { return TRemoteWindow(::GetDlgItem(main, kLogId)).Text(); }
};

// Callers treat an empty result as "no phone folder known" and skip the checks on the phone's
// files.
std::wstring PhonesimRemoteRoot() { return EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_ROOT"); }

// True for directories as well as files.
bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The local pane's folder in these cases, emptied by ResetRemotePhone.
std::wstring PhonePaneLocalFolder() {
    // GetTempPathW ends its result with a backslash, so the folder name is appended directly.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"vantrel-phone-pane";
}

// Reads the whole file in 4096-byte chunks; the loop ends when ReadFile fails or reports zero
// bytes at end of file.
std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened yields this marker, so it never compares equal to an empty
    // file.
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

// What the cases add to the phone goes again, so each case (and a second run) finds
// the phone as connect-peers.sh made it.
void ResetRemotePhone() {
    // Without a known phone folder nothing is reset, the local folder included.
    const std::wstring root = PhonesimRemoteRoot();
    if (root.empty()) return;
    ::RemoveDirectoryW((root + L"\\Fresh").c_str());
    ::DeleteFileW((root + L"\\copy.txt").c_str());
    ::DeleteFileW((root + L"\\Pictures\\moved.txt").c_str());
    ::DeleteFileW((root + L"\\up.txt").c_str());
    const std::wstring local = PhonePaneLocalFolder();
    // The local folder is removed and made again empty, so Get and Put see only their own files.
    RemoveTree(local);
    ::CreateDirectoryW(local.c_str(), nullptr);
}

// Starts Vantrel.exe connecting at start to 127.0.0.1:`port` with `service`; waits
// for the pane to be enabled.
bool StartPhonePane(const std::wstring& port, int service, TPhonePane& pane, TCheck& check,
                    const std::function<void()>& moreSettings = nullptr) {
    // An empty port means the phone is missing; nothing is started and the caller's ExitProgram
    // gets a null window.
    if (!check.Expect(!port.empty(), "the phone was started by the run script")) return false;
    ResetRemotePhone();
    // A program from the connection cases that is still running (a zero wait times out) is closed
    // first; its result goes to a throwaway TCheck so it counts against no case.
    if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
        TCheck ignored;
        ExitProgram(g_main, g_first, ignored);
    }
    ::DeleteFileW(SettingsFile().c_str());
    WriteSetting(L"ShowSplashScreen", 0);
    WriteSetting(L"AutoConnect", 1);
    WriteSetting(L"AutoConnectTransport", 0);
    WriteSetting(L"AutoConnectService", service);
    WriteSettingText(L"Settings", L"AutoConnectName", L"phone");
    WriteSetting(L"TCPCount", 1);
    WriteSettingText(L"TCPConn", L"TCP000", (L"phone,127.0.0.1," + port).c_str());
    // The local pane starts in an empty scratch folder: downloads land there.
    WriteSetting(L"StartupIn", 1);
    WriteSettingText(L"Settings", L"StartupDirectory", PhonePaneLocalFolder().c_str());
    // Runs after the defaults, so a case's own values, such as a stored view style, can override
    // them.
    if (moreSettings) moreSettings();
    if (!check.Expect(StartProgram(L"", pane.program), "Vantrel.exe starts")) return false;
    pane.main = WaitForMainWindow(pane.program);
    if (!check.Expect(pane.main != nullptr, "main window shown")) return false;
    pane.pane = ::GetDlgItem(pane.main, kRemotePaneId);
    // The pane's list is found through PhoneList on the main window, not through the pane handle.
    pane.list = PhoneList(pane.main);
    // The list is enabled only once the connection is up; up to twenty seconds are allowed.
    return check.Expect(WaitFor([&] { return ::IsWindowEnabled(pane.list) != FALSE; }, 20000),
                        "the phone pane is enabled once connected");
}

// Where the keys go, for a failure's message: the class and id of the focus.
std::string FocusName(DWORD thread) {
    // FocusOf asks the window thread given by `thread`; with no focus the message says "nothing".
    HWND focus = FocusOf(thread);
    if (!focus) return "nothing";
    wchar_t name[64] = {};
    ::GetClassNameW(focus, name, 64);
    // Gives text such as "Edit 6501": class name, which is cut at 63 characters, then control id.
    return Narrow(name) + " " + std::to_string(::GetDlgCtrlID(focus));
}

// Joins with "|" for failure messages, e.g. {L"..", L"p1.jpg"} gives "..|p1.jpg"; an empty vector
// gives "".
std::string Joined(const std::vector<std::wstring>& texts) {
    std::string line;
    for (const std::wstring& text : texts) line += (line.empty() ? "" : "|") + Narrow(text);
    return line;
}

// Browsing: the path box (levels, a missing folder, empty), Backspace, Enter on a
// folder, Root; sorting by a column header; creating a folder.
void CasePhonePaneBrowses(TCheck& check) {
    TPhonePane pane;
    // A failed start still runs ExitProgram so whatever did start is closed.
    if (!StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceFolderBrowsing, pane, check)) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed after connecting: " + Joined(pane.Column(0)));
    check.Expect(pane.Row(L"Pictures") >= 0 && pane.Row(L"big.bin") >= 0, "the root shows Pictures and big.bin");
    // The root holds three rows, Pictures, readme.txt and big.bin, with no parent row.
    check.Expect(pane.Status(0) == L"3 objects", "panel 1 counts the listing, got " + Narrow(pane.Status(0)));
    // Sub-item 1 is the size: the details view shows 3000 bytes as the bare number, against the "3
    // KB" of the other styles in CasePhonePaneViews.
    check.Expect(pane.List().ListViewItemText(pane.Row(L"big.bin"), 1) == L"3000", "details show the exact size");
    check.Expect(pane.List().ListViewItemText(pane.Row(L"Pictures"), 2) == L"Folder", "a folder's type is Folder");
    check.Expect(!pane.List().ListViewItemText(pane.Row(L"readme.txt"), 3).empty(), "the modification date is shown");
    check.Expect(pane.List().ListViewItemText(pane.Row(L"readme.txt"), 6) == L"RWD", "user permission RWD");
    // With kServiceFolderBrowsing, Copy stays disabled; CasePhonePaneSiemensCopyMove checks that
    // it is enabled with kServiceSiemens.
    check.Expect((pane.ButtonState(kPaneCopy) & TBSTATE_ENABLED) == 0, "Copy is for Siemens phones only");
    check.Expect((pane.ButtonState(kPaneChangeFolder) & TBSTATE_ENABLED) != 0, "Change folder enabled for browsing");

    // Two levels typed with "/": the box then shows the phone's form.
    pane.EnterPath(L"Pictures/Camera");
    // The path is typed with "/" but read back with "\\".
    check.Expect(pane.WaitForListing(L"Pictures\\Camera", L"p1.jpg"), "the path box enters Pictures\\Camera, path \"" +
                                                                         Narrow(pane.Path()) + "\"");
    // Inside a folder the listing starts with the parent row "..", before the folder's own
    // entries.
    check.Expect(pane.Column(0) == std::vector<std::wstring>{L"..", L"p1.jpg"}, "Camera holds .. and p1.jpg: " + Joined(pane.Column(0)));
    check.Expect(pane.List().ListViewItemText(0, 2) == L"Parent Folder", "the parent row's type");
    check.Expect(pane.Log().find(L"SETPATH to Pictures\\Camera ...") != std::wstring::npos, "the change is logged");
    // Backspace goes up; Enter on a folder goes in.
    pane.Key(VK_BACK);
    check.Expect(pane.WaitForListing(L"Pictures", L"Camera"), "Backspace goes to the parent, path \"" + Narrow(pane.Path()) + "\"");
    // The row must be selected and focused before Enter, since Enter acts on the list's current
    // row.
    pane.Select(pane.Row(L"Camera"));
    pane.Key(VK_RETURN);
    check.Expect(pane.WaitForListing(L"Pictures\\Camera", L"p1.jpg"), "Enter on a folder opens it");
    // A missing folder leaves the phone where it was.
    pane.EnterPath(L"Pictures/Missing");
    // The SETPATH line is logged whether or not the change succeeds, so it marks the attempt; the
    // next check then proves the old folder is kept.
    check.Expect(WaitFor([&] { return pane.Log().find(L"SETPATH to Pictures\\Missing ...") != std::wstring::npos; }, 10000),
                 "the failed change is logged");
    check.Expect(WaitFor([&] { return pane.Path() == L"Pictures\\Camera"; }, 5000),
                 "after a failed change the box shows the old folder, got \"" + Narrow(pane.Path()) + "\"");
    // An empty path box is the root; so is the Root button.
    pane.EnterPath(L"");
    check.Expect(pane.WaitForListing(L"", L"readme.txt"), "Enter in an empty path box goes to the root");
    pane.EnterPath(L"Pictures");
    check.Expect(pane.WaitForListing(L"Pictures", L"Camera"), "the path box enters Pictures");
    pane.Post(kPaneRoot);
    check.Expect(pane.WaitForListing(L"", L"readme.txt"), "Root goes to the root");
    // F5 in the list lists the folder again.
    auto listings = [&] {
        const std::wstring log = pane.Log();
        size_t count = 0;
        for (size_t at = log.find(L"Get folder listing..."); at != std::wstring::npos; at = log.find(L"Get folder listing...", at + 1)) ++count;
        return count;
    };
    const size_t before = listings();
    pane.Key(VK_F5);
    // Exactly one more listing is expected from one F5.
    check.Expect(WaitFor([&] { return listings() == before + 1; }, 5000), "F5 refreshes the listing");

    // A click on the Size header sorts by size, folders first; a second click reverses all.
    HWND header = reinterpret_cast<HWND>(::SendMessageW(pane.list, LVM_GETHEADER, 0, 0));
    RECT headerRect{};
    ::GetWindowRect(header, &headerRect);
    // The clicks are real mouse input, which reaches whatever window lies under the pointer, so
    // the main window is brought to the front first.
    BringToFront(pane.main);
    // A point 200 pixels right of the header's left edge; the case relies on it falling on the
    // Size column's header at the widths the pane starts with.
    const int sizeX = headerRect.left + 160 + 40;
    const int headerY = (headerRect.top + headerRect.bottom) / 2;
    // Moving first, then pressing and releasing at the same point, makes one click.
    MouseTo(sizeX, headerY);
    MouseTo(sizeX, headerY, MOUSEEVENTF_LEFTDOWN);
    MouseTo(sizeX, headerY, MOUSEEVENTF_LEFTUP);
    // Folders first, then files by size: readme.txt comes before the 3000-byte big.bin.
    const std::vector<std::wstring> ascending = {L"Pictures", L"readme.txt", L"big.bin"};
    check.Expect(WaitFor([&] { return pane.Column(0) == ascending; }, 5000), "sorted by size: " + Joined(pane.Column(0)));
    // Past the double-click time: a second click of its own.
    ::Sleep(::GetDoubleClickTime() + 100);
    MouseTo(sizeX, headerY, MOUSEEVENTF_LEFTDOWN);
    MouseTo(sizeX, headerY, MOUSEEVENTF_LEFTUP);
    // The second click reverses the whole order, so the folder ends up last.
    const std::vector<std::wstring> descending = {L"big.bin", L"readme.txt", L"Pictures"};
    check.Expect(WaitFor([&] { return pane.Column(0) == descending; }, 5000), "descending: " + Joined(pane.Column(0)));
    SaveScreenshot(L"phone-pane-sorted-by-size");

    // Create folder through its prompt: on the phone and in the listing.
    pane.Post(kPaneCreateFolder);
    // The prompt is found by its caption among the windows of the program's process.
    HWND prompt = WaitForDialog(L"Create folder", pane.program.processId);
    if (check.Expect(prompt != nullptr, "the Create folder prompt opens")) {
        SetItemText(prompt, kInputEdit, L"Fresh");
        SaveScreenshot(L"phone-pane-create-folder-prompt");
        // OK on the prompt creates the folder named in the edit box.
        Command(prompt, IDOK);
        check.Expect(pane.WaitForListing(L"", L"Fresh"), "the new folder is listed");
        check.Expect(pane.List().ListViewItemText(pane.Row(L"Fresh"), 2) == L"Folder", "as a folder");
        const std::wstring root = PhonesimRemoteRoot();
        // GetFileAttributesW returns INVALID_FILE_ATTRIBUTES, all bits set, for a missing path,
        // which includes the directory bit; FileExists is checked too so that case fails.
        check.Expect(!root.empty() && (::GetFileAttributesW((root + L"\\Fresh").c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         FileExists(root + L"\\Fresh"),
                     "the folder exists on the phone");
        check.Expect(pane.Log().find(L"Create folder Fresh...") != std::wstring::npos, "the creation is logged");

        // Delete asks first: No keeps the folder, Yes removes it from the phone.
        for (const bool yes : {false, true}) {
            pane.Select(pane.Row(L"Fresh"));
            // The result is not checked; Delete is pressed after at most three seconds either way,
            // and a missing question fails the next check.
            WaitFor([&] { return (pane.ButtonState(kPaneDelete) & TBSTATE_ENABLED) != 0; }, 3000);
            pane.Key(VK_DELETE);
            HWND question = WaitForDialog(L"Delete", pane.program.processId);
            if (!check.Expect(question != nullptr, "Delete asks first")) break;
            // The question's text is read from the message box's static control, whose id is
            // 0xFFFF.
            const std::wstring text = TRemoteWindow(::GetDlgItem(question, 0xFFFF)).Text();
            check.Expect(text == L"Are you sure you want to delete Fresh?", "the question names the folder: " + Narrow(text));
            if (!yes) SaveScreenshot(L"phone-pane-delete-question");
            ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(yes ? IDYES : IDNO, BN_CLICKED), 0);
            WaitFor([&] { return !::IsWindow(question); }, 3000);
            if (yes) {
                check.Expect(WaitFor([&] { return pane.Row(L"Fresh") < 0; }, 10000), "Yes: the folder leaves the listing");
                check.Expect(!FileExists(root + L"\\Fresh"), "Yes: the folder is gone from the phone");
            } else {
                ::Sleep(500);
                check.Expect(FileExists(root + L"\\Fresh") && pane.Row(L"Fresh") >= 0, "No: the folder stays");
            }
        }
        // Several at once are counted.
        // The listing after the last delete may still be on its way: a key that comes
        // while the pane is busy is dropped, as it must be, so it is pressed again.
        // A listing that arrives after the selection clears it, so each attempt selects
        // all again once the rows have stopped changing.
        HWND several = nullptr;
        for (int attempt = 0; attempt < 4 && !several; ++attempt) {
            // SettledValue is used only to wait until the row count stops changing; its result is
            // discarded.
            SettledValue([&] { return static_cast<int>(::SendMessageW(pane.list, LVM_GETITEMCOUNT, 0, 0)); });
            pane.Select(-1);
            WaitFor([&] { return (pane.ButtonState(kPaneDelete) & TBSTATE_ENABLED) != 0; }, 3000);
            pane.Key(VK_DELETE);
            // Each attempt waits three seconds for the question, up to four attempts.
            several = WaitForDialog(L"Delete", pane.program.processId, 3000);
        }
        if (check.Expect(several != nullptr, "Delete asks for a selection of several")) {
            const std::wstring text = TRemoteWindow(::GetDlgItem(several, 0xFFFF)).Text();
            // After Fresh is gone the root's three rows are selected, hence "3 items".
            check.Expect(text == L"Are you sure you want to delete these 3 items?", "the question counts them: " + Narrow(text));
            ::PostMessageW(several, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
            WaitFor([&] { return !::IsWindow(several); }, 3000);
        }
        // Get copies a file and a folder with its contents into the local pane's folder.
        const std::wstring local = PhonePaneLocalFolder();
        // The file and the folder are fetched one after the other, each selected alone.
        for (const wchar_t* name : {L"readme.txt", L"Pictures"}) {
            pane.Select(pane.Row(name));
            WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPaneGet)) != FALSE; }, 3000);
            ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPaneGet, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPaneGet)));
            // For a folder this returns once the folder itself exists, before its contents; the
            // half-second sleep and the later wait on p1.jpg cover the rest.
            WaitFor([&] { return FileExists(local + L"\\" + name); }, 15000);
            ::Sleep(500);
        }
        check.Expect(FileBytes(local + L"\\readme.txt") == FileBytes(root + L"\\readme.txt"),
                     "Get: readme.txt arrives byte for byte");
        // p1.jpg on the phone is expected to hold 1500 zero bytes; the wait lets the folder's
        // transfer finish.
        check.Expect(WaitFor([&] { return FileBytes(local + L"\\Pictures\\Camera\\p1.jpg") == std::string(1500, '\0'); }, 15000),
                     "Get: the folder arrives with Camera\\p1.jpg inside");
        // After fetching a folder the phone must be in the root again, where the listing shows
        // readme.txt.
        check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the phone is back in the folder the user sees");
        // Put sends the local pane's selection to the phone's folder.
        HANDLE made = ::CreateFileW((local + L"\\up.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (made != INVALID_HANDLE_VALUE) {
            ::WriteFile(made, "uploaded", 8, &written, nullptr);
            ::CloseHandle(made);
        }
        HWND localList = LocalListOf(pane.main);
        TRemoteWindow localWindow(localList);
        // The local pane lists its folder again on F5.
        ::PostMessageW(localList, WM_KEYDOWN, VK_F5, 1);
        int upRow = -1;
        // upRow ends at the last row named up.txt, or -1 if none appears within ten seconds.
        WaitFor([&] {
            for (int row = 0; row < localWindow.ListViewItemCount(); ++row) {
                if (localWindow.ListViewItemText(row, 0) == L"up.txt") upRow = row;
            }
            return upRow >= 0;
        }, 10000);
        if (check.Expect(upRow >= 0, "the local pane lists up.txt")) {
            // The same two-step selection as Select, applied to the local list, which lives in the
            // same process: clear every row, then select and focus up.txt alone.
            LVITEMW state{};
            TRemoteBuffer remote(pane.program.process.Get(), sizeof(state));
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            if (remote.Write(&state, sizeof(state))) ::SendMessageW(localList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), remote.AsLParam());
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            if (remote.Write(&state, sizeof(state))) ::SendMessageW(localList, LVM_SETITEMSTATE, static_cast<WPARAM>(upRow), remote.AsLParam());
            ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPanePut, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPanePut)));
            check.Expect(WaitFor([&] { return pane.Row(L"up.txt") >= 0; }, 15000), "Put: up.txt is listed on the phone");
            // The file on the phone must hold exactly the eight bytes written above.
            check.Expect(FileBytes(root + L"\\up.txt") == "uploaded", "Put: up.txt arrives byte for byte");
        }
    }
    ExitProgram(pane.main, pane.program, check);
    // The settings are read after exit since they are saved then; the last click left the Size
    // column, sub-item 1, in the descending direction, stored as "1".
    check.Expect(ReadSettingText(L"Settings", L"RemoteViewSortColumn") == L"1" &&
                     ReadSettingText(L"Settings", L"RemoteViewSortDirection") == L"1",
                 "the sort column and direction are saved at exit");
}

// The five view styles (size texts in KB outside the details view), the status
// panels, and the style read from and saved to the settings.
void CasePhonePaneViews(TCheck& check) {
    TPhonePane pane;
    const bool started = StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceFolderBrowsing,
                                        pane, check, [] { WriteSetting(L"RemoteViewStyle", 2); });
    if (!started) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    check.Expect(pane.WaitForListing(L"", L"big.bin"), "the root is listed");
    check.Expect(::SendMessageW(pane.list, LVM_GETVIEW, 0, 0) == LV_VIEW_LIST, "the stored style (list) is used at start");
    struct TStyle { int command; DWORD view; const wchar_t* size; const wchar_t* shot; };
    // Details comes last, so the case ends in the only style with the exact size text.
    const TStyle styles[] = {
        {kPaneViewIcons, LV_VIEW_ICON, L"3 KB", L"phone-pane-icons"},
        {kPaneViewSmallIcons, LV_VIEW_SMALLICON, L"3 KB", L"phone-pane-small-icons"},
        {kPaneViewList, LV_VIEW_LIST, L"3 KB", L"phone-pane-list"},
        {kPaneViewTiles, LV_VIEW_TILE, L"3 KB", L"phone-pane-tiles"},
        {kPaneViewDetails, LV_VIEW_DETAILS, L"3000", L"phone-pane-details"},
    };
    for (const TStyle& style : styles) {
        pane.Post(style.command);
        const std::string what = Narrow(style.shot);
        // Wine's list view has no tiles: the pane then shows large icons.
        auto shown = [&] {
            const auto view = static_cast<DWORD>(::SendMessageW(pane.list, LVM_GETVIEW, 0, 0));
            return view == style.view || (style.view == LV_VIEW_TILE && view == LV_VIEW_ICON);
        };
        check.Expect(WaitFor(shown, 3000), what + ": the list takes the view");
        // Each style is checked on the same row, big.bin, a 3000-byte file.
        check.Expect(pane.List().ListViewItemText(pane.Row(L"big.bin"), 1) == style.size,
                     what + ": big.bin's size reads " + Narrow(pane.List().ListViewItemText(pane.Row(L"big.bin"), 1)));
        SaveScreenshot(style.shot);
    }
    // Panels: the count, the selection, the focused name.
    pane.Select(pane.Row(L"big.bin"));
    check.Expect(WaitFor([&] { return pane.Status(1) == L"1 objects selected" && pane.Status(2) == L"big.bin"; }, 3000),
                 "panels 2 and 3: \"" + Narrow(pane.Status(1)) + "\", \"" + Narrow(pane.Status(2)) + "\"");
    // Selecting every row leaves the first panel's count of the listing as it was.
    pane.Select(-1);
    check.Expect(WaitFor([&] { return pane.Status(1) == L"3 objects selected"; }, 3000), "every row selected");
    check.Expect(pane.Status(0) == L"3 objects", "panel 1 still counts the listing");
    // Tiles is chosen before exit so the saved value differs from the stored 2; the wait is for
    // any view other than details, since Wine shows icons instead of tiles.
    pane.Post(kPaneViewTiles);
    WaitFor([&] { return static_cast<DWORD>(::SendMessageW(pane.list, LVM_GETVIEW, 0, 0)) != LV_VIEW_DETAILS; }, 3000);
    ExitProgram(pane.main, pane.program, check);
    // The style is saved as "5" for tiles, whichever view the list could show.
    check.Expect(ReadSettingText(L"Settings", L"RemoteViewStyle") == L"5", "the tile style is saved at exit");
}

// Siemens Data Exchange: Copy and Move / Rename through their prompts, on the phone.
void CasePhonePaneSiemensCopyMove(TCheck& check) {
    TPhonePane pane;
    if (!StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceSiemens, pane, check)) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    const std::wstring root = PhonesimRemoteRoot();
    check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the Siemens root is listed");
    // Copy and Move are enabled only with a file selected, hence the selection before the checks.
    pane.Select(pane.Row(L"readme.txt"));
    check.Expect(WaitFor([&] { return (pane.ButtonState(kPaneCopy) & TBSTATE_ENABLED) != 0; }, 3000),
                 "Copy is enabled for a file on a Siemens phone");
    check.Expect((pane.ButtonState(kPaneMove) & TBSTATE_ENABLED) != 0, "Move / Rename too");
    struct TStep { int command; const wchar_t* caption; const wchar_t* target; const wchar_t* source; };
    // The second step moves the first step's copy, so the order of the two steps matters; the
    // move's target names the Pictures folder with "/".
    const TStep steps[] = {{kPaneCopy, L"Copy to", L"copy.txt", L"readme.txt"},
                           {kPaneMove, L"Move to", L"Pictures/moved.txt", L"copy.txt"}};
    for (const TStep& step : steps) {
        // A missing source ends the steps, since the next one depends on it.
        if (!check.Expect(pane.WaitForListing(L"", step.source), Narrow(step.source) + " is listed")) break;
        pane.Select(pane.Row(step.source));
        pane.Post(step.command);
        HWND prompt = WaitForDialog(step.caption, pane.program.processId);
        if (!check.Expect(prompt != nullptr, Narrow(step.caption) + " prompt opens")) break;
        SetItemText(prompt, kInputEdit, step.target);
        Command(prompt, IDOK);
        // The expected line is, for example, "Copy readme.txt to copy.txt..." and then "Move
        // copy.txt to Pictures/moved.txt...".
        const std::wstring logLine = std::wstring(step.command == kPaneCopy ? L"Copy " : L"Move ") + step.source +
                                     L" to " + step.target + L"...";
        check.Expect(WaitFor([&] { return pane.Log().find(logLine) != std::wstring::npos; }, 10000),
                     "logged: " + Narrow(logLine));
    }
    // After the move the root shows readme.txt but no longer copy.txt.
    check.Expect(WaitFor([&] { return pane.Row(L"copy.txt") < 0 && pane.Row(L"readme.txt") >= 0; }, 10000),
                 "after the move the root shows readme.txt, not copy.txt: " + Joined(pane.Column(0)));
    check.Expect(!root.empty() && FileExists(root + L"\\readme.txt") && FileExists(root + L"\\Pictures\\moved.txt") &&
                     !FileExists(root + L"\\copy.txt"),
                 "on the phone: readme.txt kept, the copy moved to Pictures\\moved.txt");
    ExitProgram(pane.main, pane.program, check);
}

// Message Access (phonesim) and Phonebook Access (BlueZ obexd): their columns,
// folders, rows and enabled commands.
void CasePhonePaneMessagesAndPhonebook(TCheck& check) {
    {
        TPhonePane pane;
        // A failed start skips the checks, but ExitProgram below runs either way.
        if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceMessageAccess, pane, check)) {
            const TRemoteWindow list = pane.List();
            // Nine columns, of which the names at positions 0, 1 and 3 are checked.
            check.Expect(list.ListViewColumnCount() == 9 && list.ListViewColumnText(0) == L"Handle" &&
                             list.ListViewColumnText(1) == L"Subject" && list.ListViewColumnText(3) == L"Date Time",
                         "the message columns");
            check.Expect(::IsWindowEnabled(::GetDlgItem(pane.pane, kPanePathBox)) == FALSE, "no path box for messages");
            check.Expect((pane.ButtonState(kPaneCreateFolder) & TBSTATE_ENABLED) == 0, "no Create folder for messages");
            check.Expect((pane.ButtonState(kPaneRoot) & TBSTATE_ENABLED) != 0, "Root enabled for messages");
            // The folders are entered in this order, each by selecting its row and pressing Enter,
            // then waiting until the path names it.
            for (const wchar_t* folder : {L"telecom", L"msg", L"inbox"}) {
                if (!check.Expect(WaitFor([&] { return pane.Row(folder) >= 0; }, 10000),
                                  "the folder " + Narrow(folder) + " is listed: " + Joined(pane.Column(0)))) {
                    break;
                }
                pane.Select(pane.Row(folder));
                pane.Key(VK_RETURN);
                WaitFor([&] { return pane.Path().find(folder) != std::wstring::npos; }, 10000);
            }
            // More than one row means the parent row plus at least one message.
            check.Expect(WaitFor([&] { return pane.Path() == L"telecom\\msg\\inbox" && list.ListViewItemCount() > 1; }, 10000),
                         "the inbox is listed, path \"" + Narrow(pane.Path()) + "\"");
            // Sub-item 2 holds each row's type; a row must be either one of the four message types
            // or the parent row.
            const std::vector<std::wstring> types = pane.Column(2);
            const auto messages = std::count_if(types.begin(), types.end(), [](const std::wstring& type) {
                return type == L"SMS GSM" || type == L"SMS CDMA" || type == L"MMS" || type == L"Email";
            });
            const auto parents = std::count(types.begin(), types.end(), std::wstring(L"Parent Folder"));
            check.Expect(messages > 0 && messages + parents == static_cast<long>(types.size()),
                         "every row but a parent is a message type: " + Joined(types));
            const int message = static_cast<int>(parents);   // the parent row comes first
            pane.Select(message);
            // The third panel must show the subject, sub-item 1, of the focused row.
            check.Expect(WaitFor([&] { return pane.Status(2) == list.ListViewItemText(message, 1); }, 3000),
                         "panel 3 shows the focused message's subject, got " + Narrow(pane.Status(2)));
            // LVM_GETIMAGELIST returns zero when the list has no small image list.
            check.Expect(::SendMessageW(pane.list, LVM_GETIMAGELIST, LVSIL_SMALL, 0) == 0,
                         "messages have no pictures and no empty slot for one");
            SaveScreenshot(L"phone-pane-messages");
        }
        ExitProgram(pane.main, pane.program, check);
    }
    {
        TPhonePane pane;
        // The phonebook comes from a different peer, the one whose port is in
        // VANTREL_GUI_OBEXD_PBAP_PORT.
        if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_OBEXD_PBAP_PORT"), kServicePhonebookAccess, pane, check)) {
            const TRemoteWindow list = pane.List();
            // Two columns only, Handle and Name.
            check.Expect(list.ListViewColumnCount() == 2 && list.ListViewColumnText(0) == L"Handle" &&
                             list.ListViewColumnText(1) == L"Name",
                         "the phonebook columns");
            for (const wchar_t* folder : {L"telecom", L"pb"}) {
                if (!check.Expect(WaitFor([&] { return pane.Row(folder) >= 0; }, 10000),
                                  "the phonebook folder " + Narrow(folder) + " is listed: " + Joined(pane.Column(0)))) {
                    break;
                }
                pane.Select(pane.Row(folder));
                pane.Key(VK_RETURN);
                WaitFor([&] { return pane.Path().find(folder) != std::wstring::npos; }, 10000);
            }
            // The path joins the two folders with a backslash; 0.vcf must be among the entries.
            check.Expect(WaitFor([&] { return pane.Path() == L"telecom\\pb" && pane.Row(L"0.vcf") >= 0; }, 10000),
                         "obexd's phonebook lists its entries: " + Joined(pane.Column(0)));
            pane.Select(pane.Row(L"0.vcf"));
            check.Expect(WaitFor([&] { return pane.Status(1) == L"1 objects selected"; }, 3000), "an entry selected");
            // Delete stays disabled even with an entry selected.
            check.Expect((pane.ButtonState(kPaneDelete) & TBSTATE_ENABLED) == 0, "Delete stays disabled for phonebooks");
            // Unlike messages, phonebook rows have a small image list.
            check.Expect(::SendMessageW(pane.list, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != 0, "phonebook entries have pictures");
            SaveScreenshot(L"phone-pane-phonebook");
        }
        ExitProgram(pane.main, pane.program, check);
    }
}

// The capability object of the folder-browsing phone and the device information of
// the IrMC phone, each in the viewer.
void CasePhonePaneCapability(TCheck& check) {
    struct TViewer { int service; int command; const wchar_t* caption; const wchar_t* logLine; const wchar_t* shot; };
    // Each viewer runs in its own program started with the service it needs: the capability object
    // with folder browsing, the device information with kServiceIrMC.
    const TViewer viewers[] = {
        {kServiceFolderBrowsing, kPaneCapabilityObject, L"Capability Object", L"Get capability object...", L"capability"},
        {kServiceIrMC, kPaneDeviceInfo, L"Device Information", L"Get device info...", L"device-info"},
    };
    for (const TViewer& viewer : viewers) {
        TPhonePane pane;
        if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), viewer.service, pane, check)) {
            // A command waits for nothing: it is ignored while the first listing runs.
            if (viewer.service == kServiceFolderBrowsing) {
                // With folder browsing the first listing must finish before the command is posted.
                check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed");
            } else {
                // With kServiceIrMC there is no listing to wait for, so the "Max packet size" line
                // in the log marks the connection as done.
                check.Expect(WaitFor([&] { return pane.Log().find(L"Max packet size") != std::wstring::npos; }, 10000),
                             "connected");
            }
            pane.Post(viewer.command);
            // The viewer may need the phone's answer first, so ten seconds are allowed.
            HWND dialog = WaitForDialog(viewer.caption, pane.program.processId, 10000);
            if (check.Expect(dialog != nullptr, Narrow(viewer.caption) + " opens")) {
                // The viewer's tree is shown in a list-view control, read here through its columns
                // and rows.
                const TRemoteWindow tree(::GetDlgItem(dialog, kCapabilityList));
                check.Expect(tree.ListViewColumnText(0) == L"Properties" && tree.ListViewColumnText(1) == L"Value",
                             "the viewer's columns");
                // At least three rows must be present.
                check.Expect(tree.ListViewItemCount() >= 3, "the viewer holds the tree's rows");
                RECT rect{};
                ::GetWindowRect(dialog, &rect);
                // GetWindowRect measures the whole window, frame included, which must be 480 by
                // 480 pixels.
                check.Expect(rect.right - rect.left == 480 && rect.bottom - rect.top == 480,
                             "the viewer is 480 x 480, got " + std::to_string(rect.right - rect.left) + " x " +
                                 std::to_string(rect.bottom - rect.top));
                if (viewer.service == kServiceFolderBrowsing) {
                    check.Expect(tree.ListViewItemText(0, 0) == L"Capability", "the first row is the root element");
                } else {
                    bool named = false;
                    // `named` becomes true once any row has a non-empty value column.
                    for (int row = 0; row < tree.ListViewItemCount(); ++row) named = named || !tree.ListViewItemText(row, 1).empty();
                    check.Expect(named, "the device information rows carry values");
                }
                SaveScreenshot(viewer.shot);
                Command(dialog, IDOK);
                check.Expect(WaitFor([&] { return !::IsWindow(dialog); }, 3000), "OK closes the viewer");
            }
            // The log line is checked whether or not the viewer opened.
            check.Expect(pane.Log().find(viewer.logLine) != std::wstring::npos, "logged: " + Narrow(viewer.logLine));
        }
        ExitProgram(pane.main, pane.program, check);
    }
}

// The predefined-folder button: the information message without folders; with a
// user folder its menu entry ("&" shown as itself) leads there. Then the keyboard:
// Tab walks tool bar, path box, folder button, list and the transfer buttons.
void CasePhonePanePredefinedFoldersAndTabOrder(TCheck& check) {
    const std::wstring port = EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT");
    {
        TPhonePane pane;
        if (StartPhonePane(port, kServiceFolderBrowsing, pane, check)) {
            check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed");
            ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPanePredefined, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPanePredefined)));
            // With no predefined folders the button shows a message box, whose text TakeMessageBox
            // returns.
            const std::wstring message = TakeMessageBox(pane.program.processId);
            check.Expect(message == L"Select File->Settings->Predefined folders to manage your predefined folders",
                         "without folders the button explains where to add them, got \"" + Narrow(message) + "\"");
        }
        ExitProgram(pane.main, pane.program, check);
    }
    TPhonePane pane;
    // One predefined folder, whose alias contains "&", is written before the start.
    const bool started = StartPhonePane(port, kServiceFolderBrowsing, pane, check, [] {
        WriteSetting(L"PredefFolderCount", 1);
        WriteSettingText(L"PredefFolders", L"Folder1", L"Pictures/Camera");
        WriteSettingText(L"PredefFolders", L"Alias1", L"Cam & Co");
    });
    if (started) {
        check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed");
        // The menu is driven by synthesized keys, which go to the foreground window, so the main
        // window is brought to the front first.
        BringToFront(pane.main);
        ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPanePredefined, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPanePredefined)));
        // "#32768" is the system class of pop-up menus; the menu is found among the program's
        // windows.
        HWND menuWindow = WaitForWindow(L"#32768", L"", pane.program.processId, 5000);
        if (check.Expect(menuWindow != nullptr, "the folder menu opens")) {
            SaveScreenshot(L"phone-pane-predefined-folders");
            // Down highlights the first entry, the only one here, and Enter picks it.
            PressKey(VK_DOWN);
            PressKey(VK_RETURN);
            check.Expect(pane.WaitForListing(L"Pictures\\Camera", L"p1.jpg"),
                         "the entry leads to Pictures\\Camera, path \"" + Narrow(pane.Path()) + "\"");
        }
        // Tab from the local pane through the phone pane, in the order the eye reads
        // it. Keys only: a click into a control is not reliably taken under Wine.
        const DWORD thread = ::GetWindowThreadProcessId(pane.main, nullptr);
        HWND local = LocalListOf(pane.main);
        BringToFront(pane.main);
        // F6 is pressed up to four times, waiting a second after each, until the local list has
        // the focus.
        for (int attempt = 0; attempt < 4 && FocusOf(thread) != local; ++attempt) {
            PressKey(VK_F6);
            WaitFor([&] { return FocusOf(thread) == local; }, 1000);
        }
        check.Expect(FocusOf(thread) == local, "F6 reaches the local pane");
        // Each step brings the main window to the front, presses Tab with `modifier` (0 or
        // VK_SHIFT) and waits three seconds; a failure names where the focus went instead.
        auto tabTo = [&](WORD modifier, HWND wanted, const std::string& what) {
            BringToFront(pane.main);
            PressKey(VK_TAB, modifier);
            const bool reached = WaitFor([&] { return FocusOf(thread) == wanted; }, 3000);
            check.Expect(reached, what + " (focus on " + FocusName(thread) + ")");
        };
        HWND toolBar = ::GetDlgItem(pane.pane, kPaneToolBar);
        HWND pathBox = ::GetDlgItem(pane.pane, kPanePathBox);
        tabTo(0, toolBar, "Tab from the local pane reaches the phone pane's tool bar");
        tabTo(0, pathBox, "then the path box");
        tabTo(VK_SHIFT, toolBar, "Shift+Tab goes back to the tool bar");
        tabTo(0, pathBox, "Tab again to the path box");
        // The predefined-folder button follows the path box.
        tabTo(0, ::GetDlgItem(pane.pane, kPanePredefined), "then the folder button");
        tabTo(0, pane.list, "then the list");
        // The transfer buttons follow when enabled; the log comes after the pane.
        HWND after = ::GetDlgItem(pane.main, kLogId);
        // Disabled buttons are skipped by Tab, so only the enabled ones are expected in turn; a
        // failure names the button by its id.
        for (int id : {kPaneGet, kPanePut, kPaneGetAFile}) {
            HWND button = ::GetDlgItem(pane.pane, id);
            if (::IsWindowEnabled(button)) tabTo(0, button, "then transfer button " + std::to_string(id));
        }
        // After the pane's last control the focus goes to the main window's log.
        tabTo(0, after, "after the pane the log");
    }
    ExitProgram(pane.main, pane.program, check);
}

// ---------------------------------------------------------------------------
// By hand (bench/remote_listing.sh; not one of the cases): a long listing from the
// Refresh command to its rows in the pane, and the longest the window took to answer
// a message meanwhile. The phone and its entry count come from the environment.
void BenchPhonePaneListing(TCheck& check) {
    const std::wstring countText = EnvironmentText(L"VANTREL_BENCH_LISTING_COUNT");
    // An unset count gives 0, which fails the next check.
    const int expected = countText.empty() ? 0 : std::stoi(countText);
    TPhonePane pane;
    if (!check.Expect(expected > 0, "VANTREL_BENCH_LISTING_COUNT names the entry count") ||
        !StartPhonePane(EnvironmentText(L"VANTREL_BENCH_LISTING_PORT"), kServiceFolderBrowsing, pane, check)) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    const TRemoteWindow list = pane.List();
    // The first listing of a long folder is given up to two minutes.
    check.Expect(WaitFor([&] { return list.ListViewItemCount() == expected; }, 120000), "the first listing is shown");
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    // Milliseconds from the performance counter: counter × 1000 / frequency.
    auto now = [&] {
        LARGE_INTEGER counter{};
        ::QueryPerformanceCounter(&counter);
        return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    };
    // Starts high so the first round shown replaces it; if no round is shown the report prints
    // this value.
    double best = 1e12;
    double slowestAnswer = 0;
    for (int round = 0; round < 3; ++round) {
        const double start = now();
        pane.Post(kPaneRefresh);
        // `emptied` requires the count to reach zero first, so the old listing still in the list
        // is never taken for the new one.
        bool emptied = false;
        bool shown = false;
        while (now() - start < 120000) {
            // Each poll is a message the window must answer: its delay is the window's.
            const double asked = now();
            DWORD_PTR rows = 0;
            ::SendMessageTimeoutW(pane.list, LVM_GETITEMCOUNT, 0, 0, SMTO_BLOCK, 60000, &rows);
            slowestAnswer = std::max(slowestAnswer, now() - asked);
            if (rows == 0) emptied = true;
            // The listing counts as shown once the count matches and the first row has text.
            if (emptied && static_cast<int>(rows) == expected && !list.ListViewItemText(0, 0).empty()) {
                shown = true;
                break;
            }
            ::Sleep(1);
        }
        check.Expect(shown, "round " + std::to_string(round + 1) + ": the listing is shown again");
        // Only rounds that finished count toward the best time.
        if (shown) best = std::min(best, now() - start);
    }
    char line[200];
    // The line is cut to fit the 200-character buffer if longer.
    std::snprintf(line, sizeof line, "bench: %d entries: Refresh to rows shown %.0f ms (best of 3); the window answered within %.1f ms",
                  expected, best, slowestAnswer);
    Report(line);
    ExitProgram(pane.main, pane.program, check);
}
