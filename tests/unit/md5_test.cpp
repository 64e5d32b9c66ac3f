#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "obex/md5.h"

namespace {

std::string DigestHex(const uint8_t digest[Md5DigestSize]) {
    std::string out;
    char part[3];
    for (int i = 0; i < Md5DigestSize; ++i) {
        std::snprintf(part, sizeof part, "%02x", digest[i]);
        out += part;
    }
    return out;
}

// The test suite of RFC 1321, appendix A.5.
const struct {
    const char* message;
    const char* digest;
} kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321Suite) {
    for (const auto& c : kRfc1321Suite) {
        SCOPED_TRACE(c.message);
        uint8_t digest[Md5DigestSize];
        const std::string message = c.message;
        Md5(reinterpret_cast<const uint8_t*>(message.data()), message.size(), digest);
        EXPECT_EQ(DigestHex(digest), c.digest);
    }
}

// Split points around the 56- and 64-byte block edges must not change the digest.
TEST(Md5, IncrementalUpdatesGiveTheSameDigest) {
    std::string message;
    for (int i = 0; i < 200; ++i) message.push_back(static_cast<char>('!' + i % 90));
    for (const size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        uint8_t whole[Md5DigestSize];
        Md5(reinterpret_cast<const uint8_t*>(message.data()), length, whole);
        for (size_t cut = 0; cut <= length; cut += 7) {
            SCOPED_TRACE(testing::Message() << "length " << length << " cut " << cut);
            TMd5 md5;
            md5.Update(message.data(), cut);
            md5.Update(message.data() + cut, length - cut);
            uint8_t pieces[Md5DigestSize];
            md5.Final(pieces);
            EXPECT_EQ(DigestHex(pieces), DigestHex(whole));
        }
    }
    // A context is reusable after Reset.
    TMd5 md5;
    md5.Update("junk", 4);
    uint8_t digest[Md5DigestSize];
    md5.Final(digest);
    md5.Reset();
    md5.Update("abc", 3);
    md5.Final(digest);
    EXPECT_EQ(DigestHex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

// The authentication digest: a 16-byte nonce, ':' and the password, with bytes of
// every value in the nonce (zero bytes included).
TEST(Md5, DigestsBinaryInput) {
    const uint8_t nonce[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    TMd5 md5;
    md5.Update(nonce, sizeof nonce);
    md5.Update(":", 1);
    md5.Update("secret", 6);
    uint8_t digest[Md5DigestSize];
    md5.Final(digest);
    // Reference value from GNU coreutils md5sum over the same 23 bytes.
    EXPECT_EQ(DigestHex(digest), "f75600cdbd52064bea92eca36d553b00");
}

}  // namespace
