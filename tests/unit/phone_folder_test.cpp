// The phone-folder model against a scripted phone: which SETPATHs a path becomes,
// where a failure leaves the phone, the device information's two places, and the
// layout each service gets.
#include <gtest/gtest.h>

#include "obex/phone_folder.h"
#include "test_peer.h"

namespace {

using namespace vtest;

Bytes Name(const std::u16string& name) { return UnicodeHeader(0x01, name); }
// Builds a SETPATH request that descends into one named level: two fixed bytes, the connection id,
// then the Name header. With an empty name it becomes kRoot.
Bytes SetPath(const std::u16string& name) {
    return Packet(0x85, {Hex("02 00"), ConnectionIdHeader(), Name(name)});
}
// The same request with an empty Name. The scripts expect it whenever the model goes back to the
// root, including every way back after a failure.
const Bytes kRoot = SetPath(u"");
// The scripted request for the parent folder. Each ".." in a path costs one of these, and no other
// step sends it.
const Bytes kUp = Hex("85 00 0A 03 00 CB 00 00 00 01");
// The follow-up GET that asks for the next part of a body after a partial reply. Both the transfer
// test and the device-information test script it.
const Bytes kContinuation = Hex("83 00 08 CB 00 00 00 01");
// The not-found reply. Enter and GetDeviceInfo hand its code, 0xC4, straight back to the caller.
const Bytes kNotFound = Hex("C4 00 03");
// A GET by name. Unlike SetPath it has no fixed bytes before its headers.
Bytes GetRequest(const std::u16string& name) { return Packet(0x83, {ConnectionIdHeader(), Name(name)}); }
// Ends a body. With BodyPart("one") sent first and EndOfBody("two") after it, the reader joins
// them in order into "onetwo".
Bytes EndOfBody(const std::string& text) { return ByteSeqHeader(0x49, Ascii(text)); }
Bytes BodyPart(const std::string& text) { return ByteSeqHeader(0x48, Ascii(text)); }

// Copies the stream's raw bytes into a string for comparison, with no decoding.
std::string Text(const TMemoryStream& stream) { return std::string(stream.Data().begin(), stream.Data().end()); }

class PhoneFolderTest : public ::testing::Test {
protected:
    void SetUp() override { rig.Connect(); }
    // Every test must use up its whole script, and any expectations left over are printed. A model
    // that stops early fails here even when all of its own checks passed.
    void TearDown() override { EXPECT_TRUE(peer().Finished()) << "left: " << peer().Remaining(); }
    TScriptedPeer& peer() { return *rig.peer; }
    // Starts below the root with one SETPATH.
    void StartIn(const std::u16string& path) {
        // An empty start means the test stays at the root and nothing is scripted.
        if (path.empty()) return;
        peer().Expect("start", SetPath(path), Success());
        // Moves the client directly, not through the model. The expected results show that the
        // model still reports this start as its path: from "x\\y", Enter("..") ends at "x".
        ASSERT_EQ(0xA0, rig.client.ChangeFolder(path, false));
    }

