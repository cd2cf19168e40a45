// Windows open on the screen under the pointer and keep their close button on it: two screens
// at 150 % scaling, one of them too small for the main window. A window larger than the area of
// its screen is drawn smaller by one factor until it fits, and its logic keeps design pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../support/design.h"
#include "../support/geometry_print.h"
#include "../support/tempfile.h"
#include "../support/wait.h"
#include "ui/chrome.h"
#include "ui/infowindow.h"
#include "ui/mainwindow.h"
#include "update/updaterwindow.h"

using namespace kefan;

namespace {

// A laptop of 1280 x 900 pixels (853 x 600 at 150 %) and, to its right, a desk screen of
// 1920 x 1350 pixels (1280 x 900). Set up before main() starts the toolkit.
struct ScaledScreens {
    TempDir dir;
    ScaledScreens() {
        const std::string config = (dir.Path() / "screens.json").string();
        std::ofstream(config) << R"({"screens": [
            {"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 900,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "desk", "x": 1280, "y": 0, "width": 1920, "height": 1350,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
        setenv("QT_SCALE_FACTOR", "1.5", 1);
    }
};
const ScaledScreens scaledScreens;

QScreen* Named(const char* name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) return screen;
    }
    return nullptr;
}

QRect OnScreen(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

}  // namespace

TEST(ScreenFit, WindowsOpenOnTheScreenUnderThePointerWithTheirCloseButtonOnIt) {
    QScreen* laptop = Named("laptop");
    QScreen* desk = Named("desk");
    ASSERT_TRUE(laptop != nullptr && desk != nullptr);
    ASSERT_EQ(laptop->geometry(), QRect(0, 0, 853, 600));
    ASSERT_EQ(desk->geometry(), QRect(1280, 0, 1280, 900));
    const struct {
        const char* name;
        QScreen* screen;
        QPoint main, info, updater;
        QSize mainSize;
    } cases[] = {
        // Too small: the main window is drawn smaller until it fits, centred.
        {"laptop", laptop, {51, 0}, {50, 50}, {230, 255}, {751, 600}},
        {"desk",
         desk,
         {1280 + 197, 96},
         {1280 + 50, 50},
         {1280 + 443, 405},
         {design::kMainWidth, design::kMainHeight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(c.screen->geometry().center());
        ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), c.screen) << "the pointer";

        MainWindow main;
        InfoWindow info;
        UpdaterWindow updater(UpdateTarget{});
        for (Window* window : {static_cast<Window*>(&main), static_cast<Window*>(&info),
                               static_cast<Window*>(&updater)}) {
            window->Show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Widget()));
            EXPECT_EQ(window->Widget()->screen()->name().toStdString(), c.name);
        }
        EXPECT_EQ(main.Widget()->pos(), c.main);
        EXPECT_EQ(info.Widget()->pos(), c.info);
        EXPECT_EQ(updater.Widget()->pos(), c.updater);
        EXPECT_EQ(main.Widget()->size(), c.mainSize);
        EXPECT_EQ(info.Widget()->size(), QSize(design::kInfoWidth, design::kInfoHeight))
            << "it fits as designed";
        EXPECT_TRUE(c.screen->availableGeometry().contains(main.Widget()->frameGeometry()));

        const QRect area = c.screen->availableGeometry();
        EXPECT_TRUE(area.contains(OnScreen(main.关闭.Widget())));
        EXPECT_TRUE(area.contains(OnScreen(main.最小化.Widget()).adjusted(0, 7, 0, 0)))
            << "the part of the minimize button inside the window";
        EXPECT_TRUE(area.contains(OnScreen(main.标题.Widget())));
        EXPECT_TRUE(area.contains(OnScreen(info.关闭.Widget())));
        EXPECT_TRUE(area.contains(info.Widget()->frameGeometry()));
        EXPECT_TRUE(area.contains(updater.Widget()->frameGeometry()));

        // The playing view's re-layout moves the close button to the window's right edge.
        main.图片框2.SetVisible(false);
        RelayoutMainWindow(main);
        ASSERT_EQ(main.关闭.Left(), design::kMainWidth - design::kCloseFromRight);
        EXPECT_TRUE(area.contains(OnScreen(main.关闭.Widget())));
    }
}

