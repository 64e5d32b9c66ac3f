// "Check for Update..." driven from outside against the servers run-gui-tests.sh
// starts on 127.0.0.1 (update_servers.py): their ports come in
// VANTREL_GUI_UPDATE_PORTS as "newer,equal,missing,closed,silent".
#include "gui_cases_update.h"

#include <sstream>

#include "gui_driver_support.h"
#include "remote_process.h"

namespace {

// Command id posted as WM_COMMAND to start the update check directly, used for every server after
// the first.
constexpr int kCommandCheckUpdate = 1031;

// One row per local server; cases[i] is paired with ports[i], so the order here must match the
// order of the ports in VANTREL_GUI_UPDATE_PORTS.
struct TServerCase {
    const char* name;              // the server's part in VANTREL_GUI_UPDATE_PORTS
    std::wstring expectedText;
    // IDNO also switches on the check that the box offers both Yes and No buttons.
    UINT closeWith;                // the button that closes the box
    DWORD deadline;                // how long the answer may take
    const wchar_t* shot;           // the screenshot's name
};

}  // namespace

std::vector<std::string> RunUpdateCheckCase(const std::wstring& program,
                                            void (*screenshot)(const std::wstring& name)) {
    std::vector<std::string> failures;
    // Records the message on failure and returns the condition, so a step can both be checked and
    // branch on its outcome.
    auto expect = [&](bool condition, const std::string& what) {
        if (!condition) failures.push_back(what);
        return condition;
    };
    // If the variable is unset or does not fit, the zeroed buffer stays empty, the split yields no
    // ports and the size check below ends the case early.
    wchar_t portsText[256] = {};
    ::GetEnvironmentVariableW(L"VANTREL_GUI_UPDATE_PORTS", portsText, 256);
    std::vector<std::wstring> ports;
    std::wstringstream split(portsText);
    for (std::wstring port; std::getline(split, port, L',');) ports.push_back(port);
    // Exactly five ports are needed because the loop indexes ports[0] to ports[4].
    if (!expect(ports.size() == 5, "VANTREL_GUI_UPDATE_PORTS names five servers")) return failures;

    // The silent server accepts and never answers: the read time-out (10 s) ends it.
    const TServerCase cases[] = {
        {"newer", L"A new version of Vantrel (99.0.1) is available.\r\nDo you want to download it?", IDNO, 10000, L"update-check-newer"},
        {"equal", L"You are already using the latest version", IDOK, 10000, L"update-check-latest"},
        {"missing (404)", L"No answer from server", IDOK, 10000, L"update-check-404"},
        {"closed port", L"No connection", IDOK, 10000, L"update-check-no-connection"},
        {"silent", L"No answer from server", IDOK, 20000, L"update-check-silent-server"},
    };

    WriteSetting(L"OnlyOneInstance", 0);
    WriteSetting(L"ShowSplashScreen", 0);
    // The program reads its settings at start-up: one start per server.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TServerCase& c = cases[i];
        const std::string where = std::string(c.name) + ": ";
        WriteSettingText(L"Settings", L"UpdateServer", (L"127.0.0.1:" + ports[i]).c_str());
        // The quoted program path becomes the first command-line argument.
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!expect(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &info) != FALSE, where + "Vantrel.exe starts")) {
            // The failure is already recorded; the case moves on to the next server.
            continue;
        }
        ::CloseHandle(info.hThread);
        // Only the process handle is kept, owned by TKernelHandle; the thread handle is not
        // needed.
        TKernelHandle process(info.hProcess);
        HWND main = WaitForWindow(kMainClass, L"Vantrel", info.dwProcessId, 15000);
        if (expect(main != nullptr, where + "main window appears")) {
            if (i == 0) {
                // The first check the way a user starts it: Alt+H, then the item's
                // mnemonic U, which does nothing while the item is disabled.
                ::SetForegroundWindow(main);
                expect(WaitFor([&] { return ::GetForegroundWindow() == main; }, 3000), "main window in front");
                PressKey('H', VK_MENU);
                ::Sleep(300);
                PressKey('U');
            } else {
                ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandCheckUpdate, 0), 0);
            }
            // Index 4 is the silent server, whose answer only comes after the read time-out, which
            // is why its deadline is 20 s rather than 10 s.
            if (i == 4) {
                // While the fetch waits on the silent server the window still answers.
                ::Sleep(1000);
                DWORD_PTR ignored = 0;
                // SMTO_ABORTIFHUNG makes the call return 0 if the window is hung or does not
                // answer within 1 s.
                expect(::SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored) != 0,
                       where + "the window answers while the fetch waits");
                // Together with the one-second pause, this requires that no box appears within
                // about 4 s of the command.
                expect(!WaitForWindow(L"#32770", L"Vantrel", info.dwProcessId, 3000),
                       where + "no box before the read time-out");
            }
            // #32770 is the dialog class that message boxes use; only windows of the started
            // process are matched.
            HWND box = WaitForWindow(L"#32770", L"Vantrel", info.dwProcessId, c.deadline);
            if (expect(box != nullptr, where + "a message box appears" +
                                       (i == 0 ? " (Help > Check for Update... is enabled, mnemonic U)" : ""))) {
                const std::wstring text = TRemoteWindow(::GetDlgItem(box, kMessageBoxTextId)).Text();
                expect(text == c.expectedText, where + "the box reads \"" + Narrow(c.expectedText) + "\", not \"" +
                                                   Narrow(text) + "\"");
                if (c.closeWith == IDNO) {
                    expect(::GetDlgItem(box, IDYES) != nullptr && ::GetDlgItem(box, IDNO) != nullptr,
                           where + "the box asks Yes or No");
                }
                screenshot(c.shot);
                ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.closeWith, BN_CLICKED), 0);
                expect(WaitFor([&] { return !::IsWindow(box); }, 5000), where + "the box closes");
                // The main window stays disabled while its modal box is open, so re-enabling shows
                // the box has really ended.
                expect(WaitFor([&] { return ::IsWindowEnabled(main) != FALSE; }, 3000),
                       where + "main window usable again");
            }
            ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandExit, 0), 0);
        }
        const bool ended = ::WaitForSingleObject(process.Get(), 10000) == WAIT_OBJECT_0;
        // A program that is still running after 10 s is forced to end, so the next start does not
        // run alongside it.
        if (!ended) ::TerminateProcess(process.Get(), 99);
        expect(ended, where + "File > Exit ends the program");
    }
    // Passing nullptr for the keys changed above is done once, after every server has been tried.
    WriteSettingText(L"Settings", L"UpdateServer", nullptr);
    WriteSettingText(L"Settings", L"ShowSplashScreen", nullptr);
    return failures;
}
