// The phone pane's transfers seen from outside: Cancel in the progress dialog during
// a large Get (the user's own file of the same name kept, no temporary left) and a
// large Put (the batch stops); "Preserve file date" on and off; one message fetched
// from phonesim's Message Access service and one pushed through the push-message
// dialog. Included into gui_driver.cpp after the German case, whose progress-dialog
// finder it uses.

constexpr int kProgressObjectLabel = 6008;
constexpr int kPushName = 6104;
constexpr int kPushAddress = 6106;
constexpr int kPushText = 6108;
// Large enough that the transfer is still running when Cancel is pressed; the files
// are sparse on the Linux side, so they cost no disk space.
constexpr DWORD kCancelBytes = 512u * 1024u * 1024u;
// One second in FILETIME units.
constexpr ULONGLONG kFileTimeSecond = 10000000ull;

bool MakeSparseFile(const std::wstring& path, DWORD size) {
    HANDLE made = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    const bool sized = ::SetFilePointer(made, static_cast<LONG>(size), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                       ::SetEndOfFile(made);
    ::CloseHandle(made);
    return sized;
}

bool MakeFileWithText(const std::wstring& path, const std::string& text) {
    HANDLE made = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(made, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    ::CloseHandle(made);
    return ok;
}

// The names in a folder (without "." and ".."), sorted.
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

ULONGLONG AsNumber(const FILETIME& time) { return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// The last-write time of a file in FILETIME units (UTC); 0 when it cannot be read.
ULONGLONG LastWriteOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return AsNumber(data.ftLastWriteTime);
}

ULONGLONG Now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return AsNumber(now);
}

std::string Utf8Of(const std::wstring& text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// Presses the phone pane's Get button on what is selected.
void PressGet(const TPhonePane& pane) {
    WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPaneGet)) != FALSE; }, 3000);
    ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPaneGet, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPaneGet)));
}

// Selects the named rows of the local pane (listed again first with F5).
bool SelectLocalRows(const TPhonePane& pane, const std::vector<std::wstring>& names) {
    HWND localList = LocalListOf(pane.main);
    const TRemoteWindow window(localList);
    ::PostMessageW(localList, WM_KEYDOWN, VK_F5, 1);
    std::vector<int> rows;
    const bool listed = WaitFor([&] {
        rows.clear();
        for (int row = 0; row < window.ListViewItemCount(); ++row) {
            const std::wstring text = window.ListViewItemText(row, 0);
            if (std::find(names.begin(), names.end(), text) != names.end()) rows.push_back(row);
        }
        return rows.size() == names.size();
    }, 10000);
    if (!listed) return false;
    LVITEMW state{};
    TRemoteBuffer remote(pane.program.process.Get(), sizeof(state));
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (!remote.Write(&state, sizeof(state))) return false;
    ::SendMessageW(localList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), remote.AsLParam());
    for (size_t i = 0; i < rows.size(); ++i) {
        state.state = i == 0 ? LVIS_SELECTED | LVIS_FOCUSED : LVIS_SELECTED;
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        if (!remote.Write(&state, sizeof(state))) return false;
        ::SendMessageW(localList, LVM_SETITEMSTATE, static_cast<WPARAM>(rows[i]), remote.AsLParam());
    }
    return static_cast<size_t>(::SendMessageW(localList, LVM_GETSELECTEDCOUNT, 0, 0)) == names.size();
}

// The longest the main window took to answer a message, sent every 50 ms for
// `milliseconds`; a window that does not answer within 5 s counts 5 s.
DWORD SlowestAnswer(HWND main, DWORD milliseconds) {
    DWORD slowest = 0;
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < milliseconds) {
        const DWORD asked = ::GetTickCount();
        DWORD_PTR ignored = 0;
        const bool answered = ::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0;
        slowest = std::max(slowest, answered ? ::GetTickCount() - asked : 5000);
        ::Sleep(50);
    }
    return slowest;
}

// Presses the progress dialog's Cancel button with the pointer; a click Wine lost is
// given again as the button's command. True when the dialog went away.
bool PressProgressCancel(HWND progress) {
    BringToFront(progress);
    ClickAt(::GetDlgItem(progress, IDCANCEL));
    if (WaitFor([&] { return !::IsWindowVisible(progress); }, 3000)) return true;
    Report("note: the click on Cancel did not arrive; the button's command is sent instead");
    Command(progress, IDCANCEL);
    return WaitFor([&] { return !::IsWindowVisible(progress); }, 5000);
}

