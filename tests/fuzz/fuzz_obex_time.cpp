// The Time header's text ("YYYYMMDDThhmmss", a trailing "Z" or not) from arbitrary
// bytes: the result is either no time at all (every field zero) or a date the
// calendar has, whose fields are the digits the text holds.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "obex/obex_packet.h"

namespace {

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
    if (month == 2) return IsLeapYear(year) ? 29 : 28;
    return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned Number(const std::string& text, size_t from, size_t count) {
    unsigned value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

bool IsZero(const TSystemTime& t) {
    return t.wYear == 0 && t.wMonth == 0 && t.wDayOfWeek == 0 && t.wDay == 0 && t.wHour == 0 &&
           t.wMinute == 0 && t.wSecond == 0 && t.wMilliseconds == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TSystemTime t = ParseObexTime(text);
    if (IsZero(t)) return 0;

    // A time at all: a real calendar date and clock time, nothing else filled in.
    FUZZ_CHECK(t.wYear >= 1 && t.wYear <= 9999);
    FUZZ_CHECK(t.wMonth >= 1 && t.wMonth <= 12);
    FUZZ_CHECK(t.wDay >= 1 && t.wDay <= DaysInMonth(t.wYear, t.wMonth));
    FUZZ_CHECK(t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59);
    FUZZ_CHECK(t.wDayOfWeek == 0 && t.wMilliseconds == 0);

    // It came from the text: the date's eight digits and the "T" are there, and the
    // clock fields are the digits read until the first field that is not a number
    // (the ones after it stay zero).
    FUZZ_CHECK(text.size() >= 15 && text[8] == 'T');
    for (size_t i = 0; i < 8; ++i) FUZZ_CHECK(IsDigit(text[i]));
    FUZZ_CHECK(t.wYear == Number(text, 0, 4) && t.wMonth == Number(text, 4, 2) && t.wDay == Number(text, 6, 2));
    bool reading = true;
    const struct {
        size_t from;
        uint16_t value;
    } clock[] = {{9, t.wHour}, {11, t.wMinute}, {13, t.wSecond}};
    for (const auto& field : clock) {
        reading = reading && IsDigit(text[field.from]) && IsDigit(text[field.from + 1]);
        FUZZ_CHECK(field.value == (reading ? Number(text, field.from, 2) : 0u));
    }

    // And it reads back: formatting the time gives the text's first 15 characters
    // whenever all six fields were numbers.
    if (reading) FUZZ_CHECK(FormatObexTime(t).compare(0, 15, text, 0, 15) == 0);
    return 0;
}
