#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

// Runs the event loop until the condition holds or the time is up; the condition's last value.
// Sleeps between events rather than spinning, so waiting tests leave the cores to the program.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then, for a condition that changes without an event of this thread.
    QTimer tick;
    tick.start(10);
    while (!condition() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return condition();
}

// Runs the event loop for a while, whatever happens meanwhile.
inline void RunEventsFor(int ms) {
    WaitFor([] { return false; }, ms);
}