namespace {

// The units the user sees in the landing view, title row to status row.
std::vector<Unit*> SeenUnits(MainWindow& w) {
    return {&w.图片框1,   &w.关闭,      &w.最小化,      &w.图片框3,    &w.标题,
            &w.图形按钮1, &w.图形按钮2, &w.图形按钮3,   &w.图形按钮6,  &w.图形按钮4,
            &w.图形按钮5, &w.赞人数,    &w.高级选择夹1, &w.图片框2,    &w.播放,
            &w.地址框,    &w.公告,      &w.版本,        &w.连接服务器, &w.超文本浏览框2};
}

// Where a unit's widget lies in its parent. A label drawn in a row window of its own lies at the
// row's top; its parent, the background, lies at the window's corner.
QRect Placed(const Unit& unit, const Window& window) {
    const QWidget* widget = unit.Widget();
    const QWidget* row = widget->parentWidget();
    if (row && row->isWindow() && row != window.Widget())
        return {widget->x(), row->y(), widget->width(), widget->height()};
    return widget->geometry();
}

// Within a pixel of the design place times the factor, on every edge.
void ExpectScaled(const Unit& unit, const Window& window) {
    const double f = window.Scale();
    const QRect g = Placed(unit, window);
    const double left = unit.Left() * f, top = unit.Top() * f;
    const double right = (unit.Left() + unit.Width()) * f;
    const double bottom = (unit.Top() + unit.Height()) * f;
    EXPECT_LE(std::abs(g.x() - left), 1.0) << unit.Name();
    EXPECT_LE(std::abs(g.y() - top), 1.0) << unit.Name();
    EXPECT_LE(std::abs(g.x() + g.width() - right), 1.0) << unit.Name();
    EXPECT_LE(std::abs(g.y() + g.height() - bottom), 1.0) << unit.Name();
}

int FontPixels(const Unit& unit) { return unit.Widget()->font().pixelSize(); }

}  // namespace

