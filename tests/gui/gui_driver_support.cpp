#include "gui_driver_support.h"

#include <cstdlib>

#include <algorithm>

#include "remote_process.h"
#include "win/screen_shot_win.h"

std::wstring g_program;
std::wstring g_shots;
FILE* g_results = nullptr;

// Prints a line to standard output and to the results file.
void Report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (g_results) {
        std::fprintf(g_results, "%s\n", line.c_str());
        std::fflush(g_results);
    }
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Polls `ready` every 50 ms until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& ready, DWORD milliseconds) {
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    for (;;) {
        if (ready()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(50);
    }
}

bool StartProgram(const std::wstring& arguments, TProgram& program) {
    return StartProgramAt(g_program, arguments, program);
}

bool StartProgramAt(const std::wstring& path, const std::wstring& arguments, TProgram& program) {
    std::wstring commandLine = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    program.process.Reset(info.hProcess);
    program.processId = info.dwProcessId;
    program.threadId = info.dwThreadId;
    // No WaitForInputIdle: it would wait out the splash. Callers poll for the windows.
    return true;
}

namespace {

struct TWindowSearch {
    const wchar_t* className;
    const wchar_t* title;
    DWORD processId;
    std::vector<HWND> found;
};

// An enumeration callback is a stdcall function on 32-bit Windows, which a lambda is not.
BOOL CALLBACK CollectMatchingWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<TWindowSearch*>(lParam);
    wchar_t name[256] = {};
    wchar_t caption[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    ::GetWindowTextW(hwnd, caption, 256);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (std::wstring(name) == search->className && std::wstring(caption) == search->title &&
        (search->processId == 0 || owner == search->processId)) {
        search->found.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(const wchar_t* className, const wchar_t* title, DWORD processId) {
    TWindowSearch search{className, title, processId, {}};
    ::EnumWindows(&CollectMatchingWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(const wchar_t* className, const wchar_t* title, DWORD processId, DWORD milliseconds) {
    HWND found = nullptr;
    WaitFor([&] {
        const std::vector<HWND> windows = TopLevelWindows(className, title, processId);
        for (HWND hwnd : windows) {
            if (::IsWindowVisible(hwnd)) { found = hwnd; return true; }
        }
        return false;
    }, milliseconds);
    return found;
}

HWND WaitForMainWindow(const TProgram& program) {
    return WaitForWindow(kMainClass, kMainTitle, program.processId, kStartDeadline);
}

// Asks the program to end through its own File > Exit; true when it ended with 0.
bool ExitProgram(HWND main, TProgram& program, TCheck& check) {
    if (main) ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(kCommandExit, 0), 0);
    const bool ended = ::WaitForSingleObject(program.process.Get(), 10000) == WAIT_OBJECT_0;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(program.process.Get(), &code);
    if (!ended) ::TerminateProcess(program.process.Get(), 99);
    return check.Expect(ended, "File > Exit ends the program") && check.Expect(code == 0, "exit code 0");
}

// The data folder holds the settings file: LOCALAPPDATA on current Windows.
std::wstring SettingsFile() {
    wchar_t folder[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    return std::wstring(folder) + L"\\Vantrel.ini";
}

void WriteSetting(const wchar_t* key, int value) {
    ::WritePrivateProfileStringW(L"Settings", key, std::to_wstring(value).c_str(), SettingsFile().c_str());
}

void WriteOnlyOneInstance(int value) { WriteSetting(L"OnlyOneInstance", value); }

HWND LocalListOf(HWND main) { return ::GetDlgItem(::GetDlgItem(main, kLocalPaneId), kLocalListId); }

HWND PhoneList(HWND main) { return ::GetDlgItem(::GetDlgItem(main, kRemotePaneId), kRemoteListId); }

HWND FocusOf(DWORD threadId) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return ::GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

void PressKey(WORD key, WORD modifier) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (modifier) add(modifier, false);
    add(key, false);
    add(key, true);
    if (modifier) add(modifier, true);
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

namespace {

// A move of the pointer to a screen point, in the absolute units input takes.
INPUT PointerTo(int x, int y) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = (x * 65535) / (width - 1);
    input.mi.dy = (y * 65535) / (height - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

}  // namespace

void MovePointerAndWait(int x, int y) {
    INPUT move = PointerTo(x, y);
    ::SendInput(1, &move, sizeof(INPUT));
    // Wine moves the pointer in its own time: a button sent in the same batch as the
    // move was now and then taken by the window under the old position (a click into
    // the list, just after one into the log, landed in the log).
    WaitFor([&] {
        POINT now{};
        return ::GetCursorPos(&now) && std::abs(now.x - x) <= 1 && std::abs(now.y - y) <= 1;
    }, 1000);
}

void ClickAt(HWND hwnd) {
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    MovePointerAndWait((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

void MouseTo(int x, int y, DWORD buttonFlags) {
    INPUT inputs[2] = {PointerTo(x, y)};
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = buttonFlags;
    ::SendInput(buttonFlags ? 2 : 1, inputs, sizeof(INPUT));
    ::Sleep(150);  // the target takes its mouse messages in its own time
}

// Drags with the left button from one screen point straight to another (a step on
// the way would be a position of its own: a splitter takes every allowed one).
// Each position is waited for before the button changes, so the press lands on the
// splitter and the release where the drag ends even when the machine is loaded.
void Drag(POINT from, POINT to) {
    MovePointerAndWait(from.x, from.y);
    MouseTo(from.x, from.y, MOUSEEVENTF_LEFTDOWN);
    MovePointerAndWait(to.x, to.y);
    MouseTo(to.x, to.y);
    MouseTo(to.x, to.y, MOUSEEVENTF_LEFTUP);
}

int SettledValue(const std::function<int()>& read, DWORD quietMs, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    int value = read();
    DWORD since = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        ::Sleep(50);
        const int now = read();
        if (now != value) {
            value = now;
            since = ::GetTickCount();
        } else if (::GetTickCount() - since >= quietMs) {
            break;
        }
    }
    return value;
}

int WidthOf(HWND hwnd) {
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    return rect.right - rect.left;
}

bool BringToFront(HWND hwnd) {
    ::SetForegroundWindow(hwnd);
    return WaitFor([&] { return ::GetForegroundWindow() == hwnd; }, 3000);
}

// Saves the screen as a 24-bit BMP; the test script turns it into a PNG.
void SaveScreenshot(const std::wstring& name) {
    if (g_shots.empty()) return;
    ::Sleep(300);  // let the last paint reach the screen
    link_test::SaveScreenArea(g_shots + L"\\" + name + L".bmp", link_test::WholeScreen());
}

HWND WaitForDialog(const wchar_t* caption, DWORD processId, DWORD milliseconds) {
    return WaitForWindow(L"#32770", caption, processId, milliseconds);
}

std::wstring ReadSettingText(const wchar_t* section, const wchar_t* key) {
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(section, key, L"(missing)", value, 512, SettingsFile().c_str());
    return value;
}

void WriteSettingText(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    ::WritePrivateProfileStringW(section, key, value, SettingsFile().c_str());
}

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[256] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 256);
    return length > 0 && length < 256 ? std::wstring(value, length) : std::wstring();
}

void Command(HWND window, int id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

void SetItemText(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

namespace {

TKernelHandle OpenWindowProcess(HWND window) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    return TKernelHandle(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
}

}  // namespace

std::wstring RemoteListItemText(HWND list, int item, int column) {
    TKernelHandle process = OpenWindowProcess(list);
    if (!process) return {};
    constexpr size_t kChars = 256;
    TRemoteBuffer buffer(process.Get(), sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!buffer.Valid()) return {};
    LVITEMW request{};
    request.iSubItem = column;
    request.cchTextMax = kChars;
    request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
    buffer.Write(&request, sizeof(request));
    const LRESULT length = ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), buffer.AsLParam());
    wchar_t text[kChars] = {};
    buffer.Read(text, sizeof(text), sizeof(LVITEMW));
    return std::wstring(text, static_cast<size_t>(std::max<LRESULT>(0, std::min<LRESULT>(length, kChars - 1))));
}

int RemoteListItemImage(HWND list, int item) {
    TKernelHandle process = OpenWindowProcess(list);
    if (!process) return -1;
    TRemoteBuffer buffer(process.Get(), sizeof(LVITEMW));
    LVITEMW request{};
    request.mask = LVIF_IMAGE;
    request.iItem = item;
    request.iImage = -1;
    if (!buffer.Valid() || !buffer.Write(&request, sizeof(request))) return -1;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, buffer.AsLParam())) return -1;
    LVITEMW answer{};
    if (!buffer.Read(&answer, sizeof(answer))) return -1;
    return answer.iImage;
}

bool FocusRemoteListItem(HWND list, int item) {
    TKernelHandle process = OpenWindowProcess(list);
    if (!process) return false;
    TRemoteBuffer buffer(process.Get(), sizeof(LVITEMW));
    LVITEMW change{};
    change.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    change.state = LVIS_FOCUSED | LVIS_SELECTED;
    if (!buffer.Valid() || !buffer.Write(&change, sizeof(change))) return false;
    return ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), buffer.AsLParam()) != 0;
}
