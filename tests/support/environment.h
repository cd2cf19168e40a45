#pragma once

#include <cstdlib>
#include <ctime>

// Environment and time zone changes for tests, the same on every system.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// posixZone names a zone of the zone database; windowsZone is the same zone in the C runtime's
// own form ("CST-8"), which is all it reads. nullptr for both: the system's zone.
inline void SetTimeZone(const char* posixZone, const char* windowsZone) {
#ifdef _WIN32
    (void)posixZone;
    SetEnvironment("TZ", windowsZone);
    _tzset();
#else
    (void)windowsZone;
    SetEnvironment("TZ", posixZone);
    tzset();
#endif
}
