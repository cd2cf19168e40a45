#include "platform/core/dragfilter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/core/unit.h"

namespace kefan {

Window::DragFilter::DragFilter(Window& window) : m_window(window) {
    qApp->installEventFilter(this);
}

bool Window::DragFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* top = m_window.Widget();
    if (widget == nullptr || widget->window() != top) {
        return false;
    }
    // Only the unit under the mouse decides: a press it passes on to its parents (a page,
    // the background) must not move the window on their behalf.
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    QWidget* under = top->childAt(top->mapFromGlobal(global));
    if (under == nullptr) {
        under = top;
    }
    if (widget != under || (under != top && !IsDragSurface(under))) {
        return false;
    }
    m_window.SystemCommand(syscmd::kMove);
    return true;
}

void Window::SetDragFromAnywhere(bool on) {
    if (on && !m_dragFilter) {
        m_dragFilter = std::make_unique<DragFilter>(*this);
    } else if (!on) {
        m_dragFilter.reset();
    }
}

}  // namespace kefan
