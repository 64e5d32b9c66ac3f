// GUI case of infrared in Vantrel.exe on a PC without infrared, which is what Wine
// is: the system lists no infrared device and makes no IrDA socket, so an
// infrared auto-connect says so in the log and connects nowhere, and the
// connection manager's Infrared button is disabled. A command that reaches the
// dialog anyway (the button's id sent to it) answers at once with the reason in
// the information panel, the list empty and Connect disabled, while the other
// media still work. The discovery and the connect themselves are driven over the
// Winsock stand-in by the infrared transport's own test program. Included into
// gui_driver.cpp after gui_cases_connect.inc, whose helpers it uses.

constexpr int kConnInfraredButton = 4002;
constexpr int kConnInfo = 4011;

void CaseInfraredWithoutInfrared(TCheck& check) {
    ::DeleteFileW(SettingsFile().c_str());
    WriteSetting(L"ShowSplashScreen", 0);
    WriteSetting(L"TCPCount", 1);
    WriteSettingText(L"TCPConn", L"TCP000", L"office,127.0.0.1,650");
    // The last connection was to a phone over infrared.
    WriteSetting(L"AutoConnect", 1);
    WriteSetting(L"AutoConnectTransport", 1);
    WriteSetting(L"AutoConnectService", 1);
    WriteSettingText(L"Settings", L"AutoConnectName", L"SH902i");
    WriteSettingText(L"Settings", L"AutoConnectAddress", L"SH902i");
    TProgram program;
    if (!check.Expect(StartProgram(L"", program), "Vantrel.exe starts")) return;
    HWND main = WaitForMainWindow(program);
    if (!check.Expect(main != nullptr, "main window shown")) {
        ExitProgram(main, program, check);
        return;
    }
    TRemoteWindow log(::GetDlgItem(main, kLogId));
    check.Expect(WaitFor([&] { return log.Text().find(L"Infrared is not available on this computer") !=
                                      std::wstring::npos; }, 10000),
                 "the infrared auto-connect logs that there is no infrared, log \"" + Narrow(log.Text()) + "\"");
    check.Expect(log.Text().find(L"Connecting to") == std::wstring::npos,
                 "nothing is connected to, log \"" + Narrow(log.Text()) + "\"");
    check.Expect(TRemoteWindow(::GetDlgItem(main, kStatusBarId)).StatusBarText(2) == L"Disconnected",
                 "the status bar reads Disconnected");

    ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandConnect, 0), 0);
    HWND manager = WaitForDialog(L"Connect", program.processId);
    if (check.Expect(manager != nullptr, "the connection manager opens")) {
        HWND button = ::GetDlgItem(manager, kConnInfraredButton);
        check.Expect(button != nullptr && TRemoteWindow(button).Text() == L"&Infrared",
                     "the Infrared button is there with its access key");
        check.Expect(button != nullptr && !::IsWindowEnabled(button), "Infrared is disabled without infrared");
        SaveScreenshot(L"manager-infrared-disabled");

        Command(manager, kConnInfraredButton);
        HWND info = ::GetDlgItem(manager, kConnInfo);
        check.Expect(WaitFor([&] { return ::IsWindowVisible(info) &&
                                          TRemoteWindow(info).Text() == L"Infrared is not available on this computer"; },
                             3000),
                     "the information panel says why, got \"" + Narrow(TRemoteWindow(info).Text()) + "\"");
        DWORD_PTR answer = 0;
        check.Expect(::SendMessageTimeoutW(manager, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0,
                     "the manager answers at once");
        check.Expect(TRemoteWindow(::GetDlgItem(manager, kConnDevices)).ListViewItemCount() == 0,
                     "no device is listed");
        check.Expect(!::IsWindowEnabled(::GetDlgItem(manager, IDOK)), "Connect stays disabled");
        SaveScreenshot(L"manager-infrared-unavailable");

        // The other media are unaffected: TCP/IP lists the stored connection.
        Command(manager, kConnTcpButton);
        check.Expect(WaitFor([&] { return TRemoteWindow(::GetDlgItem(manager, kConnDevices)).ListViewItemCount() == 1; },
                             3000),
                     "TCP/IP lists the stored connection");
        Command(manager, IDCANCEL);
        check.Expect(WaitFor([&] { return !::IsWindow(manager) || !::IsWindowVisible(manager); }, 5000),
                     "Cancel closes the manager");
    }
    ExitProgram(main, program, check);
}
