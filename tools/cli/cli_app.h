// vantrel-cli: the engine's scriptable console face. The portable half parses the
// command line and runs the commands over one TCP connection; the two entry points
// (cli_main_posix.cpp, cli_main_win.cpp) only turn the platform's arguments into
// UTF-8 and prepare the socket layer and standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/vantrel_types.h"

constexpr int CliExit_Success = 0;
constexpr int CliExit_Failure = 1;
constexpr int CliExit_Usage = 2;

struct TCliCommand {
    std::string verb;                 // ls, cd, get, pb, msgpush, devinfo...
    std::vector<std::string> args;    // as given (UTF-8)
    bool xml = false;                 // ls --xml
    bool raw = false;                 // devinfo --raw
    uint8_t messageType = 0;          // msgpush --type (MessageType_ values)
};

struct TCliOptions {
    std::string address;              // --tcp
    std::string serial;               // --serial: COMn, a terminal path, or auto
    std::string phone;                // --phone MAKER (with --serial)
    std::string bluetooth;            // --bluetooth: the phone's address
    std::string stack;                // --stack: ms (the default on Windows)
    std::string radioWorld;           // --radio FILE: the simulated radio (Linux build)
    std::string irda;                 // --irda: the infrared device's name or 0x id
    std::string nokiaUsb;             // --nokia-usb CABLE: number from nokiacables, or auto
    bool listNokiaCables = false;     // nokiacables: the only command, no phone connection
    TOBEXService service = OBEXService_FolderBrowsing;
    uint16_t packetSize = 32767;
    uint32_t timeoutSeconds = 30;
    std::string who;
    std::string userId;
    bool userIdGiven = false;
    std::string passwordFile;         // UTF-8 path
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::vector<TCliCommand> commands;
};

// Parses everything after the program name. False with `error` set on a usage error.
bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options, std::string& error);

const char* CliUsageText();
// "vantrel-cli 1.2.3" and a line break.
const char* CliVersionText();

// True when standard error is a terminal, where a transfer's progress is drawn.
// Implemented per platform.
bool StandardErrorIsTerminal();

// The whole program after argument conversion; returns the exit status.
int RunCli(const std::vector<std::string>& args);