    TClientRig rig;
    // Declared after rig on purpose, because members are built in order and the folder binds to
    // rig.client.
    TPhoneFolder folder{rig.client};
};

// ---------------------------------------------------------------------------
// Paths that succeed: the SETPATHs sent and the folder the model then shows.

struct TStep {
    // Label printed by the peer when this request is missing or wrong.
    const char* what;
    // The exact bytes expected. The test always answers each step with Success().
    Bytes request;
};

// One success case. The maker is set first, then the start folder is entered. The path goes to
// Enter, the steps must match request for request, and after is the expected Path(), with levels
// joined by backslashes.
struct TEnterCase {
    const char* name;
    const char16_t* maker;
    const char16_t* start;
    const char16_t* path;
    std::vector<TStep> steps;
    const char16_t* after;
};

class PhoneFolderEnter : public PhoneFolderTest, public ::testing::WithParamInterface<TEnterCase> {};

TEST_P(PhoneFolderEnter, SendsTheseSetPathsAndEndsThere) {
    const TEnterCase& c = GetParam();
    folder.SetMaker(c.maker);
    StartIn(c.start);
    // Every step is answered with success, so any extra, missing or reordered SETPATH fails the
    // peer's script.
    for (const TStep& step : c.steps) peer().Expect(step.what, step.request, Success());
    EXPECT_EQ(0xA0, folder.Enter(c.path));
    EXPECT_EQ(std::u16string(c.after), folder.Path());
    // AtRoot must be true exactly when Path() is empty.
    EXPECT_EQ(std::u16string(c.after).empty(), folder.AtRoot());
}

// Example: "a/b/../c" from the root sends a, b, up, c and ends at "a\\c". With the maker string
// set, in either case, consecutive named levels are merged into one SETPATH joined by "\\", while
// root and ".." stay separate requests. So "../../x/y" from "a\\b" sends up, up, then "x\\y".
const TEnterCase kEnterCases[] = {
    {"RelativeLevelByLevel", u"", u"", u"a/b", {{"a", SetPath(u"a")}, {"b", SetPath(u"b")}}, u"a\\b"},
    {"BackslashesSeparateToo", u"", u"x", u"a\\b", {{"a", SetPath(u"a")}, {"b", SetPath(u"b")}}, u"x\\a\\b"},
    {"SlashAloneIsTheRoot", u"", u"x\\y", u"/", {{"root", kRoot}}, u""},
    {"DotDotAloneIsTheParent", u"", u"x\\y", u"..", {{"up", kUp}}, u"x"},
    {"LeadingSlashStartsAtTheRoot", u"", u"old", u"/x/y",
     {{"root", kRoot}, {"x", SetPath(u"x")}, {"y", SetPath(u"y")}}, u"x\\y"},
    {"DotDotInsideGoesUp", u"", u"a\\b", u"../c", {{"up", kUp}, {"c", SetPath(u"c")}}, u"a\\c"},
    {"DotDotBetweenLevels", u"", u"", u"a/b/../c",
     {{"a", SetPath(u"a")}, {"b", SetPath(u"b")}, {"up", kUp}, {"c", SetPath(u"c")}}, u"a\\c"},
    // An empty Name would take the phone to its root: empty elements are never sent.
    {"EmptyAndDotElementsAreSkipped", u"", u"", u"a//./b/", {{"a", SetPath(u"a")}, {"b", SetPath(u"b")}},
     u"a\\b"},
    // Nokia phones take the whole path in one SETPATH, with "\" between levels.
    {"NokiaInOneStep", u"NOKIA", u"", u"a/b", {{"a\\b", SetPath(u"a\\b")}}, u"a\\b"},
    {"NokiaMakerIgnoresCase", u"Nokia", u"", u"E:\\Images\\Camera", {{"whole", SetPath(u"E:\\Images\\Camera")}},
     u"E:\\Images\\Camera"},
    {"NokiaRootAndUpStaySteps", u"NOKIA", u"a\\b", u"../../x/y", {{"up", kUp}, {"up", kUp}, {"x\\y", SetPath(u"x\\y")}},
     u"x\\y"},
    {"NokiaFromTheRoot", u"NOKIA", u"old", u"/x/y", {{"root", kRoot}, {"x\\y", SetPath(u"x\\y")}}, u"x\\y"},
};

// Each instance is named after its name field, so every name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(Paths, PhoneFolderEnter, ::testing::ValuesIn(kEnterCases),
                         [](const ::testing::TestParamInfo<TEnterCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Failures: the phone goes back to the folder it was in, unless the link is gone.

TEST_F(PhoneFolderTest, AMissingLevelTakesThePhoneBackToTheOldFolder) {
    StartIn(u"old");
    // When "b" fails the model does not step back up. It goes to the root and re-enters each level
    // of the old path, here just "old".
    peer()
        .Expect("a", SetPath(u"a"), Success())
        .Expect("b is missing", SetPath(u"b"), kNotFound)
        .Expect("root", kRoot, Success())
        .Expect("re-enter old", SetPath(u"old"), Success());
    // The phone's failure code comes back unchanged, and Path() still reports the old folder.
    EXPECT_EQ(0xC4, folder.Enter(u"a/b"));
    EXPECT_EQ(u"old", folder.Path());
}

TEST_F(PhoneFolderTest, AFailureAfterGoingUpReturnsToTheOldFolder) {
    StartIn(u"a\\b");
    // The path began by going up, yet the way back still rebuilds "a\\b" from the root instead of
    // undoing the steps taken.
    peer()
        .Expect("up", kUp, Success())
        .Expect("x is missing", SetPath(u"x"), kNotFound)
        .Expect("root", kRoot, Success())
        .Expect("a", SetPath(u"a"), Success())
        .Expect("b", SetPath(u"b"), Success());
    EXPECT_EQ(0xC4, folder.Enter(u"../x"));
    EXPECT_EQ(u"a\\b", folder.Path());
}

TEST_F(PhoneFolderTest, AFailureThatMovedNothingSendsNothingMore) {
    folder.SetMaker(u"NOKIA");
    StartIn(u"old");
    // The single request failed before anything moved, so no root or re-entry requests follow.
    // This different failure code is passed through too.
    peer().Expect("refused in one step", SetPath(u"a\\b"), Hex("C3 00 03"));
    EXPECT_EQ(0xC3, folder.Enter(u"a/b"));
    EXPECT_EQ(u"old", folder.Path());
}

TEST_F(PhoneFolderTest, ALostLinkIsNotFollowedByMoreRequests) {
    StartIn(u"old");
    // A short timeout makes the silent step end quickly.
    rig.client.SetTimeout(100);
    // An empty reply means the peer sends nothing back.
    peer().Expect("a", SetPath(u"a"), Success()).Expect("silence", SetPath(u"b"), {});
    // The result is 0, and TearDown confirms that no recovery requests followed the lost link.
    EXPECT_EQ(0, folder.Enter(u"a/b"));
}

TEST_F(PhoneFolderTest, FromTheRootEntersLevelByLevel) {
    StartIn(u"old");
    peer()
        .Expect("root", kRoot, Success())
        .Expect("Images", SetPath(u"Images"), Success())
        .Expect("Camera", SetPath(u"Camera"), Success());
    // Even from "old", the root is requested first, then each level in turn.
    EXPECT_EQ(0xA0, folder.EnterFromRoot(u"Images/Camera"));
    EXPECT_EQ(u"Images\\Camera", folder.Path());
}

TEST_F(PhoneFolderTest, FromTheRootReturnsToTheOldFolderOnAFailure) {
    StartIn(u"old");
    peer()
        .Expect("root", kRoot, Success())
        .Expect("telecom", SetPath(u"telecom"), Success())
        .Expect("msg is missing", SetPath(u"msg"), kNotFound)
        .Expect("root", kRoot, Success())   // the client's own way back to where the path began
        .Expect("old", SetPath(u"old"), Success());
    // Walking stops at the first missing level, so "outbox" is never requested.
    EXPECT_EQ(0xC4, folder.EnterFromRoot(u"telecom/msg/outbox"));
    EXPECT_EQ(u"old", folder.Path());
}

// The phone pane may be asked to walk while the worker runs a transfer: every
// step is refused at once and nothing is sent in the middle of the transfer.
TEST_F(PhoneFolderTest, EveryStepIsRefusedWhileATransferRuns) {
    // Filled on the first progress call only. The guard turns later calls into no-ops, so each
    // folder operation is tried exactly once.
    std::vector<OBEXResult> during;
    const TOBEXProgressCallback progress = [&](int64_t, int64_t, int32_t, uint8_t) {
        if (!during.empty()) return ProgressVerdict_Continue;
        TMemoryStream text;
        during = {folder.Enter(u"a/b"), folder.EnterFromRoot(u"a"), folder.Parent(), folder.Root(),
                  folder.GetDeviceInfo(text)};
        return ProgressVerdict_Continue;
    };
    peer()
        .Expect("first part", GetRequest(u"big.bin"), Packet(0x90, {BodyPart("one")}))
        .Expect("last part", kContinuation, Packet(0xA0, {EndOfBody("two")}));
    TMemoryStream object;
    // The transfer runs on the client directly, and the five folder calls happen inside its
    // progress callback.
    ASSERT_EQ(0xA0, rig.client.GetObject(u"big.bin", object, progress, nullptr));
    EXPECT_EQ("onetwo", Text(object));
    // All five return Busy. The script holds only the two transfer requests, so none of them
    // reached the phone.
    EXPECT_EQ(std::vector<OBEXResult>(5, OBEXResult_Busy), during);
    // Refused calls leave the model's path unchanged.
    EXPECT_TRUE(folder.AtRoot());
}

TEST_F(PhoneFolderTest, AnEmptyPathIsRefusedWithoutARequest) {
    // Nothing is scripted, so any request at all would fail the script in TearDown.
    EXPECT_EQ(OBEXResult_InvalidName, folder.Enter(u""));
}

// ---------------------------------------------------------------------------
// Device information: telecom/devinfo.txt from the root, else devinfo.txt in telecom.

TEST_F(PhoneFolderTest, DeviceInfoFromTheRootInOneGet) {
    // At the root, one GET of the full relative name is enough and no SETPATH is sent.
    peer().Expect("from the root", GetRequest(u"telecom/devinfo.txt"),
                  Packet(0xA0, {EndOfBody("MANU:Vantrel\r\n")}));
    TMemoryStream text;
    EXPECT_EQ(0xA0, folder.GetDeviceInfo(text));
    EXPECT_EQ("MANU:Vantrel\r\n", Text(text));
    EXPECT_TRUE(folder.AtRoot());
}

TEST_F(PhoneFolderTest, DeviceInfoInsideTelecomThenBackToTheOldFolder) {
    StartIn(u"a\\b");
    // Not at the root, so the model first goes there to try the full name.
    peer()
        .Expect("root", kRoot, Success())
        // A first try that breaks off after one part leaves nothing in the text.
        .Expect("from the root", GetRequest(u"telecom/devinfo.txt"), Packet(0x90, {BodyPart("junk")}))
        .Expect("next part", kContinuation, kNotFound)
        .Expect("telecom", SetPath(u"telecom"), Success())
        .Expect("inside", GetRequest(u"devinfo.txt"), Packet(0xA0, {EndOfBody("MOD:X1\r\n")}))
        .Expect("root", kRoot, Success())
        .Expect("a", SetPath(u"a"), Success())
        .Expect("b", SetPath(u"b"), Success());
    TMemoryStream text;
    EXPECT_EQ(0xA0, folder.GetDeviceInfo(text));
    EXPECT_EQ("MOD:X1\r\n", Text(text));
    EXPECT_EQ(u"a\\b", folder.Path());
}

TEST_F(PhoneFolderTest, DeviceInfoMissingInBothPlacesStillReturns) {
    StartIn(u"old");
    peer()
        .Expect("root", kRoot, Success())
        .Expect("from the root", GetRequest(u"telecom/devinfo.txt"), kNotFound)
        .Expect("no telecom", SetPath(u"telecom"), kNotFound)
        .Expect("old, from the root it is still at", SetPath(u"old"), Success());
    TMemoryStream text;
    // The last failure's code comes back, and the model still restores the old folder.
    EXPECT_EQ(0xC4, folder.GetDeviceInfo(text));
    EXPECT_EQ(u"old", folder.Path());
}

// ---------------------------------------------------------------------------
// Listings

TEST_F(PhoneFolderTest, ListKeepsTheRecordsOfTheCurrentFolder) {
    StartIn(u"a");
    const std::string listing = "<folder-listing version=\"1.0\"><parent-folder/>"
                                "<folder name=\"sub\"/><file name=\"x.txt\" size=\"3\"/></folder-listing>";
    // Matches any GET, checked by its first byte, so the listing request's headers are not pinned
    // down here.
    peer().ExpectIf("listing", [](const Bytes& request) { return request[0] == 0x83; },
                    Packet(0xA0, {EndOfBody(listing)}));
    ASSERT_EQ(0xA0, folder.List());
    // The parent-folder marker counts as a record. The three items are parent, "sub" and "x.txt",
    // in document order.
    ASSERT_EQ(3u, folder.Items().size());
    EXPECT_EQ(fikParentFolder, folder.Items()[0].Kind);
    EXPECT_EQ(u"x.txt", folder.Items()[2].Name);
    EXPECT_EQ(TPhoneFolderLayout::Files, folder.Layout());
}

TEST_F(PhoneFolderTest, PhonebookFoldersAreMadeUpWithoutARequest) {
    // The service is switched on the client, and the model's listing follows it.
    rig.client.SetService(OBEXService_PhonebookAccess);
    // Nothing is scripted, so the phonebook folders are built locally, with "telecom" first.
    ASSERT_EQ(0xA0, folder.List());
    ASSERT_FALSE(folder.Items().empty());
    EXPECT_EQ(u"telecom", folder.Items()[0].Name);
    EXPECT_EQ(TPhoneFolderLayout::Phonebook, folder.Layout());
}

// ---------------------------------------------------------------------------
// What each service shows

TEST(PhoneFolderService, LayoutFoldersAndCommandsPerService) {
    // Per service, the case gives the expected layout, the number of preset folders, and the four
    // command flags.
    struct Case {
        TOBEXService service;
        TPhoneFolderLayout layout;
        size_t folders;
        bool refresh, rootAndParent, changeAndCreate, pushMessage;
    } cases[] = {
        {OBEXService_ObjectPush, TPhoneFolderLayout::Files, 0, false, false, false, false},
        {OBEXService_FolderBrowsing, TPhoneFolderLayout::Files, 0, true, true, true, false},
        {OBEXService_NokiaPCCS, TPhoneFolderLayout::Files, 0, true, true, true, false},
        {OBEXService_SiemensDataExchange, TPhoneFolderLayout::Files, 0, true, true, true, false},
        {OBEXService_SharpPCSoftware, TPhoneFolderLayout::Files, 0, true, true, true, false},
        {OBEXService_ImagePush, TPhoneFolderLayout::Files, 0, false, false, false, false},
        {OBEXService_ImagePull, TPhoneFolderLayout::Files, 0, true, false, false, false},
        {OBEXService_IrMC, TPhoneFolderLayout::Files, 0, false, false, false, false},
        {OBEXService_MessageAccess, TPhoneFolderLayout::Messages, 6, true, true, false, true},
        {OBEXService_PhonebookAccess, TPhoneFolderLayout::Phonebook, 10, true, true, false, false},
        {OBEXService_SyncML, TPhoneFolderLayout::Files, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Shows the service's number in any failure from this iteration.
        SCOPED_TRACE(int(c.service));
        EXPECT_EQ(c.layout, PhoneFolderLayoutFor(c.service));
        EXPECT_EQ(c.folders, ServiceFoldersFor(c.service).size());
        const TFolderCommands commands = FolderCommandsFor(c.service);
        EXPECT_EQ(c.refresh, commands.Refresh);
        EXPECT_EQ(c.rootAndParent, commands.RootAndParent);
        EXPECT_EQ(c.changeAndCreate, commands.ChangeAndCreate);
        EXPECT_EQ(c.pushMessage, commands.PushMessage);
    }
    // Spot checks: index 2 of the six message folders, and the last of the ten phonebook folders.
    const std::vector<TServiceFolder> messages = ServiceFoldersFor(OBEXService_MessageAccess);
    EXPECT_EQ(u"telecom/msg/outbox", messages[2].Path);
    EXPECT_EQ(u"Outbox", messages[2].Caption);
    const std::vector<TServiceFolder> phonebook = ServiceFoldersFor(OBEXService_PhonebookAccess);
    EXPECT_EQ(u"SIM1/telecom/cch", phonebook[9].Path);
    EXPECT_EQ(u"SIM1 Combined call history", phonebook[9].Caption);
}

TEST(PhoneFolderService, TheMakerComesFromTheCapabilityObject) {
    struct Case {
        const char* text;
        const char16_t* maker;
    } cases[] = {
        {"<?xml version=\"1.0\"?><Capability><General><Manufacturer> NOKIA </Manufacturer>"
         "<Model>6230</Model></General></Capability>",
         u"NOKIA"},
        {"<capability><general><manufacturer>Sony Ericsson</manufacturer></general></capability>",
         u"Sony Ericsson"},
        {"<Capability><Service><Manufacturer>NOKIA</Manufacturer></Service></Capability>", u""},
        {"<Capability><General>", u""},
        {"", u""},
    };
    // The manufacturer is read only inside General, with tag names matched in any case and
    // surrounding spaces trimmed. Outside General, in cut-off text, or in empty input, the result
    // is an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        EXPECT_EQ(std::u16string(c.maker),
                  CapabilityManufacturer(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
}

}  // namespace
