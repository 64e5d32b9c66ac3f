// The Win32 window layer's foundations: handle owners, the boundary guard, the
// message map and the window base.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "ui/boundary_guard.h"
#include "ui/handles.h"
#include "ui/message_map.h"
#include "ui/window.h"

namespace {

// GetHandleInformation fails once a handle is closed, so a false result after Reset shows that the
// owner really closed the handle and did not just forget it.
bool HandleOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

// Collects each debug line for one test. The destructor removes the sink, so later output never
// reaches a vector that no longer exists.
class DebugCapture {
public:
    DebugCapture() { SetDebugOutputSink([this](const std::string& line) { lines.push_back(line); }); }
    ~DebugCapture() { SetDebugOutputSink(nullptr); }
    std::vector<std::string> lines;
};

// The raw handle stays open across two moves, so moving never closes it. Only Reset on the last
// owner closes it, and it does so once, because the first two owners are already empty.
TEST(UniqueHandle, MoveHandsOverAndResetClosesOnce) {
    TKernelHandle first(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(first.Valid());
    const HANDLE raw = first.Get();
    TKernelHandle second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), raw);
    TKernelHandle third;
    third = std::move(second);
    EXPECT_FALSE(second.Valid());
    EXPECT_TRUE(HandleOpen(raw));
    third.Reset();
    EXPECT_FALSE(third.Valid());
    EXPECT_FALSE(HandleOpen(raw));
}

// After Release the owner is empty and the handle is still open, so closing it falls to the
// caller, which the test does itself.
TEST(UniqueHandle, ReleaseGivesUpWithoutClosing) {
    TKernelHandle owner(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE raw = owner.Release();
    EXPECT_FALSE(owner.Valid());
    EXPECT_TRUE(HandleOpen(raw));
    ::CloseHandle(raw);
}

// For file handles the empty value is INVALID_HANDLE_VALUE, not null. That is also what
// CreateFileW returns for a path that does not exist.
TEST(UniqueHandle, FileHandlesAreInvalidAsInvalidHandleValue) {
    TFileHandle none;
    EXPECT_EQ(none.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(none.Valid());
    TFileHandle missing(::CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(missing.Valid());  // and its destructor does not close INVALID_HANDLE_VALUE
}

// On a normal return the body's value comes back unchanged, and no debug line is written.
TEST(BoundaryGuard, PassesTheBodysResult) {
    DebugCapture capture;
    EXPECT_EQ(GuardBoundary("test", -1, [] { return 42; }), 42);
    EXPECT_TRUE(capture.lines.empty());
}

// A standard exception and a thrown int both give the fallback value. Each writes one line that
// names the boundary, and the standard exception's message appears in its line too.
TEST(BoundaryGuard, TurnsExceptionsIntoTheFallbackAndADebugLine) {
    DebugCapture capture;
    EXPECT_EQ(GuardBoundary("thread entry", -1, []() -> int { throw std::runtime_error("disk on fire"); }), -1);
    EXPECT_EQ(GuardBoundary("pipe handler", 7, []() -> int { throw 5; }), 7);
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_NE(capture.lines[0].find("thread entry"), std::string::npos);
    EXPECT_NE(capture.lines[0].find("disk on fire"), std::string::npos);
    EXPECT_NE(capture.lines[1].find("pipe handler"), std::string::npos);
}

// Command 100 with notification code 1 reaches only its command handler. Command 101 has no
// handler, so that WM_COMMAND falls to the message handler. The result holds the last handled
// value, WM_SIZE's 3, and an unregistered message reports false.
TEST(MessageMap, CommandsBeforeMessagesAndUnknownPassesOn) {
    TMessageMap map;
    std::vector<std::string> seen;
    map.OnCommand(100, [&](UINT code) { seen.push_back("command " + std::to_string(code)); });
    map.OnMessage(WM_COMMAND, [&](WPARAM, LPARAM) { seen.push_back("WM_COMMAND"); return LRESULT{0}; });
    map.OnMessage(WM_SIZE, [&](WPARAM w, LPARAM) { seen.push_back("size " + std::to_string(w)); return LRESULT{3}; });
    LRESULT result = -1;
    EXPECT_TRUE(map.Dispatch(WM_COMMAND, MAKEWPARAM(100, 1), 0, result));
    EXPECT_TRUE(map.Dispatch(WM_COMMAND, MAKEWPARAM(101, 0), 0, result));  // no command handler: the message's
    EXPECT_TRUE(map.Dispatch(WM_SIZE, 2, 0, result));
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(map.Dispatch(WM_PAINT, 0, 0, result));
    EXPECT_EQ(seen, (std::vector<std::string>{"command 1", "WM_COMMAND", "size 2"}));
}

// A message-only window (no display needed) built on the window base.
class TTestWindow final : public TWindow {
public:
    // Handlers go into the map before the window exists. The WM_APP + 6 handler throws, to show
    // that the window procedure stops the exception.
    TTestWindow() {
        Messages().OnMessage(WM_APP + 5, [this](WPARAM w, LPARAM) { last = static_cast<int>(w); return LRESULT{77}; });
        Messages().OnMessage(WM_APP + 6, [](WPARAM, LPARAM) -> LRESULT { throw std::logic_error("handler fault"); });
    }
    // Registers the class and creates a window whose parent is HWND_MESSAGE, so it is message-only
    // and the test needs no desktop.
    bool Create() {
        HINSTANCE instance = ::GetModuleHandleW(nullptr);
        if (!RegisterWindowClass(instance, L"VantrelUiLayerTest", nullptr, nullptr, nullptr)) return false;
        return CreateWindowOf(instance, L"VantrelUiLayerTest", L"", 0, 0, RECT{0, 0, 0, 0}, HWND_MESSAGE, nullptr);
    }
    int last = 0;
};

// The throwing handler makes SendMessageW return 0 and writes a debug line with the exception's
// message, while the window stays alive. Leaving the scope destroys the object, and the window
// goes with it.
TEST(WindowBase, DispatchesGuardsAndOwnsItsWindow) {
    DebugCapture capture;
    HWND hwnd = nullptr;
    {
        TTestWindow window;
        ASSERT_TRUE(window.Create());
        hwnd = window.Handle();
        EXPECT_EQ(::SendMessageW(hwnd, WM_APP + 5, 9, 0), 77);
        EXPECT_EQ(window.last, 9);
        // An exception in a handler stops at the window procedure.
        EXPECT_EQ(::SendMessageW(hwnd, WM_APP + 6, 0, 0), 0);
        ASSERT_FALSE(capture.lines.empty());
        EXPECT_NE(capture.lines.back().find("handler fault"), std::string::npos);
        EXPECT_TRUE(::IsWindow(hwnd));
    }
    EXPECT_FALSE(::IsWindow(hwnd));  // the object took its window with it
}

// When the window is destroyed from outside, the object sets its handle to null instead of keeping
// a dead one.
TEST(WindowBase, AWindowDestroyedFirstLeavesTheObjectDetached) {
    TTestWindow window;
    ASSERT_TRUE(window.Create());
    ASSERT_TRUE(::DestroyWindow(window.Handle()));
    EXPECT_EQ(window.Handle(), nullptr);
}

}  // namespace
