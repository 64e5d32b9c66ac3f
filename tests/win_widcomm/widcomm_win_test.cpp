// Wrenlink.dll and Wrenhost.exe under Wine over the stand-in kit library
// ("WidcommSdk.dll" over the simulated radio, placed in the prefix's system
// folder), with phonesim behind the radio (started by run-widcomm-tests.sh): the
// exports by name, inquiry, services, pairing, an RFCOMM link carrying an OBEX
// CONNECT and Get; the same through the host's pipe, and the host's own rules.
#include <gtest/gtest.h>

#include "common/win32_api.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth/bluetooth_types.h"
#include "widcomm/wrenhost_dispatch.h"

namespace {

// 00:12:37:01:aa:01, the first phone in RadioWorld, as a number.
constexpr TBluetoothAddress kNokia = 0x00123701AA01ull;
// Service class 0x1106 on the Bluetooth base UUID, the one RadioWorld lists as OBEX File Transfer.
const GUID kFtpClass = {0x00001106, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
// The Folder Browsing target.
const uint8_t kFtpTarget[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                                0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
// The pipe name the host serves.
constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\wrenhost";

// Empty when the variable is not set.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}
// Widens byte by byte, which is right only for ASCII text.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// GetTempPathW's path ends in a backslash, so callers append file names directly; narrowing by
// cast keeps only ASCII paths intact.
std::string TempFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, path);
    std::string narrow;
    for (const wchar_t* p = path; *p; ++p) narrow += static_cast<char>(*p);
    return narrow;
}

// Empty when the file cannot be opened.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One OBEX exchange over a byte link: the request out, then the whole response in.
using TWriteBytes = std::function<bool(const std::vector<uint8_t>&)>;
using TReadBytes = std::function<int(uint8_t*, int)>;   // bytes read now, 0 none yet, < 0 failed

// Reads the 3-byte header first, then the big-endian length in bytes 1 and 2; a response A0 00 07
// wants 4 more bytes after the header. It never asks beyond the packet's end and gives up after 15
// s, returning empty on any failure.
std::vector<uint8_t> Exchange(const TWriteBytes& write, const TReadBytes& read, const std::vector<uint8_t>& request) {
    if (!write(request)) return {};
    std::vector<uint8_t> response;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        uint8_t buffer[4096];
        const size_t wanted = response.size() < 3 ? 3 - response.size()
                                                  : ((size_t{response[1]} << 8) | response[2]) - response.size();
        if (response.size() >= 3 && wanted == 0) return response;
        const int got = read(buffer, static_cast<int>(std::min<size_t>(wanted, sizeof buffer)));
        if (got < 0) return {};
        if (got == 0) {
            ::Sleep(2);
            continue;
        }
        response.insert(response.end(), buffer, buffer + got);
    }
    return {};
}

// The length field counts the whole packet, header included, big-endian: a 23-byte body gives 26,
// bytes 00 1A.
std::vector<uint8_t> Packet(uint8_t opcode, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> packet{opcode, 0, 0};
    packet.insert(packet.end(), body.begin(), body.end());
    packet[1] = static_cast<uint8_t>(packet.size() >> 8);
    packet[2] = static_cast<uint8_t>(packet.size());
    return packet;
}

