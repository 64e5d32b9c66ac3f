// The LG phone as an OBEX server: OBEX requests in, LG messages to a scripted
// phone, OBEX responses out. Each case checks both sides: what the phone was
// asked and what the client hears.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cable/lg_emulation.h"
#include "common/text_convert.h"
#include "obex/obex_packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each code unit becomes two bytes, low byte first, with no count or terminator.
Bytes Utf16(const std::u16string& text) {
    Bytes out;
    for (const char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

// The texts of a request: its fields from byte 8 read as count-prefixed texts.
std::u16string TextAt(const Bytes& message, size_t offset) {
    std::u16string text;
    // The count byte includes a terminating unit, so count - 1 units are read. "Images" has a
    // count of 7, and the next text starts at offset + 1 + 2 × 7. at() makes a short message fail
    // the test instead of reading past its end.
    const size_t count = message.at(offset);
    for (size_t i = 0; i + 1 < count; ++i)
        text.push_back(static_cast<char16_t>(message.at(offset + 1 + 2 * i) | (message.at(offset + 2 + 2 * i) << 8)));
    return text;
}

// Records every request and lets the current answer lambda build the reply. With no lambda set the
// phone is silent, and Exchange reports failure.
class TScriptedPhone : public TLGMessageLink {
public:
    // (request, reply) -> answered
    std::function<bool(const Bytes&, Bytes&)> answer;
    std::vector<Bytes> requests;

    bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) override {
        requests.push_back(request);
        return answer ? answer(request, reply) : false;
    }
};

// The reply copies the request's group byte and its little-endian message number from bytes 3 and
// 4, so each reply matches the request it answers.
Bytes Reply(const Bytes& request, uint8_t command, const Bytes& fields) {
    const uint16_t number = static_cast<uint16_t>(request[3] | (request[4] << 8));
    return LGMessage(request[1], command, number, fields);
}

// A root listing has one leading zero byte and a folder listing has seven. Either is followed by
// the UTF-16 text's byte length, low byte first, and then the text.
Bytes ListingFields(bool root, const std::u16string& data) {
    const Bytes text = Utf16(data);
    Bytes fields = root ? Bytes{0} : Bytes(7, 0);
    fields.push_back(static_cast<uint8_t>(text.size() & 0xFF));
    fields.push_back(static_cast<uint8_t>(text.size() >> 8));
    fields.insert(fields.end(), text.begin(), text.end());
    return fields;
}

// The year is 0x07DA = 2010, low byte first, followed by month 5, day 6 and hour 12. The size sits
// low byte first at bytes 25 to 28. The listing test expects the "201005" this gives.
Bytes EntryInfoFields(uint32_t size) {
    Bytes fields(29, 0);
    fields[1] = 0xDA;   // 2010
    fields[2] = 0x07;
    fields[3] = 5;
    fields[4] = 6;
    fields[5] = 12;   // noon: the same day in UTC from any zone the tests run in
    for (int i = 0; i < 4; ++i) fields[25 + i] = static_cast<uint8_t>(size >> (8 * i));
    return fields;
}

// A zero byte, path and name texts, the whole file length, two zero words, then this part's data.
Bytes ReadFields(const std::u16string& path, const std::u16string& name, uint32_t fileLength, const Bytes& data) {
    Bytes fields = {0};
    LGAppendText(fields, path);
    LGAppendText(fields, name);
    LGAppendUInt32(fields, fileLength);
    LGAppendUInt32(fields, 0);
    LGAppendUInt32(fields, 0);
    fields.insert(fields.end(), data.begin(), data.end());
    return fields;
}

// OBEX requests as the client builds them.
Bytes Obex(uint8_t opcode, const std::function<void(TPacketWriter&)>& headers, int fixed = 0,
           uint8_t flags = 0) {
    Bytes buffer(65535);
    TPacketWriter w(buffer.data(), static_cast<int>(buffer.size()));
    // CONNECT gets the client's maximum packet size as its fixed field, and SETPATH gets its flags
    // byte. The buffer is then cut to the length FinishPacket returns.
    if (opcode == 0x80)
        BeginConnectPacket(w, static_cast<uint16_t>(fixed));
    else if (opcode == 0x85)
        BeginSetPathPacket(w, flags);
    else
        BeginPacket(w, opcode);
    if (headers) headers(w);
    const int length = FinishPacket(w);
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

class LGEmulation : public ::testing::Test {
protected:
    // phone_ is declared before emulation_, so it is already built when the emulation is given it.
    LGEmulation() : emulation_(phone_) {}

    // The response is sized to the count TakeResponse returns, so a count of zero, when nothing
    // was produced, gives empty bytes.
    Bytes Ask(const Bytes& request) {
        emulation_.HandleRequest(request.data(), request.size());
        Bytes response(65535);
        const int32_t n = emulation_.TakeResponse(response.data());
        response.resize(static_cast<size_t>(n));
        return response;
    }
    Bytes Connect(uint16_t maxPacket = 0x8000) {
        return Ask(Obex(0x80, nullptr, maxPacket));
    }
    Bytes ListRequest() {
        // A GET whose type header asks for a folder listing of the current folder.
        return Obex(0x83, [](TPacketWriter& w) { AppendTextHeader(w, 0x42, "x-obex/folder-listing", true); });
    }
    Bytes EnterRequest(const std::u16string& name) {
        // OBEX SETPATH flag 0x02 means "do not create", so this only enters an existing folder.
        // 0x03 backs up a level and 0x00 may create the folder.
        return Obex(0x85, [&](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, name); }, 0, 0x02);
    }
    // The body of a response: the text of its Body or End-of-Body header.
    static std::string BodyOf(const Bytes& response) {
        // The End-of-Body header 0x49 is preferred and Body 0x48 is the fallback. The search
        // starts at byte 3, past the opcode and length.
        const int at = FindHeader(0x49, response.data(), static_cast<int>(response.size()), 3) >= 0
                           ? FindHeader(0x49, response.data(), static_cast<int>(response.size()), 3)
                           : FindHeader(0x48, response.data(), static_cast<int>(response.size()), 3);
        if (at < 0) return {};
        return std::string(reinterpret_cast<const char*>(HeaderData(response.data(), at)),
                           static_cast<size_t>(HeaderDataLength(response.data(), at)));
    }

    // A phone with categories at the root, answering connect, root listing and close.
    bool Basics(const Bytes& request, Bytes& reply) {
        // The root holds two categories: Images, which takes jpg and gif, and Music, which takes
        // anything. Every entry reports a size of 100.
        if (request[1] == LGGroupSession && request[2] == LGCmd_Connect) {
            reply = Reply(request, LGReply_Connect, {});
            return true;
        }
        if (request[1] == LGGroupFile && request[2] == LGCmd_ListRoot) {
            reply = Reply(request, LGReply_ListRoot, ListingFields(true, u"Images:|jpg,gif/Music:|*/"));
            return true;
        }
        if (request[2] == LGCmd_CloseListing) {
            reply = Reply(request, LGReply_CloseListing, {});
            return true;
        }
        if (request[2] == LGCmd_EntryInfo) {
            reply = Reply(request, LGReply_EntryInfo, EntryInfoFields(100));
            return true;
        }
        return false;
    }

    TScriptedPhone phone_;
    TLGEmulation emulation_;
};

// Success is 0xA0 with length 7, OBEX version 0x10 and flags 0. The emulation announces a maximum
// of 0x1BEC, not the client's 0x8000. The phone hears one 16-byte connect message.
TEST_F(LGEmulation, ConnectAnswersAsThePhoneWould) {
    phone_.answer = [this](const Bytes& rq, Bytes& rp) { return Basics(rq, rp); };
    EXPECT_EQ(Connect(), (Bytes{0xA0, 0x00, 0x07, 0x10, 0x00, 0x1B, 0xEC}));
    ASSERT_EQ(phone_.requests.size(), 1u);
    EXPECT_EQ(phone_.requests[0].size(), 16u);

    // A phone that answers with something else: a failure, never success.
    phone_.answer = [](const Bytes& rq, Bytes& rp) {
        // A reply with the wrong command byte must become an OBEX failure, never a success.
        rp = Reply(rq, 0xC2, {});
        return true;
    };
    const Bytes refused = Connect();
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_GE(refused[0], 0xC0);
    // A phone that does not answer: nothing to hand out.
    phone_.answer = nullptr;
    // A silent phone leaves the emulation with no response, so Ask returns nothing.
    EXPECT_TRUE(Connect().empty());
}

// ACTION (0x86) and SESSION (0x87) get 0xD1, Not Implemented, straight from the emulation.
TEST_F(LGEmulation, AnUnknownRequestIsAnsweredNotImplemented) {
    phone_.answer = [this](const Bytes& rq, Bytes& rp) { return Basics(rq, rp); };
    Connect();
    const size_t asked = phone_.requests.size();
    const Bytes action = Obex(0x86, [](TPacketWriter& w) { AppendByteHeader(w, 0x94, 0); });
    EXPECT_EQ(Ask(action), (Bytes{0xD1, 0x00, 0x03}));
    EXPECT_EQ(Ask(Obex(0x87, nullptr)), (Bytes{0xD1, 0x00, 0x03}));
    EXPECT_EQ(phone_.requests.size(), asked);   // the phone heard nothing of them
}

// The phone returns the Images folder in three parts: two files, then the Camera folder marked
// ">/", then the last file. Entries are separated by ':'. Each follow-up request must carry the
// number of entries received so far, so the counts are 0, 2 and 3.
TEST_F(LGEmulation, AListingInThreePartsAsksWithTheCountReceivedSoFar) {
    std::vector<uint16_t> counts;
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        if (Basics(rq, rp)) return true;
        if (rq[2] == LGCmd_ListFolder) {
            // The count is a little-endian word at bytes 8 and 9, the storage at byte 10, and the
            // folder text at byte 12.
            const uint16_t count = static_cast<uint16_t>(rq[8] | (rq[9] << 8));
            counts.push_back(count);
            EXPECT_EQ(rq[10], LGStoragePhone);
            EXPECT_EQ(TextAt(rq, 12), u"Images");
            if (count == 0) rp = Reply(rq, LGReply_ListMore, ListingFields(false, u"a.jpg:b.jpg:"));
            else if (count == 2) rp = Reply(rq, LGReply_ListMore, ListingFields(false, u">/Camera:"));
            else rp = Reply(rq, LGReply_ListLast, ListingFields(false, u"c.gif"));
            return true;
        }
        return false;
    };
    Connect();
    EXPECT_EQ(Ask(EnterRequest(u"Images")), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(emulation_.CurrentFolder(), u"Images");
    // Entering the folder already asks the phone for a listing, so those counts are dropped and
    // only the listing's own requests are checked.
    counts.clear();
    const Bytes listing = Ask(ListRequest());
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing[0], 0xA0);
    EXPECT_EQ(counts, (std::vector<uint16_t>{0, 2, 3}));
    const std::string text = BodyOf(listing);
    // Below the root the parent folder leads, as in an OBEX phone's listing.
    EXPECT_LT(text.find("<parent-folder"), text.find("<file name=\"a.jpg\"")) << text;
    // The size of 100 comes from the phone's entry info, and the "201005" date from its 2010,
    // month 5 fields.
    for (const char* expected : {"<file name=\"a.jpg\" size=\"100\"", "<file name=\"b.jpg\"", "<folder name=\"Camera\"",
                                 "<file name=\"c.gif\"", "modified=\"201005"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // The listing is closed afterwards.
    EXPECT_EQ(phone_.requests.back()[2], LGCmd_CloseListing);
}

// A PUT is allowed only inside a category, and only for a name whose extension is in that
// category's list. The comparison ignores case, so "photo.JPG" fits "jpg". A "*" list takes
// anything. Refusals get 0xC3 and never reach the phone as a write.
TEST_F(LGEmulation, UploadsFollowTheCategoriesExtensionLists) {
    std::vector<std::u16string> written;
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        if (Basics(rq, rp)) return true;
        if (rq[2] == LGCmd_ListFolder) {
            rp = Reply(rq, LGReply_ListLast, ListingFields(false, u""));
            return true;
        }
        if (rq[2] == LGCmd_WriteLast || rq[2] == LGCmd_WriteMore) {
            // A write request holds the folder text at byte 8, and the file name text follows
            // right after it.
            written.push_back(TextAt(rq, 8 + 1 + 2 * rq[8]));
            rp = Reply(rq, LGReply_Write, {});
            return true;
        }
        return false;
    };
    Connect();
    // The categories and their extension lists are learnt only from this root listing; the upload
    // checks below rely on them.
    Ask(ListRequest());   // the root: learns the categories
    ASSERT_EQ(emulation_.Categories().size(), 2u);
    const auto put = [](const std::u16string& name) {
        return Obex(0x82, [&](TPacketWriter& w) {
            AppendUnicodeHeader(w, 0x01, name);
            AppendLength(w, 3);
            const uint8_t data[] = {1, 2, 3};
            AppendByteSeqHeader(w, 0x49, data, 3);
        });
    };
    EXPECT_EQ(Ask(put(u"song.mp3")), (Bytes{0xC3, 0x00, 0x03})) << "refused at the root";
    Ask(EnterRequest(u"Images"));
    EXPECT_EQ(Ask(put(u"song.mp3")), (Bytes{0xC3, 0x00, 0x03})) << "not among jpg,gif";
    EXPECT_EQ(Ask(put(u"photo.JPG")), (Bytes{0xA0, 0x00, 0x03}));
    Ask(Obex(0x85, nullptr, 0, 0x03));   // up
    Ask(EnterRequest(u"Music"));
    EXPECT_EQ(Ask(put(u"song.mp3")), (Bytes{0xA0, 0x00, 0x03})) << "the category takes *";
    EXPECT_EQ(written, (std::vector<std::u16string>{u"photo.JPG", u"song.mp3"}));
}

// The phone returns a 700-byte file as 200 bytes and then 500. The client accepts at most 255-byte
// packets, so the emulation must hand out 0x90 Continue packets no larger than 255 bytes. The last
// part comes as 0xA0, and everything joined together must equal the file.
TEST_F(LGEmulation, ReadsComeInPartsAndFitTheClientsPackets) {
    Bytes file(700);
    // Bytes of i × 7 vary along the file, so lost, repeated or reordered parts change the result.
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        if (Basics(rq, rp)) return true;
        if (rq[2] == LGCmd_ReadFile) {
            rp = Reply(rq, LGReply_ReadMore, ReadFields(u"", u"f.bin", 700, Bytes(file.begin(), file.begin() + 200)));
            return true;
        }
        if (rq[2] == LGCmd_ReadNext) {
            rp = Reply(rq, LGReply_ReadLast, ReadFields(u"", u"f.bin", 700, Bytes(file.begin() + 200, file.end())));
            return true;
        }
        return false;
    };
    Connect(255);   // the client takes packets of 255 bytes only
    Bytes got;
    Bytes response = Ask(Obex(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"f.bin"); }));
    int rounds = 0;
    // The limit of 20 rounds stops the loop if the emulation never finishes.
    while (!response.empty() && response[0] == 0x90 && ++rounds < 20) {
        ASSERT_LE(response.size(), 255u);
        const std::string part = BodyOf(response);
        got.insert(got.end(), part.begin(), part.end());
        response = Ask(Obex(0x83, nullptr));
    }
    ASSERT_FALSE(response.empty());
    EXPECT_EQ(response[0], 0xA0);
    const std::string last = BodyOf(response);
    got.insert(got.end(), last.begin(), last.end());
    EXPECT_EQ(got, file);
}

