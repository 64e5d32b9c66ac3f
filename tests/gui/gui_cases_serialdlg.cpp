// GUI case of the settings dialog's connection lists: a serial connection added
// through its editor (a bad port refused, a duplicate refused), a TCP entry edited
// through its editor, and the settings file holding both after the dialog closes.
// Included into gui_driver.cpp after gui_cases_connect.inc, whose helpers it uses.

constexpr int kSettingsTCPEdit = 3034;
// The serial list's visibility is how ShowConnectionPage tells that the page Connection is
// showing.
constexpr int kSettingsSerialList = 3036;
constexpr int kSettingsSerialAdd = 3037;
constexpr int kSettingsSerialEdit = 3039;
// These IDs belong to the serial editor dialog, so they are looked up with the editor's window
// handle and not with the settings dialog's.
constexpr int kSerialPort = 5101;
constexpr int kSerialType = 5102;
constexpr int kSerialPacket = 5103;

// Shows the settings dialog's page Connection: the tab control moves its focus there
// and tells the dialog; else Right on the tabs, as a user would.
bool ShowConnectionPage(HWND dialog) {
    HWND tabs = ::GetDlgItem(dialog, kSettingsTabs);
    HWND serial = ::GetDlgItem(dialog, kSettingsSerialList);
    ::SendMessageW(tabs, TCM_SETCURFOCUS, 2, 0);
    // TCM_SETCURFOCUS with index 2 asks for the third tab. If the dialog reacts, the serial list
    // shows within a second and no keys are needed.
    if (WaitFor([&] { return ::IsWindowVisible(serial) != FALSE; }, 1000)) return true;
    // As a fallback, the loop makes up to five key presses, each followed by a wait of up to one
    // second. It stops early once the list shows.
    for (int step = 0; step < 5 && !::IsWindowVisible(serial); ++step) {
        BringToFront(dialog);
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
        // TCM_GETCURSEL gives the current tab index. Below 2 it presses Right, otherwise Left. For
        // example, starting on tab 0 it needs two Right presses, so two passes of the loop.
        PressKey(::SendMessageW(tabs, TCM_GETCURSEL, 0, 0) < 2 ? VK_RIGHT : VK_LEFT);
        WaitFor([&] { return ::IsWindowVisible(serial) != FALSE; }, 1000);
    }
    // The result depends only on visibility, so a page that appears only after the last wait still
    // counts.
    return ::IsWindowVisible(serial) != FALSE;
}

// Fills the serial editor's boxes and presses OK.
void FillSerialEditor(HWND editor, const wchar_t* port, int typeIndex, const wchar_t* packet) {
    // Port and packet are set as text, but the type is set by combo index. So typeIndex 2 selects
    // the third entry, which the list checked below names Sony Ericsson.
    SetItemText(editor, kSerialPort, port);
    ::SendMessageW(::GetDlgItem(editor, kSerialType), CB_SETCURSEL, static_cast<WPARAM>(typeIndex), 0);
    SetItemText(editor, kSerialPacket, packet);
    // OK is sent as a command, so the editor does its own checking. A refused entry leaves the
    // editor open and raises a message box for the caller to take.
    Command(editor, IDOK);
}

