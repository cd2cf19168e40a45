#include "platform/mousehook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "platform/document.h"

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
                case Qt::RightButton: return press ? MouseMessage::RightDown : MouseMessage::RightUp;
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

std::vector<MouseHook>& Hooks() {
    static std::vector<MouseHook> hooks;
    return hooks;
}

class HookFilter : public QObject {
public:
    explicit HookFilter(MouseHook hook) : QObject(QCoreApplication::instance()), m_hook(std::move(hook)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A message a widget leaves unhandled travels on to its parents and comes by again;
        // the hook decides the same each time.
        if (!IsMouseEvent(event->type()) || !watched->isWidgetType()) return false;
        return m_hook(MessageOf(event));
    }

private:
    MouseHook m_hook;
};

}  // namespace

std::uint32_t SetMouseHook(MouseHook hook) {
    if (!QCoreApplication::instance() || !hook) return 0;
    static std::uint32_t next = 1;
    Hooks().push_back(hook);
    QCoreApplication::instance()->installEventFilter(new HookFilter(std::move(hook)));
    return next++;
}

bool MouseHooksSwallow(MouseMessage message) {
    for (const MouseHook& hook : Hooks()) {
        if (hook(message)) return true;
    }
    return false;
}

bool FocusIsBrowserDocument() { return IsDocumentWidget(QApplication::focusWidget()); }

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace kefan