// Each malformed phone reply must become a 3-byte OBEX failure. The cases are a name count of 0x7F
// past the end, more data than the stated file length, a length byte in the head (byte 6) raised
// above the bytes that arrived, a root listing's data length raised to 0xFE at byte 9, and a reply
// only two bytes long.
TEST_F(LGEmulation, HostileRepliesGiveAFailureResponse) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&)> reply;
        Bytes request;
    } cases[] = {
        {"read: name count past the end",
         [](const Bytes& rq) { return Reply(rq, LGReply_ReadLast, {0, 1, 'a', 0, 0x7F, 'b', 0}); },
         Obex(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"b"); })},
        {"read: more data than the file length",
         [](const Bytes& rq) { return Reply(rq, LGReply_ReadLast, ReadFields(u"", u"b", 2, {1, 2, 3})); },
         Obex(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"b"); })},
        {"read: length field above what arrived",
         [](const Bytes& rq) {
             Bytes r = Reply(rq, LGReply_ReadLast, ReadFields(u"", u"b", 1, {1}));
             r[6] = 0xF0;
             return r;
         },
         Obex(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"b"); })},
        {"root listing: data length past the end",
         [](const Bytes& rq) {
             Bytes r = Reply(rq, LGReply_ListRoot, ListingFields(true, u"Images"));
             r[9] = 0xFE;
             return r;
         },
         Bytes()},
        {"a reply shorter than a head", [](const Bytes&) { return Bytes{0xFF, 0x20}; }, Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first connects with a well-behaved phone, then makes every later request get
        // the hostile reply.
        phone_.answer = [this](const Bytes& rq, Bytes& rp) { return Basics(rq, rp); };
        Connect();
        phone_.answer = [&](const Bytes& rq, Bytes& rp) {
            rp = c.reply(rq);
            return true;
        };
        // Cases with no request use a listing at the root.
        const Bytes response = Ask(c.request.empty() ? ListRequest() : c.request);
        ASSERT_EQ(response.size(), 3u);
        EXPECT_GE(response[0], 0xC0);
    }
}

