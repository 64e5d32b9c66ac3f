// A Widcomm kit over the simulated radio, for tests only: inquiry, discovery and
// bonding answer from the radio's description, and each RFCOMM port is a loopback
// TCP connection to the service's endpoint, read on a thread of the kit's own that
// delivers the data and event notifications as the vendor's kit would. Links are
// not shaped. Portable (POSIX sockets natively, Winsock on Windows).
#pragma once

#include <memory>

#include "radiosim/simulated_radio.h"
#include "widcomm/widcomm_kit.h"

std::unique_ptr<TKit> CreateRadioKit(std::shared_ptr<TSimulatedRadio> radio);

// Open-client codes the kit gives (the wrapper translates them).
constexpr int32_t RadioKit_NoDevice = 5;    // not in range
constexpr int32_t RadioKit_NoService = 6;   // nothing on that channel
// Bond codes.
constexpr int32_t RadioKit_BondRefused = 1;
constexpr int32_t RadioKit_BondNoDevice = 2;
constexpr int32_t RadioKit_BondCancelled = 3;
