// The address box and the play request on the real widgets.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <functional>

#include "../support/mainwindow_fixture.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

const char* kPrefix = "http://parse.test/ck/?url=";

void ClickPlay(MainWindow& w) {
    QTest::mouseClick(w.播放.Widget(), Qt::LeftButton, {}, QPoint(80, 22));
}

}  // namespace

TEST_F(MainWindowTest, PlayRequestHandsTheLinkOverUnchanged) {
    window->接口框.SetContent(kPrefix);
    const std::string links[] = {
        "http://v.test/a.mp4?x=1&y=2",
        "http://v.test/watch#t=30",
        "http://v.test/a b.mp4",
        "   ",
        G("http://视频.test/电影.mkv"),
        "ed2k://|file|a.avi|1|0|/",
        "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x",
        "  http://v.test/line\r\nbreak  ",
    };
    for (const std::string& link : links) {
        window->地址框.SetContent(link);
        ClickPlay(*window);
        EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + link) << link;
        EXPECT_EQ(window->地址转接框.Content(), link);
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(window->图片框2.Visible());
    EXPECT_TRUE(window->置顶按钮.Visible());
    EXPECT_TRUE(window->简洁按钮.Visible());
    EXPECT_TRUE(window->窗口拖动按钮.Visible());
    EXPECT_TRUE(window->首页.Visible());
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
}

// A file URL naming no plain local file never reaches the player page, whichever road it takes:
// the address box, the command line, another copy's hand-over. A plain one goes as before.
TEST_F(MainWindowTest, FileUrlsOfNoPlainLocalFileAreRefused) {
    window->接口框.SetContent(kPrefix);
    const struct {
        std::string link;
        bool refused;
    } cases[] = {
        {"file://server/share/x.torrent", true},
        {"FILE://evil.test/x.torrent", true},
        {"file://127.0.0.1/tmp/x.torrent", true},
        {"file:///tmp/a%00b.torrent", true},
        {"file://localhost/tmp/a%00.torrent", true},
        {" \tfile://server/x", true},
        {"file:x.torrent", true},
        {"file://", true},
        {"file:///tmp/x.torrent", false},
        {"file://localhost/tmp/x%20y.torrent", false},
        {"http://v.test/file://server/x", false},
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> play;
    } roads[] = {
        {"address box",
         [&](const std::string& link) {
             window->地址框.SetContent(link);
             ClickPlay(*window);
         }},
        {"start argument or hand-over",
         [&](const std::string& link) { PlayStartArgument(*window, state, link); }},
    };
    for (const auto& road : roads) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + c.link);
            messages.clear();
            window->超文本浏览框2.SetAddress("");
            road.play(c.link);
            if (c.refused) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].text, G("亲，请输入正确的地址哦！"));
                EXPECT_EQ(messages[0].title, G("柯梵提示"));
                EXPECT_EQ(window->超文本浏览框2.Address(), "");
            } else {
                EXPECT_TRUE(messages.empty());
                EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + c.link);
            }
        }
    }
}

TEST_F(MainWindowTest, MagnetFollowsTheDefaultPrefixEqualsSign) {
    const std::string magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    window->地址框.SetContent(magnet);
    PlayRequest(*window);
    EXPECT_EQ(window->超文本浏览框2.Address(), DefaultInterfacePrefix() + magnet);
    EXPECT_EQ(window->超文本浏览框2.Address().find("url=magnet:?xt="),
              DefaultInterfacePrefix().size() - 4);
}

TEST_F(MainWindowTest, InvalidAddressesShowTheMessageAndChangeNothing) {
    const std::string invalid[] = {AddressPlaceholderText(), ""};
    for (const std::string& content : invalid) {
        messages.clear();
        window->地址框.SetContent(content);
        ClickPlay(*window);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, G("亲，请输入正确的地址哦！"));
        EXPECT_EQ(messages[0].title, G("柯梵提示"));
        EXPECT_EQ(messages[0].buttons, MessageButtons::Ok);
        EXPECT_EQ(messages[0].icon, MessageIcon::None);
        EXPECT_TRUE(window->图片框2.Visible());
        EXPECT_FALSE(window->首页.Visible());
        EXPECT_EQ(window->地址转接框.Content(), "");
        EXPECT_EQ(window->超文本浏览框2.Address(), "");
    }
    // The placeholder is compared whole: a longer text is a link like any other.
    window->地址框.SetContent(AddressPlaceholderText() + " ");
    ClickPlay(*window);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(window->图片框2.Visible());
}

TEST_F(MainWindowTest, EmptyPrefixGivesTheBareLink) {
    window->接口框.SetContent("");
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    EXPECT_EQ(window->超文本浏览框2.Address(), "http://v.test/a.mp4");
}

TEST_F(MainWindowTest, SecondPlayReplacesTheFirst) {
    window->接口框.SetContent(kPrefix);
    window->地址框.SetContent("http://v.test/1");
    PlayRequest(*window);
    window->地址框.SetContent("http://v.test/2");
    PlayRequest(*window);
    EXPECT_EQ(window->超文本浏览框2.Address(), std::string(kPrefix) + "http://v.test/2");
    EXPECT_EQ(window->地址转接框.Content(), "http://v.test/2");
}

TEST_F(MainWindowTest, EveryPressPastesTheClipboard) {
    QWidget* box = window->地址框.Widget();
    const std::string copied = G("  http://v.test/电影.mp4\r\n");
    QApplication::clipboard()->setText(ToQString(copied));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window->地址框.Content(), copied) << "line breaks and spaces included";

    window->接口框.SetContent(kPrefix);
    ClickPlay(*window);
    EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + copied);

    QApplication::clipboard()->setMimeData(new QMimeData);  // no text
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window->地址框.Content(), "");
}

TEST_F(MainWindowTest, DoubleClickEmptiesTheBox) {
    QApplication::clipboard()->setText(QStringLiteral("http://v.test/x"));
    QTest::mouseDClick(window->地址框.Widget(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window->地址框.Content(), "");
    ClickPlay(*window);
    EXPECT_EQ(messages.size(), 1u) << "play after a double-click finds the box empty";
}

TEST_F(MainWindowTest, TypingKeepsTheContentAndEnterDoesNotPlay) {
    window->地址框.SetContent("");
    int changes = 0;
    window->地址框.onContentChanged = [&] { ++changes; };
    QTest::keyClicks(window->地址框.Widget(), QStringLiteral("http://v.test/"));
    // An input method commits both characters at once.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("视频"));
    QApplication::sendEvent(window->地址框.Widget(), &chinese);
    EXPECT_EQ(window->地址框.Content(), G("http://v.test/视频"));
    EXPECT_EQ(changes, 15);
    QTest::keyClick(window->地址框.Widget(), Qt::Key_Return);
    EXPECT_EQ(window->超文本浏览框2.Address(), "");
    EXPECT_TRUE(window->图片框2.Visible());
}

TEST_F(MainWindowTest, EveryWriteOfTheInterfaceBoxShowsTheWindow) {
    int changes = 0;
    auto show = window->接口框.onContentChanged;
    window->接口框.onContentChanged = [&] {
        ++changes;
        show();
    };
    const std::string same = window->接口框.Content();
    window->接口框.SetContent(same);
    EXPECT_EQ(changes, 1) << "an unchanged write still raises content-changed once";
    EXPECT_TRUE(window->Visible());
    window->接口框.SetContent("");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(window->Visible()) << "an empty prefix shows the window too";
}
