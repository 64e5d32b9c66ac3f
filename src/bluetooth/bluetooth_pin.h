// The PIN rules every stack's pairing obeys, checked before each stack call.
#pragma once

#include <string>

#include "common/vantrel_types.h"

// Bluetooth carries at most 16 PIN bytes; a longer PIN would be cut by one stack
// and refused by another.
constexpr size_t kBluetoothMaxPinLength = 16;

// 0 for a PIN of 1 to 16 characters of printable ASCII (what every stack's PIN
// field and every phone keypad takes); OBEXResult_InvalidParameter otherwise.
OBEXResult CheckBluetoothPin(const std::u16string& pin);

// `length` (1..16) random decimal digits from the system's cryptographic source;
// empty when the length is out of range or the source fails.
std::u16string GenerateBluetoothPin(int length);

// Fills `buffer` from the system's cryptographic random source; implemented per
// platform. False when the source fails.
bool SystemRandomBytes(uint8_t* buffer, size_t length);
