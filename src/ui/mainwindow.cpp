#include "ui/mainwindow.h"

#include <QWidget>
#include <initializer_list>
#include <vector>

#include "system/gbk.h"
#include "system/settings.h"
#include "ui/images.h"
#include "ui/looks.h"

namespace kefan {

namespace {

using looks::kYaHei;
using looks::Transparent;
using looks::WhiteText;

MainWindowLimits g_limits;

Window::Design MainDesign() {
    Window::Design design;
    design.title = "柯梵云点播";
    design.width = 885;
    design.height = 707;
    design.frameless = true;
    design.centred = true;
    // To the close button's right edge: 829 + 39 as designed, W - 40 + 39 once re-laid out.
    design.titleRowWidth = 885 - 40 + 39;
    design.titleRowHeight = 21;  // the title's and the minimize button's bottom
    design.background = {128, 128, 128};
    design.icon = "icon.svg";
    return design;
}

EditBox::Look Plain() { return {}; }

// Single-line border, YaHei text in the given colours.
EditBox::Look BorderedBox(int pixelSize, Rgb text, Rgb background) {
    EditBox::Look look;
    look.border = Border::Single;
    look.font = {kYaHei, pixelSize, false};
    look.text = text;
    look.background = background;
    look.colours = true;
    return look;
}

EditBox::Look Sunken() {
    EditBox::Look look;
    look.border = Border::Sunken;
    return look;
}

// The announcement runs across the bottom bar all the time at first.
Label::Look Ticker() {
    Label::Look look = WhiteText(16, false);
    look.ownRow = true;
    return look;
}

PictureBox::Look Background() {
    PictureBox::Look look;
    look.border = Border::Single;
    look.background = {128, 128, 128};
    look.backgroundSet = true;
    return look;
}

struct Placement {
    Unit& unit;
    int left, top, width, height;
    bool visible;
};

void Place(std::initializer_list<Placement> placements) {
    for (const Placement& p : placements) {
        p.unit.SetGeometry(p.left, p.top, p.width, p.height);
        p.unit.SetVisible(p.visible);
    }
}

// Siblings listed front to back: the first ends on top.
void Stack(std::initializer_list<Unit*> frontToBack) {
    for (Unit* unit : frontToBack) {
        if (unit->Widget()) {
            unit->Widget()->lower();
        }
    }
}

// What each control is called to a screen reader and what its tip says, and the order Tab
// visits them in: what the user works with first, then the navigation row and the like button,
// the player page's buttons left to right, the window's own buttons, and last the page shown.
void DescribeControls(MainWindow& w) {
    const struct {
        Unit& unit;
        const char* name;
        const char* tip;
    } controls[] = {
        {w.地址框, "视频地址",
         "输入或粘贴视频链接（http、ed2k、magnet、bt），再按“播放”。单击框内粘贴剪贴板中的链接，"
         "双击清空；回车不播放。"},
        {w.播放, "播放", "播放地址框中的链接"},
        {w.云搜索框, "云搜索", "在资源站中搜索：输入的文字同步到资源站页面的搜索框"},
        {w.图形按钮1, "云点播", "切换到播放页"},
        {w.图形按钮2, "资源站", "切换到资源站页"},
        {w.图形按钮3, "图片", "切换到图片页"},
        {w.图形按钮6, "梵搜", "切换到梵搜（BT 种子搜索）页"},
        {w.图形按钮4, "关于", "打开信息窗口：使用协议、联系方式与合作网站"},
        {w.图形按钮5, "点赞", "为柯梵云点播点赞"},
        {w.首页, "首页", "停止播放，回到首页"},
        {w.窗口拖动按钮, "拉伸窗口", "开启后可拖动窗口底边调整窗口大小"},
        {w.置顶按钮, "置顶", "让窗口保持在其他窗口之上"},
        {w.简洁按钮, "简洁模式", "隐藏导航栏，放大播放区域"},
        {w.最小化, "最小化", "最小化窗口"},
        {w.关闭, "关闭", "关闭柯梵云点播"},
    };
    std::vector<const Unit*> order;
    for (const auto& control : controls) {
        control.unit.SetAccessibleName(control.name);
        control.unit.SetToolTip(Utf8ToGbk(control.tip));
        order.push_back(&control.unit);
    }
    const struct {
        BrowserPane& pane;
        const char* name;
    } panes[] = {
        {w.超文本浏览框2, "播放器"},
        {w.超文本浏览框1, "资源站页面"},
        {w.超文本浏览框3, "图片页面"},
        {w.梵搜框, "BT搜索页面"},
    };
    for (const auto& entry : panes) {
        entry.pane.SetAccessibleName(entry.name);
        order.push_back(&entry.pane);
    }
    w.SetTabOrder(std::move(order));
    w.置顶按钮.SetCheckedImage(images::OnTopOn());
    w.简洁按钮.SetCheckedImage(images::CompactOn());
    w.窗口拖动按钮.SetCheckedImage(images::StripOn());
}

}  // namespace

std::string AddressPlaceholderText() {
    return Utf8ToGbk("请输入视频链接或拖放BT种子进行播放（ed2k、magnet、bt）");
}

std::string DefaultInterfacePrefix() {
    return "http://" + settings::ParsingServiceHost() + "/ck/?url=";
}

std::string PortalStartAddress() {
    return "http://" + settings::PortalHost() +
           "/client?v=kefan&c=" + settings::PortalClientCode() +
           "&so=1002&t=2013-08-16%2022:21:58#";
}

std::string RedirectPrefix() { return "http://" + settings::PortalHost() + "/go?to=http"; }

std::string BtSearchHomeAddress() { return "http://" + settings::BtSearchHost() + "/"; }

std::string CounterPageAddress() {
    return "http://" + settings::MakerWebHost() + "/tongjirenshu.asp";
}

std::string PicturePageStartAddress() {
    return "http://" + settings::PictureHost() + "/images/img/100/";
}

const MainWindowLimits& CurrentMainWindowLimits() { return g_limits; }
void SetMainWindowLimitsForTests(const MainWindowLimits& limits) { g_limits = limits; }

MainWindow::MainWindow()
    : Window(MainDesign()),
      提示框1("提示框1"),
      拖放对象1("拖放对象1"),
      提示框("提示框"),
      置顶提示("置顶提示"),
      框4(Widget(), "框4", Plain()),
      框3(Widget(), "框3", Plain()),
      框2(Widget(), "框2", Plain()),
      图片框1(Widget(), "图片框1", Background()),
      高级选择夹1(图片框1.Widget(), "高级选择夹1", 5),
      图形按钮6(图片框1.Widget(), "图形按钮6"),
      超文本浏览框4(图片框1.Widget(), "超文本浏览框4"),
      图形按钮5(图片框1.Widget(), "图形按钮5"),
      赞人数(图片框1.Widget(), "赞人数", WhiteText(32, true)),
      图形按钮4(图片框1.Widget(), "图形按钮4"),
      代替简洁(图片框1.Widget(), "代替简洁", {}),
      透明标签1(图片框1.Widget(), "透明标签1", Transparent()),
      图片框3(图片框1.Widget(), "图片框3", {}),
      连接服务器(图片框1.Widget(), "连接服务器", WhiteText(16, false)),
      版本(图片框1.Widget(), "版本", WhiteText(16, false)),
      公告(图片框1.Widget(), "公告", Ticker()),
      框5(图片框1.Widget(), "框5", Plain()),
      接口框(图片框1.Widget(), "接口框", Sunken()),
      框1(图片框1.Widget(), "框1", Plain()),
      最小化(图片框1.Widget(), "最小化"),
      关闭(图片框1.Widget(), "关闭"),
      图形按钮3(图片框1.Widget(), "图形按钮3"),
      标题(图片框1.Widget(), "标题", WhiteText(14, true)),
      图形按钮2(图片框1.Widget(), "图形按钮2"),
      图形按钮1(图片框1.Widget(), "图形按钮1"),
      超文本浏览框2(高级选择夹1.Page(0), "超文本浏览框2"),
      图片框2(高级选择夹1.Page(0), "图片框2", {}),
      播放(图片框2.Widget(), "播放"),
      地址框(图片框2.Widget(), "地址框", BorderedBox(19, {236, 236, 236}, {7, 16, 25})),
      公告时钟("公告时钟", 1, true),
      服务器验证框(图片框2.Widget(), "服务器验证框", Plain()),
      升级框(图片框2.Widget(), "升级框", Plain()),
      置顶按钮(高级选择夹1.Page(0), "置顶按钮"),
      简洁按钮(高级选择夹1.Page(0), "简洁按钮"),
      窗口拖动按钮(高级选择夹1.Page(0), "窗口拖动按钮"),
      首页(高级选择夹1.Page(0), "首页"),
      地址转接框(高级选择夹1.Page(0), "地址转接框", Plain()),
      超文本浏览框1(高级选择夹1.Page(1), "超文本浏览框1"),
      标签1(高级选择夹1.Page(1), "标签1", {}),
      云搜索框(高级选择夹1.Page(1), "云搜索框", BorderedBox(14, {0, 0, 0}, {255, 255, 255})),
      超文本浏览框3(高级选择夹1.Page(2), "超文本浏览框3"),
      梵搜框(高级选择夹1.Page(4), "梵搜框"),
      编辑框3(高级选择夹1.Page(4), "编辑框3", Plain()),
      编辑框2(高级选择夹1.Page(4), "编辑框2", Plain()),
      编辑框1(高级选择夹1.Page(4), "编辑框1", Plain()) {
    Place({
        {框4, 896, 496, 88, 24, false},          {框3, 888, 488, 88, 24, false},
        {框2, 888, 488, 88, 24, false},          {图片框1, 0, 0, 885, 704, true},

        {图形按钮6, 252, 26, 81, 81, true},      {超文本浏览框4, 1023, 175, 32, 40, false},
        {图形按钮5, 703, 26, 60, 60, true},      {赞人数, 768, 39, 107, 48, true},
        {图形按钮4, 333, 26, 81, 81, true},      {代替简洁, 1000, 47, 48, 16, false},
        {透明标签1, -1, -1, 0, 707, false},      {图片框3, 8, 3, 41, 20, true},
        {连接服务器, 2, 679, 117, 18, false},    {版本, 775, 679, 104, 18, false},
        {公告, 884, 680, 1000, 18, true},        {框5, 896, 488, 80, 24, false},
        {接口框, 464, 624, 152, 32, false},      {框1, 888, 496, 88, 24, false},
        {最小化, 771, -7, 29, 28, true},         {关闭, 829, 0, 39, 20, true},
        {图形按钮3, 171, 26, 81, 81, true},      {标题, 54, 5, 185, 16, true},
        {图形按钮2, 90, 26, 81, 81, true},       {图形按钮1, 9, 26, 81, 81, true},
        {高级选择夹1, -23, 109, 909, 567, true},

        {地址转接框, 750, 514, 80, 32, false},   {首页, 487, 2, 40, 17, false},
        {窗口拖动按钮, 535, 2, 60, 17, false},   {简洁按钮, 669, 2, 60, 17, false},
        {置顶按钮, 602, 2, 60, 17, false},       {图片框2, 22, -1, 909, 571, true},
        {超文本浏览框2, 21, -1, 887, 574, true},

        {播放, 565, 409, 160, 45, true},         {地址框, 163, 409, 384, 45, true},
        {服务器验证框, 384, 515, 80, 24, false}, {升级框, 296, 515, 72, 24, false},

        {云搜索框, 163, 25, 261, 28, true},      {标签1, 822, 0, 88, 90, false},
        {超文本浏览框1, 21, -2, 906, 572, true},

        {超文本浏览框3, 21, -2, 887, 571, true},

        {梵搜框, 21, -1, 889, 569, true},        {编辑框3, 198, 514, 56, 40, true},
        {编辑框2, 150, 514, 40, 32, true},       {编辑框1, 70, 514, 64, 32, true},
    });

    Stack({&图形按钮6, &超文本浏览框4, &图形按钮5, &赞人数, &图形按钮4, &代替简洁,  &透明标签1,
           &图片框3,   &连接服务器,    &版本,      &公告,   &框5,       &接口框,    &框1,
           &最小化,    &关闭,          &图形按钮3, &标题,   &图形按钮2, &图形按钮1, &高级选择夹1});
    Stack({&地址转接框, &首页, &窗口拖动按钮, &简洁按钮, &置顶按钮, &图片框2, &超文本浏览框2});
    Stack({&播放, &地址框, &服务器验证框, &升级框});
    Stack({&云搜索框, &标签1, &超文本浏览框1});
    Stack({&梵搜框, &编辑框3, &编辑框2, &编辑框1});

    // Contents and captions of the design.
    赞人数.SetCaption(Utf8ToGbk("☆赞☆"));
    代替简洁.SetCaption("1");
    连接服务器.SetCaption(Utf8ToGbk("已连接服务器"));
    公告.SetCaption(Utf8ToGbk("透明标签"));
    标题.SetCaption(Utf8ToGbk("梵搜来临 为你而生"));
    标题.SetEnabled(false);

    图片框3.SetPicture(images::Logo());
    图片框2.SetPicture(images::Landing());
    播放.SetImage(images::PlayNormal());
    播放.SetHoverImage(images::PlayHover());
    图形按钮5.SetImage(images::LikeNormal());
    图形按钮5.SetHoverImage(images::LikeHover());
    最小化.SetImage(images::Get("min_normal.svg"));
    最小化.SetHoverImage(images::Get("min_hover.svg"));
    最小化.SetPressedImage(images::Get("min_pressed.svg"));
    关闭.SetImage(images::Get("close_normal.svg"));
    关闭.SetHoverImage(images::Get("close_hover.svg"));
    关闭.SetPressedImage(images::Get("close_pressed.svg"));
    首页.SetImage(images::Home());
    窗口拖动按钮.SetImage(images::StripOff());

    // Design contents are set before any handler is connected, so they raise nothing.
    地址框.SetContent(AddressPlaceholderText());
    接口框.SetContent(DefaultInterfacePrefix());

    // Every pane is silent at the normal text size; only the portal pane works offline. Each
    // goes to its design address now.
    const struct {
        BrowserPane& pane;
        BrowserPane::Design design;
    } panes[] = {
        {超文本浏览框1, {PortalStartAddress(), 2, true, true}},
        {超文本浏览框2, {"", 2, false, true}},
        {超文本浏览框3, {"about:blank", 2, false, true}},
        {梵搜框, {BtSearchHomeAddress(), 2, false, true}},
        {超文本浏览框4, {CounterPageAddress(), 2, false, true}},
    };
    // The counter pane is never shown: its renderer goes once its page has loaded and had
    // time for what it does just after.
    超文本浏览框4.ReleaseRendererWhenLoaded(g_limits.counterReleaseMs);
    // Only the player's videos take the screen or start with sound: the user asked for them
    // with 播放. The other sites, their ads and the counter page wait for a click in the page.
    超文本浏览框2.SetPlaysVideo(true);
    // The portal and the search site have no play of the user's to bring them back.
    超文本浏览框1.ReloadWhenRendererEnds();
    梵搜框.ReloadWhenRendererEnds();
    for (const auto& entry : panes) {
        entry.pane.ApplyDesign(entry.design);
    }
    DescribeControls(*this);
}

}  // namespace kefan
