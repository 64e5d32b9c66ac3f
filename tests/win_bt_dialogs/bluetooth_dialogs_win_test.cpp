// The Bluetooth dialogs and the connection manager's Microsoft Bluetooth half on a
// real display under Wine. The Microsoft stack is the product's, loading the
// bthprops.cpl stand-in from the system folder; its Winsock table is the test one
// that serves the Bluetooth family from the simulated radio (Wine has no Bluetooth
// sockets), and the phones' services lead to phonesim (run-bt-dialog-tests.sh).
// Each modal dialog runs on the test's thread while a driver thread finds it,
// types, presses and reads, as a person would. With VANTREL_BT_SHOTS set to a
// folder, a screenshot of each dialog is saved there.
#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "app/win/bluetooth_dialogs_win.h"
#include "app/win/bluetooth_ids.h"
#include "app/win/connection_ids.h"
#include "app/win/form_connection_win.h"
#include "bluetooth/bluetooth_names.h"
#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "obex/obex_client.h"
#include "radiosim/simulated_radio.h"
#include "support/bluetooth_stack_support.h"
#include "ui/handles.h"
#include "win/radio_standin_win.h"
#include "win/screen_shot_win.h"
#include "winsock/winsock_bth_standin.h"

namespace {

using namespace link_test;

constexpr TBluetoothAddress kLate = 0x00E0030A0B0Cull;
// Default wait in milliseconds for WaitForWindow and WaitUntil: 20000 ms, ten times the 2000 ms
// delay of the slowest stack used below, so a passing step never comes near it.
constexpr DWORD kPatience = 20000;

// ---- finding and driving windows from the driver thread

struct TWindowSearch {
    // Matched exactly, case and all, against the window's caption as GetWindowTextW returns it (at
    // most 255 characters).
    const wchar_t* caption;
    // Tells apart windows that share a caption: the connection manager and the address entry are
    // both titled "Connect" and differ only in IDC_CONN_DEVICES versus IDC_BT_ADDRESS_TEXT.
    int childId;   // 0: any
    // Stays nullptr until MatchWindow stores the first match.
    HWND found;
};

// EnumThreadWindows callback: returning TRUE moves on to the next window, FALSE stops at the first
// match. Hidden windows are skipped, so a dialog that is only hidden, like the inquiry window
// after Stop, is not found again.
BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TWindowSearch*>(data);
    if (!::IsWindowVisible(window)) return TRUE;
    wchar_t caption[256] = {};
    ::GetWindowTextW(window, caption, 256);
    if (std::wstring(caption) != search->caption) return TRUE;
    if (search->childId != 0 && !::GetDlgItem(window, search->childId)) return TRUE;
    search->found = window;
    return FALSE;
}

// Id of the thread that runs the modal dialogs. SetUp sets it, and the driver threads enumerate
// and cancel that thread's windows, so RunDriven must be called from this same thread.
DWORD gTestThread = 0;

// The visible top-level window of the test's thread with that caption (and child).
HWND WaitForWindow(const wchar_t* caption, int childId = 0, DWORD patience = kPatience) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < patience) {
        TWindowSearch search{caption, childId, nullptr};
        ::EnumThreadWindows(gTestThread, &MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        ::Sleep(20);
    }
    return nullptr;
}

// WM_GETTEXT is sent, not posted, so from the driver thread it waits for the dialog's thread to
// answer. Text past 1023 characters is cut off, and a failed send leaves the zeroed buffer.
std::wstring Text(HWND window) {
    wchar_t text[1024] = {};
    ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}
std::wstring ItemText(HWND dialog, int id) { return Text(::GetDlgItem(dialog, id)); }

// Checks the condition once more after the time runs out, so one that turns true on the last poll
// still counts.
bool WaitUntil(const std::function<bool()>& condition, DWORD patience = kPatience) {
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < patience) {
        if (condition()) return true;
        ::Sleep(20);
    }
    return condition();
}

// Posted so the driver is not held while the dialog handles the click, which may open a nested
// modal window or end the dialog. The WM_COMMAND goes straight to the dialog whether or not the
// button is enabled, so tests check Enabled on their own.
void Press(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}
// WM_SETTEXT sets the edit's text directly. An edit's EM_LIMITTEXT bound limits only what the user
// types, so this can put in longer text, such as the 17-character PIN.
void Type(HWND dialog, int id, const wchar_t* text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}
bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

// A window that answers within half a second is not frozen.
bool Answers(HWND window) {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
}

