// --serial natively: a terminal device path (a symlink to one will do), or
// "auto" over the USB modems and serial adapters in /dev.
#include <dirent.h>

#include <algorithm>
#include <vector>

#include "cli_serial.h"
#include "transport/obex_transport_base.h"
#include "transport/phone_detect.h"
#include "transport/phone_probe.h"
#include "transport/posix/serial_port_posix.h"
#include "transport/serial_at.h"

namespace {

// The terminals a phone's cable shows up as; COM port n is the n-th of them.
std::vector<std::string> ListedTerminals() {
    std::vector<std::string> paths;
    DIR* dev = ::opendir("/dev");
    // If /dev cannot be read the list is empty, which auto then reports as no phone found.
    if (dev == nullptr) return paths;
    while (const dirent* entry = ::readdir(dev)) {
        const std::string name = entry->d_name;
        // rfind with position 0 is a prefix test: only names starting ttyACM, ttyUSB or rfcomm
        // count.
        for (const char* prefix : {"ttyACM", "ttyUSB", "rfcomm"}) {
            if (name.rfind(prefix, 0) == 0) paths.push_back("/dev/" + name);
        }
    }
    ::closedir(dev);
    // Sorting fixes the order, which readdir leaves open. COM n then names the same terminal
    // across calls while /dev is unchanged.
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::unique_ptr<TSerialPortIO> OpenTerminal(const std::string& path, uint32_t& systemError) {
    auto port = std::make_unique<TPosixSerialPort>();
    // On failure the system error goes back to the caller and no port is returned; on success it
    // is cleared.
    if (!port->Open(path)) {
        systemError = port->LastSystemError();
        return nullptr;
    }
    systemError = 0;
    return port;
}

// Stands in for the system's device inventory. It reports no present devices and no modem keys,
// and it names the listed terminals by position: three terminals give COM1, COM2 and COM3.
class TTerminalInventory : public TDeviceInventory {
public:
    explicit TTerminalInventory(const std::vector<std::string>& paths) : count_(paths.size()) {}
    std::vector<TPresentDevice> PresentDevices(TSetupClass, const std::string&) override { return {}; }
    std::vector<std::string> SerialCommPorts() override {
        std::vector<std::string> names;
        for (size_t i = 1; i <= count_; ++i) names.push_back("COM" + std::to_string(i));
        return names;
    }
    std::vector<TModemClassKey> ModemClassKeys() override { return {}; }

private:
    size_t count_;
};

// Opens COM n as the n-th listed terminal, and gives null for numbers outside 1 to count. It holds
// only a reference to the path list, so the list must outlive it, as paths does inside
// CliFindSerialPort.
class TTerminalOpener : public TSerialPortOpener {
public:
    explicit TTerminalOpener(const std::vector<std::string>& paths) : paths_(paths) {}
    std::unique_ptr<TSerialPortIO> OpenComPort(int comPort) override {
        if (comPort < 1 || static_cast<size_t>(comPort) > paths_.size()) return nullptr;
        uint32_t ignored = 0;
        return OpenTerminal(paths_[static_cast<size_t>(comPort) - 1], ignored);
    }

private:
    const std::vector<std::string>& paths_;
};

}  // namespace

bool CliFindSerialPort(const std::string& text, uint8_t phoneType, const TCliLogLine& log, TSerialCableSystem& cables,
                       int32_t& comPort, std::string& described, std::string& error) {
    std::string path = text;
    if (text == "auto") {
        const std::vector<std::string> paths = ListedTerminals();
        TTerminalInventory inventory(paths);
        TTerminalOpener prober(paths);
        path.clear();
        // The loop stops at the first terminal where the probe finds the phone; later terminals
        // are not probed.
        for (size_t i = 0; i < paths.size() && path.empty(); ++i) {
            const int n = static_cast<int>(i + 1);
            log("Searching " + paths[i] + " for " + PhoneTypeName(phoneType));
            std::string found;
            // The probe gets the 1-based position n, which the opener and the inventory map back
            // to paths[n - 1].
            if (ProbeConfiguredPort(phoneType, n, prober, inventory, SystemClock(), found)) {
                log("Found " + found + " on " + paths[i]);
                path = paths[i];
            }
        }
        if (path.empty()) {
            error = std::string("no ") + PhoneTypeName(phoneType) + " found on the serial ports in /dev";
            return false;
        }
    } else if (text.empty() || text[0] != '/') {
        error = "--serial " + text + ": give the terminal's path (/dev/ttyACM0, a pty) or auto";
        return false;
    }
    // The transport asks for "its" COM port by number; there is only this one.
    comPort = 1;
    described = path;
    // The lambdas capture path by value, because path is a local that ends with this call.
    cables.openPort = [path](int32_t, uint32_t& systemError) { return OpenTerminal(path, systemError); };
    // A terminal has no modem key to tell its top speed; the search starts at 115200.
    cables.maxPortSpeed = nullptr;
    // cableGone asks TerminalGone about this terminal, passing the device instance through.
    cables.cableGone = [path](uint32_t deviceInstance) { return TerminalGone(path, deviceInstance); };
    return true;
}
