// The rules every stack shares, and the null stack.
#include "bluetooth/bluetooth_stack.h"

#include "bluetooth/bluetooth_pin.h"

bool TOBEXTransportBluetooth::ServiceHandshake() {
    // Only the Sharp PC software service needs the AT exchange; every other service passes at
    // once.
    if (service_ != OBEXService_SharpPCSoftware) return true;
    std::string reply;
    // The commands go in order, and the second is skipped once the first fails.
    return SendATCommand("AT\r\n", reply, "") && SendATCommand("AT+XLNK\r\n", reply, "");
}

OBEXResult TBluetoothStack::PairDevice(TBluetoothAddress address, const std::u16string& pin) {
    const OBEXResult pinCheck = CheckBluetoothPin(pin);
    // A refused PIN returns here, so the stack's Authenticate never sees it.
    if (pinCheck != 0) return pinCheck;
    // The address is masked to its 48 bits, dropping anything set in bits 48 to 63.
    return Authenticate(address & kBluetoothAddressMask, pin);
}

bool TNullBluetoothStack::GetLocalRadioInfo(TBluetoothRadioInfo& radio) {
    ClearDeviceInfo(radio);
    return false;
}

bool TNullBluetoothStack::GetStackVersion(TBluetoothVersion& version) {
    version = TBluetoothVersion{0, 0, 0, 0};
    return false;
}

int32_t TNullBluetoothStack::QueryDeviceServices(TBluetoothAddress, TBluetoothServiceList& services, const TGuid*) {
    ClearServiceList(services);
    return OBEXResult_NotSupported;
}

void TBluetoothStacks::Add(std::unique_ptr<TBluetoothStack> stack) {
    if (!stack) return;
    for (auto& held : stacks_) {
        // One stack per medium: a second stack for the same medium takes the first one's place,
        // and the first is destroyed.
        if (held->Medium() == stack->Medium()) {
            held = std::move(stack);
            return;
        }
    }
    stacks_.push_back(std::move(stack));
}

TBluetoothStack& TBluetoothStacks::For(TOBEXMedium medium) {
    for (auto& held : stacks_) {
        if (held->Medium() == medium) return *held;
    }
    // A medium with no stack gets the member null stack, so callers always get a reference, never
    // null.
    return null_;
}

std::vector<TBluetoothStack*> TBluetoothStacks::AvailableStacks() {
    std::vector<TBluetoothStack*> available;
    for (auto& held : stacks_) {
        if (held->Available()) available.push_back(held.get());
    }
    return available;
}