// Reads `columns` cells from each row. The LVITEMW and its buffer live in this process, so a list
// owned by the test's thread can fill them. A cell is cut at 511 characters.
std::vector<std::vector<std::wstring>> ListRows(HWND list, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        for (int column = 0; column < columns; ++column) {
            wchar_t cell[512] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = cell;
            item.cchTextMax = 512;
            ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            cells.emplace_back(cell);
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

// Takes no picture unless the environment variable names a folder and a window was found. The
// window is repainted and given 300 ms before its screen rectangle is saved as
// <folder>\<name>.bmp.
void SaveShot(const std::wstring& name, HWND window) {
    wchar_t folder[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"VANTREL_BT_SHOTS", folder, MAX_PATH) == 0 || !window) return;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(300);
    RECT box{};
    ::GetWindowRect(window, &box);
    SaveScreenArea(std::wstring(folder) + L"\\" + name + L".bmp", box);
}

// Posts IDCANCEL to every visible top-level window of the test's thread and returns TRUE so
// enumeration goes on. A nested dialog and its owner can therefore close over successive rounds.
BOOL CALLBACK CancelVisible(HWND window, LPARAM) {
    if (::IsWindowVisible(window)) ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

// Runs `modal` on this thread while `driver` works the dialog from its own. A driver
// that stopped early (a failed step) leaves its dialog open: what is left is
// cancelled, so a failure ends the test instead of hanging it.
template <typename Modal>
INT_PTR RunDriven(Modal&& modal, const std::function<void()>& driver) {
    // Set only after `modal` returns, which ends the worker's cancel loop.
    std::atomic<bool> done{false};
    // After the driver returns, the worker keeps cancelling for at most 150 rounds of 200 ms, that
    // is 30 s, as long as the modal call is still running. A driver that failed an ASSERT returns
    // from its lambda early and is cleaned up this way.
    std::thread worker([&] {
        driver();
        for (int i = 0; i < 150 && !done; ++i) {
            ::Sleep(200);
            if (!done) ::EnumThreadWindows(gTestThread, &CancelVisible, 0);
        }
    });
    // Runs the dialog's own message loop here. Because of that, the driver's sent messages
    // (WM_GETTEXT, LVM_GETITEMCOUNT) get answered while the dialog is up.
    const INT_PTR result = modal();
    done = true;
    // The driver lambdas capture the test's locals by reference, so the worker must finish before
    // they go out of scope.
    worker.join();
    return result;
}

// A stack that takes its time: every call goes to `inner`, the service query and
// the pairing after `delay` milliseconds, as a phone far away or a user slow at
// its keypad would.
class TSlowStack final : public TBluetoothStack {
public:
    // `inner` is only referenced, so it must outlive this wrapper. `delay` is in milliseconds and
    // is applied to each service query and each pairing.
    TSlowStack(TBluetoothStack& inner, DWORD delay) : inner_(inner), delay_(delay) {}
    TOBEXMedium Medium() const override { return inner_.Medium(); }
    bool Available() override { return inner_.Available(); }
    bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) override { return inner_.GetLocalRadioInfo(radio); }
    bool GetStackVersion(TBluetoothVersion& version) override { return inner_.GetStackVersion(version); }
    bool StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) override {
        return inner_.StartDeviceSearch(devices, inquiry, notifier);
    }
    bool StopDeviceSearch() override { return inner_.StopDeviceSearch(); }
    bool DeviceSearchActive() override { return inner_.DeviceSearchActive(); }
    int32_t DeviceSearchError() override { return inner_.DeviceSearchError(); }
    // The sleep runs on the calling thread. A dialog that answers during this call is therefore
    // doing the query off its UI thread.
    int32_t QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                const TGuid* serviceClass) override {
        ::Sleep(delay_);
        return inner_.QueryDeviceServices(address, services, serviceClass);
    }
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner* client) override {
        return inner_.CreateTransport(client);
    }

protected:
    // The delay comes before the inner stack's PairDevice, so the bond is made only after the
    // pause. During that pause the pairing dialog shows its "Pairing ..." state.
    OBEXResult Authenticate(TBluetoothAddress address, const std::u16string& pin) override {
        ::Sleep(delay_);
        return inner_.PairDevice(address, pin);
    }

private:
    TBluetoothStack& inner_;
    DWORD delay_;
};

class MemorySettingsFile final : public TSettingsFile {
public:
    // Read reports failure, so LoadSettings finds nothing stored. Write claims success without
    // keeping anything, so no test sees another's settings.
    bool Read(std::string&) override { return false; }
    bool Write(const std::string&) override { return true; }
};

