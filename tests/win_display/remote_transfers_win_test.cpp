// The transfer facade under Wine against a loopback phone: the window thread keeps
// answering its messages while the worker moves the bytes (the Winsock
// notifications themselves reach the transport through those messages), Cancel in
// the progress dialog ends a PUT with ABORT and -1223, and a download completes.
// The dialog is a top-level window: this program runs on a display of its own
// (run-with-display.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/settings.h"
#include "app/win/remote_transfers_win.h"
#include "app/win/transfer_ids.h"
#include "win/loopback_peer_win.h"
#include "obex/result_text.h"
#include "transport/obex_transport_tcp.h"

namespace {

namespace fs = std::filesystem;
// Runs TRemoteTransfers against a TLoopbackPeer that plays a slow phone over TCP, with a hidden
// owner window whose message handling is timed. TTransfersRig connects the TOBEXClient to the peer
// and sets up settings and a temporary folder. TSlowPhone answers each packet on the peer's thread
// and stamps when the transfer's packets begin and end. TPinger posts kPing with its send tick
// every 10 ms, and TOwnerWindow's procedure records the largest delay among pings posted between
// those stamps. Each test keeps a TPinger alive only around the Upload or Download call, then
// checks results, texts and the phone's flags.
constexpr UINT kPing = WM_APP + 901;

// Settings storage that holds nothing: Read reports no stored text, and Write claims success
// without keeping anything.
class TNoSettingsFile : public TSettingsFile {
public:
    bool Read(std::string&) override { return false; }
    bool Write(const std::string&) override { return true; }
};

// Reads one whole packet. The 3-byte header comes first, and its big-endian length in bytes 1 and
// 2, which counts the header too, then becomes the target: for 0x00,0x06 it reads 3 more bytes.
// Returns false when recv reports a closed or failed socket, or when the length is below 3, and
// that ends Play's loop.
bool ReadPacket(SOCKET s, std::vector<uint8_t>& packet) {
    packet.assign(3, 0);
    size_t got = 0;
    size_t want = 3;
    while (got < want) {
        const int n = ::recv(s, reinterpret_cast<char*>(packet.data() + got), static_cast<int>(want - got), 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
        if (got == 3) {
            want = static_cast<size_t>((packet[1] << 8) | packet[2]);
            if (want < 3) return false;
            packet.resize(want);
        }
    }
    return true;
}

// Writes the packet's own size into the length field, so callers pass two zero placeholders: a
// 3-byte answer gets 0x00,0x03. The field holds sizes up to 65535, and the largest answer here is
// a 4006-byte GET piece.
bool Reply(SOCKET s, std::vector<uint8_t> packet) {
    packet[1] = static_cast<uint8_t>(packet.size() >> 8);
    packet[2] = static_cast<uint8_t>(packet.size());
    return SendAll(s, packet.data(), packet.size());
}

// A slow phone: a short pause before each answer to a PUT or GET piece; GET serves
// `download` in pieces of 4000 bytes.
struct TSlowPhone {
    std::atomic<int> putPackets{0};
    std::atomic<bool> aborted{false};
    std::atomic<bool> finalPut{false};
    // When the transfer's packets began and ended (GetTickCount; 0: not yet).
    std::atomic<DWORD> firstPacketTick{0};
    std::atomic<DWORD> lastPacketTick{0};
    std::string download;

    // compare_exchange stores the tick only while the field is still 0, so the first PUT or GET
    // piece fixes the start and later pieces leave it alone.
    void Mark() {
        DWORD none = 0;
        firstPacketTick.compare_exchange_strong(none, ::GetTickCount());
    }

    // Serves one connection until ReadPacket fails or the closing packet has been answered. served
    // counts the download bytes already sent, so successive GET requests walk through download in
    // order.
    void Play(SOCKET s) {
        std::vector<uint8_t> packet;
        size_t served = 0;
        while (ReadPacket(s, packet)) {
            switch (packet[0]) {
            case 0x80:
                Reply(s, {0xA0, 0, 0, 0x10, 0x00, 0x20, 0x00, 0xCB, 0, 0, 0, 1});
                break;
            case 0x02:
                Mark();
                ++putPackets;
                ::Sleep(5);
                Reply(s, {0x90, 0, 0});
                break;
            case 0x82:
                // The last PUT piece closes the timing window and sets finalPut; the cancel test
                // expects it never to arrive.
                lastPacketTick = ::GetTickCount();
                finalPut = true;
                Reply(s, {0xA0, 0, 0});
                break;
            case 0x83: {
                Mark();
                ::Sleep(2);
                // For example, 300000 bytes go out as 75 pieces of 4000. The 75th starts at served
                // 296000, take is 4000 and last is true, so it carries 0xA0 and header 0x49
                // instead of 0x90 and 0x48. The header length take + 3 includes its own 3 bytes,
                // so 4003 is split into 0x0F and 0xA3.
                const size_t take = std::min<size_t>(4000, download.size() - served);
                const bool last = served + take == download.size();
                std::vector<uint8_t> answer = {static_cast<uint8_t>(last ? 0xA0 : 0x90), 0, 0,
                                               static_cast<uint8_t>(last ? 0x49 : 0x48),
                                               static_cast<uint8_t>((take + 3) >> 8), static_cast<uint8_t>(take + 3)};
                answer.insert(answer.end(), download.begin() + static_cast<std::ptrdiff_t>(served),
                              download.begin() + static_cast<std::ptrdiff_t>(served + take));
                served += take;
                if (last) lastPacketTick = ::GetTickCount();
                Reply(s, answer);
                break;
            }
            // Answers the abort with success and stamps the end tick, so pings posted after Cancel
            // no longer count.
            case 0xFF:
                lastPacketTick = ::GetTickCount();
                aborted = true;
                Reply(s, {0xA0, 0, 0});
                break;
            case 0x81:
                Reply(s, {0xA0, 0, 0});
                return;
            default:
                Reply(s, {0xD1, 0, 0});
                break;
            }
        }
    }
};

// The main window stand-in: owns the dialog, answers pings and notes their delay.
struct TOwnerWindow {
    // Registers the class with its result unchecked, since the second test registers the same name
    // with the same procedure again. It then creates the window without showing it and stores this
    // in GWLP_USERDATA, so the static Proc can reach the instance.
    explicit TOwnerWindow(TSlowPhone& watched) : phone(&watched) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VantrelTransfersTestOwner";
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"Vantrel", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~TOwnerWindow() { ::DestroyWindow(hwnd); }
    // Runs on the test's thread whenever its messages are dispatched. lParam holds the tick at
    // posting, so GetTickCount() - posted is the wait: posted 1000 and handled 1040 gives 40. A
    // last tick of 0 means the packets are still flowing, so the window stays open at its end.
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) {
            auto* self = reinterpret_cast<TOwnerWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            // Only pings posted while the phone was moving the object's packets count:
            // showing and hiding the dialog is the window system's time, not ours.
            const DWORD posted = static_cast<DWORD>(lParam);
            const DWORD first = self->phone->firstPacketTick;
            const DWORD last = self->phone->lastPacketTick;
            if (first != 0 && posted >= first && (last == 0 || posted <= last)) {
                self->largestDelay = std::max(self->largestDelay, ::GetTickCount() - posted);
                ++self->pings;
            }
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // The phone's thread writes the tick fields as atomics while this procedure reads them.
    TSlowPhone* phone;
    HWND hwnd = nullptr;
    DWORD largestDelay = 0;
    int pings = 0;
};

struct TTransfersRig {
    // The download bytes follow i * 13 % 251 (byte 20 is 260 % 251 = 9), so a piece served twice
    // or out of order changes the file and fails the comparison. The transport is built around the
    // client and handed to it. A raw pointer is kept to set the peer's address and connect after
    // ownership has moved, and then the OBEX connection is opened. The folder name carries the
    // process id.
    TTransfersRig() {
        phone.download = std::string(300000, '\0');
        for (size_t i = 0; i < phone.download.size(); ++i) phone.download[i] = static_cast<char>(i * 13 % 251);
        peer.Serve([this](SOCKET s) { phone.Play(s); });
        auto transport = std::make_unique<TOBEXTransportTCP>(&client);
        TOBEXTransportTCP* tcp = transport.get();
        EXPECT_EQ(0, client.SetTransport(std::move(transport)));
        EXPECT_EQ(0, tcp->SetAddress(peer.Address()));
        EXPECT_EQ(0, tcp->Connect());
        EXPECT_EQ(0xA0, client.Connect(0x2000, ""));
        settings.LoadSettings();
        folder = fs::temp_directory_path() / ("vantrel-transfers-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(folder);
    }
    ~TTransfersRig() {
        // remove_all with an error_code reports failure there instead of throwing from the
        // destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Declaration order is construction order. The Winsock session comes first and goes last. The
    // phone precedes the peer, whose callback uses it, so the peer is destroyed first. file
    // precedes settings, which holds it, and owner follows phone, whose address it keeps.
    TWinsockSession winsock;
    TSlowPhone phone;
    TLoopbackPeer peer;
    TOBEXClient client;
    TNoSettingsFile file;
    TSettings settings{file};
    TOwnerWindow owner{phone};
    std::vector<std::u16string> texts;
    std::vector<OBEXResult> results;
    fs::path folder;
};

// Posts pings to the owner every 10 ms while alive.
struct TPinger {
    // stop_ is declared before thread_, so it is initialized before the thread starts reading it.
    explicit TPinger(HWND target) : thread_([this, target] {
        while (!stop_) {
            ::PostMessageW(target, kPing, 0, static_cast<LPARAM>(::GetTickCount()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }) {}
    // Stops and joins, so pings end as soon as the scope around the transfer call closes.
    ~TPinger() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The user thread waits for 30 PUT pieces, then posts a Cancel click to the dialog as a press
// would. done lets it stop waiting if Upload returns first.
TEST(RemoteTransfersWin, CancelInTheDialogAbortsAPutWhileTheWindowKeepsAnswering) {
    TTransfersRig rig;
    const fs::path big = rig.folder / "big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(2 * 1024 * 1024, 'x');
    }
    TRemoteTransfers transfers(rig.owner.hwnd, rig.client, rig.settings,
                               [&](const std::u16string& text) { rig.texts.push_back(text); },
                               [&](OBEXResult result) { rig.results.push_back(result); });
    HWND dialog = transfers.ProgressDialog().Handle();
    ASSERT_NE(nullptr, dialog);
    // Cancel pressed in the dialog once the PUT is well under way.
    std::atomic<bool> done{false};
    std::thread user([&] {
        while (!done && rig.phone.putPackets < 30) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
    });
    int copied = -2;
    {
        TPinger pinger(rig.owner.hwnd);
        copied = transfers.Upload({big.u16string()}, rig.folder.u16string());
    }
    done = true;
    user.join();
    // No file counts as copied. The last result is the cancellation, the phone saw the abort but
    // no final piece, and the last status text is the PUT line for the file.
    EXPECT_EQ(0, copied);
    ASSERT_FALSE(rig.results.empty());
    EXPECT_EQ(OBEXResult_Cancelled, rig.results.back());
    EXPECT_EQ("cancelled", ResultLogText(rig.results.back()));
    EXPECT_TRUE(rig.phone.aborted.load());
    EXPECT_FALSE(rig.phone.finalPut.load());
    EXPECT_GE(rig.phone.putPackets.load(), 30);
    EXPECT_EQ(u"PUT file big.bin...", rig.texts.back());
    EXPECT_FALSE(::IsWindowVisible(dialog));
    // The pings were answered throughout; the bound only catches a freeze.
    EXPECT_GE(rig.owner.pings, 10);
    EXPECT_LT(rig.owner.largestDelay, 500u);
    EXPECT_FALSE(transfers.IsBusy());
    rig.client.Disconnect();
}

TEST(RemoteTransfersWin, ADownloadRunsOnTheWorkerToTheEnd) {
    TTransfersRig rig;
    TRemoteTransfers transfers(rig.owner.hwnd, rig.client, rig.settings,
                               [&](const std::u16string& text) { rig.texts.push_back(text); },
                               [&](OBEXResult result) { rig.results.push_back(result); });
    // Describes the remote file as a listing entry, with the size the phone serves.
    TFolderListItem item;
    item.Kind = fikFile;
    item.Name = u"photo.jpg";
    item.Size = static_cast<int32_t>(rig.phone.download.size());
    // The window's own message loop is not running: only the pump can move the
    // socket notifications along.
    int copied = -2;
    {
        TPinger pinger(rig.owner.hwnd);
        copied = transfers.Download({item}, rig.folder.u16string());
    }
    // One file is copied, its bytes equal the phone's pattern, and a single 0xA0 result covers the
    // whole transfer.
    EXPECT_EQ(1, copied);
    std::ifstream in(rig.folder / "photo.jpg", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == rig.phone.download);
    EXPECT_EQ((std::vector<OBEXResult>{0xA0}), rig.results);
    EXPECT_LT(rig.owner.largestDelay, 500u);
    EXPECT_FALSE(transfers.IsBusy());
    rig.client.Disconnect();
}

}  // namespace
