// Torrent files dropped on the main window: real drop events through the window's drag and drop,
// on stand-in panes.

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../support/bencoder.h"
#include "../support/mainwindow_fixture.h"
#include "../support/sha1hex.h"
#include "app/startup.h"
#include "play/torrentdrop.h"

using namespace kefan;
using namespace bencoder;

namespace {

const std::string kMagnet = "magnet:?xt=urn:btih:";

std::string Info(const std::string& name) {
    return D({{"length", I(1024)},
              {"name", S(name)},
              {"piece length", I(16384)},
              {"pieces", S(std::string(20, 'p'))}});
}

class TorrentDrop : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Shown, as after the configuration, then left for another program.
        window->接口框.SetContent("http://parse.test/ck/?url=");
        SendToWindow(QEvent::WindowDeactivate);
    }

    void SendToWindow(QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(window->Widget(), &event);
    }

    // A drag that enters the window at a point over the landing picture and drops there, as the
    // system's drag and drop delivers it. True when the drop was taken.
    bool DropFiles(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(path));
        data.setUrls(urls);
        return Deliver(data);
    }
    bool Deliver(const QMimeData& data) {
        QWindow* top = window->Widget()->windowHandle();
        const QPointF at(300, 400);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(top, &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(top, &drop);
        return drop.isAccepted();
    }

    // The three results of a drop: the address box, the relay box and the player pane.
    void ExpectResults(const char* name, const std::string& link) const {
        EXPECT_EQ(window->地址框.Content(), link) << name;
        EXPECT_EQ(window->地址转接框.Content(), link) << name;
        EXPECT_EQ(window->超文本浏览框2.Address(), window->接口框.Content() + link) << name;
    }
};

}  // namespace

TEST_F(TorrentDrop, DroppedFilesEndAsTheirMagnetLinkBehindTheLandingPicture) {
    const std::string info = Info("movie.mkv");
    const TempFile torrent(D({{"announce", S("http://tr.test/a")}, {"info", info}}));
    const TempFile other(D({{"info", Info("other.avi")}}));
    const TempFile text("just some words\n", ".txt");
    const TempFile image(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ".png");
    const TempFile noInfo(D({{"announce", S("http://tr.test/a")}}));
    const TempDir chineseFolder;
    const std::string chinesePath = (chineseFolder.Path() / "电影 种子.torrent").string();
    std::ofstream(chinesePath, std::ios::binary) << D({{"info", info}});

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string link;
    };
    const Case cases[] = {
        {"a valid torrent", {torrent.Path()}, kMagnet + Sha1Hex(info)},
        {"the same torrent again", {torrent.Path()}, kMagnet + Sha1Hex(info)},
        {"a text file", {text.Path()}, kMagnet},
        {"an image", {image.Path()}, kMagnet},
        {"two torrents at once", {torrent.Path(), other.Path()}, kMagnet},
        {"a torrent without info", {noInfo.Path()}, kMagnet + Sha1Hex("de")},
        {"a name outside ASCII", {chinesePath}, kMagnet + Sha1Hex(info)},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DropFiles(c.paths)) << c.name;
        ExpectResults(c.name, c.link);
        EXPECT_TRUE(window->图片框2.Visible()) << c.name << ": the landing view stays";
        EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0) << c.name;
    }
    EXPECT_TRUE(messages.empty());
    // What was delivered: one path alone, several each followed by CR LF.
    DropFiles({torrent.Path(), other.Path()});
    EXPECT_EQ(state.droppedFilePath, torrent.Path() + "\r\n" + other.Path() + "\r\n");
    DropFiles({chinesePath});
    EXPECT_EQ(state.droppedFilePath, Utf8ToGbk(chinesePath));
    ASSERT_TRUE(state.torrentInfo);
    EXPECT_EQ(state.torrentInfo->infoHash, Sha1Hex(info));
}

TEST_F(TorrentDrop, TheOverlayCoversTheLandingViewAndRegistersOnce) {
    EXPECT_TRUE(window->图片框2.Visible());
    EXPECT_EQ(window->透明标签1.Width(), window->Width());
    EXPECT_EQ(window->透明标签1.Height(), window->Height());
    EXPECT_TRUE(window->拖放对象1.Registered());
    EXPECT_TRUE(window->拖放对象1.AcceptFiles());
    EXPECT_FALSE(window->拖放对象1.AcceptText());
    EXPECT_FALSE(window->拖放对象1.AcceptHtml());
    EXPECT_FALSE(window->拖放对象1.AcceptLinks());
    // Later arming registers nothing new: a second unit offered as drop window stays unused.
    window->拖放对象1.RegisterDropWindow(window->标题);
    EXPECT_FALSE(window->标题.Widget()->acceptDrops());
    const TempFile torrent(D({{"info", Info("a")}}));
    for (int round = 0; round < 3; ++round) {
        SendToWindow(QEvent::WindowActivate);
        SendToWindow(QEvent::WindowDeactivate);
        window->地址框.SetContent("");
        EXPECT_TRUE(DropFiles({torrent.Path()})) << round;
        EXPECT_EQ(window->地址框.Content(), kMagnet + Sha1Hex(Info("a"))) << round;
    }
}

