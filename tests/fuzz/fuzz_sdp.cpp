// The SDP record reader over arbitrary answers: no read outside the input, the
// list never past 32 records, every name terminated, and records only added.
#include <cstdint>
#include <memory>

#include "bluetooth/sdp_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the count the list had before this answer (-4..35), so
    // appending to a nearly full list and a count that is no count are both tried.
    const int32_t before = static_cast<int32_t>(data[0] % 40) - 4;
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    services->Count = before;
    const int added = ParseSdpRecord(data + 1, size - 1, *services);
    const int32_t start = before >= 0 && before <= kBluetoothMaxServices ? before : 0;
    FUZZ_CHECK(added >= 0);
    FUZZ_CHECK(services->Count == start + added);
    FUZZ_CHECK(services->Count <= kBluetoothMaxServices);
    for (int32_t i = 0; i < services->Count; ++i) {
        const char16_t last = services->Services[i].Name[kBluetoothServiceNameUnits - 1];
        FUZZ_CHECK(last == u'\0');
        FUZZ_CHECK(ServiceNameOf(services->Services[i]).size() < static_cast<size_t>(kBluetoothServiceNameUnits));
    }
    return 0;
}
