// The cable phones reached through the connection manager, as a user does it: a
// stored serial connection of the maker's type, the manager's serial search finding
// the phone and naming maker and model, Connect, the phone pane listing the root and
// a folder two levels down, Get and Put byte for byte, Delete, on the LG Create
// folder, and Backspace back up. One table row per phone: a Samsung without OBEX (AT
// file commands), an LG (its framed file protocol) and a Nokia on a DKU-5 cable (OBEX
// inside FBUS frames), each a phonesim of connect-peers.sh on its own COM port.
// Included into gui_driver.cpp after the transfer cases, whose helpers it uses.

struct TCablePhoneCase {
    const wchar_t* maker;         // VANTREL_GUI_<maker>_COM and _ROOT
    uint8_t phoneType;            // the stored serial connection's phone type
    const wchar_t* foundName;     // the name the serial search gives the phone
    const wchar_t* topFolder;     // the root's folder that leads to `nested`
    const wchar_t* nested;        // the folder two levels down, as the path box shows it
    bool createsFolders;          // the phone's protocol can make folders
};

// The phone's file tree as the driver sees it (a Windows path), joined with a path
// of the phone in its own form ("Images\\Camera").
std::wstring CablePhonePath(const std::wstring& root, const std::wstring& path) {
    return path.empty() ? root : root + L"\\" + path;
}

// Bytes that differ from file to file and case to case, so a Put that sends another
// file's data (or none) cannot pass.
std::string PatternBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned value = seed * 2654435761u + 1u;
    for (char& byte : bytes) {
        value = value * 1103515245u + 12345u;
        byte = static_cast<char>(value >> 16);
    }
    return bytes;
}

// Starts Vantrel.exe with one stored serial connection (`phoneType` on COM `com`) and
// the local pane in the phone pane cases' scratch folder.
bool StartWithSerialConnection(uint8_t phoneType, int com, TPhonePane& pane, TCheck& check) {
    if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
        TCheck ignored;
        ExitProgram(g_main, g_first, ignored);
    }
    const std::wstring local = PhonePaneLocalFolder();
    RemoveTree(local);
    ::CreateDirectoryW(local.c_str(), nullptr);
    ::DeleteFileW(SettingsFile().c_str());
    WriteSetting(L"ShowSplashScreen", 0);
    // Type, port - 1 and packet size packed as the settings dialog stores them.
    const uint32_t packed = (static_cast<uint32_t>(phoneType) << 24) | ((static_cast<uint32_t>(com) - 1u) << 16) | 32767u;
    WriteSetting(L"SerialCount", 1);
    WriteSettingText(L"SerialConn", L"PT000", std::to_wstring(packed).c_str());
    WriteSetting(L"StartupIn", 1);
    WriteSettingText(L"Settings", L"StartupDirectory", local.c_str());
    if (!check.Expect(StartProgram(L"", pane.program), "Vantrel.exe starts")) return false;
    pane.main = WaitForMainWindow(pane.program);
    if (!check.Expect(pane.main != nullptr, "main window shown")) return false;
    pane.pane = ::GetDlgItem(pane.main, kRemotePaneId);
    pane.list = PhoneList(pane.main);
    return true;
}

