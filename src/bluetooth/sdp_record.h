// Service records as the phones send them: SDP data elements (big-endian), read
// into TBluetoothServiceInfo entries; and the writer the simulated radio uses to
// answer service queries. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_types.h"

// SDP attribute identifiers read into the service record.
constexpr uint16_t SdpAttribute_RecordHandle = 0x0000;
constexpr uint16_t SdpAttribute_ServiceClassIdList = 0x0001;
constexpr uint16_t SdpAttribute_ProtocolDescriptorList = 0x0004;
constexpr uint16_t SdpAttribute_ProfileDescriptorList = 0x0009;
constexpr uint16_t SdpAttribute_ServiceName = 0x0100;

constexpr uint16_t SdpProtocol_Rfcomm = 0x0003;
constexpr uint16_t SdpProtocol_L2cap = 0x0100;

// Reads the attribute lists in `bytes` and appends one entry to `services` per
// record, a record being opened by its handle attribute (0x0000) and running to
// the next handle or the end of its attribute list. The input may be one
// attribute list, a sequence of them, or the bare (attribute, value) pairs.
// Attributes outside an open record are dropped; the list never grows past 32
// entries; a malformed or truncated element ends the walk of its level and what
// was read before stays. Names are UTF-8, copied up to 255 units plus the NUL.
// A Count outside 0..32 on entry is taken as 0. Returns the number of records added.
int ParseSdpRecord(const uint8_t* bytes, size_t length, TBluetoothServiceList& services);

// What a simulated phone offers for one service.
struct TSdpServiceDescription {
    uint32_t recordHandle = 0x10000;
    TGuid serviceClass{};          // the first entry of the class ID list
    TGuid profile{};               // the profile descriptor list's UUID (all zero: none)
    std::string name;              // UTF-8; empty: no name attribute
    int rfcommChannel = -1;        // < 0: L2CAP only
    uint16_t l2capPsm = 0;         // 0: the L2CAP entry carries no PSM
    bool obex = true;              // an OBEX entry after RFCOMM
};

// One attribute list (a sequence of ID/value pairs) describing the service.
std::vector<uint8_t> BuildSdpRecord(const TSdpServiceDescription& service);
