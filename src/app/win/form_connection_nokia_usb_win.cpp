// The connection manager's Nokia USB half: the cables the driver offers are listed
// first under the USB button, and a chosen one is opened through its OBEX
// interface. A cable without an OBEX interface offers only its modem: it is listed
// as a DKU-5 cable on the modem's COM port and goes the serial road.
#include "app/win/form_connection_win.h"

#include "app/connection_rules.h"
#include "obex/obex_client.h"
#include "transport/obex_transport_nokia_usb.h"
#include "transport/win/nokia_usb_win.h"
#include "ui/wide_text.h"

namespace {

// The driver over the system's functions; it outlives every transport made on it.
TWin32NokiaUsbDriver& SystemNokiaUsbDriver() {
    static TWin32NokiaUsbDriver driver(SystemNokiaDeviceCalls());
    return driver;
}

}  // namespace

void TFormConnection::AddNokiaUsbCables() {
    nokiaCables_ = FindNokiaCables(SystemNokiaDeviceCalls());
    for (size_t index = 0; index < nokiaCables_.size(); ++index) {
        const TNokiaCableRecord& cable = nokiaCables_[index];
        TDeviceItem item;
        item.name = WideFromUtf8(cable.phoneName);
        item.sourceIndex = index;
        if (cable.obexCount > 0) {
            item.medium = OBEXMedium_DKU2;
            item.classCode = DeviceClass_NokiaUSB;
        } else {
            item.medium = OBEXMedium_COM_NokiaDKU5;
            item.classCode = DeviceClass_CablePhone;
            item.comPort = ModemComPort(cable.modemInterface);
            item.displayAddress = L"COM" + std::to_wstring(item.comPort);
        }
        AddDevice(item);
    }
}

void TFormConnection::ChooseNokiaUsbCable(const TDeviceItem& device) {
    if (device.medium == OBEXMedium_DKU2 && device.sourceIndex < nokiaCables_.size())
        chosen_.nokiaCable = nokiaCables_[device.sourceIndex];
}

OBEXResult TFormConnection::OpenNokiaUsbTransport(TOBEXClient& client) {
    auto transport = std::make_unique<TOBEXTransportNokiaUSB>(&client, SystemNokiaUsbDriver());
    TOBEXTransportNokiaUSB* usb = transport.get();
    usb->SetCableRecord(chosen_.nokiaCable);
    usb->SetService(chosen_.service);
    if (client.SetTransport(std::move(transport)) != 0) return OBEXResult_Busy;
    client.SetTimeout(client.Timeout());
    return usb->Connect();
}