// The connection manager's serial search: the phone is found and named; Connect.
bool ConnectThroughSerialSearch(const TCablePhoneCase& phone, const std::wstring& com, const TPhonePane& pane,
                                TCheck& check) {
    const std::string maker = Narrow(phone.maker);
    ::PostMessageW(pane.main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
    HWND manager = WaitForDialog(L"Connect", pane.program.processId);
    if (!check.Expect(manager != nullptr, maker + ": the connection manager opens")) return false;
    Command(manager, kConnSerialButton);
    HWND devices = ::GetDlgItem(manager, kConnDevices);
    TRemoteWindow list(devices);
    const bool found = WaitFor([&] { return list.ListViewItemCount() == 1; }, 30000);
    check.Expect(found, maker + ": the serial search finds the phone");
    if (!found) {
        Command(manager, IDCANCEL);
        return false;
    }
    check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(manager, IDOK)) != FALSE; }, 10000),
                 maker + ": Connect is enabled once the search ends");
    const std::wstring name = list.ListViewItemText(0, 0);
    check.Expect(name == phone.foundName, maker + ": the phone is named \"" + Narrow(phone.foundName) + "\", got \"" +
                                              Narrow(name) + "\"");
    check.Expect(list.ListViewItemText(0, 1) == L"COM" + com,
                 maker + ": the address column names the port, got \"" + Narrow(list.ListViewItemText(0, 1)) + "\"");
    SaveScreenshot(std::wstring(L"cable-") + phone.maker + L"-found");
    Command(manager, IDOK);
    check.Expect(WaitFor([&] { return !::IsWindow(manager); }, 5000), maker + ": Connect closes the manager");
    const bool connected = WaitFor([&] { return ::IsWindowEnabled(pane.list) != FALSE; }, 60000);
    return check.Expect(connected, maker + ": the phone pane is enabled once connected, log \"" + Narrow(pane.Log()) + "\"");
}

