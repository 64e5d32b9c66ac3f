// The texts shown for Bluetooth numbers: class of device, service classes and
// protocols; and the GUIDs built on the Bluetooth Base UUID. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "common/vantrel_types.h"

// "Unclassified" unless the major class and its minor value are known; a
// peripheral's text is built from its keyboard/pointer bits and its low category.
std::string ClassOfDeviceText(uint32_t classOfDevice);

// The text of a 16-bit service class UUID; empty (and a debugger line) when unknown.
std::string ServiceClassText(uint32_t uuid16);
// The text of a 16-bit protocol UUID; empty (and a debugger line) when unknown.
std::string ProtocolText(uint32_t uuid16);
// The protocols of a service record's bit set joined by ", " in bit order
// (bit 0 L2CAP, bit n the UUID n).
std::string ProtocolsText(uint32_t protocolBits);

// 0000xxxx-0000-1000-8000-00805F9B34FB with the 16- or 32-bit value in Data1.
TGuid BluetoothBaseGuid(uint32_t shortUuid);
// True when `guid` is built on the Base UUID; its Data1 is then the short value.
bool IsBluetoothBaseGuid(const TGuid& guid);
bool SameGuid(const TGuid& a, const TGuid& b);
// "{00001106-0000-1000-8000-00805F9B34FB}" (upper case, braces).
std::string GuidText(const TGuid& guid);
// Either that form (braces optional) or a 16- or 32-bit value in hexadecimal
// ("1106", "0x1106"), which is put on the Base UUID.
bool ParseGuidOrShortUuid(const std::string& text, TGuid& guid);
