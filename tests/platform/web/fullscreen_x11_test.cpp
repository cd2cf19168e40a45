// A player page's full screen through the real engine and a real window manager: entered by a
// click on the page's own button, left by Escape, by the page's exit and by the page going
// elsewhere, and the main window found as it was. Runs only on an X display with a window
// manager and xdotool (scripts/check-drag sets that up); skipped everywhere else.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdlib>
#include <functional>

#include "../support/engine_fixture.h"
#include "../support/page_eval.h"
#include "../support/x11.h"
#include "platform/web/document.h"
#include "play/playrequest.h"
#include "ui/chrome.h"

using namespace kefan;

namespace {

// The player fills the page with its colour and plays a picture drawn in the page; its button
// toggles full screen of the whole player, or, with "leave=navigate" in the address, goes to
// the next page from full screen. Keys pressed in the page are kept.
constexpr char kPlayerPage[] = R"(
<style>
  #player { position: fixed; inset: 0; background: rgb(16, 160, 64); }
  #picture { position: absolute; left: 25%; top: 25%; width: 50%; height: 50%; background: #000; }
  #toggle { position: fixed; left: 40px; top: 40px; width: 160px; height: 80px; }
</style>
<div id="player"><video id="picture" autoplay muted></video><button id="toggle">full</button></div>
<script>
var keys = "";
document.addEventListener("keydown", function (e) { keys += e.key; });
var canvas = document.createElement("canvas");
canvas.width = 320;
canvas.height = 180;
var paint = canvas.getContext("2d");
var frame = 0;
setInterval(function () {
  paint.fillStyle = "#203040";
  paint.fillRect(0, 0, 320, 180);
  paint.fillStyle = "#f0c000";
  paint.fillRect((frame * 4) % 280, 60, 40, 60);
  paint.fillStyle = "#fff";
  paint.font = "20px sans-serif";
  paint.fillText("frame " + frame++, 10, 30);
}, 40);
document.getElementById("picture").srcObject = canvas.captureStream(25);
document.getElementById("toggle").onclick = function () {
  if (!document.fullscreenElement) {
    document.getElementById("player").requestFullscreen();
  } else if (location.search.indexOf("leave=navigate") >= 0) {
    location.href = "/next";
  } else {
    document.exitFullscreen();
  }
};
</script>)";

constexpr char kNextPage[] = R"(
<style>body { background: rgb(32, 80, 192); }</style>next
<script>
var keys = "";
document.addEventListener("keydown", function (e) { keys += e.key; });
</script>)";

const QRgb kPlayerColour = qRgb(16, 160, 64);
const QRgb kNextColour = qRgb(32, 80, 192);

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

enum class Start { Normal, Compact, OnTop };
enum class Leave { Escape, PagesExit, PageNavigates };

