// The AT dialogue on a cable: one command and its reply, the two ways of taking
// the answer line out of a reply, the baud-rate search, and the phone types the
// user can configure. Portable: works on any TSerialPortIO and clock.
#pragma once

#include <cstdint>
#include <string>

#include "common/vantrel_types.h"
#include "transport/serial_port_io.h"

class TOBEXClock;

// Phone type codes of a configured serial connection.
constexpr uint8_t PhoneType_PlainOBEX = 0x00;
constexpr uint8_t PhoneType_Nokia = 0x10;
constexpr uint8_t PhoneType_SonyEricsson = 0x20;
constexpr uint8_t PhoneType_Siemens = 0x30;
constexpr uint8_t PhoneType_Motorola = 0x40;
constexpr uint8_t PhoneType_Sharp = 0x50;
constexpr uint8_t PhoneType_Samsung = 0x60;
constexpr uint8_t PhoneType_LG = 0x70;
constexpr uint8_t PhoneType_Generic = 0xF0;

// "Plain OBEX", "Nokia mobile phone", ...; "Unknown" for any other code.
const char* PhoneTypeName(uint8_t code);
// The medium a found phone of this type is connected with; OBEXMedium_COMUnknown
// for an unknown code.
TOBEXMedium PhoneTypeMedium(uint8_t code);

// Baud rates the port knows, lowest first.
extern const uint32_t SerialBaudRates[13];

// One AT command: writes `command` whole, then collects the reply for at most
// 1000 ms. Succeeds on "OK\r\n" (any case) at the end or anywhere in the reply, or
// when `expected` is not empty and found in a longer reply; fails on "ERROR", on
// 255 bytes, at the deadline, or when the write fell short. `reply` gets every
// byte read either way.
bool PortATCommand(TSerialPortIO& port, TOBEXClock& clock, const std::string& command,
                   std::string& reply, const std::string& expected = std::string());

// How long the rest of a "CONNECT" line may take to arrive after "CONNECT" itself.
constexpr uint32_t ConnectLineWaitMs = 500;

// After a reply that carries "CONNECT": phones write the line in pieces, and the
// rest of it ("\r\n", or " 115200\r\n") may come a few milliseconds after the
// word. Reads it, byte by byte and so never past the line end, waiting at most
// `waitMs` for it; each byte is appended to `reply`. True once the line end is in
// (at once when it already was); false when it did not come in time.
bool ReadConnectLineEnd(TSerialPortIO& port, TOBEXClock& clock, std::string& reply,
                        uint32_t waitMs = ConnectLineWaitMs);

// The text between the first and the second "\r\n" of a reply (echo, answer, ...);
// empty when there is none.
std::string ReplySecondLine(const std::string& reply);
// The text after the first `marker`, past any characters below 0x20, up to the
// next "\r\n"; empty when the marker is missing.
std::string ReplyAnswerAfter(const std::string& reply, const std::string& marker = "\r\n");

// The baud-rate search: from the highest known rate not above `maximumRate`
// (115200 when 0) down to 9600, the first rate at which "AT\r\n" succeeds. Returns
// 0 when none answered (the port is then left at 9600).
uint32_t FindBaudRate(TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate);
