// The kit library of the Widcomm stack, "WidcommSdk.dll", found by the system's
// library search and bound at run time: its one export "WidcommKitCreate" hands out
// the kit (widcomm_kit.h), which lives as long as the process. Also its file
// version (Wrenhost's command 0), the devices the stack remembers in the registry,
// and the calling thread's message pump for the wrapper's waits.
#pragma once

#include "bluetooth/bluetooth_types.h"
#include "widcomm/widcomm_wrapper.h"

// The export's type: no arguments, the kit or null.
using TWidcommKitCreate = TKit* (*)();
constexpr char kWidcommKitLibrary[] = "WidcommSdk.dll";
constexpr char kWidcommKitExport[] = "WidcommKitCreate";

// The kit, loaded on first use; null when the library or its export is missing.
TKit* WidcommKit();
// The kit library's file version; all zero when it has none.
TBluetoothVersion WidcommKitVersion();

// HKLM "Software\Widcomm\BtConfig\Devices" in the 64-bit registry view.
class TWidcommDeviceRegistryWin final : public TWidcommDeviceRegistry {
public:
    bool ReadDevices(std::vector<TRegistryDeviceKey>& keys) override;
};

// HKCU "Software\Widcomm\BTConfig\General": with `use` the fixed PIN is stored
// ("UseFixedPin" 1, "PinCode", "PinCodeWord"); without, "UseFixedPin" is 0 and the
// stored PIN is deleted. 0 on success, -1 when the key cannot be opened, a value
// cannot be written or the PIN is longer than 16 characters.
int32_t StoreFixedPin(bool use, const char* pin);

// Dispatches the calling thread's waiting window messages.
void PumpThreadMessages();
