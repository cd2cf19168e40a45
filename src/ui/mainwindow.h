#pragma once

#include "platform/core/balloontip.h"
#include "platform/core/droptarget.h"
#include "platform/core/units.h"
#include "platform/core/window.h"
#include "platform/web/browserpane.h"

namespace kefan {

// The main window's design: every unit by its design name. Several hidden units are the
// program's named variables. Members are declared parents first, since each unit is created
// inside its parent.
class MainWindow : public Window {
public:
    MainWindow();

    // Components without a widget of their own.
    Component 提示框1;
    DropTarget 拖放对象1;
    BalloonTip 提示框;
    // Says at the button why 置顶 does nothing where the desktop forbids it.
    BalloonTip 置顶提示;

    // Direct children of the window.
    EditBox 框4;
    EditBox 框3;
    EditBox 框2;
    PictureBox 图片框1;

    // Children of 图片框1. The page control comes first so the pages exist for their units.
    PageControl 高级选择夹1;
    PictureButton 图形按钮6;
    BrowserPane 超文本浏览框4;
    PictureButton 图形按钮5;
    Label 赞人数;
    PictureButton 图形按钮4;
    Label 代替简洁;
    Label 透明标签1;
    PictureBox 图片框3;
    Label 连接服务器;
    Label 版本;
    Label 公告;
    EditBox 框5;
    EditBox 接口框;
    EditBox 框1;
    PictureButton 最小化;
    PictureButton 关闭;
    PictureButton 图形按钮3;
    Label 标题;
    PictureButton 图形按钮2;
    PictureButton 图形按钮1;

    // Page 0, the player page.
    BrowserPane 超文本浏览框2;
    PictureBox 图片框2;
    PictureButton 播放;
    EditBox 地址框;
    Timer 公告时钟;
    EditBox 服务器验证框;
    EditBox 升级框;
    PictureButton 置顶按钮;
    PictureButton 简洁按钮;
    PictureButton 窗口拖动按钮;
    PictureButton 首页;
    EditBox 地址转接框;

    // Page 1, the portal page.
    BrowserPane 超文本浏览框1;
    Label 标签1;
    EditBox 云搜索框;

    // Page 2, the picture page.
    BrowserPane 超文本浏览框3;

    // Page 4, the search page.
    BrowserPane 梵搜框;
    EditBox 编辑框3;
    EditBox 编辑框2;
    EditBox 编辑框1;
};

// Texts of the design (GBK).
std::string AddressPlaceholderText();
std::string DefaultInterfacePrefix();
std::string PortalStartAddress();
// The start of the portal's redirect links that carry a torrent.
std::string RedirectPrefix();
std::string BtSearchHomeAddress();
std::string CounterPageAddress();
std::string PicturePageStartAddress();

// Times the main window gives its panes. The defaults are the program's; tests shorten them.
struct MainWindowLimits {
    // The counter pane's page keeps its renderer this long after loading, for what it does
    // just after (a beacon, a redirect). Taken when the window is created.
    int counterReleaseMs = 10'000;
};

const MainWindowLimits& CurrentMainWindowLimits();
void SetMainWindowLimitsForTests(const MainWindowLimits& limits);

}  // namespace kefan
