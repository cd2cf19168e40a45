#pragma once

#include <cstdint>
#include <functional>

namespace kefan {

// The clock the rules over what a page may do count time on: milliseconds of the steady clock.
// Tests put a clock of their own in its place, so that a rule over seconds is tested without
// waiting them out; an empty function gives the steady clock back.
std::int64_t PageClockMs();
void SetPageClock(std::function<std::int64_t()> clock);

}  // namespace kefan