// CONNECT to Folder Browsing, then Get "hello.txt": the file's bytes, or a text
// saying which step failed.
std::string ObexConnectAndGet(const TWriteBytes& write, const TReadBytes& read, uint16_t maxPacket) {
    // Version 0x10, flags 0, the largest packet big-endian, then a Target header (0x46) of length
    // 19: 3 header bytes and the 16-byte target.
    std::vector<uint8_t> connect{0x10, 0x00, static_cast<uint8_t>(maxPacket >> 8), static_cast<uint8_t>(maxPacket),
                                 0x46, 0x00, 19};
    connect.insert(connect.end(), kFtpTarget, kFtpTarget + 16);
    const std::vector<uint8_t> connected = Exchange(write, read, Packet(0x80, connect));
    // A CONNECT answer has at least 7 bytes: opcode, length, version, flags and largest packet.
    if (connected.size() < 7 || connected[0] != 0xA0) return "CONNECT failed";
    std::vector<uint8_t> connectionId;
    // Walks the headers after those 7 bytes; the top two bits give the size: 0xC0 a 4-byte value
    // (5 in all), 0x80 one byte (2 in all), otherwise a length field that includes the 3 header
    // bytes.
    for (size_t at = 7; at + 5 <= connected.size();) {
        const uint8_t id = connected[at];
        if (id == 0xCB) {
            connectionId.assign(connected.begin() + static_cast<ptrdiff_t>(at), connected.begin() + static_cast<ptrdiff_t>(at + 5));
            break;
        }
        if ((id & 0xC0) == 0xC0) at += 5;
        else if ((id & 0xC0) == 0x80) at += 2;
        else at += (size_t{connected[at + 1]} << 8) | connected[at + 2];
    }
    if (connectionId.empty()) return "no connection id";
    // The Connection Id header goes first, then the Name.
    std::vector<uint8_t> get = connectionId;
    const std::u16string name = u"hello.txt";
    // Name header: 3 bytes plus the UTF-16 name and its null, 3 + (9 + 1) * 2 = 23 for
    // "hello.txt".
    const size_t nameLength = 3 + (name.size() + 1) * 2;
    get.push_back(0x01);
    get.push_back(static_cast<uint8_t>(nameLength >> 8));
    get.push_back(static_cast<uint8_t>(nameLength));
    for (char16_t c : name) {
        get.push_back(static_cast<uint8_t>(c >> 8));
        get.push_back(static_cast<uint8_t>(c));
    }
    get.push_back(0);
    get.push_back(0);
    std::string body;
    std::vector<uint8_t> request = Packet(0x83, get);
    // At most 100 rounds, so a phone answering Continue without end cannot hang the test.
    for (int round = 0; round < 100; ++round) {
        const std::vector<uint8_t> answer = Exchange(write, read, request);
        if (answer.size() < 3) return "GET failed";
        for (size_t at = 3; at + 3 <= answer.size();) {
            const uint8_t id = answer[at];
            size_t length;
            if ((id & 0xC0) == 0xC0) length = 5;
            else if ((id & 0xC0) == 0x80) length = 2;
            else length = (size_t{answer[at + 1]} << 8) | answer[at + 2];
            // A zero or overrunning length ends the walk with an error.
            if (length < 1 || at + length > answer.size()) return "bad header";
            // Body (0x48) and End of Body (0x49) contents are gathered without their 3 header
            // bytes.
            if (id == 0x48 || id == 0x49) body.append(answer.begin() + static_cast<ptrdiff_t>(at + 3),
                                                      answer.begin() + static_cast<ptrdiff_t>(at + length));
            at += length;
        }
        // 0xA0 ends with the file, 0x90 asks for more, anything else is a refusal.
        if (answer[0] == 0xA0) return body;
        if (answer[0] != 0x90) return "GET refused";
        // Each later round sends only the Connection Id.
        request = Packet(0x83, connectionId);
    }
    return "GET never ended";
}

std::string RadioWorld() {
    // Every service of the world points at phonesim, whose port the run script passes in.
    const std::string endpoint = "127.0.0.1:" + Env("VANTREL_WIDCOMM_PHONE_PORT");
    // The test expects inquiry to find the first two phones, one after 200 ms, and the third,
    // marked out of range, not at all.
    return "[Radio]\nAddress=00:1a:7d:da:71:13\nName=VANTREL-PC\nClassOfDevice=0x3e010c\nReady=1\n\n"
           "[Phone]\nAddress=00:12:37:01:aa:01\nName=Nokia N95\nClassOfDevice=0x5a020c\nPin=1234\n"
           "Service=1105;9;" + endpoint + ";OBEX Object Push\n"
           "Service=1106;10;" + endpoint + ";OBEX File Transfer\n\n"
           "[Phone]\nAddress=00:16:b8:02:02:02\nName=W810i\nClassOfDevice=0x5a0204\nPin=0000\nFoundAfterMs=200\n"
           "Service=1105;6;" + endpoint + ";OBEX Object Push\n\n"
           "[Phone]\nAddress=00:1c:9a:03:03:03\nName=Far away\nInRange=0\n";
}

// The stand-in kit library where the system keeps its libraries, and the world
// it reads.
void PlaceKitAndWorld() {
    // Once per process: a failed step below is not tried again.
    static bool placed = false;   // once loaded, the library cannot be replaced
    if (placed) return;
    placed = true;
    const std::string kit = Env("VANTREL_WIDCOMM_KIT");
    ASSERT_FALSE(kit.empty()) << "run through run-widcomm-tests.sh";
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring target = std::wstring(system) + L"\\WidcommSdk.dll";
    // The kit library goes into the system folder, where a load by plain name finds it.
    ASSERT_TRUE(::CopyFileW(Wide(kit).c_str(), target.c_str(), FALSE)) << "error " << ::GetLastError();
    const std::string world = TempFolder() + "widcomm-radio.ini";
    std::ofstream(world, std::ios::binary | std::ios::trunc) << RadioWorld();
    // Set in this process's environment, so hosts started later inherit the world's path.
    ASSERT_TRUE(::SetEnvironmentVariableA("VANTREL_RADIOSIM_WORLD", world.c_str()));
}

// A host ends moments after its last Finalize; waits until none runs (false when
// one is still there after `waitMs`).
bool NoHostRunning(int waitMs = 10000) {
    // A host's existence is read from its named mutex, polled every 50 ms.
    for (int waited = 0;; waited += 50) {
        HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Wrenhost");
        if (mutex == nullptr) return true;
        ::CloseHandle(mutex);
        if (waited >= waitMs) return false;
        ::Sleep(50);
    }
}

// ---------------------------------------------------------------------------
// Wrenlink.dll

