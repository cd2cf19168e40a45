#include "platform/core/activation.h"

#include <QGuiApplication>
#include <cstdlib>

#include "platform/core/windowwidget.h"
#include "platform/core/x11desktop.h"

namespace kefan {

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

}  // namespace kefan
