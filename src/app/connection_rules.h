// The connection manager's rules and the connection editors' checks, apart from
// any window: device pictures, the packet-size and time-out boxes, which transport
// a medium needs, the service list, address texts, the TCP and serial editors'
// validation and the port prompt. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/vantrel_types.h"
#include "transport/irda_rules.h"

// The picture of a device (index into the 16 device images) from its class code.
int DeviceImageIndex(uint16_t classCode);
// The picture of the status bar's first panel for a connection over `medium`
// (1 TCP, 2 infrared, 3 Bluetooth, 4 Nokia USB, 5 cable); 0 when not connected.
int StatusMediumImage(TOBEXMedium medium);

// The class code the connection manager gives devices that have no Bluetooth class.
constexpr uint16_t DeviceClass_TCP = 256;
constexpr uint16_t DeviceClass_CablePhone = 516;   // phones on a COM port or USB modem
constexpr uint16_t DeviceClass_NokiaUSB = 524;
// The class of an infrared device from its discovery hint bytes.
uint16_t IrDADeviceClass(uint8_t hint1, uint8_t hint2);
// The name an infrared device is shown and remembered under, as UTF-8: the
// discovery's 8-bit name read as ISO 8859-1 (control characters become "?"), or
// "(0x%08x)" with the device id when the device sent no name.
std::string IrdaDeviceNameText(const TIrdaDevice& device);
// One row of the connection manager's list per discovered infrared device.
struct TIrdaDeviceRow {
    std::string name;         // IrdaDeviceNameText
    uint16_t classCode = 0;   // IrDADeviceClass of the hint bytes
    uint32_t deviceId = 0;
};
std::vector<TIrdaDeviceRow> IrdaDeviceRows(const std::vector<TIrdaDevice>& discovered);
// The discovered device an infrared auto-connect to the remembered `storedName`
// (UTF-8, as shown) means; -1 when none of them carries that name.
int IrdaAutoConnectDevice(const std::vector<TIrdaDevice>& discovered, const std::string& storedName);

// The packet-size box: an integer clamped to 1024..65535; false when the text is
// not an integer.
bool ParsePacketSizeBox(const std::string& text, uint16_t& packetSize);
constexpr uint16_t MinimumPacketSize = 1024;
// Over the 64-bit Widcomm host a request crosses the pipe in one message of at most
// 65,384 bytes, of which 65,364 can be data; larger packets would arrive split and
// be taken as two requests.
constexpr uint16_t WidcommHostLargestPacket = 65364;
uint16_t PacketSizeForMedium(uint16_t packetSize, TOBEXMedium medium, bool widcommThroughHost);
// The time-out box: an integer from 15 to 120 seconds; false otherwise ("Invalid timeout value").
bool ParseTimeoutBox(const std::string& text, int& seconds);

// Which transport a medium is opened with.
enum class TTransportKind : uint8_t {
    None,   // no transport: an unidentified cable or Bluetooth stack (opening gives -1)
    TCP, IrDA, BluetoothMS, BluetoothWidcomm, BluetoothToshiba, BluetoothBlueSoleil, NokiaUSB,
    SerialGeneric, SerialPlain, SerialSonyEricsson, SerialSiemens, SerialMotorola, SerialSharp,
    SerialNokiaDKU5, SerialLG, SerialSamsung,
};
TTransportKind TransportKindForMedium(TOBEXMedium medium);
bool IsBluetoothMedium(TOBEXMedium medium);   // 2..5 and the unknown stack (17)
bool IsSerialMedium(TOBEXMedium medium);      // the cables on a COM port
// Bluetooth medium buttons by tag (1 Microsoft, 2 Widcomm, 3 Toshiba, 6 BlueSoleil);
// false for the other tags.
bool BluetoothButtonMedium(int tag, TOBEXMedium& medium);

// The service box's items in order; index = TOBEXService.
constexpr int ServiceListCount = 10;
const char* ServiceListCaption(int index);   // null outside the list

// "host:port", or "[host]:port" when the host holds a colon (an IPv6 address).
std::string TcpDisplayAddress(const std::string& host, uint16_t port);
// A Bluetooth device without a name: "(%2.2x:...)" from the most significant byte down.
std::string BluetoothAddressCaption(uint64_t address);
// The information label after a Bluetooth search that found nothing, from the
// stack's search error (0: none).
std::string BluetoothSearchErrorText(uint32_t error, bool firstPress);

// "AutoConnectAddress" as stored after a connection: TCP the host text, Bluetooth
// media the 64-bit address in decimal, infrared and Nokia USB the device name,
// cables the COM port number in decimal.
std::string AutoConnectAddressText(TOBEXMedium medium, const std::string& host, uint64_t address,
                                   const std::string& deviceName);
// The stored address read back as a number (Bluetooth address or COM port): decimal
// digits only; false for anything else.
bool ParseAutoConnectNumber(const std::string& text, uint64_t& value);

// The TCP connection editor's check, in the order the dialog reports failures.
enum class TTCPEntryCheck : uint8_t { Ok, InvalidName, InvalidAddress, InvalidPort };
TTCPEntryCheck CheckTCPEntry(const std::u16string& name, const std::u16string& address,
                             const std::u16string& portText, uint16_t& port);
// A label for a stored connection: ASCII letters, digits, "_", "$" and characters
// from U+0080 up, at least one.
bool IsValidConnectionName(const std::u16string& name);
// Host names by the standard label rule: labels of letters, digits and hyphens, 1 to
// 63 long, not starting or ending with a hyphen (a digit may start one), 253 in all,
// the last label not all digits.
bool IsValidHostName(const std::string& text);
bool IsValidIPv4(const std::string& text);
// Eight groups or a "::" form, an optional dotted IPv4 tail, an optional "%zone".
bool IsValidIPv6(const std::string& text);
// Blanks around an IPv6 address are allowed; the text is kept as typed.
bool IsValidTCPAddress(const std::string& text);

// The serial editor's port text: "COM" and a number from 1 to 256.
bool ParseComPortText(const std::u16string& text, uint16_t& port);

// The port prompt shown when a stored TCP connection has port 0.
enum class TPortPromptCheck : uint8_t { Ok, NotANumber, OutOfRange };
// "Invalid port number" / "Invalid port number: %d"; 1 to 65535 is accepted.
TPortPromptCheck CheckPortPrompt(const std::string& text, uint16_t& port, int64_t& typed);
