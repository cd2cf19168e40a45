#include "remote/notices.h"

#include "remote/remoteconfig.h"
#include "system/gbk.h"
#include "ui/mainwindow.h"

namespace kefan {

namespace {
constexpr int kTickerStop = -1000;  // the 1000-pixel label is then wholly left of the window
constexpr int kTickerGuard = -1500;
}  // namespace

void TickerStep(MainWindow& window) {
    const int x = window.公告.Left();
    if (x < kTickerGuard) return;
    window.公告.SetLeft(x - 1);
    if (x - 1 == kTickerStop) {
        window.版本.SetVisible(true);
        window.连接服务器.SetVisible(true);
        window.公告时钟.SetInterval(0);
    }
}

void LikeRequest(MainWindow& window, std::string& likeResponseText) {
    likeResponseText = ReadServerText(ConfigServerUrl("/cvp/zan.php"));
    window.赞人数.SetCaption(TextBetween(likeResponseText, Utf8ToGbk("【"), Utf8ToGbk("】")));
}

}  // namespace kefan
