// Reading a server's authentication challenge (the data of a 0x4D header in a 0xC1
// answer) and the digest of its authentication response (0x4E), from arbitrary
// bytes. The verdicts are checked against a plain walk of the tag-length-value
// triples written here from the wire layout, and what was read against the bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "obex/obex_auth.h"

namespace {

bool ReadableCharset(uint8_t charset) { return charset <= 9 || charset == 255; }

// What a challenge's bytes say, read the simple way: triples must tile the data,
// a nonce is exactly 16 bytes, options at least one; the last of each wins.
struct TExpected {
    bool valid = true;
    bool hasNonce = false;
    const uint8_t* nonce = nullptr;
    bool hasOptions = false;
    uint8_t options = 0;
    bool hasRealm = false;
    uint8_t charset = 0;
    const uint8_t* realm = nullptr;
    int realmLength = 0;
    // For the response: a request digest (tag 0) of 16 bytes was seen, none of another size.
    bool digestValid = true;
    const uint8_t* digest = nullptr;
};

TExpected ReadTriples(const uint8_t* data, int length) {
    TExpected e;
    int at = 0;
    while (at < length) {
        if (length - at < 2) {
            e.valid = e.digestValid = false;
            break;
        }
        const uint8_t tag = data[at];
        const int size = data[at + 1];
        at += 2;
        if (size > length - at) {
            e.valid = e.digestValid = false;
            break;
        }
        const uint8_t* value = data + at;
        if (tag == 0x00) {
            if (size != AuthNonceSize) {
                e.valid = e.digestValid = false;
                break;
            }
            e.hasNonce = true;
            e.nonce = value;
            e.digest = value;
        } else if (tag == 0x01) {
            // Options for a challenge; the user id in a response (any size).
            if (size < 1) e.valid = false;
            else {
                e.hasOptions = true;
                e.options = value[0];
            }
        } else if (tag == 0x02 && size >= 1 && ReadableCharset(value[0])) {
            e.hasRealm = true;
            e.charset = value[0];
            e.realm = value + 1;
            e.realmLength = size - 1;
        }
        at += size;
    }
    return e;
}

// The realm text against its bytes: cut at the first zero character and at
// AuthRealmMaxChars, ASCII's upper half replaced, ISO-8859-1 as it is, the C0/C1
// and ASCII ranges of the other ISO sets unchanged, UTF-16 big-endian.
void CheckRealm(uint8_t charset, const uint8_t* text, int length, const std::u16string& realm) {
    FUZZ_CHECK(realm.size() <= AuthRealmMaxChars);
    size_t characters = 0;
    const bool wide = charset == 255;
    const int step = wide ? 2 : 1;
    for (int i = 0; i + step <= length; i += step) {
        const char16_t c = wide ? vfuzz::BigEndian16(text + i) : text[i];
        if (c == 0) break;
        if (characters < realm.size()) {
            const char16_t got = realm[characters];
            if (wide || charset == 1 || c < 0x80)
                FUZZ_CHECK(got == c);
            else if (charset == 0)
                FUZZ_CHECK(got == 0xFFFD);
            else if (c < 0xA0)
                FUZZ_CHECK(got == c);
            else
                FUZZ_CHECK(got >= 0xA0);
        }
        ++characters;
    }
    FUZZ_CHECK(realm.size() == std::min(characters, AuthRealmMaxChars));
}

void CheckChallenge(const uint8_t* data, int length) {
    const TExpected e = ReadTriples(data, length);

    // A challenge that cannot be read leaves what the caller had untouched.
    TAuthChallenge challenge;
    challenge.hasNonce = true;
    std::memset(challenge.nonce, 0xA5, sizeof challenge.nonce);
    challenge.hasOptions = true;
    challenge.options = 0x5A;
    challenge.hasRealm = true;
    challenge.realmCharset = 7;
    challenge.realm = u"before";
    const bool ok = ParseAuthChallenge(data, length, challenge);
    FUZZ_CHECK(ok == e.valid);
    if (!ok) {
        FUZZ_CHECK(challenge.hasNonce && challenge.nonce[0] == 0xA5 && challenge.nonce[15] == 0xA5);
        FUZZ_CHECK(challenge.hasOptions && challenge.options == 0x5A);
        FUZZ_CHECK(challenge.hasRealm && challenge.realmCharset == 7 && challenge.realm == u"before");
        return;
    }
    FUZZ_CHECK(challenge.hasNonce == e.hasNonce);
    if (e.hasNonce) FUZZ_CHECK(std::memcmp(challenge.nonce, e.nonce, AuthNonceSize) == 0);
    FUZZ_CHECK(challenge.hasOptions == e.hasOptions);
    if (e.hasOptions) FUZZ_CHECK(challenge.options == e.options);
    FUZZ_CHECK(challenge.hasRealm == e.hasRealm);
    if (e.hasRealm) {
        FUZZ_CHECK(challenge.realmCharset == e.charset);
        CheckRealm(e.charset, e.realm, e.realmLength, challenge.realm);
    } else {
        FUZZ_CHECK(challenge.realm.empty());
    }
}

void CheckResponseDigest(const uint8_t* data, int length) {
    const TExpected e = ReadTriples(data, length);
    uint8_t digest[AuthDigestSize];
    const bool ok = ParseAuthResponseDigest(data, length, digest);
    FUZZ_CHECK(ok == (e.digestValid && e.digest != nullptr));
    if (ok) FUZZ_CHECK(std::memcmp(digest, e.digest, AuthDigestSize) == 0);
}

void CheckDecodeRealm(const uint8_t* data, int length) {
    if (length < 1) return;
    std::u16string realm = u"before";
    const bool ok = DecodeRealm(data[0], data + 1, length - 1, realm);
    FUZZ_CHECK(ok == ReadableCharset(data[0]));
    if (ok)
        CheckRealm(data[0], data + 1, length - 1, realm);
    else
        FUZZ_CHECK(realm == u"before");
}

// What we send must read back: our answer's digest, and our own challenge's nonce.
void CheckRoundTrip(const uint8_t* data, int length) {
    uint8_t secret[AuthDigestSize] = {};
    std::memcpy(secret, data, static_cast<size_t>(std::min(length, AuthDigestSize)));
    const std::string userId(reinterpret_cast<const char*>(data), static_cast<size_t>(std::min(length, 300)));

    std::vector<uint8_t> buffer(OBEXMaxPacket);
    TPacketWriter w(buffer.data(), static_cast<int>(buffer.size()));
    AppendAuthResponse(w, secret, (length & 1) != 0 ? &userId : nullptr);
    AppendAuthChallenge(w, secret);
    FUZZ_CHECK(!w.overflow);

    THeaderIndex index;
    FUZZ_CHECK(IndexHeaders(buffer.data(), w.position, 0, index) == 2);
    FUZZ_CHECK(index.entries[0].id == OBEXHeader_AuthResponse);
    FUZZ_CHECK(index.entries[1].id == OBEXHeader_AuthChallenge);
    const uint8_t* response = HeaderData(buffer.data(), index.entries[0].offset);
    const int responseLength = HeaderDataLength(buffer.data(), index.entries[0].offset);
    uint8_t digest[AuthDigestSize];
    FUZZ_CHECK(ParseAuthResponseDigest(response, responseLength, digest));
    FUZZ_CHECK(std::memcmp(digest, secret, AuthDigestSize) == 0);

    TAuthChallenge challenge;
    FUZZ_CHECK(ParseAuthChallenge(HeaderData(buffer.data(), index.entries[1].offset),
                                  HeaderDataLength(buffer.data(), index.entries[1].offset), challenge));
    FUZZ_CHECK(challenge.hasNonce && !challenge.hasOptions && !challenge.hasRealm);
    FUZZ_CHECK(std::memcmp(challenge.nonce, secret, AuthNonceSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A header's data is at most 65532 bytes.
    if (size > 65532) return 0;
    const int length = static_cast<int>(size);
    CheckChallenge(data, length);
    CheckResponseDigest(data, length);
    CheckDecodeRealm(data, length);
    CheckRoundTrip(data, length);

    // As the client reaches them: the data of each 0x4D / 0x4E header of a 0xC1 answer.
    THeaderIndex index;
    if (length >= 3 && IndexHeaders(data, length, 3, index) > 0) {
        for (int i = 0; i < index.count; ++i) {
            const THeaderRef& h = index.entries[i];
            if (h.id != OBEXHeader_AuthChallenge && h.id != OBEXHeader_AuthResponse) continue;
            // Copied to a buffer of the header's exact size: a read past it is caught.
            const std::vector<uint8_t> header(HeaderData(data, h.offset),
                                              HeaderData(data, h.offset) + HeaderDataLength(data, h.offset));
            if (h.id == OBEXHeader_AuthChallenge)
                CheckChallenge(header.data(), static_cast<int>(header.size()));
            else
                CheckResponseDigest(header.data(), static_cast<int>(header.size()));
        }
    }
    return 0;
}
