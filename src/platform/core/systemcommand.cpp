#include <QWindow>

#include "platform/core/windowwidget.h"

namespace kefan {

namespace {

SystemCommandObserver& Observer() {
    static SystemCommandObserver observer;
    return observer;
}

}  // namespace

void SetSystemCommandObserver(SystemCommandObserver observer) { Observer() = std::move(observer); }

void Window::SystemCommand(int code) {
    if (Observer()) {
        Observer()(*this, code);
    }
    QWindow* handle = m_widget->windowHandle();
    if (handle == nullptr || m_widget->isMinimized()) {
        return;
    }
    if (code == syscmd::kMove) {
        handle->startSystemMove();
        return;
    }
    static const Qt::Edges kEdges[] = {
        {},
        Qt::LeftEdge,
        Qt::RightEdge,
        Qt::TopEdge,
        Qt::TopEdge | Qt::LeftEdge,
        Qt::TopEdge | Qt::RightEdge,
        Qt::BottomEdge,
        Qt::BottomEdge | Qt::LeftEdge,
        Qt::BottomEdge | Qt::RightEdge,
    };
    const int edge = code - syscmd::kSize;
    if (edge >= 1 && edge <= 8) {
        handle->startSystemResize(kEdges[edge]);
    }
}

}  // namespace kefan
