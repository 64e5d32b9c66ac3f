/*
 * Maps OBEX services to the way an IrDA connection finds them, and converts the IrDA device list
 * between bytes and TIrdaDevice. IrdaServiceChoice picks a route. For the two IAS routes, the
 * caller queries the named class and attribute and passes the answer through IrdaIasIntegerValue.
 * IrdaServiceName then turns that answer into the service name to connect to, where empty means no
 * usable answer. The list helpers read and write a little-endian count followed by fixed-size
 * records.
 */
#include "transport/irda_rules.h"

#include <algorithm>

TIrdaServiceChoice IrdaServiceChoice(TOBEXService service) {
    TIrdaServiceChoice choice;
    switch (service) {
    case OBEXService_ObjectPush:
    case OBEXService_ImagePush:
        choice.route = TIrdaServiceRoute::Fixed;
        choice.name = "OBEX";
        break;
    case OBEXService_FolderBrowsing:
    case OBEXService_SiemensDataExchange:
    case OBEXService_IrMC:
        choice.route = TIrdaServiceRoute::LsapSelFromIas;
        choice.iasClass = "OBEX";
        choice.iasAttribute = "IrDA:TinyTP:LsapSel";
        break;
    case OBEXService_NokiaPCCS:
        choice.route = TIrdaServiceRoute::Fixed;
        choice.name = "PC Suite Services";
        break;
    case OBEXService_SharpPCSoftware:
        choice.route = TIrdaServiceRoute::IrCommFromIas;
        choice.iasClass = "IrDA:IrCOMM";
        choice.iasAttribute = "Parameters";
        break;
    // Any other service leaves the choice as default-constructed.
    default:
        break;
    }
    return choice;
}

std::string IrdaServiceName(const TIrdaServiceChoice& choice, int32_t iasValue) {
    switch (choice.route) {
    case TIrdaServiceRoute::Fixed: return choice.name;
    // A negative value marks a missing or non-integer IAS answer. A value of 5 gives "LSAP-SEL5".
    case TIrdaServiceRoute::LsapSelFromIas: return iasValue >= 0 ? "LSAP-SEL" + std::to_string(iasValue) : "";
    // The number itself is not used: any non-negative answer yields the fixed IrCOMM service name.
    case TIrdaServiceRoute::IrCommFromIas: return iasValue >= 0 ? "IrDA:IrCOMM" : "";
    case TIrdaServiceRoute::None: break;
    }
    return "";
}

int32_t IrdaIasIntegerValue(uint32_t attributeType, int32_t value) {
    // Returns -1, the no-answer marker that IrdaServiceName checks for.
    return attributeType == IrdaIasType_Integer ? value : -1;
}

std::vector<TIrdaDevice> ParseIrdaDeviceList(const uint8_t* buffer, size_t size) {
    std::vector<TIrdaDevice> devices;
    if (buffer == nullptr || size < 4) return devices;
    const uint32_t count = static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
                           static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
    const size_t present = (size - 4) / kIrdaDeviceRecordBytes;
    // The stated count is capped by the records actually present and by kIrdaMaxDevices, so a
    // count larger than the buffer reads no further.
    const size_t taken = std::min<size_t>({count, present, kIrdaMaxDevices});
    for (size_t i = 0; i < taken; ++i) {
        const uint8_t* record = buffer + 4 + i * kIrdaDeviceRecordBytes;
        TIrdaDevice device;
        device.deviceId = static_cast<uint32_t>(record[0]) | static_cast<uint32_t>(record[1]) << 8 |
                          static_cast<uint32_t>(record[2]) << 16 | static_cast<uint32_t>(record[3]) << 24;
        const uint8_t* name = record + 4;
        size_t length = 0;
        while (length < kIrdaDeviceNameBytes && name[length] != 0) ++length;
        device.name.assign(reinterpret_cast<const char*>(name), length);
        device.hint1 = record[4 + kIrdaDeviceNameBytes];
        device.hint2 = record[5 + kIrdaDeviceNameBytes];
        device.charset = record[6 + kIrdaDeviceNameBytes];
        devices.push_back(device);
    }
    return devices;
}

std::vector<uint8_t> FormatIrdaDeviceList(const std::vector<TIrdaDevice>& devices) {
    // The buffer is zero-filled at its full fixed size, so unused records and the rest of short
    // names stay zero.
    std::vector<uint8_t> buffer(kIrdaDeviceListBytes, 0);
    const size_t count = std::min(devices.size(), kIrdaMaxDevices);
    for (size_t b = 0; b < 4; ++b) buffer[b] = static_cast<uint8_t>(count >> (8 * b));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* record = buffer.data() + 4 + i * kIrdaDeviceRecordBytes;
        for (size_t b = 0; b < 4; ++b) record[b] = static_cast<uint8_t>(devices[i].deviceId >> (8 * b));
        const size_t length = std::min(devices[i].name.size(), kIrdaDeviceNameBytes);
        // Longer names are cut to the field. A name exactly the field's width gets no terminating
        // NUL, which the parser accepts.
        std::copy(devices[i].name.begin(), devices[i].name.begin() + static_cast<std::ptrdiff_t>(length), record + 4);
        record[4 + kIrdaDeviceNameBytes] = devices[i].hint1;
        record[5 + kIrdaDeviceNameBytes] = devices[i].hint2;
        record[6 + kIrdaDeviceNameBytes] = devices[i].charset;
    }
    return buffer;
}

int IrdaDeviceForAutoConnect(const std::vector<TIrdaDevice>& discovered, const std::string& storedName) {
    // An empty stored name matches nothing, not even a device with no name.
    if (storedName.empty()) return -1;
    for (size_t i = 0; i < discovered.size(); ++i)
        if (discovered[i].name == storedName) return static_cast<int>(i);
    return -1;
}
