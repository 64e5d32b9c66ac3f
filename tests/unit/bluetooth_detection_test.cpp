// Stack detection's portable halves: process names, module paths, device
// instance IDs, and a process list that leaves no process out.
#include <gtest/gtest.h>

#include <algorithm>

#include "bluetooth/stack_detection.h"

namespace {

// ProcessFileNameIs compares only the last path component with the name, ignoring case and
// accepting either slash. A matching directory, extra characters after the name, or a path ending
// in a separator do not count.
TEST(StackDetection, ProcessFileNames) {
    struct Case { const char* path; const char* name; bool same; };
    const Case cases[] = {
        {"C:\\Program Files\\WIDCOMM\\Bluetooth Software\\BTTray.exe", "BTTRAY.EXE", true},
        {"bttray.exe", "BTTRAY.EXE", true},
        {"C:/tools/TosBtMng.exe", "TOSBTMNG.EXE", true},
        {"C:\\BTTRAY.EXE\\other.exe", "BTTRAY.EXE", false},
        {"C:\\x\\BTTRAY.EXE2", "BTTRAY.EXE", false},
        {"C:\\x\\", "BTTRAY.EXE", false},
        {"C:\\IVT\\BlueSoleilCS.exe", "BLUESOLEIL.EXE", false},
    };
    // Streaming the path names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(ProcessFileNameIs(c.path, c.name), c.same) << c.path;
}

TEST(StackDetection, ModulePathsAndDeviceInstances) {
    EXPECT_TRUE(ModulePathUsable("C:\\Program Files\\IVT Corporation\\BlueSoleil\\BlueSoleil.exe"));
    EXPECT_FALSE(ModulePathUsable("\\??\\C:\\Windows\\system32\\csrss.exe"));
    EXPECT_FALSE(ModulePathUsable("\\SystemRoot\\System32\\smss.exe"));
    // The cases show that the part after the first backslash is checked against the prefix,
    // ignoring case. An ID with no backslash, or whose part is shorter than the prefix, does not
    // match, and an empty prefix matches any ID.
    struct Case { const char* id; const char* prefix; bool match; };
    const Case cases[] = {
        {"BTH\\MS_BTHBRB\\7&1A2B3C&0&1", "MS_BTHBRB", true},
        {"BTH\\ms_bthbrb\\7&1A2B3C&0&1", "MS_BTHBRB", true},
        {"BTH\\MS_BTHPAN\\7&1A2B3C&0&2", "MS_BTHBRB", false},
        {"MS_BTHBRB", "MS_BTHBRB", false},
        {"BTH\\MS_BTH", "MS_BTHBRB", false},
        {"USB\\VID_0A12&PID_0001\\5&2", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceInstanceMatches(c.id, c.prefix), c.match) << c.id;
}

TEST(StackDetection, TheProcessListGrowsUntilEveryProcessFits) {
    for (uint32_t running : {0u, 3u, 200u, 255u, 256u, 257u, 5000u}) {
        int calls = 0;
        // The fake reader fills the buffer with IDs 4, 8, 12 and so on for `running` processes,
        // but never more than the buffer holds, so the last ID tells whether the whole list
        // arrived in order.
        const std::vector<uint32_t> ids = ReadWholeIdList([&](uint32_t* buffer, uint32_t bytes, uint32_t& returned) {
            ++calls;
            // The size arrives in bytes and each ID takes four, so a 1024-byte buffer holds 256
            // IDs.
            const uint32_t fit = std::min<uint32_t>(running, bytes / 4);
            for (uint32_t i = 0; i < fit; ++i) buffer[i] = 4 * (i + 1);
            returned = fit * 4;
            return true;
        });
        ASSERT_EQ(ids.size(), running);
        // With 257 running, the last ID must be 1028.
        if (running > 0) { EXPECT_EQ(ids.back(), 4 * running); }
        EXPECT_GE(calls, 1);
    }
    EXPECT_TRUE(ReadWholeIdList([](uint32_t*, uint32_t, uint32_t&) { return false; }).empty());
    // A list that always fills the buffer ends at the limit instead of growing forever.
    EXPECT_TRUE(ReadWholeIdList([](uint32_t*, uint32_t bytes, uint32_t& returned) {
                    // Reporting a full buffer on every call means the list never proves complete,
                    // and the result must be empty rather than the buffer growing without end.
                    returned = bytes;
                    return true;
                }).empty());
}

}  // namespace
