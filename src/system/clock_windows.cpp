#include "system/clock.h"

namespace kefan {

namespace {

// Calendar date of a day count from 1970-01-01 (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::tm& out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_mday = static_cast<int>(day);
}

}  // namespace

// The C runtime knows no time before 1970; earlier times take the zone's offset at 1970, which
// is what a zone without history gives anyway.
bool LocalTime(std::int64_t seconds, std::tm& local) {
    if (seconds >= 0) {
        const auto t = static_cast<std::time_t>(seconds);
        return ::localtime_s(&local, &t) == 0;
    }
    ::_tzset();
    // Seconds west of Greenwich, outside summer time.
    const std::int64_t shifted = seconds - _timezone;
    std::int64_t days = shifted / 86400;
    std::int64_t rest = shifted % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    local = std::tm{};
    CivilFromDays(days, local);
    local.tm_hour = static_cast<int>(rest / 3600);
    local.tm_min = static_cast<int>(rest / 60 % 60);
    local.tm_sec = static_cast<int>(rest % 60);
    local.tm_isdst = 0;
    return true;
}

}  // namespace kefan
