// The channel choice per OBEX service.
#include "bluetooth/bluetooth_channel.h"

#include <string>

#include "bluetooth/bluetooth_names.h"
#include "obex/obex_packet.h"

namespace {

// Folds only ASCII A to Z; any other code unit is compared as it is.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// A negative count reads as no records, and one above kBluetoothMaxServices reads as that bound,
// so the loops never index past the Services array.
int RecordCount(const TBluetoothServiceList& services) {
    if (services.Count < 0) return 0;
    return services.Count > kBluetoothMaxServices ? kBluetoothMaxServices : services.Count;
}

}  // namespace

int FindObexChannel(const TBluetoothServiceList& services, std::u16string_view serviceName,
                    const TGuid& serviceClass) {
    const int count = RecordCount(services);
    // An empty name skips straight to the class pass.
    if (!serviceName.empty()) {
        for (int i = 0; i < count; ++i) {
            if (SameTextIgnoringCase(ServiceNameOf(services.Services[i]), serviceName))
                return services.Services[i].RfcommChannel;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (SameGuid(ToGuid(services.Services[i].ServiceClassUUID), serviceClass)) return services.Services[i].RfcommChannel;
    }
    return BluetoothChannel_NoService;
}

int FindObexChannelForService(const TBluetoothServiceList& services, TOBEXService service) {
    TGuid serviceClass;
    // A service without a class UUID in the table gets -1 without any record being searched.
    if (!ServiceClassUuid(service, serviceClass)) return BluetoothChannel_NoService;
    const std::string name = ServiceName(service);
    // Each byte of the table's ASCII name becomes one char16_t for the comparison.
    return FindObexChannel(services, std::u16string(name.begin(), name.end()), serviceClass);
}
