// How long the splash window stays up: at least three seconds from the start tick,
// counted on the system's millisecond tick.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSplashMinimumMilliseconds = 3000;

// start + 3000 - now when that lies in 1..3000, else 0 (also when the clock went back).
uint32_t SplashRemainingMilliseconds(uint64_t startTick, uint64_t now);