TEST_F(TorrentDrop, NoDropReachesTheHandlerWhileTheWindowIsActiveOrForText) {
    const TempFile torrent(D({{"info", Info("a")}}));
    const std::string box = window->地址框.Content();
    SendToWindow(QEvent::WindowActivate);
    EXPECT_FALSE(window->透明标签1.Visible());
    DropFiles({torrent.Path()});
    EXPECT_EQ(window->地址框.Content(), box);
    EXPECT_EQ(window->超文本浏览框2.Address(), "");
    EXPECT_EQ(state.droppedFilePath, "");

    // Inactive again: text and links dragged from a browser are refused.
    SendToWindow(QEvent::WindowDeactivate);
    QMimeData text;
    text.setText(QStringLiteral("http://v.test/a.mp4"));
    text.setUrls({QUrl(QStringLiteral("http://v.test/a.mp4"))});
    text.setHtml(QStringLiteral("<a href=\"http://v.test/a.mp4\">a</a>"));
    EXPECT_FALSE(Deliver(text));
    EXPECT_EQ(window->地址框.Content(), box);
    EXPECT_EQ(state.droppedFilePath, "");
}

TEST_F(TorrentDrop, AnEmptyDropEmptiesTheBoxesAndKeepsTheRecord) {
    const TempFile torrent(D({{"info", Info("a")}}));
    DropFiles({torrent.Path()});
    const TorrentFileInfo* before = state.torrentInfo.get();
    PlayDroppedTorrent(*window, state.droppedFilePath, state.torrentInfo, "");
    EXPECT_EQ(window->地址框.Content(), "");
    EXPECT_EQ(window->地址转接框.Content(), "");
    EXPECT_EQ(window->超文本浏览框2.Address(), window->接口框.Content());
    EXPECT_EQ(state.torrentInfo.get(), before);
    EXPECT_EQ(state.torrentInfo->infoHash, Sha1Hex(Info("a")));
}

// Most torrents users have describe a film in about a thousand pieces: a "pieces" string of
// 20,000 bytes, larger than the reader's first store blocks. Both roads in, then 播放.
TEST_F(TorrentDrop, ARealShapedTorrentPlaysByDropAndAsStartArgument) {
    std::string pieces;
    for (int i = 0; i < 1000; ++i) pieces += Sha1Hex(std::to_string(i)).substr(0, 20);
    const std::string info = D({{"length", I(999 * 1048576 + 4321)},
                                {"name", S("开放电影.mkv")},
                                {"piece length", I(1048576)},
                                {"pieces", S(pieces)}});
    const TempFile torrent(
        D({{"announce", S("http://tr.test/a")},
           {"announce-list", L({L({S("http://tr.test/a")}), L({S("udp://b.test:1")})})},
           {"created by", S("maker 2.1")},
           {"creation date", I(1700000000)},
           {"info", info}}));
    const std::string link = kMagnet + Sha1Hex(info);
    TempFile film("", ".mkv");
    std::filesystem::resize_file(film.Path(), std::uintmax_t{3} << 30);

    const struct {
        const char* name;
        std::function<void(const std::string&)> road;
    } roads[] = {
        {"dropped on the inactive window", [&](const std::string& path) { DropFiles({path}); }},
        {"given at start",
         [&](const std::string& path) { PlayStartArgument(*window, state, path); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        window->地址框.SetContent("");
        road.road(torrent.Path());
        ExpectResults(road.name, link);
        window->超文本浏览框2.SetAddress("");
        QTest::mouseClick(window->播放.Widget(), Qt::LeftButton, {}, QPoint(80, 22));
        EXPECT_EQ(window->超文本浏览框2.Address(), window->接口框.Content() + link);

        // A film given instead of its torrent takes the unreadable road at once.
        road.road(film.Path());
        ExpectResults(road.name, kMagnet);
        ASSERT_TRUE(state.torrentInfo);
        EXPECT_EQ(state.torrentInfo->infoHash, "");
    }
    EXPECT_TRUE(messages.empty());
}
