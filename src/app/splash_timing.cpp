/*
 * Milliseconds left of the splash minimum; e.g. start 1000, now 2500 gives 1500.
 */
#include "app/splash_timing.h"

uint32_t SplashRemainingMilliseconds(uint64_t startTick, uint64_t now) {
    if (now < startTick) return 0;
    const uint64_t shown = now - startTick;
    if (shown >= kSplashMinimumMilliseconds) return 0;
    return static_cast<uint32_t>(kSplashMinimumMilliseconds - shown);
}
