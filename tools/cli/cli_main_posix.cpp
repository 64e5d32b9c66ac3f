// vantrel-cli entry point on Linux: arguments are already UTF-8.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli_app.h"

int main(int argc, char** argv) {
    // A peer that closes while we write must give an error result, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        return RunCli(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-cli: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vantrel-cli: internal error\n");
    }
    return CliExit_Failure;
}