class FullScreen : public EngineWindowTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        server.Page("/ck/", kPlayerPage);
        server.Page("/next", kNextPage);
        for (const char* path : {"/client", "/tongjirenshu.asp"}) server.Page(path, "page");
        EngineWindowTest::SetUp();
        window->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Widget()));
        ASSERT_TRUE(WaitUntilPlaced(window->Widget()));
        window->接口框.SetContent(server.Url("/ck/?url="));
    }

    BrowserPane& Player() { return window->超文本浏览框2; }
    QWebEnginePage* Page() { return PageOfDocumentWidget(FindDocumentWidget(Player().Widget())); }
    // The top-level window that shows the player's page now.
    QWidget* ShowingWindow(QWebEnginePage* page) {
        QWebEngineView* view = QWebEngineView::forPage(page);
        return view ? view->window() : nullptr;
    }

    static QVariant Eval(QWebEnginePage* page, const QString& expression) {
        return EvalInPage(page, expression);
    }

    // Waits as WaitFor does, for a condition that costs a screen grab, a program run or a call
    // into the page: asked five times a second, so that the asking leaves the cores to the
    // program.
    static bool Eventually(const std::function<bool()>& condition, int ms = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms) return false;
            RunEventsFor(200);
        }
        return true;
    }

    static void Pointer(const QStringList& steps) { ASSERT_TRUE(Xdotool(steps)); }
    static void ClickAt(QPoint at) {
        Pointer({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
    static void Key(const char* key) {
        ASSERT_TRUE(Xdotool({QStringLiteral("key"), QLatin1String(key)}));
    }

    // The window the X server shows at a point of the screen: the frame the window manager put
    // around a window, or the window itself.
    static WId WindowAt(QPoint at) {
        QString shell;
        Xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("getmouselocation"), QStringLiteral("--shell")},
                &shell);
        for (const QString& line : shell.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("WINDOW="))) return line.mid(7).toULongLong();
        }
        return 0;
    }
    // The window manager's frame around a window, the window itself when it has none.
    static WId Framed(WId window) {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"),
                       {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)});
        xwininfo.waitForFinished(5000);
        WId parent = 0, root = 0;
        for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (line.trimmed().startsWith("Root window id:"))
                root = words.value(3).toULongLong(nullptr, 16);
            if (line.trimmed().startsWith("Parent window id:"))
                parent = words.value(3).toULongLong(nullptr, 16);
        }
        return parent == 0 || parent == root ? window : parent;
    }
    // What the X server shows, pixel by pixel.
    static QImage Screen() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }
    static void SaveScreen(const char* name) {
        if (const char* folder = std::getenv("KEFAN_SCREENSHOT")) {
            Screen().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name));
        }
    }

    // Everything a return to the window must give back.
    struct State {
        QRect geometry, xGeometry, pages, player;
        QWidget* playerParent = nullptr;
        qsizetype playerStacking = 0;  // among its parent's children, the last on top
        bool compact = false, onTop = false, aboveInX = false;
    };
    State Now() {
        State s;
        QWidget* top = window->Widget();
        s.geometry = top->geometry();
        s.xGeometry = XClientGeometry(top->winId());
        s.pages = window->高级选择夹1.Widget()->geometry();
        s.player = Player().Widget()->geometry();
        s.playerParent = Player().Widget()->parentWidget();
        s.playerStacking = s.playerParent->children().indexOf(Player().Widget());
        s.compact = InCompactView(*window);
        s.onTop = window->AlwaysOnTop();
        s.aboveInX = NetWmState(top->winId()).find("_NET_WM_STATE_ABOVE") != std::string::npos;
        return s;
    }
};

}  // namespace