// A 255-unit name plus its terminator would need a count of 256, which does not fit in the count
// byte. GET, SETPATH and PUT with such a name get 0xC0, and nothing is sent to the phone.
TEST_F(LGEmulation, NamesTooLongForTheCountByteAreRefusedBeforeThePhoneHearsThem) {
    phone_.answer = [this](const Bytes& rq, Bytes& rp) { return Basics(rq, rp); };
    Connect();
    const size_t asked = phone_.requests.size();
    const std::u16string longName(255, u'n');
    EXPECT_EQ(Ask(Obex(0x83, [&](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, longName); })),
              (Bytes{0xC0, 0x00, 0x03}));
    EXPECT_EQ(Ask(EnterRequest(longName)), (Bytes{0xC0, 0x00, 0x03}));
    EXPECT_EQ(Ask(Obex(0x82, [&](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, longName); })),
              (Bytes{0xC0, 0x00, 0x03}));
    EXPECT_EQ(phone_.requests.size(), asked);
}

// Entering a missing folder gets 0xC4. SETPATH with flags 0x00 creates Camera and enters it, and
// 0x03 goes back up. A PUT with only a name deletes. A name not in the folder's listing gets 0xC4
// without any delete request to the phone, which is why only two deletes are recorded.
TEST_F(LGEmulation, SetPathBackupCreateAndDelete) {
    bool cameraExists = false;
    std::vector<Bytes> deletes;
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        if (Basics(rq, rp)) return true;
        if (rq[2] == LGCmd_ListFolder) {
            rp = Reply(rq, LGReply_ListLast,
                       ListingFields(false, cameraExists ? u">/Camera:x.jpg" : u"x.jpg"));
            return true;
        }
        if (rq[2] == LGCmd_CreateFolder) {
            cameraExists = true;
            rp = Reply(rq, LGReply_CreateFolder, {1});
            return true;
        }
        if (rq[2] == LGCmd_Delete) {
            deletes.push_back(rq);
            rp = Reply(rq, LGReply_Delete, {1});
            return true;
        }
        return false;
    };
    Connect();
    Ask(EnterRequest(u"Images"));
    EXPECT_EQ(Ask(EnterRequest(u"Camera")), (Bytes{0xC4, 0x00, 0x03}));   // not there yet
    // Create: the request counts folder and name, and the new folder is entered.
    EXPECT_EQ(Ask(Obex(0x85, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"Camera"); }, 0, 0x00)),
              (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(emulation_.CurrentFolder(), u"Images/Camera");
    EXPECT_EQ(Ask(Obex(0x85, nullptr, 0, 0x03)), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(emulation_.CurrentFolder(), u"Images");
    // Delete a folder: its full path and an empty name; a file: the folder and its name.
    const auto del = [](const std::u16string& name) {
        return Obex(0x82, [&](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, name); });
    };
    EXPECT_EQ(Ask(del(u"Camera")), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(Ask(del(u"x.jpg")), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(Ask(del(u"missing.jpg")), (Bytes{0xC4, 0x00, 0x03}));
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(TextAt(deletes[0], 8), u"Images/Camera");
    EXPECT_EQ(TextAt(deletes[0], 8 + 1 + 2 * deletes[0][8]), u"");
    EXPECT_EQ(TextAt(deletes[1], 8), u"Images");
    EXPECT_EQ(TextAt(deletes[1], 8 + 1 + 2 * deletes[1][8]), u"x.jpg");
    // Back to the root.
    EXPECT_EQ(Ask(Obex(0x85, nullptr, 0, 0x02)), (Bytes{0xA0, 0x00, 0x03}));
    // SETPATH 0x02 with no name header goes back to the root, where the current folder is empty.
    EXPECT_EQ(emulation_.CurrentFolder(), u"");
}

// The number set before connecting is used by the connect message itself. Each later message adds
// one, wrapping from 0xFFFF to 0x0000.
TEST_F(LGEmulation, MessageNumbersRunOnAndWrap) {
    std::vector<uint16_t> numbers;
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        numbers.push_back(static_cast<uint16_t>(rq[3] | (rq[4] << 8)));
        return Basics(rq, rp);
    };
    emulation_.SetMessageNumber(0xFFFE);
    Connect();
    Ask(ListRequest());
    Ask(ListRequest());
    ASSERT_GE(numbers.size(), 3u);
    EXPECT_EQ(numbers[0], 0xFFFE);
    EXPECT_EQ(numbers[1], 0xFFFF);
    EXPECT_EQ(numbers[2], 0x0000);
}

// The first GET delivers 2 of 10 bytes and gets 0x90. ABORT (0xFF) then succeeds only after the
// phone receives an Abort whose byte 8 is 2, meaning reading. A further GET continuation gets
// 0xC0, because no read is left to continue.
TEST_F(LGEmulation, AnAbortedReadTellsThePhone) {
    phone_.answer = [&](const Bytes& rq, Bytes& rp) {
        if (Basics(rq, rp)) return true;
        if (rq[2] == LGCmd_ReadFile) {
            rp = Reply(rq, LGReply_ReadMore, ReadFields(u"", u"f", 10, {1, 2}));
            return true;
        }
        if (rq[2] == LGCmd_Abort) {
            EXPECT_EQ(rq[8], 2);   // reading
            rp = Reply(rq, LGReply_Abort, {});
            return true;
        }
        return false;
    };
    Connect();
    EXPECT_EQ(Ask(Obex(0x83, [](TPacketWriter& w) { AppendUnicodeHeader(w, 0x01, u"f"); }))[0], 0x90);
    EXPECT_EQ(Ask(Obex(0xFF, nullptr)), (Bytes{0xA0, 0x00, 0x03}));
    EXPECT_EQ(phone_.requests.back()[2], LGCmd_Abort);
    // No read goes on after it.
    EXPECT_EQ(Ask(Obex(0x83, nullptr)), (Bytes{0xC0, 0x00, 0x03}));
}

}  // namespace