// True when the log holds `result` after the last `line`.
bool LogShowsAfter(const TPhonePane& pane, const std::wstring& line, const std::wstring& result) {
    const std::wstring log = pane.Log();
    const size_t at = log.rfind(line);
    return at != std::wstring::npos && log.find(result, at + line.size()) != std::wstring::npos;
}

// Cancel during a large Get and during a large Put.
void CasePhonePaneCancelsLargeTransfers(TCheck& check) {
    const std::wstring root = PhonesimRemoteRoot();
    const std::wstring local = PhonePaneLocalFolder();
    const std::wstring getName = L"huge.bin";
    const std::wstring putName = L"put-large.bin";
    const std::wstring putSmall = L"put-small.txt";
    TPhonePane pane;
    if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceFolderBrowsing, pane, check)) {
        BringToFront(pane.main);
        check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed");
        // The user's own file of the same name, which a cancelled Get must leave alone.
        const std::string own = "the user's own huge.bin\r\n";
        check.Expect(MakeFileWithText(local + L"\\" + getName, own), "the local file is made");
        check.Expect(MakeSparseFile(root + L"\\" + getName, kCancelBytes), "the large file is made on the phone");
        pane.Post(kPaneRefresh);
        check.Expect(pane.WaitForListing(L"", getName), "the large file is listed");
        pane.Select(pane.Row(getName));
        PressGet(pane);
        HWND progress = nullptr;
        if (check.Expect(WaitFor([&] { return (progress = VisibleProgressDialog(pane.program.processId)) != nullptr; }, 10000),
                         "the progress dialog shows during the Get")) {
            // Cancel comes once data flows: a partial download sits beside the file.
            const bool flowing = WaitFor([&] {
                for (const std::wstring& name : FolderNames(local)) {
                    if (name != getName && name.find(getName) == 0) return true;
                }
                return false;
            }, 10000);
            check.Expect(flowing, "the download runs into a file beside the user's own: " + Joined(FolderNames(local)));
            const DWORD slowest = SlowestAnswer(pane.main, 1000);
            check.Expect(slowest < 1000, "the window answers during the Get (slowest " + std::to_string(slowest) + " ms)");
            BringToFront(progress);
            SaveScreenshot(L"transfer-progress-get");
            // The user must see the way out: Cancel shown, enabled, wholly inside the dialog.
            HWND cancel = ::GetDlgItem(progress, IDCANCEL);
            RECT client{};
            RECT button{};
            ::GetClientRect(progress, &client);
            ::GetWindowRect(cancel, &button);
            ::MapWindowPoints(nullptr, progress, reinterpret_cast<POINT*>(&button), 2);
            check.Expect(::IsWindowVisible(cancel) != FALSE && ::IsWindowEnabled(cancel) != FALSE &&
                             button.left >= 0 && button.top >= 0 && button.right <= client.right &&
                             button.bottom <= client.bottom && button.bottom > button.top,
                         "Cancel is shown inside the progress dialog: button " + std::to_string(button.left) + "," +
                             std::to_string(button.top) + "-" + std::to_string(button.right) + "," +
                             std::to_string(button.bottom) + " in " + std::to_string(client.right) + "x" +
                             std::to_string(client.bottom) + (::IsWindowVisible(cancel) ? "" : ", hidden"));
            check.Expect(::IsWindowVisible(progress) != FALSE, "the Get still runs when Cancel is pressed");
            check.Expect(PressProgressCancel(progress), "Cancel closes the progress dialog");
            check.Expect(WaitFor([&] { return LogShowsAfter(pane, L"GET file " + getName + L"...", L"cancelled"); }, 15000),
                         "the log shows the Get cancelled");
            check.Expect(FileBytes(local + L"\\" + getName) == own, "the user's own file is byte-identical after the cancel");
            check.Expect(WaitFor([&] { return FolderNames(local) == std::vector<std::wstring>{getName}; }, 10000),
                         "no temporary file is left: " + Joined(FolderNames(local)));
            // The pane takes commands again, in the folder it showed.
            check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPaneGet)) != FALSE; }, 10000),
                         "Get is enabled again after the cancel");
            pane.Post(kPaneRefresh);
            check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed again after the cancel");
        }
        ::DeleteFileW((root + L"\\" + getName).c_str());
        ::DeleteFileW((local + L"\\" + getName).c_str());

        // A Put of two files, cancelled during the first (large) one: the second is
        // never sent, and the phone keeps no partial file.
        check.Expect(MakeSparseFile(local + L"\\" + putName, kCancelBytes) && MakeFileWithText(local + L"\\" + putSmall, "small"),
                     "the files to send are made");
        if (check.Expect(SelectLocalRows(pane, {putName, putSmall}), "both files are selected in the local pane")) {
            ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPanePut, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPanePut)));
            progress = nullptr;
            if (check.Expect(WaitFor([&] { return (progress = VisibleProgressDialog(pane.program.processId)) != nullptr; }, 10000),
                             "the progress dialog shows during the Put")) {
                // Cancel once the object row counts bytes sent.
                const bool flowing = WaitFor([&] {
                    const std::wstring sent = TRemoteWindow(::GetDlgItem(progress, kProgressObjectLabel)).Text();
                    return !sent.empty() && sent[0] != L'0' && pane.Log().find(L"PUT file " + putName + L"...") != std::wstring::npos;
                }, 10000);
                check.Expect(flowing, "the Put of the large file runs: \"" +
                                          Narrow(TRemoteWindow(::GetDlgItem(progress, kProgressObjectLabel)).Text()) + "\"");
                const DWORD slowest = SlowestAnswer(pane.main, 1000);
                check.Expect(slowest < 1000, "the window answers during the Put (slowest " + std::to_string(slowest) + " ms)");
                BringToFront(progress);
                SaveScreenshot(L"transfer-progress-put");
                check.Expect(::IsWindowVisible(progress) != FALSE, "the Put still runs when Cancel is pressed");
                check.Expect(PressProgressCancel(progress), "Cancel closes the progress dialog");
                check.Expect(WaitFor([&] { return LogShowsAfter(pane, L"PUT file " + putName + L"...", L"cancelled"); }, 15000),
                             "the log shows the Put cancelled");
                check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPanePut)) != FALSE &&
                                                  !VisibleProgressDialog(pane.program.processId); }, 10000),
                             "the pane takes commands again");
                ::Sleep(1000);
                check.Expect(pane.Log().find(L"PUT file " + putSmall + L"...") == std::wstring::npos,
                             "the batch stops: the second file is not sent");
                check.Expect(!FileExists(root + L"\\" + putName) && !FileExists(root + L"\\" + putSmall),
                             "the phone keeps no partial file: " + Joined(FolderNames(root)));
                check.Expect(pane.WaitForListing(L"", L"readme.txt") && pane.Row(putName) < 0,
                             "the phone's listing holds no cancelled file: " + Joined(pane.Column(0)));
            }
        }
        ::DeleteFileW((root + L"\\" + putName).c_str());
        ::DeleteFileW((root + L"\\" + putSmall).c_str());
    }
    ExitProgram(pane.main, pane.program, check);
    ResetRemotePhone();
}

