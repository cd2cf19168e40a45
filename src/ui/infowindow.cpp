#include "ui/infowindow.h"

#include <QWidget>
#include <vector>

#include "platform/core/dialogs.h"
#include "system/gbk.h"
#include "system/settings.h"
#include "ui/images.h"
#include "ui/looks.h"

namespace kefan {

namespace {

using looks::kYaHei;
using looks::Transparent;
using looks::WhiteText;
// The background's flat header colour, so that the plain labels sit on it without a seam.
constexpr Rgb kHeader{22, 52, 76};

Window::Design InfoDesign() {
    Window::Design design;
    design.title = "柯梵云点播";
    design.width = 580;
    design.height = 366;
    design.frameless = true;
    design.centred = false;
    design.left = 50;
    design.top = 50;
    design.titleRowWidth = 539 + 39;  // to the close button's right edge
    design.titleRowHeight = 20;
    design.icon = "icon.svg";
    return design;
}

Label::Look SiteName() {
    Label::Look look;
    look.font = {kYaHei, 14, false};
    look.text = {236, 236, 236};
    look.colourSet = true;
    look.background = kHeader;
    look.backgroundSet = true;
    return look;
}

}  // namespace

std::string TermsOfUseText() {
    return Utf8ToGbk(
        "《使用协议》\r\n"
        " \r\n"
        "1、凡使用本软件任何功能者，须先阅读并同意本协议；不同意本协议者，不得使用本软件的功能。\r"
        "\n"
        "\r\n"
        "2、通过本软件获取的一切内容均由用户自行掌控，风险由用户自行承担，包括因访问此类数据而造成"
        "的任何损害；本软件不对这些内容的合法性承担任何责任。\r\n"
        "\r\n"
        "3、本软件不对所显示信息的准确性、完整性、合法性、可靠性或可用性作任何形式的保证，亦不对信"
        "息"
        "被删除或未能保存承担责任。\r\n"
        "\r\n"
        "4、经本软件资源聚合功能找到的链接和资源均由程序自动收集，用户使用这些链接和资源的风险由用"
        "户"
        "自行承担。\r\n"
        "\r\n"
        "5、用户通过本软件发布的内容由用户本人独自负责，用户须遵守所在地、国家及国际的法律法规。\r"
        "\n"
        "\r\n"
        "6、用户不得传播违法内容；因用户的行为致使本软件权利人承担责任的，权利人有权对该用户采取法"
        "律"
        "行动。\r\n"
        "本协议的解释权及修改权归本软件权利人所有。");
}

InfoWindow::InfoWindow()
    : Window(InfoDesign()),
      图片框1(Widget(), "图片框1", {}),
      关闭(图片框1.Widget(), "关闭"),
      透明标签2(图片框1.Widget(), "透明标签2", WhiteText(16, false)),
      图形按钮1(图片框1.Widget(), "图形按钮1"),
      透明标签4(图片框1.Widget(), "透明标签4", WhiteText(16, false)),
      图形按钮2(图片框1.Widget(), "图形按钮2"),
      透明标签3(图片框1.Widget(), "透明标签3", WhiteText(16, false)),
      图形按钮3(图片框1.Widget(), "图形按钮3"),
      透明标签5(图片框1.Widget(), "透明标签5", WhiteText(16, false)),
      标签1(图片框1.Widget(), "标签1", SiteName()),
      标签2(图片框1.Widget(), "标签2", SiteName()),
      标签3(图片框1.Widget(), "标签3", SiteName()),
      透明标签6(图片框1.Widget(), "透明标签6", WhiteText(16, false)),
      标签5(图片框1.Widget(), "标签5", SiteName()),
      标签6(图片框1.Widget(), "标签6", SiteName()),
      编辑框1(图片框1.Widget(), "编辑框1", {kYaHei, 13, false}),
      透明标签1(图片框1.Widget(), "透明标签1", Transparent()) {
    const struct {
        Unit& unit;
        int left, top, width, height;
    } placements[] = {
        {图片框1, 0, 0, 580, 366},    {关闭, 539, 0, 39, 20},      {透明标签2, 20, 9, 75, 32},
        {图形按钮1, 94, 15, 96, 24},  {透明标签4, 20, 40, 80, 32}, {图形按钮2, 94, 46, 96, 32},
        {透明标签3, 20, 71, 67, 32},  {图形按钮3, 94, 77, 80, 24}, {透明标签5, 213, 9, 73, 32},
        {标签1, 286, 14, 73, 24},     {标签2, 367, 14, 73, 24},    {标签3, 448, 14, 73, 24},
        {透明标签6, 213, 48, 73, 32}, {标签5, 288, 53, 48, 24},    {标签6, 344, 53, 79, 24},
        {编辑框1, 11, 108, 554, 242}, {透明标签1, -1, -1, 16, 24},
    };
    for (const auto& p : placements) {
        p.unit.SetGeometry(p.left, p.top, p.width, p.height);
    }
    // The overlay lies over everything else.
    透明标签1.Widget()->raise();

    图片框1.SetPicture(images::Get("info_background.svg"));
    关闭.SetImage(images::Get("close_normal.svg"));
    关闭.SetHoverImage(images::Get("close_hover.svg"));
    关闭.SetPressedImage(images::Get("close_pressed.svg"));
    图形按钮1.SetImage(images::Get("info_group.svg"));
    图形按钮2.SetImage(images::Get("info_donate.svg"));
    图形按钮3.SetImage(images::Get("info_chat.svg"));

    透明标签2.SetCaption(Utf8ToGbk("柯梵交流:"));
    透明标签4.SetCaption(Utf8ToGbk("捐助我们:"));
    透明标签3.SetCaption(Utf8ToGbk("联系作者:"));
    透明标签5.SetCaption(Utf8ToGbk("合作伙伴:"));
    透明标签6.SetCaption(Utf8ToGbk("友情链接:"));
    标签1.SetCaption(Utf8ToGbk("云影导航"));
    标签2.SetCaption(Utf8ToGbk("片库速递"));
    标签3.SetCaption(Utf8ToGbk("追剧日历"));
    标签5.SetCaption(Utf8ToGbk("光影站"));
    标签6.SetCaption(Utf8ToGbk("观影手记"));
    编辑框1.SetContent(TermsOfUseText());

    // Names for screen readers and tips; Tab goes through the links, the terms, then 关闭.
    const struct {
        Unit& unit;
        const char* name;
        const char* tip;
    } controls[] = {
        {图形按钮1, "加入交流群", "在浏览器中打开加入交流群的链接"},
        {图形按钮2, "捐助我们", "在浏览器中打开捐助页面"},
        {图形按钮3, "联系作者", "在浏览器中打开与作者交谈的链接"},
        {编辑框1, "使用协议", "本软件的使用协议"},
        {关闭, "关闭", "关闭此窗口"},
    };
    std::vector<const Unit*> order;
    for (const auto& control : controls) {
        control.unit.SetAccessibleName(control.name);
        control.unit.SetToolTip(Utf8ToGbk(control.tip));
        order.push_back(&control.unit);
    }
    SetTabOrder(std::move(order));
}

void OpenGroupJoinLink() { OpenAddress(settings::GroupJoinLinkUrl()); }
void OpenDonationPage() { OpenAddress(settings::DonationPageUrl()); }
void OpenAuthorChat() { OpenAddress(settings::AuthorChatLinkUrl()); }

void CloseInfoWindow(InfoWindow& window) { window.Close(); }

void InfoWindowSizeChanged(InfoWindow& window) { window.图片框1.SetHeight(window.Height()); }

void InfoWindowActivated(InfoWindow& window) { window.透明标签1.SetVisible(false); }

void InfoWindowDeactivated(InfoWindow& window) {
    window.透明标签1.SetVisible(true);
    window.图片框1.Repaint();
}

}  // namespace kefan
