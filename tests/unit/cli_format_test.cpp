// vantrel-cli's progress line: byte counts, percentage and speed as the user reads them.
#include <gtest/gtest.h>

#include "cli/cli_format.h"

namespace {

TEST(CliByteCount, UnitsAndTheCutTenth) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1024 * 1024 - 1, "1023.9 KB"},   // cut, never rounded up into the next unit
        {1024 * 1024, "1.0 MB"},
        {3 * 1024 * 1024 + 102 * 1024, "3.0 MB"},
        {3 * 1024 * 1024 + 103 * 1024, "3.1 MB"},
        {2147483647, "1.9 GB"},
        {int64_t(5) << 40, "5.0 TB"},
        {int64_t(5000) << 40, "5000.0 TB"},   // the largest unit goes on counting
        {-5, "0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(c.text, FormatByteCount(c.bytes));
    }
}

TEST(CliTransferProgress, SizePercentageAndSpeed) {
    struct Case {
        int64_t done;
        int64_t total;
        uint64_t elapsedMs;
        const char* text;
    } cases[] = {
        {1536 * 1024, 3 * 1024 * 1024, 2000, "1.5 MB of 3.0 MB (50%), 768.0 KB/s"},
        {0, 1000, 0, "0 bytes of 1000 bytes (0%)"},              // no time yet: no speed
        {999, 1000, 1000, "999 bytes of 1000 bytes (99%), 999 bytes/s"},   // 100% only when done
        {1000, 1000, 500, "1000 bytes of 1000 bytes (100%), 1.9 KB/s"},
        {1200, 1000, 1000, "1.1 KB of 1000 bytes (100%), 1.1 KB/s"},   // a phone that sends more than it said
        {4096, -1, 1000, "4.0 KB, 4.0 KB/s"},                    // size unknown: no percentage
        {4096, 0, 1000, "4.0 KB, 4.0 KB/s"},                     // a Length of 0 is no size to divide by
        {2147483647, 2147483647, 1, "1.9 GB of 1.9 GB (100%), 1.9 TB/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, FormatTransferProgress(c.done, c.total, c.elapsedMs));
    }
}

}  // namespace
