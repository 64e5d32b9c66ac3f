// The window-free rules of the infrared link: which IrDA service name each OBEX
// service is reached under (a fixed name, or one read from the phone's IAS), the
// device list the discovery returns, read through bounds checks, and which
// discovered device an auto-connect means. Portable; the Winsock half is
// transport/win/obex_transport_irda_win.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

// The system's device record as the discovery returns it: 29 bytes, packed.
constexpr size_t kIrdaDeviceRecordBytes = 29;
constexpr size_t kIrdaDeviceNameBytes = 22;
// The discovery buffer: a 32-bit count, then at most 16 records (468 bytes).
constexpr size_t kIrdaMaxDevices = 16;
constexpr size_t kIrdaDeviceListBytes = 4 + kIrdaMaxDevices * kIrdaDeviceRecordBytes;
// The service name field of the socket address holds 24 characters and the zero.
constexpr size_t kIrdaServiceNameMax = 24;

// The types an IAS answer may carry.
constexpr uint32_t IrdaIasType_Missing = 0;   // no such attribute
constexpr uint32_t IrdaIasType_Integer = 1;
constexpr uint32_t IrdaIasType_OctetSequence = 2;
constexpr uint32_t IrdaIasType_UserString = 3;
constexpr uint32_t IrdaIasType_NoClass = 0x10;

struct TIrdaDevice {
    uint32_t deviceId = 0;    // the four id bytes as stored, little-endian
    std::string name;         // 8-bit text, up to 22 characters, without the padding
    uint8_t hint1 = 0;
    uint8_t hint2 = 0;
    uint8_t charset = 0;
};

// How a service's IrDA name is found.
enum class TIrdaServiceRoute {
    None,            // the service is not offered over infrared
    Fixed,           // the name stands in the table
    LsapSelFromIas,  // IAS class "OBEX", attribute "IrDA:TinyTP:LsapSel": "LSAP-SEL<n>"
    IrCommFromIas,   // IAS class "IrDA:IrCOMM", attribute "Parameters": "IrDA:IrCOMM", 9-wire mode
};

struct TIrdaServiceChoice {
    TIrdaServiceRoute route = TIrdaServiceRoute::None;
    std::string name;           // Fixed: the service name
    std::string iasClass;       // *FromIas: what to ask the phone
    std::string iasAttribute;
};

TIrdaServiceChoice IrdaServiceChoice(TOBEXService service);

// The service name once the IAS has answered `iasValue` (-1: no usable answer);
// empty when the service is not reached. A Fixed choice ignores the value.
std::string IrdaServiceName(const TIrdaServiceChoice& choice, int32_t iasValue);

// The integer an IAS answer carries: the value when the phone reported an integer,
// -1 for every other type (a string or octets read as an integer would give a
// made-up LSAP selector).
int32_t IrdaIasIntegerValue(uint32_t attributeType, int32_t value);

// The devices of a discovery buffer of `size` bytes. The count is believed only as
// far as whole records are present and never beyond 16.
std::vector<TIrdaDevice> ParseIrdaDeviceList(const uint8_t* buffer, size_t size);
// The buffer a discovery answer with these devices fills (the first 16); for the
// stand-in and tests, and the reverse of the reader.
std::vector<uint8_t> FormatIrdaDeviceList(const std::vector<TIrdaDevice>& devices);

// The device an infrared auto-connect means: the first discovered one whose name is
// the stored name; -1 when none is, so no connect is tried to a device record left
// over from elsewhere.
int IrdaDeviceForAutoConnect(const std::vector<TIrdaDevice>& discovered, const std::string& storedName);
