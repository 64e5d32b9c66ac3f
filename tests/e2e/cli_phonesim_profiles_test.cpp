// vantrel-cli's profile commands against the simulated phone, for what BlueZ obexd
// does not serve: message download, status and upload, image push, the Nokia,
// Siemens and Sharp services and the device information. phonesim keeps its
// profile content in a folder of ours, so every change is checked on disk and in
// its state log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

// The value of attribute `attribute` on the listing element naming `name`.
std::string AttributeOf(const std::string& xml, const std::string& name, const std::string& attribute) {
    // Finds the first element carrying name="NAME" and reads one attribute from it; gives an empty
    // string when the name is absent, or when the attribute occurs only after that element's
    // closing '>' and so belongs to a later element.
    const size_t element = xml.find("name=\"" + name + "\"");
    if (element == std::string::npos) return {};
    // The first '>' after the name marks the end of that element, and any attribute match beyond
    // it is rejected.
    const size_t end = xml.find('>', element);
    const size_t at = xml.find(" " + attribute + "=\"", element);
    if (at == std::string::npos || at > end) return {};
    // Skips the searched pattern, which is the attribute plus three characters (space, '=' and
    // '"'): for "regno" the pattern " regno=\"" is 8 long, so the value starts 8 after `at` and
    // runs to the next '"'.
    const size_t start = at + attribute.size() + 3;
    return xml.substr(start, xml.find('"', start) - start);
}

// Starts a simulated phone for each test and runs the CLI against one of its services, once per
// available CLI kind. Three scratch folders are kept: the CLI's working folder, the folder the
// phone serves, and the content folder the phone reads its profile data from and changes.
// StartPhone must be called before Run, since Run takes the port from sim_. ExpectNoBadRequest
// reads the phone's log after the commands ran.
class PhonesimProfiles : public ::testing::TestWithParam<CliKind> {
protected:
    void SetUp() override {
        local_ = std::make_unique<e2e::ScratchDir>("local");
        phone_ = std::make_unique<e2e::ScratchDir>("phone");
        content_ = std::make_unique<e2e::ScratchDir>("content");
        ASSERT_FALSE(local_->Path().empty());
        ASSERT_FALSE(phone_->Path().empty());
        ASSERT_FALSE(content_->Path().empty());
        // WritePhonesimContent reports failure as a non-empty string; an ASSERT here ends the test
        // before any phone starts.
        ASSERT_EQ(e2e::WritePhonesimContent(content_->Path()), "");
    }

    std::string Content(const std::string& part) const { return content_->Path() + "/" + part; }
    std::string Phone(const std::string& path) const { return phone_->Path() + "/" + path; }
    std::string Local(const std::string& path) const { return local_->Path() + "/" + path; }

    // Empty on success.
    std::string StartPhone(const std::vector<std::string>& options = {}) {
        // Assigning a new peer destroys the one held before, so a second call in one test gives a
        // fresh phone, and sim_->Log() is read from the new one.
        sim_ = std::make_unique<e2e::PhonesimPeer>();
        // The content folder always comes first; per-test options such as "--maker nokia" follow
        // it.
        std::vector<std::string> all = {"--content", content_->Path()};
        all.insert(all.end(), options.begin(), options.end());
        return sim_->Start(phone_->Path(), all);
    }

    ProcessResult Run(const std::string& service, const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"--tcp", e2e::LoopbackAddress("127.0.0.1", sim_->Port()), "--timeout",
                                         "20", "--service", service};
        args.insert(args.end(), commands.begin(), commands.end());
        // "--timeout 20" is an option to the CLI itself; the 180 is an argument to RunCli and is
        // separate from it.
        return e2e::RunCli(GetParam(), local_->Path(), args, 180);
    }

    // The phone refused nothing as malformed.
    void ExpectNoBadRequest() const {
        // Any "bad request" line in the log means the phone rejected one of the CLI's requests as
        // malformed, even when the run still ended with exit code 0.
        const std::string log = sim_->Log();
        EXPECT_EQ(log.find("bad request"), std::string::npos) << log;
    }

    std::unique_ptr<e2e::ScratchDir> local_;
    std::unique_ptr<e2e::ScratchDir> phone_;
    std::unique_ptr<e2e::ScratchDir> content_;
    std::unique_ptr<e2e::PhonesimPeer> sim_;
};

