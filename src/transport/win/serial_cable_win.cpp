/*
 * Wires the serial cable hooks and USB phone detection to the real Windows calls: each port is
 * opened through OpenComPort, and each phone is probed on its COM port through a Win32 opener.
 */
#include "transport/win/serial_cable_win.h"

#include "transport/obex_transport_base.h"
#include "transport/phone_probe.h"
#include "transport/win/device_inventory_win.h"
#include "transport/win/serial_port_win.h"

TSerialCableSystem Win32SerialCableSystem() {
    TSerialCableSystem system;
    system.openPort = [](int32_t comPort, uint32_t& systemError) -> std::unique_ptr<TSerialPortIO> {
        return OpenComPort(comPort, systemError);
    };
    system.maxPortSpeed = [](int32_t comPort) {
        // Each speed query builds its own inventory; none is kept between calls.
        TWin32DeviceInventory inventory;
        return MaxPortSpeed(comPort, inventory);
    };
    system.cableGone = [](uint32_t deviceInstance) { return CableGone(deviceInstance); };
    return system;
}

std::vector<TUsbPhone> FindUsbPhonesWin32() {
    TWin32DeviceInventory inventory;
    TWin32SerialPortOpener opener;
    // The prober holds the local opener by reference, so it is valid only during the FindUsbPhones
    // call below.
    const TPhoneProber prober = [&opener](uint8_t phoneType, int comPort, std::string& model) {
        return ProbePhone(phoneType, comPort, opener, SystemClock(), model);
    };
    return FindUsbPhones(inventory, prober);
}
