// PIN checks and generation.
#include "bluetooth/bluetooth_pin.h"

OBEXResult CheckBluetoothPin(const std::u16string& pin) {
    if (pin.empty() || pin.size() > kBluetoothMaxPinLength) return OBEXResult_InvalidParameter;
    for (char16_t c : pin) {
        if (c < 0x20 || c > 0x7E) return OBEXResult_InvalidParameter;
    }
    return 0;
}

std::u16string GenerateBluetoothPin(int length) {
    if (length < 1 || length > static_cast<int>(kBluetoothMaxPinLength)) return {};
    std::u16string pin;
    while (pin.size() < static_cast<size_t>(length)) {
        uint8_t bytes[32];
        if (!SystemRandomBytes(bytes, sizeof bytes)) return {};
        for (uint8_t byte : bytes) {
            // 250 is the largest multiple of 10 below 256: rejecting the rest keeps
            // every digit equally likely.
            if (byte >= 250) continue;
            pin.push_back(static_cast<char16_t>(u'0' + byte % 10));
            if (pin.size() == static_cast<size_t>(length)) break;
        }
    }
    return pin;
}