TEST(ScreenFit, WindowsLargerThanTheAreaAreDrawnSmallerByOneFactorUntilTheyFit) {
    QScreen* laptop = Named("laptop");
    ASSERT_NE(laptop, nullptr);
    QCursor::setPos(laptop->geometry().center());
    QRect area;
    SetAvailableAreaSource([&](const QScreen&) { return area; });

    // Available areas in logical pixels at the screen's scale.
    const struct {
        const char* name;
        QRect area;
        // Expected: for the reader, the area's height over the window's.
        double factor;
        double infoFactor;
    } cases[] = {
        {"1920x1080 at 150 % with a 40-pixel panel on top", {0, 27, 1280, 693}, 693.0 / 707, 1},
        {"1366x768 at 125 %", {0, 0, 1093, 614}, 614.0 / 707, 1},
        {"1366x768 at 150 %", {0, 0, 911, 512}, 512.0 / 707, 1},
        {"1920x1080 at 200 %", {0, 0, 960, 540}, 540.0 / 707, 1},
        // The info window too is larger than this one.
        {"1280x720 at 200 %", {0, 0, 640, 360}, 360.0 / 707, 360.0 / 366},
        {"1280x720 at 100 % with a 40-pixel panel below", {0, 0, 1280, 680}, 680.0 / 707, 1},
        {"1280x720 at 100 %", {0, 0, 1280, 720}, 1, 1},
        {"1920x1080 at 100 %", {0, 0, 1920, 1080}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        area = c.area;
        MainWindow main;
        InfoWindow info;
        main.Show();
        info.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.Widget()));
        const double f = main.Scale();
        EXPECT_NEAR(f, c.factor, 1e-9);
        EXPECT_TRUE(area.contains(main.Widget()->frameGeometry()))
            << ::testing::PrintToString(main.Widget()->frameGeometry());
        EXPECT_TRUE(area.contains(info.Widget()->frameGeometry()));
        EXPECT_NEAR(info.Scale(), c.infoFactor, 1e-9);
        ExpectScaled(info.关闭, info);
        if (f < 1) {
            // The largest that fits: a little more and it would not.
            const QSize more(std::lround(design::kMainWidth * (f + 0.002)),
                             std::lround(design::kMainHeight * (f + 0.002)));
            EXPECT_FALSE(more.width() <= area.width() && more.height() <= area.height());
            EXPECT_EQ(main.Widget()->pos().y(), area.top()) << "centred in the area";
        } else {
            EXPECT_EQ(main.Widget()->size(), QSize(design::kMainWidth, design::kMainHeight));
        }
        EXPECT_EQ(main.Width(), design::kMainWidth) << "the logic sees the design's size";
        EXPECT_EQ(main.Height(), design::kMainHeight);

        for (Unit* unit : SeenUnits(main)) ExpectScaled(*unit, main);
        EXPECT_EQ(main.关闭.Left(), design::kCloseLeft) << "design places read back unchanged";
        // Units that meet in the design still meet: the navigation row, and the background
        // across the window's width.
        const Unit* row[] = {&main.图形按钮1, &main.图形按钮2, &main.图形按钮3, &main.图形按钮6,
                             &main.图形按钮4};
        for (int i = 0; i + 1 < 5; ++i) {
            EXPECT_EQ(row[i]->Widget()->geometry().right() + 1, row[i + 1]->Widget()->x())
                << row[i]->Name();
        }
        EXPECT_EQ(main.图片框1.Widget()->width(), main.Widget()->width());
        EXPECT_NEAR(FontPixels(main.地址框), 19 * f, 0.5);
        EXPECT_NEAR(FontPixels(main.公告), 16 * f, 0.5);
        EXPECT_NEAR(FontPixels(main.赞人数), 32 * f, 0.5);
        EXPECT_DOUBLE_EQ(main.超文本浏览框2.PageZoom(), f) << "the pane's page with the rest";
        EXPECT_DOUBLE_EQ(main.超文本浏览框1.PageZoom(), f);

        // The ticker moves one design pixel a tick, and its widget never more than one.
        int shownLeft = main.公告.Widget()->x();
        for (int tick = 1; tick <= 12; ++tick) {
            main.公告.SetLeft(main.公告.Left() - 1);
            EXPECT_EQ(main.公告.Left(), design::kNoticeLeft - tick);
            const int now = main.公告.Widget()->x();
            EXPECT_TRUE(now == shownLeft || now == shownLeft - 1) << tick;
            shownLeft = now;
        }

        // A size the user gives by the window's edge reaches the re-layout in design pixels,
        // and so do the mouse positions over the window's own area.
        main.图片框2.SetVisible(false);
        main.Widget()->resize(main.Widget()->size() - QSize(20, 30));
        const int W = main.Width(), H = main.Height();
        EXPECT_NEAR(W, main.Widget()->width() / f, 1);
        EXPECT_NEAR(H, main.Widget()->height() / f, 1);
        RelayoutMainWindow(main);
        EXPECT_EQ(main.关闭.Left(), W - design::kCloseFromRight);
        EXPECT_EQ(main.图片框1.Height(), H - 3);
        ExpectScaled(main.关闭, main);
        EXPECT_LE(main.关闭.Widget()->geometry().right(), main.Widget()->width() - 1);
        QPoint seen;
        main.onMouseMoved = [&](int x, int y) { seen = {x, y}; };
        const QPoint corner(main.Widget()->width() - 1, main.Widget()->height() - 1);
        ASSERT_EQ(main.Widget()->childAt(corner), nullptr) << "the strip below the background";
        QMouseEvent move(QEvent::MouseMove, corner, main.Widget()->mapToGlobal(corner),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(main.Widget(), &move);
        EXPECT_TRUE(seen.x() > W - 5 && seen.x() < W) << seen.x();
        EXPECT_TRUE(seen.y() > H - 5 && seen.y() < H) << seen.y();

        // More room, and the window is back at its design size: the same pixels as designed.
        area = QRect(0, 0, 1920, 1080);
        Q_EMIT main.Widget()->screen()->availableGeometryChanged(area);
        EXPECT_EQ(main.Scale(), 1.0);
        EXPECT_EQ(main.Widget()->size(), QSize(W, H));
        for (Unit* unit : SeenUnits(main)) {
            EXPECT_EQ(Placed(*unit, main),
                      QRect(unit->Left(), unit->Top(), unit->Width(), unit->Height()))
                << unit->Name();
        }
        EXPECT_EQ(FontPixels(main.地址框), 19);
        EXPECT_EQ(FontPixels(main.公告), 16);
        EXPECT_EQ(main.超文本浏览框2.PageZoom(), 1.0);
        EXPECT_TRUE(area.contains(main.Widget()->frameGeometry()));
    }
    SetAvailableAreaSource(nullptr);
}

