// OBEX authentication: reading challenges, the response bytes, our own challenge and
// the check of the server's answer, in CONNECT and in GET.
#include <gtest/gtest.h>

#include <algorithm>

#include "obex/md5.h"
#include "obex/obex_auth.h"
#include "test_peer.h"

namespace {

using namespace vtest;

// Sixteen bytes, the only nonce length ParseAuthChallenge accepts: the ShortNonce and LongNonce
// cases take one byte off or add one, and both are refused.
const Bytes kNonce = Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
// MD5 of kNonce ":" "secret", worked out apart from this code.
const Bytes kSecretDigest = Hex("F7 56 00 CD BD 52 06 4B EA 92 EC A3 6D 55 3B 00");

// Builds the nonce triple: tag 0x00, a one-byte length taken from nonce.size(), then the bytes.
// For kNonce that is 00 10 and sixteen bytes, 18 in all.
Bytes NonceTriple(const Bytes& nonce) { return Cat({{0x00, static_cast<uint8_t>(nonce.size())}, nonce}); }

// ---------------------------------------------------------------------------
// Challenge triples

struct TChallengeCase {
    const char* name;
    Bytes data;
    // Whether ParseAuthChallenge must return true; when it is false, no other field of the case is
    // looked at.
    bool ok;
    bool hasNonce;
    int options;          // -1: no options triple
    // When false, the parsed realm is not compared at all.
    bool hasRealm;
    std::u16string realm;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TChallengeCase& c, std::ostream* out) { *out << c.name; }

class ParseChallengeTest : public ::testing::TestWithParam<TChallengeCase> {};

TEST_P(ParseChallengeTest, ReadsOrRefuses) {
    const TChallengeCase& c = GetParam();
    TAuthChallenge challenge;
    // A sentinel realm: a refused challenge must leave the output untouched, so the parser has to
    // check the whole header before it writes any field.
    challenge.realm = u"untouched";
    // ASSERT rather than EXPECT, so a wrong verdict ends the case before fields that mean nothing
    // are compared.
    ASSERT_EQ(c.ok, ParseAuthChallenge(c.data.data(), static_cast<int>(c.data.size()), challenge));
    if (!c.ok) {
        EXPECT_EQ(u"untouched", challenge.realm) << "a refused challenge changes nothing";
        return;
    }
    EXPECT_EQ(c.hasNonce, challenge.hasNonce);
    if (c.hasNonce) {
        // Compared as hex so a mismatch prints readable bytes; the parsed nonce is a fixed array
        // of 16.
        EXPECT_EQ(ToHex(kNonce), ToHex(Bytes(challenge.nonce, challenge.nonce + 16)));
    }
    // hasOptions must be set exactly when the case gives options >= 0.
    EXPECT_EQ(c.options >= 0, challenge.hasOptions);
    if (c.options >= 0) {
        EXPECT_EQ(c.options, challenge.options);
    }
    EXPECT_EQ(c.hasRealm, challenge.hasRealm);
    if (c.hasRealm) {
        EXPECT_EQ(c.realm, challenge.realm);
    }
}

// A realm triple of length 201: charset byte 0x00 and 200 letters. The parser keeps only the first
// 128, as RealmCutAt128 expects.
Bytes LongRealm() {
    Bytes triple = {0x02, 201, 0x00};
    triple.insert(triple.end(), 200, 'r');
    return triple;
}

// In each triple the first byte is the tag (0x00 nonce, 0x01 options, 0x02 realm) and the second
// the length; a realm's first data byte picks its character set. Unknown tags are skipped and an
// unknown character set only leaves the realm unset. A triple that runs past the end, a tag with
// no length byte, a zero-length options triple or a nonce of other than 16 bytes refuses the whole
// header.
const TChallengeCase kChallengeCases[] = {
    {"NonceOnly", NonceTriple(kNonce), true, true, -1, false, u""},
    {"NonceOptionsAsciiRealm", Cat({NonceTriple(kNonce), Hex("01 01 03 02 06 00 'phone'")}), true, true, 3, true,
     u"phone"},
    {"Utf16Realm", Cat({NonceTriple(kNonce), Hex("02 0B FF 00 70 00 68 00 6F 00 6E 00 65")}), true, true, -1, true,
     u"phone"},
    {"Latin1Realm", Cat({NonceTriple(kNonce), Hex("02 05 01 'caf' E9")}), true, true, -1, true, u"caf\u00E9"},
    {"Latin2Realm", Cat({NonceTriple(kNonce), Hex("02 03 02 A3 F3")}), true, true, -1, true, u"\u0141\u00F3"},
    {"CyrillicRealm", Cat({NonceTriple(kNonce), Hex("02 03 05 C0 E3")}), true, true, -1, true, u"\u0420\u0443"},
    {"AsciiRealmWithHighByte", Cat({NonceTriple(kNonce), Hex("02 03 00 'a' 80")}), true, true, -1, true,
     u"a\uFFFD"},
    {"RealmStopsAtZero", Cat({NonceTriple(kNonce), Hex("02 05 00 'ab' 00 'c'")}), true, true, -1, true, u"ab"},
    {"RealmCutAt128", Cat({NonceTriple(kNonce), LongRealm()}), true, true, -1, true, std::u16string(128, u'r')},
    {"UnknownCharsetLeavesRealm", Cat({NonceTriple(kNonce), Hex("02 03 64 'ab'")}), true, true, -1, false, u""},
    {"UnknownTagSkipped", Cat({Hex("07 02 AA BB"), NonceTriple(kNonce)}), true, true, -1, false, u""},
    {"NoNonce", Hex("01 01 01"), true, false, 1, false, u""},
    {"ShortNonce", NonceTriple(Bytes(kNonce.begin(), kNonce.end() - 1)), false, false, -1, false, u""},
    {"LongNonce", NonceTriple(Cat({kNonce, Hex("10")})), false, false, -1, false, u""},
    {"TripleRunsPastTheHeader", Cat({NonceTriple(kNonce), Hex("02 09 00 'abc'")}), false, false, -1, false, u""},
    {"LoneTagAtTheEnd", Cat({NonceTriple(kNonce), Hex("01")}), false, false, -1, false, u""},
    {"EmptyOptions", Cat({NonceTriple(kNonce), Hex("01 00")}), false, false, -1, false, u""},
};

// Names each instance after its case, so a failure reads as
// Cases/ParseChallengeTest.ReadsOrRefuses/Latin1Realm rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, ParseChallengeTest, ::testing::ValuesIn(kChallengeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AuthHeaders, DigestAndResponseBytes) {
    uint8_t digest[16];
    // AuthDigest hashes the nonce, ":" and the password into 16 bytes, which must equal the digest
    // worked out apart from the code.
    AuthDigest(kNonce.data(), "secret", digest);
    EXPECT_EQ(ToHex(kSecretDigest), ToHex(Bytes(digest, digest + 16)));

