#include "platform/core/blockingwait.h"

#include <QEventLoop>
#include <QTimer>

namespace kefan {

struct LocalWait::Impl {
    QEventLoop loop;
    bool finished = false;
};

LocalWait::LocalWait() : m_impl(std::make_unique<Impl>()) {}

LocalWait::~LocalWait() = default;

bool LocalWait::Wait(int timeoutMs) {
    if (m_impl->finished) return true;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire early and leave a sliver of a shared budget to the next wait.
    deadline.setTimerType(Qt::PreciseTimer);
    if (timeoutMs >= 0) {
        QObject::connect(&deadline, &QTimer::timeout, &m_impl->loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
    }
    const BlockingWait blocking;
    m_impl->loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_impl->finished;
}

void LocalWait::Finish() {
    m_impl->finished = true;
    m_impl->loop.quit();
}

bool LocalWait::Finished() const { return m_impl->finished; }

QObject* LocalWait::Context() const { return &m_impl->loop; }

}  // namespace kefan
