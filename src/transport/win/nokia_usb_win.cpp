/*
 * Finds the USB cables and opens their OBEX interface for overlapped transfers, reaching every
 * system function through a TNokiaDeviceCalls table so a test can bind its own. FindNokiaCables
 * walks the present devices of the parent interface class, names each one, gathers its children's
 * device IDs and lets BuildNokiaCableRecord decide what counts as a cable.
 * TWin32NokiaUsbDriver::OpenInterface matches an OBEX interface to a device instance, opens it
 * overlapped and wraps the handle in TWin32NokiaInterface, which runs one transfer at a time
 * through a TTransferBlock it owns. CableDriverVersion tries two registry values and then the
 * version resource of a driver file.
 */
#include "transport/win/nokia_usb_win.h"

#include <cwchar>
#include <memory>

#include "common/debug_output.h"
#include "common/text_convert.h"
#include "transport/win/device_inventory_win.h"

const GUID NokiaInterfaceClass_Parent = {0x4F919108, 0x4ADF, 0x11D5, {0x88, 0x2D, 0x00, 0xB0, 0xD0, 0x2F, 0xE3, 0x81}};
const GUID NokiaInterfaceClass_Obex = {0x4F919100, 0x4ADF, 0x11D5, {0x88, 0x2D, 0x00, 0xB0, 0xD0, 0x2F, 0xE3, 0x81}};

