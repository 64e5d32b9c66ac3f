// --serial on Windows: COMn, or "auto": the phones the USB detection finds, then
// the ports the system lists (HARDWARE\DEVICEMAP\SERIALCOMM).
#include "common/win32_api.h"

#include "cli_serial.h"
#include "transport/obex_transport_base.h"
#include "transport/serial_at.h"
#include "transport/win/device_inventory_win.h"
#include "transport/win/serial_cable_win.h"
#include "transport/win/serial_port_win.h"

bool CliFindSerialPort(const std::string& text, uint8_t phoneType, const TCliLogLine& log, TSerialCableSystem& cables,
                       int32_t& comPort, std::string& described, std::string& error) {
    // Set before any check, so cables holds the Windows callbacks on every return, failures
    // included.
    cables = Win32SerialCableSystem();
    if (text != "auto") {
        const std::optional<uint16_t> number = PortNameNumber(text);
        // The prefix check ignores case. A text shorter than four characters, or with no number or
        // a zero number, is refused.
        if (text.size() < 4 || _strnicmp(text.c_str(), "COM", 3) != 0 || !number || *number == 0) {
            error = "--serial " + text + ": give COMn or auto";
            return false;
        }
        comPort = *number;
        described = "COM" + std::to_string(comPort);
        return true;
    }
    const TOBEXMedium wanted = PhoneTypeMedium(phoneType);
    const std::vector<TUsbPhone> usbPhones = FindUsbPhonesWin32();
    // For example, one phone logs "USB: 1 phone found".
    log("USB: " + std::to_string(usbPhones.size()) + (usbPhones.size() == 1 ? " phone" : " phones") + " found");
    for (const TUsbPhone& phone : usbPhones) {
        // Only a USB phone of the maker's medium counts. The first match is taken without a probe.
        if (phone.Medium != wanted) continue;
        log("Found " + phone.Name + " on COM" + std::to_string(phone.ComPort) + " (USB)");
        comPort = phone.ComPort;
        described = "COM" + std::to_string(comPort);
        return true;
    }
    TWin32DeviceInventory inventory;
    TWin32SerialPortOpener prober;
    // Next, each listed port whose name yields a number is probed in list order, and the first
    // port with the phone is chosen.
    for (const std::string& name : inventory.SerialCommPorts()) {
        const std::optional<uint16_t> number = PortNameNumber(name);
        if (!number) continue;
        log(SearchingPortText(*number, phoneType));
        std::string found;
        if (ProbeConfiguredPort(phoneType, *number, prober, inventory, SystemClock(), found)) {
            log("Found " + found + " on " + name);
            comPort = *number;
            described = name;
            return true;
        }
    }
    // Reached only when neither the USB detection nor any probed port found the phone.
    error = std::string("no ") + PhoneTypeName(phoneType) + " found on the USB or the listed serial ports";
    return false;
}
