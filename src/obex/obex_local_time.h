// Times between the phone and the computer. Every time the program keeps (file
// dates, listing dates) is the computer's local time. A phone's time text that ends
// in "Z" is UTC, as is the 4-byte Time header; one without it is the phone's local
// time, taken as ours. What we send carries "Z" and is UTC.
#pragma once

#include <cstdint>
#include <string>

#include "common/vantrel_types.h"

// The calendar fields of a UTC time as local time, and back. A time the C library
// cannot place (year 0, before 1970 where the library refuses) is returned as it was.
TSystemTime UtcToLocalTime(const TSystemTime& utc);
TSystemTime LocalToUtcTime(const TSystemTime& local);

// A time text from the phone ("YYYYMMDDTHHMMSS", "Z" for UTC) as local time;
// all zero when it is no time.
TSystemTime LocalTimeFromObexText(const std::string& text);
// A local time as the 16-character UTC text the phone reads.
std::string ObexTextFromLocalTime(const TSystemTime& local);
// Seconds since 1970-01-01 UTC (the 4-byte Time header) as local time.
TSystemTime LocalTimeFromObexSeconds(uint32_t seconds);