    Bytes buffer(64);
    TPacketWriter w(buffer.data(), 64);
    // Without a user id the header is 0x4E with length 0x15 = 21 (3 header bytes, 2 triple bytes,
    // 16 digest bytes), and position counts exactly those bytes.
    AppendAuthResponse(w, digest, nullptr);
    EXPECT_EQ(ToHex(Cat({Hex("4E 00 15 00 10"), kSecretDigest})), ToHex(Bytes(buffer.begin(), buffer.begin() + w.position)));

    const std::string me = "me";
    // A new writer over the same buffer starts again at position 0 and overwrites the first
    // answer.
    TPacketWriter v(buffer.data(), 64);
    // The user id adds the triple 01 03 'm' 'e' 00, whose length 3 counts a closing zero. The
    // header grows by 5, to 0x1A = 26.
    AppendAuthResponse(v, digest, &me);
    EXPECT_EQ(ToHex(Cat({Hex("4E 00 1A 00 10"), kSecretDigest, Hex("01 03 6D 65 00")})),
              ToHex(Bytes(buffer.begin(), buffer.begin() + v.position)));
}

// The digest triple must be exactly 16 bytes: a 15-byte triple, or a header holding only a user-id
// triple, gives false.
TEST(AuthHeaders, ServerDigestMustBeSixteenBytes) {
    uint8_t digest[16];
    const Bytes good = Cat({Hex("00 10"), kSecretDigest});
    EXPECT_TRUE(ParseAuthResponseDigest(good.data(), static_cast<int>(good.size()), digest));
    const Bytes shortDigest = Cat({Hex("00 0F"), Bytes(kSecretDigest.begin(), kSecretDigest.end() - 1)});
    EXPECT_FALSE(ParseAuthResponseDigest(shortDigest.data(), static_cast<int>(shortDigest.size()), digest));
    const Bytes userIdOnly = Hex("01 03 'me' 00");
    EXPECT_FALSE(ParseAuthResponseDigest(userIdOnly.data(), static_cast<int>(userIdOnly.size()), digest));
}

