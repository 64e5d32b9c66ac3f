// The in-memory stream that listings, capability objects and vCards are read into.
#include "common/obex_stream.h"

#include <cstring>

int32_t TMemoryStream::Read(uint8_t* buffer, int32_t count) {
    if (count < 0 || (count > 0 && buffer == nullptr)) return -1;
    if (position_ >= data_.size() || count == 0) return 0;
    const size_t available = data_.size() - position_;
    const size_t take = available < static_cast<size_t>(count) ? available : static_cast<size_t>(count);
    std::memcpy(buffer, data_.data() + position_, take);
    position_ += take;
    return static_cast<int32_t>(take);
}

bool TMemoryStream::Write(const uint8_t* data, int32_t count) {
    if (count < 0 || (count > 0 && data == nullptr)) return false;
    if (count == 0) return true;
    const size_t amount = static_cast<size_t>(count);
    // The limit caps what a peer can make us hold: a write that would pass it is
    // refused whole, so the object is either complete or visibly cut off.
    if (position_ > limit_ || amount > limit_ - position_) return false;
    const size_t end = position_ + amount;
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + position_, data, amount);
    position_ = end;
    return true;
}
