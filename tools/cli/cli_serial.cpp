// The maker's serial transport for vantrel-cli. Portable.
#include "cli_serial.h"

#include <string_view>

#include "obex/obex_packet.h"
#include "transport/obex_transport_serial.h"
#include "transport/serial_at.h"

const char CliPhoneMakers[] = "plain, se, siemens, motorola, sharp, generic";

namespace {

struct TCliMaker {
    const char* name;
    uint8_t phoneType;
};
constexpr TCliMaker kMakers[] = {
    {"plain", PhoneType_PlainOBEX}, {"se", PhoneType_SonyEricsson}, {"siemens", PhoneType_Siemens},
    {"motorola", PhoneType_Motorola}, {"sharp", PhoneType_Sharp},  {"generic", PhoneType_Generic},
};

std::unique_ptr<TOBEXTransportSerial> MakeTransport(TOBEXConnection* client, uint8_t phoneType,
                                                    TSerialPortFactory opener) {
    switch (phoneType) {
    case PhoneType_SonyEricsson:
        return std::make_unique<TOBEXTransportSerialSonyEricsson>(client, std::move(opener));
    case PhoneType_Siemens:
        return std::make_unique<TOBEXTransportSerialSiemens>(client, std::move(opener));
    case PhoneType_Motorola:
        return std::make_unique<TOBEXTransportSerialMotorola>(client, std::move(opener));
    case PhoneType_Sharp:
        return std::make_unique<TOBEXTransportSerialSharp>(client, std::move(opener));
    case PhoneType_Generic:
        return std::make_unique<TOBEXTransportSerialGenericPhone>(client, std::move(opener));
    default:
        return std::make_unique<TOBEXTransportSerial>(client, std::move(opener));
    }
}

}  // namespace

bool CliPhoneType(const std::string& maker, uint8_t& phoneType) {
    for (const TCliMaker& entry : kMakers) {
        if (maker == entry.name) {
            phoneType = entry.phoneType;
            return true;
        }
    }
    return false;
}

OBEXResult ConnectCliSerial(TOBEXConnection* client, uint8_t phoneType, TCliPortOpener opener, int32_t comPort,
                            uint32_t timeoutMs, const TCliLogLine& log,
                            std::unique_ptr<TOBEXTransportBase>& transport) {
    std::unique_ptr<TOBEXTransportSerial> serial = MakeTransport(client, phoneType, std::move(opener));
    serial->SetPortNumber(comPort);
    serial->SetTimeout(timeoutMs);
    const OBEXResult result = serial->Connect();
    if (result == 0 && phoneType != PhoneType_PlainOBEX) {
        log(std::string(PhoneTypeName(phoneType)) + ": " + Utf16ToUtf8(serial->ModelName()) + ", OBEX mode");
    }
    transport = std::move(serial);
    return result;
}
