// Byte streams the client reads PUT bodies from and writes GET bodies to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

class TOBEXStream {
public:
    virtual ~TOBEXStream() = default;
    virtual int64_t Size() = 0;                               // -1 when unknown
    virtual bool Rewind() = 0;
    virtual int32_t Read(uint8_t* buffer, int32_t count) = 0; // bytes read, 0 at the end, < 0 on error
    virtual bool Write(const uint8_t* data, int32_t count) = 0;
};

class TMemoryStream : public TOBEXStream {
public:
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    bool Rewind() override { position_ = 0; return true; }
    int32_t Read(uint8_t* buffer, int32_t count) override;
    bool Write(const uint8_t* data, int32_t count) override;

    // Writes past this many bytes fail (listing and capability objects are capped).
    void SetLimit(size_t limit) { limit_ = limit; }
    std::vector<uint8_t>& Data() { return data_; }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    std::vector<uint8_t> data_;
    size_t position_ = 0;
    size_t limit_ = SIZE_MAX;
};
