// Which RFCOMM channel serves an OBEX service, from a device's service records.
#pragma once

#include <string_view>

#include "bluetooth/bluetooth_types.h"

constexpr int BluetoothChannel_NoService = -1;     // the device lacks the service
constexpr int BluetoothChannel_QueryFailed = -2;   // the service query itself failed

// The channel of the first record whose name equals `serviceName` (ignoring case),
// when the name is not empty; else (or when no name matches) of the first record
// whose service class is `serviceClass`; else -1. A name match wins over a class
// match earlier in the list: phones list several records of one class (a PC-suite
// file service beside the standard one) and the name tells them apart.
int FindObexChannel(const TBluetoothServiceList& services, std::u16string_view serviceName,
                    const TGuid& serviceClass);

// The same for a TOBEXService, with its name and class from the service table.
int FindObexChannelForService(const TBluetoothServiceList& services, TOBEXService service);
