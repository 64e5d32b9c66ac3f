// MD5 message digest (RFC 1321), for the OBEX authentication digests.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int Md5DigestSize = 16;

// Incremental digest: Update any number of times, then Final once.
class TMd5 {
public:
    TMd5() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // Writes the 16-byte digest; the context must be Reset before it is used again.
    void Final(uint8_t digest[Md5DigestSize]);

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_;
    uint8_t buffer_[64];
    size_t buffered_;
};

void Md5(const uint8_t* data, size_t size, uint8_t digest[Md5DigestSize]);
