// The windows within reach on a real X display with a window manager, scaled so that the main
// window's design is larger than the screen (scripts/check-drag runs it on a 1280 x 900 screen at
// 150 %): the window is drawn smaller until all of it is on the screen. Skipped everywhere else.

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <iostream>

#include "../support/design.h"
#include "../support/geometry_print.h"
#include "../support/mainwindow_fixture.h"
#include "../support/x11.h"
#include "play/playrequest.h"
#include "ui/chrome.h"
#include "ui/infowindow.h"
#include "update/updaterwindow.h"

using namespace kefan;

namespace {

class ScaledScreen : public MainWindowTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        MainWindowTest::SetUp();
        QString size;
        ASSERT_TRUE(Xdotool({QStringLiteral("getdisplaygeometry")}, &size));
        const QStringList wh = size.split(QLatin1Char(' '));
        ASSERT_EQ(wh.size(), 2);
        display = QRect(0, 0, wh[0].toInt(), wh[1].toInt());
        ShowAndSettle(*window);
    }

    static void ShowAndSettle(Window& shown) {
        shown.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.Widget()));
        ASSERT_TRUE(WaitUntilPlaced(shown.Widget()));
    }
    static double Scale(const Window& w) { return w.Widget()->devicePixelRatioF(); }

    // A unit's rectangle on the X screen in device pixels, from where the X server has its
    // window.
    static QRect Physical(const Window& w, const Unit& unit) {
        const double scale = Scale(w);
        const QRect x = XWindowGeometry(w.Widget()->winId());
        const QPoint inWindow = unit.Widget()->mapTo(w.Widget(), QPoint(0, 0));
        return {
            x.topLeft() + QPoint(qRound(inWindow.x() * scale), qRound(inWindow.y() * scale)),
            QSize(qRound(unit.Widget()->width() * scale), qRound(unit.Widget()->height() * scale))};
    }
    // Puts the real pointer on the middle of a rectangle of the X screen.
    static void PointAt(const QRect& physical) {
        ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(physical.center().x()),
                             QString::number(physical.center().y())}));
    }

    QRect display;  // the X screen, in device pixels
};

}  // namespace

TEST_F(ScaledScreen, MainWindowsTitleRowAndCloseButtonAreWithinReach) {
    const QRect x = XWindowGeometry(window->Widget()->winId());
    std::cout << "screen " << display.width() << "x" << display.height() << " at " << Scale(*window)
              << "; main window " << x.width() << "x" << x.height() << " at " << x.x() << ","
              << x.y() << "\n";
    EXPECT_LT(window->Scale(), 1.0) << "drawn smaller";
    EXPECT_EQ(window->Width(), design::kMainWidth) << "the logic keeps the design's size";
    EXPECT_TRUE(display.contains(x)) << "the whole window is on the screen";
    // What a user came for, in reach of the real pointer.
    for (const Unit* unit :
         {static_cast<const Unit*>(&window->地址框), static_cast<const Unit*>(&window->播放)}) {
        const QRect physical = Physical(*window, *unit);
        EXPECT_TRUE(display.contains(physical)) << unit->Name();
        PointAt(physical);
        EXPECT_EQ(QApplication::widgetAt(QCursor::pos()), unit->Widget()) << unit->Name();
    }

    const QRect close = Physical(*window, window->关闭);
    EXPECT_TRUE(display.contains(close)) << "close button at " << ::testing::PrintToString(close);
    EXPECT_TRUE(display.contains(Physical(*window, window->标题)));
    EXPECT_GE(x.y(), 0) << "the title row is not above the screen";
    PointAt(close);
    EXPECT_EQ(QApplication::widgetAt(QCursor::pos()), window->关闭.Widget());
    PointAt(Physical(*window, window->最小化).adjusted(0, qRound(7 * Scale(*window)), 0, 0));
    EXPECT_EQ(QApplication::widgetAt(QCursor::pos()), window->最小化.Widget());
}

// Leaving the compact view while playing re-lays the window out: the close button moves to the
// window's right edge, and stays within reach there.
TEST_F(ScaledScreen, MainWindowsCloseButtonStaysWithinReachAfterReLayout) {
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    ToggleCompactMode(*window);
    ToggleCompactMode(*window);
    ASSERT_EQ(window->关闭.Left(), window->Width() - design::kCloseFromRight);

    const QRect close = Physical(*window, window->关闭);
    EXPECT_TRUE(display.contains(close)) << "close button at " << ::testing::PrintToString(close);
    PointAt(close);
    EXPECT_EQ(QApplication::widgetAt(QCursor::pos()), window->关闭.Widget());
}

TEST_F(ScaledScreen, InfoWindowClosesByItsOwnButton) {
    QTest::mouseClick(window->图形按钮4.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    InfoWindow* info = Program::Instance().Find<InfoWindow>();
    ASSERT_NE(info, nullptr);
    ShowAndSettle(*info);
    const QRect close = Physical(*info, info->关闭);
    EXPECT_TRUE(display.contains(close)) << "close button at " << ::testing::PrintToString(close);

    PointAt(close);
    ASSERT_TRUE(Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    EXPECT_TRUE(WaitFor([] { return Program::Instance().Find<InfoWindow>() == nullptr; }));
}

TEST_F(ScaledScreen, UpdaterWindowAndItsFrameAreOnTheScreen) {
    UpdaterWindow updater(UpdateTarget{});
    ShowAndSettle(updater);
    const QScreen* screen = updater.Widget()->screen();
    EXPECT_TRUE(screen->availableGeometry().contains(updater.Widget()->frameGeometry()))
        << ::testing::PrintToString(updater.Widget()->frameGeometry());
    EXPECT_TRUE(display.contains(XWindowGeometry(updater.Widget()->winId())));
}
