#include "platform/core/window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/core/program.h"
#include "platform/core/units.h"

namespace kefan {

// The top-level widget behind a Window; it turns Qt's events into the window's events.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window& window);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Window& m_window;
};

namespace {

SystemCommandObserver& Observer() {
    static SystemCommandObserver observer;
    return observer;
}

Qt::CursorShape QtCursor(CursorShape shape) {
    switch (shape) {
        case CursorShape::Default: return Qt::ArrowCursor;
        case CursorShape::SizeNwSe: return Qt::SizeFDiagCursor;
        case CursorShape::SizeNeSw: return Qt::SizeBDiagCursor;
        case CursorShape::SizeVertical: return Qt::SizeVerCursor;
        case CursorShape::SizeHorizontal: return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

// One axis of PlaceOnScreen: the window's start on an area of `areaSize` from `areaStart`.
int PlaceOnAxis(int preferred, int size, int titleRow, int areaStart, int areaSize) {
    if (size <= areaSize) {
        return std::clamp(preferred, areaStart, areaStart + areaSize - size);
    }
    return std::min(areaStart, areaStart + areaSize - std::clamp(titleRow, 0, size));
}

// The window opens where the user is looking: on the screen under the pointer.
const QScreen* ScreenUnderPointer() {
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

QPoint PlaceOnScreen(const Window::Design& design, const QRect& screen, const QRect& available) {
    const QPoint preferred = design.centred
                                 ? available.center() - QPoint(design.width / 2, design.height / 2)
                                 : screen.topLeft() + QPoint(design.left, design.top);
    return {PlaceOnAxis(preferred.x(), design.width, design.titleRowWidth, available.left(),
                        available.width()),
            PlaceOnAxis(preferred.y(), design.height, design.titleRowHeight, available.top(),
                        available.height())};
}

void SetSystemCommandObserver(SystemCommandObserver observer) { Observer() = std::move(observer); }

// Sees every press before the widget under the mouse does.
class Window::DragFilter : public QObject {
public:
    explicit DragFilter(Window& window) : m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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

private:
    Window& m_window;
};

namespace {

constexpr const char* kWindowMark = "kefanWindow";

// To a screen reader a window of ours is a window (a frame with its title), not a filler.
QAccessibleInterface* WindowAccess(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object->isWidgetType() ||
        !object->property(kWindowMark).toBool()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

WindowWidget::WindowWidget(Window& window) : m_window(window) {
    setMouseTracking(true);
    setProperty(kWindowMark, true);
    // Once, after the toolkit's own: the last factory installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&WindowAccess);
        return true;
    }();
    (void)installed;
}

bool WindowWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // Otherwise the toolkit gives the focus to the first widget of its own order after
        // this event, and not as Tab would (an edit box would keep its text unselected).
        if (!m_window.m_tabOrder.empty() && focusWidget() == nullptr) {
            m_window.MoveFocus(true);
        }
        m_window.FireFirstActivation();
        Dispatch(m_window.onActivated);
    } else if (event->type() == QEvent::WindowDeactivate) {
        Dispatch(m_window.onDeactivated);
    }
    return QWidget::event(event);
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Dispatch(m_window.onSizeChanged);
}

void WindowWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && childAt(pos) == nullptr &&
        m_window.onLeftButtonPressed) {
        Dispatch([&] { m_window.onLeftButtonPressed(pos.x(), pos.y()); });
    }
    QWidget::mousePressEvent(event);
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (childAt(pos) == nullptr && m_window.onMouseMoved) {
        Dispatch([&] { m_window.onMouseMoved(pos.x(), pos.y()); });
    }
    QWidget::mouseMoveEvent(event);
}

bool WindowWidget::focusNextPrevChild(bool next) {
    if (m_window.m_tabOrder.empty()) return QWidget::focusNextPrevChild(next);
    return m_window.MoveFocus(next);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // A close from the window manager ends the window like any other close.
    event->ignore();
    m_window.Close();
}

Window::Window(const Design& design) : m_widget(std::make_unique<WindowWidget>(*this)) {
    Qt::WindowFlags flags = Qt::Window;
    if (design.frameless) {
        flags |= Qt::FramelessWindowHint;
    }
    m_widget->setWindowFlags(flags);
    m_widget->setWindowTitle(QString::fromStdString(design.title));
    if (design.icon) {
        m_widget->setWindowIcon(QIcon(QStringLiteral(":/assets/") + QLatin1String(design.icon)));
    }
    m_widget->setAutoFillBackground(true);
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window,
                     QColor(design.background.r, design.background.g, design.background.b));
    m_widget->setPalette(palette);
    m_widget->resize(design.width, design.height);
    if (const QScreen* screen = ScreenUnderPointer()) {
        m_widget->move(PlaceOnScreen(design, screen->geometry(), screen->availableGeometry()));
    } else {
        m_widget->move(design.left, design.top);
    }
}

Window::~Window() = default;

QWidget* Window::Widget() const { return m_widget.get(); }

void Window::Show() {
    if (!m_closing) {
        m_widget->show();
    }
}

void Window::Hide() { m_widget->hide(); }
bool Window::Visible() const { return m_widget->isVisible(); }
bool Window::Minimized() const { return m_widget->isMinimized(); }

void Window::SetMinimized(bool minimized) {
    if (minimized) {
        m_widget->showMinimized();
    } else if (m_widget->isMinimized()) {
        m_widget->showNormal();
    }
}

int Window::Width() const { return m_widget->width(); }
int Window::Height() const { return m_widget->height(); }
void Window::SetSize(int width, int height) { m_widget->resize(width, height); }

bool Window::AlwaysOnTop() const {
    return m_widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void Window::SetAlwaysOnTop(bool onTop) {
    Qt::WindowFlags flags = m_widget->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (QWindow* handle = m_widget->windowHandle()) {
        // QWidget::setWindowFlags would hide and re-create the window; tell the native window
        // directly so that it stays where it is, as it is.
        m_widget->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        m_widget->setWindowFlags(flags);
    }
}

void Window::SetCursor(CursorShape shape) {
    m_cursor = shape;
    m_widget->setCursor(QtCursor(shape));
}

void Window::SetDragFromAnywhere(bool on) {
    if (on && !m_dragFilter) {
        m_dragFilter = std::make_unique<DragFilter>(*this);
    } else if (!on) {
        m_dragFilter.reset();
    }
}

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

void Window::BringToFront() {
    if (m_closing) {
        return;
    }
    if (m_widget->isMinimized()) {
        m_widget->showNormal();
    }
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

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

void Window::FireFirstActivation() {
    if (m_firstActivationDone) {
        return;
    }
    m_firstActivationDone = true;
    Dispatch(onFirstActivation);
}

}  // namespace kefan
