// The maker's serial transport for vantrel-cli. Portable.
#include "cli_serial.h"

#include <string_view>

#include "obex/obex_client.h"
#include "obex/obex_packet.h"
#include "transport/obex_transport_serial.h"
#include "transport/serial_at.h"

// The names listed here are the ones kMakers accepts.
const char CliPhoneMakers[] = "plain, se, siemens, motorola, sharp, samsung, generic, lg, nokia-dku5";

namespace {

struct TCliMaker {
    const char* name;
    uint8_t phoneType;
};
constexpr TCliMaker kMakers[] = {
    {"plain", PhoneType_PlainOBEX}, {"se", PhoneType_SonyEricsson}, {"siemens", PhoneType_Siemens},
    {"motorola", PhoneType_Motorola}, {"sharp", PhoneType_Sharp},  {"samsung", PhoneType_Samsung},
    {"generic", PhoneType_Generic},
    {"lg", PhoneType_LG},
    {"nokia-dku5", PhoneType_Nokia},
};

}  // namespace

// This is an exact, case-sensitive match on the name. phoneType is written only when a name
// matches.
bool CliPhoneType(const std::string& maker, uint8_t& phoneType) {
    for (const TCliMaker& entry : kMakers) {
        if (maker == entry.name) {
            phoneType = entry.phoneType;
            return true;
        }
    }
    return false;
}

OBEXResult ConnectCliSerial(TOBEXConnection* client, uint8_t phoneType, const TSerialCableSystem& cables,
                            int32_t comPort, uint32_t timeoutMs, const TCliLogLine& log,
                            std::unique_ptr<TOBEXTransportBase>& transport) {
    // The makers the parser takes all have a serial OBEX transport.
    std::unique_ptr<TOBEXTransportSerial> serial = CreateSerialTransport(PhoneTypeMedium(phoneType), client, cables);
    // A transport that cannot be created is reported as a connection error.
    if (!serial) return OBEXResult_ConnectionError;
    serial->SetTimeout(timeoutMs);
    const OBEXResult result = ConnectSerialTransport(*serial, comPort);
    // Plain OBEX phones get no log line. Others log the maker, the model and the mode they are
    // driven in; a Samsung, for example, ends with ", AT file commands".
    if (result == 0 && phoneType != PhoneType_PlainOBEX) {
        // A Samsung phone stays in command mode: its file commands answer for OBEX.
        const char* mode = phoneType == PhoneType_Samsung ? ", AT file commands" : ", OBEX mode";
        log(std::string(PhoneTypeName(phoneType)) + ": " + Utf16ToUtf8(serial->ModelName()) + mode);
    }
    // The transport is handed over even when the connect failed, so the caller owns it and can
    // close it.
    transport = std::move(serial);
    return result;
}
