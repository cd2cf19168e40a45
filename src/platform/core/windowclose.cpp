#include <QTimer>

#include "platform/core/program.h"
#include "platform/core/windowwidget.h"

namespace kefan {

void Window::Close() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    // Waits this window's close may end (LocalWait) end now: their handlers return, and the
    // close takes effect.
    LocalWait::EndWaitsClosedBy(*this);
    // Queued: the window and its units must outlive the handler that asked for the close.
    ScheduleDestroy();
}

void Window::ScheduleDestroy() {
    // Tied to the widget, so nothing fires for a window that is already gone. A handler that
    // waits in a nested loop (a message box, a blocking read) may still use the window, so the
    // window stays until no handler is running.
    ScheduleDestroyAfter(0);
}

void Window::ScheduleDestroyAfter(int delayMs) {
    QTimer::singleShot(delayMs, m_widget.get(), [this] {
        if (HandlerRunning() || BlockingWait::Active()) {
            ScheduleDestroyAfter(10);  // a wait can be long: look again now and then
        } else {
            Program::Instance().Destroy(*this);
        }
    });
}

}  // namespace kefan
