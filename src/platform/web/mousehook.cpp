#include "platform/web/mousehook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/web/document.h"

namespace kefan {

namespace {

MouseMessage MessageOf(const QEvent* event) {
    switch (event->type()) {
        case QEvent::ContextMenu: return MouseMessage::ContextMenu;
        case QEvent::MouseMove: return MouseMessage::Move;
        case QEvent::Wheel: return MouseMessage::Wheel;
        case QEvent::MouseButtonDblClick: return MouseMessage::DoubleClick;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const bool press = event->type() == QEvent::MouseButtonPress;
            switch (static_cast<const QMouseEvent*>(event)->button()) {
                case Qt::LeftButton: return press ? MouseMessage::LeftDown : MouseMessage::LeftUp;
                case Qt::RightButton:
                    return press ? MouseMessage::RightDown : MouseMessage::RightUp;
                case Qt::MiddleButton:
                    return press ? MouseMessage::MiddleDown : MouseMessage::MiddleUp;
                default: return MouseMessage::Other;
            }
        }
        default: return MouseMessage::Other;
    }
}

bool IsMouseEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::ContextMenu:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: return true;
        default: return false;
    }
}

// One filter over the program's mouse events holds every hook set, so that messages which
// travel as events and those which do not are decided in one place.
class HookFilter : public QObject {
public:
    HookFilter() : QObject(QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool Swallows(MouseMessage message) const {
        for (const MouseHook& hook : hooks) {
            if (hook(message)) return true;
        }
        return false;
    }

    std::vector<MouseHook> hooks;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A message a widget leaves unhandled travels on to its parents and comes by again;
        // the hooks decide the same each time.
        if (!IsMouseEvent(event->type()) || !watched->isWidgetType()) return false;
        return Swallows(MessageOf(event));
    }
};

// Goes with the application object, and its hooks with it.
QPointer<HookFilter>& Filter() {
    static QPointer<HookFilter> filter;
    return filter;
}

}  // namespace

std::uint32_t SetMouseHook(MouseHook hook) {
    if (!QCoreApplication::instance() || !hook) return 0;
    static std::uint32_t next = 1;
    if (!Filter()) Filter() = new HookFilter;
    Filter()->hooks.push_back(std::move(hook));
    return next++;
}

bool MouseHooksSwallow(MouseMessage message) { return Filter() && Filter()->Swallows(message); }

bool FocusIsBrowserDocument() { return IsDocumentWidget(QApplication::focusWidget()); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace kefan
