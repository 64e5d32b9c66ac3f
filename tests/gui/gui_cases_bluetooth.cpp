// GUI case of the connection manager's Bluetooth (Microsoft) button in Vantrel.exe
// itself. The program binds the system's own Winsock, and Wine has no Bluetooth
// sockets: the Microsoft stack loads at start but reports itself unusable, so its
// button stays disabled and no search can start; the dialogs and the search are
// driven over the stack's stand-ins by bluetooth_dialogs_win_tests instead. Here:
// the start that loads the stack still comes up whole, the button is disabled with
// and without -nobtms, its right-click menu does not open while it is disabled, and
// the other media still work. Included into gui_driver.cpp after
// gui_cases_connect.inc, whose helpers it uses.

constexpr int kConnMicrosoftButton = 4003;

void CaseBluetoothButtonUnderWineAndNobtms(TCheck& check) {
    for (const wchar_t* arguments : {L"", L"-nobtms"}) {
        const std::string label = arguments[0] ? "with -nobtms" : "without switches";
        if (g_first.process && ::WaitForSingleObject(g_first.process.Get(), 0) == WAIT_TIMEOUT) {
            TCheck ignored;
            ExitProgram(g_main, g_first, ignored);
        }
        ::DeleteFileW(SettingsFile().c_str());
        WriteSetting(L"ShowSplashScreen", 0);
        WriteSetting(L"TCPCount", 1);
        WriteSettingText(L"TCPConn", L"TCP000", L"office,127.0.0.1,650");
        TProgram program;
        if (!check.Expect(StartProgram(arguments, program), "Vantrel.exe starts " + label)) return;
        HWND main = WaitForMainWindow(program);
        if (!check.Expect(main != nullptr, "main window shown " + label)) return;
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
        HWND manager = WaitForDialog(L"Connect", program.processId);
        if (check.Expect(manager != nullptr, "the connection manager opens " + label)) {
            HWND button = ::GetDlgItem(manager, kConnMicrosoftButton);
            check.Expect(button != nullptr && !::IsWindowEnabled(button),
                         "Bluetooth (Microsoft) is disabled " + label);
            // A right click on the disabled button opens no "Enter address manually" menu.
            RECT box{};
            ::GetWindowRect(button, &box);
            const int x = (box.left + box.right) / 2;
            const int y = (box.top + box.bottom) / 2;
            MouseTo(x, y);
            MouseTo(x, y, MOUSEEVENTF_RIGHTDOWN);
            MouseTo(x, y, MOUSEEVENTF_RIGHTUP);
            ::Sleep(500);
            HWND popup = ::FindWindowW(L"#32768", nullptr);
            check.Expect(!popup || !::IsWindowVisible(popup), "no menu over the disabled button " + label);
            // The other media are unaffected: TCP/IP lists the stored connection.
            Command(manager, kConnTcpButton);
            HWND list = ::GetDlgItem(manager, kConnDevices);
            check.Expect(WaitFor([&] { return TRemoteWindow(list).ListViewItemCount() == 1; }, 3000),
                         "TCP/IP lists the stored connection " + label);
            if (arguments[0]) SaveScreenshot(L"manager-bluetooth-nobtms");
            Command(manager, IDCANCEL);
            check.Expect(WaitFor([&] { return !::IsWindow(manager) || !::IsWindowVisible(manager); }, 5000),
                         "Cancel closes the manager " + label);
        }
        ExitProgram(main, program, check);
    }
}
