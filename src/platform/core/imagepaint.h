#pragma once

#include <QRect>

#include "platform/core/units.h"

class QPainter;

namespace kefan {

// How the units draw their images and borders.

// Draws image bytes stretched over rect. SVG is drawn as vectors, so it stays sharp.
void PaintImage(QPainter& painter, const QRectF& rect, const ImageBytes& bytes);

void DrawBorder(QPainter& painter, const QRect& rect, Border border);

// Draws image bytes at their own size times factor from the top-left corner of rect, clipped
// to it.
void PaintImageAtOwnSize(QPainter& painter, const QRect& rect, const ImageBytes& bytes,
                         double factor);

}  // namespace kefan
