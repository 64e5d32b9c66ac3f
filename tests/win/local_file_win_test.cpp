// The Win32 local file layer against a scratch folder under the temp directory.
#include <gtest/gtest.h>

#include "ui/win32_api.h"

#include <string>
#include <vector>

#include "common/local_file.h"

namespace {

// Copies each wchar_t into a char16_t one unit at a time; on Windows both are 16-bit UTF-16 units,
// so wide names such as the Cyrillic one below keep their exact code units.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

class LocalFileTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
        // The process id and tick count together give each test its own scratch folder, and
        // CreateDirectoryW fails on a name that already exists, which stops the test at the next
        // line.
        folder_ = std::wstring(temp) + L"vantrel-local-file-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                  std::to_wstring(::GetTickCount());
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    }
    // Deletes only plain files and then the folder; the search also returns the "." and ".."
    // directory entries, which are skipped.
    void TearDown() override {
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    ::DeleteFileW((folder_ + L"\\" + found.cFileName).c_str());
                }
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder_.c_str());
    }

    std::u16string Path(const std::wstring& name) const { return U16(folder_ + L"\\" + name); }

    // Creating a file that already exists truncates it, and the stream is released when this
    // returns, so a later Read or replace finds the file free.
    static void Write(const std::u16string& path, const std::string& content) {
        std::unique_ptr<TOBEXStream> stream;
        ASSERT_EQ(CreateLocalFile(path, stream), 0);
        ASSERT_TRUE(stream->Write(reinterpret_cast<const uint8_t*>(content.data()),
                                  static_cast<int32_t>(content.size())));
    }

    // Returns "<missing>" when the open fails and "<read error>" when the last Read was negative.
    // The 23-byte content of the first test comes in reads of 7, 7, 7 and 2 bytes, then a Read of
    // 0 ends the loop.
    static std::string Read(const std::u16string& path) {
        std::unique_ptr<TOBEXStream> stream;
        if (OpenLocalFileRead(path, stream) != 0) return "<missing>";
        std::string content;
        uint8_t buffer[7];   // small on purpose: several reads, then 0 at the end
        int32_t got = 0;
        while ((got = stream->Read(buffer, sizeof(buffer))) > 0) content.append(reinterpret_cast<char*>(buffer), got);
        return got == 0 ? content : "<read error>";
    }

    // Counts only non-directory entries; the replace test uses it to show that no .part file was
    // left behind.
    int FilesInFolder() const {
        int count = 0;
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW((folder_ + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return count;
    }

    std::wstring folder_;
};

// The 64-byte buffer is larger than the 23 bytes written, so after Rewind a single Read must
// return everything.
TEST_F(LocalFileTest, CreateWriteRewindAndReadBack) {
    const std::u16string path = Path(L"Фото € 1.jpg");   // wide names pass through unchanged
    std::unique_ptr<TOBEXStream> stream;
    ASSERT_EQ(CreateLocalFile(path, stream), 0);
    const std::string content = "first line\r\nsecond line";
    ASSERT_TRUE(stream->Write(reinterpret_cast<const uint8_t*>(content.data()), static_cast<int32_t>(content.size())));
    EXPECT_EQ(stream->Size(), static_cast<int64_t>(content.size()));
    ASSERT_TRUE(stream->Rewind());
    uint8_t buffer[64];
    EXPECT_EQ(stream->Read(buffer, sizeof(buffer)), static_cast<int32_t>(content.size()));
    // Releases the writing stream before Read opens the same path again.
    stream.reset();
    EXPECT_EQ(Read(path), content);

    // Creating again truncates.
    Write(path, "new");
    EXPECT_EQ(Read(path), "new");
}

TEST_F(LocalFileTest, TempBesideKeepsOldContentUntilReplaced) {
    const std::u16string target = Path(L"contact.vcf");
    Write(target, "old content");

    std::u16string tempPath;
    std::unique_ptr<TOBEXStream> stream;
    ASSERT_EQ(CreateTempFileBeside(target, tempPath, stream), 0);
    // Calling rfind with position 0 only matches at the start, so this checks that the temp path
    // begins with the target path plus ".part".
    EXPECT_EQ(tempPath.rfind(target + u".part", 0), 0u) << "same folder, named after the target";
    const std::string fresh = "new content, longer than the old";
    ASSERT_TRUE(stream->Write(reinterpret_cast<const uint8_t*>(fresh.data()), static_cast<int32_t>(fresh.size())));

    // A second temp for the same target gets its own name.
    std::u16string otherTemp;
    std::unique_ptr<TOBEXStream> other;
    ASSERT_EQ(CreateTempFileBeside(target, otherTemp, other), 0);
    EXPECT_NE(otherTemp, tempPath);
    other.reset();
    EXPECT_EQ(DeleteLocalFile(otherTemp), 0);

    // While the temp is being written, the target still holds its old bytes; the temp stream is
    // released before ReplaceLocalFile swaps the two.
    EXPECT_EQ(Read(target), "old content");
    stream.reset();
    ASSERT_EQ(ReplaceLocalFile(tempPath, target), 0);
    EXPECT_EQ(Read(target), fresh);
    // After the replace the temp name no longer exists, so Read reports it as missing.
    EXPECT_EQ(Read(tempPath), "<missing>");
    EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(LocalFileTest, DeleteRemovesAndReportsMissing) {
    const std::u16string path = Path(L"note.txt");
    Write(path, "x");
    EXPECT_EQ(DeleteLocalFile(path), 0);
    std::unique_ptr<TOBEXStream> stream;
    EXPECT_EQ(OpenLocalFileRead(path, stream), OBEXResult_NotFound);
    EXPECT_EQ(stream, nullptr);
    // Deleting twice reports NotFound the second time instead of succeeding quietly.
    EXPECT_EQ(DeleteLocalFile(path), OBEXResult_NotFound);
}

TEST_F(LocalFileTest, ModificationTimeRoundTripsAsLocalTime) {
    const std::u16string path = Path(L"photo.jpg");
    Write(path, "jpeg");
    // wDayOfWeek is what the system computes for the date: it comes back filled in.
    const TSystemTime cases[] = {
        {2023, 7, 6, 15, 13, 45, 30, 0},    // a Saturday in summer
        {2023, 1, 2, 10, 8, 5, 0, 0},       // a Tuesday in winter
        {2004, 2, 0, 29, 23, 59, 59, 0},    // a leap day, Sunday
    };
    for (const TSystemTime& time : cases) {
        ASSERT_EQ(SetLocalFileTime(path, time), 0);
        TSystemTime back;
        ASSERT_EQ(GetLocalFileTime(path, back), 0);
        EXPECT_EQ(back.wYear, time.wYear);
        EXPECT_EQ(back.wMonth, time.wMonth);
        EXPECT_EQ(back.wDay, time.wDay);
        EXPECT_EQ(back.wDayOfWeek, time.wDayOfWeek);
        EXPECT_EQ(back.wHour, time.wHour);
        EXPECT_EQ(back.wMinute, time.wMinute);
        EXPECT_EQ(back.wSecond, time.wSecond);
    }
}

// Each failure maps to a distinct OBEXResult code: a missing folder gives PathNotFound and a
// missing file gives NotFound. After every failed open or create, the stream is still null.
TEST_F(LocalFileTest, FailuresAreNegatedSystemErrors) {
    const std::u16string missingFolder = Path(L"no such folder\\file.txt");
    const std::u16string missingFile = Path(L"absent.txt");
    const std::u16string present = Path(L"present.txt");
    Write(present, "here");
    std::unique_ptr<TOBEXStream> stream;
    std::u16string tempPath;
    TSystemTime time;
    // Month 13 does not exist, so SetLocalFileTime on a file that does exist reports
    // InvalidParameter rather than a not-found code.
    TSystemTime badMonth = {2023, 13, 0, 1, 0, 0, 0, 0};

    EXPECT_EQ(CreateLocalFile(missingFolder, stream), OBEXResult_PathNotFound);
    EXPECT_EQ(OpenLocalFileRead(missingFolder, stream), OBEXResult_PathNotFound);
    EXPECT_EQ(CreateTempFileBeside(missingFolder, tempPath, stream), OBEXResult_PathNotFound);
    EXPECT_EQ(OpenLocalFileRead(missingFile, stream), OBEXResult_NotFound);
    EXPECT_EQ(ReplaceLocalFile(missingFile, present), OBEXResult_NotFound);
    EXPECT_EQ(GetLocalFileTime(missingFile, time), OBEXResult_NotFound);
    EXPECT_EQ(SetLocalFileTime(missingFile, TSystemTime{2023, 1, 0, 1, 0, 0, 0, 0}), OBEXResult_NotFound);
    EXPECT_EQ(SetLocalFileTime(present, badMonth), OBEXResult_InvalidParameter);
    EXPECT_EQ(stream, nullptr);
    // None of the failed calls changed the file that was already there.
    EXPECT_EQ(Read(present), "here");
}

}  // namespace