TEST(AuthHeaders, OwnNoncesAreRandom) {
    uint8_t a[16];
    uint8_t b[16];
    RandomNonce(a);
    RandomNonce(b);
    // Two calls in a row must give different nonces; a generator with a fixed output fails here.
    EXPECT_NE(ToHex(Bytes(a, a + 16)), ToHex(Bytes(b, b + 16)));
}

// ---------------------------------------------------------------------------
// CONNECT

Bytes Challenge(const Bytes& extra = {}) {
    // Wraps the nonce triple and any extra triples in a 0x4D Authenticate Challenge header.
    return ByteSeqHeader(0x4D, Cat({NonceTriple(kNonce), extra}));
}

// A 0xC1 Unauthorized answer to CONNECT: the four fixed CONNECT fields, then the challenge.
Bytes Unauthorized(const Bytes& extra = {}) { return Packet(0xC1, {Hex("10 00 20 00"), Challenge(extra)}); }

// Matches any CONNECT by its opcode, so a script need not know the retry's random bytes; the empty
// check keeps r[0] in range.
bool IsConnect(const Bytes& r) { return !r.empty() && r[0] == 0x80; }

// The nonce of our challenge: the last 16 bytes of the retried CONNECT.
Bytes ClientNonce(const Bytes& request) { return Bytes(request.end() - 16, request.end()); }

// Hashes nonce, ":" and password with Md5 itself rather than AuthDigest, so the expected answer
// does not come from the code being checked.
Bytes Md5Of(const Bytes& nonce, const std::string& password) {
    Bytes input = Cat({nonce, Ascii(":"), Ascii(password)});
    uint8_t digest[16];
    Md5(input.data(), input.size(), digest);
    return Bytes(digest, digest + 16);
}

// The server's side of a retried CONNECT that proves it knows `password`.
std::function<Bytes(const Bytes&)> ServerProves(const std::string& password) {
    // Answers with a digest over the nonce the client has just sent, so the proof fits whatever
    // random nonce the client chose. With a different password the digest no longer matches.
    return [password](const Bytes& request) {
        return Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader(),
                             ByteSeqHeader(0x4E, Cat({Hex("00 10"), Md5Of(ClientNonce(request), password)}))});
    };
}

struct TAuthRig : TClientRig {
    int prompts = 0;
    std::string userId;
    std::string password;
    uint8_t options = 0;
    std::u16string realm;

    TAuthRig() {
        // Runs inside Connect or GetObject when a challenge arrives. It records options and realm
        // first, then answers only when a password is set; an empty password acts as a cancelled
        // prompt.
        client.OnAuthenticate = [this] {
            ++prompts;
            options = client.ChallengeOptions();
            realm = client.Realm();
            if (!password.empty()) {
                // Bit 1 of the options asks for a user id, so SetUserId is called only then.
                if (options & 1) client.SetUserId(userId);
                client.SetPassword(password);
            }
        };
    }
};

