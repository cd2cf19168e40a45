#pragma once

#include <cstdint>
#include <ctime>

namespace kefan {

// The local calendar time of a count of seconds since 1970-01-01 UTC. False when the system
// cannot express it (Windows: times after the year 3000; times before 1970 take the zone's
// standard offset).
bool LocalTime(std::int64_t seconds, std::tm& local);

}  // namespace kefan
