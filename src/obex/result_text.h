// The texts the log shows for results.
#pragma once

#include <string>

#include "common/vantrel_types.h"

// 1..255: the OBEX response text; the known negative codes their fixed text;
// other negatives "failed, " + the system's message text; 0 and 256+ "failed %d".
std::string ResultLogText(OBEXResult code);
// The system's message text for a positive error number (strerror-like on POSIX,
// FormatMessage on Windows); implemented per platform.
std::string SystemErrorText(int error);
