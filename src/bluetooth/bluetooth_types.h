// The Bluetooth records every stack fills in one layout. They cross the library and
// process boundaries (the Widcomm wrapper and its 64-bit host) as raw bytes, so
// their layouts are fixed here and checked at compile time. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/vantrel_types.h"

// Low 48 bits: the device address; the least significant byte is the last pair of
// the printed form. Bits 48 to 63 are zero.
using TBluetoothAddress = uint64_t;
constexpr TBluetoothAddress kBluetoothAddressMask = 0xFFFFFFFFFFFFull;

constexpr int kBluetoothDeviceNameUnits = 248;    // with the terminating NUL
constexpr int kBluetoothServiceNameUnits = 256;   // with the terminating NUL
constexpr int kBluetoothMaxDevices = 255;
constexpr int kBluetoothMaxServices = 32;

// Flags of a device record.
constexpr uint32_t BluetoothDevice_AddressValid = 0x01;
constexpr uint32_t BluetoothDevice_ClassValid = 0x02;
constexpr uint32_t BluetoothDevice_NameValid = 0x04;
constexpr uint32_t BluetoothDevice_Paired = 0x08;
constexpr uint32_t BluetoothDevice_Connected = 0x20;

#pragma pack(push, 1)

// The GUID as it lies inside the packed service record: byte-aligned, so a
// reference to it is never a misaligned TGuid. Convert with ToGuid/ToPackedGuid.
struct TPackedGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

struct TBluetoothDeviceInfo {
    uint32_t Flags;
    TBluetoothAddress Address;
    uint32_t ClassOfDevice;   // 24 bits, in the low bits
    char16_t Name[kBluetoothDeviceNameUnits];
};

// The local radio: the layout of the device record.
using TBluetoothRadioInfo = TBluetoothDeviceInfo;

struct TBluetoothDeviceList {
    int32_t Count;
    TBluetoothDeviceInfo Devices[kBluetoothMaxDevices];
};

struct TBluetoothServiceInfo {
    TPackedGuid ProfileUUID;
    TPackedGuid ServiceClassUUID;
    char16_t Name[kBluetoothServiceNameUnits];
    uint16_t L2CapPsm;
    uint8_t RfcommChannel;
    uint32_t Protocols;
};

struct TBluetoothServiceList {
    int32_t Count;
    TBluetoothServiceInfo Services[kBluetoothMaxServices];
};

#pragma pack(pop)

struct TBluetoothVersion {
    uint16_t Major;
    uint16_t Minor;
    uint16_t Release;
    uint16_t Build;
};

static_assert(sizeof(TGuid) == 16);
static_assert(sizeof(TPackedGuid) == 16 && alignof(TPackedGuid) == 1);
static_assert(sizeof(TBluetoothDeviceInfo) == 512);
static_assert(offsetof(TBluetoothDeviceInfo, Address) == 4);
static_assert(offsetof(TBluetoothDeviceInfo, ClassOfDevice) == 12);
static_assert(offsetof(TBluetoothDeviceInfo, Name) == 16);
static_assert(sizeof(TBluetoothDeviceList) == 130564);
static_assert(sizeof(TBluetoothServiceInfo) == 551);
static_assert(offsetof(TBluetoothServiceInfo, Name) == 32);
static_assert(offsetof(TBluetoothServiceInfo, L2CapPsm) == 544);
static_assert(offsetof(TBluetoothServiceInfo, RfcommChannel) == 546);
static_assert(offsetof(TBluetoothServiceInfo, Protocols) == 547);
static_assert(sizeof(TBluetoothServiceList) == 17636);
static_assert(sizeof(TBluetoothVersion) == 8);

inline TGuid ToGuid(const TPackedGuid& packed) {
    TGuid guid;
    guid.Data1 = packed.Data1;
    guid.Data2 = packed.Data2;
    guid.Data3 = packed.Data3;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = packed.Data4[i];
    return guid;
}
inline TPackedGuid ToPackedGuid(const TGuid& guid) {
    TPackedGuid packed{guid.Data1, guid.Data2, guid.Data3, {}};
    for (int i = 0; i < 8; ++i) packed.Data4[i] = guid.Data4[i];
    return packed;
}

// Zeroed records; the lists are large, so callers keep them on the heap.
void ClearDeviceInfo(TBluetoothDeviceInfo& record);
void ClearServiceInfo(TBluetoothServiceInfo& record);
void ClearDeviceList(TBluetoothDeviceList& list);
void ClearServiceList(TBluetoothServiceList& list);

// Names: copied up to the first NUL of the source, at most (field - 1) units, and
// always terminated. The readers stop at the first NUL or at the field's end, so a
// record from outside without a terminator still reads safely.
void SetDeviceName(TBluetoothDeviceInfo& record, std::u16string_view name);
// A UTF-8 name of at most `maxBytes` bytes (stops early at a NUL byte).
void SetDeviceNameUtf8(TBluetoothDeviceInfo& record, const char* name, size_t maxBytes);
std::u16string DeviceName(const TBluetoothDeviceInfo& record);
void SetServiceName(TBluetoothServiceInfo& record, std::u16string_view name);
std::u16string ServiceNameOf(const TBluetoothServiceInfo& record);

// Address texts, lower-case, most significant byte first.
std::string BluetoothAddressText(TBluetoothAddress address);            // "00:1a:2b:3c:4d:5e"
std::string BluetoothAddressBracketed(TBluetoothAddress address);       // "(00:1a:2b:3c:4d:5e)"
// What the user types: exactly 12 hexadecimal digits, no separators. False (and
// `address` untouched) for anything else.
bool ParseTypedBluetoothAddress(std::string_view text, TBluetoothAddress& address);
// The printed form back: six pairs separated by ':' (either case); false otherwise.
bool ParseBluetoothAddressText(std::string_view text, TBluetoothAddress& address);

// The caption of a device in lists: its name, or the bracketed address when the
// name is empty.
std::u16string DeviceCaption(const TBluetoothDeviceInfo& record);

// "%d.%d.%d.%d" when Build is not 0 or `allParts`; "%d.%d.%d" when Release is not
// 0; "%d.%d" otherwise.
std::string BluetoothVersionText(const TBluetoothVersion& version, bool allParts = false);
// From the fixed file version's two 32-bit halves.
TBluetoothVersion BluetoothVersionFromFileVersion(uint32_t mostSignificant, uint32_t leastSignificant);
