// The capability tree over arbitrary phone text: no crash, no hang, and however the
// text nests, the tree we build never grows deeper than the readers allow (the
// dialog that shows it recurses over it).
#include <cstdint>
#include <vector>

#include "obex/folder_listing.h"

namespace {

int Depth(const std::vector<TPropertyNode>& nodes) {
    int deepest = 0;
    for (const TPropertyNode& node : nodes) {
        const int below = 1 + Depth(node.Children);
        if (below > deepest) deepest = below;
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<TPropertyNode> roots;
    const TListingReadResult result = ReadCapabilityTree(data, size, roots);
    // One level more than the element nesting: attributes hang below their element.
    if (Depth(roots) > ListingMaxDepth + 1) __builtin_trap();
    if (result == TListingReadResult::BadNumber) __builtin_trap();   // no numbers in this tree
    return 0;
}
