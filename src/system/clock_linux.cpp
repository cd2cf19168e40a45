/*
 * Fills the caller's own struct through localtime_r; a null result becomes false.
 */
#include "system/clock.h"

namespace kefan {

bool LocalTime(std::int64_t seconds, std::tm& local) {
    const auto t = static_cast<std::time_t>(seconds);
    return ::localtime_r(&t, &local) != nullptr;
}

}  // namespace kefan
