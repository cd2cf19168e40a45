// The BitTorrent search pane's roads: a hovered magnet link pops up the play balloon, whose
// link plays it.

#include <QTest>

#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "play/searchpane.h"

using namespace kefan;

namespace {

class SearchPane : public MainWindowTest {
protected:
    void Hover(const std::string& status) { window->编辑框2.SetContent(status); }
    // The real click, on the link in the middle of the tip; returns once the player page shows.
    void ClickTip() {
        QWidget* tip = window->提示框.TipWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
        if (const char* shot = std::getenv("KEFAN_SCREENSHOT")) {
            tip->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("-balloon.png"));
        }
        QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, tip->rect().center());
        ASSERT_TRUE(WaitFor([&] { return !window->图片框2.Visible(); }, 2000));
    }
};

TEST_F(SearchPane, BalloonTextIsTheSystemsOwn) {
    const std::string play = G("播放");
    EXPECT_EQ(PlayBalloonText(), "<a msg=" + play +
                                     "><font size=5pt>                      </font><br>"
                                     "<font size=10pt>   " +
                                     play +
                                     "   </font><br><font size=3pt>"
                                     "                                 </font></a></br>");
}

TEST_F(SearchPane, OnlyMagnetLinksShowTheBalloon) {
    struct Case {
        std::string status;
        std::string head;  // what 编辑框1 holds: the first six bytes
        bool balloon;
    };
    const std::string magnet = "magnet:?xt=urn:btih:0123456789ABCDEF0123456789abcdef01234567&dn=x";
    const std::vector<Case> cases = {
        {magnet, "magnet", true},
        {"magnet", "magnet", true},
        {"Magnet:?xt=urn:btih:00", "Magnet", false},
        {"magne", "magne", false},
        {"", "", false},
        {"http://127.0.0.1/x", "http:/", false},
        {" magnet:?xt=", " magne", false},
        {G("磁力链接"), G("磁力链"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        window->提示框.HideTip();
        window->编辑框3.SetContent("before");
        Hover(c.status);
        EXPECT_EQ(window->编辑框1.Content(), c.head);
        EXPECT_EQ(window->提示框.TipVisible(), c.balloon);
        EXPECT_EQ(window->编辑框3.Content(), c.balloon ? c.status : "before");
    }
}

TEST_F(SearchPane, TheSameMagnetShowsTheBalloonAgainAfterLeavingIt) {
    const std::string magnet = "magnet:?xt=urn:btih:3333333333333333333333333333333333333333";
    Hover(magnet);
    ASSERT_TRUE(window->提示框.TipVisible());
    window->提示框.HideTip();  // the balloon timed out or was closed
    Hover("");
    Hover(magnet);
    EXPECT_TRUE(window->提示框.TipVisible());
    EXPECT_EQ(window->编辑框3.Content(), magnet);
}

TEST_F(SearchPane, BalloonPlaysTheLastHoveredMagnetExactly) {
    window->接口框.SetContent("http://parse.example/ck/?url=");
    window->地址转接框.SetContent("untouched");
    const std::string first = "magnet:?xt=urn:btih:1111111111111111111111111111111111111111";
    const std::string second =
        "magnet:?xt=urn:btih:2222222222222222222222222222222222222222&dn=" + G("电影") +
        "&tr=udp://t.example:80";
    Hover(first);
    Hover("");  // the mouse leaves the link
    Hover(second);
    ASSERT_TRUE(window->提示框.TipVisible());
    ClickTip();
    EXPECT_EQ(window->超文本浏览框2.Address(), "http://parse.example/ck/?url=" + second);
    EXPECT_TRUE(window->置顶按钮.Visible());
    EXPECT_TRUE(window->简洁按钮.Visible());
    EXPECT_TRUE(window->窗口拖动按钮.Visible());
    EXPECT_TRUE(window->首页.Visible());
    EXPECT_EQ(window->地址转接框.Content(), "untouched");
    EXPECT_FALSE(window->提示框.TipVisible());

    // A status text of the bare word plays that word.
    window->高级选择夹1.SetCurrentPage(4);
    window->图片框2.SetVisible(true);
    Hover("magnet");
    ASSERT_TRUE(window->提示框.TipVisible());
    ClickTip();
    EXPECT_EQ(window->超文本浏览框2.Address(), "http://parse.example/ck/?url=magnet");
}

TEST(BalloonMarkup, BecomesRichText) {
    struct Case {
        std::string markup;
        std::string contains;
    };
    const std::vector<Case> cases = {
        {"<a msg=play>x</a>", "href=\"msg:play\">x</a>"},
        {"<a msg=\"two words\">x</a>", "href=\"msg:two%20words\""},
        {"<font size=10pt>a</font>", "<span style=\"font-size:10pt\">a</span>"},
        {"a<br>b</br>c", "a<br>b<br>c"},
        {"<b>bold & more</b>", "&lt;b&gt;bold &amp; more&lt;/b&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_NE(BalloonMarkupToHtml(c.markup).find(c.contains), std::string::npos)
            << BalloonMarkupToHtml(c.markup);
    }
}

}  // namespace
