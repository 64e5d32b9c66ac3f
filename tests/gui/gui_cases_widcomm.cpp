// GUI case of the connection manager's Bluetooth (WIDCOMM) button in Vantrel.exe
// itself, over the stand-in kit library and the simulated radio. The kit goes where
// the stack installs it (the system folder), a paired phone into the stack's
// registry key, and Vantrel.exe runs from a folder of its own with Wrenhost.exe
// beside it, as the release unpacks them: on 64-bit Windows the program starts the
// host and reaches the stack through its pipe. The radio's phone leads to phonesim
// of connect-peers.sh. Included into gui_driver.cpp after gui_cases_connect.inc,
// whose helpers it uses.

constexpr int kConnWidcommButton = 4004;
constexpr int kConnBluetoothProperties = 7701;
constexpr int kPropertiesSearch = 7505;
constexpr int kPropertiesServices = 7506;
constexpr const wchar_t* kWidcommDevicesKey = L"Software\\Widcomm\\BtConfig\\Devices";

// One column of a list view of another process, row by row.
std::vector<std::wstring> ListNames(HWND list, int column = 0) {
    std::vector<std::wstring> names;
    const TRemoteWindow window(list);
    const int count = window.ListViewItemCount();
    for (int row = 0; row < count; ++row) names.push_back(window.ListViewItemText(row, column));
    return names;
}

bool HasName(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Wrenhost ends moments after the program's last request: true once none runs.
bool NoWidcommHostRunning(DWORD milliseconds) {
    return WaitFor([] {
        HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Wrenhost");
        if (mutex == nullptr) return true;
        ::CloseHandle(mutex);
        return false;
    }, milliseconds);
}

// The stack's remembered devices: the paired phone's key, or none at all.
void SetWidcommRememberedPhone(bool present) {
    HKEY devices = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWidcommDevicesKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &devices) ==
        ERROR_SUCCESS) {
        ::RegDeleteTreeW(devices, nullptr);
        ::RegCloseKey(devices);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kWidcommDevicesKey, KEY_WOW64_64KEY, 0);
    }
    if (!present) return;
    HKEY device = nullptr;
    const std::wstring path = std::wstring(kWidcommDevicesKey) + L"\\00:12:37:01:aa:01";
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                          &device, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const uint8_t devClass[3] = {0x5a, 0x02, 0x0c};
    const std::string name = "Nokia N95";
    const uint8_t linkKey[16] = {0x11, 0x22, 0x33};
    ::RegSetValueExW(device, L"DevClass", 0, REG_BINARY, devClass, 3);
    ::RegSetValueExW(device, L"Name", 0, REG_BINARY, reinterpret_cast<const BYTE*>(name.data()),
                     static_cast<DWORD>(name.size()));
    ::RegSetValueExW(device, L"LinkKey", 0, REG_BINARY, linkKey, 16);
    ::RegCloseKey(device);
}

