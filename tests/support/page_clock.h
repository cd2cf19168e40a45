#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/web/pageclock.h"

// Stops the clock of the page rules while it lives: its time moves only when the test moves it,
// so a rule over seconds holds however slowly the machine runs, and is stepped over at once.
// Its time never goes back, from one stopped clock of the process to the next or behind the
// steady clock, so a time a rule took earlier still counts.
class StoppedPageClock {
public:
    StoppedPageClock() {
        Now() = std::max(Now(), kefan::PageClockMs());
        kefan::SetPageClock([] { return Now(); });
    }
    ~StoppedPageClock() { kefan::SetPageClock(nullptr); }
    StoppedPageClock(const StoppedPageClock&) = delete;
    StoppedPageClock& operator=(const StoppedPageClock&) = delete;

    void Advance(std::int64_t ms) { Now() += ms; }

private:
    static std::int64_t& Now() {
        static std::int64_t now = 0;
        return now;
    }
};
