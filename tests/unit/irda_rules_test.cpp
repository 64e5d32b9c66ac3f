/*
 * Tests for the infrared rules and the command-line infrared helpers. They cover how each OBEX
 * service maps to a route and a connection name, given the integer the phone's IAS returned. They
 * check which IAS answer types yield a usable integer, that the device-list byte format
 * round-trips, and that the parser rejects a record count larger than the bytes present or above
 * sixteen. They also cover picking a stored device by exact name, and parsing and printing a
 * device on the command line.
 */
#include <gtest/gtest.h>

#include "transport/irda_rules.h"

namespace {

// The name depends only on the route and the IAS integer. A Fixed route gives its name whatever
// the value is, even -1. LsapSelFromIas appends the value in decimal, so 3 gives "LSAP-SEL3" and 0
// and 127 are valid too. IrCommFromIas gives "IrDA:IrCOMM" for any usable value. A value of -1
// gives "" for both IAS routes, and the None route gives "" even when the value is usable.
TEST(IrdaServiceNames, EachServiceIsReachedUnderItsNameOrNotAtAll) {
    struct Case {
        TOBEXService service;
        int32_t iasValue;   // what the phone's IAS answered (-1: nothing usable)
        const char* name;   // "" when the service is not reached
        TIrdaServiceRoute route;
    };
    const Case cases[] = {
        {OBEXService_ObjectPush, -1, "OBEX", TIrdaServiceRoute::Fixed},
        {OBEXService_ImagePush, 7, "OBEX", TIrdaServiceRoute::Fixed},
        {OBEXService_NokiaPCCS, -1, "PC Suite Services", TIrdaServiceRoute::Fixed},
        {OBEXService_FolderBrowsing, 3, "LSAP-SEL3", TIrdaServiceRoute::LsapSelFromIas},
        {OBEXService_FolderBrowsing, 0, "LSAP-SEL0", TIrdaServiceRoute::LsapSelFromIas},
        {OBEXService_SiemensDataExchange, 127, "LSAP-SEL127", TIrdaServiceRoute::LsapSelFromIas},
        {OBEXService_IrMC, 12, "LSAP-SEL12", TIrdaServiceRoute::LsapSelFromIas},
        {OBEXService_FolderBrowsing, -1, "", TIrdaServiceRoute::LsapSelFromIas},
        {OBEXService_SharpPCSoftware, 0, "IrDA:IrCOMM", TIrdaServiceRoute::IrCommFromIas},
        {OBEXService_SharpPCSoftware, -1, "", TIrdaServiceRoute::IrCommFromIas},
        {OBEXService_ImagePull, 3, "", TIrdaServiceRoute::None},
        {OBEXService_MessageAccess, 3, "", TIrdaServiceRoute::None},
        {OBEXService_PhonebookAccess, 3, "", TIrdaServiceRoute::None},
        {OBEXService_SyncML, 3, "", TIrdaServiceRoute::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.service) + " with IAS " + std::to_string(c.iasValue));
        const TIrdaServiceChoice choice = IrdaServiceChoice(c.service);
        EXPECT_EQ(choice.route, c.route);
        EXPECT_EQ(IrdaServiceName(choice, c.iasValue), c.name);
        // Every expected name, the longest being "PC Suite Services", has to fit within
        // kIrdaServiceNameMax.
        EXPECT_LE(IrdaServiceName(choice, c.iasValue).size(), kIrdaServiceNameMax);
    }
}

// Only the IAS routes carry a class and attribute to ask the phone; the Fixed route of object push
// leaves them empty.
TEST(IrdaServiceNames, TheIasQuestionsAreTheOBEXSelectorAndTheIrCOMMParameters) {
    const TIrdaServiceChoice browsing = IrdaServiceChoice(OBEXService_FolderBrowsing);
    EXPECT_EQ(browsing.iasClass, "OBEX");
    EXPECT_EQ(browsing.iasAttribute, "IrDA:TinyTP:LsapSel");
    const TIrdaServiceChoice sharp = IrdaServiceChoice(OBEXService_SharpPCSoftware);
    EXPECT_EQ(sharp.iasClass, "IrDA:IrCOMM");
    EXPECT_EQ(sharp.iasAttribute, "Parameters");
    // Object push never asks the phone.
    EXPECT_TRUE(IrdaServiceChoice(OBEXService_ObjectPush).iasClass.empty());
}

// Any type other than the integer type yields -1, even when the value field holds data. This
// includes the unknown type 0x7F. An integer answer of -1 also comes back as -1, so it cannot be
// told apart from no answer.
TEST(IrdaIasAnswer, OnlyAnIntegerAnswerGivesItsValue) {
    struct Case {
        uint32_t type;
        int32_t value;
        int32_t expected;
    };
    const Case cases[] = {
        {IrdaIasType_Integer, 3, 3},
        {IrdaIasType_Integer, 0, 0},
        {IrdaIasType_Integer, -1, -1},
        {IrdaIasType_OctetSequence, 0x0203, -1},   // the length and bytes read as a number
        {IrdaIasType_UserString, 0x414243, -1},
        {IrdaIasType_Missing, 5, -1},
        {IrdaIasType_NoClass, 5, -1},
        {0x7F, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        EXPECT_EQ(IrdaIasIntegerValue(c.type, c.value), c.expected);
    }
}

// Three records produce a 468-byte buffer that starts with the count. The record ids are stored
// low byte first, so 0x1A2B3C4D begins with 0x4D at byte 4. Every field must come back unchanged,
// including a 22-character name and a charset of 0xFF.
TEST(IrdaDeviceList, ReadsTheRecordsAndRoundTrips) {
    std::vector<TIrdaDevice> devices(3);
    devices[0] = {0x1A2B3C4D, "Nokia 6230", 0x91, 0x04, 0};
    devices[1] = {0x00000001, "SH902i", 0x82, 0x01, 0xFF};
    devices[2] = {0xFFFFFFFF, "ABCDEFGHIJKLMNOPQRSTUV", 0x04, 0x00, 0};   // 22 characters, no zero
    const std::vector<uint8_t> buffer = FormatIrdaDeviceList(devices);
    ASSERT_EQ(buffer.size(), 468u);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[4], 0x4D);   // the id as the system stores it
    const std::vector<TIrdaDevice> read = ParseIrdaDeviceList(buffer.data(), buffer.size());
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].deviceId, devices[i].deviceId);
        EXPECT_EQ(read[i].name, devices[i].name);
        EXPECT_EQ(read[i].hint1, devices[i].hint1);
        EXPECT_EQ(read[i].hint2, devices[i].hint2);
        EXPECT_EQ(read[i].charset, devices[i].charset);
    }
}

