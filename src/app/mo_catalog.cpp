// The .mo catalogue reader.
#include "app/mo_catalog.h"

#include <memory>
#include <vector>

#include "common/local_file.h"

namespace {

constexpr uint32_t kMagic = 0x950412DE;
constexpr uint32_t kMagicSwapped = 0xDE120495;
constexpr size_t kHeaderSize = 20;   // magic, revision, count, two table offsets (hash table not needed)

class TMoBytes {
public:
    TMoBytes(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), bigEndian_(bigEndian) {}

    bool U32(size_t offset, uint32_t& value) const {
        if (offset > size_ || size_ - offset < 4) return false;
        const uint8_t* p = data_ + offset;
        value = bigEndian_ ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                           : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        return true;
    }

    // Entry `index` of the table at `table`: (length, offset) of a string that must
    // lie inside the file and be followed by a zero byte.
    bool String(uint32_t table, uint32_t index, std::string_view& text) const {
        const uint64_t entry = uint64_t{table} + uint64_t{index} * 8;
        if (entry > size_) return false;
        uint32_t length = 0, offset = 0;
        if (!U32(static_cast<size_t>(entry), length) || !U32(static_cast<size_t>(entry) + 4, offset)) return false;
        if (uint64_t{offset} + length >= size_ || data_[uint64_t{offset} + length] != 0) return false;
        text = std::string_view(reinterpret_cast<const char*>(data_ + offset), length);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool bigEndian_;
};

// A plural entry holds its forms separated by zero bytes; the key and the
// singular translation are the first.
std::string_view FirstForm(std::string_view text) {
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

}  // namespace

TMoLoadResult TMoCatalog::Parse(const uint8_t* data, size_t size) {
    translations_.clear();
    if (data == nullptr || size < kHeaderSize) return TMoLoadResult::TooShort;
    uint32_t magic = 0;
    TMoBytes(data, size, false).U32(0, magic);
    if (magic != kMagic && magic != kMagicSwapped) return TMoLoadResult::BadMagic;
    const TMoBytes bytes(data, size, magic == kMagicSwapped);

    uint32_t revision = 0, count = 0, originals = 0, translations = 0;
    bytes.U32(4, revision);
    bytes.U32(8, count);
    bytes.U32(12, originals);
    bytes.U32(16, translations);
    if ((revision >> 16) > 1) return TMoLoadResult::BadRevision;
    // Both tables must fit whole before any entry is read: a count from a damaged
    // file cannot make the reader walk (or reserve) past the end.
    const uint64_t tableBytes = uint64_t{count} * 8;
    if (uint64_t{originals} + tableBytes > size || uint64_t{translations} + tableBytes > size) {
        return TMoLoadResult::BadTable;
    }
    std::unordered_map<std::string, std::string> found;
    found.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view original, translation;
        if (!bytes.String(originals, i, original) || !bytes.String(translations, i, translation)) {
            return TMoLoadResult::BadString;
        }
        const std::string_view key = FirstForm(original);
        if (key.empty()) continue;   // the header: charset and plural rules
        found.emplace(std::string(key), std::string(FirstForm(translation)));
    }
    translations_ = std::move(found);
    return TMoLoadResult::Ok;
}

const std::string* TMoCatalog::Find(std::string_view msgid) const {
    if (msgid.empty()) return nullptr;
    const auto it = translations_.find(std::string(msgid));
    return it == translations_.end() ? nullptr : &it->second;
}

std::string TMoCatalog::Translate(const std::string& msgid) const {
    const std::string* translation = Find(msgid);
    return translation != nullptr && !translation->empty() ? *translation : msgid;
}

TMoLoadResult LoadMoCatalogue(const std::u16string& path, TMoCatalog& catalog, bool& fileFound) {
    catalog = TMoCatalog();
    fileFound = false;
    std::unique_ptr<TOBEXStream> stream;
    if (OpenLocalFileRead(path, stream) != 0) return TMoLoadResult::TooShort;
    fileFound = true;
    const int64_t size = stream->Size();
    if (size < 0 || size > LargestMoCatalogue) return TMoLoadResult::TooShort;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    size_t done = 0;
    while (done < data.size()) {
        const int32_t got = stream->Read(data.data() + done, static_cast<int32_t>(data.size() - done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return catalog.Parse(data.data(), done);
}