TEST_P(PhonesimProfiles, GetsListsAndDeletesMessages) {
    ASSERT_EQ(StartPhone(), "");
    std::vector<uint8_t> original;
    // The original is read before the run because the run may move files inside the content
    // folder.
    ASSERT_TRUE(e2e::ReadFile(Content("map/inbox/1001.bmsg"), original));

    const ProcessResult r =
        Run("map", {"cd", "telecom/msg/inbox", "msg", "1001", "m1001.bmsg", "msgdel", "1002", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    std::vector<uint8_t> got;
    ASSERT_TRUE(e2e::ReadFile(Local("m1001.bmsg"), got));
    EXPECT_TRUE(got == original) << got.size() << " bytes";
    // The deleted status moves the message to the phone's deleted folder.
    EXPECT_FALSE(e2e::FileExists(Content("map/inbox/1002.bmsg")));
    EXPECT_TRUE(e2e::FileExists(Content("map/deleted/1002.bmsg")));
    EXPECT_NE(sim_->Log().find("state map deleted handle=1002 value=1"), std::string::npos) << sim_->Log();

    const std::vector<std::string> lines = e2e::Lines(r.out);
    // Only 1001 and 1003 remain, because 1002 left the inbox before the listing was taken.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "m\t1001\t2024-03-01 10:00:00\tMüller;Jürgen <+49301112233>\t"
                        "Bin gleich da, der Zug hat Verspätung.");
    // rfind with position 0 is a prefix test, so only the start of the subject is fixed.
    EXPECT_EQ(lines[1].rfind("m\t1003\t2024-03-03 10:00:00\t<+4922899>\tYour parcel", 0), 0u) << lines[1];
    ExpectNoBadRequest();

    // A handle the phone does not have: its answer, and no file left behind.
    const ProcessResult missing = Run("map", {"cd", "telecom/msg/inbox", "msg", "9999"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_NE(missing.err.find("vantrel-cli: msg 9999: " + ResultLogText(0xC4)), std::string::npos)
        << missing.err;
    // With no local name given, the download would be saved under the handle, so this is the file
    // that must not exist.
    EXPECT_FALSE(e2e::FileExists(Local("9999")));
}

TEST_P(PhonesimProfiles, PushesMessagesIntoTheChosenFolder) {
    ASSERT_EQ(StartPhone(), "");
    struct Case {
        // Empty for the default message type; otherwise the option words are placed right after
        // "msgpush".
        std::vector<std::string> typeOption;
        std::string folder;
        std::string typeLine;
    } cases[] = {
        {{}, "outbox", "TYPE:SMS_GSM"},
        {{"--type", "email"}, "draft", "TYPE:EMAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A snapshot taken before the push, so the new message can be found as the single file
        // that was not there before.
        const std::vector<std::string> before = e2e::ListFolder(Content("map/" + c.folder));
        // Starts elsewhere: the upload goes from the root to telecom/msg/FOLDER and stays there.
        std::vector<std::string> commands = {"cd", "telecom/msg/sent", "msgpush"};
        commands.insert(commands.end(), c.typeOption.begin(), c.typeOption.end());
        commands.insert(commands.end(), {c.folder, "Dupont;Renée", "+33142223344", "Hello", "ls"});
        const ProcessResult r = Run("map", commands);
        ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();

        std::vector<std::string> added;
        for (const std::string& name : e2e::ListFolder(Content("map/" + c.folder))) {
            if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
        }
        ASSERT_EQ(added.size(), 1u);
        const std::string stored = e2e::ReadText(Content("map/" + c.folder + "/" + added[0]));
        // LENGTH counts the body block with its line ends: "BEGIN:MSG" 9 + 2, "Hello" 5 + 2,
        // "END:MSG" 7 + 2 gives 27.
        for (const std::string& line : {std::string("STATUS:READ"), c.typeLine, std::string("N:Dupont;Renée"),
                                        std::string("TEL:+33142223344"), std::string("LENGTH:27"),
                                        std::string("BEGIN:MSG\r\nHello\r\nEND:MSG")}) {
            EXPECT_NE(stored.find(line + "\r\n"), std::string::npos) << line << "\n" << stored;
        }
        // The listing after it is of the folder the message went to.
        const std::string handle = added[0].substr(0, added[0].find('.'));
        EXPECT_NE(r.out.find("m\t" + handle + "\t"), std::string::npos) << r.out;
    }
    ExpectNoBadRequest();

    // A folder the phone does not have stops before anything is sent.
    const size_t logBefore = sim_->Log().size();
    const ProcessResult missing = Run("map", {"msgpush", "nowhere", "A", "+1", "text"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_NE(missing.err.find("vantrel-cli: msgpush nowhere A +1 text: " + ResultLogText(0xC4)), std::string::npos)
        << missing.err;
    const std::string after = sim_->Log().substr(logBefore);
    // The folder name reached the phone, but no PUT followed it, so the refusal came before any
    // upload.
    EXPECT_NE(after.find("Name=\"nowhere\""), std::string::npos) << after;
    EXPECT_EQ(after.find("req PUT"), std::string::npos) << after;
}

TEST_P(PhonesimProfiles, PushesAndListsImages) {
    ASSERT_EQ(StartPhone(), "");
    const std::vector<uint8_t> image = e2e::RandomBytes(50000, 3);
    e2e::WriteFile(Local("snap.jpg"), image);
    // After imgpush, ls lists the imaging folder of the same service.
    const ProcessResult r = Run("bip-push", {"imgpush", "snap.jpg", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    std::vector<uint8_t> stored;
    ASSERT_TRUE(e2e::ReadFile(Phone("Pictures/snap.jpg"), stored));
    EXPECT_TRUE(stored == image);
    // The image listing names pictures by handle; it gives dates but no sizes.
    EXPECT_EQ(e2e::ListingLine(r.out, "1000001").substr(0, 4), "f\t0\t") << r.out;
    ExpectNoBadRequest();

    // The other imaging service fetches it back by that handle.
    const ProcessResult back = Run("bip-pull", {"get", "1000001", "back.jpg"});
    ASSERT_EQ(back.exitCode, 0) << Describe(back);
    std::vector<uint8_t> got;
    ASSERT_TRUE(e2e::ReadFile(Local("back.jpg"), got));
    EXPECT_TRUE(got == image);
}

TEST_P(PhonesimProfiles, ImagingServicesShowTheImagingCapabilities) {
    ASSERT_EQ(StartPhone(), "");
    // Both imaging services must answer "cap" with an imaging-capabilities document.
    for (const char* service : {"bip-push", "bip-pull"}) {
        SCOPED_TRACE(service);
        const ProcessResult r = Run(service, {"cap"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
        EXPECT_NE(r.out.find("<imaging-capabilities"), std::string::npos) << r.out;
    }
}

// The capability object names NOKIA: from then on a path goes in one SETPATH,
// as a Nokia phone takes it; before, level by level.
TEST_P(PhonesimProfiles, EntersAWholePathInOneStepOnceTheCapabilityNamesNokia) {
    ASSERT_EQ(StartPhone({"--maker", "nokia"}), "");
    // Without "cap", the last level goes on its own as "predefgames", and the backslash-joined
    // path must not appear anywhere in the log.
    const ProcessResult before = Run("ftp", {"cd", "C:/predefjava/predefgames", "ls"});
    ASSERT_EQ(before.exitCode, 0) << Describe(before) << sim_->Log();
    const std::string levels = sim_->Log();
    EXPECT_NE(levels.find("\"predefgames\""), std::string::npos) << levels;
    EXPECT_EQ(levels.find("C:\\predefjava\\predefgames"), std::string::npos) << levels;

    // A second phone is started, so the log searched next is only that of the run with "cap".
    ASSERT_EQ(StartPhone({"--maker", "nokia"}), "");
    const ProcessResult after = Run("ftp", {"cap", "cd", "C:/predefjava/predefgames", "ls"});
    ASSERT_EQ(after.exitCode, 0) << Describe(after) << sim_->Log();
    const std::string whole = sim_->Log();
    // After "cap", the whole path goes as one quoted name with '\' separators.
    EXPECT_NE(whole.find("\"C:\\predefjava\\predefgames\""), std::string::npos) << whole;
    ExpectNoBadRequest();
}

TEST_P(PhonesimProfiles, RunsTheNokiaPcSuiteCommands) {
    ASSERT_EQ(StartPhone({"--maker", "nokia"}), "");
    e2e::WriteText(Local("app.sis"), "SIS package");
    e2e::WriteText(Local("game.jar"), "JAR package");
    // One run turns backup mode on and off, uploads and installs a .sis file through installcfg,
    // then uploads and installs a .jar through install40.
    const ProcessResult r =
        Run("pcsuite", {"-v", "backup", "on", "backup", "off", "cd", "E:/Installs", "put", "app.sis", "installcfg",
                        "E:\\Installs", "app.sis", "cd", "/C:/predefjava/predefgames", "put", "game.jar", "install40",
                        "game.jar"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    const std::string log = sim_->Log();
    for (const std::string& state :
         {std::string("state nokia backup-mode=on\n"), std::string("state nokia backup-mode=off\n"),
          std::string("state nokia install-conml path=\"E:\\Installs\\app.sis\"\n"),
          std::string("state nokia install-s40 name=\"game.jar\"")}) {
        EXPECT_NE(log.find(state), std::string::npos) << state << "\n" << log;
    }
    // Besides both lines being present, "on" must come before "off" in the log.
    EXPECT_LT(log.find("backup-mode=on"), log.find("backup-mode=off"));
    const std::string ok = ResultLogText(0xA0);
    EXPECT_NE(r.err.find("Starting backup/restore mode ..." + ok + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Stopping backup/restore mode ..." + ok + "\n"), std::string::npos) << r.err;
    ExpectNoBadRequest();

    // A Series 40 installation of a file that was not uploaded first.
    const ProcessResult missing = Run("pcsuite", {"cd", "E:/Installs", "install40", "absent.jar"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_NE(missing.err.find("vantrel-cli: install40 absent.jar: " + ResultLogText(0xC4)), std::string::npos)
        << missing.err;
}

TEST_P(PhonesimProfiles, CopiesAndMovesInsideASiemensPhone) {
    // The phone's folders and file are created before the phone starts.
    std::filesystem::create_directories(Phone("Data"));
    std::filesystem::create_directories(Phone("Other"));
    e2e::WriteText(Phone("Data/a.txt"), "siemens data");
    ASSERT_EQ(StartPhone(), "");
    // Paths are taken from the current folder; a destination "/..." from the root.
    const ProcessResult r = Run("siemens", {"cd", "Data", "scp", "a.txt", "b.txt", "smv", "b.txt", "/Other/c.txt"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    EXPECT_EQ(e2e::ReadText(Phone("Data/a.txt")), "siemens data");
    // The move removed b.txt, while a.txt, the copy's source, stays.
    EXPECT_FALSE(e2e::FileExists(Phone("Data/b.txt")));
    EXPECT_EQ(e2e::ReadText(Phone("Other/c.txt")), "siemens data");
    const std::string log = sim_->Log();
    EXPECT_NE(log.find("state siemens copy \"/Data/a.txt\" -> \"/Data/b.txt\""), std::string::npos) << log;
    EXPECT_NE(log.find("state siemens move \"/Data/b.txt\" -> \"/Other/c.txt\""), std::string::npos) << log;
    ExpectNoBadRequest();

    // A destination that exists is refused and left alone.
    const ProcessResult taken = Run("siemens", {"scp", "Data/a.txt", "Other/c.txt"});
    EXPECT_EQ(taken.exitCode, 1) << Describe(taken);
    EXPECT_NE(taken.err.find(ResultLogText(0xC3)), std::string::npos) << taken.err;
    EXPECT_EQ(e2e::ReadText(Phone("Other/c.txt")), "siemens data");
}

TEST_P(PhonesimProfiles, GetsAndDeletesSharpObjectsByRegisterNumber) {
    ASSERT_EQ(StartPhone(), "");
    const std::string original = e2e::ReadText(Content("sharp/Phonebook/0001.vcf"));
    ASSERT_FALSE(original.empty());
    const ProcessResult listing = Run("sharp", {"cd", "Phonebook", "ls", "--xml"});
    ASSERT_EQ(listing.exitCode, 0) << Describe(listing);
    // The register number and type are read from the raw --xml listing of 0001.vcf, and both must
    // be non-empty before they are used.
    const std::string regno = AttributeOf(listing.out, "0001.vcf", "regno");
    const std::string type = AttributeOf(listing.out, "0001.vcf", "type");
    ASSERT_FALSE(regno.empty()) << listing.out;
    ASSERT_FALSE(type.empty()) << listing.out;

    // Another object's register number: the phone refuses, nothing is written.
    const std::string wrong = AttributeOf(listing.out, "0002.vcf", "regno");
    const ProcessResult refused = Run("sharp", {"cd", "Phonebook", "rget", wrong, "0001.vcf", type, "got.vcf"});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_NE(refused.err.find(ResultLogText(0xC4)), std::string::npos) << refused.err;
    EXPECT_FALSE(e2e::FileExists(Local("got.vcf")));

    const ProcessResult r =
        Run("sharp", {"cd", "Phonebook", "rget", regno, "0001.vcf", type, "got.vcf", "rrm", regno, "0001.vcf", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
    EXPECT_EQ(e2e::ReadText(Local("got.vcf")), original);
    // The delete shows in the content folder as well as in the listing.
    EXPECT_FALSE(e2e::FileExists(Content("sharp/Phonebook/0001.vcf")));
    EXPECT_EQ(e2e::ListingLine(r.out, "0001.vcf"), "") << r.out;
    EXPECT_NE(e2e::ListingLine(r.out, "0002.vcf"), "") << r.out;
    ExpectNoBadRequest();
}

TEST_P(PhonesimProfiles, ShowsTheDeviceInformationAndReturnsToTheFolder) {
    // On Folder Browsing the phone takes no "/" in a name, so the object is
    // fetched from inside telecom instead.
    std::filesystem::create_directories(Phone("telecom"));
    std::filesystem::create_directories(Phone("Music"));
    // Placed inside telecom, from where the ftp case fetches the device information.
    e2e::WriteText(Phone("telecom/devinfo.txt"), "MANU:Fallback\r\nMOD:second try\r\n");
    e2e::WriteText(Phone("Music/song.mid"), "MThd");
    ASSERT_EQ(StartPhone(), "");
    struct Case {
        std::string service;
        std::vector<std::string> commands;
        std::vector<std::string> lines;   // each a whole line of the output
        std::string listed;               // listed by the ls after devinfo
    } cases[] = {
        // A line without ":" continues the value before it.
        {"irmc", {"devinfo"},
         {"MANU: Vantrel", "SN: 356789012345678", "X-PHONESIM-NOTE: this value goes onon the next line"}, ""},
        {"irmc", {"devinfo", "--raw"}, {"MANU:Vantrel\r", " on the next line\r"}, ""},
        // Back in the folder the run was in afterwards.
        {"ftp", {"cd", "Music", "devinfo", "ls"}, {"MANU: Fallback", "MOD: second try"}, "song.mid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service + " " + c.commands.back());
        const ProcessResult r = Run(c.service, c.commands);
        ASSERT_EQ(r.exitCode, 0) << Describe(r) << sim_->Log();
        const std::vector<std::string> lines = e2e::Lines(r.out);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
        }
        // Only the ftp case runs ls after devinfo and names an entry that must be listed.
        if (!c.listed.empty()) {
            EXPECT_NE(e2e::ListingLine(r.out, c.listed), "") << r.out;
        }
    }

    // Neither place has it: the phone's answer for the second try.
    std::filesystem::remove_all(Phone("telecom"));
    const ProcessResult none = Run("ftp", {"devinfo"});
    EXPECT_EQ(none.exitCode, 1) << Describe(none);
    EXPECT_NE(none.err.find("vantrel-cli: devinfo: " + ResultLogText(0xC4)), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");
}

// Each test instance takes its name from the CLI kind's name.
std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

// One instance of every test for each CLI that AvailableClis returns.
INSTANTIATE_TEST_SUITE_P(Phonesim, PhonesimProfiles, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

}  // namespace
