#include <algorithm>

#include "platform/core/window.h"

namespace kefan {

namespace {

// One axis of PlaceOnScreen: the window's start on an area of `areaSize` from `areaStart`.
int PlaceOnAxis(int preferred, int size, int titleRow, int areaStart, int areaSize) {
    if (size <= areaSize) {
        return std::clamp(preferred, areaStart, areaStart + areaSize - size);
    }
    return std::min(areaStart, areaStart + areaSize - std::clamp(titleRow, 0, size));
}

}  // namespace

QPoint PlaceOnScreen(const Window::Design& design, const QRect& screen, const QRect& available) {
    const QPoint preferred = design.centred
                                 ? available.center() - QPoint(design.width / 2, design.height / 2)
                                 : screen.topLeft() + QPoint(design.left, design.top);
    return {PlaceOnAxis(preferred.x(), design.width, design.titleRowWidth, available.left(),
                        available.width()),
            PlaceOnAxis(preferred.y(), design.height, design.titleRowHeight, available.top(),
                        available.height())};
}

}  // namespace kefan
