/*
 * Wraps a toolkit widget as a top-level window and turns its events into the window's handlers.
 * The constructor sets up the widget hidden and places it; the first show event then starts the
 * fitting to the screen. Window and widget refer to each other: the window owns the widget, and
 * the widget reads the window's scale, tab order and flags as events arrive. Callers deal in
 * design pixels, so sizes are scaled on their way to the widget, and sizes and mouse positions are
 * converted back.
 */
#include "platform/core/window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/core/dragfilter.h"
#include "platform/core/units.h"
#include "platform/core/windowwidget.h"

namespace kefan {

namespace {

Qt::CursorShape QtCursor(CursorShape shape) {
    switch (shape) {
        case CursorShape::Default: return Qt::ArrowCursor;
        case CursorShape::SizeNwSe: return Qt::SizeFDiagCursor;
        case CursorShape::SizeNeSw: return Qt::SizeBDiagCursor;
        case CursorShape::SizeVertical: return Qt::SizeVerCursor;
        case CursorShape::SizeHorizontal: return Qt::SizeHorCursor;
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // when a new shape is left out of the switch.
    return Qt::ArrowCursor;
}

// The window opens where the user is looking: on the screen under the pointer.
const QScreen* ScreenUnderPointer() {
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    // The pointer can lie on no screen, for example in a gap between monitors. The primary screen
    // may itself be null, which the constructor handles.
    return QGuiApplication::primaryScreen();
}

}  // namespace

QSize ScaledSize(const QSize& design, double factor) {
    return ScaledRect(QRect(QPoint(), design), factor).size();
}

WindowWidget::WindowWidget(Window& window) : m_window(window) {
    // Without tracking, move events arrive only while a button is held down.
    setMouseTracking(true);
    MakeAccessibleAsWindow(this);
}

bool WindowWidget::event(QEvent* event) {
    if (event->type() == QEvent::Show && !m_window.m_shown) {
        // Sent before the window reaches the screen: it arrives there at its size.
        m_window.FirstShown();
    } else if (event->type() == QEvent::WindowStateChange && m_window.m_fitPending &&
               !isFullScreen()) {
        // Runs from the event loop, after this state change has been handled; with the widget as
        // context, the call is dropped if the widget is destroyed first.
        QTimer::singleShot(0, this, [this] { m_window.FitToScreen(false); });
    }
    if (event->type() == QEvent::WindowActivate) {
        // Otherwise the toolkit gives the focus to the first widget of its own order after
        // this event, and not as Tab would (an edit box would keep its text unselected).
        if (!m_window.m_tabOrder.empty() && focusWidget() == nullptr) {
            m_window.MoveFocus(true);
        }
        // On the first activation, onFirstActivation is dispatched ahead of onActivated.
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
    // Ignoring the event keeps the toolkit from hiding the widget itself; Close() is queued, so
    // the widget outlives this handler.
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
    // The scale is still 1 here, so design pixels and widget pixels agree.
    m_widget->resize(design.width, design.height);
    if (const QScreen* screen = ScreenUnderPointer()) {
        m_widget->move(PlaceOnScreen(design, screen->geometry(), AvailableArea(*screen)));
    } else {
        m_widget->move(design.left, design.top);
    }
}

// Defined here because the owning pointers need the complete widget and drag filter types.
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
    // Stored before the resize: a visible widget gets its resize event at once, and an
    // onSizeChanged handler that asks for Width() must find the new size. At scale 0.5, 800 by 600
    // makes the widget 400 by 300.
    m_size = QSize(width, height);
    m_widget->resize(ScaledSize(m_size, m_scale));
}

// The size last set while the widget still has it; a size the user or the system gave, read
// back in design pixels.
QSize Window::DesignSize() const {
    const QSize now = m_widget->size();
    // Scaling down loses detail, so reading back could be a pixel off: at 0.5, widths 100 to 102
    // share the two widget widths 50 and 51.
    if (ScaledSize(m_size, m_scale) == now) return m_size;
    return DesignRect(QRect(QPoint(), now), m_scale).size();
}

void Window::SetCursor(CursorShape shape) {
    m_cursor = shape;
    m_widget->setCursor(QtCursor(shape));
}

void Window::FireFirstActivation() {
    if (m_firstActivationDone) {
        return;
    }
    // Set before the dispatch, so an activation caused by the handler cannot fire it again.
    m_firstActivationDone = true;
    Dispatch(onFirstActivation);
}

}  // namespace kefan
