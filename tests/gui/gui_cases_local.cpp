// The local pane's cases, included into gui_driver.cpp (they use its helpers). They
// browse a scratch folder made in the prefix's temporary folder: start folder, address
// box, Enter and double-click, Back, Forward and Up, New Folder with in-place rename,
// status texts, view styles saved, hidden files per setting, focus on a click.

constexpr int kLocalAddressId = 7002;
// Ids of the local pane's controls and commands. View style n is command kLocalViewFirst + n, so
// style 2 (Lists) is 7102.
constexpr int kLocalStatusId = 7003;
constexpr int kLocalBack = 7010;
constexpr int kLocalForward = 7011;
constexpr int kLocalUp = 7012;
constexpr int kLocalNewFolder = 7013;
constexpr int kLocalViewStyleButton = 7014;
constexpr int kLocalViewFirst = 7100;

// Window handles of the local pane, looked up once when constructed from the main window. Every
// reader queries the program's windows live, so the values returned are current, but the handles
// themselves are not refreshed.
struct TLocalPane {
    HWND main = nullptr;
    HWND pane = nullptr;
    HWND list = nullptr;
    HWND address = nullptr;
    HWND addressEdit = nullptr;
    HWND toolBar = nullptr;
    HWND status = nullptr;

    explicit TLocalPane(HWND mainWindow) : main(mainWindow) {
        pane = ::GetDlgItem(main, kLocalPaneId);
        list = ::GetDlgItem(pane, kLocalListId);
        address = ::GetDlgItem(pane, kLocalAddressId);
        // The address box is a combo box. Its inner Edit child is what takes focus and keys, while
        // Address reads the combo's own text.
        addressEdit = ::FindWindowExW(address, nullptr, L"Edit", nullptr);
        toolBar = ::GetDlgItem(pane, kLocalToolBarId);
        status = ::GetDlgItem(pane, kLocalStatusId);
    }
    // main is left out of this check, since the constructor's lookups fail anyway when it is null.
    bool Valid() const { return pane && list && address && addressEdit && toolBar && status; }
    std::wstring Address() const { return TRemoteWindow(address).Text(); }
    std::wstring Status(int part) const { return TRemoteWindow(status).StatusBarText(part); }
    bool ButtonEnabled(int command) const { return (TRemoteWindow(toolBar).ToolBarButtonState(command) & TBSTATE_ENABLED) != 0; }
    // Posted, so this returns before the pane acts on it. Callers wait for the effect, as
    // waitAddress does.
    void Command(int command) const { ::PostMessageW(pane, WM_COMMAND, MAKEWPARAM(command, 0), 0); }

    // The texts of column 0, read through a buffer inside the program.
    std::vector<std::wstring> Names() const {
        std::vector<std::wstring> names;
        DWORD processId = 0;
        ::GetWindowThreadProcessId(list, &processId);
        // List-view messages carrying pointers need memory in the program's process. The
        // operation, read and write rights are asked for so the remote buffer can be made, written
        // and read.
        TKernelHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
        constexpr size_t kChars = 260;
        // One block holds the LVITEMW request followed by room for 260 characters of text.
        TRemoteBuffer buffer(process.Get(), sizeof(LVITEMW) + kChars * sizeof(wchar_t));
        // If the buffer could not be made, the result is empty, and every comparison against
        // expected names fails instead of reading garbage.
        if (!buffer.Valid()) return names;
        const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            LVITEMW request{};
            request.iSubItem = 0;
            request.cchTextMax = kChars;
            // pszText must be an address in the program's process, so it points into the remote
            // block just past the request.
            request.pszText = reinterpret_cast<LPWSTR>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
            buffer.Write(&request, sizeof(request));
            const auto length = static_cast<size_t>(::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), buffer.AsLParam()));
            // The returned length is capped at 259 characters, so a longer name is cut to the
            // buffer's size.
            std::wstring text(std::min(length, kChars - 1), L'\0');
            // The text is read from offset sizeof(LVITEMW), where the list view wrote it.
            buffer.Read(text.data(), text.size() * sizeof(wchar_t), sizeof(LVITEMW));
            names.push_back(text);
        }
        return names;
    }
    // A tool-bar button's rectangle on the screen.
    bool ButtonRect(int command, RECT& rect) const {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(toolBar, &processId);
        TKernelHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
        TRemoteBuffer buffer(process.Get(), sizeof(RECT));
        // TB_GETRECT takes the command id, not the button index, and writes the button's client
        // rectangle into the remote RECT.
        if (!buffer.Valid() || !::SendMessageW(toolBar, TB_GETRECT, static_cast<WPARAM>(command), buffer.AsLParam())) return false;
        if (!buffer.Read(&rect, sizeof(rect))) return false;
        ::MapWindowPoints(toolBar, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        return true;
    }
    // The screen centre of an item's label.
    bool ItemCentre(int index, POINT& centre) const {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(list, &processId);
        TKernelHandle process(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
        TRemoteBuffer buffer(process.Get(), sizeof(RECT));
        // LVM_GETITEMRECT reads rect.left as the part wanted (the label), so the rectangle is
        // written to the program before the message is sent.
        RECT rect{LVIR_LABEL, 0, 0, 0};
        if (!buffer.Valid() || !buffer.Write(&rect, sizeof(rect))) return false;
        if (!::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), buffer.AsLParam())) return false;
        if (!buffer.Read(&rect, sizeof(rect))) return false;
        // The centre is taken in list coordinates, then converted to the screen for the synthetic
        // input.
        centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
        ::ClientToScreen(list, &centre);
        return true;
    }
};

