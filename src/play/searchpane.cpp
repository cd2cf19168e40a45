#include "play/searchpane.h"

#include "platform/core/balloontip.h"
#include "platform/web/browserpane.h"
#include "system/gbk.h"
#include "ui/mainwindow.h"
#include "ui/navigation.h"

namespace kefan {

std::string PlayBalloonText() {
    const std::string play = Utf8ToGbk("播放");
    return "<a msg=" + play + "><font size=5pt>" + std::string(22, ' ') +
           "</font><br><font size=10pt>   " + play + "   </font><br><font size=3pt>" +
           std::string(33, ' ') + "</font></a>" + "</br>";
}

void SearchStatusTextChanged(MainWindow& window) {
    window.编辑框2.SetContent(window.梵搜框.StatusText());
}

void CheckMagnetHover(MainWindow& window) {
    window.编辑框1.SetContent(FirstBytes(window.编辑框2.Content(), 6));
    if (window.编辑框1.Content() == "magnet") {
        window.编辑框3.SetContent(window.编辑框2.Content());
        ShowPlayBalloon(window);
    }
}

void ShowPlayBalloon(MainWindow& window) {
    int x = 0;
    int y = 0;
    MousePosition(x, y);
    window.提示框.ShowTip(x, y + 3, PlayBalloonText(), -1);
}

void PlayHoveredMagnet(MainWindow& window) {
    window.超文本浏览框2.SetAddress("about:blank");
    ClearBrowserCache();
    window.图片框2.SetVisible(false);
    window.置顶按钮.SetVisible(true);
    window.简洁按钮.SetVisible(true);
    window.窗口拖动按钮.SetVisible(true);
    window.超文本浏览框2.SetAddress(window.接口框.Content() + window.编辑框3.Content());
    ShowPlayerPage(window);
    window.首页.SetVisible(true);
}

}  // namespace kefan
