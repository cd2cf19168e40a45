#pragma once

// The home button and the row of five navigation buttons.

#include "platform/core/unit.h"
#include "ui/images.h"

namespace kefan {

class MainWindow;

// The chosen button shows its selected image, the four others their normal images.
void SelectNavButton(MainWindow& window, images::Nav button);

// 首页: back to normal view, the player blanked, the landing picture shown again.
void GoHome(MainWindow& window);
// 图形按钮1, and after a playback started from the portal or the search pane. Keeps the size.
void ShowPlayerPage(MainWindow& window);
// 图形按钮2, 3 and 6: the page, with the window back at its design size.
void ShowPortalPage(MainWindow& window);
void ShowPicturePage(MainWindow& window);
void ShowSearchPage(MainWindow& window);
// 图形按钮4: opens the info window through openInfoWindow and marks button 4; the page stays.
void ShowInfoWindow(MainWindow& window, const Handler& openInfoWindow);

}  // namespace kefan
