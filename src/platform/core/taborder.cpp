#include "platform/core/windowwidget.h"

namespace kefan {

namespace {

// Whether Tab may stop at the widget now: shown, enabled, taking focus by Tab (through its focus
// proxy, as a browser view does), and what the user sees where it lies in the window.
bool TakesTabFocus(QWidget* widget, QWidget* top) {
    if (!widget->isVisibleTo(top) || !widget->isEnabled()) return false;
    QWidget* target = widget;
    while (target->focusProxy()) target = target->focusProxy();
    if (!(target->focusPolicy() & Qt::TabFocus) || !target->isEnabled()) return false;
    const QRect shown = QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()) & top->rect();
    if (shown.isEmpty()) return false;
    QWidget* on = top->childAt(shown.center());
    return on == widget || widget->isAncestorOf(on);
}

}  // namespace

void Window::SetTabOrder(std::vector<const Unit*> order) { m_tabOrder = std::move(order); }

bool Window::MoveFocus(bool forward) {
    QWidget* top = m_widget.get();
    const int count = static_cast<int>(m_tabOrder.size());
    // Where the focus is now: the unit holding it, also when that unit has just been hidden;
    // just before the start (or after the end) when it lies in no unit of the order.
    QWidget* focus = top->focusWidget();
    int at = forward ? -1 : count;
    for (int i = 0; focus && i < count; ++i) {
        QWidget* widget = m_tabOrder[i]->Widget();
        if (widget && (widget == focus || widget->isAncestorOf(focus))) {
            at = i;
            break;
        }
    }
    for (int step = 1; step <= count; ++step) {
        const int i = ((at + (forward ? step : -step)) % count + count) % count;
        QWidget* widget = m_tabOrder[i]->Widget();
        if (widget && TakesTabFocus(widget, top)) {
            if (widget == focus || widget->isAncestorOf(focus)) return false;
            widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

}  // namespace kefan