namespace {

// The only kind OpenNokiaInterface accepts; any other kind gets INVALID_HANDLE_VALUE with error 2.
constexpr int kObexInterfaceKind = 1;
// How long the destructor waits for a cancelled transfer to signal its event before it keeps the
// block instead of freeing it.
constexpr DWORD kCancelledTransferWaitMs = 2000;

// Read first by CableDriverVersion for its DisplayVersion value; the other sources are tried only
// when this value is missing or empty.
const wchar_t kInstallerKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\"
    L"11DD28868B33AED43850E767B57FB43D\\InstallProperties";
const wchar_t kPcSuiteKey[] = L"SOFTWARE\\PC Connectivity Solution\\Configurations\\Nokia";

// wchar_t is 16 bits on Windows, so the UTF-16 text is reinterpreted in place as char16_t instead
// of being converted unit by unit.
std::string Utf8(const std::wstring& text) {
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Reads a string property of a device with two calls: the first, with no buffer, only reports the
// size and type, and a zero size or a non-string type gives nothing. The buffer gets one extra
// zeroed character and the result is cut at the first null, so a value stored without its
// terminator still ends cleanly and a stored terminator is dropped.
std::optional<std::wstring> DeviceText(const TNokiaDeviceCalls& calls, HDEVINFO set, SP_DEVINFO_DATA& device,
                                       DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    calls.GetDeviceRegistryProperty(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!calls.GetDeviceRegistryProperty(set, &device, property, &type, reinterpret_cast<BYTE*>(text.data()),
                                         static_cast<DWORD>(text.size() * sizeof(wchar_t)), &size)) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
}

// Lists the device IDs of the parent's direct children by taking the first child and then
// following its siblings; a child whose ID cannot be read is skipped but the walk goes on, and a
// parent without children gives an empty list.
std::vector<TNokiaChildDevice> ChildDevices(const TNokiaDeviceCalls& calls, DEVINST parent) {
    std::vector<TNokiaChildDevice> children;
    DEVINST child = 0;
    if (calls.GetChild(&child, parent, 0) != CR_SUCCESS) return children;
    // A device tree is finite, but a broken one need not be: the walk stops after
    // more children than any phone has.
    for (int count = 0; count < 256; ++count) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (calls.GetDeviceId(child, id, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS) {
            // Terminates the ID even when it filled all MAX_DEVICE_ID_LEN characters.
            id[MAX_DEVICE_ID_LEN] = L'\0';
            children.push_back(TNokiaChildDevice{Utf8(id), static_cast<uint32_t>(child)});
        }
        DEVINST next = 0;
        if (calls.GetSibling(&next, child, 0) != CR_SUCCESS) break;
        child = next;
    }
    return children;
}

// Reads a string value under HKEY_LOCAL_MACHINE into a 256-character buffer; the size passed holds
// back the last character, so text[255] can always take a terminator. A failing read and an empty
// string both give nothing, so the caller falls through to its next source.
std::optional<std::wstring> MachineText(const TNokiaDeviceCalls& calls, const wchar_t* key, const wchar_t* value) {
    wchar_t text[256] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (calls.RegGetValue(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return std::nullopt;
    text[255] = L'\0';
    std::wstring result(text);
    if (result.empty()) return std::nullopt;
    return result;
}

std::optional<std::wstring> FileVersion(const TNokiaDeviceCalls& calls, const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = calls.GetFileVersionInfoSize(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> block(size);
    if (!calls.GetFileVersionInfo(path.c_str(), 0, size, block.data())) return std::nullopt;
    void* value = nullptr;
    UINT length = 0;
    if (!calls.VerQueryValue(block.data(), L"\\", &value, &length) || value == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." + std::to_wstring(LOWORD(info->dwFileVersionMS)) +
           L"." + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

// One overlapped transfer at a time on the interface handle. The OVERLAPPED, its
// event and the transfer buffer live in one block; while the driver holds a
// transfer the block must stay where it is, so a transfer that neither finishes nor
// cancels keeps its block alive for good instead of letting the driver write into
// freed memory.
struct TTransferBlock {
    // Rebuilt by Prepare before each transfer, with hEvent pointing at the block's event.
    OVERLAPPED overlapped{};
    // Manual-reset event created by OpenInterface; it signals completion, and the destructor
    // closes it unless the block is kept.
    HANDLE event = nullptr;
    // Holds the copy of the data being written or the data read; ReadData points into it, so the
    // driver writes here while a read is pending.
    std::vector<uint8_t> buffer;
};

class TWin32NokiaInterface final : public TNokiaUsbInterface {
public:
    TWin32NokiaInterface(const TNokiaDeviceCalls& calls, HANDLE handle, std::unique_ptr<TTransferBlock> block)
        : calls_(calls), handle_(handle), block_(std::move(block)) {}

    // Cancels a transfer still pending and closes the handle, then waits up to 2000 ms for the
    // event; only when the event signals are the block freed and its event closed.
    ~TWin32NokiaInterface() override {
        if (pending_) {
            calls_.CancelIoEx(handle_, &block_->overlapped);
            calls_.CloseHandle(handle_);   // closing ends whatever the cancel left
            if (::WaitForSingleObject(block_->event, kCancelledTransferWaitMs) != WAIT_OBJECT_0) {
                DebugOutput("Nokia USB: the driver still holds a transfer; its buffer is kept");
                // Leaves the block and its event allocated, so the OVERLAPPED and the buffer stay
                // valid for as long as the driver might use them.
                block_.release();   // never freed: the driver may still write into it
                return;
            }
        } else {
            calls_.CloseHandle(handle_);
        }
        ::CloseHandle(block_->event);
    }

    TNokiaIoState StartWrite(const uint8_t* data, uint32_t length, uint32_t& transferred, uint32_t& error) override {
        // The data is copied into the block, so the caller's buffer need not outlive the transfer.
        block_->buffer.assign(data, data + length);
        Prepare();
        const BOOL done = calls_.WriteFile(handle_, block_->buffer.data(), length, nullptr, &block_->overlapped);
        return Started(done, transferred, error);
    }

    TNokiaIoState StartRead(uint32_t capacity, uint32_t& transferred, uint32_t& error) override {
        // After Done, the first `transferred` bytes of the buffer, seen through ReadData, are the
        // data read.
        block_->buffer.resize(capacity);
        Prepare();
        const BOOL done = calls_.ReadFile(handle_, block_->buffer.data(), capacity, nullptr, &block_->overlapped);
        return Started(done, transferred, error);
    }

    // A time-out leaves the transfer pending and reports Pending, so the caller can wait again;
    // without a pending transfer the answer is Failed.
    TNokiaIoState Wait(uint32_t milliseconds, uint32_t& transferred, uint32_t& error) override {
        if (!pending_) return TNokiaIoState::Failed;
        if (::WaitForSingleObject(block_->event, milliseconds) != WAIT_OBJECT_0) return TNokiaIoState::Pending;
        return Result(transferred, error);
    }

    // True when nothing is pending or the cancelled transfer signals in time; its outcome is read
    // and dropped only to clear pending_. False leaves pending_ set, so the destructor cancels
    // again and decides whether the block may be freed.
    bool CancelAndWait(uint32_t milliseconds) override {
        if (!pending_) return true;
        calls_.CancelIoEx(handle_, &block_->overlapped);
        if (::WaitForSingleObject(block_->event, milliseconds) != WAIT_OBJECT_0) return false;
        uint32_t transferred = 0;
        uint32_t error = 0;
        Result(transferred, error);
        return true;
    }

    const uint8_t* ReadData() const override { return block_->buffer.data(); }

private:
    // Before each transfer the event is reset and the OVERLAPPED zeroed: an event still signalled
    // from the previous transfer would make Wait return at once, and stale offset and status
    // fields would reach the driver.
    void Prepare() {
        ::ResetEvent(block_->event);
        block_->overlapped = OVERLAPPED{};
        block_->overlapped.hEvent = block_->event;
    }

    // Turns the immediate answer of ReadFile or WriteFile into a state: a failure other than
    // ERROR_IO_PENDING is Failed with its error and leaves nothing pending; otherwise the transfer
    // counts as pending until Result has read its outcome.
    TNokiaIoState Started(BOOL done, uint32_t& transferred, uint32_t& error) {
        if (!done) {
            const DWORD lastError = ::GetLastError();
            if (lastError != ERROR_IO_PENDING) {
                error = lastError;
                return TNokiaIoState::Failed;
            }
        }
        // Even a transfer that finished at once is read through its OVERLAPPED.
        pending_ = true;
        if (done) return Result(transferred, error);
        return TNokiaIoState::Pending;
    }

    // Reads the outcome without waiting. ERROR_IO_INCOMPLETE keeps the transfer pending; any other
    // outcome clears pending_ and then reports either the byte count or the error.
    TNokiaIoState Result(uint32_t& transferred, uint32_t& error) {
        DWORD count = 0;
        const BOOL ok = calls_.GetOverlappedResult(handle_, &block_->overlapped, &count, FALSE);
        if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) return TNokiaIoState::Pending;
        pending_ = false;
        if (!ok) {
            error = ::GetLastError();
            return TNokiaIoState::Failed;
        }
        transferred = count;
        return TNokiaIoState::Done;
    }

    const TNokiaDeviceCalls& calls_;
    HANDLE handle_;
    std::unique_ptr<TTransferBlock> block_;
    bool pending_ = false;
};

}  // namespace

// Built once, on the first call; the initializers are positional, so their order must follow the
// field order of TNokiaDeviceCalls.
const TNokiaDeviceCalls& SystemNokiaDeviceCalls() {
    static const TNokiaDeviceCalls calls = {
        &::SetupDiGetClassDevsW,   &::SetupDiEnumDeviceInfo,      &::SetupDiGetDeviceRegistryPropertyW,
        &::SetupDiEnumDeviceInterfaces, &::SetupDiGetDeviceInterfaceDetailW, &::SetupDiDestroyDeviceInfoList,
        &::CM_Get_Child,           &::CM_Get_Sibling,             &::CM_Get_Device_IDW,
        &::CM_Get_DevNode_Status,  &::CreateFileW,                &::ReadFile,
        &::WriteFile,              &::GetOverlappedResult,        &::CancelIoEx,
        &::CloseHandle,            &::RegGetValueW,               &::GetSystemDirectoryW,
        &::GetFileVersionInfoSizeW, &::GetFileVersionInfoW,       &::VerQueryValueW,
    };
    return calls;
}

// Each present device of the parent class under the USB enumerator is named by its friendly name,
// else its description, else an empty string, and is passed with its children's IDs to
// BuildNokiaCableRecord, which may reject it. The device list is destroyed once the walk ends.
std::vector<TNokiaCableRecord> FindNokiaCables(const TNokiaDeviceCalls& calls) {
    std::vector<TNokiaCableRecord> cables;
    const HDEVINFO set =
        calls.GetClassDevs(&NokiaInterfaceClass_Parent, L"USB", nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return cables;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; calls.EnumDeviceInfo(set, index, &device); ++index) {
        std::optional<std::wstring> name = DeviceText(calls, set, device, SPDRP_FRIENDLYNAME);
        if (!name) name = DeviceText(calls, set, device, SPDRP_DEVICEDESC);
        std::optional<TNokiaCableRecord> record =
            BuildNokiaCableRecord(name ? Utf8(*name) : std::string(), ChildDevices(calls, device.DevInst));
        if (record) cables.push_back(std::move(*record));
    }
    calls.DestroyDeviceInfoList(set);
    return cables;
}

// systemError starts as ERROR_FILE_NOT_FOUND, so a wrong kind, a zero instance, a failing class
// query and a search that matches nothing all report 2 without setting it again.
HANDLE OpenNokiaInterface(const TNokiaDeviceCalls& calls, uint32_t devInst, int kind, uint32_t& systemError) {
    systemError = ERROR_FILE_NOT_FOUND;
    if (kind != kObexInterfaceKind || devInst == 0) return INVALID_HANDLE_VALUE;
    const HDEVINFO set =
        calls.GetClassDevs(&NokiaInterfaceClass_Obex, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof(entry);
    for (DWORD index = 0; calls.EnumDeviceInterfaces(set, nullptr, &NokiaInterfaceClass_Obex, index, &entry);
         ++index) {
        DWORD size = 0;
        // The first call, with no buffer, only reports the size needed; a size smaller than the
        // fixed header or above 64 KiB skips the entry.
        calls.GetDeviceInterfaceDetail(set, &entry, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || size > 64 * 1024) continue;
        // One zeroed character more than reported keeps DevicePath terminated.
        std::vector<BYTE> storage(size + sizeof(wchar_t), 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize takes the fixed size of the structure, not the size of the buffer, as SetupAPI
        // requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!calls.GetDeviceInterfaceDetail(set, &entry, detail, size, nullptr, &device)) continue;
        if (device.DevInst != devInst) continue;
        // The security attributes of CreateFile matter only when it creates an
        // object; an existing device interface keeps its own descriptor.
        handle = calls.CreateFile(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        // The first matching interface ends the search whether or not it opened; systemError is
        // then 0 or CreateFile's error.
        systemError = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        break;
    }
    calls.DestroyDeviceInfoList(set);
    return handle;
}

// Finds the present modem with this device instance and parses the decimal number after the first
// "COM" in the text ModemAttachedTo gives for its friendly name, so "COM12" gives 12. A missing
// text, no "COM", a number of 0 or one above 65535 give 0, and the search ends at the first
// matching modem.
uint16_t ModemComPort(uint32_t devInst) {
    if (devInst == 0) return 0;
    for (const TSetupDevice& modem : PresentSetupDevices(SetupClass_Modem)) {
        if (modem.DevInst != devInst || !modem.FriendlyName) continue;
        const std::optional<std::wstring> attached = ModemAttachedTo(*modem.FriendlyName);
        if (!attached) return 0;
        const size_t com = attached->find(L"COM");
        if (com == std::wstring::npos) return 0;
        const unsigned long number = std::wcstoul(attached->c_str() + com + 3, nullptr, 10);
        return number > 0 && number <= 0xFFFF ? static_cast<uint16_t>(number) : 0;
    }
    return 0;
}

// Tries the installer's DisplayVersion, then the configuration key's CableDriverVersion, and only
// then the version resource of the driver file under the system directory.
std::optional<std::wstring> CableDriverVersion(const TNokiaDeviceCalls& calls) {
    if (auto version = MachineText(calls, kInstallerKey, L"DisplayVersion")) return version;
    if (auto version = MachineText(calls, kPcSuiteKey, L"CableDriverVersion")) return version;
    wchar_t system[MAX_PATH] = {};
    const UINT length = calls.GetSystemDirectory(system, MAX_PATH);
    // A length of MAX_PATH or more is the buffer size GetSystemDirectory would need, not text it
    // wrote.
    if (length == 0 || length >= MAX_PATH) return std::nullopt;
    return FileVersion(calls, std::wstring(system, length) + L"\\drivers\\nmwcd.sys");
}

std::unique_ptr<TNokiaUsbInterface> TWin32NokiaUsbDriver::OpenInterface(uint32_t devInst, uint32_t& systemError) {
    const HANDLE handle = OpenNokiaInterface(calls_, devInst, kObexInterfaceKind, systemError);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto block = std::make_unique<TTransferBlock>();
    // Manual-reset and initially clear; Prepare resets it before each transfer.
    block->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (block->event == nullptr) {
        systemError = ::GetLastError();
        // The handle is closed here because no interface object exists yet to own it.
        calls_.CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<TWin32NokiaInterface>(calls_, handle, std::move(block));
}

// False when the node status cannot be read or the node reports a problem.
bool TWin32NokiaUsbDriver::DeviceWorking(uint32_t devInst) {
    ULONG status = 0;
    ULONG problem = 0;
    if (calls_.GetDevNodeStatus(&status, &problem, static_cast<DEVINST>(devInst), 0) != CR_SUCCESS) return false;
    return (status & DN_HAS_PROBLEM) == 0;
}
