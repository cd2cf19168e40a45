// The main window's design right after start.

#include <QWidget>

#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "play/playrequest.h"
#include "system/settings.h"
#include "ui/chrome.h"
#include "ui/images.h"
#include "ui/infowindow.h"

using namespace kefan;

namespace {

// True when a lies above b: their closest common ancestor paints a's branch after b's.
bool IsAbove(const Unit& a, const Unit& b) {
    const QWidget* wa = a.Widget();
    const QWidget* wb = b.Widget();
    std::vector<const QWidget*> chainA;
    for (const QWidget* w = wa; w; w = w->parentWidget()) chainA.push_back(w);
    for (const QWidget* w = wb; w; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        for (std::size_t i = 1; i < chainA.size(); ++i) {
            if (chainA[i] == parent) {
                const auto children = parent->children();
                return children.indexOf(chainA[i - 1]) > children.indexOf(w);
            }
        }
    }
    return false;
}

// Saves a render when KEFAN_SCREENSHOT names a file; further views go beside it with a suffix
// ("x.png" -> "x-compact.png").
void SaveRender(const QImage& image, const char* suffix) {
    const char* path = std::getenv("KEFAN_SCREENSHOT");
    if (path == nullptr) {
        return;
    }
    QString name = QString::fromLocal8Bit(path);
    if (*suffix) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        name.insert(dot < 0 ? name.size() : dot, QLatin1Char('-') + QLatin1String(suffix));
    }
    EXPECT_TRUE(image.save(name)) << name.toStdString();
}

}  // namespace

TEST_F(MainWindowTest, WindowIsHiddenFramelessAndSized) {
    EXPECT_FALSE(window->Visible());
    EXPECT_EQ(window->Width(), design::kMainWidth);
    EXPECT_EQ(window->Height(), design::kMainHeight);
    EXPECT_TRUE(window->Widget()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->Widget()->windowTitle(), QStringLiteral("柯梵云点播"));
    EXPECT_FALSE(window->Widget()->windowIcon().isNull());
}

TEST_F(MainWindowTest, DesignStateAfterStart) {
    struct Expect {
        const Unit& unit;
        int left, top, width, height;
        bool visible;
    };
    const Expect expected[] = {
        {window->图片框1, 0, 0, design::kMainWidth, design::kBackgroundHeight, true},
        {window->最小化, 771, -7, 29, 28, true},
        {window->关闭, design::kCloseLeft, 0, design::kCloseWidth, design::kCloseHeight, true},
        {window->图形按钮1, 9, 26, 81, 81, true},
        {window->图形按钮2, 90, 26, 81, 81, true},
        {window->图形按钮3, 171, 26, 81, 81, true},
        {window->图形按钮6, 252, 26, 81, 81, true},
        {window->图形按钮4, 333, 26, 81, 81, true},
        {window->图形按钮5, 703, 26, 60, 60, true},
        {window->赞人数, 768, 39, 107, 48, true},
        {window->标题, 54, 5, 185, 16, true},
        {window->图片框3, 8, 3, 41, 20, true},
        {window->高级选择夹1, -23, design::kPagesTop, 909, 567, true},
        {window->首页, 487, 2, 40, 17, false},
        {window->窗口拖动按钮, 535, 2, 60, 17, false},
        {window->置顶按钮, 602, 2, 60, 17, false},
        {window->简洁按钮, 669, 2, 60, 17, false},
        {window->图片框2, 22, -1, 909, 571, true},
        {window->超文本浏览框2, 21, -1, 887, 574, true},
        {window->地址框, 163, 409, 384, 45, true},
        {window->播放, 565, 409, 160, 45, true},
        {window->接口框, 464, 624, 152, 32, false},
        {window->地址转接框, 750, 514, 80, 32, false},
        {window->超文本浏览框4, 1023, 175, 32, 40, false},
        {window->连接服务器, 2, 679, 117, 18, false},
        {window->版本, 775, 679, 104, 18, false},
        {window->公告, design::kNoticeLeft, 680, 1000, 18, true},
        {window->透明标签1, -1, -1, 0, design::kMainHeight, false},
        {window->编辑框1, 70, 514, 64, 32, true},
        {window->编辑框2, 150, 514, 40, 32, true},
        {window->编辑框3, 198, 514, 56, 40, true},
        {window->框1, 888, 496, 88, 24, false},
        {window->框2, 888, 488, 88, 24, false},
        {window->框3, 888, 488, 88, 24, false},
        {window->框4, 896, 496, 88, 24, false},
        {window->框5, 896, 488, 80, 24, false},
        {window->代替简洁, 1000, 47, 48, 16, false},
        {window->云搜索框, design::kSearchBoxLeft, 25, 261, 28, true},
        {window->标签1, 822, 0, 88, 90, false},
        {window->超文本浏览框1, 21, -2, 906, 572, true},
        {window->超文本浏览框3, 21, -2, 887, 571, true},
        {window->梵搜框, 21, -1, 889, 569, true},
        {window->服务器验证框, 384, 515, 80, 24, false},
        {window->升级框, 296, 515, 72, 24, false},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.unit.Left(), e.left) << e.unit.Name();
        EXPECT_EQ(e.unit.Top(), e.top) << e.unit.Name();
        EXPECT_EQ(e.unit.Width(), e.width) << e.unit.Name();
        EXPECT_EQ(e.unit.Height(), e.height) << e.unit.Name();
        EXPECT_EQ(e.unit.Visible(), e.visible) << e.unit.Name();
    }

    EXPECT_TRUE(IsAbove(window->图片框2, window->超文本浏览框2))
        << "landing picture covers the player";
    EXPECT_TRUE(IsAbove(window->梵搜框, window->编辑框1));
    EXPECT_TRUE(IsAbove(window->梵搜框, window->编辑框3));
    EXPECT_TRUE(IsAbove(window->图形按钮1, window->高级选择夹1));
    EXPECT_TRUE(IsAbove(window->播放, window->升级框));
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
    EXPECT_FALSE(window->标题.Widget()->isEnabled());
}

