// The panes and the transfer dialogs in German: Vantrel.exe started with Language=de,
// connected to phonesim's "remote" phone, shows the local and the phone pane, the
// progress dialog of a large Get, the capability viewer and, on the message service,
// the push-message dialog, each photographed. Included into gui_driver.cpp after the
// phone pane's cases, whose helpers it uses.

constexpr int kPanePushMessage = 6528;
// These ids must equal the ids the program gives its controls, or GetDlgItem finds nothing and
// every check on that control fails. The total bar's id is what picks out the progress dialog
// among top-level windows, and the push-message ids are read for their German texts and widths.
constexpr int kProgressTotalBar = 6005;
constexpr int kInputLabel = 6911;
constexpr int kPushTypeLabel = 6101;
constexpr int kPushNameLabel = 6103;
constexpr int kPushAddressLabel = 6105;
constexpr int kPushTextLabel = 6107;
constexpr int kPushDraft = 6109;
constexpr int kPushSend = 6110;
// Big enough that phonesim takes a moment over it, so the progress dialog is seen.
constexpr DWORD kGermanGetBytes = 48u * 1024u * 1024u;

// Handed to StartPhonePane as a settings step for both runs of this case. The case's last line
// writes en_us back, so the German setting does not outlast it.
void WriteGermanLanguage() { WriteSettingText(L"Settings", L"Language", L"de"); }

// In and out data for the EnumWindows callback: processId is the process to match, and found
// starts as nullptr and is set only on a match.
struct TProgressSearch { DWORD processId; HWND found; };

