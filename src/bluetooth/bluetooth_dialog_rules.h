// What the Bluetooth dialogs and the connection manager's Bluetooth half decide
// apart from any window: the service list's row texts, which filter a stack's
// service query takes, the address typed by hand, and how the shown device list
// follows the searcher's list. Portable, so every stack's dialogs share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/bluetooth_types.h"
#include "common/vantrel_types.h"

// The service list's columns, in order.
enum TServiceColumn : int {
    ServiceColumn_Profile,
    ServiceColumn_Name,
    ServiceColumn_Channel,   // "Scn"
    ServiceColumn_Psm,
    ServiceColumn_Class,
    ServiceColumn_Guid,
    ServiceColumn_Protocol,
    ServiceColumn_Description,
    ServiceColumn_Provider,
    ServiceColumn_Count
};
// The column captions (English; the window translates them).
const char* ServiceColumnCaption(int column);
// BlueSoleil tells nothing of a service's profile, PSM or protocols: those columns
// are hidden for it.
bool ServiceColumnShown(int column, TOBEXMedium medium);

// One row of the service list: the profile and service class names of the two
// UUIDs' short values, the name, the channel and PSM in decimal (empty for 0), the
// class GUID in the registry form, the protocols joined, and the two empty columns.
std::array<std::u16string, ServiceColumn_Count> ServiceRowTexts(const TBluetoothServiceInfo& service);

// The filter of the properties dialog's service query: the L2CAP UUID (every
// service) for the stacks that need one, none for BlueSoleil. False: no filter.
bool ServiceQueryFilter(TOBEXMedium medium, TGuid& filter);

// The address dialog's check: exactly 12 hexadecimal digits in either case, no
// separators. The address, or false ("Invalid bluetooth address").
bool ParseAddressEntry(std::u16string_view text, TBluetoothAddress& address);

// A device as the connection manager lists it.
struct TListedBluetoothDevice {
    TBluetoothAddress address = 0;
    std::u16string name;        // empty until the phone told it
    uint32_t classOfDevice = 0;
    size_t sourceIndex = 0;     // its place in the searcher's list
};
// What a copy of the searcher's list changed in the shown list.
struct TDeviceListChanges {
    std::vector<size_t> added;     // indexes into the shown list, appended now
    std::vector<size_t> renamed;   // shown entries whose name has just arrived
};
// Brings the shown list up to the searcher's: the entries past those shown are
// appended; a shown entry without a name takes the name once it has arrived. A
// count outside 0..255 is read as the bound it passes.
TDeviceListChanges CopyFoundDevices(const TBluetoothDeviceList& found, std::vector<TListedBluetoothDevice>& shown);

// The caption of a listed device: its name, or the bracketed address.
std::u16string ListedDeviceCaption(const TListedBluetoothDevice& device);

// The connect window's Cancel: Toshiba's and BlueSoleil's connect cannot be cut
// short, so their window has none to press.
bool ConnectCanBeCancelled(TOBEXMedium medium);