// Joined with a single backslash, so folder must not end in one.
std::wstring JoinLocal(const std::wstring& folder, const std::wstring& name) { return folder + L"\\" + name; }

// Deletes folder and everything in it, depth first. Errors are ignored, so a locked file leaves
// the tree partly in place, and a missing folder does nothing.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(JoinLocal(folder, L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // The find results include the entries . and .., which would recurse into the folder
            // itself and its parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = JoinLocal(folder, name);
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Writes size bytes of 'v', replacing any existing file. Returns false if the file cannot be
// created or the write comes up short. The handle is closed when file goes out of scope.
bool WriteLocalFile(const std::wstring& path, size_t size) {
    TFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // Sizes matter to the pane's Size column: note.txt gets 3000 bytes and the two hidden files 10
    // each.
    const std::string bytes(size, 'v');
    DWORD written = 0;
    return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == size;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsHidden(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// The scratch folder: alpha\inner, beta, note.txt, and two hidden files (a dot file,
// which Wine reports hidden, and one with the hidden attribute).
std::wstring MakeLocalScratch(TCheck& check) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring scratch = std::wstring(temp) + L"vantrel-local-pane";
    if (!scratch.empty() && scratch.back() == L'\\') scratch.pop_back();
    // Clears what an earlier run left, so the listing holds exactly the entries made here.
    RemoveTree(scratch);
    // The && chain stops at the first failure, so a failed create leaves every later entry unmade
    // and made false.
    bool made = ::CreateDirectoryW(scratch.c_str(), nullptr) && ::CreateDirectoryW(JoinLocal(scratch, L"alpha").c_str(), nullptr) &&
                ::CreateDirectoryW(JoinLocal(scratch, L"alpha\\inner").c_str(), nullptr) &&
                ::CreateDirectoryW(JoinLocal(scratch, L"beta").c_str(), nullptr) && WriteLocalFile(JoinLocal(scratch, L"note.txt"), 3000) &&
                WriteLocalFile(JoinLocal(scratch, L".dotfile"), 10) && WriteLocalFile(JoinLocal(scratch, L"hidden.txt"), 10);
    ::SetFileAttributesW(JoinLocal(scratch, L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    check.Expect(made, "the scratch folder is made");
    // Only one file has to be hidden, because whether the dot file counts as hidden depends on the
    // system. ExpectedScratchNames asks the system instead of assuming.
    check.Expect(IsHidden(JoinLocal(scratch, L".dotfile")) || IsHidden(JoinLocal(scratch, L"hidden.txt")),
                 "at least one scratch file is hidden to the system");
    return scratch;
}

// The names the list should show: every scratch entry, hidden ones only when asked;
// folders first, then by name.
std::vector<std::wstring> ExpectedScratchNames(const std::wstring& scratch, bool withHidden) {
    // The order must match the pane's sort. For example, with only hidden.txt hidden and
    // withHidden false, the result is alpha, beta, .dotfile, note.txt, and the status then reads
    // "4 objects".
    std::vector<std::wstring> names = {L"alpha", L"beta"};
    for (const wchar_t* file : {L".dotfile", L"hidden.txt", L"note.txt"}) {
        if (withHidden || !IsHidden(JoinLocal(scratch, file))) names.push_back(file);
    }
    return names;
}

std::string JoinedNames(const std::vector<std::wstring>& names) {
    std::string text;
    // Each name is followed by "|", so an empty name still shows in failure messages.
    for (const std::wstring& name : names) text += Narrow(name) + "|";
    return text;
}

// Three separate inputs: move, press, release, at the given screen point.
void ClickAtPoint(POINT point) {
    MouseTo(point.x, point.y);
    MouseTo(point.x, point.y, MOUSEEVENTF_LEFTDOWN);
    MouseTo(point.x, point.y, MOUSEEVENTF_LEFTUP);
}

void DoubleClickAt(POINT point) {
    MovePointerAndWait(point.x, point.y);
    // The four inputs carry no move flag or coordinates, so they act where the pointer was just
    // placed. They go out in one SendInput call so the two clicks arrive within the double-click
    // time.
    INPUT inputs[4] = {};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dwFlags = (i % 2) ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    }
    ::SendInput(4, inputs, sizeof(INPUT));
}

// Under load Wine now and then loses a synthetic click whole (the focus, the
// selection and the capture all stay as they were, with the pointer over the
// target). A click whose effect does not show is sent once more; the effect itself
// is still required.
bool ClickUntil(const std::function<void()>& click, const std::function<bool()>& done) {
    // At most three clicks, each followed by up to 1.5 seconds of waiting for done, so a lost
    // click costs about 1.5 seconds and three lost clicks fail.
    for (int attempt = 0; attempt < 3; ++attempt) {
        click();
        if (WaitFor(done, 1500)) return true;
    }
    return false;
}

// A click is over when its window has the focus and nothing holds the mouse: the
// log's rich edit captures it until the button comes up, and mouse input queued
// meanwhile goes to the capturing window.
bool WaitClickDone(DWORD thread, HWND target) {
    return WaitFor([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        // Both conditions must hold at the same poll, for up to 3 seconds. A target that never
        // takes focus fails even after the capture is released.
        return ::GetGUIThreadInfo(thread, &info) && info.hwndFocus == target && info.hwndCapture == nullptr;
    }, 3000);
}

// Writes into the [Settings] section of the settings file, the section ReadSetting and
// ReadTextSetting read.
void WriteTextSetting(const wchar_t* key, const std::wstring& value) {
    ::WritePrivateProfileStringW(L"Settings", key, value.c_str(), SettingsFile().c_str());
}

int ReadSetting(const wchar_t* key) {
    // The default -1000 is a value no checked setting stores, so a missing key cannot pass as 0,
    // 1, 2 or 18.
    return static_cast<int>(::GetPrivateProfileIntW(L"Settings", key, -1000, SettingsFile().c_str()));
}

std::wstring ReadTextSetting(const wchar_t* key) {
    // Values longer than 519 characters come back cut short.
    wchar_t text[MAX_PATH * 2] = {};
    ::GetPrivateProfileStringW(L"Settings", key, L"", text, MAX_PATH * 2, SettingsFile().c_str());
    return text;
}

// Starts the program in the scratch folder (StartupIn 1 with StartupDirectory) in details view
// (style 3) with hidden files off. It then checks listing, focus, keys, history, the address box,
// New Folder, the history menu, refresh, sorting, the address drop-down and view styles, in that
// order, since each step starts where the one before left the pane.
void CaseLocalPaneBrowses(TCheck& check) {
    const std::wstring scratch = MakeLocalScratch(check);
    WriteSetting(L"AutoConnect", 0);
    WriteSetting(L"StartupIn", 1);
    WriteTextSetting(L"StartupDirectory", scratch);
    WriteSetting(L"ShowHiddenFile", 0);
    WriteSetting(L"LocalViewStyle", 3);
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window appears")) return;
    TLocalPane local(main);
    if (!check.Expect(local.Valid(), "the local pane has its list, address box, tool bar and status bar")) {
        ExitProgram(main, program, check);
        return;
    }
    // The GUI thread of the main window, whose focus and capture every click and key check reads.
    const DWORD thread = ::GetWindowThreadProcessId(main, nullptr);
    // Waits up to 5 seconds for the address box to show wanted, and reports what it showed
    // instead.
    auto waitAddress = [&](const std::wstring& wanted, const std::string& what) {
        return check.Expect(WaitFor([&] { return local.Address() == wanted; }, 5000),
                            what + ": address \"" + Narrow(wanted) + "\", got \"" + Narrow(local.Address()) + "\"");
    };

    // The specified start folder, listed in details view, folders first, hidden files left out.
    waitAddress(scratch, "the start folder opens");
    const std::vector<std::wstring> expected = ExpectedScratchNames(scratch, false);
    check.Expect(WaitFor([&] { return local.Names() == expected; }, 3000),
                 "the start folder lists " + JoinedNames(expected) + " got " + JoinedNames(local.Names()));
    // Read once, without waiting, right after the listing matched.
    check.Expect(::SendMessageW(local.list, LVM_GETVIEW, 0, 0) == LV_VIEW_DETAILS, "details view as stored");
    TRemoteWindow listWindow(local.list);
    check.Expect(listWindow.ListViewColumnCount() == 4 && listWindow.ListViewColumnText(0) == L"Name" &&
                     listWindow.ListViewColumnText(1) == L"Size" && listWindow.ListViewColumnText(2) == L"Type" &&
                     listWindow.ListViewColumnText(3) == L"Date Modified",
                 "columns Name, Size, Type, Date Modified");
    check.Expect(local.Status(0) == std::to_wstring(expected.size()) + L" objects",
                 "status panel 0 counts the objects, got \"" + Narrow(local.Status(0)) + "\"");
    check.Expect(local.Status(1) == L"0 objects selected", "status panel 1: nothing selected, got \"" + Narrow(local.Status(1)) + "\"");
    // Back and Forward start disabled because this is the first place of the session.
    check.Expect(!local.ButtonEnabled(kLocalBack) && !local.ButtonEnabled(kLocalForward), "no history yet: Back and Forward disabled");
    check.Expect(local.ButtonEnabled(kLocalUp) && local.ButtonEnabled(kLocalNewFolder), "Up and New Folder enabled in a folder");
    SaveScreenshot(L"local-pane-start-folder");

    // A click into the list takes the focus from the log, and keys still reach the
    // window's accelerators after it.
    BringToFront(main);
    ClickAt(::GetDlgItem(main, kLogId));
    // The log must hold the focus before the rounds below, each of which moves it from the log to
    // the list.
    check.Expect(WaitClickDone(thread, ::GetDlgItem(main, kLogId)), "a click into the log focuses it");
    // Clicks in quick succession: one into the list soon after one into the log often
    // arrives as a double click.
    for (int round = 0; round < 4; ++round) {
        check.Expect(ClickUntil([&] { ClickAt(local.list); }, [&] { return FocusOf(thread) == local.list; }),
                     "a click into the local list takes the focus (round " + std::to_string(round) + ")");
        WaitClickDone(thread, local.list);
        ClickAt(::GetDlgItem(main, kLogId));
        WaitClickDone(thread, ::GetDlgItem(main, kLogId));
    }
    ClickUntil([&] { ClickAt(local.list); }, [&] { return FocusOf(thread) == local.list; });
    WaitClickDone(thread, local.list);
    BringToFront(main);
    // F6 goes through the window's accelerators, so moving on to the log shows that keys still
    // reach them after the list's click.
    PressKey(VK_F6);
    check.Expect(WaitFor([&] { return FocusOf(thread) == ::GetDlgItem(main, kLogId); }, 3000), "F6 after the click moves on to the log");
    check.Expect(ClickUntil([&] { ClickAt(local.list); }, [&] { return FocusOf(thread) == local.list; }) &&
                     WaitClickDone(thread, local.list),
                 "a second click takes the focus back");

    // Tab order inside the pane: tool bar, address box, list.
    BringToFront(main);
    // From the list, Shift+Tab reaches the address edit and then the tool bar, and two Tabs
    // forward return to the list.
    PressKey(VK_TAB, VK_SHIFT);
    check.Expect(WaitFor([&] { return FocusOf(thread) == local.addressEdit; }, 3000), "Shift+Tab from the list reaches the address box");
    PressKey(VK_TAB, VK_SHIFT);
    check.Expect(WaitFor([&] { return FocusOf(thread) == local.toolBar; }, 3000), "and then the pane's tool bar");
    PressKey(VK_TAB);
    PressKey(VK_TAB);
    check.Expect(WaitFor([&] { return FocusOf(thread) == local.list; }, 3000), "Tab, Tab returns to the list");

    // Typing selects by the names' beginnings; Enter opens the folder.
    PressKey('A');
    PressKey('L');
    check.Expect(WaitFor([&] { return local.Status(2) == L"alpha"; }, 3000),
                 "typing \"al\" selects alpha, status panel 2 \"" + Narrow(local.Status(2)) + "\"");
    check.Expect(local.Status(1) == L"1 objects selected", "one object selected");
    PressKey(VK_RETURN);
    waitAddress(JoinLocal(scratch, L"alpha"), "Enter opens alpha");
    check.Expect(local.ButtonEnabled(kLocalBack) && !local.ButtonEnabled(kLocalForward), "Back enabled, Forward not");

    // A double click opens a folder.
    POINT inner{};
    // alpha holds only the folder inner, so item 0 is inner.
    check.Expect(WaitFor([&] { return local.Names() == std::vector<std::wstring>{L"inner"}; }, 3000), "alpha lists inner");
    if (check.Expect(local.ItemCentre(0, inner), "inner's place in the list")) {
        BringToFront(main);
        // A lost double click is sent again, up to three times, until the address shows inner.
        ClickUntil([&] { DoubleClickAt(inner); }, [&] { return local.Address() == JoinLocal(scratch, L"alpha\\inner"); });
        waitAddress(JoinLocal(scratch, L"alpha\\inner"), "a double click at " + std::to_string(inner.x) + "," +
                                                            std::to_string(inner.y) + " opens inner (selected: \"" +
                                                            Narrow(local.Status(2)) + "\")");
    }
    // Backspace goes up and selects the folder it came from.
    ClickUntil([&] { ClickAt(local.list); }, [&] { return FocusOf(thread) == local.list; });
    WaitClickDone(thread, local.list);
    PressKey(VK_BACK);
    waitAddress(JoinLocal(scratch, L"alpha"), "Backspace goes up");
    check.Expect(WaitFor([&] { return local.Status(2) == L"inner"; }, 3000), "the folder gone up from is selected");
    SaveScreenshot(L"local-pane-went-up");

    // History: scratch, alpha, inner, alpha.
    local.Command(kLocalBack);
    waitAddress(JoinLocal(scratch, L"alpha\\inner"), "Back");
    check.Expect(local.ButtonEnabled(kLocalForward), "Forward enabled after Back");
    local.Command(kLocalBack);
    waitAddress(JoinLocal(scratch, L"alpha"), "Back again");
    local.Command(kLocalBack);
    waitAddress(scratch, "Back to the start");
    check.Expect(WaitFor([&] { return !local.ButtonEnabled(kLocalBack); }, 3000), "Back disabled at the oldest place");
    // Forward returns to alpha, and Up then opens the scratch folder as a new place.
    local.Command(kLocalForward);
    waitAddress(JoinLocal(scratch, L"alpha"), "Forward");
    local.Command(kLocalUp);
    waitAddress(scratch, "Up");

    // The address box: Enter goes to the typed folder; an unknown one changes nothing.
    auto typeAddress = [&](const std::wstring& text) {
        ::SendMessageW(local.address, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        BringToFront(main);
        ClickAt(local.addressEdit);
        WaitClickDone(thread, local.addressEdit);
        PressKey(VK_END);
        PressKey(VK_RETURN);
    };
    typeAddress(JoinLocal(scratch, L"beta"));
    waitAddress(JoinLocal(scratch, L"beta"), "a typed path and Enter open it");
    check.Expect(WaitFor([&] { return FocusOf(thread) == local.list; }, 3000), "the list takes the focus after Enter");
    // The failure message names the focused window's class, to show where Enter left the focus.
    typeAddress(JoinLocal(scratch, L"missing"));
    {
        wchar_t focusClass[64] = {};
        if (HWND focus = FocusOf(thread)) ::GetClassNameW(focus, focusClass, 64);
        waitAddress(JoinLocal(scratch, L"beta"), "an unknown path leaves the pane where it was (focus " + Narrow(focusClass) + ")");
    }

    // New Folder in the empty beta: "New Folder", in rename mode; then "New Folder (2)" renamed by typing.
    local.Command(kLocalNewFolder);
    check.Expect(WaitFor([&] { return IsFolder(JoinLocal(scratch, L"beta\\New Folder")); }, 3000), "New Folder makes \"New Folder\"");
    HWND edit = nullptr;
    check.Expect(WaitFor([&] {
        edit = ::FindWindowExW(local.list, nullptr, L"Edit", nullptr);
        return edit && ::IsWindowVisible(edit);
    }, 3000), "the new folder's name is open for editing");
    SaveScreenshot(L"local-pane-new-folder");
    BringToFront(main);
    // Esc leaves in-place editing with the proposed name kept, as the next check confirms on disk.
    PressKey(VK_ESCAPE);
    check.Expect(WaitFor([&] { return !::IsWindow(edit) || !::IsWindowVisible(edit); }, 3000), "Esc ends the editing");
    check.Expect(IsFolder(JoinLocal(scratch, L"beta\\New Folder")), "the folder keeps its name after Esc");
    local.Command(kLocalNewFolder);
    check.Expect(WaitFor([&] { return IsFolder(JoinLocal(scratch, L"beta\\New Folder (2)")); }, 3000),
                 "a second New Folder makes \"New Folder (2)\"");
    check.Expect(WaitFor([&] {
        edit = ::FindWindowExW(local.list, nullptr, L"Edit", nullptr);
        return edit && ::IsWindowVisible(edit);
    }, 3000), "its name is open for editing");
    BringToFront(main);
    // Letter key codes pressed without Shift type lowercase, so the folder ends up named fresh.
    for (WORD key : {'F', 'R', 'E', 'S', 'H'}) PressKey(key);
    PressKey(VK_RETURN);
    check.Expect(WaitFor([&] { return IsFolder(JoinLocal(scratch, L"beta\\fresh")) && !IsFolder(JoinLocal(scratch, L"beta\\New Folder (2)")); }, 3000),
                 "the typed name renames it on disk");
    // fresh comes before New Folder, so the names are sorted without regard to case: f is before
    // n, though the code of 'N' is below that of 'f'.
    check.Expect(WaitFor([&] { return local.Names() == std::vector<std::wstring>{L"fresh", L"New Folder"}; }, 3000),
                 "beta lists fresh and New Folder, got " + JoinedNames(local.Names()));
    check.Expect(local.Status(0) == L"2 objects" && local.Status(2) == L"fresh",
                 "status: 2 objects, fresh selected; got \"" + Narrow(local.Status(0)) + "\", \"" + Narrow(local.Status(2)) + "\"");

    // The Back button's drop-down lists the earlier places, most recent first:
    // scratch (left by Up), alpha, scratch. Its first item goes one back.
    RECT back{};
    if (check.Expect(local.ButtonRect(kLocalBack, back), "the Back button's place")) {
        BringToFront(main);
        ClickAtPoint(POINT{back.right - 4, (back.top + back.bottom) / 2});
        HWND menu = nullptr;
        if (check.Expect(WaitFor([&] {
                // The menu is found by window class, and the first visible one is taken.
                menu = ::FindWindowW(L"#32768", nullptr);
                return menu && ::IsWindowVisible(menu);
            }, 3000), "Back's arrow opens the history menu")) {
            SaveScreenshot(L"local-pane-back-history");
            // Down selects the first item and Enter takes it, a move of one place back, to the
            // scratch folder.
            PressKey(VK_DOWN);
            PressKey(VK_RETURN);
            waitAddress(scratch, "the history menu's first item goes back one place");
            check.Expect(WaitFor([&] { return local.ButtonEnabled(kLocalForward); }, 3000), "Forward enabled after it");
        }
    }

    // F5 lists again: a file made meanwhile shows.
    WriteLocalFile(JoinLocal(scratch, L"late.txt"), 1);
    auto listed = [&](const wchar_t* name) {
        const std::vector<std::wstring> names = local.Names();
        return std::find(names.begin(), names.end(), std::wstring(name)) != names.end();
    };
    check.Expect(!listed(L"late.txt"), "a file made outside is not listed before F5");
    BringToFront(main);
    // The list must have the focus for F5 to reach it.
    ClickUntil([&] { ClickAt(local.list); }, [&] { return FocusOf(thread) == local.list; });
    WaitClickDone(thread, local.list);
    PressKey(VK_F5);
    check.Expect(WaitFor([&] { return listed(L"late.txt"); }, 3000), "F5 lists it");

    // A click on the Name column sorts descending, folders still first; a second ascending.
    HWND header = ::FindWindowExW(local.list, nullptr, WC_HEADERW, nullptr);
    RECT headerRect{};
    if (check.Expect(header && ::GetWindowRect(header, &headerRect), "the list has its column header")) {
        // Twenty pixels into the header is inside the Name column, its first column.
        const POINT nameColumn{headerRect.left + 20, (headerRect.top + headerRect.bottom) / 2};
        BringToFront(main);
        ClickAtPoint(nameColumn);
        check.Expect(WaitFor([&] {
            const std::vector<std::wstring> names = local.Names();
            // Descending puts the folders first in reverse, beta then alpha. note.txt must not be
            // last, as it would be in ascending order.
            return names.size() >= 3 && names[0] == L"beta" && names[1] == L"alpha" && names.back() != L"note.txt";
        }, 3000), "Name descending: beta, alpha, then the files from the end; got " + JoinedNames(local.Names()));
        // Two clicks on one spot within the double-click time would be a double click.
        ::Sleep(::GetDoubleClickTime() + 100);
        ClickAtPoint(nameColumn);
        check.Expect(WaitFor([&] {
            const std::vector<std::wstring> names = local.Names();
            return names.size() >= 3 && names[0] == L"alpha" && names[1] == L"beta";
        }, 3000), "Name ascending again; got " + JoinedNames(local.Names()));
    }

    // The address box's drop-down offers the desktop (first), the computer, the drives
    // and the places visited; choosing the desktop goes there, where Up is disabled.
    RECT combo{};
    ::GetWindowRect(local.address, &combo);
    BringToFront(main);
    // Six pixels in from the combo's right edge, where its drop-down arrow is.
    ClickAtPoint(POINT{combo.right - 6, (combo.top + combo.bottom) / 2});
    HWND dropped = nullptr;
    if (check.Expect(WaitFor([&] {
            // The combo's drop-down list, found by window class.
            dropped = ::FindWindowW(L"ComboLBox", nullptr);
            return dropped && ::IsWindowVisible(dropped);
        }, 3000), "the address box drops down")) {
        const int choices = static_cast<int>(::SendMessageW(local.address, CB_GETCOUNT, 0, 0));
        // At least the desktop, the computer, one drive and one visited place.
        check.Expect(choices >= 4, "desktop, computer, a drive and the visited places offered, got " + std::to_string(choices));
        SaveScreenshot(L"local-pane-address-drop-down");
        RECT box{};
        ::GetWindowRect(dropped, &box);
        // The first item's middle is clicked. If the item height reads as 0, the click lands 3
        // pixels below the list's top, still on the first item.
        const int itemHeight = static_cast<int>(::SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
        ClickAtPoint(POINT{box.left + 20, box.top + std::max(itemHeight, 4) / 2 + 1});
        check.Expect(WaitFor([&] { return !local.ButtonEnabled(kLocalUp); }, 3000), "the desktop chosen: Up disabled");
    }
    // Back from the desktop returns to the scratch folder, where the address was before the
    // drop-down.
    local.Command(kLocalBack);
    waitAddress(scratch, "Back from the desktop");

    // The view styles; the list view has no thumbnail or film-strip view (large icons
    // instead), and tiles only where it has them (Wine's has not: large icons).
    struct TViewCase { int style; const wchar_t* name; DWORD view; DWORD orView; };
    const TViewCase views[] = {
        {0, L"icons", LV_VIEW_ICON, LV_VIEW_ICON},           {1, L"small-icons", LV_VIEW_SMALLICON, LV_VIEW_SMALLICON},
        {2, L"lists", LV_VIEW_LIST, LV_VIEW_LIST},           {3, L"details", LV_VIEW_DETAILS, LV_VIEW_DETAILS},
        {4, L"thumbnails", LV_VIEW_ICON, LV_VIEW_ICON},      {5, L"tiles", LV_VIEW_TILE, LV_VIEW_ICON},
        {6, L"filmstrip", LV_VIEW_ICON, LV_VIEW_ICON},
    };
    for (const TViewCase& view : views) {
        // Style n is command 7100 + n, the same command the View Style menu sends.
        local.Command(kLocalViewFirst + view.style);
        const bool shown = WaitFor([&] {
            const auto current = static_cast<DWORD>(::SendMessageW(local.list, LVM_GETVIEW, 0, 0));
            return current == view.view || current == view.orView;
        }, 3000);
        check.Expect(shown, "view style " + std::to_string(view.style) + " shows as view " + std::to_string(view.view) +
                                ", got " + std::to_string(::SendMessageW(local.list, LVM_GETVIEW, 0, 0)));
        SaveScreenshot(std::wstring(L"local-pane-view-") + view.name);
    }
    // The View Style button's menu.
    local.Command(kLocalViewStyleButton);
    HWND popup = nullptr;
    if (check.Expect(WaitFor([&] {
            popup = ::FindWindowW(L"#32768", nullptr);
            return popup && ::IsWindowVisible(popup);
        }, 3000), "View Style opens its menu")) {
        SaveScreenshot(L"local-pane-view-menu");
        PressKey(VK_ESCAPE);
        WaitFor([&] { return !::IsWindowVisible(popup); }, 3000);
    }
    // Lists is chosen last, so the saved setting must be 2 after the program exits.
    local.Command(kLocalViewFirst + 2);
    check.Expect(WaitFor([&] { return ::SendMessageW(local.list, LVM_GETVIEW, 0, 0) == LV_VIEW_LIST; }, 3000), "Lists chosen last");
    ExitProgram(main, program, check);
    check.Expect(ReadSetting(L"LocalViewStyle") == 2, "the view style is saved: LocalViewStyle " + std::to_string(ReadSetting(L"LocalViewStyle")));
}

// Starts in the last-used folder (StartupIn 2 and PathBrowse, StartupIsSF 0) with hidden files
// shown and view style 2. It checks the start and the listing, then what is stored on exit, then a
// second start that browses to the computer and the desktop.
void CaseLocalPaneStartAndHidden(TCheck& check) {
    const std::wstring scratch = MakeLocalScratch(check);
    WriteSetting(L"AutoConnect", 0);
    WriteSetting(L"StartupIn", 2);
    WriteSetting(L"StartupIsSF", 0);
    WriteTextSetting(L"PathBrowse", JoinLocal(scratch, L"alpha"));
    WriteSetting(L"ShowHiddenFile", 1);
    WriteSetting(L"LocalViewStyle", 2);

    // The last-used folder opens, in the stored view, hidden files included.
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window appears")) return;
    TLocalPane local(main);
    if (!check.Expect(local.Valid(), "the local pane is there")) {
        ExitProgram(main, program, check);
        return;
    }
    check.Expect(WaitFor([&] { return local.Address() == JoinLocal(scratch, L"alpha"); }, 5000),
                 "the last-used folder opens, got \"" + Narrow(local.Address()) + "\"");
    check.Expect(::SendMessageW(local.list, LVM_GETVIEW, 0, 0) == LV_VIEW_LIST, "the stored view style (Lists) applies");
    // Up from alpha lists the scratch folder, which holds the hidden files.
    local.Command(kLocalUp);
    const std::vector<std::wstring> withHidden = ExpectedScratchNames(scratch, true);
    check.Expect(WaitFor([&] { return local.Names() == withHidden; }, 5000),
                 "with ShowHiddenFile the hidden files are listed: " + JoinedNames(withHidden) + " got " + JoinedNames(local.Names()));
    SaveScreenshot(L"local-pane-hidden-files");
    ExitProgram(main, program, check);
    // Leaving the scratch folder stores it as the last folder: PathBrowse becomes the scratch path
    // and StartupIsSF stays 0.
    check.Expect(ReadSetting(L"StartupIsSF") == 0 && ReadTextSetting(L"PathBrowse") == scratch,
                 "the last folder is stored: PathBrowse \"" + Narrow(ReadTextSetting(L"PathBrowse")) + "\"");

    // A place of the shell that is no folder on disk: the computer. New Folder is
    // disabled there, and the place is stored as special folder 18.
    TProgram second;
    if (!check.Expect(StartProgram(L"", second), "Vantrel.exe starts again")) return;
    main = WaitForMainWindow(second);
    if (!check.Expect(main != nullptr, "main window appears again")) return;
    TLocalPane again(main);
    // The second run starts where the first was left.
    check.Expect(WaitFor([&] { return again.Address() == scratch; }, 5000), "it opens where it was left");
    // Typed into the address box as text, then committed by an Enter posted to its edit.
    const std::wstring computer = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    ::SendMessageW(again.address, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(computer.c_str()));
    ::PostMessageW(again.addressEdit, WM_KEYDOWN, VK_RETURN, 0);
    // Only a change of address is required: to neither the typed text nor the scratch folder.
    check.Expect(WaitFor([&] { return again.Address() != computer && again.Address() != scratch; }, 5000),
                 "the computer opens by its class name, address \"" + Narrow(again.Address()) + "\"");
    // Opening the computer is recognised by New Folder turning disabled, since it is no folder on
    // disk.
    check.Expect(WaitFor([&] { return !again.ButtonEnabled(kLocalNewFolder); }, 3000), "New Folder disabled on the computer");
    check.Expect(again.ButtonEnabled(kLocalUp), "Up enabled below the desktop");
    const std::wstring computerName = again.Address();  // the computer's display name
    const std::vector<std::wstring> drives = again.Names();
    check.Expect(std::any_of(drives.begin(), drives.end(), [](const std::wstring& name) { return name.find(L"C:") != std::wstring::npos; }),
                 "the computer lists drive C:, got " + JoinedNames(drives));
    SaveScreenshot(L"local-pane-computer");
    again.Command(kLocalUp);
    // Up from the computer reaches the desktop, the top, where Up is disabled.
    check.Expect(WaitFor([&] { return !again.ButtonEnabled(kLocalUp); }, 3000), "Up is disabled at the desktop");
    const std::vector<std::wstring> desktop = again.Names();
    // The computer's name as shown in the address box must be among the desktop's items, and
    // neither recycle-bin name may be.
    check.Expect(std::find(desktop.begin(), desktop.end(), L"Trash") == desktop.end() &&
                     std::find(desktop.begin(), desktop.end(), L"Recycle Bin") == desktop.end() &&
                     std::find(desktop.begin(), desktop.end(), computerName) != desktop.end(),
                 "the desktop shows the computer but not the recycle bin, got " + JoinedNames(desktop));
    SaveScreenshot(L"local-pane-desktop");
    again.Command(kLocalBack);
    // As before, Back to the computer is recognised by New Folder being disabled again.
    check.Expect(WaitFor([&] { return !again.ButtonEnabled(kLocalNewFolder); }, 3000), "Back to the computer");
    ExitProgram(main, second, check);
    check.Expect(ReadSetting(L"StartupIsSF") == 1 && ReadSetting(L"StartupSF") == 18,
                 "the computer is stored as special folder 18, got " + std::to_string(ReadSetting(L"StartupIsSF")) + "/" +
                     std::to_string(ReadSetting(L"StartupSF")));
    // ShowHiddenFile and StartupIn go back to what CaseLocalPaneBrowses begins with, and the
    // scratch folder is removed. StartupIsSF, StartupSF and LocalViewStyle stay as this case left
    // them.
    WriteSetting(L"ShowHiddenFile", 0);
    WriteSetting(L"StartupIn", 1);
    RemoveTree(scratch);
}
