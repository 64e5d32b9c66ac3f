#include "transport/obex_transport_nokia_usb.h"

#include <algorithm>
#include <cstring>

namespace {

// A pending read is looked at this often; the wait returns at once when it ends.
constexpr uint32_t kPollMs = 100;

}  // namespace

TOBEXTransportNokiaUSB::TOBEXTransportNokiaUSB(TOBEXLinkOwner* client, TNokiaUsbDriver& driver)
    : TOBEXTransportBase(client), driver_(driver) {}

TOBEXTransportNokiaUSB::~TOBEXTransportNokiaUSB() { Drop(); }

int32_t TOBEXTransportNokiaUSB::Connect() {
    Drop();
    chosen_ = ChooseNokiaInterface(record_);
    if (chosen_ == 0) return OBEXResult_ServiceNotExist;
    // The modem interface a cable without OBEX offers speaks AT, not OBEX: such a
    // cable goes through the DKU-5 road on its COM port instead.
    if (!NokiaUsbCarriesService(record_, service_)) return OBEXResult_ServiceNotExist;
    uint32_t systemError = 0;
    interface_ = driver_.OpenInterface(chosen_, systemError);
    if (!interface_) return NokiaOpenFailure(systemError);
    pending_.clear();
    pendingAt_ = 0;
    handle_ = static_cast<intptr_t>(chosen_);
    connected_ = true;
    return 0;
}

void TOBEXTransportNokiaUSB::Drop() {
    if (interface_) {
        // Nothing is pending between calls: every transfer is finished or cancelled
        // (and waited for) before WriteRaw or ReadRaw returns.
        interface_.reset();
    }
    pending_.clear();
    pendingAt_ = 0;
    handle_ = 0;
    connected_ = false;
}

int32_t TOBEXTransportNokiaUSB::Disconnect() {
    Drop();
    return 0;
}

int32_t TOBEXTransportNokiaUSB::Finish(TNokiaIoState state, uint32_t& transferred, uint32_t error) {
    const uint32_t deadline = Clock().TickCount() + timeout_;
    while (state == TNokiaIoState::Pending) {
        // A cable pulled meanwhile (DeviceChanged, on the window thread) ends the wait
        // at the next poll instead of at the time-out.
        const bool pulled = !connected_;
        if (pulled || TimePassed(deadline)) {
            // The driver may still be filling the transfer's buffer: it is given up
            // only once the cancel has finished. A cancel that does not finish
            // leaves the interface unusable; the session ends.
            if (!interface_->CancelAndWait(NokiaUsbCancelWaitMs)) {
                NotifyLinkLost();
                Drop();
            }
            return pulled ? OBEXResult_ConnectionError : OBEXResult_Timeout;
        }
        const uint32_t left = deadline - Clock().TickCount();
        state = interface_->Wait(std::min(kPollMs, left + 1), transferred, error);
    }
    if (state == TNokiaIoState::Failed) return error != 0 ? -static_cast<int32_t>(error & 0x7FFFFFFFu) : -1;
    return 0;
}

int32_t TOBEXTransportNokiaUSB::WriteRaw(const uint8_t* buffer, int32_t length) {
    if (!interface_ || !connected_) return OBEXResult_ConnectionError;
    if (buffer == nullptr || length <= 0) return OBEXResult_InvalidParameter;
    uint32_t transferred = 0;
    uint32_t error = 0;
    const TNokiaIoState state =
        interface_->StartWrite(buffer, static_cast<uint32_t>(length), transferred, error);
    const int32_t finished = Finish(state, transferred, error);
    if (finished != 0) return finished;
    return static_cast<int32_t>(std::min<uint32_t>(transferred, static_cast<uint32_t>(length)));
}

int32_t TOBEXTransportNokiaUSB::ReadRaw(uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return OBEXResult_InvalidParameter;
    if (pendingAt_ >= pending_.size()) {
        if (!interface_ || !connected_) return OBEXResult_ConnectionError;
        uint32_t transferred = 0;
        uint32_t error = 0;
        const TNokiaIoState state = interface_->StartRead(NokiaUsbReadMax, transferred, error);
        const int32_t finished = Finish(state, transferred, error);
        if (finished != 0) return finished;
        // A transfer of no bytes (a zero-length packet) carries nothing: the caller
        // reads again.
        if (transferred == 0) return TransportResult_WouldBlock;
        const uint8_t* data = interface_->ReadData();
        pending_.assign(data, data + std::min(transferred, NokiaUsbReadMax));
        pendingAt_ = 0;
    }
    const size_t count = std::min(static_cast<size_t>(length), pending_.size() - pendingAt_);
    std::memcpy(buffer, pending_.data() + pendingAt_, count);
    pendingAt_ += count;
    return static_cast<int32_t>(count);
}

void TOBEXTransportNokiaUSB::DeviceChanged() {
    if (connected_ && chosen_ != 0 && !driver_.DeviceWorking(chosen_)) NotifyLinkLost();
}