void RunCablePhoneCase(const TCablePhoneCase& phone, TCheck& check) {
    const std::string maker = Narrow(phone.maker);
    const std::wstring com = EnvironmentText((std::wstring(L"VANTREL_GUI_") + phone.maker + L"_COM").c_str());
    const std::wstring root = EnvironmentText((std::wstring(L"VANTREL_GUI_") + phone.maker + L"_ROOT").c_str());
    if (!check.Expect(!com.empty() && !root.empty(), maker + ": its cable phone was started by the run script")) return;
    TPhonePane pane;
    if (!StartWithSerialConnection(phone.phoneType, std::stoi(com), pane, check) ||
        !ConnectThroughSerialSearch(phone, com, pane, check)) {
        ExitProgram(pane.main, pane.program, check);
        return;
    }
    BringToFront(pane.main);
    const std::wstring nested = phone.nested;
    const std::wstring local = PhonePaneLocalFolder();
    const std::wstring phoneFolder = CablePhonePath(root, nested);
    check.Expect(pane.WaitForListing(L"", phone.topFolder, 20000),
                 maker + ": the root is listed with " + Narrow(phone.topFolder) + ": " + Joined(pane.Column(0)));
    SaveScreenshot(std::wstring(L"cable-") + phone.maker + L"-root");

    // Two levels down: the file there is listed with its size.
    std::wstring typed = nested;
    std::replace(typed.begin(), typed.end(), L'\\', L'/');
    pane.EnterPath(typed);
    check.Expect(pane.WaitForListing(nested, L"inside.bin", 20000),
                 maker + ": the path box enters " + Narrow(nested) + ", path \"" + Narrow(pane.Path()) + "\", rows " +
                     Joined(pane.Column(0)));
    // Every maker's folder below the root leads with "..", the cables that answer
    // their own file protocol as OBEX included.
    check.Expect(pane.Row(L"..") == 0, maker + ": the nested folder leads with \"..\": " + Joined(pane.Column(0)));
    const int insideRow = pane.Row(L"inside.bin");
    check.Expect(insideRow >= 0 && pane.List().ListViewItemText(insideRow, 1) == L"5000",
                 maker + ": inside.bin shows its 5000 bytes");

    // Get: into the local pane's folder, byte for byte.
    const std::string phoneBytes = FileBytes(phoneFolder + L"\\inside.bin");
    pane.Select(pane.Row(L"inside.bin"));
    PressGet(pane);
    check.Expect(WaitFor([&] { return FileBytes(local + L"\\inside.bin") == phoneBytes; }, 30000),
                 maker + ": Get brings inside.bin byte for byte, log \"" + Narrow(pane.Log()) + "\"");

    // Put: a file of the local pane into the phone's folder, byte for byte.
    const std::wstring upName = L"up-" + std::wstring(phone.maker) + L".bin";
    const std::string upBytes = PatternBytes(7000, phone.phoneType);
    check.Expect(MakeFileWithText(local + L"\\" + upName, upBytes), maker + ": the file to send is made");
    if (check.Expect(SelectLocalRows(pane, {upName}), maker + ": the file is selected in the local pane")) {
        WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(pane.pane, kPanePut)) != FALSE; }, 5000);
        ::PostMessageW(pane.pane, WM_COMMAND, MAKEWPARAM(kPanePut, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(pane.pane, kPanePut)));
        check.Expect(WaitFor([&] { return FileBytes(phoneFolder + L"\\" + upName) == upBytes; }, 30000),
                     maker + ": Put stores the file on the phone byte for byte, log \"" + Narrow(pane.Log()) + "\"");
        check.Expect(pane.WaitForListing(nested, upName, 20000), maker + ": the sent file is listed in " + Narrow(nested));
    }
    SaveScreenshot(std::wstring(L"cable-") + phone.maker + L"-nested");

    // Delete asks, then removes the file from the phone and from the listing. A key
    // that comes while the pane is still busy is dropped, so it is pressed again.
    HWND question = nullptr;
    for (int attempt = 0; attempt < 4 && !question && pane.Row(upName) >= 0; ++attempt) {
        SettledValue([&] { return static_cast<int>(::SendMessageW(pane.list, LVM_GETITEMCOUNT, 0, 0)); });
        pane.Select(pane.Row(upName));
        WaitFor([&] { return (pane.ButtonState(kPaneDelete) & TBSTATE_ENABLED) != 0; }, 3000);
        pane.Key(VK_DELETE);
        question = WaitForDialog(L"Delete", pane.program.processId, 3000);
    }
    if (check.Expect(question != nullptr, maker + ": Delete asks first")) {
        ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        check.Expect(WaitFor([&] { return !FileExists(phoneFolder + L"\\" + upName); }, 20000),
                     maker + ": the file is gone from the phone, log \"" + Narrow(pane.Log()) + "\"");
        check.Expect(WaitFor([&] { return pane.Row(upName) < 0 && pane.Row(L"inside.bin") >= 0; }, 20000),
                     maker + ": the listing drops it and keeps the rest: " + Joined(pane.Column(0)));
    }

    if (phone.createsFolders) {
        pane.Post(kPaneCreateFolder);
        HWND prompt = WaitForDialog(L"Create folder", pane.program.processId);
        if (check.Expect(prompt != nullptr, maker + ": the Create folder prompt opens")) {
            SetItemText(prompt, kInputEdit, L"Made");
            Command(prompt, IDOK);
            check.Expect(pane.WaitForListing(nested, L"Made", 20000), maker + ": the new folder is listed");
            const DWORD attributes = ::GetFileAttributesW((phoneFolder + L"\\Made").c_str());
            check.Expect(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                         maker + ": the folder exists on the phone");
            ::RemoveDirectoryW((phoneFolder + L"\\Made").c_str());
        }
    }
    // Backspace goes up a level: the phone's own way back (the folder's parent).
    const size_t cut = nested.rfind(L'\\');
    const std::wstring parent = nested.substr(0, cut);
    const std::wstring child = nested.substr(cut + 1);
    SettledValue([&] { return static_cast<int>(::SendMessageW(pane.list, LVM_GETITEMCOUNT, 0, 0)); });
    pane.Key(VK_BACK);
    check.Expect(pane.WaitForListing(parent, child, 20000),
                 maker + ": Backspace goes up to " + Narrow(parent) + ", path \"" + Narrow(pane.Path()) + "\", rows " +
                     Joined(pane.Column(0)));
    DisconnectAndCheck(pane.main, check);
    ExitProgram(pane.main, pane.program, check);
}

const TCablePhoneCase kCablePhones[] = {
    {L"SAMSUNG", 0x60, L"Samsung SGH-D500", L"Images", L"Images\\Camera", false},
    {L"LG", 0x70, L"LG KG800", L"Other", L"Other\\Sub", true},
    {L"NOKIA", 0x10, L"Nokia 6230", L"Gallery", L"Gallery\\Images", false},
};
