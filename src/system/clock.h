#pragma once

#include <cstdint>
#include <ctime>

namespace kefan {

// The local calendar time of a count of seconds since 1970-01-01 UTC. False when the system
// cannot express it (Windows: times before 1970 or after 3000).
bool LocalTime(std::int64_t seconds, std::tm& local);

}  // namespace kefan
