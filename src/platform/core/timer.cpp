#include <QTimer>
#include <algorithm>

#include "platform/core/units.h"

namespace kefan {

Timer::Timer(std::string name, int intervalMs, bool running)
    : Unit(std::move(name)), m_timer(new QTimer), m_interval(intervalMs) {
    m_timer->setTimerType(Qt::PreciseTimer);
    SetInterval(intervalMs);
    // A tick is a handler of its own: none runs while another handler runs, also not from a
    // message box's loop inside one.
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] {
        if (!BlockingWait::Active() && !HandlerRunning()) Dispatch(onFired);
    });
    if (running) {
        // Starts with the message loop, like the original toolkit's timers.
        QTimer::singleShot(0, m_timer, [this] {
            if (m_interval > 0) m_timer->start();
        });
    }
}

Timer::~Timer() { delete m_timer; }

void Timer::SetInterval(int intervalMs) {
    m_interval = intervalMs;
    // Interval 0 stops the timer, as on the original toolkit.
    if (intervalMs <= 0) {
        m_timer->stop();
        return;
    }
    m_timer->setInterval(std::max(16, intervalMs));
}

int Timer::PeriodMs() const { return m_timer->interval(); }

bool Timer::Running() const { return m_timer->isActive(); }

void Timer::SetRunning(bool running) {
    if (running && m_interval > 0) {
        m_timer->start();
    } else {
        m_timer->stop();
    }
}

}  // namespace kefan
