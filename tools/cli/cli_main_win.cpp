// vantrel-cli entry point on Windows: UTF-16 arguments (wmain, -municode) become
// UTF-8 for the portable runner; Winsock 2.2 is started for the whole run, and
// standard output is binary so that listings and objects pass unchanged.
#include "common/win32_api.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli_app.h"
#include "obex/obex_packet.h"

int wmain(int argc, wchar_t** argv) {
    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) {
        std::fprintf(stderr, "vantrel-cli: Winsock 2.2 is not available\n");
        return CliExit_Failure;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    int status = CliExit_Failure;
    try {
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) {
            // WCHAR and char16_t are the same 16-bit code units.
            args.push_back(Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(argv[i]))));
        }
        status = RunCli(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-cli: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vantrel-cli: internal error\n");
    }
    std::fflush(stdout);
    WSACleanup();
    return status;
}
