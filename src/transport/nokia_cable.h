// Nokia USB cables (DKU-2 and the phones with a built-in Nokia USB port): the cable
// record the search fills and the connection carries, and the rules that read the
// cable's device tree. The driver's parent device has one child device node per
// function of the phone; the child's device id names the function ("...IF_OBX...",
// "...IF_ATC..."). Portable: the system's device walk lives in transport/win.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

constexpr size_t NokiaCableRecordSize = 88;
constexpr size_t NokiaPhoneNameBytes = 48;      // at most 47 bytes of text and a zero
constexpr size_t NokiaObexInterfacesKept = 4;

// The cable record, 88 bytes little-endian when stored (see WriteNokiaCableRecord):
//   0  48  phone name, zero-padded
//  48   4  number of OBEX interfaces found (all are counted; the first four kept)
//  52   4  device instance of the "IF_OTH" interface, 0 if none
//  56   4  device instance of the modem interface, 0 if none
//  60  16  device instances of up to four OBEX interfaces, in the order found
//  76   4  "IF_JAVACOMM"   80  4  "IF_LC"   84  4  "IF_DEV"
struct TNokiaCableRecord {
    std::string phoneName;     // UTF-8, at most 47 bytes
    uint32_t obexCount = 0;
    uint32_t otherInterface = 0;
    uint32_t modemInterface = 0;
    std::array<uint32_t, NokiaObexInterfacesKept> obexInterfaces{};
    uint32_t javaInterface = 0;
    uint32_t lcInterface = 0;
    uint32_t devInterface = 0;

    bool operator==(const TNokiaCableRecord& other) const;
};

std::array<uint8_t, NokiaCableRecordSize> WriteNokiaCableRecord(const TNokiaCableRecord& record);
// False when fewer than 88 bytes are given or the name field has no closing zero.
bool ReadNokiaCableRecord(const uint8_t* data, size_t size, TNokiaCableRecord& record);

// The phone name of the parent device's friendly name (or description): the text up
// to and including the blank before " USB Phone Parent", cut to 47 bytes at a
// character boundary; empty when that text is absent.
std::string NokiaPhoneName(const std::string& parentName);

enum class TNokiaInterfaceKind { None, Obex, Other, Modem, JavaComm, LC, Dev };
// What a child device node is, by the function its device id names (case ignored).
TNokiaInterfaceKind NokiaInterfaceKind(const std::string& deviceId);

struct TNokiaChildDevice {
    std::string deviceId;
    uint32_t devInst = 0;
};

// The record of one parent device and its children, in the order the system walks
// them; nothing when the cable offers neither an OBEX, an "IF_OTH" nor a modem
// interface (nothing this program could talk to).
std::optional<TNokiaCableRecord> BuildNokiaCableRecord(const std::string& parentName,
                                                       const std::vector<TNokiaChildDevice>& children);

// The interface a connection opens, by the number of OBEX interfaces: none, the
// modem; one, the first; two or three, the second; four, the second when the phone
// has a Java interface, else the third; more, the second. 0: no interface.
uint32_t ChooseNokiaInterface(const TNokiaCableRecord& record);

// The OBEX interface carries folder browsing and the PC Suite service only.
bool NokiaUsbCarriesService(const TNokiaCableRecord& record, TOBEXService service);

// The result of a failed open of the interface, from the system's last error.
OBEXResult NokiaOpenFailure(uint32_t systemError);
