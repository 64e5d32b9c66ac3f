/*
 * Turns Bluetooth records and typed text into what the service list, the address dialog and the
 * device list show. The row builder reads each service record through the name helpers.
 * CopyFoundDevices keeps a shown list whose entries remember their index in the searcher's list.
 * Each copy therefore only fills in late names and appends what lies beyond.
 */
#include "bluetooth/bluetooth_dialog_rules.h"

#include <algorithm>

#include "bluetooth/bluetooth_names.h"

namespace {

// Indexed by TServiceColumn and sized by ServiceColumn_Count, so a new column needs its caption
// here.
constexpr const char* kServiceColumns[ServiceColumn_Count] = {
    "Profile", "Service Name", "Scn", "Psm", "Service Class", "GUID", "Protocol", "Description", "Provider"};

// Each byte becomes one char16_t, so it is meant for ASCII.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Zero shows as an empty cell rather than "0".
std::u16string NumberOrEmpty(uint32_t value) { return value == 0 ? std::u16string() : Widen(std::to_string(value)); }

// The short value a UUID's first 16 bits carry (the low half of Data1 on the Base UUID).
uint32_t ShortValue(const TPackedGuid& guid) { return guid.Data1 & 0xFFFFu; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

const char* ServiceColumnCaption(int column) {
    return column >= 0 && column < ServiceColumn_Count ? kServiceColumns[column] : nullptr;
}

// Only OBEXMedium_BTBS hides columns; any other medium, and any column number, reads as shown.
bool ServiceColumnShown(int column, TOBEXMedium medium) {
    if (medium != OBEXMedium_BTBS) return true;
    return column != ServiceColumn_Profile && column != ServiceColumn_Psm && column != ServiceColumn_Protocol;
}

// Description and Provider are never filled and stay empty.
std::array<std::u16string, ServiceColumn_Count> ServiceRowTexts(const TBluetoothServiceInfo& service) {
    std::array<std::u16string, ServiceColumn_Count> row;
    // Copies: the record is packed, its fields may sit at odd addresses.
    const TPackedGuid profile = service.ProfileUUID;
    const TPackedGuid serviceClass = service.ServiceClassUUID;
    const uint16_t psm = service.L2CapPsm;
    const uint32_t protocols = service.Protocols;
    row[ServiceColumn_Profile] = Widen(ServiceClassText(ShortValue(profile)));
    row[ServiceColumn_Name] = ServiceNameOf(service);
    row[ServiceColumn_Channel] = NumberOrEmpty(service.RfcommChannel);
    row[ServiceColumn_Psm] = NumberOrEmpty(psm);
    row[ServiceColumn_Class] = Widen(ServiceClassText(ShortValue(serviceClass)));
    row[ServiceColumn_Guid] = Widen(GuidText(ToGuid(serviceClass)));
    row[ServiceColumn_Protocol] = Widen(ProtocolsText(protocols));
    return row;
}

// The filter is the L2CAP protocol value 0x0100 on the Base UUID; for BTBS the filter argument is
// left untouched.
bool ServiceQueryFilter(TOBEXMedium medium, TGuid& filter) {
    if (medium == OBEXMedium_BTBS) return false;
    filter = BluetoothBaseGuid(0x0100);
    return true;
}

// The length is checked first, so separators or a 13th digit fail at once. Twelve digits of 4 bits
// fill 48 bits, with the first digit ending highest. `address` is written only on success.
bool ParseAddressEntry(std::u16string_view text, TBluetoothAddress& address) {
    if (text.size() != 12) return false;
    TBluetoothAddress value = 0;
    for (const char16_t c : text) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<TBluetoothAddress>(digit);
    }
    address = value;
    return true;
}

// Example: shown entries with sources 0 to 2 and found.Count 5 append sources 3 and 4, reported as
// added 3 and 4. Entries already shown are never re-read for address or class.
TDeviceListChanges CopyFoundDevices(const TBluetoothDeviceList& found, std::vector<TListedBluetoothDevice>& shown) {
    TDeviceListChanges changes;
    const auto count = static_cast<size_t>(std::clamp<int32_t>(found.Count, 0, kBluetoothMaxDevices));
    for (size_t i = 0; i < shown.size(); ++i) {
        TListedBluetoothDevice& device = shown[i];
        // Only nameless entries whose source lies inside the clamped count are looked at; a name
        // still empty leaves the entry as it is.
        if (!device.name.empty() || device.sourceIndex >= count) continue;
        std::u16string name = DeviceName(found.Devices[device.sourceIndex]);
        if (name.empty()) continue;
        device.name = std::move(name);
        changes.renamed.push_back(i);
    }
    // Entries whose source lies past the shown ones are new.
    size_t next = 0;
    // next is one past the highest source shown, or 0 for an empty list.
    for (const TListedBluetoothDevice& device : shown) next = std::max(next, device.sourceIndex + 1);
    for (size_t source = next; source < count; ++source) {
        const TBluetoothDeviceInfo& record = found.Devices[source];
        TListedBluetoothDevice device;
        device.address = record.Address & kBluetoothAddressMask;
        device.name = DeviceName(record);
        device.classOfDevice = record.ClassOfDevice & 0xFFFFFFu;
        device.sourceIndex = source;
        changes.added.push_back(shown.size());
        shown.push_back(std::move(device));
    }
    return changes;
}

std::u16string ListedDeviceCaption(const TListedBluetoothDevice& device) {
    if (!device.name.empty()) return device.name;
    return Widen(BluetoothAddressBracketed(device.address));
}

bool ConnectCanBeCancelled(TOBEXMedium medium) { return medium != OBEXMedium_BTTS && medium != OBEXMedium_BTBS; }
