// The profile operations against a scripted peer: the exact requests they send, the
// bMessage and WBXML objects, and the requests refused before they reach the phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "obex/obex_packet.h"
#include "obex/obex_profiles.h"
#include "scratch_folder.h"
#include "test_peer.h"

namespace {

using namespace vtest;
namespace fs = std::filesystem;

// Every request of these tests carries Who "me": it shows where Who goes.
const Bytes kWho = Hex("4A 00 05 'me'");
// Application parameters as tag-length-value triples: tag 07 with the single byte 00, then tag 06
// with eight FF bytes.
const Bytes kVCardParams = Hex("07 01 00 06 08 FF FF FF FF FF FF FF FF");
// ABORT frame of 0x0D = 13 bytes: the 3-byte frame, connection id 1 (5 bytes) and Who "me" (5
// bytes).
const Bytes kAbort = Cat({Hex("FF 00 0D CB 00 00 00 01"), kWho});
// A bare Not Found response frame.
const Bytes kNotFound = Hex("C4 00 03");

Bytes Name(const std::u16string& name) { return UnicodeHeader(0x01, name); }
Bytes Description(const std::u16string& text) { return UnicodeHeader(0x05, text); }
// Type text is sent with its 00 terminator, matching AppendTextHeader with the terminator flag
// set.
Bytes Type(const std::string& type) { return ByteSeqHeader(0x42, Cat({Ascii(type), Hex("00")})); }
Bytes Params(const Bytes& params) { return ByteSeqHeader(0x4C, params); }
Bytes Body(const Bytes& data) { return ByteSeqHeader(0x48, data); }
Bytes EndOfBody(const Bytes& data) { return ByteSeqHeader(0x49, data); }
Bytes Length(uint32_t value) { return U32Header(0xC3, value); }
// Two bytes per UTF-16 unit, high byte first, with no terminator.
Bytes Utf16BE(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}
// The Siemens parameters: command, then the two paths with their byte counts.
Bytes SiemensParams(const std::string& command, const std::u16string& source, const std::u16string& destination) {
    // Tag 34 carries the 4-byte command; tags 35 and 36 carry byte counts of the UTF-16BE paths.
    // Each count is a single byte, so a path of 127 characters gives 254 = FE.
    return Cat({Hex("34 04"), Ascii(command), Bytes{0x35, static_cast<uint8_t>(2 * source.size())}, Utf16BE(source),
                Bytes{0x36, static_cast<uint8_t>(2 * destination.size())}, Utf16BE(destination)});
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A client connected with Who "me", in `folder` (entered with one SETPATH) when not empty.
struct TProfileRig : TClientRig {
    explicit TProfileRig(const std::u16string& folder = u"") {
        // CONNECT with version 10, flags 00 and a 0x8000 maximum packet size. The scripted reply
        // hands out the connection id that every later request must echo.
        peer->Expect("CONNECT", Packet(0x80, {Hex("10 00 80 00"), FolderBrowsingTarget(), kWho}),
                     Packet(0xA0, {Hex("10 00 80 00"), ConnectionIdHeader()}));
        EXPECT_EQ(0xA0, client.Connect(0x8000, "me"));
        if (folder.empty()) return;
        // One SETPATH with flags 02 and the whole folder string as its Name, backslashes included.
        peer->Expect("SETPATH", Packet(0x85, {Hex("02 00"), ConnectionIdHeader(), Name(folder), kWho}), Success());
        EXPECT_EQ(0xA0, client.ChangeFolder(folder, false));
    }
    // Requests the peer has received so far. Comparing counts before and after a call shows
    // whether anything went out.
    size_t RequestsSoFar() const { return peer->Requests().size(); }
};

class ProfileFileTest : public ::testing::Test {
protected:
    std::vector<std::string> Listing() const { return scratch.Names(); }

    ScratchFolder scratch{"vantrel-profiles-", this};
    // Declared after scratch and bound to its path, so scratch must be constructed first. Member
    // order keeps that true.
    const fs::path& folder = scratch.Path();
};

// ---------------------------------------------------------------------------
// The requests, byte for byte

const char kFiveCharMessage[] =
    "BEGIN:BMSG\r\nVERSION:1.0\r\nSTATUS:READ\r\nTYPE:SMS_GSM\r\n"
    "BEGIN:BENV\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Jo\r\nTEL:+4912345\r\nEND:VCARD\r\n"
    "BEGIN:BBODY\r\nCHARSET:UTF-8\r\nLENGTH:27\r\nBEGIN:MSG\r\nHello\r\nEND:MSG\r\n"
    "END:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n";

TEST_F(ProfileFileTest, EachOperationSendsItsRequest) {
    // Eight bytes, which the image push below announces as Length(8).
    WriteFile(folder / "p.jpg", "JPEGDATA");
    const std::u16string out = (folder / "out.vcf").u16string();
    const Bytes cid = ConnectionIdHeader();
    struct TCase {
        const char* name;
        // Folder the rig enters before the call. Its backslash-separated form is what the client
        // tracks.
        std::u16string startIn;
        std::function<OBEXResult(TOBEXClient&)> run;
        Bytes request;
        Bytes reply;
    };
    // Each case runs in a fresh rig and must send exactly the request shown, in this header order.
    // The reply's first byte is the result expected from the call.
    const TCase cases[] = {
        {"vCard entry by handle", u"telecom\\pb",
         [&](TOBEXClient& c) { return c.GetVCardToFile(u"12.vcf", out); },
         Packet(0x83, {cid, Type("x-bt/vcard"), Name(u"12.vcf"), Params(kVCardParams), kWho}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:VCARD"))})},
        {"phonebook object from the telecom folder", u"telecom",
         [&](TOBEXClient& c) { return c.GetPhonebookToFile(u"pb.vcf", out); },
         Packet(0x83, {cid, Type("x-bt/phonebook"), Name(u"telecom/pb.vcf"), Params(kVCardParams), kWho}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:VCARD"))})},
        {"phonebook object named from the root", u"",
         [&](TOBEXClient& c) { return c.GetPhonebookToFile(u"telecom/pb.vcf", out); },
         Packet(0x83, {cid, Type("x-bt/phonebook"), Name(u"telecom/pb.vcf"), Params(kVCardParams), kWho}),
         kNotFound},
        {"SIM phonebook: the tracked path's separators become /", u"SIM1\\telecom",
         [&](TOBEXClient& c) { return c.GetPhonebookToFile(u"ich.vcf", out); },
         Packet(0x83, {cid, Type("x-bt/phonebook"), Name(u"SIM1/telecom/ich.vcf"), Params(kVCardParams), kWho}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:VCARD"))})},
        {"message by handle", u"telecom\\msg\\inbox",
         [&](TOBEXClient& c) {
             TMemoryStream stream;
             return c.GetMessageToStream(u"2000001", stream, nullptr);
         },
         Packet(0x83, {cid, Name(u"2000001"), Type("x-bt/message"), kWho, Params(Hex("14 01 01 0A 01 01"))}),
         Packet(0xA0, {EndOfBody(Ascii("BEGIN:BMSG"))})},
        {"delete a message", u"telecom\\msg\\inbox",
         [&](TOBEXClient& c) { return c.SetMessageStatus(u"2000001", MessageStatus_DeletedIndicator, 1); },
         Packet(0x82, {cid, Name(u"2000001"), Type("x-bt/messageStatus"), kWho, Params(Hex("17 01 01 18 01 01")),
                       Hex("49 00 04 30")}),
         Success()},
        {"mark a message unread", u"telecom\\msg\\inbox",
         [&](TOBEXClient& c) { return c.SetMessageStatus(u"2000001", MessageStatus_ReadIndicator, 0); },
         Packet(0x82, {cid, Name(u"2000001"), Type("x-bt/messageStatus"), kWho, Params(Hex("17 01 00 18 01 00")),
                       Hex("49 00 04 30")}),
         Hex("C3 00 03")},
        {"message upload: empty Name, the object in one packet", u"telecom\\msg\\outbox",
         [&](TOBEXClient& c) {
             // The fields are name, address, type (0 is SMS_GSM), text and the read flag.
             return c.PushMessage(BuildBMessage({"Jo", "+4912345", 0, "Hello", true}), nullptr);
         },
         Packet(0x82, {cid, Hex("01 00 03"), Length(sizeof kFiveCharMessage - 1), Type("x-bt/message"),
                       Params(Hex("14 01 01 0B 01 00 0C 01 01")), kWho, EndOfBody(Ascii(kFiveCharMessage))}),
         Success()},
        {"image push", u"",
         [&](TOBEXClient& c) { return c.PushImage((folder / "p.jpg").u16string(), u"p.jpg", nullptr); },
         Packet(0x82, {cid, Name(u"p.jpg"), Length(8), Type("x-bt/img-img"), kWho, EndOfBody(Ascii("JPEGDATA"))}),
         Success()},
        {"Siemens move in the folder Data", u"Data",
         [&](TOBEXClient& c) { return c.SiemensMove(u"a.txt", u"b.txt"); },
         Packet(0x82, {cid, Params(SiemensParams("move", u"/Data/a.txt", u"/Data/b.txt")), kWho}), Success()},
        {"Siemens copy at the root to an absolute \\ destination", u"",
         [&](TOBEXClient& c) { return c.SiemensCopy(u"a.txt", u"\\Backup\\a.txt"); },
         Packet(0x82, {cid, Params(SiemensParams("copy", u"/a.txt", u"/Backup/a.txt")), kWho}), Hex("C3 00 03")},
        {"Siemens copy two levels down to an absolute / destination", u"Data\\Music",
         [&](TOBEXClient& c) { return c.SiemensCopy(u"x.mp3", u"/Data/x.mp3"); },
         Packet(0x82, {cid, Params(SiemensParams("copy", u"/Data/Music/x.mp3", u"/Data/x.mp3")), kWho}), Success()},
        {"backup mode on", u"",
         [&](TOBEXClient& c) { return c.NokiaBackupMode(true); },
         Packet(0x82, {cid, Type("application/vnd.nokia.pcd"), Description(u":52"), kWho}), Success()},
        {"backup mode off", u"",
         [&](TOBEXClient& c) { return c.NokiaBackupMode(false); },
         Packet(0x82, {cid, Type("application/vnd.nokia.pcd"), Description(u":51"), kWho}), Hex("C3 00 03")},
        {"Series 40 installation", u"predefjava\\predefgames",
         [&](TOBEXClient& c) { return c.NokiaInstallSeries40(u"game.jar"); },
         Packet(0x82, {cid, Type("application/vnd.nokia.pcd"), Description(u":42game.jar"), kWho}), Success()},
        {"configuration installation of E:\\Installs\\app.sis", u"",
         [&](TOBEXClient& c) { return c.NokiaInstallConfiguration(u"E:\\Installs", u"app.sis"); },
         Packet(0x82, {cid, Length(35), Type("application/vnd.nokia.conml+wbxml"), kWho,
                       EndOfBody(Cat({Hex("02 81 0F 6A 00 4B 53 5C 64 C3"), Hex("13"), Ascii("E:\\Installs\\app.sis"),
                                      Hex("01 1D 01 01 01")}))}),
         Success()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileRig rig(c.startIn);
        rig.peer->Expect(c.name, c.request, c.reply);
        EXPECT_EQ(c.reply[0], c.run(rig.client));
        // Finished means every scripted request was received and no extra one was sent.
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
        // The client is free for the next operation once the call returns, whatever the reply was.
        EXPECT_FALSE(rig.client.IsBusy());
    }
}

TEST_F(ProfileFileTest, MessageDownloadReportsProgressAndReplacesTheFile) {
    const fs::path target = folder / "m.bmsg";
    WriteFile(target, "old");
    TProfileRig rig;
    const Bytes first = Packet(0x83, {ConnectionIdHeader(), Name(u"7"), Type("x-bt/message"), kWho,
                                      Params(Hex("14 01 01 0A 01 01"))});
    // A continuation GET repeats only the connection id and Who, 0x0D bytes in all.
    const Bytes continuation = Cat({Hex("83 00 0D CB 00 00 00 01"), kWho});
    // The first reply is a 0x90 Continue that announces 8 bytes and carries the first 4. The final
    // 0xA0 carries the other 4.
    rig.peer->Expect("GET", first, Packet(0x90, {Length(8), Body(Ascii("BEGI"))}))
        .Expect("continuation", continuation, Packet(0xA0, {EndOfBody(Ascii("N:BM"))}));
    std::vector<std::pair<int64_t, uint8_t>> progress;
    auto callback = [&](int64_t, int64_t done, int32_t, uint8_t stage) -> uint8_t {
        progress.emplace_back(done, stage);
        return ProgressVerdict_Continue;
    };
    EXPECT_EQ(0xA0, rig.client.GetMessageToFile(u"7", target.u16string(), callback));
    // The old content "old" is replaced in place by the 8 downloaded bytes.
    EXPECT_EQ("BEGIN:BM", ReadFile(target));
    // No temporary file is left beside the target.
    EXPECT_EQ(std::vector<std::string>{"m.bmsg"}, Listing());
    // Two reports of stage 1 at 0 bytes, then stage 0 after the first 4 bytes, then stage 2 at all
    // 8.
    const std::vector<std::pair<int64_t, uint8_t>> expected = {{0, 1}, {0, 1}, {4, 0}, {8, 2}};
    EXPECT_EQ(expected, progress);
    EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
}

TEST_F(ProfileFileTest, FailedDownloadsKeepTheExistingFile) {
    const fs::path target = folder / "keep.vcf";
    WriteFile(target, "the user's own file");
    const Bytes messageGet = Packet(0x83, {ConnectionIdHeader(), Name(u"7"), Type("x-bt/message"), kWho,
                                           Params(Hex("14 01 01 0A 01 01"))});
    // A challenge with the realm "phone".
    const Bytes challenge =
        Packet(0xC1, {ByteSeqHeader(0x4D, Cat({Hex("00 10"), Bytes(16, 0x5A), Hex("02 06 00 'phone'")}))});
    // Stops the transfer at the first packet report, after "partial" has arrived.
    const auto cancelAtFirstBody = [](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
        return stage == ProgressStage_Packet ? ProgressVerdict_Cancel : ProgressVerdict_Continue;
    };
    struct TCase {
        const char* name;
        std::function<void(TScriptedPeer&)> script;
        std::function<OBEXResult(TOBEXClient&)> run;
        OBEXResult expected;
    };
    const TCase cases[] = {
        {"message not found", [&](TScriptedPeer& p) { p.Expect("GET", messageGet, kNotFound); },
         [&](TOBEXClient& c) { return c.GetMessageToFile(u"7", target.u16string(), nullptr); }, 0xC4},
        {"message download cancelled",
         [&](TScriptedPeer& p) {
             // After the cancel, the client sends ABORT and waits for its answer before returning.
             p.Expect("GET", messageGet, Packet(0x90, {Body(Ascii("partial"))})).Expect("ABORT", kAbort, Success());
         },
         [&](TOBEXClient& c) { return c.GetMessageToFile(u"7", target.u16string(), cancelAtFirstBody); },
         OBEXResult_Cancelled},
        {"message behind a challenge: read, not retried", [&](TScriptedPeer& p) { p.Expect("GET", messageGet, challenge); },
         [&](TOBEXClient& c) { return c.GetMessageToFile(u"7", target.u16string(), nullptr); }, 0xC1},
        {"vCard entry not found",
         [&](TScriptedPeer& p) {
             p.Expect("GET", Packet(0x83, {ConnectionIdHeader(), Type("x-bt/vcard"), Name(u"3.vcf"), Params(kVCardParams), kWho}),
                      kNotFound);
         },
         [&](TOBEXClient& c) { return c.GetVCardToFile(u"3.vcf", target.u16string()); }, 0xC4},
        {"phonebook broken after some data",
         [&](TScriptedPeer& p) {
             p.Expect("GET",
                      Packet(0x83, {ConnectionIdHeader(), Type("x-bt/phonebook"), Name(u"telecom/pb.vcf"),
                                    Params(kVCardParams), kWho}),
                      Packet(0x90, {Body(Ascii("BEGIN:VCARD"))}))
                 .Expect("continuation", Cat({Hex("83 00 0D CB 00 00 00 01"), kWho}), {});
         },
         [&](TOBEXClient& c) {
             c.SetTimeout(100);
             return c.GetPhonebookToFile(u"telecom/pb.vcf", target.u16string());
         },
         -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileRig rig;
        int prompts = 0;
        // Sets a password if asked. Every case expects it never to be called.
        rig.client.OnAuthenticate = [&] {
            ++prompts;
            rig.client.SetPassword("secret");
        };
        c.script(*rig.peer);
        EXPECT_EQ(c.expected, c.run(rig.client));
        EXPECT_EQ(0, prompts);
        // No outcome, whether refused, cancelled, challenged or broken, may touch the existing
        // file.
        EXPECT_EQ("the user's own file", ReadFile(target));
        EXPECT_EQ(std::vector<std::string>{"keep.vcf"}, Listing()) << "a temporary file was left";
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
        if (c.expected == 0xC1) {
            // The realm decoded from the challenge, "phone", is kept on the client.
            EXPECT_EQ(u"phone", rig.client.Realm());
        }
    }
}

// ---------------------------------------------------------------------------
// Refused before anything is sent

TEST(ProfileRefusal, RequestsThatCannotBeWrittenStayOffTheWire) {
    const std::u16string name121(121, u'n');   // "/Data/" + 121 = 127 characters
    const std::u16string name122(122, u'n');
    struct TCase {
        const char* name;
        std::u16string startIn;
        std::function<OBEXResult(TOBEXClient&)> run;
        // Any other value means the call must return without sending anything.
        OBEXResult expected;    // 0xA0: sent (and answered 0xA0)
        Bytes sentPart;         // when sent, a part the request must hold
    };
    const TCase cases[] = {
        {"Siemens source of 127 characters", u"Data",
         [&](TOBEXClient& c) { return c.SiemensCopy(name121, u"b"); }, 0xA0, Hex("35 FE 00 2F 00 44")},
        {"Siemens source of 128 characters", u"Data",
         [&](TOBEXClient& c) { return c.SiemensCopy(name122, u"b"); }, OBEXResult_InvalidName, {}},
        {"Siemens relative destination of 128 characters", u"Data",
         [&](TOBEXClient& c) { return c.SiemensMove(u"a", name122); }, OBEXResult_InvalidName, {}},
        {"Siemens absolute destination of 127 characters", u"Data",
         [&](TOBEXClient& c) { return c.SiemensMove(u"a", u"/" + std::u16string(126, u'd')); }, 0xA0,
         Hex("36 FE 00 2F 00 64")},
        {"Siemens absolute destination of 128 characters", u"",
         [&](TOBEXClient& c) { return c.SiemensMove(u"a", u"\\" + std::u16string(127, u'd')); },
         OBEXResult_InvalidName, {}},
        {"configuration path of 254 bytes", u"",
         [&](TOBEXClient& c) { return c.NokiaInstallConfiguration(u"E:", std::u16string(251, u'a')); }, 0xA0,
         Hex("C3 81 7E 'E:'")},
        {"configuration path of 255 bytes (UTF-8 counted)", u"",
         [&](TOBEXClient& c) { return c.NokiaInstallConfiguration(u"E:", u"\u00E9" + std::u16string(250, u'a')); },
         OBEXResult_InvalidName, {}},
        {"message upload of nothing (a type BuildBMessage refused)", u"",
         [&](TOBEXClient& c) { return c.PushMessage(BuildBMessage({"Jo", "1", 4, "x", true}), nullptr); },
         OBEXResult_InvalidParameter, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileRig rig(c.startIn);
        const size_t before = rig.RequestsSoFar();
        if (c.expected == 0xA0) {
            const Bytes part = c.sentPart;
            // Only the cases that send are scripted, and they are matched by the PUT opcode and
            // the part they must contain.
            rig.peer->ExpectIf(c.name, [part](const Bytes& r) { return r[0] == 0x82 && Contains(r, part); }, Success());
        }
        EXPECT_EQ(c.expected, c.run(rig.client));
        // The request count grows by one only when the case expects a send.
        EXPECT_EQ(before + (c.expected == 0xA0 ? 1 : 0), rig.RequestsSoFar());
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
        // A refusal before sending is recorded in LastResult as well.
        EXPECT_EQ(c.expected, rig.client.LastResult());
    }
}

// ---------------------------------------------------------------------------
// Failures, busy, not connected

// Every profile operation, run with throw-away arguments.
std::vector<std::pair<const char*, std::function<OBEXResult(TOBEXClient&)>>> AllOperations() {
    // Static, so the reference captured by the lambda stays valid after this function returns.
    static TMemoryStream stream;
    return {
        {"GetVCardToFile", [](TOBEXClient& c) { return c.GetVCardToFile(u"1.vcf", u"/nonexistent/x"); }},
        {"GetPhonebookToFile", [](TOBEXClient& c) { return c.GetPhonebookToFile(u"pb.vcf", u"/nonexistent/x"); }},
        {"GetMessageToFile", [](TOBEXClient& c) { return c.GetMessageToFile(u"1", u"/nonexistent/x", nullptr); }},
        {"GetMessageToStream", [](TOBEXClient& c) { return c.GetMessageToStream(u"1", stream, nullptr); }},
        {"SetMessageStatus", [](TOBEXClient& c) { return c.SetMessageStatus(u"1", 1, 1); }},
        {"PushMessage", [](TOBEXClient& c) { return c.PushMessage("x", nullptr); }},
        {"PushImage", [](TOBEXClient& c) { return c.PushImage(u"/nonexistent/x", u"x", nullptr); }},
        {"SiemensCopy", [](TOBEXClient& c) { return c.SiemensCopy(u"a", u"b"); }},
        {"SiemensMove", [](TOBEXClient& c) { return c.SiemensMove(u"a", u"b"); }},
        {"NokiaBackupMode", [](TOBEXClient& c) { return c.NokiaBackupMode(true); }},
        {"NokiaInstallSeries40", [](TOBEXClient& c) { return c.NokiaInstallSeries40(u"a.jar"); }},
        {"NokiaInstallConfiguration", [](TOBEXClient& c) { return c.NokiaInstallConfiguration(u"E:", u"a.sis"); }},
    };
}

TEST(ProfileOperations, NotConnectedIsMinusOneAndBusyIsRefused) {
    {
        // A rig that never connected. Every operation gives -1 and writes nothing to the
        // transport.
        TClientRig rig;
        for (const auto& [name, run] : AllOperations()) EXPECT_EQ(-1, run(rig.client)) << name;
        EXPECT_TRUE(rig.transport->written.empty());
    }
    TProfileRig rig;
    rig.peer->ExpectIf("PUT", [](const Bytes& r) { return r[0] == 0x82; }, Success());
    std::vector<OBEXResult> nested;
    TMemoryStream body;
    body.Write(reinterpret_cast<const uint8_t*>("x"), 1);
    // Runs every operation from inside the PUT's open report, while the client is still busy with
    // it.
    auto during = [&](int64_t, int64_t, int32_t, uint8_t stage) -> uint8_t {
        if (stage == ProgressStage_Open) {
            for (const auto& entry : AllOperations()) nested.push_back(entry.second(rig.client));
        }
        return ProgressVerdict_Continue;
    };
    // The outer PUT still completes normally after the nested calls were refused.
    EXPECT_EQ(0xA0, rig.client.PutStream(body, nullptr, {}, during, u"x"));
    EXPECT_EQ(std::vector<OBEXResult>(AllOperations().size(), OBEXResult_Busy), nested);
    EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
}

TEST(ProfileOperations, OnePacketCommandsGiveZeroWhenTheExchangeFails) {
    struct TCase {
        const char* name;
        std::function<OBEXResult(TOBEXClient&)> run;
    };
    const TCase cases[] = {
        {"SetMessageStatus", [](TOBEXClient& c) { return c.SetMessageStatus(u"1", 1, 1); }},
        {"SiemensCopy", [](TOBEXClient& c) { return c.SiemensCopy(u"a", u"b"); }},
        {"SiemensMove", [](TOBEXClient& c) { return c.SiemensMove(u"a", u"b"); }},
        {"NokiaInstallSeries40", [](TOBEXClient& c) { return c.NokiaInstallSeries40(u"a.jar"); }},
        {"NokiaInstallConfiguration", [](TOBEXClient& c) { return c.NokiaInstallConfiguration(u"E:", u"a.sis"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileRig rig;
        rig.client.SetTimeout(100);
        // An empty reply means the peer stays silent, so the 100 ms timeout runs out.
        rig.peer->ExpectIf(c.name, [](const Bytes& r) { return r[0] == 0x82; }, {});   // silence
        // A one-packet command reports the failed exchange as OBEXResult_TransportFailed, not as
        // -1.
        EXPECT_EQ(OBEXResult_TransportFailed, c.run(rig.client));
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    }
}

TEST(ProfileOperations, BackupModeWaitsSixtySecondsWhateverTheConnectionTimeout) {
    struct TCase {
        const char* name;
        int32_t writeResult;    // 0: the request goes out
        uint32_t answerAfter;   // UINT32_MAX: never
        OBEXResult expected;
        uint64_t waited;        // milliseconds of fake time, at least
    };
    // An answer after 45 s succeeds even though the connection timeout is 5 s. Silence gives -1
    // after 60 s, and a failed write gives 0 without any wait.
    const TCase cases[] = {
        {"answer after 45 s", 0, 45000, 0xA0, 45000},
        {"no answer", 0, UINT32_MAX, -1, 60000},
        {"request not sent", -1, UINT32_MAX, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProfileRig rig;
        rig.client.SetTimeout(5000);
        if (c.writeResult != 0) {
            // The queued -1 makes the first write fail, so the request never goes out.
            rig.transport->writeResults.push_back(c.writeResult);
        } else {
            rig.peer->ExpectIf("backup on", [](const Bytes& r) { return r[0] == 0x82; },
                               c.answerAfter == UINT32_MAX ? Bytes{} : Success());
            if (c.answerAfter != UINT32_MAX) rig.peer->After(c.answerAfter);
        }
        // Fake time from the rig's clock, so the 60 s wait costs no real time.
        const uint64_t before = rig.clock.slept;
        EXPECT_EQ(c.expected, rig.client.NokiaBackupMode(true));
        EXPECT_GE(rig.clock.slept - before, c.waited);
        EXPECT_LT(rig.clock.slept - before, c.waited + 1000);
        // The transport timeout is back at 5000 ms after the longer wait.
        EXPECT_EQ(5000u, rig.transport->Timeout());
        EXPECT_TRUE(rig.peer->Finished()) << rig.peer->Remaining();
    }
}

// ---------------------------------------------------------------------------
// Object formats

TEST(ProfileFormats, BMessage) {
    // The five-character message must match byte for byte. Its LENGTH of 27 counts "BEGIN:MSG\r\n"
    // (11), "Hello\r\n" (7) and "END:MSG\r\n" (9).
    EXPECT_EQ(kFiveCharMessage, BuildBMessage({"Jo", "+4912345", 0, "Hello", true}));

    struct TCase {
        const char* name;
        TBMessage message;
        std::vector<std::string> lines;   // each must appear as a whole line
    };
    const TCase cases[] = {
        {"CDMA", {"A", "1", 1, "x", true}, {"TYPE:SMS_CDMA", "LENGTH:23"}},
        {"MMS", {"A", "1", 2, "x", true}, {"TYPE:MMS"}},
        {"e-mail to an address", {"Ann", "ann@example.org", 3, "x", true}, {"TYPE:EMAIL", "TEL:ann@example.org"}},
        {"UTF-8 text counts bytes, not characters", {"A", "1", 0, "Gr\xC3\xBC\xC3\x9F" "e", true},
         {"LENGTH:29", "Gr\xC3\xBC\xC3\x9F" "e"}},
        {"empty text", {"A", "1", 0, "", true}, {"LENGTH:22", "BEGIN:MSG", "END:MSG"}},
        {"unread", {"A", "1", 0, "x", false}, {"STATUS:UNREAD"}},
    };
    for (const TCase& c : cases) {
        // A leading line break lets the first line match the same whole-line search as the rest.
        const std::string text = "\r\n" + BuildBMessage(c.message);
        for (const std::string& line : c.lines)
            EXPECT_NE(std::string::npos, text.find("\r\n" + line + "\r\n")) << c.name << ": " << line;
    }
    // Type values past 3 give an empty string instead of a message.
    for (uint8_t type : {uint8_t{4}, uint8_t{255}}) {
        EXPECT_EQ("", BuildBMessage({"A", "1", type, "x", true})) << "type " << int(type);
    }
}

TEST(ProfileFormats, NokiaConfigurationCommand) {
    struct TCase {
        const char* name;
        std::string path;
        bool fits;
    };
    // The length is a WBXML multi-byte integer: one byte up to 127, then two.
    const TCase cases[] = {
        {"empty path", "", true},
        {"127 bytes", std::string(127, 'a'), true},
        {"128 bytes", std::string(128, 'a'), true},
        {"254 bytes", std::string(254, 'a'), true},
        {"255 bytes", std::string(255, 'a'), false},
        {"127 two-byte characters: 254 bytes", [] {
             // 127 two-byte characters make 254 bytes, the largest length that fits.
             std::string s;
             for (int i = 0; i < 127; ++i) s += "\xC3\xA9";
             return s;
         }(), true},
    };
    for (const TCase& c : cases) {
        // Starts non-empty, to check that the body is cleared on refusal and replaced on success.
        std::vector<uint8_t> body = {0xEE};
        ASSERT_EQ(c.fits, BuildNokiaConfigCommand(c.path, body)) << c.name;
        if (!c.fits) {
            EXPECT_TRUE(body.empty()) << c.name;
            continue;
        }
        const size_t n = c.path.size();
        // Two bytes from 128 up: 128 gives 81 00, and 254 gives 81 7E.
        const Bytes length = n < 128 ? Bytes{static_cast<uint8_t>(n)}
                                     : Bytes{static_cast<uint8_t>(0x80 | (n >> 7)), static_cast<uint8_t>(n & 0x7F)};
        // The same 10-byte prefix and 5-byte trailer surround every path, with the length right
        // before the path bytes.
        const Bytes expected = Cat({Hex("02 81 0F 6A 00 4B 53 5C 64 C3"), length, Ascii(c.path), Hex("01 1D 01 01 01")});
        EXPECT_EQ(ToHex(expected), ToHex(body)) << c.name;
    }
}

}  // namespace
