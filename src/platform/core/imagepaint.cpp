#include "platform/core/imagepaint.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace kefan {

ImageBytes AssetImage(const char* fileName) {
    QFile file(QStringLiteral(":/assets/") + QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void PaintImage(QPainter& painter, const QRectF& rect, const ImageBytes& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    QSvgRenderer svg(bytes);
    if (svg.isValid()) {
        svg.render(&painter, rect);
        return;
    }
    QImage image;
    if (image.loadFromData(bytes)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
    }
}

void DrawBorder(QPainter& painter, const QRect& rect, Border border) {
    if (border == Border::Single) {
        painter.setPen(QColor(0, 0, 0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
    } else if (border == Border::Sunken) {
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
    }
}

void PaintImageAtOwnSize(QPainter& painter, const QRect& rect, const ImageBytes& bytes,
                         double factor) {
    if (bytes.isEmpty()) {
        return;
    }
    QSvgRenderer svg(bytes);
    QSize size;
    if (svg.isValid()) {
        size = svg.defaultSize();
    } else {
        QImage image;
        if (image.loadFromData(bytes)) {
            size = image.size();
        }
    }
    if (!size.isValid() || size.isEmpty()) {
        PaintImage(painter, rect, bytes);
        return;
    }
    painter.save();
    painter.setClipRect(rect);
    PaintImage(painter, QRectF(rect.topLeft(), QSizeF(size) * factor), bytes);
    painter.restore();
}

}  // namespace kefan
