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
#include <cstdlib>

#include "platform/core/program.h"
#include "platform/core/units.h"
#include "platform/core/x11desktop.h"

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

std::optional<bool>& CanStayOnTopOverride() {
    static std::optional<bool> can;
    return can;
}

AvailableAreaSource& AreaSource() {
    static AvailableAreaSource source;
    return source;
}

// Below this the designs' text is too small to read.
constexpr double kSmallestFactor = 0.5;

QSize ScaledSize(const QSize& design, double factor) {
    return ScaledRect(QRect(QPoint(), design), factor).size();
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

void SetCanStayOnTopForTests(std::optional<bool> can) { CanStayOnTopOverride() = can; }

void SetAvailableAreaSource(AvailableAreaSource source) { AreaSource() = std::move(source); }

QRect AreaLeftForWindows(const QRect& available, const QRect& screen, bool panelsUnknown) {
    if (!panelsUnknown || available != screen) return available;
    return available.adjusted(0, 0, 0, -std::min(kPanelAllowance, available.height() / 4));
}

QRect AvailableArea(const QScreen& screen) {
    if (AreaSource()) return AreaSource()(screen);
    // A Wayland client is told neither where the desktop's panels are nor where its window goes.
    const bool onWayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    return AreaLeftForWindows(screen.availableGeometry(), screen.geometry(), onWayland);
}

double FitFactor(int width, int height, const QRect& available) {
    if (width <= 0 || height <= 0 || available.isEmpty()) return 1.0;
    const double fits = std::min(static_cast<double>(available.width()) / width,
                                 static_cast<double>(available.height()) / height);
    return std::clamp(fits, kSmallestFactor, 1.0);
}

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
    if (event->type() == QEvent::Show && !m_window.m_shown) {
        // Sent before the window reaches the screen: it arrives there at its size.
        m_window.FirstShown();
    } else if (event->type() == QEvent::WindowStateChange && m_window.m_fitPending &&
               !isFullScreen()) {
        QTimer::singleShot(0, this, [this] { m_window.FitToScreen(false); });
    }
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
        const double scale = m_window.m_scale;
        Dispatch([&] {
            m_window.onLeftButtonPressed(DesignCoordinate(pos.x(), scale),
                                         DesignCoordinate(pos.y(), scale));
        });
    }
    QWidget::mousePressEvent(event);
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (childAt(pos) == nullptr && m_window.onMouseMoved) {
        const double scale = m_window.m_scale;
        Dispatch([&] {
            m_window.onMouseMoved(DesignCoordinate(pos.x(), scale),
                                  DesignCoordinate(pos.y(), scale));
        });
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

Window::Window(const Design& design)
    : m_design(design),
      m_size(design.width, design.height),
      m_widget(std::make_unique<WindowWidget>(*this)) {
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
        m_widget->move(PlaceOnScreen(design, screen->geometry(), AvailableArea(*screen)));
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

int Window::Width() const { return DesignSize().width(); }
int Window::Height() const { return DesignSize().height(); }

void Window::SetSize(int width, int height) {
    m_size = QSize(width, height);
    m_widget->resize(ScaledSize(m_size, m_scale));
}

// The size last set while the widget still has it; a size the user or the system gave, read
// back in design pixels.
QSize Window::DesignSize() const {
    const QSize now = m_widget->size();
    if (ScaledSize(m_size, m_scale) == now) return m_size;
    return DesignRect(QRect(QPoint(), now), m_scale).size();
}

void Window::FirstShown() {
    m_shown = true;
    FitToScreen(true);
    if (QWindow* handle = m_widget->windowHandle()) {
        QObject::connect(handle, &QWindow::screenChanged, m_widget.get(), [this](QScreen* screen) {
            WatchScreen(screen);
            FitToScreen(false);
        });
        WatchScreen(handle->screen());
    }
}

void Window::WatchScreen(QScreen* screen) {
    QObject::disconnect(m_areaWatch);
    if (screen) {
        m_areaWatch = QObject::connect(screen, &QScreen::availableGeometryChanged, m_widget.get(),
                                       [this] { FitToScreen(false); });
    }
}

void Window::FitToScreen(bool first) {
    // A page that fills the screen keeps it; the window fits once it is back.
    if (m_widget->isFullScreen()) {
        m_fitPending = true;
        return;
    }
    m_fitPending = false;
    QScreen* screen = m_widget->screen();
    if (screen == nullptr) return;
    const QRect area = AvailableArea(*screen);
    const double scale = FitFactor(m_design.width, m_design.height, area);
    if (scale == m_scale) return;
    const QSize size = DesignSize();
    m_scale = scale;
    ScaleUnits(m_widget.get(), scale);
    m_size = size;
    m_widget->resize(ScaledSize(size, scale));
    // Placed again as a window of this size: where it opens at first, else where it is, moved
    // onto the area.
    Design placed = m_design;
    const QSize shown = m_widget->size();
    placed.width = shown.width();
    placed.height = shown.height();
    placed.titleRowWidth = ScaledSize({m_design.titleRowWidth, 0}, scale).width();
    placed.titleRowHeight = ScaledSize({0, m_design.titleRowHeight}, scale).height();
    if (!first) {
        placed.centred = false;
        placed.left = m_widget->x() - screen->geometry().x();
        placed.top = m_widget->y() - screen->geometry().y();
    }
    m_widget->move(PlaceOnScreen(placed, screen->geometry(), area));
}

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

bool Window::CanStayOnTop() const {
    if (CanStayOnTopOverride()) {
        return *CanStayOnTopOverride();
    }
    // xdg-shell, the only shell Wayland desktops share, has no above-others state a client may
    // ask for; the flag is dropped there. On X11 the window manager decides, and asked each time:
    // it may have been replaced since. Windows honours it.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
    return X11WindowManagerKeepsAbove();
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

ActivationToken ActivationTokenFromEnvironment() {
    ActivationToken token;
    if (const char* wayland = std::getenv("XDG_ACTIVATION_TOKEN")) token.wayland = wayland;
    if (const char* x11 = std::getenv("DESKTOP_STARTUP_ID")) token.x11 = x11;
    return token;
}

void Window::BringToFront(const ActivationToken& token) {
    if (m_closing) {
        return;
    }
    // The toolkit's Wayland shell asks the compositor for activation with the token it finds in
    // this variable, and takes it out; it has no other way in.
    const bool onWayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const bool withToken = onWayland && !token.wayland.empty();
    if (withToken) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token.wayland));
    if (m_widget->isMinimized()) {
        m_widget->showNormal();
    }
    m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
    // A compositor without activation leaves it there; a token is good for one request only.
    if (withToken) qunsetenv("XDG_ACTIVATION_TOKEN");
    if (!token.x11.empty()) ActivateWithStartupId(*m_widget, token.x11);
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
