// Where a window opens on a screen: pure geometry, no toolkit needed.

#include <gtest/gtest.h>

#include <QRect>

#include "../support/design.h"
#include "../support/geometry_print.h"
#include "platform/core/window.h"

namespace kefan {
namespace {

Window::Design Sized(int width, int height, int titleRowWidth, int titleRowHeight) {
    Window::Design design;
    design.width = width;
    design.height = height;
    design.titleRowWidth = titleRowWidth;
    design.titleRowHeight = titleRowHeight;
    return design;
}

// The main window, centred; its close button ends 868 pixels from the left as designed, at the
// title row's end once re-laid out.
Window::Design Main() {
    return Sized(design::kMainWidth, design::kMainHeight, design::kMainTitleRowWidth,
                 design::kMainTitleRowHeight);
}

// The info window at its design place; its close button ends the title row.
Window::Design Info() {
    Window::Design info = Sized(design::kInfoWidth, design::kInfoHeight, design::kInfoTitleRowWidth,
                                design::kInfoTitleRowHeight);
    info.centred = false;
    info.left = design::kInfoLeft;
    info.top = design::kInfoTop;
    return info;
}

// A framed window, the update window (the window manager draws its title above it): only the
// corner counts.
Window::Design Framed() { return Sized(design::kUpdaterWidth, design::kUpdaterHeight, 0, 0); }

TEST(PlaceOnScreen, FitsCentresOrClampsAndKeepsTheTitleRowOnTheArea) {
    const QRect wide(0, 0, 1280, 900);
    const QRect laptop(0, 0, 853, 600);  // 1280 x 900 at 150 %
    constexpr int W = design::kMainWidth, H = design::kMainHeight;
    constexpr int titleRow = design::kMainTitleRowWidth;
    struct Case {
        const char* name;
        Window::Design design;
        QRect screen, available;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits: centred as before", Main(), wide, wide, {197, 96}},
        {"exactly the window's size", Main(), {0, 0, W, H}, {0, 0, W, H}, {0, 0}},
        {"one pixel short each way: as wide as the title row",
         Main(),
         {0, 0, W - 1, H - 1},
         {0, 0, W - 1, H - 1},
         {0, 0}},
        {"one pixel narrower than the title row",
         Main(),
         {0, 0, titleRow - 1, 900},
         {0, 0, titleRow - 1, 900},
         {-1, 96}},
        {"wider than the screen only", Main(), {0, 0, 853, 800}, {0, 0, 853, 800}, {-31, 46}},
        {"taller than the screen only", Main(), {0, 0, 1000, 600}, {0, 0, 1000, 600}, {57, 0}},
        {"both: the 150 % laptop", Main(), laptop, laptop, {-31, 0}},
        {"a second screen to the right",
         Main(),
         {1280, 0, 853, 600},
         {1280, 0, 853, 600},
         {1249, 0}},
        {"a screen left of and above the primary",
         Main(),
         {-853, -600, 853, 600},
         {-853, -600, 853, 600},
         {-884, -600}},
        {"a second screen that fits",
         Main(),
         {853, 100, 1280, 900},
         {853, 100, 1280, 900},
         {1050, 196}},
        {"task bar at the bottom", Main(), wide, {0, 0, 1280, 860}, {197, 76}},
        {"task bar at the top", Main(), wide, {0, 40, 1280, 860}, {197, 116}},
        {"task bar at the top of the laptop", Main(), laptop, {0, 30, 853, 570}, {-31, 30}},
        {"task bar on the left of a screen as wide as the title row",
         Main(),
         {0, 0, 60 + titleRow, 600},
         {60, 0, titleRow, 600},
         {60, 0}},
        {"task bar on the left of the laptop", Main(), laptop, {60, 0, 793, 600}, {-31, 0}},
        {"area lower than the title row", Main(), laptop, {0, 0, 853, 15}, {-31, -6}},
        {"design position kept", Info(), wide, wide, {50, 50}},
        {"design position on a second screen",
         Info(),
         {1280, 0, 853, 600},
         {1280, 0, 853, 600},
         {1330, 50}},
        {"design position under a top task bar", Info(), wide, {0, 80, 1280, 820}, {50, 80}},
        {"design position pulled back inside",
         Info(),
         {0, 0, 600, 400},
         {0, 0, 600, 400},
         {20, 34}},
        {"design window larger than the area",
         Info(),
         {0, 0, 500, 300},
         {0, 0, 500, 300},
         {-78, 0}},
        {"framed: centred", Framed(), laptop, laptop, {230, 255}},
        {"framed, larger than the area: corner on the area",
         Framed(),
         {10, 20, 300, 60},
         {10, 20, 300, 60},
         {10, 20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceOnScreen(c.design, c.screen, c.available), c.expected) << c.name;
    }
}

// Across a sweep of area sizes on both sides of the window's and its title row's size: the close
// button never leaves the area, and the corner stays on it whenever the title row fits.
TEST(PlaceOnScreen, CloseButtonStaysOnTheAreaAcrossSizes) {
    const struct {
        Window::Design design;
        QRect closeButton;  // in the window
    } windows[] = {
        {Main(), {design::kCloseLeft, 0, design::kCloseWidth, design::kCloseHeight}},
        {Main(),  // re-laid out
         {design::kMainWidth - design::kCloseFromRight, 0, design::kCloseWidth,
          design::kCloseHeight}},
        {Info(), {design::kInfoCloseLeft, 0, design::kCloseWidth, design::kCloseHeight}},
    };
    for (const auto& w : windows) {
        // From 55 pixels wide: both places of the main window's close button fit side by side.
        for (int width = 55; width <= 1400; width += 7) {
            for (int height = 21; height <= 1000; height += 9) {
                const QRect area(-300 + width / 3, 25 + height / 5, width, height);
                const QRect screen = area.adjusted(-10, -25, 0, 0);
                const QPoint at = PlaceOnScreen(w.design, screen, area);
                const QRect window(at, QSize(w.design.width, w.design.height));
                const QRect button = w.closeButton.translated(at);
                ASSERT_TRUE(area.contains(button))
                    << width << "x" << height << " placed at " << at.x() << "," << at.y();
                if (w.design.titleRowWidth <= width) {
                    ASSERT_TRUE(area.contains(window.topLeft())) << width << "x" << height;
                }
                if (w.design.width <= width && w.design.height <= height) {
                    ASSERT_TRUE(area.contains(window)) << width << "x" << height;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kefan
