// The address text of a TCP connection and the socket-error mapping shared by the
// socket media (TCP, IrDA, Bluetooth). Portable.
#pragma once

#include <cstdint>
#include <string>

#include "common/vantrel_types.h"

constexpr uint16_t OBEXDefaultTcpPort = 650;

// Splits "host:port" or "[v6host]:port" (the port may be left out: 650). The port
// must be a decimal number from 1 to 65535. Does not resolve names.
// 0 or OBEXResult_InvalidAddress.
OBEXResult ParseTcpAddress(const std::string& text, std::string& host, uint16_t& port, bool& ipv6);
// True for a literal dotted IPv4 address (each part 0..255, no leading zeros).
bool IsDottedIPv4(const std::string& host);

// Result of a failed connect from the socket error number (Winsock numbering):
// 10048 -> -2402, 10049 -> -55, 10054 -> -2404, 10060 -> -1460, 10061 -> -1243,
// -1 -> -1, any other e -> -e.
OBEXResult MapConnectError(int socketError);
