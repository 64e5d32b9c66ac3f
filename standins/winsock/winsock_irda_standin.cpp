// Winsock's infrared calls answered from the simulated infrared world.
#include "winsock/winsock_irda_standin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// State kept for each infrared socket this table made. The key is the handle of the TCP socket
// that stands in for it.
struct TInfraredSocket {
    bool neverAnswers = false;   // a connect that pends for good
};

// Guards world, infraredSockets and trace. It is held only around their use and is released before
// the real connect, which may block.
std::mutex stateMutex;
TInfraredWorld world;
// Wine's own functions. They are bound the first time a table is made and are called for every
// socket, level and call that this table does not answer itself.
TWinsockFunctions real;
std::map<SOCKET, TInfraredSocket> infraredSockets;
TInfraredTrace trace;

// Sets the Winsock last error and returns SOCKET_ERROR, the way a failing Winsock call reports.
int Fail(int error) {
    ::WSASetLastError(error);
    return SOCKET_ERROR;
}

// Only sockets made by InfraredSocket and not yet closed through this table are in the map, so
// every other socket takes Wine's path.
bool IsInfrared(SOCKET s) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return infraredSockets.count(s) != 0;
}

// Reads the four bytes as a little-endian number: bytes {0x01, 0x02, 0x03, 0x04} give 0x04030201,
// the id looked up in the simulated world.
uint32_t DeviceIdOf(const u_char (&bytes)[4]) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

SOCKET WSAAPI InfraredSocket(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group, DWORD flags) {
    if (family != AF_IRDA) return real.Socket(family, type, protocol, info, group, flags);
    // Only stream sockets are made in the infrared family. Any other type fails with
    // WSAESOCKTNOSUPPORT before a real socket exists.
    if (type != SOCK_STREAM) {
        ::WSASetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    const SOCKET s = real.Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, flags);
    if (s == INVALID_SOCKET) return s;
    std::lock_guard<std::mutex> lock(stateMutex);
    infraredSockets[s] = TInfraredSocket{};
    ++trace.socketsCreated;
    return s;
}

int WSAAPI InfraredGetSockOpt(SOCKET s, int level, int option, char* value, int* length) {
    // Any other level, or a socket not of the infrared family, goes to Wine unchanged.
    if (level != SOL_IRLMP || !IsInfrared(s)) return real.GetSockOpt(s, level, option, value, length);
    if (value == nullptr || length == nullptr) return Fail(WSAEFAULT);
    std::lock_guard<std::mutex> lock(stateMutex);
    if (option == IRLMP_ENUMDEVICES) {
        ++trace.discoveries;
        const std::vector<uint8_t> list = FormatIrdaDeviceList(world.InRange());
        // The system writes the count and as many whole records as the buffer holds.
        if (*length < 4) return Fail(WSAEFAULT);
        // Rounds the buffer down to the 4-byte count plus whole records, so no record is cut. A
        // length of exactly 4 leaves room only for the count.
        const size_t room = 4 + (static_cast<size_t>(*length) - 4) / kIrdaDeviceRecordBytes * kIrdaDeviceRecordBytes;
        // When the list is shorter than the room, only the list is copied and length reports that
        // smaller size.
        const size_t used = std::min(room, list.size());
        std::memcpy(value, list.data(), used);
        *length = static_cast<int>(used);
        return 0;
    }
    if (option == IRLMP_IAS_QUERY) {
        if (*length < static_cast<int>(sizeof(WINDOWS_IAS_QUERY))) return Fail(WSAEFAULT);
        auto* query = reinterpret_cast<WINDOWS_IAS_QUERY*>(value);
        // strnlen bounds the read to the field, so a name that fills it with no terminator is
        // still read whole.
        const std::string className(query->irdaClassName, strnlen(query->irdaClassName, sizeof(query->irdaClassName)));
        const std::string attribute(query->irdaAttribName, strnlen(query->irdaAttribName, sizeof(query->irdaAttribName)));
        trace.iasQueries.push_back(className + "/" + attribute);
        const TInfraredDevice* device = world.FindDevice(DeviceIdOf(query->irdaDeviceID));
        if (device == nullptr || !device->inRange) return Fail(WSAETIMEDOUT);   // nobody answers the IAS
        const TInfraredIasEntry* entry = device->FindIas(className, attribute);
        // Zeroed first, so the bytes after a shorter text, and the whole attribute when there is
        // no entry, read as zero.
        std::memset(&query->irdaAttribute, 0, sizeof(query->irdaAttribute));
        if (entry == nullptr) {
            // With no entry, the answer tells apart a class the phone has but without that
            // attribute from a class the phone lacks.
            query->irdaAttribType = device->HasIasClass(className) ? IAS_ATTRIB_NO_ATTRIB : IAS_ATTRIB_NO_CLASS;
        } else if (entry->type == IrdaIasType_Integer) {
            query->irdaAttribType = IAS_ATTRIB_INT;
            query->irdaAttribute.irdaAttribInt = entry->integer;
        } else if (entry->type == IrdaIasType_UserString) {
            query->irdaAttribType = IAS_ATTRIB_STR;
            // A text longer than the field is cut to the field's size, and Len gives the bytes
            // actually copied.
            const size_t n = std::min(entry->text.size(), sizeof(query->irdaAttribute.irdaAttribUsrStr.UsrStr));
            query->irdaAttribute.irdaAttribUsrStr.Len = static_cast<u_long>(n);
            std::memcpy(query->irdaAttribute.irdaAttribUsrStr.UsrStr, entry->text.data(), n);
        } else {
            // Every entry type other than integer and user string is answered as an octet
            // sequence.
            query->irdaAttribType = IAS_ATTRIB_OCTETSEQ;
            const size_t n = std::min(entry->text.size(), sizeof(query->irdaAttribute.irdaAttribOctetSeq.OctetSeq));
            query->irdaAttribute.irdaAttribOctetSeq.Len = static_cast<u_long>(n);
            std::memcpy(query->irdaAttribute.irdaAttribOctetSeq.OctetSeq, entry->text.data(), n);
        }
        *length = static_cast<int>(sizeof(WINDOWS_IAS_QUERY));
        return 0;
    }
    return Fail(WSAENOPROTOOPT);
}

