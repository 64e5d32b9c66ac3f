// The system's random source on Linux: getrandom(2).
#include "bluetooth/bluetooth_pin.h"

#include <sys/random.h>

#include <cerrno>

bool SystemRandomBytes(uint8_t* buffer, size_t length) {
    size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so each pass requests only the unfilled
    // remainder; EINTR retries that remainder, and any other error fails.
    while (filled < length) {
        const ssize_t got = getrandom(buffer + filled, length - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}
