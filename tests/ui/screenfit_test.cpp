// Windows open on the screen under the pointer and keep their close button on it: two screens
// at 150 % scaling, one of them too small for the main window.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <fstream>

#include "../support/design.h"
#include "../support/geometry_print.h"
#include "../support/tempfile.h"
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
    } cases[] = {
        // Too small: the main window's left edge gives way to its close button, its top stays.
        {"laptop", laptop, {-31, 0}, {50, 50}, {230, 255}},
        {"desk", desk, {1280 + 197, 96}, {1280 + 50, 50}, {1280 + 443, 405}},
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
        EXPECT_EQ(main.Widget()->size(), QSize(design::kMainWidth, design::kMainHeight))
            << "sizes stay as designed";
        EXPECT_EQ(info.Widget()->size(), QSize(design::kInfoWidth, design::kInfoHeight));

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
