#pragma once

// How a window fits its screen: the area it may use there and the factor it is drawn at.

#include <QRect>
#include <functional>

class QScreen;

namespace kefan {

// The part of a screen that windows may use (without panels and task bars), in the screen's
// logical pixels. Tests give their own; empty gives the screen's own back.
using AvailableAreaSource = std::function<QRect(const QScreen& screen)>;
void SetAvailableAreaSource(AvailableAreaSource source);
QRect AvailableArea(const QScreen& screen);
// Where the system cannot say where its panels are (Wayland gives a client the whole screen),
// room is kept for one panel, top or bottom.
constexpr int kPanelAllowance = 48;
QRect AreaLeftForWindows(const QRect& available, const QRect& screen, bool panelsUnknown);

// The factor a window of this size is drawn at on an area: 1 where it fits, else the largest
// that makes it fit, but not below half, where text would be too small to read (the window then
// keeps its title row on the area, as PlaceOnScreen does).
double FitFactor(int width, int height, const QRect& available);

}  // namespace kefan
