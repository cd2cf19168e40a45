#include <QGuiApplication>
#include <QWindow>

#include "platform/core/windowwidget.h"
#include "platform/core/x11desktop.h"

namespace kefan {

namespace {

std::optional<bool>& CanStayOnTopOverride() {
    static std::optional<bool> can;
    return can;
}

}  // namespace

void SetCanStayOnTopForTests(std::optional<bool> can) { CanStayOnTopOverride() = can; }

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

}  // namespace kefan
