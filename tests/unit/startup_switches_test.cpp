/*
 * Checks ParseStackSwitches against a table of argument lists. Each case gives the arguments and
 * the four flags expected after parsing, and every flag stays true unless a matching switch is
 * present. The table covers ASCII case folding, repeats, near-miss spellings, a non-ASCII letter
 * and an empty argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup_switches.h"

namespace {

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

// The last argument names each instance after its case, so a failing row is reported as, for
// example, repeated; the case names must therefore stay unique.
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

}  // namespace
