/*
 * Exposes the kit wrapper as flat stdcall functions. Stack and port objects are built from the
 * process-wide kit, and their raw pointers are handed out as opaque handles and recorded in
 * liveStacks or livePorts under handlesMutex. Every later call resolves its handle through StackOf
 * or PortOf before touching the object, so an unknown or already released value gets that call's
 * failure code instead of being dereferenced. Addresses are masked with kBluetoothAddressMask on
 * the way in. The blocking service query and connect get kPump as their wait callback.
 */
#include "wrenlink/wrenlink_exports.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "widcomm/win/widcomm_kit_library_win.h"
#include "widcomm/widcomm_wrapper.h"

namespace {

// The handles handed out and not yet taken back: anything else is no handle.
std::mutex handlesMutex;
// Each entry is inserted when an object is created and erased just before that object is deleted,
// so membership means "handed out and not yet released".
std::set<TWidcommStack*> liveStacks;
std::set<TWidcommPort*> livePorts;

// Compares the handle by pointer value only and never dereferences it before it is found, so
// nullptr and unknown values both give nullptr.
TWidcommStack* StackOf(void* handle) {
    std::lock_guard<std::mutex> lock(handlesMutex);
    auto* stack = static_cast<TWidcommStack*>(handle);
    return liveStacks.count(stack) ? stack : nullptr;
}
TWidcommPort* PortOf(void* handle) {
    std::lock_guard<std::mutex> lock(handlesMutex);
    auto* port = static_cast<TWidcommPort*>(handle);
    return livePorts.count(port) ? port : nullptr;
}

// Copies field by field from the Windows GUID into the wrapper's TGuid, with Data4's bytes taken
// as they are.
TGuid GuidOf(const GUID& guid) {
    TGuid result;
    result.Data1 = guid.Data1;
    result.Data2 = guid.Data2;
    result.Data3 = guid.Data3;
    std::memcpy(result.Data4, guid.Data4, sizeof result.Data4);
    return result;
}

// Passed to the blocking wrapper calls, which run PumpThreadMessages through it whenever they
// invoke the callback.
const TWaitPump kPump = [] { PumpThreadMessages(); };

}  // namespace

extern "C" {

// Returns nullptr if there is no kit or the stack cannot be created. The unique_ptr gives up
// ownership only after the pointer is in liveStacks.
void* WINAPI InitializeBtIf() {
    TKit* kit = WidcommKit();
    if (kit == nullptr) return nullptr;
    std::unique_ptr<TWidcommStack> stack = TWidcommStack::Create(*kit);
    if (!stack) return nullptr;
    std::lock_guard<std::mutex> lock(handlesMutex);
    liveStacks.insert(stack.get());
    return stack.release();
}

// Returns 0 for null or unregistered handles, including a second Finalize of the same handle. The
// stack is deleted when `stack` leaves scope at return, after the lock block has ended, so its
// destructor runs without handlesMutex held.
int WINAPI FinalizeBtIf(void* handle) {
    std::unique_ptr<TWidcommStack> stack;
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        auto* known = static_cast<TWidcommStack*>(handle);
        if (handle == nullptr || liveStacks.erase(known) == 0) return 0;
        stack.reset(known);
    }
    return 1;
}

// Returns 1 with *status filled, or 0 if the handle or the status pointer is missing.
int WINAPI GetStackStatus(void* handle, int* status) {
    TWidcommStack* stack = StackOf(handle);
    if (stack == nullptr || status == nullptr) return 0;
    *status = stack->Status();
    return 1;
}

// Returns 1 only when the handle is live, radio is non-null and the wrapper reports that it filled
// radio.
int WINAPI GetRadioInfo(void* handle, TBluetoothRadioInfo* radio) {
    TWidcommStack* stack = StackOf(handle);
    return stack != nullptr && radio != nullptr && stack->RadioInfo(*radio) ? 1 : 0;
}

// Returns -1 for a bad handle or list; otherwise the wrapper's own result passes through, and it
// gets the list pointer to fill during the inquiry.
int WINAPI StartInquiryDevice(void* handle, TBluetoothDeviceList* list) {
    TWidcommStack* stack = StackOf(handle);
    if (stack == nullptr || list == nullptr) return -1;
    return stack->StartInquiry(list);
}

// An unknown handle reads as 0, the same as the wrapper's own 0.
int WINAPI StopInquiryDevice(void* handle) {
    TWidcommStack* stack = StackOf(handle);
    return stack != nullptr ? stack->StopInquiry() : 0;
}

// An unknown handle reads as 0, which cannot be told apart from "no inquiry running".
int WINAPI InquiryInProgress(void* handle) {
    TWidcommStack* stack = StackOf(handle);
    return stack != nullptr ? stack->InquiryRunning() : 0;
}

int WINAPI IsAuthenticated(void* handle, const TBluetoothAddress* address) {
    TWidcommStack* stack = StackOf(handle);
    if (stack == nullptr || address == nullptr) return 0;
    // Only the bits in kBluetoothAddressMask are passed on, so extra high bits in the 8-byte value
    // cannot change the answer.
    return stack->IsAuthenticated(*address & kBluetoothAddressMask) ? 1 : 0;
}