TEST_F(FullScreen, ThePlayersVideoFillsTheScreenAndTheWindowComesBackAsItWas) {
    struct Row {
        const char* name;
        Start start;
        Leave leave;
    };
    const Row rows[] = {
        {"normal view, Escape", Start::Normal, Leave::Escape},
        {"normal view, the page's exit", Start::Normal, Leave::PagesExit},
        {"normal view, the page navigates", Start::Normal, Leave::PageNavigates},
        {"compact view, Escape", Start::Compact, Leave::Escape},
        {"compact view, the page's exit", Start::Compact, Leave::PagesExit},
        {"compact view, the page navigates", Start::Compact, Leave::PageNavigates},
        {"always on top, Escape", Start::OnTop, Leave::Escape},
        {"always on top, the page's exit", Start::OnTop, Leave::PagesExit},
        {"always on top, the page navigates", Start::OnTop, Leave::PageNavigates},
    };
    QWidget* top = window->Widget();
    const QRect screen = top->screen()->geometry();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool navigates = row.leave == Leave::PageNavigates;
        window->地址框.SetContent(navigates ? "http://v.test/a.mp4?leave=navigate"
                                            : "http://v.test/a.mp4");
        // The page of the row before is marked, to wait for this row's own.
        if (QWebEnginePage* shown = Page()) Eval(shown, QStringLiteral("window.left = true"));
        PlayRequest(*window);
        if (row.start == Start::Compact) ToggleCompactMode(*window);
        if (row.start == Start::OnTop) {
            ToggleAlwaysOnTop(*window);
            ASSERT_TRUE(Eventually([&] { return Now().aboveInX; }));
        }
        ASSERT_TRUE(WaitUntilPlaced(top));
        const State before = Now();
        const std::string address = Player().Address();
        QWebEnginePage* page = nullptr;
        ASSERT_TRUE(Eventually([&] {
            page = Page();
            return page && Eval(page, QStringLiteral("typeof left == 'undefined' && "
                                                     "!!document.getElementById('toggle')"))
                               .toBool();
        }));

        // A real click on the page's button, as the user gives it.
        const QPoint toggle = Player().Widget()->mapToGlobal(QPoint(120, 80));
        ClickAt(toggle);
        ASSERT_TRUE(Eventually([&] {
            QWidget* showing = ShowingWindow(page);
            return showing && showing->isFullScreen() &&
                   XClientGeometry(showing->winId()) == screen;
        })) << "the page did not take the screen";
        const QPointer<QWidget> full = ShowingWindow(page);
        EXPECT_TRUE(Player().FullScreen());
        EXPECT_EQ(full->screen(), top->screen());
        EXPECT_NE(NetWmState(full->winId()).find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
        EXPECT_EQ(Eval(page, QStringLiteral("document.fullscreenElement.id")).toString(),
                  QStringLiteral("player"));
        // Nothing of ours over it: the X server shows the page's window everywhere, the player's
        // colour at the edges, also over a window that stays on top.
        for (const QPoint at : {screen.center(), screen.topLeft() + QPoint(300, 2),
                                screen.bottomRight() - QPoint(2, 2)}) {
            EXPECT_EQ(WindowAt(at), Framed(full->winId())) << at.x() << "," << at.y();
        }
        ASSERT_TRUE(Eventually([&] {
            const QImage shown = Screen();
            for (const QPoint at :
                 {screen.topLeft() + QPoint(2, 2), screen.topRight() + QPoint(-2, 2),
                  screen.bottomLeft() + QPoint(2, -2), screen.bottomRight() - QPoint(2, 2),
                  QPoint(screen.center().x(), screen.bottom() - 2)}) {
                if (!Near(shown.pixel(at), kPlayerColour)) return false;
            }
            return true;
        })) << "the player does not fill the screen";
        if (row.leave == Leave::PagesExit && row.start == Start::Normal) {
            SaveScreen("fullscreen-video.png");
        }

        switch (row.leave) {
            case Leave::Escape: Key("Escape"); break;
            case Leave::PagesExit:
            case Leave::PageNavigates: ClickAt(screen.topLeft() + QPoint(120, 80)); break;
        }
        // The keyboard was with the page when it took the screen.
        ASSERT_TRUE(Eventually([&] {
            return ShowingWindow(page) == top && !top->isFullScreen() &&
                   XClientGeometry(top->winId()) == before.xGeometry && top->isActiveWindow() &&
                   QApplication::focusWidget() == FindDocumentWidget(Player().Widget());
        })) << "the window did not come back";
        EXPECT_FALSE(Player().FullScreen());
        const State after = Now();
        EXPECT_EQ(after.geometry, before.geometry);
        EXPECT_EQ(after.xGeometry, before.xGeometry);
        EXPECT_EQ(after.pages, before.pages);
        EXPECT_EQ(after.player, before.player);
        EXPECT_EQ(after.playerParent, before.playerParent);
        EXPECT_EQ(after.playerStacking, before.playerStacking);
        EXPECT_EQ(after.compact, row.start == Start::Compact);
        EXPECT_EQ(after.onTop, row.start == Start::OnTop);
        EXPECT_EQ(after.aboveInX, before.aboveInX);
        EXPECT_TRUE(Eval(page, QStringLiteral("document.fullscreenElement === null")).toBool());

        // The page shown where it was, and the keyboard with it.
        const QString next = QString::fromStdString(server.Url("/next"));
        EXPECT_TRUE(!navigates || WaitFor([&] { return page->url().toString() == next; }));
        EXPECT_EQ(Player().Address(), navigates ? next.toStdString() : address);
        const QPoint inside =
            Player().Widget()->mapToGlobal(QPoint(Player().Width() - 40, Player().Height() - 40));
        EXPECT_TRUE(Eventually([&] {
            return Near(Screen().pixel(inside), navigates ? kNextColour : kPlayerColour);
        })) << "the page is not shown in the window";
        Key("k");
        EXPECT_TRUE(Eventually([&] {
            return Eval(page, QStringLiteral("keys")).toString().endsWith(QLatin1Char('k'));
        })) << "the keyboard is not with the page";
        if (row.leave == Leave::PagesExit && row.start == Start::Normal) {
            SaveScreen("fullscreen-restored.png");
        }

        if (row.start == Start::Compact) ToggleCompactMode(*window);
        if (row.start == Start::OnTop) {
            ToggleAlwaysOnTop(*window);
            ASSERT_TRUE(Eventually([&] { return !Now().aboveInX; }));
        }
    }
}
