#include "platform/core/labelrow.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWindow>

namespace kefan {

// The row's own window: it draws what lies beneath the label, then the label over it.
class Label::Row::Window : public QWidget {
public:
    Window(QWidget* beneath, QPoint origin)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput),
          m_beneath(beneath),
          m_origin(origin) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Where the row's top-left lies in the parent beneath.
    void SetOrigin(QPoint origin) {
        if (origin != m_origin) {
            m_origin = origin;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The parent's own drawing, without its children.
        const QRect area = event->rect();
        const qreal ratio = devicePixelRatioF();
        QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        m_beneath->render(&image, QPoint(), QRegion(area.translated(m_origin)), {});
        QPainter painter(this);
        painter.drawImage(area.topLeft(), image);
    }

private:
    QWidget* m_beneath;
    QPoint m_origin;
};

Label::Row::Row(QWidget* parent) : QWidget(parent), m_label(new QLabel(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    m_label->installEventFilter(this);
}

Label::Row::~Row() {
    m_closing = true;
    delete m_window.data();
}

QRect Label::Row::Placement() const {
    return {m_label->x(), m_top, m_label->width(), m_label->height()};
}

void Label::Row::Place(const QRect& rect) {
    m_top = rect.y();
    if (m_window) {
        m_label->setGeometry(rect.x(), 0, rect.width(), rect.height());
    } else {
        m_label->setGeometry(rect);
    }
    Fit();
}

bool Label::Row::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) Fit();
    return QWidget::event(event);
}

bool Label::Row::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_topLevel && type == QEvent::WindowStateChange) {
        Fit();
    } else if (watched == parentWidget() && type == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        Fit();
    } else if (watched == m_label &&
               (type == QEvent::ShowToParent || type == QEvent::HideToParent)) {
        Fit();
    } else if (watched == m_waitingFor && type == QEvent::Expose) {
        // After the window's own handling, which makes it count as exposed.
        QTimer::singleShot(0, this, [this] { Fit(); });
    } else if (watched == m_topWindow && type == QEvent::PlatformSurface &&
               static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        // The row's window lives in the top-level's and would go with it.
        Close();
    }
    return false;
}

void Label::Row::Fit() {
    if (m_closing) return;
    if (window() != m_topLevel) {
        if (m_topLevel) m_topLevel->removeEventFilter(this);
        m_topLevel = window();
        m_topLevel->installEventFilter(this);
    }
    const QRect placed = Placement();
    // A window of its own would stay above whatever fills the screen (a full-screen
    // video): none while the top-level window is full screen.
    const bool shows = isVisible() && !m_label->isHidden() && placed.intersects(rect()) &&
                       !m_topLevel->isFullScreen();
    if (!m_window && shows) Open();
    if (!m_window) return;
    const QRect where(mapTo(window(), QPoint(0, m_top)), QSize(width(), placed.height()));
    if (m_window->geometry() != where) m_window->setGeometry(where);
    m_window->SetOrigin(mapTo(parentWidget(), QPoint(0, m_top)));
    if (shows == m_window->isHidden()) m_window->setVisible(shows);
}

void Label::Row::Open() {
    QWindow* top = window()->windowHandle();
    if (!top || !top->handle() || !window()->isVisible()) return;
    if (!top->isExposed()) {
        // Asked again when it is.
        if (m_waitingFor != top) {
            if (m_waitingFor) m_waitingFor->removeEventFilter(this);
            m_waitingFor = top;
            top->installEventFilter(this);
        }
        return;
    }
    if (m_waitingFor) {
        m_waitingFor->removeEventFilter(this);
        m_waitingFor = nullptr;
    }
    auto* own = new Window(parentWidget(), mapTo(parentWidget(), QPoint(0, m_top)));
    own->winId();
    own->windowHandle()->setParent(top);
    m_window = own;
    m_topWindow = top;
    top->installEventFilter(this);
    const QRect placed = Placement();
    m_label->setParent(own);
    m_label->setGeometry(placed.x(), 0, placed.width(), placed.height());
    m_label->show();
}

void Label::Row::Close() {
    if (!m_window) return;
    m_closing = true;
    const QRect placed = Placement();
    const bool hidden = m_label->isHidden();
    m_label->setParent(this);
    m_label->setGeometry(placed);
    m_label->setVisible(!hidden);
    if (m_topWindow) m_topWindow->removeEventFilter(this);
    delete m_window.data();
    m_closing = false;
}

}  // namespace kefan
