// vantrel-cli against BlueZ obexd's phonebook, message, IrMC and Object Push
// services, seeded with the harness's sample data: three vCards (Owner, Doe,
// Müller) and one inbox message from +15551234.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ObexdProfiles : public e2e::WithSharedObexd<::testing::TestWithParam<CliKind>> {
protected:
    void SetUp() override {
        ASSERT_EQ(startError_, "");
        local_ = std::make_unique<e2e::ScratchDir>("local");
        ASSERT_FALSE(local_->Path().empty());
    }

    ProcessResult Run(uint16_t port, const std::string& service, const std::vector<std::string>& commands) {
        std::vector<std::string> args = {"--tcp", e2e::LoopbackAddress("127.0.0.1", port), "--timeout", "20",
                                         "--service", service};
        args.insert(args.end(), commands.begin(), commands.end());
        return e2e::RunCli(GetParam(), local_->Path(), args);
    }

    std::unique_ptr<e2e::ScratchDir> local_;
};

TEST_P(ObexdProfiles, PullsThePhonebookAndOneEntry) {
    // From the root the object is named in full; inside telecom by its own name.
    const ProcessResult r = Run(peer_->PbapPort(), "pbap",
                                {"pb", "telecom/pb.vcf", "cd", "telecom", "pb", "pb.vcf", "again.vcf", "cd",
                                 "pb", "vcard", "1.vcf"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    for (const char* name : {"pb.vcf", "again.vcf"}) {
        SCOPED_TRACE(name);
        const std::string phonebook = e2e::ReadText(local_->Path() + "/" + name);
        EXPECT_EQ(Count(phonebook, "BEGIN:VCARD"), 3u) << phonebook;
        EXPECT_NE(phonebook.find("Doe;John"), std::string::npos) << phonebook;
    }
    const std::string entry = e2e::ReadText(local_->Path() + "/1.vcf");
    EXPECT_EQ(Count(entry, "BEGIN:VCARD"), 1u) << entry;
    EXPECT_NE(entry.find("N:Doe;John"), std::string::npos) << entry;

    // An object the phone does not have: its answer, and no file left behind. (obexd
    // never answers a vCard entry it lacks, so the phonebook object stands in.)
    const ProcessResult missing = Run(peer_->PbapPort(), "pbap", {"pb", "telecom/xx.vcf"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_NE(missing.err.find("vantrel-cli: pb telecom/xx.vcf: " + ResultLogText(0xC4)), std::string::npos)
        << missing.err;
    EXPECT_FALSE(e2e::FileExists(local_->Path() + "/xx.vcf"));
}

TEST_P(ObexdProfiles, ListsPhonebookFoldersAndEntries) {
    struct Case {
        std::vector<std::string> commands;
        std::vector<std::string> lines;   // the whole output, in order
    } cases[] = {
        // Phonebook Access has no folder listing: the folders are made up locally.
        {{"ls"}, {"d\t-\t-\t-\ttelecom", "d\t-\t-\t-\tSIM1/telecom", "d\t-\t-\t-\tSIM2/telecom"}},
        {{"cd", "telecom", "ls"},
         {"d\t-\t-\t-\tpb", "d\t-\t-\t-\tich", "d\t-\t-\t-\tmch", "d\t-\t-\t-\toch", "d\t-\t-\t-\tcch",
          "p\t-\t-\t-\tpb.vcf", "p\t-\t-\t-\tich.vcf", "p\t-\t-\t-\tmch.vcf", "p\t-\t-\t-\toch.vcf",
          "p\t-\t-\t-\tcch.vcf"}},
        // Inside a phonebook folder: the phone's vCard listing, handle and name.
        {{"cd", "telecom/pb", "ls"}, {"v\t0.vcf\tOwner;Phone", "v\t1.vcf\tDoe;John", "v\t2.vcf\tMüller;Jürgen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.size() > 1 ? c.commands[1] : "root");
        const ProcessResult r = Run(peer_->PbapPort(), "pbap", c.commands);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(e2e::Lines(r.out), c.lines) << r.out;
    }
}

TEST_P(ObexdProfiles, ListsMessageFoldersAndMessages) {
    const ProcessResult folders = Run(peer_->MapPort(), "map", {"cd", "telecom/msg", "ls"});
    ASSERT_EQ(folders.exitCode, 0) << Describe(folders);
    for (const char* folder : {"inbox", "outbox", "sent", "deleted"}) {
        EXPECT_EQ(e2e::ListingLine(folders.out, folder).substr(0, 2), "d\t") << folder << "\n" << folders.out;
    }

    // obexd passes on the seeded sender's address but not the name. Under load its
    // sample message store answers the same request with a different set of attributes
    // each time (its raw text shows it: 4 loops of 60 beside two busy processes gave
    // the whole entry 146 times in 240), though our request bytes never vary; every
    // answer must read cleanly, and one of ten must carry the whole entry.
    const std::vector<std::string> whole = {"m\t20000100001\t2024-01-01 12:00:00\t<+15551234>\tHello"};
    std::vector<std::string> seen;
    for (int attempt = 0; attempt < 10 && seen != whole; ++attempt) {
        const ProcessResult messages = Run(peer_->MapPort(), "map", {"cd", "telecom/msg/inbox", "ls"});
        ASSERT_EQ(messages.exitCode, 0) << Describe(messages);
        seen = e2e::Lines(messages.out);
        ASSERT_EQ(seen.size(), 1u) << messages.out;
        ASSERT_EQ(seen[0].rfind("m\t20000100001\t", 0), 0u) << messages.out;
    }
    EXPECT_EQ(seen, whole);
}

TEST_P(ObexdProfiles, ShowsTheIrmcDeviceInformation) {
    const ProcessResult r = Run(peer_->IrmcPort(), "irmc", {"devinfo"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = e2e::Lines(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"MANU: obex", "MOD: mymodel", "SN: 12345", "IRMC-VERSION: 1.1"}))
        << r.out;

    const ProcessResult raw = Run(peer_->IrmcPort(), "irmc", {"devinfo", "--raw"});
    ASSERT_EQ(raw.exitCode, 0) << Describe(raw);
    EXPECT_EQ(raw.out.rfind("MANU:obex", 0), 0u) << raw.out;
}

TEST_P(ObexdProfiles, PushesAnObjectIntoTheServedFolder) {
    const std::string name = "pushed-" + GetParam().name + ".bin";
    const std::vector<uint8_t> data = e2e::RandomBytes(100000, 42);
    e2e::WriteFile(local_->Path() + "/" + name, data);
    const ProcessResult r = Run(peer_->OppPort(), "opp", {"put", name});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(e2e::ReadFile(peer_->Root() + "/" + name, stored));
    EXPECT_TRUE(stored == data) << stored.size() << " bytes stored";
}

std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Obexd, ObexdProfiles, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

}  // namespace
