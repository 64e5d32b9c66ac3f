// The start-up's portable rules: the command-line switches and the splash time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/splash_timing.h"
#include "app/startup_switches.h"

namespace {

// One row per argument list: a flag left true means no argument cleared that stack.
struct TSwitchCase {
    const char* name;
    std::vector<std::u16string> arguments;
    bool microsoft, widcomm, blueSoleil, toshiba;
};

class StackSwitchesTest : public ::testing::TestWithParam<TSwitchCase> {};

TEST_P(StackSwitchesTest, ClearsOnlyTheNamedStacks) {
    const TSwitchCase& c = GetParam();
    const TStackSwitches switches = ParseStackSwitches(c.arguments);
    EXPECT_EQ(switches.microsoft, c.microsoft);
    EXPECT_EQ(switches.widcomm, c.widcomm);
    EXPECT_EQ(switches.blueSoleil, c.blueSoleil);
    EXPECT_EQ(switches.toshiba, c.toshiba);
}

// Matching is exact apart from ASCII case. -NoBtBs clears blueSoleil, while -nobtmsx, a missing
// dash, a slash, or an accented letter clear nothing. A repeated switch clears its flag and has no
// further effect.
INSTANTIATE_TEST_SUITE_P(
    Table, StackSwitchesTest,
    ::testing::Values(
        TSwitchCase{"none", {}, true, true, true, true},
        TSwitchCase{"upper_lower_and_unrelated_word", {u"-NOBTMS", u"-nobtwc", u"word"}, false, false, true, true},
        TSwitchCase{"all_four_any_order", {u"-nobtts", u"-NoBtBs", u"-nobtwc", u"-nobtms"}, false, false, false, false},
        TSwitchCase{"repeated", {u"-nobtbs", u"-nobtbs"}, true, true, false, true},
        TSwitchCase{"prefix_is_not_a_switch", {u"-nobt", u"-nobtmsx", u"nobtms", u"/nobtms"}, true, true, true, true},
        TSwitchCase{"non_ascii_letters_do_not_fold", {u"-nobt\u00d4s"}, true, true, true, true},
        TSwitchCase{"empty_argument", {u""}, true, true, true, true}),
    [](const ::testing::TestParamInfo<TSwitchCase>& info) { return std::string(info.param.name); });

// start and now are 64-bit tick values; remaining is the expected wait in milliseconds before the
// splash may go.
struct TSplashCase {
    const char* name;
    uint64_t start, now;
    uint32_t remaining;
};

class SplashTimingTest : public ::testing::TestWithParam<TSplashCase> {};

// The wait is 3000 minus the elapsed time, never below 0. Created at 10000 and asked at 10500, 500
// ms have passed, so 2500 remain.
TEST_P(SplashTimingTest, WaitsOutTheMinimumFromTheStartTick) {
    EXPECT_EQ(SplashRemainingMilliseconds(GetParam().start, GetParam().now), GetParam().remaining);
}

// The last case crosses the 32-bit boundary: 0x100000000 minus 0xFFFFFF00 is 256 ms elapsed, so
// 3000 - 256 = 2744. A clock that went back (now 9000, start 10000) gives 0, not a huge wait.
INSTANTIATE_TEST_SUITE_P(
    Table, SplashTimingTest,
    ::testing::Values(TSplashCase{"created_in_500_ms_waits_2500", 10000, 10500, 2500},
                      TSplashCase{"created_at_once_waits_3000", 10000, 10000, 3000},
                      TSplashCase{"one_ms_left", 10000, 12999, 1},
                      TSplashCase{"exactly_3000_no_wait", 10000, 13000, 0},
                      TSplashCase{"creation_longer_than_3000_no_wait", 10000, 14500, 0},
                      TSplashCase{"clock_went_back_no_wait", 10000, 9000, 0},
                      TSplashCase{"past_the_32_bit_tick_wrap", 0xFFFFFF00ull, 0x100000000ull, 2744}),
    [](const ::testing::TestParamInfo<TSplashCase>& info) { return std::string(info.param.name); });

}  // namespace