void CaseSerialAndTcpEditedInSettings(TCheck& check) {
    TProgram program;
    HWND main = nullptr;
    // The program starts with one TCP entry in the name,address,port form that is later read back
    // as TCP000. The serial list starts empty.
    if (!StartFresh({L"office,192.168.0.5,650"}, program, main, check)) return;
    HWND dialog = OpenSettingsDialog(main, program.processId);
    // Because the check short-circuits, ShowConnectionPage is never called when the dialog failed
    // to open.
    if (!check.Expect(dialog != nullptr, "File > Settings opens the dialog") ||
        !check.Expect(ShowConnectionPage(dialog), "the page Connection shows")) {
        ExitProgram(main, program, check);
        return;
    }
    HWND serial = ::GetDlgItem(dialog, kSettingsSerialList);
    HWND tcp = ::GetDlgItem(dialog, kSettingsTCPList);
    // Both Edit buttons must start disabled, because no list entry has the focus right after the
    // page shows.
    check.Expect(!::IsWindowEnabled(::GetDlgItem(dialog, kSettingsSerialEdit)) &&
                     !::IsWindowEnabled(::GetDlgItem(dialog, kSettingsTCPEdit)),
                 "Edit disabled while no entry has the focus");
    check.Expect(::IsWindowEnabled(::GetDlgItem(dialog, kSettingsSerialAdd)) != FALSE, "serial Add enabled");

    // Add: the editor with its type list in order, COM0 refused, COM5 accepted.
    Command(dialog, kSettingsSerialAdd);
    HWND editor = WaitForDialog(L"Serial Connection", program.processId);
    if (check.Expect(editor != nullptr, "serial Add opens the dialog \"Serial Connection\"")) {
        HWND types = ::GetDlgItem(editor, kSerialType);
        // The combo's shown text must equal the first name in the table below, so the editor opens
        // on index 0.
        check.Expect(TRemoteWindow(types).Text() == L"Plain OBEX", "the first type is selected");
        check.Expect(TRemoteWindow(::GetDlgItem(editor, kSerialPacket)).Text() == L"1024", "packets start at 1024");
        const wchar_t* names[] = {L"Plain OBEX", L"Nokia mobile phone", L"Sony Ericsson mobile phone",
                                  L"Siemens mobile phone", L"Motorola mobile phone", L"Sharp mobile phone",
                                  L"Samsung mobile phone", L"LG mobile phone", L"Generic mobile phone"};
        check.Expect(::SendMessageW(types, CB_GETCOUNT, 0, 0) == 9, "nine phone types");
        // Selecting each index in turn and comparing its text checks the order as well as the
        // names. The selection ends at 8, and the bad-port attempts set it back to 2.
        for (int i = 0; i < 9; ++i) {
            ::SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            const std::wstring name = TRemoteWindow(types).Text();
            check.Expect(name == names[i], "type " + std::to_string(i) + " is " + Narrow(names[i]) + ", got " + Narrow(name));
        }
        SetItemText(editor, kSerialPort, L"COM5");
        ::SendMessageW(types, CB_SETCURSEL, 2, 0);
        SaveScreenshot(L"settings-serial-editor");
        // Each of the four ports is expected to raise "Invalid COM Port" and leave the editor
        // open. They cover a zero number, a number too large, no number, and the wrong prefix.
        for (const wchar_t* bad : {L"COM0", L"COM257", L"COMX", L"LPT1"}) {
            FillSerialEditor(editor, bad, 2, L"1024");
            // The message box text is taken after every OK, before the next attempt fills the
            // editor again.
            const std::wstring message = TakeMessageBox(program.processId);
            check.Expect(message == L"Invalid COM Port",
                         Narrow(bad) + " gives \"Invalid COM Port\", got \"" + Narrow(message) + "\"");
            check.Expect(::IsWindow(editor) != FALSE, "the editor stays open after " + Narrow(bad));
        }
        // The valid port with type 2 and packet size 1024 must close the editor and give the row
        // checked next.
        FillSerialEditor(editor, L"COM5", 2, L"1024");
        check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 3000), "COM5 closes the editor");
    }
    // In the serial list, columns 0, 1 and 2 hold the port, the type name and the packet size.
    check.Expect(WaitFor([&] { return TRemoteWindow(serial).ListViewItemCount() == 1; }, 3000) &&
                     RemoteListItemText(serial, 0, 0) == L"COM5" &&
                     RemoteListItemText(serial, 0, 1) == L"Sony Ericsson mobile phone" &&
                     RemoteListItemText(serial, 0, 2) == L"1024",
                 "COM5, Sony Ericsson, 1024 listed");
    // Edit becomes enabled because the new entry takes the focus. The serial Edit further down
    // relies on that focus to open on COM5.
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, kSettingsSerialEdit)) != FALSE; }, 2000),
                 "the new entry has the focus: Edit enabled");

    // The same port and type again: refused, the list unchanged.
    Command(dialog, kSettingsSerialAdd);
    editor = WaitForDialog(L"Serial Connection", program.processId);
    if (check.Expect(editor != nullptr, "Add opens the editor again")) {
        // The same port and type with a different packet size (4096) still count as a duplicate.
        // Here the editor is expected to close before the message appears, unlike the bad ports.
        FillSerialEditor(editor, L"COM5", 2, L"4096");
        check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 3000), "the editor closes");
        const std::wstring message = TakeMessageBox(program.processId);
        check.Expect(message == L"Connection already in list",
                     "a duplicate gives \"Connection already in list\", got \"" + Narrow(message) + "\"");
        check.Expect(TRemoteWindow(serial).ListViewItemCount() == 1, "the duplicate is not listed");
    }

    // Esc leaves the editor without an entry.
    Command(dialog, kSettingsSerialAdd);
    editor = WaitForDialog(L"Serial Connection", program.processId);
    if (check.Expect(editor != nullptr, "Add opens the editor a third time")) {
        SetItemText(editor, kSerialPort, L"COM7");
        check.Expect(CloseDialogWithKey(editor, VK_ESCAPE), "Esc closes the editor");
        // Esc must raise no message box within 500 ms and must leave the list at one row.
        check.Expect(TakeMessageBox(program.processId, 500).empty() && TRemoteWindow(serial).ListViewItemCount() == 1,
                     "Esc adds nothing");
    }

    // Edit of the serial entry shows it; Enter takes a new packet size.
    Command(dialog, kSettingsSerialEdit);
    editor = WaitForDialog(L"Serial Connection", program.processId);
    if (check.Expect(editor != nullptr, "serial Edit opens the editor")) {
        // No row is focused explicitly here; the editor is expected to open on COM5, which still
        // has the focus from the add.
        check.Expect(TRemoteWindow(::GetDlgItem(editor, kSerialPort)).Text() == L"COM5" &&
                         TRemoteWindow(::GetDlgItem(editor, kSerialType)).Text() == L"Sony Ericsson mobile phone" &&
                         TRemoteWindow(::GetDlgItem(editor, kSerialPacket)).Text() == L"1024",
                     "the editor shows the entry");
        SetItemText(editor, kSerialPacket, L"8192");
        BringToFront(editor);
        // Enter is sent as a real key press, so the editor must be in front for its default button
        // to receive it.
        PressKey(VK_RETURN);
        check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 3000), "Enter closes the editor");
        // Row 0 is still the only serial entry, and column 2 is its packet size.
        check.Expect(WaitFor([&] { return RemoteListItemText(serial, 0, 2) == L"8192"; }, 3000),
                     "the edited packet size is listed");
    }

    // Edit of the TCP entry through the TCP editor.
    FocusRemoteListItem(tcp, 0);
    // Focusing row 0 of the TCP list is what enables TCP Edit. The wait confirms that before the
    // command is sent.
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, kSettingsTCPEdit)) != FALSE; }, 2000),
                 "TCP Edit enabled for a focused entry");
    Command(dialog, kSettingsTCPEdit);
    editor = WaitForDialog(L"TCP Connection", program.processId);
    if (check.Expect(editor != nullptr, "TCP Edit opens the dialog \"TCP Connection\"")) {
        check.Expect(TRemoteWindow(::GetDlgItem(editor, kTcpName)).Text() == L"office" &&
                         TRemoteWindow(::GetDlgItem(editor, kTcpAddress)).Text() == L"192.168.0.5" &&
                         TRemoteWindow(::GetDlgItem(editor, kTcpPort)).Text() == L"650",
                     "the TCP editor shows the entry");
        SetItemText(editor, kTcpAddress, L"127.0.0.1");
        SetItemText(editor, kTcpPort, L"6500");
        Command(editor, IDOK);
        check.Expect(WaitFor([&] { return !::IsWindow(editor); }, 3000), "OK closes the TCP editor");
        // In the TCP list, columns 1 and 2 are the address and the port; column 0, the name, stays
        // "office".
        check.Expect(WaitFor([&] { return RemoteListItemText(tcp, 0, 1) == L"127.0.0.1"; }, 3000) &&
                         RemoteListItemText(tcp, 0, 2) == L"6500",
                     "the edited TCP entry is listed");
    }
    SaveScreenshot(L"settings-connection-edited");

    // Esc both closes the dialog and applies its changes, so the settings file is read only after
    // this.
    check.Expect(CloseDialogWithKey(dialog, VK_ESCAPE), "Esc closes the settings dialog");
    // COM5 is stored as port - 1 = 4 beside type 0x20 and packet size 8192.
    const std::wstring packed = std::to_wstring((0x20u << 24) | (4u << 16) | 8192u);
    // Counts live in section Settings and entries in SerialConn under PT000. The packed value is
    // 0x20<<24 = 536870912, plus 4<<16 = 262144, plus 8192, giving 537141248.
    check.Expect(ReadSettingText(L"Settings", L"SerialCount") == L"1" && ReadSettingText(L"SerialConn", L"PT000") == packed,
                 "the serial entry is saved as " + Narrow(packed) + ", got " +
                     Narrow(ReadSettingText(L"SerialConn", L"PT000")));
    // The TCP entry is saved as name,address,port, with the name kept and the address and port
    // edited.
    check.Expect(ReadSettingText(L"Settings", L"TCPCount") == L"1" &&
                     ReadSettingText(L"TCPConn", L"TCP000") == L"office,127.0.0.1,6500",
                 "the edited TCP entry is saved, got " + Narrow(ReadSettingText(L"TCPConn", L"TCP000")));
    ExitProgram(main, program, check);
}