struct TWrenlink {
    HMODULE module = nullptr;
    template <typename T>
    T Bind(const char* name) {
        // Through void*, since a function pointer cannot be cast from FARPROC to any type
        // directly.
        return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

class Wrenlink : public ::testing::Test {
protected:
    // Loaded once for the suite and kept; each test checks the module before binding.
    static void SetUpTestSuite() {
        PlaceKitAndWorld();
        library_.module = ::LoadLibraryW(Wide(Env("VANTREL_WRENLINK")).c_str());
    }
    static TWrenlink library_;
};
TWrenlink Wrenlink::library_;

}  // namespace

TEST_F(Wrenlink, ExportsEveryNameAndTheDecoratedOne) {
    ASSERT_NE(library_.module, nullptr) << "error " << ::GetLastError();
    // The decorated name is SetFixedPin's, which the registry test binds as a stdcall function
    // taking an int and a char pointer.
    for (const char* name : {"InitializeBtIf", "FinalizeBtIf", "GetStackStatus", "GetRadioInfo", "StartInquiryDevice",
                             "StopInquiryDevice", "InquiryInProgress", "IsAuthenticated", "AuthenticateDevice",
                             "RemoveDevice", "QueryServices", "GetDiscoveredDevicesFromRegistry", "RfComm_Create",
                             "RfComm_Destroy", "RfComm_Connect", "RfComm_GetConnectionState", "RfComm_Close",
                             "RfComm_Read", "RfComm_Write", "RfComm_GetBuffer", "?SetFixedPin@@YGHHPAD@Z", "sdk_init",
                             "sdk_close"})
        EXPECT_NE(::GetProcAddress(library_.module, name), nullptr) << name;
}

// The exports report results in different ways: some return 1 for success, others 0, as the
// expectations below show.
TEST_F(Wrenlink, InquiryServicesPairingAndAnObexGetOverRfcomm) {
    ASSERT_NE(library_.module, nullptr);
    auto initialize = library_.Bind<void*(WINAPI*)()>("InitializeBtIf");
    auto finalize = library_.Bind<int(WINAPI*)(void*)>("FinalizeBtIf");
    auto status = library_.Bind<int(WINAPI*)(void*, int*)>("GetStackStatus");
    auto radioInfo = library_.Bind<int(WINAPI*)(void*, TBluetoothRadioInfo*)>("GetRadioInfo");
    auto startInquiry = library_.Bind<int(WINAPI*)(void*, TBluetoothDeviceList*)>("StartInquiryDevice");
    auto inquiryRunning = library_.Bind<int(WINAPI*)(void*)>("InquiryInProgress");
    auto queryServices =
        library_.Bind<int(WINAPI*)(void*, const TBluetoothAddress*, TBluetoothServiceList*, const GUID*)>("QueryServices");
    auto authenticate = library_.Bind<int(WINAPI*)(void*, const TBluetoothAddress*, const char*)>("AuthenticateDevice");
    auto isAuthenticated = library_.Bind<int(WINAPI*)(void*, const TBluetoothAddress*)>("IsAuthenticated");
    auto removeDevice = library_.Bind<int(WINAPI*)(void*, const TBluetoothAddress*)>("RemoveDevice");
    auto portCreate = library_.Bind<void*(WINAPI*)()>("RfComm_Create");
    auto portDestroy = library_.Bind<int(WINAPI*)(void*)>("RfComm_Destroy");
    auto portConnect = library_.Bind<int(WINAPI*)(void*, const TBluetoothAddress*, const GUID*, uint8_t, uint16_t, int)>(
        "RfComm_Connect");
    auto portState = library_.Bind<int(WINAPI*)(void*)>("RfComm_GetConnectionState");
    auto portClose = library_.Bind<int(WINAPI*)(void*)>("RfComm_Close");
    auto portRead = library_.Bind<int(WINAPI*)(void*, void*, int)>("RfComm_Read");
    auto portWrite = library_.Bind<int(WINAPI*)(void*, const void*, int)>("RfComm_Write");

    // Without a stack nothing reaches the kit, and pairing is not "paired".
    const TBluetoothAddress nokia = kNokia;
    // With a null stack nothing reaches the kit.
    EXPECT_NE(authenticate(nullptr, &nokia, "1234"), 0);
    EXPECT_EQ(finalize(nullptr), 0);
    EXPECT_EQ(portDestroy(nullptr), 10038);

    void* stack = initialize();
    ASSERT_NE(stack, nullptr);
    int state = -1;
    ASSERT_EQ(status(stack, &state), 1);
    EXPECT_EQ(state, 1);
    TBluetoothRadioInfo radio;
    ClearDeviceInfo(radio);
    ASSERT_EQ(radioInfo(stack, &radio), 1);
    EXPECT_EQ(BluetoothAddressText(radio.Address), "00:1a:7d:da:71:13");
    EXPECT_EQ(DeviceName(radio), u"VANTREL-PC");

    // On the heap, as are the service lists below.
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    ASSERT_EQ(startInquiry(stack, list.get()), 0);
    // A second inquiry is refused while the first runs.
    EXPECT_EQ(startInquiry(stack, list.get()), -1) << "one inquiry at a time";
    // Polls up to 10 s for the inquiry to end.
    for (int i = 0; i < 1000 && inquiryRunning(stack); ++i) ::Sleep(10);
    EXPECT_EQ(inquiryRunning(stack), 0);
    ASSERT_EQ(list->Count, 2) << "each phone once, the one out of range not at all";
    EXPECT_EQ(TBluetoothAddress{list->Devices[0].Address}, kNokia);
    EXPECT_EQ(DeviceName(list->Devices[0]), u"Nokia N95") << "the second answer brought the name";
    EXPECT_EQ(uint32_t{list->Devices[0].ClassOfDevice}, 0x5a020cu);

    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    // No class gives both of the phone's services; the File Transfer class gives only the one on
    // channel 10.
    EXPECT_EQ(queryServices(stack, &nokia, services.get(), nullptr), 2);
    ASSERT_EQ(services->Count, 2);
    EXPECT_EQ(queryServices(stack, &nokia, services.get(), &kFtpClass), 1);
    ASSERT_EQ(services->Count, 1);
    EXPECT_EQ(int{services->Services[0].RfcommChannel}, 10);
    EXPECT_EQ(ServiceNameOf(services->Services[0]), u"OBEX File Transfer");
    const TBluetoothAddress farAway = 0x001C9A030303ull;
    // The out-of-range phone gives no services.
    EXPECT_LT(queryServices(stack, &farAway, services.get(), nullptr), 1);

    EXPECT_EQ(isAuthenticated(stack, &nokia), 0);
    EXPECT_NE(authenticate(stack, &nokia, "9999"), 0) << "a wrong PIN";
    EXPECT_EQ(isAuthenticated(stack, &nokia), 0);
    EXPECT_EQ(authenticate(stack, &nokia, "1234"), 0);
    EXPECT_EQ(isAuthenticated(stack, &nokia), 1);
    EXPECT_EQ(removeDevice(stack, &nokia), 0);
    EXPECT_EQ(isAuthenticated(stack, &nokia), 0);
    // Removing a device that is not paired returns 1.
    EXPECT_EQ(removeDevice(stack, &nokia), 1) << "not paired";

    void* port = portCreate();
    ASSERT_NE(port, nullptr);
    // Channel 10 and a 5000 ms wait, so the call returns only once connected; 3 is the state
    // expected for a connected port.
    ASSERT_EQ(portConnect(port, &nokia, &kFtpClass, 10, 32767, 5000), 0);
    EXPECT_EQ(portState(port), 3);
    EXPECT_EQ(portConnect(port, &nokia, &kFtpClass, 10, 32767, 5000), -1) << "connected already";
    const TWriteBytes write = [&](const std::vector<uint8_t>& bytes) {
        return portWrite(port, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    };
    const TReadBytes read = [&](uint8_t* buffer, int length) { return portRead(port, buffer, length); };
    // The file must arrive as phonesim's root folder holds it.
    EXPECT_EQ(ObexConnectAndGet(write, read, 32767), ReadFileText(Env("VANTREL_WIDCOMM_PHONE_ROOT") + "\\hello.txt"));
    EXPECT_EQ(portClose(port), 0);
    // Closing returns the port to state 0, ready to connect again.
    EXPECT_EQ(portState(port), 0);

    // In the background: 10036 at once, connected a moment later.
    EXPECT_EQ(portConnect(port, &nokia, &kFtpClass, 10, 4096, 0), 10036);
    for (int i = 0; i < 500 && portState(port) != 3; ++i) ::Sleep(10);
    EXPECT_EQ(portState(port), 3);
    EXPECT_EQ(portClose(port), 0);
    // A channel nothing serves is refused with the kit's code translated.
    EXPECT_EQ(portConnect(port, &nokia, &kFtpClass, 30, 4096, 5000), 10064);
    EXPECT_EQ(portState(port), 0);
    EXPECT_EQ(portDestroy(port), 0);
    EXPECT_EQ(portDestroy(port), -1) << "a handle taken back is no handle";
    // The live stack finalizes with 1; the same stack again gives 0.
    EXPECT_EQ(finalize(stack), 1);
    EXPECT_EQ(finalize(stack), 0);
}

TEST_F(Wrenlink, RemembersDevicesFromTheRegistryAndStoresTheFixedPin) {
    ASSERT_NE(library_.module, nullptr);
    auto remembered = library_.Bind<int(WINAPI*)(TBluetoothDeviceList*, int)>("GetDiscoveredDevicesFromRegistry");
    auto setFixedPin = library_.Bind<int(WINAPI*)(int, char*)>("?SetFixedPin@@YGHHPAD@Z");
    ASSERT_NE(remembered, nullptr);
    ASSERT_NE(setFixedPin, nullptr);

    const wchar_t* devicesKey = L"Software\\Widcomm\\BtConfig\\Devices";
    // The stack's key lives in the 64-bit view, from either build of the test.
    auto removeDevicesKey = [&] {
        HKEY devices = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, devicesKey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &devices) !=
            ERROR_SUCCESS)
            return;
        ::RegDeleteTreeW(devices, nullptr);
        ::RegCloseKey(devices);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, devicesKey, KEY_WOW64_64KEY, 0);
    };
    removeDevicesKey();
    auto list = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*list);
    // Without the key the call fails with -1.
    EXPECT_EQ(remembered(list.get(), 0), -1) << "no key";

    auto addDevice = [&](const wchar_t* name, bool linkKey, const std::string& deviceName) {
        HKEY key = nullptr;
        const std::wstring path = std::wstring(devicesKey) + L"\\" + name;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                    nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The class as three bytes, expected back as 0x5a020c.
        const uint8_t devClass[3] = {0x5a, 0x02, 0x0c};
        ::RegSetValueExW(key, L"DevClass", 0, REG_BINARY, devClass, 3);
        ::RegSetValueExW(key, L"Name", 0, REG_BINARY, reinterpret_cast<const BYTE*>(deviceName.data()),
                         static_cast<DWORD>(deviceName.size()));
        if (linkKey) {
            // Only the first three bytes are non-zero; only the first device gets a LinkKey.
            const uint8_t secret[16] = {1, 2, 3};
            ::RegSetValueExW(key, L"LinkKey", 0, REG_BINARY, secret, 16);
        }
        ::RegCloseKey(key);
    };
    addDevice(L"00:12:37:01:aa:01", true, "Nokia N95");
    // A 745-character name and upper-case hex in the address.
    addDevice(L"00:16:B8:02:02:02", false, std::string(745, 'w'));
    // Expected: with 1 only the device holding a LinkKey, with 0 both.
    EXPECT_EQ(remembered(list.get(), 1), 1);
    EXPECT_EQ(TBluetoothAddress{list->Devices[0].Address}, kNokia);
    EXPECT_EQ(DeviceName(list->Devices[0]), u"Nokia N95");
    EXPECT_EQ(uint32_t{list->Devices[0].ClassOfDevice}, 0x5a020cu);
    ASSERT_EQ(remembered(list.get(), 0), 2);
    EXPECT_EQ(TBluetoothAddress{list->Devices[1].Address}, 0x0016B8020202ull);
    // The long name is cut to the field's size less its terminator.
    EXPECT_EQ(DeviceName(list->Devices[1]).size(), size_t{kBluetoothDeviceNameUnits - 1}) << "the long name is bounded";
    // The slot after the last device is expected empty.
    EXPECT_EQ(TBluetoothAddress{list->Devices[2].Address}, 0u);
    removeDevicesKey();

    // The fixed PIN: stored, then turned off with the stored PIN gone.
    char pin[] = "4321";
    // Stored under the current user's General key in the 64-bit view.
    EXPECT_EQ(setFixedPin(1, pin), 0);
    HKEY general = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Widcomm\\BTConfig\\General", 0,
                              KEY_READ | KEY_WOW64_64KEY, &general),
              ERROR_SUCCESS);
    DWORD use = 0, size = sizeof use;
    EXPECT_EQ(::RegQueryValueExW(general, L"UseFixedPin", nullptr, nullptr, reinterpret_cast<BYTE*>(&use), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(use, 1u);
    char stored[32] = {};
    size = sizeof stored;
    EXPECT_EQ(::RegQueryValueExA(general, "PinCode", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(stored, "4321");
    EXPECT_EQ(setFixedPin(0, nullptr), 0);
    size = sizeof use;
    ::RegQueryValueExW(general, L"UseFixedPin", nullptr, nullptr, reinterpret_cast<BYTE*>(&use), &size);
    EXPECT_EQ(use, 0u);
    // Turning the fixed PIN off removes both stored PIN values.
    EXPECT_EQ(::RegQueryValueExA(general, "PinCode", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(::RegQueryValueExA(general, "PinCodeWord", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    ::RegCloseKey(general);
    char tooLong[] = "12345678901234567";
    // A 17-digit PIN is refused with -1.
    EXPECT_EQ(setFixedPin(1, tooLong), -1);
}

// ---------------------------------------------------------------------------
// Wrenhost.exe

namespace {

// One request over a connection of its own, as the main program sends them.
bool HostCall(const std::vector<uint8_t>& request, THostReply& reply, DWORD timeoutMs = 10000) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pipe = ::CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(kPipe, 200);
        else ::Sleep(20);
    }
    if (pipe == INVALID_HANDLE_VALUE) return false;
    // TransactNamedPipe needs message read mode on the client end.
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    // Room for the largest reply plus 16 spare bytes.
    std::vector<uint8_t> answer(kHostHeaderSize + kHostMaxReplyData + 16);
    DWORD got = 0;
    const BOOL ok = ::TransactNamedPipe(pipe, const_cast<uint8_t*>(request.data()), static_cast<DWORD>(request.size()),
                                        answer.data(), static_cast<DWORD>(answer.size()), &got, nullptr);
    ::CloseHandle(pipe);
    return ok && ParseHostReply(answer.data(), got, reply);
}

// The value's bytes as stored in memory, little-endian on Windows targets.
std::vector<uint8_t> Le32(int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}
// Joins payload pieces in order.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// All 8 bytes of the 64-bit address as stored in memory.
std::vector<uint8_t> AddressBytes(TBluetoothAddress address) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &address, 8);
    return bytes;
}
// The GUID's bytes as stored in memory, its first three fields little-endian.
std::vector<uint8_t> GuidBytes(const GUID& guid) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &guid, 16);
    return bytes;
}

class Wrenhost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PlaceKitAndWorld(); }

    // The caller owns the returned process handle; nullptr when the process could not start.
    HANDLE Start() {
        std::wstring command = L"\"" + Wide(Env("VANTREL_WRENHOST")) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &startup, &process))
            return nullptr;
        ::CloseHandle(process.hThread);
        return process.hProcess;
    }
    // STILL_ACTIVE when the process has not ended within waitMs.
    static DWORD ExitCode(HANDLE process, DWORD waitMs) {
        if (::WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process, &code);
        return code;
    }
    // Each reply code must be kHostReplyBase plus the command.
    THostReply Call(uint32_t command, const std::vector<uint8_t>& payload = {}) {
        THostReply reply;
        EXPECT_TRUE(HostCall(BuildHostRequest(command, payload), reply)) << "command " << command;
        EXPECT_EQ(reply.reply, kHostReplyBase + command);
        return reply;
    }
};

}  // namespace