TEST_F(MainWindowTest, DesignContents) {
    EXPECT_EQ(window->地址框.Content(),
              G("请输入视频链接或拖放BT种子进行播放（ed2k、magnet、bt）"));
    EXPECT_EQ(window->接口框.Content(), "http://" + settings::ParsingServiceHost() + "/ck/?url=");
    EXPECT_EQ(window->赞人数.Caption(), G("☆赞☆"));
    EXPECT_EQ(window->代替简洁.Caption(), "1");
    EXPECT_EQ(window->连接服务器.Caption(), G("已连接服务器"));
    EXPECT_EQ(window->公告.Caption(), G("透明标签"));
    EXPECT_EQ(window->标题.Caption(), G("梵搜来临 为你而生"));
    EXPECT_EQ(window->版本.Caption(), "");
    EXPECT_EQ(window->超文本浏览框4.Address(),
              "http://" + settings::MakerWebHost() + "/tongjirenshu.asp");
    EXPECT_EQ(window->超文本浏览框3.Address(), "about:blank");
    EXPECT_EQ(window->超文本浏览框2.Address(), "");
    EXPECT_EQ(window->梵搜框.Address(), "http://" + settings::BtSearchHost() + "/");
    const std::string portal = window->超文本浏览框1.Address();
    EXPECT_EQ(portal.rfind("http://" + settings::PortalHost() + "/client?v=kefan&c=", 0), 0u);
    EXPECT_NE(portal.find("&so=1002&t=2013-08-16%2022:21:58#"), std::string::npos);
    EXPECT_EQ(window->公告时钟.Interval(), 1);
}

TEST_F(MainWindowTest, CreationSetsInitialImages) {
    using images::Nav;
    EXPECT_EQ(window->图形按钮1.Image(), images::NavSelected(Nav::Player));
    EXPECT_EQ(window->图形按钮2.Image(), images::NavNormal(Nav::Portal));
    EXPECT_EQ(window->图形按钮3.Image(), images::NavNormal(Nav::Picture));
    EXPECT_EQ(window->图形按钮6.Image(), images::NavNormal(Nav::Search));
    EXPECT_EQ(window->图形按钮4.Image(), images::NavNormal(Nav::Info));
    EXPECT_EQ(window->置顶按钮.Image(), images::OnTopOff());
    EXPECT_EQ(window->简洁按钮.Image(), images::CompactOff());
    EXPECT_FALSE(images::OnTopOff().isEmpty());
    EXPECT_NE(images::OnTopOff(), images::OnTopOn());
    EXPECT_NE(images::CompactOff(), images::CompactOn());
    EXPECT_NE(images::StripOff(), images::StripOn());
}

TEST_F(MainWindowTest, DropOverlayFollowsActivation) {
    for (int round = 0; round < 3; ++round) {
        window->onDeactivated();
        EXPECT_TRUE(window->透明标签1.Visible());
        window->onActivated();
        EXPECT_FALSE(window->透明标签1.Visible());
    }
}

// Renders the shown window to a PNG when KEFAN_SCREENSHOT names a file: a way to look at the
// design without a display.
TEST_F(MainWindowTest, ShownWindowRenders) {
    window->接口框.SetContent(window->接口框.Content());
    ASSERT_TRUE(window->Visible());
    const QImage image = window->Widget()->grab().toImage();
    EXPECT_EQ(image.width(), design::kMainWidth);
    // The landing picture is painted: the address box area is not the plain grey background.
    EXPECT_NE(image.pixelColor(300, 200), QColor(128, 128, 128));
    SaveRender(image, "");
}

// The playing view, then the compact view: the page area moves over the navigation row, except
// for the search button, which stays on top.
TEST_F(MainWindowTest, PlayingAndCompactViewsRender) {
    window->接口框.SetContent(window->接口框.Content());
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    const QImage playing = window->Widget()->grab().toImage();
    SaveRender(playing, "playing");
    ToggleCompactMode(*window);
    const QImage compact = window->Widget()->grab().toImage();
    SaveRender(compact, "compact");
    const QPoint navButton1(45, 66), navButton6(292, 66);
    EXPECT_NE(compact.pixelColor(navButton1), playing.pixelColor(navButton1));
    EXPECT_EQ(compact.pixelColor(navButton6), playing.pixelColor(navButton6));
}

TEST_F(MainWindowTest, InfoWindowRenders) {
    InfoWindow info;
    info.Show();
    const QImage image = info.Widget()->grab().toImage();
    SaveRender(image, "info");
    EXPECT_EQ(image.size(), QSize(design::kInfoWidth, design::kInfoHeight));
    // The terms sit on the edit box's light base, the header on the dark background.
    EXPECT_GT(image.pixelColor(500, 330).lightness(), 200);
    EXPECT_LT(image.pixelColor(560, 60).lightness(), 100);
}