// Twenty records are formatted once. Each case then cuts the buffer to a given size and overwrites
// the count. The parser must trust neither a count above sixteen nor records beyond the bytes
// present. With 2.5 records' worth of bytes it keeps only the 2 whole records.
TEST(IrdaDeviceList, ACountBeyondTheBytesOrSixteenIsNotBelieved) {
    std::vector<TIrdaDevice> many(20);
    for (size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<uint32_t>(i + 1), "P" + std::to_string(i), 0, 0, 0};
    std::vector<uint8_t> full = FormatIrdaDeviceList(many);
    struct Case {
        const char* what;
        uint32_t count;
        size_t size;
        size_t expected;
    };
    const Case cases[] = {
        {"sixteen records", 16, full.size(), 16},
        {"a count of 200", 200, full.size(), 16},
        {"a count of 4 billion", 0xFFFFFFFF, full.size(), 16},
        {"two and a half records present", 5, 4 + 2 * kIrdaDeviceRecordBytes + 14, 2},
        {"only the count", 3, 4, 0},
        {"not even the count", 3, 3, 0},
        {"no device", 0, full.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(c.size, full.size())));
        // This writes the count low byte first into whichever of the first four bytes survived the
        // cut. A 3-byte buffer therefore gets only three count bytes.
        for (size_t b = 0; b < 4 && b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(c.count >> (8 * b));
        // A copy of exactly the given size, so a read past it is seen by the sanitizer.
        std::vector<uint8_t> exact(bytes);
        // An empty copy is passed as nullptr with size 0, so the parser must handle a null buffer
        // when the size is zero.
        const auto read = ParseIrdaDeviceList(exact.empty() ? nullptr : exact.data(), exact.size());
        ASSERT_EQ(read.size(), c.expected);
        // The records were formatted with ids 1, 2, 3 and so on, so each one read must keep its
        // position.
        for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].deviceId, i + 1);
    }
}

// The match is exact and case-sensitive, and the result is an index into the discovered list.
// "Nokia 6230" picks index 0 and not the longer "Nokia 6230i". "nokia 6230", an empty name, an
// unknown name and an empty list each give -1.
TEST(IrdaAutoConnect, PicksTheDiscoveredDeviceNamedLikeTheStoredOne) {
    const std::vector<TIrdaDevice> discovered = {
        {0x11, "Nokia 6230", 0, 0, 0}, {0x22, "SH902i", 0, 0, 0}, {0x33, "Nokia 6230i", 0, 0, 0}};
    struct Case {
        const char* stored;
        int expected;
    };
    const Case cases[] = {{"SH902i", 1}, {"Nokia 6230", 0}, {"Nokia 6230i", 2}, {"nokia 6230", -1}, {"", -1}, {"W810i", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(IrdaDeviceForAutoConnect(discovered, c.stored), c.expected);
    }
    EXPECT_EQ(IrdaDeviceForAutoConnect({}, "SH902i"), -1);
}

}  // namespace

// vantrel-cli's infrared device selector and its irdevices line.
#include "cli/cli_irda.h"

namespace {

// An id needs "0x" or "0X" followed by one to eight hex digits. "0x" alone, nine digits, a non-hex
// digit, or hex with no prefix are not ids.
TEST(IrdaCli, ADeviceIsChosenByItsIdOrElseByName) {
    struct Case {
        const char* text;
        bool isId;
        uint32_t id;
    };
    const Case cases[] = {
        {"0x1a2b3c4d", true, 0x1A2B3C4D}, {"0X00C0FFEE", true, 0x00C0FFEE}, {"0x7", true, 7},
        {"0x", false, 0},   {"0x1a2b3c4d5", false, 0}, {"0xg1", false, 0},
        {"Nokia 6230", false, 0}, {"1a2b3c4d", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t id = 0;
        EXPECT_EQ(ParseIrdaDeviceId(c.text, id), c.isId);
        // The id is compared only when the text was accepted; a rejected text makes no promise
        // about id.
        if (c.isId) {
            EXPECT_EQ(id, c.id);
        }
    }
}

// A line holds the id as eight lowercase hex digits, then hint1 and hint2 as two hex digits each
// (0x91 and 0x04 give "9104"), then the name, all separated by tabs. A tab, newline or 0x7F in the
// name becomes a space, so a name cannot break the columns or the line.
TEST(IrdaCli, EachDeviceIsOneTabSeparatedLine) {
    EXPECT_EQ(FormatIrdaDeviceLine({0x1A2B3C4D, "Nokia 6230", 0x91, 0x04, 0}), "1a2b3c4d\t9104\tNokia 6230");
    EXPECT_EQ(FormatIrdaDeviceLine({7, std::string("a\tb\nc\x7f", 6), 0, 0, 0}), "00000007\t0000\ta b c ");
}

}  // namespace
