// The listing readers and the capability and device-information trees over
// arbitrary phone text: no crash, no hang, and what the folder reader makes of it
// survives a trip through our own writer (a name the writer mangled would hide
// entries from a client that lists an emulated phone).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "obex/folder_listing.h"
#include "obex/obex_packet.h"

namespace {

bool Writable(const TFolderListItem& item) {
    return item.Kind == fikParentFolder || item.Kind == fikFolder || item.Kind == fikFile;
}

void CheckRoundTrip(const TFolderListItemArray& read) {
    TFolderListItemArray expected;
    for (const TFolderListItem& item : read) {
        if (!Writable(item)) continue;
        // The writer cuts names at 255 UTF-8 bytes; longer ones cannot come back whole.
        if (Utf16ToUtf8(item.Name).size() > 200) return;
        expected.push_back(item);
    }
    std::string text;
    WriteFolderListing(expected, text);
    TFolderListItemArray again;
    const TListingReadResult result =
        ReadFolderListing(reinterpret_cast<const uint8_t*>(text.data()), text.size(), again);
    if (result != TListingReadResult::Complete) __builtin_trap();
    if (again.size() != expected.size()) __builtin_trap();
    for (size_t i = 0; i < again.size(); ++i) {
        if (again[i].Kind != expected[i].Kind) __builtin_trap();
        // A parent-folder record carries no name on the way out.
        if (again[i].Kind != fikParentFolder && again[i].Name != expected[i].Name) __builtin_trap();
        if (again[i].Kind == fikFile && again[i].Size != expected[i].Size) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t which = data[0] % 6;
    const uint8_t* text = data + 1;
    const size_t length = size - 1;
    TFolderListItemArray items;
    std::vector<TPropertyNode> roots;
    switch (which) {
    case 0:
        ReadFolderListing(text, length, items);
        CheckRoundTrip(items);
        break;
    case 1: ReadMessageListing(text, length, items); break;
    case 2: ReadImageListing(text, length, items); break;
    case 3: ReadVCardListing(text, length, items); break;
    case 4: ReadCapabilityTree(text, length, roots); break;
    default: ReadDeviceInfoTree(text, length, roots); break;
    }
    return 0;
}