TEST_F(Wrenhost, ServesTheRoadOverThePipeAndEndsAfterTheLastFinalize) {
    ASSERT_TRUE(NoHostRunning()) << "a host of an earlier case is still running";
    HANDLE host = Start();
    ASSERT_NE(host, nullptr);
    const THostReply version = Call(HostCommand_Version);
    EXPECT_EQ(version.result, 1);
    EXPECT_EQ(version.data, (std::vector<uint8_t>{5, 0, 1, 0, 0, 0, 0x4c, 0x04})) << "the kit library's version";
    EXPECT_EQ(Call(HostCommand_Initialize).result, 1);
    // Two Initializes: the host now needs two Finalizes to end, as checked at the end.
    EXPECT_EQ(Call(HostCommand_Initialize).result, 1);

    // A second copy is refused while this one runs.
    HANDLE second = Start();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ExitCode(second, 10000), 1152u);
    ::CloseHandle(second);

    EXPECT_EQ(Call(HostCommand_StackStatus).result, 1);
    const THostReply radio = Call(HostCommand_RadioInfo);
    EXPECT_EQ(radio.result, 1);
    // The radio's data always comes as 512 bytes.
    EXPECT_EQ(radio.dataLength, 512);
    EXPECT_EQ(Call(HostCommand_StartInquiry).result, 1);
    // Polls up to 5 s for the inquiry to end.
    for (int i = 0; i < 100 && Call(HostCommand_InquiryRunning).result == 1; ++i) ::Sleep(50);
    const THostReply devices = Call(HostCommand_NewDevices, Le32(0));
    ASSERT_EQ(devices.result, 2);
    TBluetoothDeviceInfo first;
    std::memcpy(&first, devices.data.data(), sizeof first);
    EXPECT_EQ(TBluetoothAddress{first.Address}, kNokia);
    EXPECT_EQ(DeviceName(first), u"Nokia N95");

    const THostReply services =
        Call(HostCommand_Services, AddressBytes(kNokia) + GuidBytes(kFtpClass) + std::vector<uint8_t>(4, 0));
    ASSERT_EQ(services.result, 1);
    // 4 leading bytes and one 551-byte service record; the record's byte 546 holds the channel.
    ASSERT_EQ(services.dataLength, 4 + 551);
    EXPECT_EQ(services.data[4 + 546], 10) << "the RFCOMM channel";

    // "1234" padded with zeros to 17 bytes.
    std::vector<uint8_t> pin(17, 0);
    std::memcpy(pin.data(), "1234", 4);
    EXPECT_EQ(Call(HostCommand_Pair, AddressBytes(kNokia) + pin).result, 0);
    EXPECT_EQ(Call(HostCommand_IsPaired, AddressBytes(kNokia)).result, 1);
    EXPECT_EQ(Call(HostCommand_Unpair, AddressBytes(kNokia)).result, 0);

    const int32_t handle = Call(HostCommand_PortCreate).result;
    // The first port handle the host gives out is 1.
    ASSERT_EQ(handle, 1);
    const std::vector<uint8_t> connect = Le32(handle) + AddressBytes(kNokia) + GuidBytes(kFtpClass) +
                                         std::vector<uint8_t>{10, 0, 0, 0} + Le32(65514) + Le32(0);
    EXPECT_EQ(Call(HostCommand_PortConnect, connect).result, 10036) << "connecting in the background";
    for (int i = 0; i < 100 && Call(HostCommand_PortState, Le32(handle)).result != 3; ++i) ::Sleep(50);
    ASSERT_EQ(Call(HostCommand_PortState, Le32(handle)).result, 3);
    const TWriteBytes write = [&](const std::vector<uint8_t>& bytes) {
        return Call(HostCommand_PortWrite, Le32(handle) + Le32(static_cast<int32_t>(bytes.size())) + bytes).result ==
               static_cast<int32_t>(bytes.size());
    };
    const TReadBytes read = [&](uint8_t* buffer, int length) {
        const THostReply reply = Call(HostCommand_PortRead, Le32(handle) + Le32(length));
        // A reply claiming more bytes than were asked for counts as a failure.
        if (reply.result < 0 || reply.result > length) return -1;
        std::memcpy(buffer, reply.data.data(), static_cast<size_t>(reply.result));
        return reply.result;
    };
    EXPECT_EQ(ObexConnectAndGet(write, read, 65514), ReadFileText(Env("VANTREL_WIDCOMM_PHONE_ROOT") + "\\hello.txt"));
    EXPECT_EQ(Call(HostCommand_PortDestroy, Le32(handle)).result, 0);

    // Another client's malformed and oversized requests end only that client.
    {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE; ++i) {
            pipe = ::CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) ::Sleep(20);
        }
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
        DWORD mode = PIPE_READMODE_MESSAGE;
        ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
        // One write far beyond what a request may hold; the host is expected to drop this client
        // only.
        std::vector<uint8_t> huge(300000, 0xEE);
        DWORD written = 0;
        ::WriteFile(pipe, huge.data(), static_cast<DWORD>(huge.size()), &written, nullptr);
        ::CloseHandle(pipe);
    }
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{1, 2, 3},
                                            BuildHostRequest(HostCommand_NewDevices, Le32(-1000)),
                                            std::vector<uint8_t>{34, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 1}}) {
        THostReply reply;
        // Each bad request goes over a fresh connection.
        HostCall(bad, reply);   // answered or dropped; either way the host goes on
    }
    EXPECT_EQ(Call(HostCommand_Version).result, 1) << "still serving";

    EXPECT_EQ(Call(HostCommand_Finalize).result, 1);
    // After the first Finalize the second Initialize's client keeps the host alive.
    EXPECT_EQ(ExitCode(host, 500), static_cast<DWORD>(STILL_ACTIVE)) << "one client is left";
    EXPECT_EQ(Call(HostCommand_Finalize).result, 1);
    EXPECT_EQ(ExitCode(host, 10000), 0u) << "ends after the last finalize";
    ::CloseHandle(host);
}

