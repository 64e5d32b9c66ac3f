// A phone in memory that takes one whole OBEX request and gives back its whole
// answer, the way a Nokia answers on its USB OBEX interface: one transfer in, one
// transfer out. Shared by the native USB transport tests and the Windows test
// program, which serves it on the far end of a message pipe.
#pragma once

#include <cstdint>
#include <memory>

#include "memory_phone.h"
#include "test_peer.h"

namespace vtest {

class TUsbPacketPhone {
public:
    TUsbPacketPhone();
    // The phone's answer to the request (empty when it answers nothing).
    Bytes Exchange(const Bytes& request);

    TMemoryPhone& Phone() { return *phone_; }

private:
    TFakeClock clock_;
    std::unique_ptr<TMemoryTransport> line_;
    std::unique_ptr<TMemoryPhone> phone_;
};

}  // namespace vtest