int WSAAPI InfraredSetSockOpt(SOCKET s, int level, int option, const char* value, int length) {
    if (level != SOL_IRLMP || !IsInfrared(s)) return real.SetSockOpt(s, level, option, value, length);
    std::lock_guard<std::mutex> lock(stateMutex);
    // Every SOL_IRLMP option on an infrared socket is accepted with 0. Only a nonzero int for
    // nine-wire mode is recorded, and nothing here clears it again.
    if (option == IRLMP_9WIRE_MODE && value != nullptr && length >= static_cast<int>(sizeof(int)) &&
        *reinterpret_cast<const int*>(value) != 0)
        trace.nineWireMode = true;
    return 0;
}

int WSAAPI InfraredConnect(SOCKET s, const sockaddr* name, int length) {
    if (!IsInfrared(s)) return real.Connect(s, name, length);
    if (name == nullptr || length < static_cast<int>(sizeof(SOCKADDR_IRDA)) || name->sa_family != AF_IRDA)
        return Fail(WSAEAFNOSUPPORT);
    SOCKADDR_IRDA target;
    std::memcpy(&target, name, sizeof(target));
    const std::string serviceName(target.irdaServiceName, strnlen(target.irdaServiceName, sizeof(target.irdaServiceName)));
    std::string endpoint;
    bool neverAnswers = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        trace.connects.push_back(serviceName);
        const TInfraredDevice* device = world.FindDevice(DeviceIdOf(target.irdaDeviceID));
        if (device == nullptr || !device->inRange) {
            neverAnswers = true;   // the light goes out into the room and nothing comes back
        } else {
            const TInfraredService* service = device->FindService(serviceName);
            // A phone in range without the service refuses at once, before the socket's flag is
            // written.
            if (service == nullptr) return Fail(WSAECONNREFUSED);   // the phone has no such service
            endpoint = service->endpoint;
            // An endpoint of "silent" makes the service behave like a phone out of range.
            neverAnswers = endpoint == "silent";
        }
        infraredSockets[s].neverAnswers = neverAnswers;
    }
    // Both silent cases report a connect still in progress and never reach the real connect, so
    // the caller waits until its own time-out.
    if (neverAnswers) return Fail(WSAEWOULDBLOCK);
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return Fail(WSAECONNREFUSED);
    sockaddr_in loopback = {};
    loopback.sin_family = AF_INET;
    loopback.sin_port = htons(static_cast<u_short>(std::atoi(endpoint.c_str() + colon + 1)));
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // the simulated phones stay on loopback
    return real.Connect(s, reinterpret_cast<const sockaddr*>(&loopback), sizeof(loopback));
}

// Erases whether the socket is infrared or not, since erasing a missing key does nothing, then
// closes through Wine.
int WSAAPI InfraredCloseSocket(SOCKET s) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        infraredSockets.erase(s);
    }
    return real.CloseSocket(s);
}

}  // namespace

TWinsockFunctions InfraredWinsockFunctions(const TInfraredWorld& described) {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Binds Wine's functions only while Startup is still null, so later tables reuse the first
    // binding.
    if (real.Startup == nullptr) BindWinsockFunctions(::GetModuleHandleW(L"ws2_32.dll"), real);
    // Each new table replaces the world and empties the trace, and sockets left from an earlier
    // table see the new world.
    world = described;
    trace = TInfraredTrace{};
    // A copy of the real table in which only these five calls are replaced.
    TWinsockFunctions table = real;
    table.Socket = InfraredSocket;
    table.GetSockOpt = InfraredGetSockOpt;
    table.SetSockOpt = InfraredSetSockOpt;
    table.Connect = InfraredConnect;
    table.CloseSocket = InfraredCloseSocket;
    return table;
}

// Returns a copy taken under the lock, so the caller can read it while other threads go on using
// the table.
TInfraredTrace InfraredTrace() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return trace;
}