class BluetoothDialogs : public ::testing::Test {
protected:
    // Runs once for the suite before any test. The common-controls setup registers the list-view
    // class used by the service and device lists.
    static void SetUpTestSuite() {
        PlaceBthpropsStandIn("run-bt-dialog-tests.sh");
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&controls);
    }

    // Each test gets a fresh radio world from World(). Pairings and link-key changes made by one
    // test therefore never reach the next.
    void SetUp() override {
        gTestThread = ::GetCurrentThreadId();
        instance_ = ::GetModuleHandleW(nullptr);
        MakeStack(World());
    }

    // The radio description has three phones. The first is remembered and paired, has PIN 1234 and
    // offers services on channels 9 and 10. The second is not remembered and has PIN 0000. The
    // third is remembered but out of range. `extraPhones` is appended as more [Phone] sections.
    // All services point at one local port taken from VANTREL_BTMS_PHONE_PORT.
    std::string World(const std::string& extraPhones = "") {
        const std::string endpoint = "127.0.0.1:" + Env("VANTREL_BTMS_PHONE_PORT");
        return "[Radio]\nAddress=00:1a:7d:da:71:13\nName=VANTREL-PC\nClassOfDevice=0x3e010c\nReady=1\n\n"
               "[Phone]\nAddress=00:12:37:01:aa:01\nName=Nokia N95\nClassOfDevice=0x5a020c\nRemembered=1\n"
               "Paired=1\nLinkKey=first-bond\nPin=1234\n"
               "Service=1105;9;" + endpoint + ";OBEX Object Push\n"
               "Service=1106;10;" + endpoint + ";OBEX File Transfer\n\n"
               "[Phone]\nAddress=00:16:b8:02:02:02\nName=W810i\nClassOfDevice=0x5a0204\nPin=0000\n"
               "Service=1105;6;" + endpoint + ";OBEX Object Push\n\n"
               "[Phone]\nAddress=00:1c:9a:03:03:03\nName=Far away\nClassOfDevice=0x5a0204\nInRange=0\n"
               "Remembered=1\n\n" + extraPhones;
    }

    // `stacks_` is emptied first, so the old stack is gone before the radio and Winsock table it
    // was built on are replaced. On a failed open the ASSERT returns early and leaves `stacks_`
    // empty and `stack_` null.
    void MakeStack(const std::string& world) {
        stacks_.reset();
        stack_ = nullptr;
        std::string error;
        radio_ = OpenRadioWorld("bt-dialogs-radio.ini", world, worldPath_, error);
        ASSERT_TRUE(radio_) << error;
        winsock_ = RadioWinsockFunctions(radio_);
        // The Winsock table is the one just built from this radio, so the BTMS stack's sockets
        // reach the simulated phones.
        auto stack = std::make_unique<TBluetoothStackBTMS>(winsock_, [] { return true; });
        stack_ = stack.get();
        stacks_ = std::make_unique<TBluetoothStacks>();
        stacks_->Add(std::move(stack));
    }

    // The simulated radio's own stack under the Microsoft medium: its inquiry takes
    // the phones' answer times (the Winsock stand-in answers at once), and the
    // manager sees only the stack interface.
    void UseSimulatedStack() {
        // Drops the BTMS stack. `stack_` is cleared because it pointed into the old `stacks_`, so
        // tests that call this must reach the stack only through `stacks_`.
        stacks_ = std::make_unique<TBluetoothStacks>();
        stack_ = nullptr;
        stacks_->Add(std::make_unique<TSimulatedRadioStack>(radio_, OBEXMedium_BTMS));
    }

    // Reads the radio's current state, so it shows the bond made by a pairing that just ended. An
    // unknown address gives a default-constructed phone.
    TRadioPhone Phone(TBluetoothAddress address) {
        for (const TRadioPhone& phone : radio_->Snapshot().phones) {
            if (phone.address == address) return phone;
        }
        return TRadioPhone{};
    }

    // The executable's own module, passed to every dialog's Show.
    HINSTANCE instance_ = nullptr;
    std::string worldPath_;
    std::shared_ptr<TSimulatedRadio> radio_;
    TWinsockFunctions winsock_;
    // Not owned: points into `stacks_`, and is valid only while that list holds the BTMS stack
    // made by MakeStack.
    TBluetoothStackBTMS* stack_ = nullptr;
    std::unique_ptr<TBluetoothStacks> stacks_;
};

// ---- pairing

TEST_F(BluetoothDialogs, PairingWithTheRightPinMakesANewBond) {
    // The first phone starts with link key "first-bond". A changed key after OK shows that a new
    // pairing reached the radio.
    const std::string before = Phone(kNokia).linkKey;
    TFormPairDevice pairing(stacks_->For(OBEXMedium_BTMS), kNokia, u"Nokia N95");
    const INT_PTR result = RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(ItemText(dialog, IDC_BT_PAIR_NAME), L"Nokia N95");
        // OK is checked as disabled before any typing, then awaited as enabled after the PIN is
        // set, so the dialog enables it on PIN text.
        EXPECT_FALSE(Enabled(dialog, IDOK));   // no PIN yet
        Type(dialog, IDC_BT_PAIR_PIN, L"1234");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }));
        SaveShot(L"bt-pair", dialog);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_NE(Phone(kNokia).linkKey, before);
    EXPECT_TRUE(Phone(kNokia).paired);
}

