// An LG phone on a cable.
#include "cable/obex_transport_serial_lg.h"

#include <algorithm>
#include <exception>

#include "common/debug_output.h"
#include "transport/serial_at.h"

namespace {

// The phone answers each frame within a millisecond or two; a coarser poll would
// cost more than the transfer itself (a megabyte is some 1700 frames each way).
constexpr uint32_t kPollInterval = 1;
constexpr uint32_t kReadPiece = 1024;
const uint8_t kNextFrame[] = {LGFrameStart, LGFrameEnd};
// An OBEX CONNECT, version 1.1, packets of 0x4000 bytes, Who "Linux" with its zero.
const uint8_t kObexPortGreeting[] = {0x80, 0x00, 0x10, 0x11, 0x00, 0x40, 0x00, 0x4A,
                                     0x00, 0x09, 0x4C, 0x69, 0x6E, 0x75, 0x78, 0x00};

// The phone answers "at$lgapp=1" with the start of a framed connect reply: FF,
// the escaped FF, the group and number bytes, then C1.
bool AppModeAnswered(const std::string& reply) {
    const std::string start("\xFF\x7D\xDF", 3);
    const size_t at = reply.find(start);
    if (at == std::string::npos) return false;
    size_t i = at + start.size();
    while (i < reply.size() && static_cast<unsigned char>(reply[i]) < 0x20) ++i;
    return i < reply.size() && static_cast<unsigned char>(reply[i]) == LGReply_Connect;
}

}  // namespace

TOBEXTransportSerialLG::TOBEXTransportSerialLG(TOBEXLinkOwner* client, TSerialPortFactory opener)
    : TOBEXTransportSerial(client, std::move(opener)), emulation_(*this) {}

TOBEXTransportSerialLG::~TOBEXTransportSerialLG() { TOBEXTransportSerial::Disconnect(); }

OBEXResult TOBEXTransportSerialLG::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    received_.clear();
    while (emulation_.WaitingResponses() > 0) {
        std::vector<uint8_t> drop(65535);
        emulation_.TakeResponse(drop.data());
    }
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseRTS, kRaiseDTR}, {0x01, 0x40, 0, 0}, {1, 0, 0, 0, 1000});
    if (obexPortMode_) {
        if (const OBEXResult r = ApplySettings(*port, settings); r != 0) return r;
        if (port->Write(kObexPortGreeting, sizeof kObexPortGreeting) != sizeof kObexPortGreeting)
            return PortCallFailed(*port, "Write");
        Clock().Sleep(250);
        uint8_t answer[7] = {};
        if (port->ReadAvailable(answer, sizeof answer) == 0 || answer[0] != 0xA0) {
            DebugOutput("COM" + std::to_string(PortNumber()) + ": the LG OBEX port did not accept the CONNECT");
            return OBEXResult_SwitchFailed;
        }
        model = "LG";
        return 0;
    }
    if (const OBEXResult r = ApplySettings(*port, settings, true); r != 0) return r;
    static const char kImei[] = "AT%IMEI\r\0ports#0";   // 16 bytes with a NUL in the middle
    std::string reply, name;
    if (const OBEXResult r = Command(*port, std::string(kImei, sizeof kImei - 1), reply); r != 0) return r;
    if (const OBEXResult r = Command(*port, "AT+CGMM\r\n", name); r != 0) return r;
    if (const OBEXResult r = Command(*port, "at$lgapp=1\r\n", reply); r != 0) return r;
    if (!AppModeAnswered(reply)) {
        DebugOutput("COM" + std::to_string(PortNumber()) + ": at$lgapp=1 was not answered by the file protocol");
        return OBEXResult_SwitchFailed;
    }
    model = "LG " + ReplySecondLine(name);
    // The rest of that greeting frame is not ours to read as a reply.
    Clock().Sleep(50);
    uint8_t sink[256];
    port->ReadAvailable(sink, sizeof sink);
    return 0;
}

int32_t TOBEXTransportSerialLG::SendData(const uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return -1;
    try {
        emulation_.HandleRequest(buffer, static_cast<size_t>(length));
    } catch (const std::exception& e) {
        DebugOutput(std::string("LG request: ") + e.what());
    }
    return length;
}