int WINAPI AuthenticateDevice(void* handle, const TBluetoothAddress* address, const char* pin) {
    TWidcommStack* stack = StackOf(handle);
    // No stack is a failure, never "paired".
    if (stack == nullptr || address == nullptr || pin == nullptr) return -1;
    // strnlen caps the scan at 17 chars, so a PIN buffer without a terminator is never read past
    // 17 bytes; a 20-char PIN reaches the wrapper as its first 17.
    return stack->Authenticate(*address & kBluetoothAddressMask, std::string(pin, strnlen(pin, 17)));
}

int WINAPI RemoveDevice(void* handle, const TBluetoothAddress* address) {
    TWidcommStack* stack = StackOf(handle);
    if (stack == nullptr || address == nullptr) return 0;
    // The wrapper's result is returned unchanged; a missing handle or address gives 0.
    return stack->Remove(*address & kBluetoothAddressMask);
}

int WINAPI QueryServices(void* handle, const TBluetoothAddress* address, TBluetoothServiceList* services,
                         const GUID* serviceClass) {
    // Count is cleared before any check, so a caller's list reads as empty after every failure
    // that had a list to clear.
    if (services != nullptr) services->Count = 0;
    TWidcommStack* stack = StackOf(handle);
    if (stack == nullptr || address == nullptr || services == nullptr) return 0;
    TGuid filter{};
    // filter stays zeroed and is ignored when no class is given, because the wrapper then gets
    // nullptr, meaning no filter.
    if (serviceClass != nullptr) filter = GuidOf(*serviceClass);
    return stack->QueryServices(*address & kBluetoothAddressMask, *services, serviceClass ? &filter : nullptr, kPump);
}

// Needs no handle. It builds a registry reader for each call and reads at most
// kBluetoothMaxDevices entries, or returns -1 for a null list.
int WINAPI GetDiscoveredDevicesFromRegistry(TBluetoothDeviceList* list, int onlyPaired) {
    if (list == nullptr) return -1;
    TWidcommDeviceRegistryWin registry;
    return ReadRememberedDevices(registry, *list, kBluetoothMaxDevices, onlyPaired != 0);
}

// Same registration order as InitializeBtIf: the pointer enters livePorts before the unique_ptr
// releases it.
void* WINAPI RfComm_Create() {
    TKit* kit = WidcommKit();
    if (kit == nullptr) return nullptr;
    std::unique_ptr<TWidcommPort> port = TWidcommPort::Create(*kit);
    if (!port) return nullptr;
    std::lock_guard<std::mutex> lock(handlesMutex);
    livePorts.insert(port.get());
    return port.release();
}

// A null handle gives Wrapper_NoPort, an unregistered one gives -1, and a successful deletion
// gives 0. The port is destroyed at return, outside the lock.
int WINAPI RfComm_Destroy(void* handle) {
    if (handle == nullptr) return Wrapper_NoPort;
    std::unique_ptr<TWidcommPort> port;
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        auto* known = static_cast<TWidcommPort*>(handle);
        if (livePorts.erase(known) == 0) return -1;
        port.reset(known);
    }
    return 0;
}

int WINAPI RfComm_Connect(void* handle, const TBluetoothAddress* address, const GUID* serviceClass, uint8_t channel,
                          uint16_t maxFrameSize, int timeoutMs) {
    TWidcommPort* port = PortOf(handle);
    if (port == nullptr || address == nullptr || serviceClass == nullptr) return -1;
    return port->Connect(*address & kBluetoothAddressMask, GuidOf(*serviceClass), channel, maxFrameSize, timeoutMs,
                         kPump);
}

// An unknown handle reports PortState_Idle, the same as an idle live port.
int WINAPI RfComm_GetConnectionState(void* handle) {
    TWidcommPort* port = PortOf(handle);
    return port != nullptr ? port->State() : PortState_Idle;
}

// Null and unknown handles are told apart here: Wrapper_NoPort for null, -1 for a value that was
// never handed out or was already destroyed.
int WINAPI RfComm_Close(void* handle) {
    if (handle == nullptr) return Wrapper_NoPort;
    TWidcommPort* port = PortOf(handle);
    return port != nullptr ? port->Close() : -1;
}

int WINAPI RfComm_Read(void* handle, void* buffer, int length) {
    TWidcommPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    // buffer and length are not checked here; the port's Read gets them as given.
    return port->Read(static_cast<uint8_t*>(buffer), length);
}

int WINAPI RfComm_Write(void* handle, const void* data, int length) {
    TWidcommPort* port = PortOf(handle);
    if (port == nullptr) return -1;
    // data and length go to the port's Write as given; only the handle is validated.
    return port->Write(static_cast<const uint8_t*>(data), length);
}

int WINAPI RfComm_GetBuffer(void* handle) {
    TWidcommPort* port = PortOf(handle);
    // Returns -1 for an unknown handle; otherwise the port's count of buffered bytes.
    return port != nullptr ? port->Buffered() : -1;
}

// Needs no handle; the choice and the PIN go straight to StoreFixedPin.
int WINAPI WrenlinkSetFixedPin(int use, char* pin) { return StoreFixedPin(use != 0, pin); }

int WINAPI sdk_init() {
    TKit* kit = WidcommKit();
    // Returns 1 only when the kit exists and its Open succeeds.
    return kit != nullptr && kit->Open() ? 1 : 0;
}

int WINAPI sdk_close() {
    TKit* kit = WidcommKit();
    // Returns 0 only when there is no kit; after Close it always reports 1.
    if (kit == nullptr) return 0;
    kit->Close();
    return 1;
}
}
