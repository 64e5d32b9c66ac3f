// The Windows build's Bluetooth: Windows' own stack (--stack ms).
#include "cli_bluetooth.h"

#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "cli_app.h"

std::unique_ptr<TBluetoothStack> CliBluetoothStack(const TCliOptions& options, std::string& error) {
    if (!options.radioWorld.empty()) {
        error = "--radio is only in the Linux build";
        return nullptr;
    }
    std::unique_ptr<TBluetoothStackBTMS> stack = TBluetoothStackBTMS::Load();
    if (!stack || !stack->IsStackLoaded()) {
        error = "the Microsoft Bluetooth stack is not installed";
        return nullptr;
    }
    // The device class, an RFCOMM socket and a radio that answers: what the
    // connection manager asks before it offers the stack.
    if (!stack->Available()) {
        error = "no Bluetooth radio answers through the Microsoft stack";
        return nullptr;
    }
    return stack;
}