// "Preserve file date": on, a file got from the phone carries the phone's
// modification time; off, the time of the download.
void CasePhonePaneFileDates(TCheck& check) {
    const std::wstring root = PhonesimRemoteRoot();
    const std::wstring name = L"dated.txt";
    const std::wstring phoneFile = root + L"\\" + name;
    // 15 June 2021 10:20:30 UTC, far from any time a download could have.
    SYSTEMTIME phoneTime{};
    phoneTime.wYear = 2021;
    phoneTime.wMonth = 6;
    phoneTime.wDay = 15;
    phoneTime.wHour = 10;
    phoneTime.wMinute = 20;
    phoneTime.wSecond = 30;
    FILETIME phoneStamp{};
    ::SystemTimeToFileTime(&phoneTime, &phoneStamp);
    for (const bool preserve : {true, false}) {
        const std::string what = preserve ? "dates kept: " : "dates not kept: ";
        TPhonePane pane;
        const bool started = StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceFolderBrowsing, pane,
                                            check, [preserve] { WriteSetting(L"PreserveFileDate", preserve ? 1 : 0); });
        if (started) {
            bool made = MakeFileWithText(phoneFile, "a file with a date of its own\n");
            HANDLE file = ::CreateFileW(phoneFile.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            made = made && file != INVALID_HANDLE_VALUE && ::SetFileTime(file, nullptr, nullptr, &phoneStamp);
            if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
            check.Expect(made && LastWriteOf(phoneFile) == AsNumber(phoneStamp), what + "the phone's file has its date");
            check.Expect(pane.WaitForListing(L"", L"readme.txt"), what + "the root is listed");
            pane.Post(kPaneRefresh);
            check.Expect(pane.WaitForListing(L"", name), what + "the dated file is listed");
            // The listing shows the phone's date (the day is what is looked for: the
            // hour depends on the time zone).
            const std::wstring shown = pane.List().ListViewItemText(pane.Row(name), 3);
            check.Expect(shown.find(L"2021-06-15") == 0, what + "the listing shows the phone's day, got " + Narrow(shown));
            const std::wstring local = PhonePaneLocalFolder() + L"\\" + name;
            const ULONGLONG before = Now();
            pane.Select(pane.Row(name));
            PressGet(pane);
            const bool arrived = WaitFor([&] {
                return FileBytes(local) == "a file with a date of its own\n" && !VisibleProgressDialog(pane.program.processId);
            }, 15000);
            const ULONGLONG after = Now();
            if (check.Expect(arrived, what + "the file arrives")) {
                // The date is set after the file is in place: give it a moment.
                ::Sleep(300);
                const ULONGLONG got = LastWriteOf(local);
                const ULONGLONG phone = AsNumber(phoneStamp);
                if (preserve) {
                    const ULONGLONG apart = got > phone ? got - phone : phone - got;
                    check.Expect(apart <= 2 * kFileTimeSecond,
                                 what + "the local file has the phone's time, " + std::to_string(apart / kFileTimeSecond) + " s apart");
                } else {
                    check.Expect(got + 2 * kFileTimeSecond >= before && got <= after + 2 * kFileTimeSecond,
                                 what + "the local file has the time of the download");
                }
            }
        }
        ExitProgram(pane.main, pane.program, check);
        ::DeleteFileW(phoneFile.c_str());
    }
    ResetRemotePhone();
}

