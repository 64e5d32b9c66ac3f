// The device information lines over arbitrary phone text: no crash, and the tree
// stays flat, one node per line that holds a ":", each named by text without one.
#include <cstdint>
#include <vector>

#include "obex/folder_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TPropertyNode> roots;
    ReadDeviceInfoTree(data, size, roots);
    size_t linesWithColon = 0;
    bool colonInLine = false;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r') {
            if (colonInLine) ++linesWithColon;
            colonInLine = false;
        } else if (data[i] == ':') {
            colonInLine = true;
        }
    }
    if (colonInLine) ++linesWithColon;
    if (roots.size() > linesWithColon) __builtin_trap();
    for (const TPropertyNode& node : roots) {
        if (!node.Children.empty()) __builtin_trap();
        for (char16_t c : node.Name)
            if (c == u':' || c == u'\n') __builtin_trap();
    }
    return 0;
}
