#pragma once

#include <string>

namespace kefan {

class MainWindow;

// The balloon's markup: one link whose msg is 播放, over three lines (GBK).
std::string PlayBalloonText();

// 梵搜框's status text changed: it goes into 编辑框2.
void SearchStatusTextChanged(MainWindow& window);

// 编辑框2 written (the search pane's status text): a hovered magnet link is kept in 编辑框3
// and the play balloon pops up at the mouse.
void CheckMagnetHover(MainWindow& window);
void ShowPlayBalloon(MainWindow& window);
// The balloon's link clicked: plays the last hovered magnet link in the player pane.
void PlayHoveredMagnet(MainWindow& window);

}  // namespace kefan
