/*
 * Looks up phone types in a fixed table, talks AT over a serial port, and picks the pieces of a
 * phone's reply apart. PortATCommand is the one exchange: it writes the command, then polls the
 * port until an ending rule fires or its one-second deadline passes. FindBaudRate drives
 * PortATCommand at falling rates. ReadConnectLineEnd finishes a reply that already holds
 * "CONNECT". ReplySecondLine and ReplyAnswerAfter take the answer out of a collected reply.
 */
#include "transport/serial_at.h"

#include <algorithm>
#include <cctype>

#include "common/debug_output.h"
#include "transport/obex_transport_base.h"

namespace {

struct TPhoneTypeEntry {
    uint8_t code;
    const char* name;
    TOBEXMedium medium;
};

// FindPhoneType scans this table in order and returns the first entry whose code matches, so each
// code should appear once.
constexpr TPhoneTypeEntry kPhoneTypes[] = {
    {PhoneType_PlainOBEX, "Plain OBEX", OBEXMedium_COM_PLAIN},
    {PhoneType_Nokia, "Nokia mobile phone", OBEXMedium_COM_NokiaDKU5},
    {PhoneType_SonyEricsson, "Sony Ericsson mobile phone", OBEXMedium_COM_SE},
    {PhoneType_Siemens, "Siemens mobile phone", OBEXMedium_COM_Siemens},
    {PhoneType_Motorola, "Motorola mobile phone", OBEXMedium_COM_Motorola},
    {PhoneType_Sharp, "Sharp mobile phone", OBEXMedium_COM_Sharp},
    {PhoneType_Samsung, "Samsung mobile phone", OBEXMedium_COM_SAMSUNG},
    {PhoneType_LG, "LG mobile phone", OBEXMedium_COM_LG},
    {PhoneType_Generic, "Generic mobile phone", OBEXMedium_COM_Generic},
};

const TPhoneTypeEntry* FindPhoneType(uint8_t code) {
    for (const TPhoneTypeEntry& entry : kPhoneTypes)
        if (entry.code == code) return &entry;
    return nullptr;
}

constexpr uint32_t kReplyTime = 1000;   // ms a phone gets to answer one command
constexpr uint32_t kReplyPoll = 100;    // ms between looks at the port while it is silent
// The buffer has one byte more than this, but reads stop at this count, and reaching it ends the
// command as failed.
constexpr size_t kReplyMax = 255;       // a reply this long is noise, not an answer
constexpr uint32_t kLowestSearchRate = 9600;
constexpr uint32_t kConnectLinePoll = 5;   // ms between looks for the rest of a CONNECT line

// Only the last four bytes count: "ok\r\n" or "Ok\r\n" match, but the CR and LF must be exact. A
// reply under four bytes never matches.
bool EndsWithOkIgnoringCase(const std::string& text) {
    if (text.size() < 4) return false;
    const char* tail = text.data() + text.size() - 4;
    return std::toupper(static_cast<unsigned char>(tail[0])) == 'O' &&
           std::toupper(static_cast<unsigned char>(tail[1])) == 'K' && tail[2] == '\r' && tail[3] == '\n';
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

const char* PhoneTypeName(uint8_t code) {
    const TPhoneTypeEntry* entry = FindPhoneType(code);
    return entry ? entry->name : "Unknown";
}

TOBEXMedium PhoneTypeMedium(uint8_t code) {
    const TPhoneTypeEntry* entry = FindPhoneType(code);
    return entry ? entry->medium : OBEXMedium_COMUnknown;
}

const uint32_t SerialBaudRates[13] = {110,   300,   1200,   2400,   4800,   9600,  19200,
                                      38400, 57600, 115200, 230400, 460800, 921600};

bool PortATCommand(TSerialPortIO& port, TOBEXClock& clock, const std::string& command,
                   std::string& reply, const std::string& expected) {
    reply.clear();
    // The deadline is taken before the write, so a slow write uses up part of the reply time.
    const uint32_t deadline = clock.TickCount() + kReplyTime;
    uint8_t buffer[kReplyMax + 1] = {};
    size_t received = 0;

    const uint32_t length = static_cast<uint32_t>(command.size());
    if (port.Write(reinterpret_cast<const uint8_t*>(command.data()), length) < length) return false;

    for (;;) {
        uint32_t got = 0;
        if (received < kReplyMax)
            got = port.ReadAvailable(buffer + received, static_cast<uint32_t>(kReplyMax - received));
        if (got > 0) {
            received += got;
            reply.assign(reinterpret_cast<const char*>(buffer), received);
        } else {
            clock.Sleep(kReplyPoll);
        }

        // The checks run in this order, so a reply holding both "OK\r\n" and "ERROR" succeeds.
        if (EndsWithOkIgnoringCase(reply) || Contains(reply, "OK\r\n")) return true;
        // The expected text must be strictly shorter than the reply: with expected "CONNECT", a
        // reply of exactly "CONNECT" does not yet succeed, while "CONNECT\r" does.
        if (!expected.empty() && expected.size() < reply.size() && Contains(reply, expected)) return true;
        if (Contains(reply, "ERROR")) return false;
        if (received >= kReplyMax) return false;
        // The signed difference keeps the comparison right when the tick count wraps around.
        if (static_cast<int32_t>(clock.TickCount() - deadline) > 0) return false;
    }
}

bool ReadConnectLineEnd(TSerialPortIO& port, TOBEXClock& clock, std::string& reply, uint32_t waitMs) {
    // The last "CONNECT" in the reply is the one whose line end is awaited.
    const size_t word = reply.rfind("CONNECT");
    if (word == std::string::npos) return false;
    if (reply.find('\n', word) != std::string::npos) return true;
    const uint32_t deadline = clock.TickCount() + waitMs;
    for (;;) {
        uint8_t byte = 0;
        if (port.ReadAvailable(&byte, 1) == 1) {
            reply.push_back(static_cast<char>(byte));
            if (byte == '\n') return true;
            // A line that runs on without an end is not a CONNECT line any more.
            if (reply.size() - word > kReplyMax) return false;
            continue;
        }
        // When no byte comes, a negative input count ends the wait at once instead of running to
        // the deadline.
        if (port.InputCount() < 0) return false;   // the cable is gone
        if (static_cast<int32_t>(clock.TickCount() - deadline) > 0) return false;
        clock.Sleep(kConnectLinePoll);
    }
}

// For "AT\r\nOK\r\n" this gives "OK"; with only one "\r\n" it gives an empty string.
std::string ReplySecondLine(const std::string& reply) {
    const size_t first = reply.find("\r\n");
    if (first == std::string::npos) return std::string();
    const size_t start = first + 2;
    const size_t second = reply.find("\r\n", start);
    if (second == std::string::npos) return std::string();
    return reply.substr(start, second - start);
}

std::string ReplyAnswerAfter(const std::string& reply, const std::string& marker) {
    if (marker.empty()) return std::string();
    const size_t at = reply.find(marker);
    if (at == std::string::npos) return std::string();
    size_t start = at + marker.size();
    while (start < reply.size() && static_cast<unsigned char>(reply[start]) < 0x20) ++start;
    const size_t end = reply.find("\r\n", start);
    // Without a closing "\r\n", the rest of the reply is returned.
    return reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

uint32_t FindBaudRate(TSerialPortIO& port, TOBEXClock& clock, uint32_t maximumRate) {
    const uint32_t maximum = maximumRate != 0 ? maximumRate : 115200;
    std::string reply;
    // The loop runs from the highest index down. With a maximum of 115200 it tries 115200, 57600,
    // 38400, 19200 and 9600, then stops at 4800.
    for (size_t i = std::size(SerialBaudRates); i-- > 0;) {
        const uint32_t rate = SerialBaudRates[i];
        if (rate > maximum) continue;
        if (rate < kLowestSearchRate) break;
        if (port.SetBaudRate(rate) && PortATCommand(port, clock, "AT\r\n", reply)) return rate;
        // The purge runs after a failed rate change or a silent rate, so bytes left from one try
        // do not feed the reply at the next rate.
        port.Purge(true, true);
    }
    // Nothing answered: the port stays at the last rate tried (9600). Reporting
    // the maximum here would let a silent port pass for a phone.
    DebugOutput("no baud rate answered AT");
    return 0;
}
