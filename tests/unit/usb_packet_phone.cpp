/*
 * Runs each request through an in-memory transport joined to a memory phone and reads back
 * whatever the phone queued in answer.
 */
#include "usb_packet_phone.h"

namespace vtest {

TUsbPacketPhone::TUsbPacketPhone()
    : line_(std::make_unique<TMemoryTransport>(nullptr, clock_)), phone_(std::make_unique<TMemoryPhone>(*line_)) {}

Bytes TUsbPacketPhone::Exchange(const Bytes& request) {
    line_->WriteRaw(request.data(), static_cast<int32_t>(request.size()));
    // The answer is read straight after the write, so only what the phone queued during WriteRaw
    // counts. ReadRaw is skipped when nothing is pending.
    Bytes answer(line_->Pending());
    if (!answer.empty()) line_->ReadRaw(answer.data(), static_cast<int32_t>(answer.size()));
    return answer;
}

}  // namespace vtest
