// The Linux build has no infrared sockets.
#include "cli_irda.h"

namespace {
// This is the one message that both entry points report.
constexpr char kNoInfrared[] = "infrared needs the Windows build (this system has no IrDA sockets)";
}

// This sets only the error and returns NotSupported. The transport and target are left untouched.
OBEXResult CliInfraredTransport(TOBEXLinkOwner*, const std::string&, TOBEXService,
                                std::unique_ptr<TOBEXTransportBase>&, std::string&, std::string& error) {
    error = kNoInfrared;
    return OBEXResult_NotSupported;
}

OBEXResult RunInfraredCommand(const TCliCommand&, std::string& error) {
    error = kNoInfrared;
    return OBEXResult_NotSupported;
}
