// vantrel-cli against BlueZ obexd, a real OBEX server, over 127.0.0.1 and [::1].
// obexd serves a folder of ours, so every outcome is checked on disk as well as
// through the CLI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <iterator>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::CliKind;
using e2e::Describe;
using e2e::ProcessResult;

class ObexdCli : public e2e::WithSharedObexd<::testing::TestWithParam<std::tuple<CliKind, std::string>>> {
protected:

    void SetUp() override {
        // obexd is part of the test bed (CI installs it): its absence is a failure.
        ASSERT_EQ(startError_, "");
        local_ = std::make_unique<e2e::ScratchDir>("local");
        ASSERT_FALSE(local_->Path().empty());
        // Each test works in a folder of its own below the served root.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        remote_ = std::string("t_") + info->name();
        for (char& c : remote_) {
            if (c == '/') c = '_';
        }
        remoteDir_ = peer_->Root() + "/" + remote_;
        std::filesystem::remove_all(remoteDir_);
        std::filesystem::create_directories(remoteDir_);
    }
    void TearDown() override { std::filesystem::remove_all(remoteDir_); }

    const CliKind& Cli() const { return std::get<0>(GetParam()); }
    std::string Address() const { return e2e::LoopbackAddress(std::get<1>(GetParam()), peer_->FtpPort()); }

    ProcessResult Run(const std::vector<std::string>& commands, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"--tcp", Address(), "--timeout", "20"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), commands.begin(), commands.end());
        return e2e::RunCli(Cli(), local_->Path(), args);
    }

    std::unique_ptr<e2e::ScratchDir> local_;
    std::string remote_;
    std::string remoteDir_;
};

