/*
 * Binds the cli's Nokia USB calls to the Windows system calls. Listing the cables, the driver
 * version and a modem port query the system on each call. The transports made here all share one
 * driver object.
 */
#include "cli_nokia_usb.h"

#include "common/text_convert.h"
#include "obex/obex_client.h"
#include "transport/win/nokia_usb_win.h"

namespace {

TWin32NokiaUsbDriver& Driver() {
    // A function-local static, so the driver is built once, on the first transport made.
    static TWin32NokiaUsbDriver driver(SystemNokiaDeviceCalls());
    return driver;
}

}  // namespace

bool CliNokiaCables(std::vector<TNokiaCableRecord>& cables, std::string& error) {
    (void)error;
    // This build always lists the cables, so the error is never set.
    cables = FindNokiaCables(SystemNokiaDeviceCalls());
    return true;
}

std::optional<std::string> CliNokiaDriverVersion() {
    const std::optional<std::wstring> version = CableDriverVersion(SystemNokiaDeviceCalls());
    if (!version) return std::nullopt;
    // Each wide character is copied into one char16_t, which relies on wchar_t being 16 bits as on
    // Windows.
    return Utf16ToUtf8(std::u16string(version->begin(), version->end()));
}

uint16_t CliNokiaModemPort(const TNokiaCableRecord& cable) { return ModemComPort(cable.modemInterface); }

std::unique_ptr<TOBEXTransportBase> CliNokiaUsbTransport(TOBEXConnection* client, const TNokiaCableRecord& cable,
                                                         TOBEXService service) {
    auto transport = std::make_unique<TOBEXTransportNokiaUSB>(client, Driver());
    transport->SetCableRecord(cable);
    transport->SetService(service);
    return transport;
}
