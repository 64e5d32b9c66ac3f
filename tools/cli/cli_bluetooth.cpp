// The Bluetooth stack commands of vantrel-cli.
#include "cli_bluetooth.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include "bluetooth/bluetooth_names.h"
#include "cli_app.h"
#include "common/text_convert.h"

namespace {

// Collects the search's end; the searcher thread reports, this thread waits.
class TCliSearchWait final : public TBluetoothSearchNotifier {
public:
    // Runs on the searcher thread. Only the end of the search is recorded; the found devices are
    // read from the list after the search is over.
    void Notify(const TBluetoothDeviceInfo*, int32_t code) override {
        if (code == BluetoothSearch_Ended) ended_ = true;
    }
    bool Ended() const { return ended_; }

private:
    // Atomic because the searcher thread writes it while the waiting thread polls it.
    std::atomic<bool> ended_{false};
};

// A field without tabs or line breaks, so the lines cut cleanly at the tabs.
std::string Field(const std::u16string& text) {
    std::string utf8 = Utf16ToUtf8(text);
    // Each byte below 0x20 becomes a space. Bytes of multi-byte UTF-8 characters are 0x80 or
    // above, so they are left alone.
    for (char& c : utf8)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return utf8.empty() ? "-" : utf8;
}

OBEXResult ListDevices(TBluetoothStack& stack, bool inquiry) {
    auto devices = std::make_unique<TBluetoothDeviceList>();
    ClearDeviceList(*devices);
    TCliSearchWait wait;
    // A stack that will not start the search is reported as not supporting it.
    if (!stack.StartDeviceSearch(devices.get(), inquiry, &wait)) return OBEXResult_NotSupported;
    // An inquiry of the air takes its time; a stack that never ends gets stopped.
    for (int waited = 0; !wait.Ended() && waited < 120000; waited += 10) SystemClock().Sleep(10);
    // After two minutes (120000 ms in 10 ms steps) the search is stopped, and it gets up to five
    // more seconds to report its end. The loop after this waits until the stack is no longer
    // active, so the local notifier and the heap list are never freed while the stack might still
    // use them.
    if (!wait.Ended()) {
        stack.StopDeviceSearch();
        for (int waited = 0; !wait.Ended() && waited < 5000; waited += 10) SystemClock().Sleep(10);
    }
    while (stack.DeviceSearchActive()) SystemClock().Sleep(10);
    const int32_t error = stack.DeviceSearchError();
    // Positive stack errors are negated so the caller always gets a negative result: 5 becomes -5.
    if (error != 0) return error > 0 ? -error : error;
    // The count is also capped at kBluetoothMaxDevices, so a larger Count never indexes past the
    // array.
    for (int32_t i = 0; i < devices->Count && i < kBluetoothMaxDevices; ++i) {
        const TBluetoothDeviceInfo& device = devices->Devices[i];
        // Columns: address, the low 24 bits of the class of device as six hex digits, paired or
        // "-", and the name.
        std::printf("%s\t%06x\t%s\t%s\n", BluetoothAddressText(device.Address).c_str(),
                    static_cast<unsigned>(device.ClassOfDevice & 0xFFFFFF),
                    (device.Flags & BluetoothDevice_Paired) ? "paired" : "-", Field(DeviceName(device)).c_str());
    }
    return 0;
}

OBEXResult ListServices(TBluetoothStack& stack, const std::string& addressText) {
    TBluetoothAddress address = 0;
    // Both address notations are tried; only when both fail is the address rejected.
    if (!ParseBluetoothAddressText(addressText, address) && !ParseTypedBluetoothAddress(addressText, address))
        return OBEXResult_InvalidAddress;
    auto services = std::make_unique<TBluetoothServiceList>();
    const int32_t count = stack.QueryDeviceServices(address, *services, nullptr);
    // A count of -1 means the device is unknown. Any other negative count passes through as the
    // result.
    if (count < 0) return count == -1 ? OBEXResult_DeviceNotExist : count;
    for (int32_t i = 0; i < services->Count && i < kBluetoothMaxServices; ++i) {
        const TBluetoothServiceInfo& service = services->Services[i];
        // Channel 0 prints as "-".
        const std::string channel = service.RfcommChannel != 0 ? std::to_string(service.RfcommChannel) : "-";
        std::printf("%s\t%s\t%s\n", channel.c_str(), ServiceClassText(service.ServiceClassUUID.Data1).c_str(),
                    Field(ServiceNameOf(service)).c_str());
    }
    return 0;
}

}  // namespace

bool IsBluetoothStackCommand(const std::string& verb) {
    return verb == "btdevices" || verb == "btinquiry" || verb == "btservices";
}

OBEXResult RunBluetoothStackCommand(TBluetoothStack& stack, const TCliCommand& command) {
    if (command.verb == "btdevices") return ListDevices(stack, false);
    if (command.verb == "btinquiry") return ListDevices(stack, true);
    // btservices without an address, like any verb not listed here, gives InvalidParameter.
    if (command.verb == "btservices" && !command.args.empty()) return ListServices(stack, command.args[0]);
    return OBEXResult_InvalidParameter;
}
