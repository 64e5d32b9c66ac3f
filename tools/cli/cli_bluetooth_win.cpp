// The Windows build's Bluetooth: Windows' own stack (--stack ms) or the Widcomm
// stack (--stack widcomm).
#include "cli_bluetooth.h"

#include "bluetooth/win/ms/bluetooth_ms_win.h"
#include "bluetooth/win/widcomm/bluetooth_widcomm_win.h"
#include "cli_app.h"

std::unique_ptr<TBluetoothStack> CliBluetoothStack(const TCliOptions& options, std::string& error) {
    if (!options.radioWorld.empty()) {
        error = "--radio is only in the Linux build";
        return nullptr;
    }
    if (options.stack == "widcomm") {
        std::string why;
        std::unique_ptr<TBluetoothStackBTWC> widcomm = LoadWidcommStack(why);
        if (!widcomm) {
            error = "the Widcomm stack cannot be used: " + why;
            return nullptr;
        }
        if (!widcomm->Available()) {
            error = "no Bluetooth radio answers through the Widcomm stack";
            return nullptr;
        }
        return widcomm;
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
