#include "platform/core/blockingwait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/core/program.h"
#include "platform/core/window.h"

namespace kefan {

namespace {

const char* const kLiveInWaits = "kefanLiveInWaits";

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop: return true;
        default: return false;
    }
}

// Drops user input for as long as it lives, except presses and releases on widgets kept live.
// Input reaches a top-level window first and goes on to the widget under the pointer or with
// the focus; it is judged there.
class InputGate : public QObject {
public:
    InputGate() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!IsUserInput(type)) return false;
        if (watched->isWindowType()) return false;
        const bool live =
            (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
            watched->isWidgetType() && watched->property(kLiveInWaits).toBool();
        return !live;
    }
};

}  // namespace

struct LocalWait::Impl {
    QEventLoop loop;
    bool finished = false;
    const Window* closable = nullptr;

    // The closable waits under way, innermost last.
    static std::vector<Impl*>& Closable() {
        static std::vector<Impl*> waits;
        return waits;
    }
};

LocalWait::LocalWait(const Window* closable) : m_impl(std::make_unique<Impl>()) {
    m_impl->closable = closable;
}

LocalWait::~LocalWait() = default;

bool LocalWait::Wait(int timeoutMs) {
    if (m_impl->finished) return true;
    const Window* closable = m_impl->closable;
    if (closable && (closable->Closing() || Program::Instance().Ending())) return false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire early and leave a sliver of a shared budget to the next wait.
    deadline.setTimerType(Qt::PreciseTimer);
    if (timeoutMs >= 0) {
        QObject::connect(&deadline, &QTimer::timeout, &m_impl->loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
    }
    const BlockingWait blocking;
    if (closable == nullptr) {
        m_impl->loop.exec(QEventLoop::ExcludeUserInputEvents);
        return m_impl->finished;
    }
    // Left out of the loop, a close would wait behind the user's other input: on X11 the
    // window manager's close counts as input and would come only after the wait.
    auto& waits = Impl::Closable();
    waits.push_back(m_impl.get());
    {
        const InputGate gate;
        m_impl->loop.exec(QEventLoop::AllEvents);
    }
    waits.erase(std::find(waits.begin(), waits.end(), m_impl.get()));
    return m_impl->finished;
}

void LocalWait::Finish() {
    m_impl->finished = true;
    m_impl->loop.quit();
}

bool LocalWait::Finished() const { return m_impl->finished; }

QObject* LocalWait::Context() const { return &m_impl->loop; }

void LocalWait::EndWaitsClosedBy(const Window& window) {
    for (Impl* wait : Impl::Closable()) {
        if (wait->closable == &window) wait->loop.quit();
    }
}

void LocalWait::EndClosableWaits() {
    for (Impl* wait : Impl::Closable()) wait->loop.quit();
}

void KeepLiveInWaits(QWidget* widget) { widget->setProperty(kLiveInWaits, true); }

}  // namespace kefan
