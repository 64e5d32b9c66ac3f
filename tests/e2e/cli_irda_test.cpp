// vantrel-cli over infrared: the command-line mistakes found before anything is
// asked, and what each build says when the machine has no infrared (the Linux
// build never has; Wine has no IrDA sockets, so the Windows build run under it
// reports the machine's lack the way a PC without an infrared port does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

using e2e::Describe;
using e2e::ProcessResult;

TEST(InfraredCli, RefusesInfraredMistakesAndSaysWhenThereIsNoInfrared) {
    e2e::ScratchDir local("irdacli-local");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--irda", "", "ls"}, "--irda needs a device name or id"},
        {{"--irda", "Nokia 6230", "--tcp", "127.0.0.1:1", "ls"}, "give one of"},
        {{"--irda", "0x1a2b3c4d", "irdevices"}, "irdevices needs no"},
        {{"--stack", "ms", "irdevices"}, "irdevices needs no"},
        {{"irdevices", "ls"}, "does not mix"},
        {{"irdevices", "btdevices"}, "does not mix"},
    };
    for (const e2e::CliKind& cli : e2e::AvailableClis()) {
        SCOPED_TRACE(cli.windows ? "Windows build" : "Linux build");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            const ProcessResult r = e2e::RunCli(cli, local.Path(), c.args, 60);
            EXPECT_EQ(r.exitCode, 2) << Describe(r);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << Describe(r);
        }
        const std::string lack = cli.windows ? "no infrared on this machine" : "infrared needs the Windows build";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"irdevices"}, std::vector<std::string>{"--irda", "Nokia 6230", "ls"}}) {
            SCOPED_TRACE(args.front());
            const ProcessResult r = e2e::RunCli(cli, local.Path(), args, 60);
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_NE(r.err.find(lack), std::string::npos) << Describe(r);
            EXPECT_EQ(r.out, "") << Describe(r);
        }
    }
}

}  // namespace