TEST_F(BluetoothDialogs, WrongPinFailsAndKeepsTheDialogAndTheOldBond) {
    const std::string before = Phone(kNokia).linkKey;
    TFormPairDevice pairing(stacks_->For(OBEXMedium_BTMS), kNokia, u"Nokia N95");
    std::wstring status;
    // `status` is copied out inside the driver and checked only after RunDriven has joined the
    // worker.
    const INT_PTR result = RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
        ASSERT_TRUE(dialog);
        // 9999 is not the first phone's PIN (1234), so the radio refuses the bond.
        Type(dialog, IDC_BT_PAIR_PIN, L"9999");
        Press(dialog, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_PAIR_STATUS).find(L"Pairing failed") == 0; }));
        status = ItemText(dialog, IDC_BT_PAIR_STATUS);
        EXPECT_TRUE(::IsWindowVisible(dialog));
        EXPECT_TRUE(Enabled(dialog, IDOK));   // another try is possible
        SaveShot(L"bt-pair-failed", dialog);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The failure says why on its second line.
    EXPECT_NE(status.find(L"\r\n"), std::wstring::npos) << std::string(status.begin(), status.end());
    EXPECT_EQ(Phone(kNokia).linkKey, before);
}

TEST_F(BluetoothDialogs, PairingCancelledOnThePhoneOrTooLongAPinFails) {
    // Update's result is compared with an empty string. Any other text fails the test and is
    // printed. Only the second phone is set to cancel; the flag is written false on every other
    // phone.
    ASSERT_EQ(radio_->Update([](TRadioDescription& world) {
        for (TRadioPhone& phone : world.phones) phone.cancelPairing = phone.address == kSonyEricsson;
    }), "");
    struct Case { TBluetoothAddress address; const wchar_t* pin; };
    // The phone cancels; a PIN of 17 characters (set, not typed: the edit takes 16) never reaches the radio.
    for (const Case& c : {Case{kSonyEricsson, L"0000"}, Case{kNokia, L"12345678901234567"}}) {
        const std::string before = Phone(c.address).linkKey;
        // The name is empty on purpose, so the dialog labels the phone by its address in
        // parentheses, as the Properties dialog shows it.
        TFormPairDevice pairing(stacks_->For(OBEXMedium_BTMS), c.address, u"");
        const INT_PTR result = RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
            HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
            ASSERT_TRUE(dialog);
            // Without a name the address stands in.
            EXPECT_EQ(ItemText(dialog, IDC_BT_PAIR_NAME)[0], L'(');
            Type(dialog, IDC_BT_PAIR_PIN, c.pin);
            Press(dialog, IDOK);
            EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_PAIR_STATUS).find(L"Pairing failed") == 0; }));
            Press(dialog, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        // The bond is unchanged in both cases: the phone's own refusal, and a 17-character PIN
        // refused before pairing.
        EXPECT_EQ(Phone(c.address).linkKey, before);
    }
}

TEST_F(BluetoothDialogs, PairingThroughAMediumWithoutAStackIsAFailure) {
    // Only a BTMS stack was added to `stacks_`, so this medium has no stack behind it. The dialog
    // still opens and reports the failure in its status.
    TFormPairDevice pairing(stacks_->For(OBEXMedium_BTUnknown), kNokia, u"Nokia N95");
    const INT_PTR result = RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
        ASSERT_TRUE(dialog);
        Type(dialog, IDC_BT_PAIR_PIN, L"1234");
        Press(dialog, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_PAIR_STATUS).find(L"Pairing failed") == 0; }));
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(BluetoothDialogs, GenerateFillsDigitsOfTheAskedLength) {
    // Each length gets a dialog of its own, built with that PIN length.
    for (const int length : {4, 16}) {
        TFormPairDevice pairing(stacks_->For(OBEXMedium_BTMS), kNokia, u"Nokia N95", length);
        std::vector<std::wstring> pins;
        RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
            HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
            ASSERT_TRUE(dialog);
            for (int i = 0; i < 3; ++i) {
                // Clearing the field first lets the wait below see the newly generated PIN rather
                // than the previous one.
                Type(dialog, IDC_BT_PAIR_PIN, L"");
                Press(dialog, IDC_BT_PAIR_GENERATE);
                EXPECT_TRUE(WaitUntil([&] { return !ItemText(dialog, IDC_BT_PAIR_PIN).empty(); }));
                pins.push_back(ItemText(dialog, IDC_BT_PAIR_PIN));
                EXPECT_TRUE(Enabled(dialog, IDOK));
            }
            if (length == 16) SaveShot(L"bt-pair-generated", dialog);
            Press(dialog, IDCANCEL);
        });
        ASSERT_EQ(pins.size(), 3u);
        for (const std::wstring& pin : pins) {
            EXPECT_EQ(pin.size(), static_cast<size_t>(length));
            EXPECT_EQ(pin.find_first_not_of(L"0123456789"), std::wstring::npos);
        }
        // Three 16-digit PINs from a real random source do not repeat.
        if (length == 16) {
            EXPECT_TRUE(pins[0] != pins[1] && pins[1] != pins[2]);
        }
    }
}

// ---- the typed address

