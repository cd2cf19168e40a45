#include "platform/core/focusring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace kefan {

void KeyboardMoves::Watch() {
    static QPointer<KeyboardMoves> watcher;
    if (!watcher && qApp) {
        watcher = new KeyboardMoves(qApp);
        qApp->installEventFilter(watcher);
    }
}

bool KeyboardMoves::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) Set(true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: Set(false); break;
        default: break;
    }
    return false;
}

void KeyboardMoves::Set(bool on) {
    if (on == s_on) return;
    s_on = on;
    if (QWidget* focus = QApplication::focusWidget()) focus->update();
}

void PaintFocusRing(QPainter& painter, const QRect& rect) {
    if (rect.width() < 8 || rect.height() < 8) return;
    const QRectF line = QRectF(rect).adjusted(2, 2, -2, -2);
    const qreal radius = std::min<qreal>(6, std::min(line.width(), line.height()) / 4);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0), 4));
    painter.drawRoundedRect(line, radius, radius);
    painter.setPen(QPen(QColor(255, 204, 0), 2));
    painter.drawRoundedRect(line, radius, radius);
}

}  // namespace kefan
