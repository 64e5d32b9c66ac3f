/*
 * Converts calendar times between UTC and local time for the OBEX time text and the 4-byte Time
 * header. UTC to local computes epoch seconds itself with DaysFromCivil and then breaks them down
 * as local time. Local to UTC goes through mktime and then breaks the result down as UTC. When a
 * conversion fails, the input is returned unchanged.
 */
#include "obex/obex_local_time.h"

#include <ctime>

#include "obex/obex_packet.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day last. For example, 1970-01-01 becomes year 1969,
    // era 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080 and the result is 584388 +
    // 135080 - 719468 = 0.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // The day number counts from March 1, with month 3 giving 0.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool BreakDown(std::time_t value, bool local, std::tm& out) {
#ifdef _WIN32
    return (local ? localtime_s(&out, &value) : gmtime_s(&out, &value)) == 0;
#else
    return (local ? localtime_r(&value, &out) : gmtime_r(&value, &out)) != nullptr;
#endif
}

TSystemTime FromTm(const std::tm& tm, uint16_t milliseconds) {
    TSystemTime t;
    t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    t.wDay = static_cast<uint16_t>(tm.tm_mday);
    t.wHour = static_cast<uint16_t>(tm.tm_hour);
    t.wMinute = static_cast<uint16_t>(tm.tm_min);
    t.wSecond = static_cast<uint16_t>(tm.tm_sec);
    t.wMilliseconds = milliseconds;
    return t;
}

}  // namespace

TSystemTime UtcToLocalTime(const TSystemTime& utc) {
    if (utc.wYear == 0) return utc;
    // The seconds are built by hand from the UTC fields, because mktime would read these fields as
    // local time.
    const int64_t seconds = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) * 86400 + utc.wHour * 3600 +
                            utc.wMinute * 60 + utc.wSecond;
    std::tm local{};
    // Times before 1970 are refused rather than passed to the library.
    if (seconds < 0 || !BreakDown(static_cast<std::time_t>(seconds), true, local)) return utc;
    return FromTm(local, utc.wMilliseconds);
}

TSystemTime LocalToUtcTime(const TSystemTime& local) {
    if (local.wYear == 0) return local;
    std::tm fields{};
    fields.tm_year = local.wYear - 1900;
    fields.tm_mon = local.wMonth - 1;
    fields.tm_mday = local.wDay;
    fields.tm_hour = local.wHour;
    fields.tm_min = local.wMinute;
    fields.tm_sec = local.wSecond;
    fields.tm_isdst = -1;  // the library knows whether summer time held then
    const std::time_t value = std::mktime(&fields);
    std::tm utc{};
    // mktime signals a time it cannot represent with -1.
    if (value == static_cast<std::time_t>(-1) || !BreakDown(value, false, utc)) return local;
    return FromTm(utc, local.wMilliseconds);
}

TSystemTime LocalTimeFromObexText(const std::string& text) {
    const TSystemTime parsed = ParseObexTime(text);
    // The "Z" sits right after the 15 characters "YYYYMMDDTHHMMSS".
    const bool utc = text.size() >= 16 && text[15] == 'Z';
    return utc ? UtcToLocalTime(parsed) : parsed;
}

std::string ObexTextFromLocalTime(const TSystemTime& local) { return FormatObexTime(LocalToUtcTime(local)); }

TSystemTime LocalTimeFromObexSeconds(uint32_t seconds) {
    std::tm local{};
    // When the local breakdown fails, UTC is used instead, and a zero time comes back only when
    // both fail.
    if (!BreakDown(static_cast<std::time_t>(seconds), true, local)) {
        if (!BreakDown(static_cast<std::time_t>(seconds), false, local)) return TSystemTime{};
    }
    return FromTm(local, 0);
}
