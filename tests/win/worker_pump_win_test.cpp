// The window thread's pump around the transfer worker: messages keep flowing while
// the worker runs, the completion event wakes the wait at once, and a WM_QUIT taken
// meanwhile is handed back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/win/worker_pump_win.h"
#include "obex/obex_client.h"

namespace {

constexpr UINT kPing = WM_APP + 900;

// A message-only window that notes how long each posted ping waited in the queue.
struct TPingWindow {
    TPingWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VantrelPumpTestWindow";
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TPingWindow() { ::DestroyWindow(hwnd); }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) {
            auto* self = reinterpret_cast<TPingWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            const DWORD waited = ::GetTickCount() - static_cast<DWORD>(lParam);
            self->largestDelay = std::max(self->largestDelay, waited);
            ++self->handled;
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND hwnd = nullptr;
    DWORD largestDelay = 0;
    int handled = 0;
};

TEST(WorkerPumpWin, TheWindowThreadAnswersWhileTheWorkerRuns) {
    TOBEXClient client;
    TOBEXConnThread worker(client);
    TWorkerPumpWin pump(worker);
    TPingWindow window;
    std::atomic<bool> working{true};
    std::atomic<int> posted{0};
    std::thread poster([&] {
        while (working) {
            ::PostMessageW(window.hwnd, kPing, 0, static_cast<LPARAM>(::GetTickCount()));
            ++posted;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const OBEXResult result = pump.RunTask([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return OBEXResult(0xA0);
    });
    working = false;
    poster.join();
    EXPECT_EQ(0xA0, result);
    // Pings were handled during the run, not after it; the bound only catches a freeze.
    EXPECT_GE(window.handled, 10);
    EXPECT_LT(window.largestDelay, 500u);
}

TEST(WorkerPumpWin, CompletionWakesTheWaitAtOnce) {
    TOBEXClient client;
    TOBEXConnThread worker(client);
    TWorkerPumpWin pump(worker, 1000);
    // With no message arriving, only the completion event can end the wait before its
    // guard time-out of a second.
    std::vector<DWORD> spans;
    for (int i = 0; i < 5; ++i) {
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(0xA0, pump.RunTask([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return OBEXResult(0xA0);
        }));
        spans.push_back(::GetTickCount() - start);
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_LT(spans[2], 150u);
}

TEST(WorkerPumpWin, AQuitTakenDuringTheRunIsPostedAgain) {
    TOBEXClient client;
    TOBEXConnThread worker(client);
    TWorkerPumpWin pump(worker);
    const DWORD windowThread = ::GetCurrentThreadId();
    EXPECT_EQ(0xA0, pump.RunTask([windowThread] {
        ::PostThreadMessageW(windowThread, WM_QUIT, 7, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return OBEXResult(0xA0);
    }));
    MSG message;
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(7u, message.wParam);
}

}  // namespace
