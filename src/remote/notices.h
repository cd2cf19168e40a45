#pragma once

#include <string>

namespace kefan {

class MainWindow;

// One tick of 公告时钟: the announcement moves one pixel left; once it has left the window the
// version and connection labels appear and the timer stops.
void TickerStep(MainWindow& window);

// 图形按钮5 clicked: asks the server for the like count and shows it. The answer is kept in
// likeResponseText until the next click.
void LikeRequest(MainWindow& window, std::string& likeResponseText);

}  // namespace kefan
