// The system's random source on Windows: the preferred generator of BCrypt.
#include "common/win32_api.h"

#include <bcrypt.h>

#include "bluetooth/bluetooth_pin.h"

bool SystemRandomBytes(uint8_t* buffer, size_t length) {
    while (length > 0) {
        const ULONG part = length > 0x10000 ? 0x10000 : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        buffer += part;
        length -= part;
    }
    return true;
}
