// Moving and sizing through a real window manager. Runs only on an X display with a window
// manager and xdotool (scripts/check-drag sets that up); skipped everywhere else.

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <functional>

#include "../support/mainwindow_fixture.h"
#include "../support/x11.h"
#include "app/startup.h"
#include "play/playrequest.h"
#include "ui/chrome.h"
#include "ui/infowindow.h"

using namespace kefan;

namespace {

class UnderWindowManager : public MainWindowTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        MainWindowTest::SetUp();
        window->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Widget()));
        ASSERT_TRUE(WaitUntilPlaced(window->Widget()));
    }

    // Drives the real pointer; the loop keeps running meanwhile.
    static void Pointer(const QStringList& steps) { ASSERT_TRUE(Xdotool(steps)); }
    static QStringList MoveTo(QPoint at) {
        return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
    }
    std::string NetWmState() const { return ::NetWmState(window->Widget()->winId()); }
    // Presses at `from`, takes the pointer `by` away in two steps and releases. Each step waits
    // until the window shows it: `follows` tells whether it does for a pointer that has moved so
    // far. The window manager takes the pointer only once the press's move request has reached
    // it, and moves before that are lost, so the first step comes again, a pixel to and fro,
    // until the window follows.
    static void Drag(QPoint from, QPoint by, const std::function<bool(QPoint moved)>& follows) {
        Pointer(MoveTo(from) << QStringLiteral("mousedown") << QStringLiteral("1"));
        bool following = false;
        for (int i = 0; i < 20 && !following; ++i) {
            const QPoint moved = by / 2 + QPoint(i % 2, 0);
            Pointer(MoveTo(from + moved));
            following = WaitFor([&] { return follows(moved); }, 500);
        }
        EXPECT_TRUE(following) << "the window did not follow the pointer";
        Pointer(MoveTo(from + by));
        EXPECT_TRUE(WaitFor([&] { return follows(by); }, 5000));
        Pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
};

}  // namespace

TEST_F(UnderWindowManager, DraggingTheBackgroundMovesTheWindow) {
    QWidget* top = window->Widget();
    const QPoint background = window->图片框1.Widget()->mapToGlobal(QPoint(600, 15));
    const QPoint before = top->geometry().topLeft();

    // The arming press lies apart from the drag's, so that the two make no double click.
    const QPoint arming = background + QPoint(20, 0);
    ASSERT_EQ(QApplication::widgetAt(arming), window->图片框1.Widget());
    Pointer(MoveTo(arming) << QStringLiteral("click") << QStringLiteral("1"));
    ASSERT_TRUE(WaitFor([&] { return window->DragFromAnywhere(); }, 5000));
    EXPECT_EQ(top->geometry().topLeft(), before);

    // The window manager moves its frame while the button is down and tells the program where
    // the window is only once it is let go, so the X server's place is the one to follow.
    const QPoint placed = XWindowGeometry(top->winId()).topLeft();
    Drag(background, {-120, 60},
         [&](QPoint moved) { return XWindowGeometry(top->winId()).topLeft() == placed + moved; });
    EXPECT_TRUE(WaitFor([&] { return top->geometry().topLeft() == before + QPoint(-120, 60); }))
        << ::testing::PrintToString(top->geometry().topLeft());
    std::cout << "moved from " << before.x() << "," << before.y() << " to " << top->geometry().x()
              << "," << top->geometry().y() << "\n";
}

TEST_F(UnderWindowManager, DraggingTheBottomStripResizesTheWindow) {
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    ToggleResizeStrip(*window);
    QWidget* top = window->Widget();
    const QRect before = top->geometry();
    ASSERT_EQ(window->图片框1.Height(), before.height() - 3);
    const QPoint strip = top->mapToGlobal(QPoint(before.width() / 2, before.height() - 2));

    Drag(strip, {0, 80},
         [&](QPoint moved) { return top->height() == before.height() + moved.y(); });
    EXPECT_TRUE(WaitFor([&] { return top->height() == before.height() + 80; })) << top->height();
    EXPECT_EQ(top->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(top->width(), before.width());
    EXPECT_EQ(window->图片框1.Height(), top->height() - 3) << "re-laid out";
    std::cout << "resized from " << before.width() << "x" << before.height() << " to "
              << top->width() << "x" << top->height() << "\n";
}

TEST_F(UnderWindowManager, AlwaysOnTopReachesTheWindowManagerInPlace) {
    QWidget* top = window->Widget();
    const QRect before = top->geometry();
    ToggleAlwaysOnTop(*window);
    EXPECT_TRUE(
        WaitFor([this] { return NetWmState().find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
    EXPECT_EQ(top->geometry(), before);
    EXPECT_TRUE(top->isVisible());
    ToggleAlwaysOnTop(*window);
    EXPECT_TRUE(
        WaitFor([this] { return NetWmState().find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
    EXPECT_EQ(top->geometry(), before);
}

// The screen as the window manager shows it, saved when KEFAN_SCREENSHOT names a folder.
TEST_F(UnderWindowManager, ScreensOfThePlayingAndCompactViewsAndTheInfoWindow) {
    const char* folder = std::getenv("KEFAN_SCREENSHOT");
    if (folder == nullptr) {
        GTEST_SKIP() << "set KEFAN_SCREENSHOT to a folder";
    }
    const auto save = [folder](const char* name) {
        // Pictures for a person to look at, not a check: the window manager is given a moment
        // to draw, as nothing of its drawing reaches the program.
        QTest::qWait(400);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(
            screen.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name)));
    };
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    save("x11-playing.png");
    ToggleCompactMode(*window);
    save("x11-compact.png");
    ToggleCompactMode(*window);
    QTest::mouseClick(window->图形按钮4.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_NE(Program::Instance().Find<InfoWindow>(), nullptr);
    save("x11-info.png");
}
