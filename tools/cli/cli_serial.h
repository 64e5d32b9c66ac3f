// vantrel-cli over a cable: --serial PORT with --phone MAKER. PORT is COMn on
// Windows, a terminal device path (or a symlink to one) natively, or "auto": the
// system's listed serial ports are asked in turn for a phone of MAKER.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/vantrel_types.h"
#include "transport/serial_cable.h"

class TOBEXConnection;
class TOBEXTransportBase;
class TSerialPortIO;

// plain, se, siemens, motorola, sharp, samsung, generic, lg.
extern const char CliPhoneMakers[];
// The phone type code of a MAKER name; false for an unknown name.
bool CliPhoneType(const std::string& maker, uint8_t& phoneType);

using TCliLogLine = std::function<void(const std::string&)>;

// The port a --serial text names. `cables` opens it (under the COM port number
// `comPort` it reports) and tells the modem speeds and cable removal of this
// system; `described` is how the log names it. For "auto" the phones the USB
// detection finds come first, then the listed ports are probed for `phoneType`,
// each step logged. False with `error` when the text names no port or no port has
// the phone.
bool CliFindSerialPort(const std::string& text, uint8_t phoneType, const TCliLogLine& log, TSerialCableSystem& cables,
                       int32_t& comPort, std::string& described, std::string& error);

// The maker's transport on that port, connected (switched into OBEX mode) through
// ConnectSerialTransport; its model text is logged. The result of Connect;
// `transport` is set either way.
OBEXResult ConnectCliSerial(TOBEXConnection* client, uint8_t phoneType, const TSerialCableSystem& cables,
                            int32_t comPort, uint32_t timeoutMs, const TCliLogLine& log,
                            std::unique_ptr<TOBEXTransportBase>& transport);
