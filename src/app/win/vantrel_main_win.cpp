// Vantrel.exe's main block: process start to running main window, and the orderly
// exit when the message loop ends.
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/startup_switches.h"
#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "bluetooth/win/widcomm/bluetooth_widcomm_win.h"
#include "app/win/form_main_win.h"
#include "app/win/form_splash_win.h"
#include "app/win/settings_win.h"
#include "app/win/taskbar_win.h"
#include "common/debug_output.h"
#include "ui/boundary_guard.h"
#include "ui/handles.h"
#include "ui/win32_api.h"

namespace {

constexpr const wchar_t* kInstanceMutexName = L"Vantrel";

std::vector<std::u16string> ProgramArguments() {
    std::vector<std::u16string> arguments;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!list) return arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = list[i];
        arguments.emplace_back(argument.begin(), argument.end());
    }
    ::LocalFree(list);
    return arguments;
}

// A second instance with "OnlyOneInstance" set brings the running one to the front
// and ends. True when this process should end now.
bool HandOverToRunningInstance() {
    HWND running = ::FindWindowW(kMainWindowClass, kMainWindowTitle);
    if (!running) return false;
    ::ShowWindow(running, ::IsIconic(running) || !::IsWindowVisible(running) ? SW_RESTORE : SW_SHOW);
    ::SetForegroundWindow(running);
    return true;
}

int RunMessageLoop(TFormMain& form) {
    MSG message{};
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        if (form.PreTranslate(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

int Run(HINSTANCE instance, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS |
                                                        ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);

    // Settings come first, so even a second instance that ends at once has created a
    // missing file with the defaults.
    const std::unique_ptr<TProgramSettings> settings = LoadProgramSettings();
    TSettings& model = settings->Model();

    TKernelHandle instanceMutex(::CreateMutexW(nullptr, TRUE, kInstanceMutexName));
    const bool anotherInstance = !instanceMutex || ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (anotherInstance && model.Number(Setting_OnlyOneInstance) != 0 && HandOverToRunningInstance()) {
        return 0;
    }

    const TStackSwitches switches = ParseStackSwitches(ProgramArguments());
    const ULONGLONG startTick = ::GetTickCount64();

    std::unique_ptr<TFormSplash> splash;
    if (model.Number(Setting_ShowSplashScreen) != 0) {
        splash = std::make_unique<TFormSplash>(instance);
        if (!splash->ShowNow()) splash.reset();
    }

    // The interface language comes before the first window.
    ApplyLanguageCode(model.Text(Setting_Language));

    WSADATA winsock{};
    if (::WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        DebugOutput("Winsock Initialization Failed.");
        return 1;
    }

    // The Bluetooth stacks the switches leave on, in this order: Microsoft, Widcomm,
    // BlueSoleil, Toshiba (the last two join as their support arrives). They live
    // until the windows are gone.
    TBluetoothStacks bluetooth;
    if (switches.microsoft) {
        if (std::unique_ptr<TBluetoothStackBTMS> microsoft = TBluetoothStackBTMS::Load()) {
            bluetooth.Add(std::move(microsoft));
        }
    }
    if (switches.widcomm) {
        // The wrapper library beside the program, or on 64-bit Windows the host
        // started from beside it; the stack stays open until the windows are gone.
        std::string why;
        if (std::unique_ptr<TBluetoothStackBTWC> widcomm = LoadWidcommStack(why)) {
            bluetooth.Add(std::move(widcomm));
        } else {
            DebugOutput("Widcomm stack not loaded: " + why);
        }
    }

    int exitCode = 0;
    {
        TFormMain form(instance, model, switches);
        form.SetBluetoothStacks(&bluetooth);
        const bool created = form.Create();
        if (splash) {
            // No taskbar button while the splash is up; it comes as the window shows.
            SetTaskbarButton(form.Handle(), false);
            // The splash stays up for its minimum time, counted from the start.
            const uint32_t remaining = SplashRemainingMilliseconds(startTick, ::GetTickCount64());
            if (remaining > 0) ::Sleep(remaining);
            splash.reset();
            SetTaskbarButton(form.Handle(), true);
        }
        if (created) {
            form.Show(showCommand);
            exitCode = RunMessageLoop(form);
            model.SaveSettings();
        } else {
            DebugOutput("the main window could not be created");
            exitCode = 1;
        }
    }
    ::WSACleanup();
    // What the session changed (the window's place among it) goes to the file.
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    model.SaveSettings();
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    // The mutex is ours when this instance created it; releasing it lets the next
    // start see no running instance at once.
    if (instanceMutex && !anotherInstance) ::ReleaseMutex(instanceMutex.Get());
    return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return GuardBoundary("Vantrel main block", 1, [&] { return Run(instance, showCommand); });
}
