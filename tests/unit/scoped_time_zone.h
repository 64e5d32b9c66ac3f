// Sets the process's time zone (the TZ variable) for one test and puts the old one
// back, so times that depend on the zone are checked the same on every machine.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TScopedTimeZone {
public:
    // POSIX form, which the Windows C library reads as well: "UTC0", "XYZ-3" (UTC+3).
    explicit TScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        Set(zone);
    }
    ~TScopedTimeZone() { Set(hadOld_ ? old_.c_str() : nullptr); }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    static void Set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone) setenv("TZ", zone, 1); else unsetenv("TZ");
        tzset();
#endif
    }

    bool hadOld_ = false;
    std::string old_;
};
