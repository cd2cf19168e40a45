#include "platform/core/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/core/windowwidget.h"

namespace kefan {

namespace {

AvailableAreaSource& AreaSource() {
    static AvailableAreaSource source;
    return source;
}

// Below this the designs' text is too small to read.
constexpr double kSmallestFactor = 0.5;

}  // namespace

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

}  // namespace kefan