TEST_P(ObexdCli, ListsSizesDatesAndPermissionsOfTheCurrentFolder) {
    // Known sizes, times and modes; obexd gives times in UTC and derives the
    // delete right from the folder's write bit, so the folder's mode is fixed too.
    namespace fs = std::filesystem;
    struct Entry {
        std::string name;
        size_t size;            // SIZE_MAX: a folder
        time_t mtime;
        fs::perms mode;
        std::string expected;   // the whole ls line
    } entries[] = {
        {"alpha.txt", 5, 1234567890, fs::perms(0644), "f\t5\t2009-02-13 23:31:30\trwdr--r--\talpha.txt"},
        {"Crème.txt", 0, 946684800, fs::perms(0440), "f\t0\t2000-01-01 00:00:00\tr-dr-----\tCrème.txt"},
        {"big.bin", 70000, 1700000000, fs::perms(0600), "f\t70000\t2023-11-14 22:13:20\trwd------\tbig.bin"},
        {"sub", SIZE_MAX, 1600000000, fs::perms(0755), "d\t-\t2020-09-13 12:26:40\trwdr--r--\tsub"},
    };
    fs::permissions(remoteDir_, fs::perms(0755));
    for (const Entry& e : entries) {
        const std::string path = remoteDir_ + "/" + e.name;
        if (e.size == SIZE_MAX) {
            fs::create_directory(path);
        } else {
            e2e::WriteFile(path, e2e::RandomBytes(e.size, e.size));
        }
        fs::permissions(path, e.mode);
        const timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    const ProcessResult r = Run({"cd", remote_, "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    // No parent-folder line, one line per entry.
    EXPECT_EQ(e2e::Lines(r.out).size(), std::size(entries)) << r.out;
    for (const Entry& e : entries) EXPECT_EQ(e2e::ListingLine(r.out, e.name), e.expected) << r.out;

    // --xml keeps the phone's text as it came, without the zero the reader adds.
    const ProcessResult xml = Run({"cd", remote_, "ls", "--xml"});
    ASSERT_EQ(xml.exitCode, 0) << Describe(xml);
    EXPECT_NE(xml.out.find("<folder-listing"), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("name=\"Crème.txt\" size=\"0\""), std::string::npos) << xml.out;
    EXPECT_EQ(xml.out.find('\0'), std::string::npos);
}

TEST_P(ObexdCli, ChangesFolderLevelByLevelAndBack) {
    std::filesystem::create_directories(remoteDir_ + "/a/b/c");
    e2e::WriteText(remoteDir_ + "/a/b/c/deep.txt", "deep content");
    e2e::WriteText(remoteDir_ + "/a/in-a.txt", "a");

    struct Case {
        std::vector<std::string> commands;
        std::string listed;       // must be in the listing
        std::string notListed;    // must not be
    } cases[] = {
        {{"cd", remote_ + "/a/b/c", "ls"}, "deep.txt", "in-a.txt"},
        {{"cd", remote_ + "/a/b/c/", "ls"}, "deep.txt", "in-a.txt"},   // trailing "/" stays below
        {{"cd", remote_, "cd", "a", "cd", "b", "cd", "..", "ls"}, "in-a.txt", "deep.txt"},
        {{"cd", remote_ + "/a/b", "cd", "/", "ls"}, remote_, "in-a.txt"},
        {{"cd", remote_ + "/a/b/c", "cd", "../..", "ls"}, "in-a.txt", "deep.txt"},
        {{"cd", remote_ + "/a/b", "cd", "/" + remote_ + "/a", "ls"}, "in-a.txt", "deep.txt"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& s : c.commands) trace += s + " ";
        SCOPED_TRACE(trace);
        const ProcessResult r = Run(c.commands);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(e2e::ListingLine(r.out, c.listed), "") << r.out;
        EXPECT_EQ(e2e::ListingLine(r.out, c.notListed), "") << r.out;
    }

    // Down then get, in one run.
    const ProcessResult got = Run({"cd", remote_ + "/a/b/c", "get", "deep.txt", "deep-copy.txt"});
    ASSERT_EQ(got.exitCode, 0) << Describe(got);
    EXPECT_EQ(e2e::ReadText(local_->Path() + "/deep-copy.txt"), "deep content");

    // A missing level stops the run with the phone's answer; later commands do not run.
    const ProcessResult missing = Run({"cd", remote_ + "/a/nowhere", "ls"});
    EXPECT_EQ(missing.exitCode, 1) << Describe(missing);
    EXPECT_NE(missing.err.find(ResultLogText(0xC4)), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");
}

TEST_P(ObexdCli, MakesAFolderAndStaysWhereItWas) {
    const ProcessResult r = Run({"cd", remote_, "mkdir", "made", "ls"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::filesystem::is_directory(remoteDir_ + "/made"));
    // The listing after mkdir is of the folder it was made in.
    EXPECT_EQ(e2e::ListingLine(r.out, "made").substr(0, 4), "d\t-\t") << r.out;

    const ProcessResult again = Run({"cd", remote_, "mkdir", "made", "ls"});
    EXPECT_EQ(again.exitCode, 1) << Describe(again);
    EXPECT_NE(again.err.find(ResultLogText(OBEXResult_AlreadyExists)), std::string::npos) << again.err;
    EXPECT_EQ(again.out, "");
}

TEST_P(ObexdCli, PutThenGetIsByteIdentical) {
    // Around the packet size (one body, exactly one packet's worth, one more) and
    // large ones that take many packets.
    const size_t sizes[] = {0, 1, 32767, 32768, 1048576 + 7, 20000000};
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = "file-" + std::to_string(size) + ".bin";
        const std::vector<uint8_t> data = e2e::RandomBytes(size, 1000 + size);
        e2e::WriteFile(local_->Path() + "/" + name, data);

        const ProcessResult r = Run({"cd", remote_, "put", name, "get", name, "back.bin"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        std::vector<uint8_t> onServer;
        ASSERT_TRUE(e2e::ReadFile(remoteDir_ + "/" + name, onServer));
        EXPECT_TRUE(onServer == data) << "server copy differs, " << onServer.size() << " bytes";
        std::vector<uint8_t> back;
        ASSERT_TRUE(e2e::ReadFile(local_->Path() + "/back.bin", back));
        EXPECT_TRUE(back == data) << "downloaded copy differs, " << back.size() << " bytes";
    }
}

TEST_P(ObexdCli, KeepsNamesWithAccentsCjkAndEmoji) {
    const std::string names[] = {"Crème brûlée.txt", "日本語の名前.txt", "smile 😀.txt"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = e2e::RandomBytes(5000, name.size());
        e2e::WriteFile(local_->Path() + "/" + name, data);

        // put with the default NAME (the local file's), get with the default LOCAL.
        const ProcessResult up = Run({"cd", remote_, "put", name, "ls"});
        ASSERT_EQ(up.exitCode, 0) << Describe(up);
        EXPECT_EQ(e2e::ListingLine(up.out, name).substr(0, 7), "f\t5000\t") << up.out;
        std::vector<uint8_t> onServer;
        ASSERT_TRUE(e2e::ReadFile(remoteDir_ + "/" + name, onServer)) << "not on the server under its name";
        EXPECT_TRUE(onServer == data);

        std::filesystem::remove(local_->Path() + "/" + name);
        const ProcessResult down = Run({"cd", remote_, "get", name});
        ASSERT_EQ(down.exitCode, 0) << Describe(down);
        std::vector<uint8_t> back;
        ASSERT_TRUE(e2e::ReadFile(local_->Path() + "/" + name, back)) << "not saved under its name";
        EXPECT_TRUE(back == data);
    }
}

TEST_P(ObexdCli, RemovesAFile) {
    e2e::WriteText(remoteDir_ + "/victim.txt", "x");
    e2e::WriteText(remoteDir_ + "/bystander.txt", "y");
    const ProcessResult r = Run({"cd", remote_, "rm", "victim.txt"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_FALSE(e2e::FileExists(remoteDir_ + "/victim.txt"));
    EXPECT_TRUE(e2e::FileExists(remoteDir_ + "/bystander.txt"));

    const ProcessResult again = Run({"cd", remote_, "rm", "victim.txt"});
    EXPECT_EQ(again.exitCode, 1) << Describe(again);
    EXPECT_NE(again.err.find(ResultLogText(0xC4)), std::string::npos) << again.err;
}

TEST_P(ObexdCli, ReportsTheServersRefusalAndStops) {
    // obexd has no capability object: 0xC3. The first failure ends the run, so
    // the mkdir after it never happens.
    const ProcessResult r = Run({"cd", remote_, "cap", "mkdir", "never"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find(ResultLogText(0xC3)), std::string::npos) << r.err;
    EXPECT_FALSE(e2e::FileExists(remoteDir_ + "/never"));
}

TEST_P(ObexdCli, VerboseShowsTheMainWindowsLogLines) {
    e2e::WriteText(local_->Path() + "/up.txt", "hello");
    const ProcessResult r = Run({"cd", remote_, "put", "up.txt", "get", "up.txt", "down.txt"}, {"-v"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string ok = ResultLogText(0xA0);
    for (const std::string& line : {"Connecting to " + Address() + " ..." + ok, std::string("Max packet size 32767 bytes"),
                                    "PUT file up.txt..." + ok, "GET file up.txt..." + ok, std::string("Disconnected")}) {
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << "missing line: " << line << "\n" << r.err;
    }
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<CliKind, std::string>>& info) {
    const std::string& host = std::get<1>(info.param);
    return std::get<0>(info.param).name + (host == "::1" ? "_ipv6" : "_ipv4");
}

INSTANTIATE_TEST_SUITE_P(Loopback, ObexdCli,
                         ::testing::Combine(::testing::ValuesIn(e2e::AvailableClis()),
                                            ::testing::Values(std::string("127.0.0.1"), std::string("::1"))),
                         ParamName);

}  // namespace
