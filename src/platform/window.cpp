#include "platform/window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "platform/program.h"
#include "platform/units.h"

namespace kefan {

WindowWidget::WindowWidget(Window& window) : m_window(window) { setMouseTracking(true); }

bool WindowWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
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
    QPoint position(design.left, design.top);
    if (design.centred) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            position = screen->availableGeometry().center() -
                       QPoint(design.width / 2, design.height / 2);
        }
    }
    m_widget->move(position);
}

Window::~Window() = default;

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

void Window::Close() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    // Queued: the window and its units must outlive the handler that asked for the close.
    ScheduleDestroy();
}

void Window::ScheduleDestroy() {
    // Tied to the widget, so nothing fires for a window that is already gone. A blocking wait
    // runs a local event loop inside some handler; the window must outlive that handler too.
    QTimer::singleShot(0, m_widget.get(), [this] {
        if (BlockingWait::Active()) {
            ScheduleDestroy();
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
