// Moving and sizing through a real window manager. Runs only on an X display with a window
// manager and xdotool (scripts/check-drag sets that up); skipped everywhere else.

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include "../support/mainwindow_fixture.h"
#include "../support/x11.h"
#include "play/playrequest.h"
#include "app/startup.h"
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
        QTest::qWait(300);  // let the window manager place it
    }

    // Drives the real pointer; the loop keeps running meanwhile.
    static void Pointer(const QStringList& steps) { ASSERT_TRUE(Xdotool(steps)); }
    // The window manager's view of the window's state.
    std::string NetWmState() const {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"),
                                               QString::number(window->Widget()->winId()),
                                               QStringLiteral("_NET_WM_STATE")});
        xprop.waitForFinished();
        return xprop.readAllStandardOutput().toStdString();
    }
    static QStringList Drag(QPoint from, QPoint by) {
        const auto n = [](int v) { return QString::number(v); };
        const QPoint half = from + by / 2, to = from + by;
        return {QStringLiteral("mousemove"), n(from.x()), n(from.y()), QStringLiteral("sleep"),
                QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1"),
                QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
                n(half.x()), n(half.y()), QStringLiteral("sleep"), QStringLiteral("0.2"),
                QStringLiteral("mousemove"), n(to.x()), n(to.y()), QStringLiteral("sleep"),
                QStringLiteral("0.3"), QStringLiteral("mouseup"), QStringLiteral("1")};
    }
};

}  // namespace

TEST_F(UnderWindowManager, DraggingTheBackgroundMovesTheWindow) {
    QWidget* top = window->Widget();
    const QPoint background = window->图片框1.Widget()->mapToGlobal(QPoint(600, 15));
    const QPoint before = top->geometry().topLeft();

    Pointer(Drag(background, {0, 0}));  // the arming press
    EXPECT_EQ(top->geometry().topLeft(), before);
    ASSERT_TRUE(window->DragFromAnywhere());

    Pointer(Drag(background, {-120, 60}));
    QTRY_COMPARE(top->geometry().topLeft(), before + QPoint(-120, 60));
    std::cout << "moved from " << before.x() << "," << before.y() << " to "
              << top->geometry().x() << "," << top->geometry().y() << "\n";
}

TEST_F(UnderWindowManager, DraggingTheBottomStripResizesTheWindow) {
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    ToggleResizeStrip(*window);
    QWidget* top = window->Widget();
    const QRect before = top->geometry();
    ASSERT_EQ(window->图片框1.Height(), before.height() - 3);
    const QPoint strip = top->mapToGlobal(QPoint(before.width() / 2, before.height() - 2));

    Pointer(Drag(strip, {0, 80}));
    QTRY_COMPARE(top->height(), before.height() + 80);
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
    QTRY_VERIFY(NetWmState().find("_NET_WM_STATE_ABOVE") != std::string::npos);
    EXPECT_EQ(top->geometry(), before);
    EXPECT_TRUE(top->isVisible());
    ToggleAlwaysOnTop(*window);
    QTRY_VERIFY(NetWmState().find("_NET_WM_STATE_ABOVE") == std::string::npos);
    EXPECT_EQ(top->geometry(), before);
}

// The screen as the window manager shows it, saved when KEFAN_SCREENSHOT names a folder.
TEST_F(UnderWindowManager, ScreensOfThePlayingAndCompactViewsAndTheInfoWindow) {
    const char* folder = std::getenv("KEFAN_SCREENSHOT");
    if (folder == nullptr) {
        GTEST_SKIP() << "set KEFAN_SCREENSHOT to a folder";
    }
    const auto save = [folder](const char* name) {
        QTest::qWait(400);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') +
                                QLatin1String(name)));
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