void CaseWidcommButtonFindsConnectsAndLists(TCheck& check) {
    const std::wstring kit = EnvironmentText(L"VANTREL_GUI_WIDCOMM_KIT");
    const std::wstring host = EnvironmentText(L"VANTREL_GUI_WRENHOST");
    const std::wstring phonePort = EnvironmentText(L"VANTREL_GUI_PHONESIM_PORT");
    if (!check.Expect(!kit.empty() && !host.empty() && !phonePort.empty(),
                      "the stand-in kit, Wrenhost.exe and phonesim are given (run-gui-tests.sh)")) {
        return;
    }
    if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
        TCheck ignored;
        ExitProgram(g_main, g_first, ignored);
    }
    if (!check.Expect(NoWidcommHostRunning(10000), "no Wrenhost runs before the case")) return;

    // The kit where the stack puts it, and the world it reads: a paired phone with
    // the file service leading to phonesim, and one more phone an inquiry finds.
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring installedKit = std::wstring(system) + L"\\WidcommSdk.dll";
    if (!check.Expect(::CopyFileW(kit.c_str(), installedKit.c_str(), FALSE) != FALSE,
                      "the stand-in kit is placed in the system folder")) {
        return;
    }
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"vantrel-gui-widcomm\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring world = folder + L"radio.ini";
    const std::string endpoint = "127.0.0.1:" + Narrow(phonePort);
    const std::string description =
        "[Radio]\nAddress=00:1a:7d:da:71:13\nName=VANTREL-PC\nClassOfDevice=0x3e010c\nReady=1\n\n"
        "[Phone]\nAddress=00:12:37:01:aa:01\nName=Nokia N95\nClassOfDevice=0x5a020c\nPin=1234\n"
        "Remembered=1\nPaired=1\n"
        "Service=1105;9;" + endpoint + ";OBEX Object Push\n"
        "Service=1106;10;" + endpoint + ";OBEX File Transfer\n\n"
        "[Phone]\nAddress=00:16:b8:02:02:02\nName=W810i\nClassOfDevice=0x5a0204\nPin=0000\nFoundAfterMs=200\n"
        "Service=1105;6;" + endpoint + ";OBEX Object Push\n";
    if (FILE* file = _wfopen(world.c_str(), L"wb")) {
        std::fwrite(description.data(), 1, description.size(), file);
        std::fclose(file);
    }
    // The program and the host inherit the world's path from the driver.
    ::SetEnvironmentVariableW(L"VANTREL_RADIOSIM_WORLD", world.c_str());
    SetWidcommRememberedPhone(true);
    // The program and the host side by side, as the release zip holds them.
    const std::wstring program = folder + L"Vantrel.exe";
    check.Expect(::CopyFileW(g_program.c_str(), program.c_str(), FALSE) != FALSE, "Vantrel.exe copied");
    check.Expect(::CopyFileW(host.c_str(), (folder + L"Wrenhost.exe").c_str(), FALSE) != FALSE, "Wrenhost.exe copied");

    ::DeleteFileW(SettingsFile().c_str());
    WriteSetting(L"ShowSplashScreen", 0);
    TProgram running;
    HWND main = nullptr;
    if (check.Expect(StartProgramAt(program, L"", running), "Vantrel.exe starts beside Wrenhost.exe") &&
        check.Expect((main = WaitForMainWindow(running)) != nullptr, "main window shown")) {
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
        HWND manager = WaitForDialog(L"Connect", running.processId);
        HWND list = manager ? ::GetDlgItem(manager, kConnDevices) : nullptr;
        if (check.Expect(manager != nullptr, "the connection manager opens") &&
            check.Expect(::IsWindowEnabled(::GetDlgItem(manager, kConnWidcommButton)) != FALSE,
                         "Bluetooth (WIDCOMM) is enabled with the stack installed")) {
            // First press: the devices the stack remembers, without an inquiry.
            Command(manager, kConnWidcommButton);
            check.Expect(WaitFor([&] { return HasName(ListNames(list), L"Nokia N95"); }, 15000),
                         "the first press lists the remembered phone, got " + Joined(ListNames(list)));
            check.Expect(!HasName(ListNames(list), L"W810i"), "the first press lists no phone it does not remember");
            // Second press: an inquiry finds both phones in range.
            Command(manager, kConnWidcommButton);
            const bool found = WaitFor([&] {
                const std::vector<std::wstring> names = ListNames(list);
                return HasName(names, L"Nokia N95") && HasName(names, L"W810i");
            }, 30000);
            check.Expect(found, "the second press finds both phones, got " + Joined(ListNames(list)));
            // The search is over when Connect can be pressed again.
            check.Expect(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(manager, IDOK)) != FALSE; }, 30000),
                         "Connect is enabled once the inquiry has ended");
            const std::vector<std::wstring> names = ListNames(list);
            const int row = static_cast<int>(std::find(names.begin(), names.end(), L"Nokia N95") - names.begin());
            check.Expect(row < static_cast<int>(names.size()) &&
                             TRemoteWindow(list).ListViewItemText(row, 1) == L"(00:12:37:01:aa:01)",
                         "the phone's row shows its address");
            SaveScreenshot(L"manager-widcomm-found");

            // Properties through the same dialog as the Microsoft stack: the phone's
            // services come over the host.
            if (check.Expect(row < static_cast<int>(names.size()) && FocusRemoteListItem(list, row),
                             "the phone's row takes the focus")) {
                ::PostMessageW(manager, WM_COMMAND, MAKEWPARAM(kConnBluetoothProperties, 0), 0);
                HWND properties = WaitForDialog(L"Device Properties", running.processId);
                if (check.Expect(properties != nullptr, "Properties opens for the Widcomm phone")) {
                    HWND services = ::GetDlgItem(properties, kPropertiesServices);
                    if (TRemoteWindow(services).ListViewItemCount() == 0) Command(properties, kPropertiesSearch);
                    // Columns: profile, service name, RFCOMM channel.
                    check.Expect(WaitFor([&] { return ListNames(services, 1).size() == 2; }, 20000) &&
                                     ListNames(services, 1) ==
                                         std::vector<std::wstring>{L"OBEX Object Push", L"OBEX File Transfer"} &&
                                     ListNames(services, 2) == std::vector<std::wstring>{L"9", L"10"},
                                 "the phone's two services with their channels, got " +
                                     Joined(ListNames(services, 1)) + " on " + Joined(ListNames(services, 2)));
                    SaveScreenshot(L"manager-widcomm-properties");
                    Command(properties, IDCANCEL);
                    check.Expect(WaitFor([&] { return !::IsWindow(properties) || !::IsWindowVisible(properties); },
                                         5000),
                                 "Properties closes");
                }
                // Connect to the phone's file service over the host's RFCOMM port.
                FocusRemoteListItem(list, row);
                Command(manager, IDOK);
                check.Expect(WaitFor([&] { return !::IsWindow(manager) || !::IsWindowVisible(manager); }, 5000),
                             "Connect closes the manager");
                ExpectConnectedTo(main, L"Nokia N95", check);
                HWND phone = PhoneList(main);
                check.Expect(WaitFor([&] { return HasName(ListNames(phone), L"readme.txt"); }, 15000),
                             "the phone pane lists the phone's folder, got " + Joined(ListNames(phone)));
                SaveScreenshot(L"main-widcomm-connected");
                DisconnectAndCheck(main, check);
            }
        }
        ExitProgram(main, running, check);
        // The program closed the stack at its end: the host it started ends too.
        check.Expect(NoWidcommHostRunning(15000), "Wrenhost ends after the program");
    } else if (running.process) {
        ::TerminateProcess(running.process.Get(), 1);
    }
    // The prefix goes back to a machine without the stack.
    NoWidcommHostRunning(15000);
    SetWidcommRememberedPhone(false);
    ::DeleteFileW(installedKit.c_str());
    ::SetEnvironmentVariableW(L"VANTREL_RADIOSIM_WORLD", nullptr);
    ::DeleteFileW(program.c_str());
    ::DeleteFileW((folder + L"Wrenhost.exe").c_str());
    ::DeleteFileW(world.c_str());
    ::RemoveDirectoryW(folder.c_str());
}
