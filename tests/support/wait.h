#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// Runs the event loop until the condition holds or the time is up; the condition's last value.
// Sleeps between events rather than spinning, so waiting tests leave the cores to the program.
// The condition is asked once after each turn of the loop and never again after it held: a
// condition that acts (a click until the page has seen one) acts no more than it must.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then, for a condition that changes without an event of this thread.
    QTimer tick;
    tick.start(10);
    bool held = condition();
    while (!held && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        held = condition();
    }
    return held;
}

// Runs the event loop for a while, whatever happens meanwhile.
inline void RunEventsFor(int ms) {
    WaitFor([] { return false; }, ms);
}

// Runs this thread's events until a zero-time timer started now has fired: timers already due
// (a zero-time timer the code under test started, to act once the current event is over) fire
// before it, so what they would do has been done when this returns true.
inline bool RunTimersDueNow() {
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&fired] { fired = true; });
    timer.start(0);
    return WaitFor([&fired] { return fired; });
}
