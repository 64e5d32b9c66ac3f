// OBEX authentication: reading a server's challenge, building our answer and our own
// challenge, checking the server's answer. The digests are MD5 (RFC 1321) over
// nonce ":" password. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "obex/obex_packet.h"

constexpr int AuthNonceSize = 16;
constexpr int AuthDigestSize = 16;
constexpr size_t AuthRealmMaxChars = 128;
// The response header's length byte is 24 + the user id's length, so at most 231 bytes fit.
constexpr size_t AuthUserIdMaxBytes = 231;
constexpr size_t AuthPasswordMaxBytes = 255;

constexpr uint8_t AuthOption_UserIdWanted = 0x01;
constexpr uint8_t AuthOption_ReadOnly = 0x02;

// What one Authenticate Challenge header says. Only the triples that were present
// are marked; the caller keeps its previous value for the others.
struct TAuthChallenge {
    bool hasNonce = false;
    uint8_t nonce[AuthNonceSize] = {};
    bool hasOptions = false;
    uint8_t options = 0;
    bool hasRealm = false;         // a realm triple with a character set we can read
    uint8_t realmCharset = 0;
    std::u16string realm;          // at most AuthRealmMaxChars characters
};

// Reads the tag-length-value triples of a challenge header's data. False when a
// triple runs past the data or the nonce triple is not exactly 16 bytes: such a
// challenge cannot be answered.
bool ParseAuthChallenge(const uint8_t* data, int length, TAuthChallenge& challenge);

// Realm text by its character-set byte: 0 US-ASCII, 1-9 ISO-8859-n, 255 UTF-16BE.
// False for any other set (the caller keeps its previous realm). Cut at the first
// zero character and at AuthRealmMaxChars.
bool DecodeRealm(uint8_t charset, const uint8_t* text, int length, std::u16string& realm);

// MD5 over the nonce, ":" and the secret.
void AuthDigest(const uint8_t nonce[AuthNonceSize], const std::string& secret,
                uint8_t digest[AuthDigestSize]);

// 4E, length, 00 10 digest [, 01 len+1 user-id 00].
void AppendAuthResponse(TPacketWriter& w, const uint8_t digest[AuthDigestSize],
                        const std::string* userId);
// 4D 00 15 00 10 nonce.
void AppendAuthChallenge(TPacketWriter& w, const uint8_t nonce[AuthNonceSize]);

// The request digest (tag 0x00) of an Authenticate Response header's data. False
// when the triples do not read or the digest is missing or not 16 bytes.
bool ParseAuthResponseDigest(const uint8_t* data, int length, uint8_t digest[AuthDigestSize]);

// Equal digests, compared without an early exit.
bool SameDigest(const uint8_t a[AuthDigestSize], const uint8_t b[AuthDigestSize]);

// 16 bytes from the system's random source, for our own challenge.
void RandomNonce(uint8_t nonce[AuthNonceSize]);
