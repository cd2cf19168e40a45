#pragma once

#include <QPoint>
#include <QRect>
#include <ostream>

// Readable points and rectangles in test failures, instead of their bytes.
inline void PrintTo(const QPoint& point, std::ostream* os) {
    *os << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QRect& rect, std::ostream* os) {
    *os << "(" << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height()
        << ")";
}