int32_t TOBEXTransportSerialLG::ReceiveResponse(uint8_t* destination) {
    return emulation_.TakeResponse(destination);
}

bool TOBEXTransportSerialLG::Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
    reply.clear();
    if (!SharedPort()) return false;
    // Whatever waits now belongs to an exchange that was given up.
    received_.clear();
    DropWaiting(65536);
    if (!SendFrames(request)) return false;

    std::vector<uint8_t> frame;
    if (!ReceiveFrame(frame)) return false;
    if (!LGUnstuffFrame(frame.data(), frame.size(), reply)) {
        DebugOutput("LG: a reply frame of " + std::to_string(frame.size()) + " bytes is not stuffed right");
        reply.clear();
        return true;   // answered, but with nothing readable
    }
    for (;;) {
        // Until the head is in, the message is at least a head long.
        const size_t declared =
            reply.size() < LGHeaderSize ? LGHeaderSize : static_cast<size_t>(reply[6] | (reply[7] << 8));
        if (reply.size() >= declared) break;
        if (!WriteAll(kNextFrame, sizeof kNextFrame)) return false;
        if (!ReceiveFrame(frame)) {
            DebugOutput("LG: the next frame of a reply did not come");
            return false;
        }
        if (!LGUnstuffFrame(frame.data(), frame.size(), reply)) {
            reply.clear();
            return true;
        }
    }
    return true;
}

bool TOBEXTransportSerialLG::SendFrames(const std::vector<uint8_t>& message) {
    const std::vector<std::vector<uint8_t>> frames = LGSplitFrames(LGStuff(message.data(), message.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!WriteAll(frames[i].data(), frames[i].size())) return false;
        if (i + 1 == frames.size()) break;
        // The phone takes the next frame only after it said so.
        if (!WaitForInput(2)) return false;
        uint8_t go[2] = {};
        const std::shared_ptr<TSerialPortIO> port = SharedPort();
        if (!port || port->Read(go, 2) != 2 || go[0] != LGFrameStart || go[1] != LGFrameEnd) {
            DebugOutput("LG: the phone did not ask for the next frame");
            return false;
        }
    }
    return true;
}

bool TOBEXTransportSerialLG::WaitForInput(int32_t count) {
    const uint32_t deadline = Clock().TickCount() + timeout_;
    for (;;) {
        const int32_t waiting = BytesAvailable();
        if (waiting < 0) return false;   // the cable is gone
        if (waiting >= count) return true;
        if (TimePassed(deadline)) return false;
        Clock().Sleep(kPollInterval);
    }
}

bool TOBEXTransportSerialLG::ReadSome() {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    if (!port) return false;
    uint8_t piece[kReadPiece];
    const uint32_t got = port->ReadAvailable(piece, sizeof piece);
    received_.insert(received_.end(), piece, piece + std::min<uint32_t>(got, sizeof piece));
    return got > 0;
}

bool TOBEXTransportSerialLG::ReceiveFrame(std::vector<uint8_t>& frame) {
    frame.clear();
    uint32_t deadline = Clock().TickCount() + timeout_;
    for (;;) {
        // Bytes before a frame's start are line noise (the tail of an AT answer).
        const auto start = std::find(received_.begin(), received_.end(), LGFrameStart);
        received_.erase(received_.begin(), start);
        if (!received_.empty()) {
            const auto end = std::find(received_.begin() + 1, received_.end(), LGFrameEnd);
            if (end != received_.end()) {
                frame.assign(received_.begin(), end + 1);
                received_.erase(received_.begin(), end + 1);
                return true;
            }
            // A frame end never came within what any message could need.
            if (received_.size() > LGMaxStuffedFrame) {
                DebugOutput("LG: a frame runs past the longest a message can be");
                frame.assign(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(LGMaxStuffedFrame));
                received_.clear();
                return true;   // unstuffing refuses it: no end byte
            }
        }
        const int32_t waiting = BytesAvailable();
        if (waiting < 0) return false;   // the cable is gone
        if (waiting > 0 && ReadSome()) {
            deadline = Clock().TickCount() + timeout_;
            continue;
        }
        if (TimePassed(deadline)) return false;
        Clock().Sleep(kPollInterval);
    }
}