TEST_F(BluetoothDialogs, AddressEntryRefusesAnythingButTwelveHexDigits) {
    TFormBluetoothAddress entry;
    const INT_PTR result = RunDriven([&] { return entry.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_BT_ADDRESS_TEXT);
        ASSERT_TRUE(dialog);
        // "00:12:37:01:" is 12 characters but has colons. The next two have 11 hex digits, and 12
        // with a 'g'. The last is empty. Each must leave the dialog open.
        for (const wchar_t* bad : {L"00:12:37:01:", L"00123701aa0", L"00123701aa0g", L""}) {
            // Clearing the status first means the wait sees a fresh message for each bad input,
            // not the last one.
            Type(dialog, IDC_BT_ADDRESS_STATUS, L"");
            Type(dialog, IDC_BT_ADDRESS_TEXT, bad);
            Press(dialog, IDOK);
            EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_ADDRESS_STATUS) == L"Invalid bluetooth address"; }))
                << std::string(bad, bad + wcslen(bad));
            EXPECT_TRUE(::IsWindowVisible(dialog));
        }
        SaveShot(L"bt-address-refused", dialog);
        // Mixed case is accepted. Address() parses to the first phone's address, and Text() keeps
        // the input exactly as typed.
        Type(dialog, IDC_BT_ADDRESS_TEXT, L"00123701aA01");
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(entry.Address(), kNokia);
    EXPECT_EQ(entry.Text(), u"00123701aA01");
}

TEST_F(BluetoothDialogs, AddressEntryTakesTwelveCharactersAtMostAndEscapeCloses) {
    TFormBluetoothAddress entry;
    const INT_PTR result = RunDriven([&] { return entry.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_BT_ADDRESS_TEXT);
        ASSERT_TRUE(dialog);
        HWND edit = ::GetDlgItem(dialog, IDC_BT_ADDRESS_TEXT);
        // The edit lets a user type at most 12 characters, the count of hex digits in an address
        // without separators.
        EXPECT_EQ(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 12);
        ::PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(result, IDCANCEL);
}

// ---- properties

TEST_F(BluetoothDialogs, PropertiesListTheServicesFoundOnAWorkerThread) {
    // `stack_` is used directly, bypassing the stack list.
    TFormDeviceProperties properties(*stack_, u"Nokia N95", 0x5a020c, kNokia, nullptr);
    std::vector<std::vector<std::wstring>> rows;
    bool answered = false;
    RunDriven([&] { return properties.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Device Properties", IDC_BT_PROPS_SERVICES);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(ItemText(dialog, IDC_BT_PROPS_NAME), L"Nokia N95");
        EXPECT_EQ(ItemText(dialog, IDC_BT_PROPS_TYPE), L"Smart Phone");
        EXPECT_EQ(ItemText(dialog, IDC_BT_PROPS_ADDRESS), L"(00:12:37:01:aa:01)");
        HWND list = ::GetDlgItem(dialog, IDC_BT_PROPS_SERVICES);
        // The list is empty when the dialog opens; the query runs only on Search.
        EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);   // empty until asked
        Press(dialog, IDC_BT_PROPS_SEARCH);
        // Measured right after Search is posted: a reply within 500 ms shows the query does not
        // block the dialog's thread.
        answered = Answers(dialog);
        EXPECT_TRUE(WaitUntil([&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0; }));
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDC_BT_PROPS_SEARCH); }));
        rows = ListRows(list, 9);
        SaveShot(L"bt-properties", dialog);
        Press(dialog, IDCANCEL);
    });
    EXPECT_TRUE(answered);
    // Two rows, one for each Service line of the first phone in World.
    ASSERT_EQ(rows.size(), 2u);
    bool sawFileTransfer = false;
    for (const auto& row : rows) {
        if (row[1] != L"OBEX File Transfer") continue;
        sawFileTransfer = true;
        EXPECT_EQ(row[0], L"OBEXFileTransfer");
        // Column 2 is the RFCOMM channel, 10 for the 1106 service in World, whose class GUID
        // appears in column 5.
        EXPECT_EQ(row[2], L"10");
        EXPECT_EQ(row[4], L"OBEXFileTransfer");
        EXPECT_EQ(row[5], L"{00001106-0000-1000-8000-00805F9B34FB}");
        EXPECT_NE(row[6].find(L"RFCOMM"), std::wstring::npos);
    }
    EXPECT_TRUE(sawFileTransfer);
}

TEST_F(BluetoothDialogs, PropertiesOfAPhoneOutOfRangeReportTheFailedQuery) {
    // The third phone in World has InRange=0, so its service query fails.
    TFormDeviceProperties properties(*stack_, u"Far away", 0x5a0204, kFarAway, nullptr);
    std::wstring status;
    RunDriven([&] { return properties.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Device Properties", IDC_BT_PROPS_SERVICES);
        ASSERT_TRUE(dialog);
        Press(dialog, IDC_BT_PROPS_SEARCH);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_PROPS_STATUS).find(L"Service discovery failed") == 0; }));
        status = ItemText(dialog, IDC_BT_PROPS_STATUS);
        EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_BT_PROPS_SERVICES, LVM_GETITEMCOUNT, 0, 0), 0);
        SaveShot(L"bt-properties-failed", dialog);
        Press(dialog, IDCANCEL);
    });
    // The failure says why after the colon.
    EXPECT_GT(status.size(), std::wstring(L"Service discovery failed: ").size());
}

