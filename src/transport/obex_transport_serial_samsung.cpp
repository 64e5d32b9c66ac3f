// The Samsung cable: the phone's AT file commands behind an OBEX face.
#include "transport/obex_transport_serial_samsung.h"

#include <algorithm>
#include <cstring>

#include "common/debug_output.h"
#include "transport/serial_at.h"

namespace {

constexpr uint16_t kUploadChunk = static_cast<uint16_t>(SamsungWriteChunk);

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

TOBEXTransportSerialSamsung::TOBEXTransportSerialSamsung(TOBEXLinkOwner* client, TSerialPortFactory opener)
    : TOBEXTransportSerial(client, std::move(opener)), emulator_(*this) {}

TOBEXTransportSerialSamsung::~TOBEXTransportSerialSamsung() { TOBEXTransportSerialSamsung::Disconnect(); }

OBEXResult TOBEXTransportSerialSamsung::OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) {
    model.clear();
    offered_ = TSamsungCharset::IRA;
    if (const OBEXResult r = OpenPort(port); r != 0) return r;
    const TCablePortSettings settings =
        CablePortSettings(115200, {kRaiseRTS, kRaiseDTR}, {0x09, 0x80, 100, 100}, {1, 0, 0, 0, 1000});
    if (const OBEXResult r = ApplySettings(*port, settings, true); r != 0) return r;

    std::string maker, name, reply;
    if (const OBEXResult r = Command(*port, "AT+CGMI\r\n", maker); r != 0) return r;
    if (Upper(ReplyAnswerAfter(maker)).find("SAMSUNG") == std::string::npos) {
        DebugOutput("COM" + std::to_string(PortNumber()) + ": not a Samsung phone");
        return OBEXResult_SwitchFailed;
    }
    if (const OBEXResult r = Command(*port, "AT+CGMM\r\n", name); r != 0) return r;
    PortATCommand(*port, Clock(), "ATE0\r\n", reply);   // an echo does no harm: its outcome does not matter
    if (const OBEXResult r = Command(*port, "AT+FSIF\r\n", reply); r != 0) return r;
    // Names outside plain text need the phone's UCS2; without it they are refused.
    if (PortATCommand(*port, Clock(), "AT+CSCS=?\r\n", reply) && SamsungOffersUcs2(reply)) {
        if (const OBEXResult r = Command(*port, "AT+CSCS=\"UCS2\"\r\n", reply); r != 0) return r;
        offered_ = TSamsungCharset::UCS2;
    }
    model = "Samsung " + ReplyAnswerAfter(name);
    return 0;
}

int32_t TOBEXTransportSerialSamsung::Connect() {
    const int32_t result = TOBEXTransportSerial::Connect();
    if (result != 0) return result;
    emulator_.Reset(offered_);
    // Every PUT packet carries one upload chunk of the phone's size.
    if (client_ != nullptr) client_->SetFixedChunk(kUploadChunk);
    return 0;
}

int32_t TOBEXTransportSerialSamsung::Disconnect() {
    // The emulation's state is left alone: a transfer on the worker may still be
    // inside it, and the next Connect starts it afresh. Its reads fail once the
    // port is closed.
    if (const std::shared_ptr<TSerialPortIO> port = SharedPort()) port->SetDTR(false);
    return TOBEXTransportSerial::Disconnect();
}

bool TOBEXTransportSerialSamsung::LinkWrite(const uint8_t* data, size_t length) {
    return WriteAll(data, length);
}

int32_t TOBEXTransportSerialSamsung::LinkRead(uint8_t* buffer, size_t maximum) {
    const std::shared_ptr<TSerialPortIO> port = SharedPort();
    if (!port || (!connected_ && linkLost_)) return -1;
    const int32_t waiting = port->InputCount();
    if (waiting < 0) return -1;
    if (waiting == 0 || maximum == 0) return 0;
    const uint32_t ask = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(waiting), maximum));
    const uint32_t got = port->Read(buffer, ask);
    return static_cast<int32_t>(std::min(got, ask));
}

bool TOBEXTransportSerialSamsung::SendATCommand(const std::string& command, std::string& reply,
                                                const std::string& expected) {
    const TSamsungReplyState state = emulator_.Exchange(command, reply, expected);
    return state == TSamsungReplyState::Done || state == TSamsungReplyState::More;
}

int32_t TOBEXTransportSerialSamsung::SendData(const uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return -1;
    if (!SharedPort()) return -1;
    emulator_.Request(buffer, static_cast<size_t>(length));
    return length;
}

int32_t TOBEXTransportSerialSamsung::ReceiveResponse(uint8_t* destination) {
    std::vector<uint8_t> response;
    if (destination == nullptr || !emulator_.TakeResponse(response)) return 0;
    // Built here, never longer than a packet.
    const size_t length = std::min<size_t>(response.size(), 65535);
    std::memcpy(destination, response.data(), length);
    return static_cast<int32_t>(length);
}
