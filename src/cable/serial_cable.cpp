/*
 * Builds the serial transport for a cable medium and connects it on a COM port.
 * CreateSerialTransport picks the transport class for the medium and gives it the system's
 * port-speed and cable-gone queries. ConnectSerialTransport then sets the port number, connects,
 * and only after a successful Connect records the device instance that stands for the cable.
 */
#include "transport/serial_cable.h"

#include "cable/obex_transport_serial_lg.h"
#include "transport/obex_transport_serial_samsung.h"
#include "transport/obex_transport_dku5.h"

std::unique_ptr<TOBEXTransportSerial> CreateSerialTransport(TOBEXMedium medium, TOBEXLinkOwner* client,
                                                            const TSerialCableSystem& system) {
    std::unique_ptr<TOBEXTransportSerial> transport;
    // An unknown medium returns nullptr before any query is set, so callers must check the result
    // before using it.
    switch (medium) {
    case OBEXMedium_COM_PLAIN:
        transport = std::make_unique<TOBEXTransportSerial>(client, system.openPort);
        break;
    case OBEXMedium_COM_Generic:
        transport = std::make_unique<TOBEXTransportSerialGenericPhone>(client, system.openPort);
        break;
    case OBEXMedium_COM_SE:
        transport = std::make_unique<TOBEXTransportSerialSonyEricsson>(client, system.openPort);
        break;
    case OBEXMedium_COM_Siemens:
        transport = std::make_unique<TOBEXTransportSerialSiemens>(client, system.openPort);
        break;
    case OBEXMedium_COM_Motorola:
        transport = std::make_unique<TOBEXTransportSerialMotorola>(client, system.openPort);
        break;
    case OBEXMedium_COM_Sharp:
        transport = std::make_unique<TOBEXTransportSerialSharp>(client, system.openPort);
        break;
    case OBEXMedium_COM_SAMSUNG:
        transport = std::make_unique<TOBEXTransportSerialSamsung>(client, system.openPort);
        break;
    case OBEXMedium_COM_LG:
        transport = std::make_unique<TOBEXTransportSerialLG>(client, system.openPort);
        break;
    case OBEXMedium_COM_NokiaDKU5:
        transport = std::make_unique<TOBEXTransportSerialDKU5>(client, system.openPort);
        break;
    default:
        return nullptr;
    }
    transport->SetMaxPortSpeedQuery(system.maxPortSpeed);
    transport->SetCableGoneQuery(system.cableGone);
    return transport;
}

OBEXResult ConnectSerialTransport(TOBEXTransportSerial& transport, int32_t comPort) {
    // The instance is reset to 0 before Connect, so a failed Connect returns its result with the
    // instance left at 0.
    transport.SetPortNumber(comPort);
    transport.SetDeviceInstance(0);
    const OBEXResult result = transport.Connect();
    if (result != 0) return result;
    // Without a port after Connect the instance stays 0; with one, a port instance of 0 falls back
    // to the modem's.
    if (const TSerialPortIO* port = transport.Port()) {
        // A modem's own instance only when the port has none: the port's is the
        // one that disappears with the cable.
        transport.SetDeviceInstance(port->PortInstID() != 0 ? port->PortInstID() : port->ModemInstID());
    }
    return result;
}
