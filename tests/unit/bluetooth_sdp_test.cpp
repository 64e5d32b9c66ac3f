// Service records as phones send them, read into the service list; and the OBEX
// channel chosen from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_channel.h"
#include "bluetooth/bluetooth_names.h"
#include "bluetooth/sdp_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Data elements written out by hand, so the reader is not checked against the writer.
Bytes Cat(std::initializer_list<Bytes> parts) {
    // Joins the parts in order without adding any header.
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Writes an SDP sequence header. 0x35 is type 6 with a one-byte length, used for bodies of up to
// 255 bytes; longer bodies get 0x36 and a two-byte big-endian length.
Bytes Seq(std::initializer_list<Bytes> parts) {
    const Bytes body = Cat(parts);
    Bytes out;
    if (body.size() <= 0xFF) out = {0x35, static_cast<uint8_t>(body.size())};
    else out = {0x36, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// Unsigned integers of one, two and four bytes use the headers 0x08, 0x09 and 0x0A, with values
// written big-endian.
Bytes U8(uint8_t v) { return {0x08, v}; }
Bytes U16(uint16_t v) { return {0x09, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes U32(uint32_t v) {
    return {0x0A, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// 16-bit and 32-bit UUIDs use the headers 0x19 and 0x1A.
Bytes Uuid16(uint16_t v) { return {0x19, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Uuid32(uint32_t v) {
    return {0x1A, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// Header 0x1C marks a 16-byte, 128-bit UUID; ClassGuidsKeepTheirFullValue shows the GUID text the
// reader must produce from it.
Bytes NokiaPcSuiteUuid() {
    return {0x1C, 0x00, 0x00, 0x50, 0x05, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x02, 0xEE, 0x00, 0x00, 0x01};
}
// Text uses 0x25 with a one-byte length for up to 255 bytes and 0x26 with a two-byte length beyond
// that. The bytes are copied unchanged, so an embedded NUL stays.
Bytes Text(const std::string& s) {
    Bytes out;
    if (s.size() <= 0xFF) out = {0x25, static_cast<uint8_t>(s.size())};
    else out = {0x26, static_cast<uint8_t>(s.size() >> 8), static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}
// An attribute ID is written as an ordinary 16-bit integer element, so the reader has to tell IDs
// from values by position alone.
Bytes Attr(uint16_t id, const Bytes& value) { return Cat({U16(id), value}); }
// Attribute 0x0000 holds the record handle as a 32-bit value, and the cases show that a new record
// starts at each handle.
Bytes Handle(uint32_t h) { return Attr(0x0000, U32(h)); }
Bytes RfcommProtocols(uint8_t channel) {
    // Attribute 0x0004 lists L2CAP (UUID 0x0100), then RFCOMM (0x0003) with the channel, then OBEX
    // (0x0008); together these set the three bits of kObexProtocols.
    return Attr(0x0004, Seq({Seq({Uuid16(0x0100)}), Seq({Uuid16(0x0003), U8(channel)}), Seq({Uuid16(0x0008)})}));
}
// A typical OBEX record: handle, class, L2CAP/RFCOMM/OBEX, profile, name.
Bytes ObexRecord(uint32_t handle, uint16_t serviceClass, uint8_t channel, const std::string& name) {
    // Attribute 0x0001 lists the class, 0x0009 pairs the profile with version 0x0100, and 0x0100
    // holds the name.
    return Seq({Handle(handle), Attr(0x0001, Seq({Uuid16(serviceClass)})), RfcommProtocols(channel),
                Attr(0x0009, Seq({Seq({Uuid16(serviceClass), U16(0x0100)})})), Attr(0x0100, Text(name))});
}

struct TExpectedRecord {
    uint32_t serviceClass;   // Data1 of the class GUID (0: none)
    int channel;
    std::u16string name;
    uint32_t protocols;
    // Defaults of 0 match records that have no PSM or no profile list.
    uint16_t psm = 0;
    uint32_t profile = 0;
};

struct SdpCase {
    const char* what;
    Bytes blob;
    std::vector<TExpectedRecord> records;
};

// The L2CAP, RFCOMM and OBEX bits, as ServiceRowTexts names them.
constexpr uint32_t kObexProtocols = (1u << 0) | (1u << 3) | (1u << 8);

std::vector<SdpCase> Cases() {
    std::vector<SdpCase> cases;
    // Only ObexRecord adds a profile list, so only cases built from it expect a profile.
    cases.push_back({"Nokia file transfer, one attribute list", ObexRecord(0x10005, 0x1106, 10, "OBEX File Transfer"),
                     {{0x1106, 10, u"OBEX File Transfer", kObexProtocols, 0, 0x1106}}});
    // Sony Ericsson counts the name's NUL in the text length.
    cases.push_back({"Sony Ericsson push, NUL inside the name",
                     Seq({Handle(0x10001), Attr(0x0001, Seq({Uuid16(0x1105)})), RfcommProtocols(6),
                          Attr(0x0100, Text(std::string("OBEX Object Push\0", 17)))}),
                     {{0x1105, 6, u"OBEX Object Push", kObexProtocols}}});
    // Data1 of the 128-bit class is 0x00005005; the full value is checked in
    // ClassGuidsKeepTheirFullValue.
    cases.push_back({"Nokia PC suite, 128-bit class",
                     Seq({Handle(0x10010), Attr(0x0001, Seq({NokiaPcSuiteUuid()})), RfcommProtocols(11),
                          Attr(0x0100, Text("Nokia OBEX PC Suite Services"))}),
                     {{0x00005005, 11, u"Nokia OBEX PC Suite Services", kObexProtocols}}});
    // A search-attribute answer: a sequence of attribute lists, each starting at its handle.
    cases.push_back({"Siemens, two attribute lists",
                     Seq({ObexRecord(0x10000, 0x1106, 7, "OBEX File Transfer"),
                          ObexRecord(0x10001, 0x1105, 6, "OBEX Object Push")}),
                     {{0x1106, 7, u"OBEX File Transfer", kObexProtocols, 0, 0x1106},
                      {0x1105, 6, u"OBEX Object Push", kObexProtocols, 0, 0x1105}}});
    // The name, class and protocols before the first handle belong to no record. The record opened
    // by the handle has no name of its own, so its name is empty.
    cases.push_back({"data before the first handle is dropped",
                     Seq({Attr(0x0100, Text("stray")), Attr(0x0001, Seq({Uuid16(0x1101)})), RfcommProtocols(3),
                          Handle(0x10002), Attr(0x0001, Seq({Uuid16(0x1106)})), RfcommProtocols(4)}),
                     {{0x1106, 4, u"", kObexProtocols}}});
    // Without a handle, the class, channel and name are all dropped.
    cases.push_back({"no handle at all gives no record",
                     Seq({Attr(0x0001, Seq({Uuid16(0x1106)})), RfcommProtocols(9), Attr(0x0100, Text("x"))}),
                     {}});
    // A 16-bit value 0 that is an attribute's value, not its ID, opens nothing.
    cases.push_back({"a feature bitmap of 0",
                     Seq({Handle(0x10003), Attr(0x0001, Seq({Uuid16(0x1106)})), Attr(0x0317, U16(0)),
                          Attr(0x0200, U16(0)), RfcommProtocols(12), Attr(0x0100, Text("OBEX File Transfer"))}),
                     {{0x1106, 12, u"OBEX File Transfer", kObexProtocols}}});
    // A 16-bit value after the L2CAP UUID is read as the PSM. This record has no class, so its
    // class is 0.
    cases.push_back({"L2CAP PSM 3 and RFCOMM 7",
                     Seq({Handle(0x10004),
                          Attr(0x0004, Seq({Seq({Uuid16(0x0100), U16(3)}), Seq({Uuid16(0x0003), U8(7)})}))}),
                     {{0, 7, u"", (1u << 0) | (1u << 3), 3}}});
    // Attribute pairs without an outer sequence are read as well, and a 32-bit class UUID gives
    // the same Data1 as a 16-bit one.
    cases.push_back({"bare pairs without a surrounding sequence",
                     Cat({Handle(0x10005), Attr(0x0001, Seq({Uuid32(0x1104)})), RfcommProtocols(14),
                          Attr(0x0100, Text("IRMC"))}),
                     {{0x1104, 14, u"IRMC", kObexProtocols}}});
    // Of two classes the first is kept, and of two profiles the last; the name's UTF-8 bytes come
    // back as UTF-16.
    cases.push_back({"first class wins, last profile wins, UTF-8 name",
                     Seq({Handle(0x10006), Attr(0x0001, Seq({Uuid16(0x1106), Uuid16(0x1105)})),
                          Attr(0x0009, Seq({Seq({Uuid16(0x1104), U16(0x0100)}), Seq({Uuid16(0x1106), U16(0x0102)})})),
                          RfcommProtocols(2), Attr(0x0100, Text("Datei\xC3\xBC" "bertragung"))}),
                     {{0x1106, 2, u"Datei\u00FCbertragung", kObexProtocols, 0, 0x1106}}});
    {
        // 40 records: only 32 fit the list.
        std::vector<Bytes> lists;
        // Seq takes only a brace list, so the outer sequence with a 16-bit length around the 40
        // records is written by hand.
        Bytes all;
        for (int i = 0; i < 40; ++i) {
            const Bytes record = ObexRecord(0x10000u + static_cast<uint32_t>(i), 0x1106, static_cast<uint8_t>(i + 1), "r");
            all.insert(all.end(), record.begin(), record.end());
        }
        Bytes outer = {0x36, static_cast<uint8_t>(all.size() >> 8), static_cast<uint8_t>(all.size())};
        outer.insert(outer.end(), all.begin(), all.end());
        std::vector<TExpectedRecord> expected;
        // The list holds 32 services, so records 33 to 40 are dropped and the first 32 keep
        // channels 1 to 32.
        for (int i = 0; i < 32; ++i) expected.push_back({0x1106, i + 1, u"r", kObexProtocols, 0, 0x1106});
        cases.push_back({"more than 32 records", outer, expected});
    }
    {
        // 200 sequences inside each other in the protocol list: read without
        // running the stack out; the record stays.
        Bytes nested = Seq({Uuid16(0x0003), U8(5)});
        // Wrapping 200 times puts the RFCOMM pair 200 sequences deep. The expectation shows that
        // no channel or protocol bits are taken from it, while the name after it is still read.
        for (int i = 0; i < 200; ++i) nested = Seq({nested});
        cases.push_back({"deeply nested sequences",
                         Seq({Handle(0x10007), Attr(0x0001, Seq({Uuid16(0x1106)})), Attr(0x0004, nested),
                              Attr(0x0100, Text("after"))}),
                         {{0x1106, 0, u"after", 0}}});
    }
    {
        // The answer ends inside the name: the record and its channel stay.
        Bytes record = ObexRecord(0x10008, 0x1106, 8, "OBEX File Transfer");
        // Cutting five bytes ends the data inside the name text. The handle, class, protocols and
        // profile come before it and survive, while the name is lost.
        record.resize(record.size() - 5);
        std::vector<TExpectedRecord> expected = {{0x1106, 8, u"", kObexProtocols, 0, 0x1106}};
        cases.push_back({"truncated inside the name", record, expected});
        // A sequence whose length claims more than the whole input.
        Bytes claim = Seq({Handle(0x10009), Attr(0x0001, Seq({Uuid16(0x1105)})), RfcommProtocols(4)});
        // Byte 1 is the outer sequence's one-byte length. 0xF0 claims 240 bytes, more than
        // actually follow, yet the record is still read from what is there.
        claim[1] = 0xF0;
        cases.push_back({"sequence longer than the input", claim, {{0x1105, 4, u"", kObexProtocols}}});
        // After a complete sequence, 0x36 with only one of its two length bytes ends the data
        // inside a header. The first record, which has no class, is kept.
        Bytes cutHeader = Cat({Seq({Handle(0x1000A), RfcommProtocols(3)}), Bytes{0x36, 0x01}});
        cases.push_back({"input ends inside a header", cutHeader, {{0, 3, u"", kObexProtocols}}});
    }
    cases.push_back({"an unknown element type ends the level",
                     Seq({Handle(0x1000B), RfcommProtocols(9), Bytes{0xF8, 0x00}, Attr(0x0100, Text("never"))}),
                     {{0, 9, u"", kObexProtocols}}});
    // Names of 256 and 300 bytes take the two-byte text header, and both are cut to 255 units.
    cases.push_back({"names of 256 and more units keep 255",
                     Seq({ObexRecord(1, 0x1106, 1, std::string(256, 'a')), ObexRecord(2, 0x1106, 2, std::string(300, 'b'))}),
                     {{0x1106, 1, std::u16string(255, u'a'), kObexProtocols, 0, 0x1106},
                      {0x1106, 2, std::u16string(255, u'b'), kObexProtocols, 0, 0x1106}}});
    cases.push_back({"empty input", {}, {}});
    return cases;
}

TEST(SdpRecord, ReadsRecordsFromATableOfBlobs) {
    // Each case gets a fresh, cleared list, and the count returned must equal both the number of
    // expected records and the list's Count.
    for (const SdpCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        auto services = std::make_unique<TBluetoothServiceList>();
        ClearServiceList(*services);
        const int added = ParseSdpRecord(c.blob.data(), c.blob.size(), *services);
        ASSERT_EQ(added, static_cast<int>(c.records.size()));
        ASSERT_EQ(services->Count, added);
        for (size_t i = 0; i < c.records.size(); ++i) {
            const TBluetoothServiceInfo& got = services->Services[i];
            const TExpectedRecord& want = c.records[i];
            SCOPED_TRACE(i);
            // Copies: the packed fields cannot be bound to references.
            const uint32_t serviceClass = got.ServiceClassUUID.Data1, protocols = got.Protocols;
            const uint32_t profile = got.ProfileUUID.Data1;
            const int channel = got.RfcommChannel, psm = got.L2CapPsm;
            EXPECT_EQ(serviceClass, want.serviceClass);
            EXPECT_EQ(channel, want.channel);
            EXPECT_EQ(ServiceNameOf(got), want.name);
            EXPECT_EQ(protocols, want.protocols);
            EXPECT_EQ(psm, want.psm);
            EXPECT_EQ(profile, want.profile);
            // The last unit must be a terminator even when the name was cut to fit.
            const char16_t lastUnit = got.Name[kBluetoothServiceNameUnits - 1];
            EXPECT_EQ(lastUnit, u'\0');
        }
    }
}

TEST(SdpRecord, ClassGuidsKeepTheirFullValue) {
    // The table test compares only Data1; here the whole 128-bit class must survive.
    const Bytes blob = Seq({Handle(1), Attr(0x0001, Seq({NokiaPcSuiteUuid()}))});
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    ASSERT_EQ(ParseSdpRecord(blob.data(), blob.size(), *services), 1);
    EXPECT_EQ(GuidText(ToGuid(services->Services[0].ServiceClassUUID)), "{00005005-0000-1000-8000-0002EE000001}");
}

TEST(SdpRecord, AppendsAnswerByAnswerUpToThirtyTwo) {
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    const Bytes three = Seq({ObexRecord(1, 0x1105, 1, "a"), ObexRecord(2, 0x1106, 2, "b"), ObexRecord(3, 0x1104, 3, "c")});
    // A Count of 30 leaves room for two of the three records, so the parser adds two and returns
    // 2.
    services->Count = 30;
    EXPECT_EQ(ParseSdpRecord(three.data(), three.size(), *services), 2);
    EXPECT_EQ(services->Count, 32);
    // Slot 31 holds the second record, whose channel is 2.
    EXPECT_EQ(int{services->Services[31].RfcommChannel}, 2);
    // A full list takes nothing more.
    EXPECT_EQ(ParseSdpRecord(three.data(), three.size(), *services), 0);
    EXPECT_EQ(services->Count, 32);
    // A count that is no count (a list not cleared) starts the list afresh.
    for (int32_t count : {-1, 33, 1000}) {
        // Counts of -1, 33 and 1000 lie outside 0 to 32, so the list is restarted and holds only
        // the three new records.
        services->Count = count;
        EXPECT_EQ(ParseSdpRecord(three.data(), three.size(), *services), 3);
        EXPECT_EQ(services->Count, 3);
    }
    // Null data with a non-zero size adds nothing.
    EXPECT_EQ(ParseSdpRecord(nullptr, 100, *services), 0);
}

TEST(SdpRecord, TheWriterMakesRecordsTheReaderReadsBack) {
    TSdpServiceDescription pcSuite;
    ASSERT_TRUE(ParseGuidOrShortUuid("00005005-0000-1000-8000-0002EE000001", pcSuite.serviceClass));
    pcSuite.name = "Nokia OBEX PC Suite Services";
    pcSuite.rfcommChannel = 15;
    TSdpServiceDescription ftp;
    ftp.serviceClass = BluetoothBaseGuid(0x1106);
    ftp.profile = BluetoothBaseGuid(0x1106);
    ftp.name = std::string(400, 'n');
    ftp.rfcommChannel = 10;
    ftp.l2capPsm = 0x1001;
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    for (const auto* d : {&pcSuite, &ftp}) {
        // Each description is written by BuildSdpRecord and must read back as exactly one record.
        const Bytes blob = BuildSdpRecord(*d);
        ASSERT_EQ(ParseSdpRecord(blob.data(), blob.size(), *services), 1);
    }
    ASSERT_EQ(services->Count, 2);
    EXPECT_TRUE(SameGuid(ToGuid(services->Services[0].ServiceClassUUID), pcSuite.serviceClass));
    EXPECT_EQ(int{services->Services[0].RfcommChannel}, 15);
    EXPECT_EQ(ServiceNameOf(services->Services[0]), u"Nokia OBEX PC Suite Services");
    EXPECT_EQ(int{services->Services[1].RfcommChannel}, 10);
    EXPECT_EQ(int{services->Services[1].L2CapPsm}, 0x1001);
    EXPECT_EQ(uint32_t{services->Services[1].ProfileUUID.Data1}, 0x1106u);
    // The 400-byte name is cut to 255 units when read, while the PSM 0x1001 and profile 0x1106
    // come back as written.
    EXPECT_EQ(ServiceNameOf(services->Services[1]).size(), 255u);
}

TEST(ObexChannel, ANameMatchWinsOverAnEarlierClassMatch) {
    auto services = std::make_unique<TBluetoothServiceList>();
    ClearServiceList(*services);
    // Record 1 has class 0x1106 at channel 5 and a different name. Record 2 is named OBEX File
    // Transfer but has class 0x1105, at channel 9.
    const Bytes blob = Seq({ObexRecord(1, 0x1106, 5, "Nokia Ftp"), ObexRecord(2, 0x1105, 9, "OBEX File Transfer"),
                            ObexRecord(3, 0x112F, 19, ""), ObexRecord(4, 0x1105, 12, "OBEX Object Push")});
    ASSERT_EQ(ParseSdpRecord(blob.data(), blob.size(), *services), 4);
    struct Case { std::u16string name; uint32_t serviceClass; int channel; };
    const Case cases[] = {
        {u"OBEX File Transfer", 0x1106, 9},
        {u"obex FILE transfer", 0x1106, 9},
        {u"", 0x1106, 5},
        {u"Something Else", 0x1106, 5},
        {u"Something Else", 0x1132, BluetoothChannel_NoService},
        {u"", 0x112F, 19},
    };
    // A name match, ignoring case, wins over an earlier class match: "OBEX File Transfer" with
    // class 0x1106 gives 9, not 5. With no name match the first record of the class wins, and with
    // neither the result is BluetoothChannel_NoService.
    for (const Case& c : cases) {
        EXPECT_EQ(FindObexChannel(*services, c.name, BluetoothBaseGuid(c.serviceClass)), c.channel);
    }
    EXPECT_EQ(FindObexChannelForService(*services, OBEXService_FolderBrowsing), 9);
    // 12 comes from the later record named OBEX Object Push, not from the earlier 0x1105 record at
    // channel 9.
    EXPECT_EQ(FindObexChannelForService(*services, OBEXService_ObjectPush), 12);
    // Record 3 has an empty name and class 0x112F, at channel 19.
    EXPECT_EQ(FindObexChannelForService(*services, OBEXService_PhonebookAccess), 19);
    EXPECT_EQ(FindObexChannelForService(*services, OBEXService_MessageAccess), BluetoothChannel_NoService);
    // A negative Count makes the list count as empty.
    services->Count = -5;
    EXPECT_EQ(FindObexChannelForService(*services, OBEXService_FolderBrowsing), BluetoothChannel_NoService);
}

}  // namespace
