#include "platform/web/pageclock.h"

#include <chrono>
#include <utility>

namespace kefan {

namespace {

std::function<std::int64_t()>& Clock() {
    static std::function<std::int64_t()> clock;
    return clock;
}

}  // namespace

std::int64_t PageClockMs() {
    if (Clock()) return Clock()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetPageClock(std::function<std::int64_t()> clock) { Clock() = std::move(clock); }

}  // namespace kefan
