#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

// Environment and time zone changes for tests, the same on every system. Values are UTF-8.
inline void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    const auto wide = [](const char* text) {
        std::wstring out(std::char_traits<char>::length(text) + 1, L'\0');
        const int n =
            MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? n - 1 : 0);
        return out;
    };
    _wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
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