// Moved to a screen with room, the window is drawn at its design size again, and back on the
// small one smaller again, inside its area.
// A Wayland desktop reports its whole screen as free: the window keeps room for a panel there.
TEST(ScreenFit, WhereThePanelsAreUnknownRoomIsKeptForOne) {
    const QRect screen(0, 0, 911, 512);  // 1366x768 at 150 %
    const QRect tiny(0, 0, 400, 100);
    const struct {
        const char* name;
        QRect screen;
        QRect available;
        bool panelsUnknown;
        QRect expected;
    } cases[] = {
        {"Wayland, whole screen", screen, screen, true, {0, 0, 911, 512 - kPanelAllowance}},
        {"Wayland, a tiny screen keeps three quarters", tiny, tiny, true, {0, 0, 400, 75}},
        {"Wayland, a compositor that reports its panel",
         screen,
         {0, 30, 911, 482},
         true,
         {0, 30, 911, 482}},
        {"X11, whole screen free", screen, screen, false, screen},
        {"X11, panel below", screen, {0, 0, 911, 480}, false, {0, 0, 911, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AreaLeftForWindows(c.available, c.screen, c.panelsUnknown), c.expected);
    }
    // The whole window, status row included, stays above a 32-pixel panel.
    EXPECT_LE(FitFactor(885, 707, AreaLeftForWindows(screen, screen, true)) * 707, 512 - 32);
}

TEST(ScreenFit, TheFactorFollowsTheWindowToAnotherScreen) {
    QScreen* laptop = Named("laptop");
    QScreen* desk = Named("desk");
    ASSERT_TRUE(laptop != nullptr && desk != nullptr);
    QCursor::setPos(laptop->geometry().center());
    MainWindow main;
    main.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.Widget()));
    const double small = main.Scale();
    ASSERT_LT(small, 1.0);

    main.Widget()->move(desk->geometry().topLeft() + QPoint(100, 100));
    ASSERT_TRUE(WaitFor([&] { return main.Widget()->screen() == desk; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return main.Scale() == 1.0; }, 5000)) << main.Scale();
    EXPECT_EQ(main.Widget()->size(), QSize(design::kMainWidth, design::kMainHeight));
    EXPECT_EQ(main.播放.Widget()->geometry(),
              QRect(main.播放.Left(), main.播放.Top(), main.播放.Width(), main.播放.Height()));

    main.Widget()->move(laptop->geometry().topLeft() + QPoint(300, 200));
    ASSERT_TRUE(WaitFor([&] { return main.Widget()->screen() == laptop; }, 5000));
    EXPECT_TRUE(WaitFor([&] { return main.Scale() == small; }, 5000)) << main.Scale();
    EXPECT_TRUE(laptop->availableGeometry().contains(main.Widget()->frameGeometry()))
        << ::testing::PrintToString(main.Widget()->frameGeometry());
    EXPECT_EQ(main.Width(), design::kMainWidth);
}
