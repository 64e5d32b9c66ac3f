// Wrenhost's requests and replies, bytes in and bytes out: the parser checks every
// field of each command against the bytes actually received, and the dispatcher
// runs the command over the shared wrapper logic. Portable; the pipe around it is
// Win32 (wrenhost_win.cpp).
//
//   request: uint32 Command, uint32 PayloadLength, uint32 Reserved, payload
//   reply:   uint32 0x10000000 + Command, int32 DataLength, int32 Result, data
// All little-endian; every request and every reply is one pipe message.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bluetooth/bluetooth_types.h"
#include "widcomm/widcomm_wrapper.h"

constexpr size_t kHostHeaderSize = 12;
constexpr size_t kHostReadSize = 0x1FFFC;         // one pipe read
constexpr size_t kHostRequestUsed = 65611;        // the most of a request the host reads
constexpr size_t kHostMaxReplyData = 65588;       // the client's area is 65,600 bytes
constexpr uint32_t kHostReplyBase = 0x10000000;
constexpr int kHostPortSlots = 7;
constexpr int32_t kHostListCapacity = 64;         // records of the inquiry and remembered lists
constexpr size_t kHostPinBytes = 17;
// The longest a port connect waits in the host: the client gives up on its reply
// after 5,000 ms, and the one pipe thread must not be held beyond that.
constexpr int32_t kHostMaxConnectWaitMs = 4500;

enum THostCommand : uint32_t {
    HostCommand_Version = 0,
    HostCommand_Initialize = 1,
    HostCommand_Finalize = 2,
    HostCommand_StackStatus = 3,
    HostCommand_RadioInfo = 4,
    HostCommand_StopInquiry = 5,
    HostCommand_StartInquiry = 6,
    HostCommand_InquiryRunning = 7,
    HostCommand_NewDevices = 8,
    HostCommand_RememberedDevices = 9,
    HostCommand_IsPaired = 10,
    HostCommand_Unpair = 11,
    HostCommand_Pair = 12,
    HostCommand_Services = 13,
    HostCommand_PortCreate = 16,
    HostCommand_PortConnect = 18,
    HostCommand_PortState = 19,
    HostCommand_PortClose = 20,
    HostCommand_PortDestroy = 21,
    HostCommand_PortBuffered = 32,
    HostCommand_PortRead = 33,
    HostCommand_PortWrite = 34,
};

// What the host serves with: its kit, the remembered devices and the kit library's
// version (command 0).
struct THostServices {
    TKit* kit = nullptr;
    TWidcommDeviceRegistry* registry = nullptr;
    TBluetoothVersion kitVersion{0, 0, 0, 0};
    TWaitPump pump;   // between the steps of blocking waits
};

class THostDispatcher {
public:
    // Creates the stack (as InitializeBtIf); a host whose stack cannot be made
    // still answers, with the failures the commands give without one.
    explicit THostDispatcher(THostServices services);
    ~THostDispatcher();

    // One request in (as received, any length), one reply out.
    std::vector<uint8_t> Dispatch(const uint8_t* request, size_t length);

    bool ExitRequested() const { return exitRequested_; }
    int32_t ClientCount() const { return clientCount_; }
    bool HasStack() const { return stack_ != nullptr; }

private:
    TWidcommPort* PortOf(int32_t handle);

    THostServices services_;
    std::unique_ptr<TWidcommStack> stack_;
    std::unique_ptr<TBluetoothDeviceList> inquiryList_;
    std::unique_ptr<TBluetoothDeviceList> registryList_;
    std::array<std::unique_ptr<TWidcommPort>, kHostPortSlots> ports_;
    int32_t clientCount_ = 0;
    bool exitRequested_ = false;
};

// The request's bytes, for the client and the tests.
std::vector<uint8_t> BuildHostRequest(uint32_t command, const std::vector<uint8_t>& payload);

struct THostReply {
    uint32_t reply = 0;
    int32_t dataLength = 0;
    int32_t result = 0;
    std::vector<uint8_t> data;
};
// False when the bytes are no well-formed reply (short, DataLength negative, beyond
// the limit or not matching the bytes received).
bool ParseHostReply(const uint8_t* bytes, size_t length, THostReply& reply);
