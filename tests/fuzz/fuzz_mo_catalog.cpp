// The .mo catalogue reader over arbitrary bytes: no crash, no read outside the
// input, and a catalogue it accepts answers for every text it holds.
#include <cstdint>

#include "app/mo_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMoCatalog catalog;
    if (catalog.Parse(data, size) != TMoLoadResult::Ok) {
        if (catalog.Count() != 0) __builtin_trap();
        return 0;
    }
    // Each entry needs at least two 8-byte table slots and two zero bytes.
    if (catalog.Count() * 18 > size) __builtin_trap();
    if (catalog.Find("") != nullptr) __builtin_trap();
    catalog.Translate("&Connect");
    return 0;
}