// ---------------------------------------------------------------------------
// The main program's side: the stack over either mode, and vantrel-cli.

#include <random>

#include "bluetooth/win/widcomm/bluetooth_widcomm_win.h"
#include "obex/obex_client.h"

namespace {

// A fixed seed makes the bytes the same every run; each mode's seed differs, so one mode's upload
// cannot pass for the other's.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Widens byte by byte: ASCII paths only.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

struct TModeCase {
    const char* name;
    bool hostMode;
    // Passed to the OBEX CONNECT as the largest packet.
    uint16_t largestPacket;
};

class WidcommMainProgram : public ::testing::TestWithParam<TModeCase> {
protected:
    static void SetUpTestSuite() { PlaceKitAndWorld(); }
};

}  // namespace

TEST_P(WidcommMainProgram, ConnectsAndCopiesByteIdenticalAtTheLargestPacketSize) {
    const TModeCase mode = GetParam();
    std::unique_ptr<TWidcommBackend> backend;
    if (mode.hostMode) {
        ASSERT_TRUE(NoHostRunning()) << "a host of an earlier case is still running";
        const std::wstring host = Wide(Env("VANTREL_WRENHOST"));
        // The host's folder, trailing separator included.
        backend = StartWidcommHost(host.substr(0, host.find_last_of(L"\\/") + 1));
    } else {
        backend = LoadWidcommLibrary(Wide(Env("VANTREL_WRENLINK")));
    }
    ASSERT_TRUE(backend);
    TBluetoothStackBTWC stack(std::move(backend));
    ASSERT_TRUE(stack.Available());
    TBluetoothVersion version;
    ASSERT_TRUE(stack.GetStackVersion(version));
    EXPECT_EQ(BluetoothVersionText(version, true), "5.1.0.1100");

    TOBEXClient client;
    auto transport = stack.CreateTransport(&client);
    ASSERT_TRUE(transport);
    transport->SetDeviceAddress(kNokia);
    transport->SetService(OBEXService_FolderBrowsing);
    TOBEXTransportBluetooth* link = transport.get();
    ASSERT_EQ(client.SetTransport(std::move(transport)), 0);
    ASSERT_EQ(client.SetService(OBEXService_FolderBrowsing), 0);
    ASSERT_EQ(client.SetTimeout(20000), 0);
    ASSERT_EQ(link->Connect(), 0);
    ASSERT_EQ(client.Connect(mode.largestPacket, ""), 0xA0);

    // 300001 bytes, one over a round number, so the last packet carries a remainder.
    const std::vector<uint8_t> bytes = RandomBytes(300001, mode.hostMode ? 7 : 8);
    const std::string sent = TempFolder() + "widcomm-sent.bin";
    std::ofstream(sent, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(client.PutFile(U16(sent), u"up.bin", nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadAll(Env("VANTREL_WIDCOMM_PHONE_ROOT") + "\\up.bin") == bytes) << "the phone's copy";
    const std::string back = TempFolder() + "widcomm-back.bin";
    ASSERT_EQ(client.GetToFile(u"up.bin", U16(back), nullptr, nullptr), 0xA0);
    EXPECT_TRUE(ReadAll(back) == bytes) << "the copy back";
    client.Disconnect();
    ::DeleteFileA(sent.c_str());
    ::DeleteFileA(back.c_str());
}

// The library mode asks for 0xFFFF, the host mode for kHostModeMaxPacket; each case is named after
// its mode.
INSTANTIATE_TEST_SUITE_P(BothModes, WidcommMainProgram,
                         ::testing::Values(TModeCase{"library", false, 0xFFFF},
                                           TModeCase{"host", true, kHostModeMaxPacket}),
                         [](const ::testing::TestParamInfo<TModeCase>& info) { return std::string(info.param.name); });

namespace {

// Runs vantrel-cli.exe from `folder` with `arguments`: its exit code, standard
// output in `output`.
DWORD RunCli(const std::wstring& folder, const std::wstring& arguments, std::string& output) {
    // A file of its own per run: a host the previous run started may still hold its output.
    static int run = 0;
    // Numbered per run, so a host of an earlier run still holding its output file does not block
    // this one.
    const std::wstring outPath = folder + L"cli-out-" + std::to_wstring(++run) + L".txt";
    // Inheritable, and handles are inherited below, so the program writes straight into the file.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = ::CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    // Distinct codes for our own failures: 9999 no output file, 9998 not started, 9997 not ended
    // within 120 s.
    if (out == INVALID_HANDLE_VALUE) return 9999;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + folder + L"vantrel-cli.exe\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                          folder.c_str(), &startup, &process);
    ::CloseHandle(out);
    if (!started) return 9998;
    ::CloseHandle(process.hThread);
    DWORD code = 9997;
    if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    std::ifstream in(std::string(outPath.begin(), outPath.end()), std::ios::binary);
    output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return code;
}

}  // namespace

TEST_F(Wrenhost, CliFindsListsAndGetsThroughTheHostBesideIt) {
    ASSERT_TRUE(NoHostRunning()) << "a host of an earlier case is still running";
    // The program and the host side by side, as a release installs them.
    const std::string folder = TempFolder() + "widcomm-cli\\";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    const std::wstring wideFolder = Wide(folder);
    ASSERT_TRUE(::CopyFileW(Wide(Env("VANTREL_CLI")).c_str(), (wideFolder + L"vantrel-cli.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(Wide(Env("VANTREL_WRENHOST")).c_str(), (wideFolder + L"Wrenhost.exe").c_str(), FALSE));

    std::string output;
    ASSERT_EQ(RunCli(wideFolder, L"--stack widcomm btinquiry", output), 0u) << output;
    // Expected tab-separated line: address, class, a dash and the name.
    EXPECT_NE(output.find("00:12:37:01:aa:01\t5a020c\t-\tNokia N95"), std::string::npos) << output;
    ASSERT_EQ(RunCli(wideFolder, L"--stack widcomm btservices 00:12:37:01:aa:01", output), 0u) << output;
    EXPECT_NE(output.find("OBEX File Transfer"), std::string::npos) << output;
    ASSERT_EQ(RunCli(wideFolder, L"--stack widcomm --bluetooth 00:12:37:01:aa:01 --service ftp ls get hello.txt got.txt",
                     output),
              0u)
        << output;
    EXPECT_NE(output.find("hello.txt"), std::string::npos) << output;
    // The fetched file lands in the program's own folder, its working folder.
    EXPECT_EQ(ReadFileText(folder + "got.txt"), ReadFileText(Env("VANTREL_WIDCOMM_PHONE_ROOT") + "\\hello.txt"));
    // Each run's host ends after the run's Finalize (within moments, not never).
    EXPECT_TRUE(NoHostRunning()) << "no host left running";
}

TEST_F(Wrenhost, APipeAnotherProcessCreatedFirstIsNeverUsed) {
    ASSERT_TRUE(NoHostRunning()) << "a host of an earlier case is still running";
    // Someone else serves "\\.\pipe\wrenhost" before the host starts: the host
    // refuses to serve behind it, and the program does not talk to it.
    HANDLE squatter = ::CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 1000,
                                         nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
    const std::wstring host = Wide(Env("VANTREL_WRENHOST"));
    const auto start = std::chrono::steady_clock::now();
    // A 5000 ms deadline for the host to come up.
    std::unique_ptr<TWidcommBackend> backend = StartWidcommHost(host.substr(0, host.find_last_of(L"\\/") + 1), 5000);
    EXPECT_FALSE(backend) << "the started host could not serve the pipe";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the host's end ends the wait before the deadline";
    // Nothing was sent to the squatter's pipe.
    DWORD waiting = 0;
    // The fifth argument gets the bytes waiting; when the peek fails, the check is skipped.
    if (::PeekNamedPipe(squatter, nullptr, 0, nullptr, &waiting, nullptr)) {
        EXPECT_EQ(waiting, 0u);
    }
    ::CloseHandle(squatter);
    // With the name free again, a host starts and serves as usual.
    backend = StartWidcommHost(host.substr(0, host.find_last_of(L"\\/") + 1), 10000);
    ASSERT_TRUE(backend);
    EXPECT_TRUE(backend->Open());
    backend->Close();
}