TEST_F(BluetoothDialogs, ASlowQueryAndASlowPairingLeaveTheWindowAnswering) {
    // With a 2000 ms delay, the 1000 ms wait for Search to grey out plus 300 ms of sleep both fall
    // inside the query.
    TSlowStack slow(*stack_, 2000);
    TFormDeviceProperties properties(slow, u"Nokia N95", 0x5a020c, kNokia, nullptr);
    bool queryAnswered = false, searchDisabled = false;
    int rows = 0;
    RunDriven([&] { return properties.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Device Properties", IDC_BT_PROPS_SERVICES);
        ASSERT_TRUE(dialog);
        Press(dialog, IDC_BT_PROPS_SEARCH);
        EXPECT_TRUE(WaitUntil([&] { return !Enabled(dialog, IDC_BT_PROPS_SEARCH); }, 1000));
        ::Sleep(300);
        searchDisabled = !Enabled(dialog, IDC_BT_PROPS_SEARCH);   // still querying
        queryAnswered = Answers(dialog);
        // The status is read while the query is still sleeping in TSlowStack.
        EXPECT_EQ(ItemText(dialog, IDC_BT_PROPS_STATUS), L"Searching services ...");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDC_BT_PROPS_SEARCH); }));
        rows = static_cast<int>(::SendDlgItemMessageW(dialog, IDC_BT_PROPS_SERVICES, LVM_GETITEMCOUNT, 0, 0));
        Press(dialog, IDCANCEL);
    });
    EXPECT_TRUE(searchDisabled);
    EXPECT_TRUE(queryAnswered);
    EXPECT_EQ(rows, 2);

    const std::string before = Phone(kNokia).linkKey;
    // The same slow wrapper makes pairing take 2000 ms, long enough to press Cancel while it runs.
    TFormPairDevice pairing(slow, kNokia, u"Nokia N95");
    bool pairAnswered = false, stayedOnCancel = false;
    const INT_PTR result = RunDriven([&] { return pairing.Show(instance_, nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Pair bluetooth device", IDC_BT_PAIR_PIN);
        ASSERT_TRUE(dialog);
        Type(dialog, IDC_BT_PAIR_PIN, L"1234");
        Press(dialog, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog, IDC_BT_PAIR_STATUS) == L"Pairing ..."; }, 1000));
        pairAnswered = Answers(dialog);
        // The stack's pairing cannot be taken back: Cancel waits for it.
        Press(dialog, IDCANCEL);
        ::Sleep(300);
        // Still open 300 ms after Cancel, while the pairing is still sleeping.
        stayedOnCancel = ::IsWindow(dialog) && ::IsWindowVisible(dialog);
        EXPECT_FALSE(Enabled(dialog, IDOK));
        EXPECT_FALSE(Enabled(dialog, IDC_BT_PAIR_GENERATE));
    });
    EXPECT_TRUE(pairAnswered);
    EXPECT_TRUE(stayedOnCancel);
    // IDOK is expected even though Cancel was posted during pairing, and RunDriven keeps posting
    // Cancel every 200 ms after the driver returns. None of these may end the dialog before the
    // pairing finishes.
    EXPECT_EQ(result, IDOK);   // the pairing went through; the dialog closed on its own
    EXPECT_NE(Phone(kNokia).linkKey, before);
}

// ---- the connection manager

class BluetoothConnectionManager : public BluetoothDialogs {
protected:
    // Base SetUp runs first, so the radio and stacks exist before the settings are loaded.
    void SetUp() override {
        BluetoothDialogs::SetUp();
        settings_ = std::make_unique<TSettings>(file_);
        settings_->LoadSettings();
    }
    // Declared before `settings_`, so it is destroyed after it.
    MemorySettingsFile file_;
    std::unique_ptr<TSettings> settings_;
};