// Returns FALSE at the first match, which stops EnumWindows, and TRUE otherwise to go on. Windows
// of other processes and hidden windows are passed over, so a progress dialog that is created but
// not yet shown, or already hidden, is not reported.
BOOL CALLBACK FindVisibleProgressDialog(HWND hwnd, LPARAM lParam) {
    auto* wanted = reinterpret_cast<TProgressSearch*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // The dialog is recognised by its child control, not its caption, because the caption changes
    // with the file and the stage of the transfer.
    if (owner == wanted->processId && ::IsWindowVisible(hwnd) && ::GetDlgItem(hwnd, kProgressTotalBar)) {
        wanted->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible dialog of `processId` holding the progress dialog's total bar.
HWND VisibleProgressDialog(DWORD processId) {
    // With no match, found stays nullptr, and callers poll this until it is non-null or the wait
    // runs out.
    TProgressSearch search{processId, nullptr};
    ::EnumWindows(&FindVisibleProgressDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// True when the control's text fits its width in the dialogs' font (the shell font at
// 8 points, measured here: a font handle of the program means nothing in this process).
bool TextFits(HWND control) {
    // '&' only marks an access key and is not drawn, so it is dropped before measuring: "Datei
    // &laden" is measured as "Datei laden".
    std::wstring shown;
    for (wchar_t c : TRemoteWindow(control).Text()) if (c != L'&') shown.push_back(c);
    RECT rect{};
    ::GetClientRect(control, &rect);
    HDC dc = ::GetDC(nullptr);
    // A negative height asks for the character height in pixels. At 96 dpi, MulDiv(8, 96, 72)
    // rounds 10.67 to 11, giving -11.
    const int height = -::MulDiv(8, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    // The font is made in this process because a font handle taken from the program would mean
    // nothing here. It is selected, measured with, restored and deleted, in that order, so the DC
    // is released as it was received.
    HFONT font = ::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg 2");
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::ReleaseDC(nullptr, dc);
    // No margin is allowed for borders or padding: a text exactly as wide as the client area
    // counts as fitting.
    return size.cx <= rect.right - rect.left;
}

// Two runs of Vantrel.exe in German. The first, on folder browsing, checks the panes, a large
// Get's progress dialog, the Create folder prompt, the delete question and the capability viewer.
// The second, on the message service, checks the push-message dialog. Each run ends with
// ExitProgram whether or not StartPhonePane succeeded.
void CaseGermanPanesAndTransferDialogs(TCheck& check) {
    // Files made or removed in this folder show up on the phone, which is how the large file below
    // comes to be listed.
    const std::wstring root = PhonesimRemoteRoot();
    {
        TPhonePane pane;
        if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceFolderBrowsing, pane, check,
                           WriteGermanLanguage)) {
            BringToFront(pane.main);
            ::SetWindowPos(pane.main, nullptr, 20, 20, 900, 620, SWP_NOZORDER);
            check.Expect(pane.WaitForListing(L"", L"readme.txt"), "the root is listed: " + Joined(pane.Column(0)));
            const TRemoteWindow list = pane.List();
            // Only column 3's text goes into the failure message, even though columns 1 and 3 are
            // both compared.
            check.Expect(list.ListViewColumnText(1) == L"Gr\u00f6\u00dfe" && list.ListViewColumnText(3) == L"\u00c4nderungsdatum",
                         "the phone pane's columns in German: " + Narrow(list.ListViewColumnText(3)));
            check.Expect(list.ListViewItemText(pane.Row(L"Pictures"), 2) == L"Ordner", "a folder's type is Ordner");
            // Three objects, counted before the large file is made in the root further down.
            check.Expect(pane.Status(0) == L"3 Objekte", "panel 1 in German, got " + Narrow(pane.Status(0)));
            check.Expect(TRemoteWindow(::GetDlgItem(pane.pane, kPaneGet)).Text() == L"&Empfangen" &&
                             TRemoteWindow(::GetDlgItem(pane.pane, kPanePut)).Text() == L"&Senden" &&
                             TRemoteWindow(::GetDlgItem(pane.pane, kPaneGetAFile)).Text() == L"Datei &laden",
                         "the transfer buttons in German");
            // The same three buttons whose German captions were just compared are measured, so a
            // translation that is correct but clipped still fails.
            for (int button : {kPaneGet, kPanePut, kPaneGetAFile}) {
                check.Expect(TextFits(::GetDlgItem(pane.pane, button)),
                             "button " + std::to_string(button) + " shows its whole text");
            }
            check.Expect(TRemoteWindow(::GetDlgItem(pane.pane, kPaneToolBar)).ToolBarButtonText(kPaneCreateFolder) ==
                             L"Ordner erstellen",
                         "the phone tool bar in German");
            check.Expect(TRemoteWindow(LocalListOf(pane.main)).ListViewColumnText(3) == L"\u00c4nderungsdatum",
                         "the local pane's columns in German");
            // The program's own log lines must be German, and so must the result texts it passes
            // on from the phone, which is checked next.
            check.Expect(pane.Log().find(L"Ordnerinhalt wird abgerufen...") != std::wstring::npos, "the listing is logged in German");
            // The phone's answer, too: "Success" is a result text the window translates.
            check.Expect(pane.Log().find(L"Erfolgreich") != std::wstring::npos &&
                             pane.Log().find(L"Success") == std::wstring::npos,
                         "the phone's answers are logged in German: " + Narrow(pane.Log()));
            SaveScreenshot(L"german-panes");

            // A large Get: the progress dialog while it runs, then the file in full.
            const std::wstring name = L"gro\u00df.bin";
            // CREATE_ALWAYS replaces any file left by an earlier run.
            HANDLE made = ::CreateFileW((root + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (check.Expect(made != INVALID_HANDLE_VALUE, "the large file is made on the phone")) {
                ::SetFilePointer(made, static_cast<LONG>(kGermanGetBytes), nullptr, FILE_BEGIN);
                ::SetEndOfFile(made);
                ::CloseHandle(made);
            }
            // The file was made behind the program's back, after the first listing, so a refresh
            // is needed before it can be listed and selected.
            pane.Post(kPaneRefresh);
            check.Expect(pane.WaitForListing(L"", name), "the large file is listed");
            pane.Select(pane.Row(name));
            // The wait's result is not checked: Get is clicked anyway, and the arrival check
            // further down catches a Get that never ran.
            WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPaneGet)) != FALSE; }, 3000);
            ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPaneGet, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPaneGet)));
            HWND progress = nullptr;
            // The assignment inside the lambda leaves the handle in progress when the wait
            // succeeds. A transfer that ends within one poll leaves it null.
            WaitFor([&] { return (progress = VisibleProgressDialog(pane.program.processId)) != nullptr; }, 10000);
            if (progress) {
                // Seen while it runs: its caption names the file in German.
                const std::wstring caption = TRemoteWindow(progress).Text();
                // Either of two German captions passes, so the check holds whichever stage the
                // dialog is caught in.
                check.Expect(caption.find(L"Hole Datei") == 0 || caption.find(L"vorbereitet") != std::wstring::npos,
                             "the progress dialog's caption in German: " + Narrow(caption));
                SaveScreenshot(L"german-progress");
            } else {
                // Only a note, not a failure: a fast Get can end between two polls, and the
                // arrival check below still demands the whole file.
                Report("note: the progress dialog came and went between two looks");
            }
            // The Get lands in the local pane's folder under the same name as on the phone.
            const std::wstring local = PhonePaneLocalFolder() + L"\\" + name;
            // Done only when the local file has all 50,331,648 bytes (48 × 1024 × 1024, so
            // nFileSizeHigh is 0) and no progress dialog is visible any more. A file already full
            // while its dialog lingers keeps waiting.
            check.Expect(WaitFor([&] {
                             WIN32_FILE_ATTRIBUTE_DATA data{};
                             return ::GetFileAttributesExW(local.c_str(), GetFileExInfoStandard, &data) &&
                                    data.nFileSizeHigh == 0 && data.nFileSizeLow == kGermanGetBytes &&
                                    !VisibleProgressDialog(pane.program.processId);
                         }, 60000),
                         "the large Get arrives in full and its dialog closes");
            ::DeleteFileW((root + L"\\" + name).c_str());
            ::DeleteFileW(local.c_str());

            // The one-line prompt of Create folder, and the question before a delete.
            pane.Post(kPaneCreateFolder);
            // Found by its German title, so an English title fails here as well.
            HWND prompt = WaitForDialog(L"Ordner erstellen", pane.program.processId, 10000);
            if (check.Expect(prompt != nullptr, "Create folder asks in German")) {
                check.Expect(TRemoteWindow(::GetDlgItem(prompt, kInputLabel)).Text() == L"Ordnername", "the prompt's question");
                check.Expect(TRemoteWindow(::GetDlgItem(prompt, IDCANCEL)).Text() == L"Abbrechen", "the prompt's Abbrechen");
                SaveScreenshot(L"german-create-folder-prompt");
                Command(prompt, IDCANCEL);
                // Cancelled, so no folder is made in phonesim's root.
                check.Expect(WaitFor([&] { return !::IsWindow(prompt); }, 3000), "Abbrechen closes the prompt");
            }
            // readme.txt, present since the first listing, is the file asked about. It is kept by
            // answering No.
            pane.Select(pane.Row(L"readme.txt"));
            pane.Key(VK_DELETE);
            HWND question = WaitForDialog(L"L\u00f6schen", pane.program.processId, 10000);
            if (check.Expect(question != nullptr, "Delete asks in German")) {
                // The question's text is read from the dialog's control with id 0xFFFF and
                // compared whole, file name included.
                const std::wstring text = TRemoteWindow(::GetDlgItem(question, 0xFFFF)).Text();
                check.Expect(text == L"Wirklich l\u00f6schen: readme.txt?", "the question: " + Narrow(text));
                SaveScreenshot(L"german-delete-question");
                ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
                // No is posted rather than sent, so this wait for the dialog to close is what
                // confirms it was answered.
                check.Expect(WaitFor([&] { return !::IsWindow(question); }, 3000), "No keeps the file");
            }
            // Checked on disk in phonesim's root, not in the listing, so a delete carried out
            // despite No is caught.
            check.Expect(FileExists(root + L"\\readme.txt"), "readme.txt is still on the phone");

            // The capability viewer.
            pane.Post(kPaneCapabilityObject);
            // Looked for by its German title with its umlaut. The failure message spells it
            // without one.
            HWND viewer = WaitForDialog(L"F\u00e4higkeitsobjekt", pane.program.processId, 10000);
            if (check.Expect(viewer != nullptr, "the capability viewer opens titled Fahigkeitsobjekt")) {
                const TRemoteWindow tree(::GetDlgItem(viewer, kCapabilityList));
                check.Expect(tree.ListViewColumnText(0) == L"Eigenschaften" && tree.ListViewColumnText(1) == L"Wert",
                             "the viewer's columns in German");
                SaveScreenshot(L"german-capability");
                Command(viewer, IDOK);
                check.Expect(WaitFor([&] { return !::IsWindow(viewer); }, 3000), "OK closes the viewer");
            }
        }
        ExitProgram(pane.main, pane.program, check);
    }
    {
        // The push-message dialog belongs to the message service.
        TPhonePane pane;
        // A separate start of the program, on the message service, because the push-message
        // command belongs to that service.
        if (StartPhonePane(EnvironmentText(L"VANTREL_GUI_PHONESIM_REMOTE_PORT"), kServiceMessageAccess, pane, check,
                           WriteGermanLanguage)) {
            check.Expect(WaitFor([&] { return (pane.ButtonState(kPanePushMessage) & TBSTATE_ENABLED) != 0; }, 10000),
                         "Nachricht senden is enabled for messages");
            check.Expect(pane.List().ListViewColumnText(1) == L"Betreff", "the message columns in German");
            // The dialog waits for the first listing: the transfers take one command at a time.
            check.Expect(WaitFor([&] { return pane.Row(L"telecom") >= 0; }, 10000), "the message root is listed");
            pane.Post(kPanePushMessage);
            HWND dialog = WaitForDialog(L"Nachricht senden", pane.program.processId, 10000);
            if (check.Expect(dialog != nullptr, "the push-message dialog opens titled Nachricht senden")) {
                // The expected texts keep their '&' because Text returns the raw caption, while
                // TextFits strips the '&' before measuring.
                struct TLabel { int id; const wchar_t* text; };
                const TLabel labels[] = {
                    {kPushTypeLabel, L"Nachrichten&typ"},        {kPushNameLabel, L"Name des &Empf\u00e4ngers"},
                    {kPushAddressLabel, L"Empf\u00e4nger&adresse"}, {kPushTextLabel, L"&Nachricht"},
                    {kPushDraft, L"Ent&wurf speichern"},     {kPushSend, L"&Senden"},
                };
                for (const TLabel& label : labels) {
                    HWND control = ::GetDlgItem(dialog, label.id);
                    check.Expect(TRemoteWindow(control).Text() == label.text,
                                 "control " + std::to_string(label.id) + " reads " + Narrow(TRemoteWindow(control).Text()));
                    check.Expect(TextFits(control), "control " + std::to_string(label.id) + " shows its whole text");
                }
                SaveScreenshot(L"german-push-message");
                Command(dialog, IDCANCEL);
                check.Expect(WaitFor([&] { return !::IsWindow(dialog); }, 3000), "Abbrechen closes the dialog");
            }
        }
        // Closes the second run whether or not it started, as the first block does.
        ExitProgram(pane.main, pane.program, check);
    }
    // Runs after both blocks whatever their results, so later cases start in English.
    WriteSettingText(L"Settings", L"Language", L"en_us");
}
