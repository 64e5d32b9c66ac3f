// What the GUI cases share: starting Vantrel.exe, finding its windows, keys and
// clicks, the settings file, lists of another process and screenshots. The driver
// (gui_driver.cpp) and the case files compiled apart from it use these.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/handles.h"
#include "ui/win32_api.h"

// The identifiers the program's resources give its commands and panes.
constexpr int kCommandDisconnect = 1002;
constexpr int kCommandConnect = 1001;
constexpr int kCommandLocalBrowser = 1010;
constexpr int kCommandLog = 1011;
constexpr int kCommandExit = 1004;
constexpr int kCommandAbout = 1034;
constexpr int kLocalListId = 2003;
constexpr int kLocalPaneId = 7000;       // the local pane; its list and tool bar are inside
constexpr int kLocalToolBarId = 7001;
constexpr int kRemoteListId = 2004;
constexpr int kRemotePaneId = 2006;      // the phone pane; its list, tool bar and path box are inside
constexpr int kLogId = 2005;

constexpr const wchar_t* kMainClass = L"TFormMain.UnicodeClass";
constexpr const wchar_t* kMainTitle = L"Vantrel";
constexpr DWORD kStartDeadline = 15000;
constexpr int kMessageBoxTextId = 0xFFFF;   // the static that holds a message box's text


extern std::wstring g_program;   // --program: Vantrel.exe
extern std::wstring g_shots;     // --shots: the screenshots' folder
extern FILE* g_results;          // --results: a copy of every line printed

// Prints a line to standard output and to the results file.
void Report(const std::string& line);
// ASCII of a wide text, "?" for the rest: for failure messages.
std::string Narrow(const std::wstring& text);

// The failures of one case; a case passes when it collected none.
struct TCheck {
    std::vector<std::string> failures;
    bool Expect(bool condition, const std::string& what) {
        if (!condition) failures.push_back(what);
        return condition;
    }
};

// Polls `ready` every 50 ms until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& ready, DWORD milliseconds);

struct TProgram {
    TKernelHandle process;
    DWORD processId = 0;
    DWORD threadId = 0;
};
bool StartProgram(const std::wstring& arguments, TProgram& program);
// The same with a copy of the program elsewhere (beside files it looks for there).
bool StartProgramAt(const std::wstring& path, const std::wstring& arguments, TProgram& program);
// Top-level windows of a class and caption; of one process when processId is not 0.
std::vector<HWND> TopLevelWindows(const wchar_t* className, const wchar_t* title, DWORD processId);
// The first visible one, waited for.
HWND WaitForWindow(const wchar_t* className, const wchar_t* title, DWORD processId, DWORD milliseconds);
HWND WaitForDialog(const wchar_t* caption, DWORD processId, DWORD milliseconds = 8000);
HWND WaitForMainWindow(const TProgram& program);
// Asks the program to end through its own File > Exit; true when it ended with 0.
bool ExitProgram(HWND main, TProgram& program, TCheck& check);

// The settings file in the data folder, and its values.
std::wstring SettingsFile();
void WriteSetting(const wchar_t* key, int value);
void WriteOnlyOneInstance(int value);
// A value of the settings file; "(missing)" when the key is not there.
std::wstring ReadSettingText(const wchar_t* section, const wchar_t* key);
void WriteSettingText(const wchar_t* section, const wchar_t* key, const wchar_t* value);
std::wstring EnvironmentText(const wchar_t* name);

// Input as a user gives it, and commands as a button sends them.
// The local pane's file list (inside the pane, beside its tool bar and address box).
HWND LocalListOf(HWND main);
// The phone pane's list (inside the pane).
HWND PhoneList(HWND main);
HWND FocusOf(DWORD threadId);
void PressKey(WORD key, WORD modifier = 0);
// Moves the pointer and returns once the system has it there.
void MovePointerAndWait(int x, int y);
void ClickAt(HWND hwnd);
void MouseTo(int x, int y, DWORD buttonFlags = 0);
// Drags with the left button from one screen point straight to another.
void Drag(POINT from, POINT to);
// Reads a value until it has not changed for quietMs (a window finishing its layout).
int SettledValue(const std::function<int()>& read, DWORD quietMs = 400, DWORD timeoutMs = 3000);
void Command(HWND window, int id);
void SetItemText(HWND dialog, int id, const std::wstring& text);
int WidthOf(HWND hwnd);
bool BringToFront(HWND hwnd);

// A list view of another process: an item's text and picture, and the focus and
// selection put on an item, through a buffer in that process.
std::wstring RemoteListItemText(HWND list, int item, int column);
int RemoteListItemImage(HWND list, int item);   // -1 when unreadable
bool FocusRemoteListItem(HWND list, int item);

// Saves the screen as a 24-bit BMP; the test script turns it into a PNG.
void SaveScreenshot(const std::wstring& name);
