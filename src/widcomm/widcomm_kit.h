// The Widcomm kit as Wrenlink and Wrenhost use it: the stack object with its
// inquiry, discovery and bonding, and the RFCOMM port object. Their notifications
// arrive on the kit's own threads through the two event interfaces. The real kit
// sits over the stack's "wbtapi.dll"; a kit library carries an implementation of
// this seam and hands it out through its one export (see widcomm_kit_library.h).
// Addresses are 6 bytes, most significant first. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

using TKitAddress = std::array<uint8_t, 6>;
using TKitClassOfDevice = std::array<uint8_t, 3>;   // most significant byte first

// One element of a record attribute's sequence.
constexpr uint8_t KitElement_Uuid = 2;
struct TKitSdpElement {
    uint8_t type = 0;              // 2: UUID
    uint8_t size = 0;              // 2, 4 or 16 for a UUID
    std::array<uint8_t, 16> value{};   // big-endian, the first `size` bytes
};

constexpr uint16_t KitAttribute_ProtocolList = 0x0004;
constexpr uint16_t KitAttribute_ProfileList = 0x0009;

struct TKitDiscoveryRecord {
    TGuid serviceClass{};
    std::string name;              // bytes as the phone gave them
    bool psmFound = false;
    uint16_t psm = 0;
    bool channelFound = false;
    uint8_t channel = 0;
    std::vector<TKitSdpElement> protocolList;   // attribute 0x0004, flattened
    std::vector<TKitSdpElement> profileList;    // attribute 0x0009, flattened

    // The attribute's elements; empty for an attribute the record lacks.
    const std::vector<TKitSdpElement>& Attribute(uint16_t id) const;
};

// The kit calls these on its own threads.
class TKitStackEvents {
public:
    virtual ~TKitStackEvents() = default;
    // May come more than once for one device during an inquiry.
    virtual void OnDeviceResponded(const TKitAddress& address, const TKitClassOfDevice& classOfDevice,
                                   const std::string& nameUtf8, bool connected) = 0;
    virtual void OnInquiryComplete() = 0;
    virtual void OnDiscoveryComplete() = 0;
    virtual void OnStackStatus(int32_t status) = 0;   // 1: ready
};

constexpr int32_t KitStackStatus_Ready = 1;

class TKitStack {
public:
    virtual ~TKitStack() = default;
    virtual bool DeviceReady() = 0;
    virtual bool LocalAddress(TKitAddress& address) = 0;
    virtual bool LocalName(std::string& nameUtf8) = 0;
    virtual bool StartInquiry() = 0;
    virtual void StopInquiry() = 0;
    // Discovery of the device's records, only those of `serviceClass` when given;
    // ends with OnDiscoveryComplete.
    virtual bool StartDiscovery(const TKitAddress& address, const TGuid* serviceClass) = 0;
    // The last discovery's result code (0 = success) and its number of records.
    virtual int32_t LastDiscoveryResult(const TKitAddress& address, uint16_t& recordCount) = 0;
    // At most `room` records of the last discovery.
    virtual int32_t ReadDiscoveryRecords(const TKitAddress& address, int32_t room,
                                         std::vector<TKitDiscoveryRecord>& records) = 0;
    virtual bool BondQuery(const TKitAddress& address) = 0;
    // 0: bonded; any other value is the kit's failure code.
    virtual int32_t Bond(const TKitAddress& address, const std::string& pin) = 0;
    virtual int32_t UnBond(const TKitAddress& address) = 0;
};

// Port event bits.
constexpr uint32_t KitPortEvent_Connected = 0x0200;
constexpr uint32_t KitPortEvent_ConnectionError = 0x8000;

class TKitPortEvents {
public:
    virtual ~TKitPortEvents() = default;
    virtual void OnDataReceived(const uint8_t* data, uint16_t length) = 0;
    virtual void OnEventReceived(uint32_t events) = 0;
};

// Open-client results: 0 the attempt started; the others are translated by the
// wrapper (TranslateOpenClientResult).
constexpr int32_t KitPort_Success = 0;
constexpr uint16_t kKitMaxWrite = 16000;

class TKitPort {
public:
    virtual ~TKitPort() = default;
    virtual bool AssignChannel(const TGuid& serviceClass, uint8_t channel) = 0;
    virtual bool SetSecurityLevel(const std::string& serviceName, uint8_t level, bool isServer) = 0;
    virtual int32_t OpenClient(uint8_t channel, const TKitAddress& address, uint16_t maxFrameSize) = 0;
    virtual bool IsConnected(const TKitAddress& address) = 0;
    // At most kKitMaxWrite bytes; 0 on success with `written` set.
    virtual int32_t Write(const uint8_t* data, uint16_t length, uint16_t& written) = 0;
    virtual int32_t Close() = 0;
};

class TKit {
public:
    virtual ~TKit() = default;
    // The kit's own link to the stack; both may be called again.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Null when the kit cannot make one.
    virtual std::unique_ptr<TKitStack> CreateStack(TKitStackEvents* events) = 0;
    virtual std::unique_ptr<TKitPort> CreatePort(TKitPortEvents* events) = 0;
};
