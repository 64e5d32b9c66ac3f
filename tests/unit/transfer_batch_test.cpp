// The transfer batch over a phone in memory: real bytes through the real client on
// the real worker thread, local files in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/transfer/safe_local_name.h"
#include "app/transfer/transfer_batch.h"
#include "common/local_folder.h"
#include "common/text_convert.h"
#include "memory_phone.h"
#include "obex/result_text.h"
#include "scratch_folder.h"

namespace {

using namespace vtest;
namespace fs = std::filesystem;

// Runs everything on the test's thread. Log text and results go into lines, commands go to the
// worker with a pump that waits on it, and the window calls are only counted, so a test can check
// what a batch did and in what order.
class TTestHost : public TTransferHost {
public:
    explicit TTestHost(TOBEXConnThread& worker) : worker_(worker) {}

    void LogText(const std::u16string& text) override { Note(Utf16ToUtf8(text)); }
    // Each result is kept both as a number and as an "= text" line, and then onResult runs. This
    // lets a test act right after a given object finishes, for example to cancel.
    void LogResult(OBEXResult result) override {
        results.push_back(result);
        Note("= " + ResultLogText(result));
        if (onResult) onResult(result);
    }
    OBEXResult RunCommand(TOBEXConnRequest request) override {
        return worker_.RunCommand(std::move(request), Pump());
    }
    OBEXResult RunTask(std::function<OBEXResult()> task) override { return worker_.RunTask(std::move(task), Pump()); }
    void ShowProgress() override { ++shown; }
    void CloseProgress() override { ++closed; }
    void DispatchMessages() override { ++dispatched; }
    // No real wait: the sleep only appears in lines, so a push delay shows as "sleep 500" at the
    // point where it happened.
    void Sleep(uint32_t milliseconds) override { Note("sleep " + std::to_string(milliseconds)); }
    // A fixed tick: time never moves for anything the batch measures through the host.
    uint32_t TickCount() override { return 1000; }
    // The question is recorded as "caption: question" and answered with answer, which is true
    // unless a test sets it.
    bool Confirm(const std::u16string& caption, const std::u16string& question) override {
        questions.push_back(Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(question));
        return answer;
    }

    void Note(const std::string& line) { lines.push_back(line); }
    // A whole-line match, not a substring search.
    bool Logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    std::vector<std::string> lines;   // log lines, results as "= text", sleeps, phone requests as "> ..."
    std::vector<OBEXResult> results;
    std::vector<std::string> questions;
    std::function<void(OBEXResult)> onResult;
    bool answer = true;
    int shown = 0, closed = 0, dispatched = 0, pumps = 0;

private:
    // Each call counts in pumps and then waits on the worker through WaitForCompletion(2).
    TWorkerPump Pump() {
        return [this] {
            ++pumps;
            worker_.WaitForCompletion(2);
        };
    }
    TOBEXConnThread& worker_;
};

// A connected client on a phone in memory, the worker, the progress model and a batch.
struct TBatchRig {
    // Members are built in declaration order, and that order is needed: phone takes the rig's
    // transport, worker the rig's client, host the worker, and batch the client, host and
    // progress. The body logs each phone request as "> ...", connects, routes the worker's
    // progress into the model, and clears the host's lines so a test sees only its own.
    explicit TBatchRig(TOBEXService service = OBEXService_FolderBrowsing) : rig(service), phone(*rig.transport) {
        phone.OnRequest = [this](const std::string& line) {
            host.Note("> " + line);
            if (onRequest) onRequest(line);
        };
        // The phone's first log entry is this CONNECT, which Requests leaves out.
        EXPECT_EQ(0xA0, rig.client.Connect(0x8000, ""));
        worker.SetProgressCallback([this](int64_t total, int64_t done, int32_t bytes, uint8_t stage) {
            return progress.Callback(total, done, bytes, stage);
        });
        host.lines.clear();
    }
    // The phone's requests after CONNECT.
    std::vector<std::string> Requests() const { return {phone.Log.begin() + 1, phone.Log.end()}; }

