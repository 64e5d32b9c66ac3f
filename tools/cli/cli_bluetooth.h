// vantrel-cli over Bluetooth: the stack a run uses (--stack ms on Windows; the
// simulated radio of --radio FILE in the Linux build, for tests and the demo), and
// the commands that ask the stack rather than a phone: the remembered devices, an
// inquiry and a device's services.
#pragma once

#include <memory>
#include <string>

#include "bluetooth/bluetooth_stack.h"

struct TCliOptions;
struct TCliCommand;

// The stack the options name; null with `error` set when this build or machine
// has none.
std::unique_ptr<TBluetoothStack> CliBluetoothStack(const TCliOptions& options, std::string& error);

// True for btdevices, btinquiry and btservices.
bool IsBluetoothStackCommand(const std::string& verb);

// Runs one of them, printing its lines to standard output: 0, or a negative result
// (the failure line is the caller's).
OBEXResult RunBluetoothStackCommand(TBluetoothStack& stack, const TCliCommand& command);