TEST_F(BluetoothConnectionManager, FirstPressListsRememberedPhonesSecondSearchesTheAir) {
    // A phone that answers the inquiry late keeps the inquiry window up a while.
    MakeStack(World("[Phone]\nAddress=00:e0:03:0a:0b:0c\nName=Slow phone\nClassOfDevice=0x5a0204\nFoundAfterMs=1500\n"));
    // The simulated stack honours the phones' answer times; the BTMS stack's inquiry would answer
    // at once.
    UseSimulatedStack();
    TFormConnection manager(instance_, *settings_, stacks_.get());
    std::vector<std::vector<std::wstring>> remembered, inRange;
    bool inquiryShown = false;
    const bool connect = RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(Enabled(dialog, IDC_CONN_BTMS));
        HWND list = ::GetDlgItem(dialog, IDC_CONN_DEVICES);
        // The first press lists the remembered phones, the first and third in World. The second
        // press starts an inquiry.
        Press(dialog, IDC_CONN_BTMS);
        EXPECT_TRUE(WaitUntil([&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2 && Enabled(dialog, IDOK); }));
        remembered = ListRows(list, 3);
        SaveShot(L"bt-manager-remembered", dialog);
        Press(dialog, IDC_CONN_BTMS);
        HWND inquiry = WaitForWindow(L"Searching for nearby bluetooth devices ...", IDC_BT_INQUIRY_STOP, 5000);
        inquiryShown = inquiry != nullptr;
        SaveShot(L"bt-manager-inquiry", dialog);
        // OK comes back once the inquiry is over, so the rows read next are its full result.
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }));
        inRange = ListRows(list, 3);
        Press(dialog, IDOK);
    });
    EXPECT_TRUE(connect);
    EXPECT_TRUE(inquiryShown);
    ASSERT_EQ(remembered.size(), 2u);
    // Sorted by name.
    EXPECT_EQ(remembered[0][0], L"Far away");
    EXPECT_EQ(remembered[1][0], L"Nokia N95");
    EXPECT_EQ(remembered[1][1], L"(00:12:37:01:aa:01)");
    EXPECT_EQ(remembered[1][2], L"Smart Phone");
    // Three rows: the two in-range phones of World plus the late phone. The out-of-range phone is
    // absent.
    ASSERT_EQ(inRange.size(), 3u);
    EXPECT_EQ(inRange[0][0], L"Nokia N95");
    EXPECT_EQ(inRange[1][0], L"Slow phone");
    EXPECT_EQ(inRange[2][0], L"W810i");
    EXPECT_EQ(inRange[2][2], L"Cellular Phone");
    // The first row had the focus: the chosen connection is that phone over the Microsoft stack.
    EXPECT_EQ(manager.Chosen().medium, OBEXMedium_BTMS);
    EXPECT_EQ(manager.Chosen().bluetoothAddress, kNokia);
    EXPECT_EQ(manager.Chosen().name, L"Nokia N95");
}

TEST_F(BluetoothConnectionManager, StopEndsASlowInquiryAndTheWindowKeepsAnswering) {
    // At 8000 ms the late phone answers long after Stop, so it must never show up in the list.
    MakeStack(World("[Phone]\nAddress=00:e0:03:0a:0b:0c\nName=Slow phone\nClassOfDevice=0x5a0204\nFoundAfterMs=8000\n"));
    UseSimulatedStack();
    TFormConnection manager(instance_, *settings_, stacks_.get());
    std::vector<std::vector<std::wstring>> rows;
    bool answered = false;
    DWORD stoppedAfter = 0;
    RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
        ASSERT_TRUE(dialog);
        HWND list = ::GetDlgItem(dialog, IDC_CONN_DEVICES);
        Press(dialog, IDC_CONN_BTMS);
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }));
        Press(dialog, IDC_CONN_BTMS);
        HWND inquiry = WaitForWindow(L"Searching for nearby bluetooth devices ...", IDC_BT_INQUIRY_STOP);
        ASSERT_TRUE(inquiry);
        // Two rows means both prompt phones have answered while the late one has not.
        EXPECT_TRUE(WaitUntil([&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
        answered = Answers(dialog);
        // The search is on: no connect yet.
        EXPECT_FALSE(Enabled(dialog, IDOK));
        SaveShot(L"bt-inquiry", inquiry);
        const DWORD start = ::GetTickCount();
        Press(inquiry, IDC_BT_INQUIRY_STOP);
        // Allows 6000 ms for Stop to end the inquiry, well short of the late phone's 8000 ms.
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }, 6000));
        stoppedAfter = ::GetTickCount() - start;
        EXPECT_FALSE(::IsWindowVisible(inquiry));
        rows = ListRows(list, 3);
        // Searching again, Cancel stops the search but does not close the dialog.
        Press(dialog, IDC_CONN_BTMS);
        EXPECT_TRUE(WaitUntil([&] { return ::IsWindowVisible(inquiry) != FALSE; }));
        EXPECT_TRUE(WaitUntil([&] { return ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
        // This first Cancel goes to the manager while it searches, and ends only the search. The
        // second Cancel below closes the manager.
        Press(dialog, IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }, 6000));
        EXPECT_TRUE(::IsWindowVisible(dialog));
        EXPECT_FALSE(::IsWindowVisible(inquiry));
        rows = ListRows(list, 3);
        Press(dialog, IDCANCEL);
    });
    EXPECT_TRUE(answered);
    EXPECT_LT(stoppedAfter, 6000u);
    for (const auto& row : rows) EXPECT_NE(row[0], L"Slow phone");
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(BluetoothConnectionManager, WithoutTheStackTheButtonStaysDisabled) {
    // What -nobtms leaves: no Microsoft stack among the loaded ones.
    TBluetoothStacks none;
    // Both an empty stack list and no list at all leave the BTMS button disabled while TCP stays
    // usable.
    for (TBluetoothStacks* stacks : {&none, static_cast<TBluetoothStacks*>(nullptr)}) {
        TFormConnection manager(instance_, *settings_, stacks);
        RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
            HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(Enabled(dialog, IDC_CONN_BTMS));
            EXPECT_TRUE(Enabled(dialog, IDC_CONN_TCP));
            Press(dialog, IDCANCEL);
        });
    }
    // The radio switched off: the stack is there, but not usable.
    ASSERT_EQ(radio_->Update([](TRadioDescription& world) { world.ready = false; }), "");
    TFormConnection manager(instance_, *settings_, stacks_.get());
    RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
        ASSERT_TRUE(dialog);
        EXPECT_FALSE(Enabled(dialog, IDC_CONN_BTMS));
        Press(dialog, IDCANCEL);
    });
}

