// The window thread during a large Get through the transfer facade: a thread posts a
// timestamped message to the main window every 5 ms and the window notes how long
// each waited in the queue, while TRemoteTransfers downloads the object on its
// worker. Then the same object is fetched with the client on the calling thread, as
// vantrel-cli does, for the ratio. Run by bench/transfer_window.sh under Wine.
//   transfer_window_bench HOST:PORT NAME LOCAL-FOLDER
#include "ui/win32_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/win/remote_transfers_win.h"
#include "common/local_folder.h"
#include "transport/obex_transport_tcp.h"

namespace {

constexpr UINT kPing = WM_APP + 902;

struct TWindow {
    TWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VantrelBenchWindow";
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Vantrel", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        if (hwnd == nullptr)   // no display: a message-only window still takes the pings
            hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                     nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) {
            auto* self = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            // Only pings posted during a facade run: those queued while the engine ran
            // on this thread itself are not the facade's delay.
            const DWORD posted = static_cast<DWORD>(lParam);
            if (self->measuring && posted - self->since < 0x80000000u)
                self->delays.push_back(::GetTickCount() - posted);
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    HWND hwnd = nullptr;
    bool measuring = false;
    DWORD since = 0;
    std::vector<DWORD> delays;
};

class TNoSettingsFile : public TSettingsFile {
public:
    bool Read(std::string&) override { return false; }
    bool Write(const std::string&) override { return true; }
};

bool Open(TOBEXClient& client, const std::string& address) {
    auto transport = std::make_unique<TOBEXTransportTCP>(&client);
    TOBEXTransportTCP* tcp = transport.get();
    if (client.SetTransport(std::move(transport)) != 0 || tcp->SetAddress(address) != 0 || tcp->Connect() != 0)
        return false;
    return client.Connect(0x8000, "") == 0xA0;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: transfer_window_bench HOST:PORT NAME LOCAL-FOLDER\n");
        return 2;
    }
    const std::wstring wideAddress = argv[1];
    const std::string address(wideAddress.begin(), wideAddress.end());
    const std::wstring wideName = argv[2];
    const std::u16string name(wideName.begin(), wideName.end());
    const std::wstring wideFolder = argv[3];
    const std::u16string folder(wideFolder.begin(), wideFolder.end());
    WSADATA winsock;
    ::WSAStartup(MAKEWORD(2, 2), &winsock);

    TWindow window;
    TOBEXClient client;
    if (!Open(client, address)) {
        std::fprintf(stderr, "bench: cannot connect to %s\n", address.c_str());
        return 1;
    }
    TNoSettingsFile file;
    TSettings settings(file);
    settings.LoadSettings();
    OBEXResult lastResult = 0;
    TRemoteTransfers transfers(window.hwnd, client, settings, [](const std::u16string&) {},
                               [&](OBEXResult result) { lastResult = result; });