TEST(AuthConnect, SecondConnectCarriesOurAnswerAndOurChallenge) {
    TAuthRig rig;
    rig.password = "secret";
    rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized())
        .ExpectIf("CONNECT again",
                  [](const Bytes& r) {
                      // The retry must be 0x44 = 68 bytes: 7 of frame and fixed fields, the
                      // 19-byte Target, a 21-byte Authenticate Response and a 21-byte Authenticate
                      // Challenge. Only the start, up to the head of the challenge's nonce triple,
                      // is compared, because the last 16 bytes are the client's random nonce.
                      const Bytes expectedStart = Cat({Hex("80 00 44 10 00 20 00"), FolderBrowsingTarget(),
                                                       Hex("4E 00 15 00 10"), kSecretDigest, Hex("4D 00 15 00 10")});
                      return r.size() == 0x44 && std::equal(expectedStart.begin(), expectedStart.end(), r.begin());
                  },
                  {})
        .ReplyWith(ServerProves("secret"));
    EXPECT_EQ(0xA0, rig.client.Connect(0x2000, ""));
    EXPECT_TRUE(rig.client.IsConnected());
    EXPECT_EQ(1, rig.prompts);
    // Once the server's proof matches, no challenge of the client's is left waiting.
    EXPECT_FALSE(rig.client.ChallengePending());
    EXPECT_TRUE(rig.peer->Finished());
}

TEST(AuthConnect, UserIdGoesIntoTheAnswerWhenAsked) {
    TAuthRig rig;
    rig.password = "secret";
    rig.userId = "me";
    // Options byte 01 asks for a user id, so the answer carries the 5-byte user-id triple;
    // std::search finds it wherever it sits in the retry.
    rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized(Hex("01 01 01")))
        .ExpectIf("CONNECT again",
                  [](const Bytes& r) {
                      const Bytes answer = Cat({Hex("4E 00 1A 00 10"), kSecretDigest, Hex("01 03 6D 65 00")});
                      return std::search(r.begin(), r.end(), answer.begin(), answer.end()) != r.end();
                  },
                  {})
        .ReplyWith(ServerProves("secret"));
    EXPECT_EQ(0xA0, rig.client.Connect(0x2000, ""));
    EXPECT_EQ(1, rig.options);
    EXPECT_TRUE(rig.peer->Finished());
}

TEST(AuthConnect, ServerAnswersAreChecked) {
    struct TCase {
        const char* name;
        std::function<Bytes(const Bytes&)> answer;
        OBEXResult expected;
        const char* debugLine;
    };
    // A wrong digest or a 15-byte digest turns even a 0xA0 answer into 0xC1 and leaves the client
    // unconnected. A success that holds no Authenticate Response is accepted, but it is noted in
    // the debug output.
    const TCase cases[] = {
        {"right digest", ServerProves("secret"), 0xA0, nullptr},
        {"wrong digest", ServerProves("wrong"), 0xC1, "does not match"},
        {"digest triple of 15 bytes",
         [](const Bytes&) {
             return Packet(0xA0, {Hex("10 00 20 00"), ByteSeqHeader(0x4E, Cat({Hex("00 0F"), Bytes(15, 0)}))});
         },
         0xC1, "does not match"},
        {"no answer to our challenge",
         [](const Bytes&) { return Packet(0xA0, {Hex("10 00 20 00"), ConnectionIdHeader()}); }, 0xA0,
         "did not answer"},
    };
    for (const TCase& c : cases) {
        TAuthRig rig;
        rig.password = "secret";
        rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized()).ExpectIf("CONNECT again", IsConnect, {}).ReplyWith(c.answer);
        // Created before Connect so it captures every debug line that Connect writes.
        TDebugCapture debug;
        EXPECT_EQ(c.expected, rig.client.Connect(0x2000, "")) << c.name;
        EXPECT_EQ(c.expected == 0xA0, rig.client.IsConnected()) << c.name;
        if (c.debugLine) {
            EXPECT_TRUE(debug.Contains(c.debugLine)) << c.name << ": " << debug.Text();
        }
        EXPECT_TRUE(rig.peer->Finished()) << c.name;
    }
}