// Enters the message folders one by one from the root with Enter on each.
bool EnterMessageFolders(const TPhonePane& pane, const std::vector<std::wstring>& folders, TCheck& check) {
    for (const std::wstring& folder : folders) {
        if (!check.Expect(WaitFor([&] { return pane.Row(folder) >= 0; }, 10000),
                          "the folder " + Narrow(folder) + " is listed: " + Joined(pane.Column(0)))) {
            return false;
        }
        pane.Select(pane.Row(folder));
        pane.Key(VK_RETURN);
        if (!check.Expect(WaitFor([&] { return pane.Path().find(folder) != std::wstring::npos; }, 10000),
                          "the folder " + Narrow(folder) + " is entered")) {
            return false;
        }
    }
    return true;
}

// The first message row of the listing (a parent row comes first); -1 when none.
int FirstMessageRow(const TPhonePane& pane) {
    const std::vector<std::wstring> types = pane.Column(2);
    for (size_t row = 0; row < types.size(); ++row) {
        if (types[row] != L"Parent Folder" && types[row] != L"Folder") return static_cast<int>(row);
    }
    return -1;
}

// Message Access: a message fetched from the inbox into HANDLE.txt, and one pushed
// with the push-message dialog, found in the outbox and fetched back.
void CasePhonePaneMessagesFetchedAndPushed(TCheck& check) {
    TPhonePane pane;
    if (!StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceMessageAccess, pane, check)) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    BringToFront(pane.main);
    const std::wstring local = PhonePaneLocalFolder();
    if (EnterMessageFolders(pane, {L"telecom", L"msg", L"inbox"}, check) &&
        check.Expect(WaitFor([&] { return pane.Path() == L"telecom\\msg\\inbox" && FirstMessageRow(pane) >= 0; }, 10000),
                     "the inbox lists messages: " + Joined(pane.Column(0)))) {
        const int row = FirstMessageRow(pane);
        const std::wstring handle = pane.List().ListViewItemText(row, 0);
        const std::wstring subject = pane.List().ListViewItemText(row, 1);
        const std::vector<std::wstring> inbox = pane.Column(0);
        pane.Select(row);
        PressGet(pane);
        const std::wstring fetched = local + L"\\" + handle + L".txt";
        check.Expect(WaitFor([&] { return FileExists(fetched) && !VisibleProgressDialog(pane.program.processId); }, 15000),
                     "Get writes " + Narrow(handle) + ".txt into the local folder: " + Joined(FolderNames(local)));
        const std::string content = FileBytes(fetched);
        check.Expect(content.find("BEGIN:BMSG") == 0 && content.find("END:BMSG") != std::string::npos,
                     "the file holds the whole message: " + content.substr(0, 40));
        check.Expect(!subject.empty() && content.find(Utf8Of(subject)) != std::string::npos,
                     "the file holds the message's text (its subject \"" + Narrow(subject) + "\")");
        check.Expect(pane.Log().find(L"GET message " + handle + L"...") != std::wstring::npos, "the Get is logged");

        // Push one to the outbox through the dialog.
        const std::wstring text = L"Vantrel push test, see you at 7";
        const std::wstring address = L"+491701234567";
        WaitFor([&] { return (pane.ButtonState(kPanePushMessage) & TBSTATE_ENABLED) != 0; }, 5000);
        pane.Post(kPanePushMessage);
        HWND dialog = WaitForDialog(L"Push Message", pane.program.processId, 10000);
        if (check.Expect(dialog != nullptr, "the push-message dialog opens")) {
            SetItemText(dialog, kPushName, L"Jo Tester");
            SetItemText(dialog, kPushAddress, address);
            SetItemText(dialog, kPushText, text);
            BringToFront(dialog);
            SaveScreenshot(L"transfer-push-message");
            ClickAt(::GetDlgItem(dialog, kPushSend));
            if (!WaitFor([&] { return !::IsWindow(dialog); }, 3000)) {
                Report("note: the click on Send did not arrive; the button's command is sent instead");
                Command(dialog, kPushSend);
            }
            check.Expect(WaitFor([&] { return !::IsWindow(dialog); }, 5000), "Send closes the dialog");
            check.Expect(WaitFor([&] { return LogShowsAfter(pane, L"Sending message...", L"Success"); }, 15000),
                         "the push is logged as done: " + Narrow(pane.Log().substr(pane.Log().rfind(L"Sending") == std::wstring::npos
                                                                                      ? 0 : pane.Log().rfind(L"Sending"))));
            // The pane still shows, and lists again, the inbox the user was in.
            const size_t listingsBefore = pane.Log().rfind(L"Get folder listing...");
            pane.Key(VK_F5);
            check.Expect(WaitFor([&] { return pane.Log().rfind(L"Get folder listing...") != listingsBefore; }, 10000),
                         "F5 lists again after the push");
            check.Expect(WaitFor([&] { return pane.Path() == L"telecom\\msg\\inbox" && pane.Column(0) == inbox; }, 10000),
                         "after the push the pane still lists the inbox, path \"" + Narrow(pane.Path()) + "\": " +
                             Joined(pane.Column(0)));
            // The outbox holds it: listed with its text as subject and its address.
            pane.Key(VK_BACK);
            check.Expect(pane.WaitForListing(L"telecom\\msg", L"outbox"), "Backspace goes up to msg");
            if (EnterMessageFolders(pane, {L"outbox"}, check)) {
                int pushed = -1;
                check.Expect(WaitFor([&] {
                                 const std::vector<std::wstring> subjects = pane.Column(1);
                                 for (size_t i = 0; i < subjects.size(); ++i)
                                     if (subjects[i].find(text) == 0) pushed = static_cast<int>(i);
                                 return pane.Path() == L"telecom\\msg\\outbox" && pushed >= 0;
                             }, 10000),
                             "the outbox lists the pushed message: " + Joined(pane.Column(1)));
                if (pushed >= 0) {
                    const std::wstring pushedHandle = pane.List().ListViewItemText(pushed, 0);
                    SaveScreenshot(L"transfer-outbox");
                    pane.Select(pushed);
                    PressGet(pane);
                    const std::wstring back = local + L"\\" + pushedHandle + L".txt";
                    check.Expect(WaitFor([&] { return FileExists(back) && !VisibleProgressDialog(pane.program.processId); }, 15000),
                                 "the pushed message is fetched back");
                    const std::string stored = FileBytes(back);
                    check.Expect(stored.find(Utf8Of(text)) != std::string::npos && stored.find(Utf8Of(address)) != std::string::npos &&
                                     stored.find("Jo Tester") != std::string::npos,
                                 "the phone stored the text, the address and the name: " + stored);
                }
            }
        }
    }
    ExitProgram(pane.main, pane.program, check);
    ResetRemotePhone();
}