    TFolderListItem item;
    item.Kind = fikFile;
    item.Name = name;
    std::atomic<bool> stop{false};
    std::thread pinger([&] {
        while (!stop) {
            ::PostMessageW(window.hwnd, kPing, 0, static_cast<LPARAM>(::GetTickCount()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The machine is shared: the three ways take turns in every round and the best
    // round of each counts.
    constexpr int kRounds = 3;
    double workerSeconds = 1e9, bareWorkerSeconds = 1e9, directSeconds = 1e9;
    int copied = 0;
    uint64_t dispatched = 0;
    OBEXResult bareResult = 0, directResult = 0;
    LARGE_INTEGER start, end;
    for (int round = 0; round < kRounds; ++round) {
        // Through the facade: the worker, the pump and the progress dialog.
        window.measuring = true;
        window.since = ::GetTickCount();
        const uint64_t dispatchedBefore = transfers.Pump().Dispatched();
        ::QueryPerformanceCounter(&start);
        copied = transfers.Download({item}, folder);
        ::QueryPerformanceCounter(&end);
        dispatched = std::max(dispatched, transfers.Pump().Dispatched() - dispatchedBefore);
        window.measuring = false;
        workerSeconds = std::min(workerSeconds, Seconds(start, end));

        // The worker and the pump alone, without the dialog: what the dialog costs.
        {
            TOBEXConnThread worker(client);
            TWorkerPumpWin pump(worker);
            const std::u16string bare = folder + u"\\worker-" + name;
            ::QueryPerformanceCounter(&start);
            bareResult = pump.Run(TOBEXConnRequest::Get(name, bare, nullptr));
            ::QueryPerformanceCounter(&end);
            bareWorkerSeconds = std::min(bareWorkerSeconds, Seconds(start, end));
        }

        // The same object on the calling thread, as the command-line client fetches it.
        const std::u16string direct = folder + u"\\direct-" + name;
        ::QueryPerformanceCounter(&start);
        directResult = client.GetToFile(name, direct, nullptr, nullptr);
        ::QueryPerformanceCounter(&end);
        directSeconds = std::min(directSeconds, Seconds(start, end));
    }
    // The same file the other way: a Put through the facade, as the Put button runs it.
    const std::u16string putSource = folder + u"\\put-" + name;
    const std::wstring wideSource(putSource.begin(), putSource.end());
    const std::wstring wideFetched = wideFolder + L"\\" + wideName;
    double putSeconds = 1e9;
    int sent = 0;
    if (::CopyFileW(wideFetched.c_str(), wideSource.c_str(), FALSE)) {
        for (int round = 0; round < kRounds; ++round) {
            ::QueryPerformanceCounter(&start);
            sent = transfers.Upload({putSource}, folder);
            ::QueryPerformanceCounter(&end);
            putSeconds = std::min(putSeconds, Seconds(start, end));
        }
    }
    stop = true;
    pinger.join();
    client.Disconnect();
    // How long the window system takes to show and to hide the dialog.
    DWORD showMs = 0, hideMs = 0;
    for (int round = 0; round < 3; ++round) {
        const DWORD t0 = ::GetTickCount();
        transfers.ProgressDialog().Show();
        const DWORD t1 = ::GetTickCount();
        transfers.ProgressDialog().Hide();
        const DWORD t2 = ::GetTickCount();
        showMs = std::max(showMs, t1 - t0);
        hideMs = std::max(hideMs, t2 - t1);
    }

    TLocalEntry info;
    const double megabytes =
        LocalPathInfo(JoinLocalPath(folder, name), &info) == TLocalPathKind::File ? info.Size / 1048576.0 : 0;
    std::vector<DWORD> delays = window.delays;
    std::sort(delays.begin(), delays.end());
    const DWORD largest = delays.empty() ? 0 : delays.back();
    const DWORD p99 = delays.empty() ? 0 : delays[delays.size() * 99 / 100];
    std::printf("best of %d rounds\n", kRounds);
    std::printf("worker get: %d object(s), result 0x%X, %.1f MB in %.3f s (%.1f MB/s)\n", copied,
                static_cast<unsigned>(lastResult), megabytes, workerSeconds, megabytes / workerSeconds);
    std::printf("window thread: %zu pings answered, largest delay %lu ms, 99th percentile %lu ms\n", delays.size(),
                static_cast<unsigned long>(largest), static_cast<unsigned long>(p99));
    std::printf("the window thread dispatched up to %llu messages during one facade run\n",
                static_cast<unsigned long long>(dispatched));
    std::printf("showing the dialog takes up to %lu ms, hiding it up to %lu ms\n", static_cast<unsigned long>(showMs),
                static_cast<unsigned long>(hideMs));
    std::printf("worker and pump without the dialog: result 0x%X, %.3f s (%.1f MB/s)\n",
                static_cast<unsigned>(bareResult), bareWorkerSeconds, megabytes / bareWorkerSeconds);
    std::printf("direct get (the engine as vantrel-cli runs it): result 0x%X, %.3f s (%.1f MB/s)\n",
                static_cast<unsigned>(directResult), directSeconds, megabytes / directSeconds);
    std::printf("worker vs direct: %.2fx; worker and pump alone vs direct: %.2fx\n", directSeconds / workerSeconds,
                directSeconds / bareWorkerSeconds);
    std::printf("worker put: %d object(s), result 0x%X, %.3f s (%.1f MB/s)\n", sent, static_cast<unsigned>(lastResult),
                putSeconds, megabytes / putSeconds);
    ::WSACleanup();
    return copied == 1 && directResult == 0xA0 ? 0 : 1;
}