TEST(AuthConnect, NoPasswordMeansNoRetryAndNoThirdAttempt) {
    struct TCase {
        const char* name;
        std::string password;
        Bytes challenge;
        int connects;
        int prompts;
    };
    // An empty password sends no retry. A second challenge after the retry brings no third
    // CONNECT. A 15-byte nonce cannot be answered, so no prompt is shown. Each case ends in 0xC1
    // with no challenge pending.
    const TCase cases[] = {
        {"prompt cancelled", "", Challenge(), 1, 1},
        {"challenged again after the retry", "secret", Challenge(), 2, 1},
        {"challenge with a short nonce cannot be answered", "secret",
         ByteSeqHeader(0x4D, NonceTriple(Bytes(15, 1))), 1, 0},
    };
    for (const TCase& c : cases) {
        TAuthRig rig;
        rig.password = c.password;
        const Bytes answer = Packet(0xC1, {Hex("10 00 20 00"), c.challenge});
        // Exactly c.connects CONNECTs are scripted with the same answer, and Finished shows that
        // each was used.
        for (int i = 0; i < c.connects; ++i) rig.peer->ExpectIf("CONNECT", IsConnect, answer);
        EXPECT_EQ(0xC1, rig.client.Connect(0x2000, "")) << c.name;
        EXPECT_FALSE(rig.client.IsConnected()) << c.name;
        EXPECT_EQ(c.prompts, rig.prompts) << c.name;
        EXPECT_FALSE(rig.client.ChallengePending()) << c.name;
        EXPECT_TRUE(rig.peer->Finished()) << c.name;
    }
}

TEST(AuthConnect, RealmAndOptionsReachThePrompt) {
    struct TCase {
        const char* name;
        Bytes triples;
        std::u16string realm;
        uint8_t options;
    };
    const TCase cases[] = {
        {"ASCII realm", Hex("02 06 00 'phone'"), u"phone", 0},
        {"UTF-16 realm", Hex("02 0B FF 00 70 00 68 00 6F 00 6E 00 65"), u"phone", 0},
        {"user id wanted, read only", Hex("01 01 03"), u"", 3},
    };
    for (const TCase& c : cases) {
        TAuthRig rig;
        // No password is set, so Connect ends in 0xC1 after one prompt; only what that prompt saw
        // is checked.
        rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized(c.triples));
        EXPECT_EQ(0xC1, rig.client.Connect(0x2000, "")) << c.name;
        EXPECT_EQ(c.realm, rig.realm) << c.name;
        EXPECT_EQ(c.options, rig.options) << c.name;
    }
}

TEST(AuthConnect, PasswordNeverReachesTheDebugOutput) {
    // A distinctive password: both its full text and its fragment "Zq7" are searched for in all
    // the debug output written by a connect with a user id and by a GET.
    const std::string password = "Zq7-password-Zq7";
    TAuthRig rig;
    rig.password = password;
    rig.userId = "me";
    TDebugCapture debug;
    rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized(Hex("01 01 01")))
        .ExpectIf("CONNECT again", IsConnect, Packet(0xA0, {Hex("10 00 20 00")}));   // ignores our challenge
    // Succeeds because a success that does not answer the client's challenge is accepted, as
    // ServerAnswersAreChecked shows.
    EXPECT_EQ(0xA0, rig.client.Connect(0x2000, ""));
    // Make the session talk to the debug output as much as it can.
    rig.peer->ExpectIf("GET", [](const Bytes& r) { return r[0] == 0x83; }, Hex("A0 00 05 48 00"));
    TMemoryStream stream;
    rig.client.GetObject(u"x", stream, nullptr, nullptr);

    ASSERT_FALSE(debug.Text().empty()) << "the session wrote nothing: the check below would prove nothing";
    EXPECT_EQ(std::string::npos, debug.Text().find(password)) << debug.Text();
    EXPECT_EQ(std::string::npos, debug.Text().find("Zq7")) << debug.Text();
}