// Windows created on the test's thread with the caption "Connecting..." (the
// connect window may come and go faster than a look from outside).
std::atomic<int> gConnectWindows{0};
// CBT hook run on the test's thread. A window's name may be a resource id or null, so it is
// checked before being read as text. Every event is passed on with CallNextHookEx.
LRESULT CALLBACK WatchCreations(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (create->lpcs && !IS_INTRESOURCE(create->lpcs->lpszName) && create->lpcs->lpszName &&
            std::wstring(create->lpcs->lpszName) == L"Connecting...") {
            ++gConnectWindows;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(BluetoothConnectionManager, ChosenPhoneConnectsOverTheRadio) {
    TFormConnection manager(instance_, *settings_, stacks_.get());
    RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
        ASSERT_TRUE(dialog);
        Press(dialog, IDC_CONN_BTMS);
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, IDOK); }));
        // "Far away" sorts first; the Nokia is the second row.
        HWND list = ::GetDlgItem(dialog, IDC_CONN_DEVICES);
        // Selects and focuses row 1, the second phone by name order, so Chosen() follows that row
        // instead of the first.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
        Press(dialog, IDOK);
    });
    ASSERT_EQ(manager.Chosen().bluetoothAddress, kNokia);
    TOBEXClient client;
    gConnectWindows = 0;
    // Hooks only the current thread, and only around OpenTransport, so the count covers just the
    // windows it creates.
    HHOOK hook = ::SetWindowsHookExW(WH_CBT, &WatchCreations, nullptr, ::GetCurrentThreadId());
    const OBEXResult opened = manager.OpenTransport(client, nullptr);
    if (hook) ::UnhookWindowsHookEx(hook);
    // OpenTransport reports success as 0.
    ASSERT_EQ(opened, 0);
    // The connect window was shown while the link came up, and is gone now.
    EXPECT_EQ(gConnectWindows, 1);
    EXPECT_EQ(manager.ConnectProgressWindow(), nullptr);
    EXPECT_EQ(client.Connect(0x8000, ""), OBEXResponse_Success);
    // One radio link for this test, opened by OpenTransport and used by Connect.
    EXPECT_EQ(radio_->LinksOpened(), 1);
    // Disconnect goes over the open link before CloseTransport releases it.
    client.Disconnect();
    manager.CloseTransport(client);
}

TEST_F(BluetoothConnectionManager, TypedAddressIsListedAndChosenAtOnce) {
    TFormConnection manager(instance_, *settings_, stacks_.get());
    const bool connect = RunDriven([&] { return manager.ShowForConnect(nullptr); }, [&] {
        HWND dialog = WaitForWindow(L"Connect", IDC_CONN_DEVICES);
        ASSERT_TRUE(dialog);
        // The right button's menu over the Microsoft button.
        HWND button = ::GetDlgItem(dialog, IDC_CONN_BTMS);
        ::PostMessageW(dialog, WM_COMMAND, ID_CONN_BT_ENTER_ADDRESS, 0);
        (void)button;
        // Same caption as the manager; IDC_BT_ADDRESS_TEXT picks out the entry dialog.
        HWND entry = WaitForWindow(L"Connect", IDC_BT_ADDRESS_TEXT);
        ASSERT_TRUE(entry);
        // Upper-case hex for the second phone in World. OK on the entry alone closes the manager
        // too, with that address chosen.
        Type(entry, IDC_BT_ADDRESS_TEXT, L"0016B8020202");
        Press(entry, IDOK);
    });
    EXPECT_TRUE(connect);
    EXPECT_EQ(manager.Chosen().bluetoothAddress, kSonyEricsson);
    // With no name known, the chosen connection is named by the text as typed.
    EXPECT_EQ(manager.Chosen().name, L"0016B8020202");
}

}  // namespace
