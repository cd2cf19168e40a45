#pragma once

// The main window's own chrome: re-layout, moving and sizing without a system frame, close and
// minimize, and the three picture toggles of the player page.

#include <string>

#include "platform/core/window.h"

namespace kefan {

class MainWindow;

// Which edges of the window a point in client coordinates is near (within 5 pixels).
struct EdgeZone {
    bool left = false, right = false, top = false, bottom = false;
};
EdgeZone ClassifyEdge(int x, int y, int width, int height);
// Top before bottom, and left before right within each: the system command of a press, and
// the cursor over the point.
int EdgeCommand(const EdgeZone& zone);
CursorShape EdgeCursor(const EdgeZone& zone);

// Size changed; also after the view or the strip changes.
void RelayoutMainWindow(MainWindow& window);
// Left button pressed on the window's own area: size from the edge under the mouse, or move.
void BeginEdgeResize(MainWindow& window, int x, int y);
// Mouse moved over the window's own area.
void UpdateEdgeCursor(MainWindow& window, int x, int y);
// Left button pressed on 图片框1: the press after this one moves the window.
void EnableBackgroundDrag(MainWindow& window);

// 关闭: clear the browser cache, then end the program at once with exit code 0.
void CloseProgram(MainWindow& window);
// 最小化.
void MinimizeMainWindow(MainWindow& window);

// The toggles keep their state in the image they show. Where the desktop lets no window stay on
// top, 置顶 keeps its off picture and says why at the button.
void ToggleAlwaysOnTop(MainWindow& window);
void ToggleCompactMode(MainWindow& window);
void ToggleResizeStrip(MainWindow& window);
bool InCompactView(const MainWindow& window);
// What 置顶 says where it cannot work (GBK): the button's tooltip, and the tip at each click.
std::string OnTopUnavailableToolTip();
std::string OnTopUnavailableNotice();

}  // namespace kefan