    TClientRig rig;
    TMemoryPhone phone;
    TOBEXConnThread worker{rig.client};
    TTransferProgress progress;
    TTestHost host{worker};
    TTransferBatch batch{rig.client, host, progress};
    std::function<void(const std::string&)> onRequest;
    // folder is declared after scratch, so the path it refers to already exists when it is bound.
    ScratchFolder scratch{"vantrel-batch-", this};
    const fs::path& folder = scratch.Path();
};

// Byte i is seed + (i*7 mod 251), so bytes 0 and 1 are seed and seed + 7. Files with different
// seeds or lengths differ, and a truncated or mixed-up copy fails to compare.
std::string Pattern(size_t size, char seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
    return data;
}

// A local tree: top/{a.txt, sub/{b.bin, deeper/c.txt}, .hidden}
void MakeLocalTree(const fs::path& top) {
    // Four files in three folders; the hidden entry is there to show that the walk leaves it out.
    fs::create_directories(top / "sub" / "deeper");
    WriteFile(top / "a.txt", "alpha");
    WriteFile(top / "sub" / "b.bin", Pattern(5000, 'b'));
    WriteFile(top / "sub" / "deeper" / "c.txt", Pattern(1500, 'c'));
    WriteFile(top / ".hidden", "not for the phone");
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

// Only kind and name are set; every other field keeps its default.
TFolderListItem Record(TFolderListItemKind kind, const std::u16string& name) {
    TFolderListItem item;
    item.Kind = kind;
    item.Name = name;
    return item;
}

// Every regular file under `root`, relative, sorted.
std::vector<std::string> FilesUnder(const fs::path& root) {
    // generic_string uses '/' on every platform, so the expected lists are written once. Only
    // regular files are listed, so folders themselves do not show.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(TransferBatch, NestedFoldersGoUpAndComeBackByteForByte) {
    TBatchRig t;
    MakeLocalTree(t.folder / "src" / "top");
    // The 6 counts top, a.txt, sub, b.bin, deeper and c.txt; .hidden is not among them.
    EXPECT_EQ(6, t.batch.PutPaths({U16(t.folder / "src" / "top")}, U16(t.folder / "src")));
    // The walk numbered the nodes in the order it added them, hidden entries left out.
    EXPECT_EQ(6, t.batch.Count());
    // Find takes a '/'-separated path below the node it is called on.
    const TPhoneNode* top = t.phone.Root.Find(u"top");
    ASSERT_NE(nullptr, top);
    ASSERT_NE(nullptr, top->Find(u"sub/deeper/c.txt"));
    EXPECT_EQ(Pattern(1500, 'c'), top->Find(u"sub/deeper/c.txt")->Data);
    EXPECT_EQ(Pattern(5000, 'b'), top->Find(u"sub/b.bin")->Data);
    EXPECT_EQ(nullptr, top->Find(u".hidden"));
    // After the upload, the phone is back at its root, where the command began.
    EXPECT_EQ(u"", t.phone.CurrentPath());
    EXPECT_TRUE(t.host.Logged("Create folder top..."));
    EXPECT_TRUE(t.host.Logged("PUT file a.txt..."));
    // One batch closes the progress window exactly once.
    EXPECT_EQ(1, t.host.closed);

    // Up again: the folder the phone has already is entered and its files replaced.
    WriteFile(t.folder / "src" / "top" / "a.txt", "alpha 2");
    // The second upload counts the same 6, though top already exists on the phone.
    EXPECT_EQ(6, t.batch.PutPaths({U16(t.folder / "src" / "top")}, U16(t.folder / "src")));
    EXPECT_EQ("alpha 2", t.phone.Root.Find(u"top/a.txt")->Data);
    EXPECT_EQ(u"", t.phone.CurrentPath());

    fs::create_directories(t.folder / "dst");
    // A single folder record brings down the whole tree under it, again 6 nodes, and creates top
    // locally.
    EXPECT_EQ(6, t.batch.GetSelection({Record(fikFolder, u"top")}, U16(t.folder / "dst")));
    EXPECT_EQ((std::vector<std::string>{"top/a.txt", "top/sub/b.bin", "top/sub/deeper/c.txt"}),
              FilesUnder(t.folder / "dst"));
    EXPECT_EQ(Pattern(5000, 'b'), ReadFile(t.folder / "dst" / "top" / "sub" / "b.bin"));
    EXPECT_EQ("alpha 2", ReadFile(t.folder / "dst" / "top" / "a.txt"));
    EXPECT_TRUE(t.host.Logged("Create local folder top..."));
    EXPECT_TRUE(t.host.Logged("GET file b.bin..."));
    // The phone is back where the command started.
    EXPECT_EQ(u"", t.phone.CurrentPath());
    EXPECT_EQ(u"", t.rig.client.CurrentPath());

    // Again into the existing copy: no folder is created, the files are replaced.
    WriteFile(t.folder / "dst" / "top" / "a.txt", "stale");
    // Only lines logged from here on are searched, so the earlier folder creation does not count.
    const size_t before = t.host.lines.size();
    EXPECT_EQ(6, t.batch.GetSelection({Record(fikFolder, u"top")}, U16(t.folder / "dst")));
    EXPECT_EQ("alpha 2", ReadFile(t.folder / "dst" / "top" / "a.txt"));
    EXPECT_EQ(t.host.lines.end(),
              std::find(t.host.lines.begin() + static_cast<std::ptrdiff_t>(before), t.host.lines.end(),
                        "Create local folder top..."));
}

TEST(TransferBatch, AFolderThePhoneRefusesIsSkippedWithItsContents) {
    TBatchRig t;
    const fs::path top = t.folder / "top";
    fs::create_directories(top / "sub");
    WriteFile(top / "a.txt", "a");
    WriteFile(top / "sub" / "inner.txt", "inner");
    WriteFile(top / "z.txt", "z");
    // The phone refuses to create sub. Its 0xC3 result is logged, and the walk goes on to z.txt.
    t.phone.RefuseCreate.insert(u"sub");
    // top, a.txt and z.txt went; sub and its file did not.
    EXPECT_EQ(3, t.batch.PutPaths({U16(top)}, U16(t.folder)));
    EXPECT_NE(nullptr, t.phone.Root.Find(u"top/z.txt"));
    EXPECT_EQ(nullptr, t.phone.Root.Find(u"top/sub"));
    EXPECT_TRUE(t.host.Logged("= " + ResultLogText(0xC3)));
    // No request names the file inside the refused folder, so its contents were never sent.
    for (const std::string& request : t.Requests()) EXPECT_EQ(std::string::npos, request.find("inner"));
    EXPECT_EQ(u"", t.phone.CurrentPath());
}

TEST(TransferBatch, CancelEndsTheBatchBetweenObjectsAndInsideAPut) {
    struct TCase {
        const char* name;
        bool duringPut;
        std::vector<std::string> requests;
        int expected;
    };
    // Cancelling from onResult takes effect after 1.bin is stored, so it counts 1 and no other PUT
    // goes out. Cancelling as the PUT request arrives ends that PUT with an ABORT, counts 0 and
    // leaves nothing on the phone.
    const TCase cases[] = {
        {"between objects", false, {"PUT 1.bin"}, 1},
        {"during a PUT", true, {"PUT 1.bin", "ABORT"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchRig t;
        std::vector<std::u16string> paths;
        for (const char* name : {"1.bin", "2.bin", "3.bin"}) {
            // Each file is seeded with its own first character, so the three contents differ.
            WriteFile(t.folder / name, Pattern(20000, name[0]));
            paths.push_back(U16(t.folder / name));
        }
        if (c.duringPut)
            t.onRequest = [&](const std::string& line) {
                if (line == "PUT 1.bin") t.progress.RequestCancel();
            };
        else
            t.host.onResult = [&](OBEXResult) { t.progress.RequestCancel(); };
        EXPECT_EQ(c.expected, t.batch.PutPaths(paths, U16(t.folder)));
        EXPECT_EQ(c.requests, t.Requests());
        EXPECT_EQ(1, t.host.closed);
        if (c.duringPut) {
            // The cancel is the last thing logged, both as a line and as a result.
            EXPECT_EQ("= cancelled", t.host.lines.back());
            EXPECT_EQ(OBEXResult_Cancelled, t.host.results.back());
            EXPECT_EQ(nullptr, t.phone.Root.Find(u"1.bin"));
        }
    }
}

TEST(TransferBatch, ALostLinkStopsEverything) {
    struct TCase {
        const char* name;
        bool upload;
        std::string dropAt;
    };
    // Each case drops the link at one request. The selection puts a folder between files, so a
    // later object such as c.txt would show in the log if the batch went on.
    const TCase cases[] = {
        {"upload", true, "PUT b.txt"},
        {"upload, creating a folder", true, "SETPATH create sub"},
        {"download", false, "GET b.txt"},
        {"download, entering a folder", false, "SETPATH in sub"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchRig t;
        t.phone.DropLinkAt = c.dropAt;
        if (c.upload) {
            for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(t.folder / name, name);
            fs::create_directories(t.folder / "sub");
            // -1 rather than a count marks the lost link.
            EXPECT_EQ(-1, t.batch.PutPaths({U16(t.folder / "a.txt"), U16(t.folder / "b.txt"), U16(t.folder / "sub"),
                                            U16(t.folder / "c.txt")},
                                           U16(t.folder)));
        } else {
            for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"}) t.phone.Root.AddFile(name, "x");
            t.phone.Root.AddFolder(u"sub").AddFile(u"d.txt", "d");
            std::vector<TFolderListItem> selection = {Record(fikFile, u"a.txt"), Record(fikFile, u"b.txt"),
                                                      Record(fikFolder, u"sub"), Record(fikFile, u"c.txt")};
            EXPECT_EQ(-1, t.batch.GetSelection(selection, U16(t.folder)));
        }
        // Nothing is sent after the request the link went down on.
        EXPECT_EQ(c.dropAt, t.phone.Log.back());
        // The result logged last is a connection error, and the progress window is still closed
        // exactly once.
        EXPECT_EQ(OBEXResult_ConnectionError, t.host.results.back());
        EXPECT_EQ(1, t.host.closed);
    }
}

TEST(TransferBatch, ObjectPushSendsNoFoldersAndWaitsThePushDelay) {
    TBatchRig t(OBEXService_ObjectPush);
    // The 500 reappears as the sleep after each PUT below.
    t.batch.SetOptions({false, 500});
    fs::create_directories(t.folder / "album");
    WriteFile(t.folder / "album" / "in.jpg", "jpg");
    WriteFile(t.folder / "one.jpg", "1");
    WriteFile(t.folder / "two.jpg", "2");
    // Only the two files count: the folder is reported and skipped, and no folder request is sent.
    EXPECT_EQ(2, t.batch.PutPaths({U16(t.folder / "album"), U16(t.folder / "one.jpg"), U16(t.folder / "two.jpg")},
                                  U16(t.folder)));
    // The whole log in order, showing that each PUT is followed by the push delay before its
    // result is logged.
    const std::vector<std::string> expected = {
        (t.folder / "album").string() + " is a folder, not transferred",
        "PUT file one.jpg...", "> PUT one.jpg", "sleep 500", "= " + ResultLogText(0xA0),
        "PUT file two.jpg...", "> PUT two.jpg", "sleep 500", "= " + ResultLogText(0xA0),
    };
    EXPECT_EQ(expected, t.host.lines);
}

TEST(TransferBatch, NamesFromThePhoneNeverLeaveTheTargetFolder) {
    TBatchRig t;
    struct TCase {
        std::u16string phoneName;
        std::string local;   // empty: skipped
    };
    // Separators and drive colons become '_', reserved names get a '_' prefix, trailing dots and
    // spaces are dropped, and ".." is refused. Each phone file holds its own name as content, so
    // every local file can be traced back to its origin.
    const TCase cases[] = {
        {u"../up.txt", ".._up.txt"},        {u"..\\up2.txt", ".._up2.txt"},
        {u"C:\\boot.ini", "C__boot.ini"},   {u"/etc/passwd", "_etc_passwd"},
        {u"CON", "_CON"},                   {u"nul.txt", "_nul.txt"},
        {u"COM1.log", "_COM1.log"},         {u"trail. . ", "trail"},
        {u"..", ""},                        {u"plain.txt", "plain.txt"},
    };
    std::vector<TFolderListItem> selection;
    for (const TCase& c : cases) {
        t.phone.Root.AddFile(c.phoneName, Utf16ToUtf8(c.phoneName));
        selection.push_back(Record(fikFile, c.phoneName));
    }
    const fs::path target = t.folder / "in";
    fs::create_directories(target);
    // Ten are selected and nine saved, because ".." is skipped.
    EXPECT_EQ(9, t.batch.GetSelection(selection, U16(target)));
    std::vector<std::string> expected;
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.phoneName));
        if (c.local.empty()) continue;
        expected.push_back(c.local);
        EXPECT_EQ(Utf16ToUtf8(c.phoneName), ReadFile(target / c.local));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, FilesUnder(target));
    // Nothing appeared beside the target folder.
    EXPECT_EQ(std::vector<std::string>{"in"}, t.scratch.Names());
    EXPECT_TRUE(t.host.Logged("\"..\" is not a usable local file name, skipped"));
    EXPECT_TRUE(t.host.Logged("\"CON\" is saved as \"_CON\""));
}

TEST(TransferBatch, AFailedOrCancelledGetLeavesTheExistingFileAlone) {
    struct TCase {
        const char* name;
        std::function<void(TBatchRig&)> arrange;
        OBEXResult expected;
    };
    // A failure midway, a cancel as the GET request arrives, and a dropped link must each leave
    // the old contents in place.
    const TCase cases[] = {
        {"the phone fails midway", [](TBatchRig& t) { t.phone.FailGetMidway.insert(u"a.txt"); }, 0xC4},
        {"cancel during the GET",
         [](TBatchRig& t) {
             t.onRequest = [&t](const std::string& line) {
                 if (line == "GET a.txt") t.progress.RequestCancel();
             };
         },
         OBEXResult_Cancelled},
        {"the link goes down", [](TBatchRig& t) { t.phone.DropLinkAt = "GET a.txt"; }, OBEXResult_ConnectionError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchRig t;
        t.phone.Root.AddFile(u"a.txt", Pattern(5000, 'n'));
        WriteFile(t.folder / "a.txt", "the old contents");
        c.arrange(t);
        t.batch.GetSelection({Record(fikFile, u"a.txt")}, U16(t.folder));
        EXPECT_EQ(c.expected, t.host.results.back());
        EXPECT_EQ("the old contents", ReadFile(t.folder / "a.txt"));
        // Only a.txt is in the scratch folder, so no partial or temporary file was left beside it.
        EXPECT_EQ(std::vector<std::string>{"a.txt"}, t.scratch.Names());
    }
}

TEST(TransferBatch, MessagesVCardsAndPhonebooksLandUnderTheirHandles) {
    TBatchRig t(OBEXService_MessageAccess);
    // The phone holds the messages under their handles, including one whose handle climbs up a
    // level.
    t.phone.Root.AddFile(u"2001", "BEGIN:BMSG");
    t.phone.Root.AddFile(u"../2002", "BEGIN:BMSG 2");
    TFolderListItem message = Record(fikMessage, u"");
    message.MessageHandle = u"2001";
    TFolderListItem hostile = Record(fikMessage, u"");
    hostile.MessageHandle = u"../2002";
    // Messages are fetched by handle and saved as the handle plus .txt. "../2002" is made safe as
    // .._2002.txt and stays inside the folder.
    EXPECT_EQ(2, t.batch.GetSelection({message, hostile}, U16(t.folder)));
    EXPECT_EQ("BEGIN:BMSG", ReadFile(t.folder / "2001.txt"));
    EXPECT_EQ("BEGIN:BMSG 2", ReadFile(t.folder / ".._2002.txt"));
    EXPECT_TRUE(t.host.Logged("GET message 2001..."));

    TBatchRig p(OBEXService_PhonebookAccess);
    p.phone.Root.AddFolder(u"telecom").AddFile(u"pb.vcf", "BEGIN:VCARD");
    TFolderListItem phonebook = Record(fikPhonebookObject, u"pb.vcf");
    // A phonebook object is fetched by its handle, not by its listed name.
    phonebook.Handle = u"telecom/pb.vcf";
    EXPECT_EQ(1, p.batch.GetSelection({phonebook}, U16(p.folder)));
    // The object path is the handle; its local name is made safe ("/" is no separator here).
    EXPECT_EQ("BEGIN:VCARD", ReadFile(p.folder / "telecom_pb.vcf"));
    EXPECT_TRUE(p.host.Logged("GET phonebook telecom/pb.vcf..."));
}

TEST(TransferBatch, DeleteAsksFirstAndDeletesTopLevelNodes) {
    struct TCase {
        std::vector<TFolderListItem> selection;
        bool answer;
        std::string question;
        std::vector<std::string> requests;
        int expected;
    };
    TFolderListItem message = Record(fikMessage, u"");
    message.MessageHandle = u"77";
    // The parent entry is left out of the count, so four records ask about 3 items. "missing" is
    // not on the phone, so only 2 deletions succeed. A declined question sends nothing and counts
    // 0, and a message is named by its handle.
    const TCase cases[] = {
        {{Record(fikFile, u"a.txt")}, true, "Delete: Are you sure you want to delete a.txt?", {"DELETE a.txt"}, 1},
        {{Record(fikParentFolder, u".."), Record(fikFile, u"a.txt"), Record(fikFolder, u"dir"),
          Record(fikFile, u"missing")},
         true,
         "Delete: Are you sure you want to delete these 3 items?",
         {"DELETE a.txt", "DELETE dir", "DELETE missing"},
         2},
        {{Record(fikFile, u"a.txt"), Record(fikFolder, u"dir")}, false,
         "Delete: Are you sure you want to delete these 2 items?", {}, 0},
        {{message}, false, "Delete: Are you sure you want to delete Message handle 77?", {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.question);
        TBatchRig t;
        t.phone.Root.AddFile(u"a.txt", "a");
        t.phone.Root.AddFolder(u"dir").AddFile(u"inside", "i");
        t.host.answer = c.answer;
        EXPECT_EQ(c.expected, t.batch.DeleteSelection(c.selection));
        EXPECT_EQ(std::vector<std::string>{c.question}, t.host.questions);
        // One DELETE per selected record; dir's contents get no request of their own.
        EXPECT_EQ(c.requests, t.Requests());
    }
}

// A source that notes the largest piece it was asked for.
class TCountingSource : public TOBEXStream {
public:
    // largest is held by reference, so the test can read it after the source has been handed to
    // the batch.
    TCountingSource(std::string data, int32_t& largest) : data_(std::move(data)), largest_(largest) {}
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    bool Rewind() override {
        at_ = 0;
        return true;
    }
    // Records the largest count asked for, then copies at most what is left, returning 0 once
    // everything has been read.
    int32_t Read(uint8_t* buffer, int32_t count) override {
        largest_ = std::max(largest_, count);
        const size_t take = std::min(static_cast<size_t>(count), data_.size() - at_);
        std::copy_n(data_.data() + at_, take, buffer);
        at_ += take;
        return static_cast<int32_t>(take);
    }
    // A source only: every write fails.
    bool Write(const uint8_t*, int32_t) override { return false; }

private:
    std::string data_;
    size_t at_ = 0;
    int32_t& largest_;
};

TEST(TransferBatch, VirtualContentsAreReadInPiecesAsTheySend) {
    TBatchRig t;
    int32_t largestRead = 0;
    int opened = 0;
    const std::string big = Pattern(50000, 'v');
    std::vector<TVirtualFile> files;
    // The opener counts how often the batch opens the source.
    files.push_back({u"big.bin", static_cast<int64_t>(big.size()), [&] {
                         ++opened;
                         return std::unique_ptr<TOBEXStream>(std::make_unique<TCountingSource>(big, largestRead));
                     }});
    // Objects of 2,147,483,647 bytes or more are skipped before anything is read.
    files.push_back({u"huge.bin", INT32_MAX, [&] {
                         ++opened;
                         return std::unique_ptr<TOBEXStream>(std::make_unique<TCountingSource>("", largestRead));
                     }});
    // 1 is counted: only big.bin went out, and huge.bin's opener never ran.
    EXPECT_EQ(1, t.batch.UploadStreams(files));
    EXPECT_EQ(1, opened);
    EXPECT_EQ(big, t.phone.Root.Find(u"big.bin")->Data);
    // Never more than a packet's body at a time.
    EXPECT_GT(largestRead, 0);
    // The batch asks the source for no more than one packet's worth at a time, never the whole
    // 50,000 bytes at once.
    EXPECT_LE(largestRead, static_cast<int32_t>(TMemoryPhone::kMaxPacket));
    EXPECT_EQ(nullptr, t.phone.Root.Find(u"huge.bin"));
    EXPECT_TRUE(t.host.Logged("PUT file big.bin..."));
}

TEST(TransferBatch, TooBigFilesAreRefusedByName) {
    TBatchRig t;
    const fs::path huge = t.folder / "huge.iso";
    { std::ofstream create(huge); }
    // 2,147,483,648 is one more than INT32_MAX.
    fs::resize_file(huge, 2147483648ULL);   // sparse: no disk used
    t.batch.AddLocalPath(U16(huge));
    // The file is refused as it is added, so the batch holds no node and logs the path with the
    // reason.
    EXPECT_EQ(0, t.batch.Count());
    EXPECT_TRUE(t.host.Logged(huge.string() + " file size too big"));
}

TEST(TransferBatch, TemporaryFilesGetNamesOfTheirOwn) {
    TBatchRig t;
    t.phone.Root.AddFolder(u"telecom").AddFile(u"devinfo.txt", "MANU:Acme");
    std::u16string first, second, missing = u"unchanged";
    ASSERT_EQ(0xA0, t.batch.GetToTempFile(u"telecom/devinfo.txt", first));
    ASSERT_EQ(0xA0, t.batch.GetToTempFile(u"telecom/devinfo.txt", second));
    // Two GETs of the same object give two different names in the local temp folder, each keeping
    // the object's extension.
    EXPECT_NE(first, second);
    EXPECT_EQ(LocalTempFolder(), U16(fs::path(first).parent_path()));
    EXPECT_EQ(".txt", fs::path(first).extension().string());
    EXPECT_EQ("MANU:Acme", ReadFile(fs::path(first)));
    // A missing object returns 0xC4 and clears the name passed in.
    EXPECT_EQ(0xC4, t.batch.GetToTempFile(u"nothing.txt", missing));
    EXPECT_TRUE(missing.empty());
    // These files lie outside the scratch folder, so the test removes them itself.
    fs::remove(fs::path(first));
    fs::remove(fs::path(second));
}

TEST(TransferBatch, APushedMessageGoesFromTheRootIntoItsFolder) {
    TBatchRig t(OBEXService_MessageAccess);
    t.phone.Root.AddFolder(u"telecom").AddFolder(u"msg").AddFolder(u"outbox");
    const TBMessage message{"Jo", "+4912345", 0, "Hello", true};
    EXPECT_EQ(0xA0, t.batch.PushMessage(u"outbox", message));
    // The push starts at the root, enters each folder with its own SETPATH, and then sends a PUT
    // with an empty name.
    EXPECT_EQ((std::vector<std::string>{"SETPATH root", "SETPATH in telecom", "SETPATH in msg", "SETPATH in outbox",
                                        "PUT "}),
              t.Requests());
    // The memory phone stores the unnamed object as message in the folder the push entered.
    const TPhoneNode* sent = t.phone.Root.Find(u"telecom/msg/outbox/message");
    ASSERT_NE(nullptr, sent);
    // The stored body is exactly BuildBMessage's output for the same message.
    EXPECT_EQ(BuildBMessage(message), sent->Data);
    EXPECT_NE(std::string::npos, sent->Data.find("LENGTH:27"));
    EXPECT_TRUE(t.host.Logged("Sending message..."));
}

// ---------------------------------------------------------------------------
// Names and paths

TEST(SafeLocalName, MapsOrRefusesWhatALocalNameCannotBe) {
    struct TCase {
        std::u16string in;
        TSafeNameVerdict verdict;
        std::u16string out;
    };
    // Kept leaves the name as it is, Changed puts a mapped name in out, and Refused empties out.
    // Backslash, slash, colon, ? < > | " * and control characters each become '_', and trailing
    // dots and spaces are dropped. A reserved device name before the first dot, in any case, gets
    // a '_' prefix, while COM0, LPT10 and CONSOLE are ordinary names. "", ".", "..", ". ." and "/"
    // are refused.
    const TCase cases[] = {
        {u"photo.jpg", TSafeNameVerdict::Kept, u"photo.jpg"},
        {u"_", TSafeNameVerdict::Kept, u"_"},
        {u"a\\b", TSafeNameVerdict::Changed, u"a_b"},
        {u"a/b", TSafeNameVerdict::Changed, u"a_b"},
        {u"D:x", TSafeNameVerdict::Changed, u"D_x"},
        {u"..\\..\\x", TSafeNameVerdict::Changed, u".._.._x"},
        {u"name.", TSafeNameVerdict::Changed, u"name"},
        {u"name ", TSafeNameVerdict::Changed, u"name"},
        {u"tab\tbell\a", TSafeNameVerdict::Changed, u"tab_bell_"},
        {u"q?<>|\"*", TSafeNameVerdict::Changed, u"q______"},
        {u"CON", TSafeNameVerdict::Changed, u"_CON"},
        {u"prn.txt", TSafeNameVerdict::Changed, u"_prn.txt"},
        {u"Aux .tar.gz", TSafeNameVerdict::Changed, u"_Aux .tar.gz"},
        {u"NUL", TSafeNameVerdict::Changed, u"_NUL"},
        {u"com9", TSafeNameVerdict::Changed, u"_com9"},
        {u"LPT1.x", TSafeNameVerdict::Changed, u"_LPT1.x"},
        {u"COM0", TSafeNameVerdict::Kept, u"COM0"},
        {u"LPT10", TSafeNameVerdict::Kept, u"LPT10"},
        {u"CONSOLE", TSafeNameVerdict::Kept, u"CONSOLE"},
        {u"", TSafeNameVerdict::Refused, u""},
        {u".", TSafeNameVerdict::Refused, u""},
        {u"..", TSafeNameVerdict::Refused, u""},
        {u". .", TSafeNameVerdict::Refused, u""},
        {u"/", TSafeNameVerdict::Refused, u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.in));
        // Starting from junk lets the Refused rows show that out is cleared.
        std::u16string out = u"junk";
        EXPECT_EQ(c.verdict, SafeLocalName(c.in, out));
        EXPECT_EQ(c.out, out);
    }
}

TEST(SafeLocalName, AFinalPathMustStayUnderItsBase) {
    struct TCase {
        std::u16string base, path;
        bool under;
    };
    // True only for a path strictly below base. The base itself, a sibling sharing its prefix, "."
    // or ".." parts, an empty part, a colon below the base, a trailing separator or an empty base
    // all give false. A base ending in a separator works like one without it.
    const TCase cases[] = {
        {u"C:\\dl", u"C:\\dl\\a.txt", true},      {u"C:\\dl\\", u"C:\\dl\\a\\b.txt", true},
        {u"/tmp/dl", u"/tmp/dl/a/b", true},      {u"C:\\dl", u"C:\\dl", false},
        {u"C:\\dl", u"C:\\dlx\\a", false},        {u"C:\\dl", u"C:\\dl\\..\\a", false},
        {u"C:\\dl", u"C:\\dl\\a\\.\\b", false},   {u"C:\\dl", u"C:\\dl\\\\a", false},
        {u"C:\\dl", u"C:\\dl\\x:stream", false},  {u"/tmp/dl", u"/tmp/dl/a/", false},
        {u"", u"a", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(c.under, PathStaysUnder(c.base, c.path));
    }
}

TEST(GetAFileName, TakesTheLastElementWithTheNineCharactersReplaced) {
    struct TCase {
        std::u16string answer;
        bool usable;
        std::u16string local;
    };
    // The last element after either separator is kept and mapped like SafeLocalName. A last
    // element of ".." is not usable and leaves local empty.
    const TCase cases[] = {
        {u"Images/Camera/p.jpg", true, u"p.jpg"}, {u"a\\b\\what?.txt", true, u"what_.txt"},
        {u"x<y>z|w*\".txt", true, u"x_y_z_w__.txt"}, {u"dir/..", false, u""}, {u"LPT3", true, u"_LPT3"},
    };
    for (const TCase& c : cases) {
        std::u16string local;
        EXPECT_EQ(c.usable, GetAFileLocalName(c.answer, local)) << Utf16ToUtf8(c.answer);
        EXPECT_EQ(c.local, local);
    }
}

// ---------------------------------------------------------------------------
// The progress model

TEST(TransferProgress, TheTimeLine) {
    const std::u16string format = u"Elapsed: %s\tEstimated remaining time: %s\tSpeed %3.1f Kb/sec";
    struct TCase {
        uint32_t elapsedMs;
        int64_t total, done, objectsLeft;
        std::string line;
    };
    // The remaining time is the bytes left at the average speed plus one second per object still
    // to go, and Kb means 1024 bytes. In the first row, 2,000,000 bytes left at 11111 bytes/s take
    // 180 s; two objects add 2 s, giving 0:03:02. 11111 / 1024 shows as 10.9. In the fifth row,
    // 2048 bytes in 1 s gives 2.0.
    const TCase cases[] = {
        // 90 s, 1,000,000 of 3,000,000 bytes, two objects left: 11111 bytes/s.
        {90000, 3000000, 1000000, 2, "Elapsed: 0:01:30\tEstimated remaining time: 0:03:02\tSpeed 10.9 Kb/sec"},
        // The first tick: no time has passed, no speed, no division by 0.
        {0, 3000000, 0, 5, "Elapsed: 0:00:00\tEstimated remaining time: 0:00:05\tSpeed 0.0 Kb/sec"},
        {0, 0, 0, 0, "Elapsed: 0:00:00\tEstimated remaining time: 0:00:00\tSpeed 0.0 Kb/sec"},
        // Nothing moved yet after 5 s: the bytes left cannot be estimated.
        {5000, 100, 0, 1, "Elapsed: 0:00:05\tEstimated remaining time: 0:00:01\tSpeed 0.0 Kb/sec"},
        // More bytes than announced: nothing left, not a negative time.
        {1000, 100, 2048, 0, "Elapsed: 0:00:01\tEstimated remaining time: 0:00:00\tSpeed 2.0 Kb/sec"},
        // Hours.
        {3723000, 0, 0, 0, "Elapsed: 1:02:03\tEstimated remaining time: 0:00:00\tSpeed 0.0 Kb/sec"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.line,
                  Utf16ToUtf8(TimeProgressText(EstimateTime(c.elapsedMs, c.total, c.done, c.objectsLeft), format)));
    }
}

TEST(TransferProgress, TheObjectLabelAndBarFollowTheCallbackStages) {
    // A total of 0 or -1 picks the first format, which shows the done count alone.
    EXPECT_EQ(u"0 bytes transferred", ObjectProgressText(0, 0, u"%d bytes transferred", u"%d of %d bytes"));
    EXPECT_EQ(u"512 bytes transferred", ObjectProgressText(-1, 512, u"%d bytes transferred", u"%d of %d bytes"));
    EXPECT_EQ(u"512 of 2048 bytes", ObjectProgressText(2048, 512, u"%d bytes transferred", u"%d of %d bytes"));
    EXPECT_EQ(u"Files/folders processed : 3 of 7",
              FormatText(u"Files/folders processed : %d of %d", {DecimalText(3), DecimalText(7)}));

    TTransferProgress progress;
    int changes = 0;
    progress.SetChangedHook([&] { ++changes; });
    progress.Begin(u"Preparing to copy...", ProgressMode_BatchAndObject, true, 100);
    progress.AddTotalBytes(3000);
    struct TStep {
        int64_t total, done;
        int32_t bytes;
        uint8_t stage;
        int64_t position, maximum;
        bool inTransfer;
    };
    // done is the object's position, and bytes is the amount added by this call. The bytes values
    // sum into BytesTransferred: 600 + 800 = 1400.
    const TStep steps[] = {
        {1000, 0, 0, 1, 0, 1000, true},        // open: the maximum is the total
        {1000, 600, 600, 0, 600, 1000, true},
        {1000, 1400, 800, 0, 1400, 1400, true},   // more than announced: the maximum grows
        {1000, 1400, 0, 2, 1400, 1400, false},    // close
        {-1, 0, 0, 1, 0, 1400, true},           // unknown total: the maximum stays
    };
    for (const TStep& s : steps) {
        EXPECT_EQ(0, progress.Callback(s.total, s.done, s.bytes, s.stage));
        const TProgressSnapshot snap = progress.Snapshot();
        EXPECT_EQ(s.position, snap.ObjectPosition);
        EXPECT_EQ(s.maximum, snap.ObjectMaximum);
        EXPECT_EQ(s.inTransfer, progress.ObjectInTransfer());
    }
    EXPECT_EQ(1400, progress.Snapshot().BytesTransferred);
    EXPECT_EQ(3000, progress.Snapshot().TotalBytes);
    EXPECT_GE(changes, 6);
    // A window polling the model redraws only when the version moved.
    const uint64_t seen = progress.Version();
    progress.Snapshot();
    EXPECT_EQ(seen, progress.Version());
    progress.SetMessage(u"next");
    EXPECT_EQ(seen + 1, progress.Version());
    progress.RequestCancel();
    // Once a cancel is requested, the callback returns 1 instead of 0.
    EXPECT_EQ(1, progress.Callback(1000, 10, 10, 0));
}

TEST(TransferProgress, ClosingTheWindowCancelsOnlyWhileATransferIsOn) {
    TTransferProgress progress;
    progress.Begin(u"x", ProgressMode_Object, false, 0);
    progress.CloseRequested();   // the batch is on, between objects
    EXPECT_TRUE(progress.CancelRequested());

    progress.Begin(u"x", ProgressMode_Object, false, 0);
    // Begin clears the earlier cancel request.
    EXPECT_FALSE(progress.CancelRequested());
    progress.Callback(10, 0, 0, 1);
    progress.Callback(10, 10, 10, 2);
    progress.End();
    progress.CloseRequested();   // after the end
    EXPECT_FALSE(progress.CancelRequested());

    // The mode takes 1 to 3 only.
    progress.SetMode(2);
    // 4 is ignored, so the mode set before it stays.
    progress.SetMode(4);
    EXPECT_EQ(2, progress.Snapshot().Mode);
}

}  // namespace