TEST(AuthConnect, EveryConnectChallengesWithAFreshNonce) {
    TAuthRig rig;
    rig.password = "secret";
    std::vector<Bytes> nonces;
    for (int i = 0; i < 2; ++i) {
        rig.peer->ExpectIf("CONNECT", IsConnect, Unauthorized())
            .ExpectIf("CONNECT again", IsConnect, {})
            .ReplyWith([&](const Bytes& r) {
                // Recorded before ServerProves answers, so both connects still complete normally.
                nonces.push_back(ClientNonce(r));
                return ServerProves("secret")(r);
            });
        ASSERT_EQ(0xA0, rig.client.Connect(0x2000, ""));
    }
    ASSERT_EQ(2u, nonces.size());
    // Each Connect must draw a new nonce.
    EXPECT_NE(ToHex(nonces[0]), ToHex(nonces[1]));
    EXPECT_NE(ToHex(Bytes(16, 0)), ToHex(nonces[0]));
}

// ---------------------------------------------------------------------------
// GET

class AuthGetTest : public ::testing::Test {
protected:
    // Each test starts connected, so only the GET exchanges are scripted.
    void SetUp() override { rig.Connect(0x2000, 0x2000); }
    TAuthRig rig;
};

TEST_F(AuthGetTest, RetriedGetCarriesTheAnswerBeforeWho) {
    rig.password = "secret";
    // The retried GET repeats Connection Id and Name and adds the 21-byte Authenticate Response
    // after them; the exact bytes fix that order.
    rig.peer->Expect("GET", Packet(0x83, {ConnectionIdHeader(), UnicodeHeader(0x01, u"a")}),
                     Packet(0xC1, {Challenge()}))
        .Expect("GET again",
                Packet(0x83, {ConnectionIdHeader(), UnicodeHeader(0x01, u"a"),
                              Cat({Hex("4E 00 15 00 10"), kSecretDigest})}),
                Packet(0xA0, {ByteSeqHeader(0x49, Ascii("data"))}));
    TMemoryStream stream;
    EXPECT_EQ(0xA0, rig.client.GetObject(u"a", stream, nullptr, nullptr));
    EXPECT_EQ(1, rig.prompts);
    EXPECT_TRUE(rig.peer->Finished());
}

TEST_F(AuthGetTest, CancelledPromptEndsWithUnauthorizedAndNothingLingers) {
    // No password: the realm is never used in its place, and no answer is sent.
    rig.peer->Expect("GET", Packet(0x83, {ConnectionIdHeader(), UnicodeHeader(0x01, u"a")}),
                     Packet(0xC1, {Challenge(Hex("02 06 00 'phone'"))}));
    TMemoryStream stream;
    // A realm is offered, but with no password nothing is answered, and the GET ends with 0xC1
    // after one prompt.
    EXPECT_EQ(0xC1, rig.client.GetObject(u"a", stream, nullptr, nullptr));
    EXPECT_EQ(1, rig.prompts);
    EXPECT_FALSE(rig.client.ChallengePending());

    // The next GET starts clean: no Authenticate Response.
    rig.peer->Expect("next GET", Packet(0x83, {ConnectionIdHeader(), UnicodeHeader(0x01, u"b")}),
                     Packet(0xA0, {ByteSeqHeader(0x49, {})}));
    // The exact bytes of this GET show that no Authenticate Response is left over from the refused
    // one.
    EXPECT_EQ(0xA0, rig.client.GetObject(u"b", stream, nullptr, nullptr));
    EXPECT_TRUE(rig.peer->Finished());
}

}  // namespace
