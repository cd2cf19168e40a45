// The main window's own chrome, view modes and navigation on the real widgets.

#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "play/playrequest.h"
#include "system/settings.h"
#include "ui/chrome.h"
#include "ui/images.h"
#include "ui/infowindow.h"
#include "ui/navigation.h"

using namespace kefan;

namespace {

using images::Nav;

// A shown main window; system move and size requests are recorded instead of run.
class Chrome : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetSystemCommandObserver([this](const Window&, int code) { commands.push_back(code); });
        window->Show();
    }
    void TearDown() override {
        SetSystemCommandObserver(nullptr);
        SetCanStayOnTopForTests(std::nullopt);
        MainWindowTest::TearDown();
    }

    void StartPlaying() {
        window->地址框.SetContent("http://v.test/a.mp4");
        PlayRequest(*window);
    }
    static void Click(Unit& unit) {
        QTest::mouseClick(unit.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    static void Press(QWidget* widget, QPoint at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    }
    // A move without buttons, as the window receives it over its own area.
    void MoveOverOwnArea(QPoint at) {
        QWidget* top = window->Widget();
        QMouseEvent move(QEvent::MouseMove, at, top->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(top, &move);
    }
    // The window's own area at a point: no unit covers it.
    bool OwnAreaAt(QPoint at) const { return window->Widget()->childAt(at) == nullptr; }

    std::vector<int> commands;
};

struct Size {
    int w, h;
};

}  // namespace

TEST(EdgeZones, CommandAndCursorByZone) {
    constexpr int W = design::kMainWidth, H = design::kBackgroundHeight;
    struct Case {
        int x, y, w, h;
        int command;
        CursorShape cursor;
    } cases[] = {
        // The main window: left x < 5, right x > W - 5, top y < 5, bottom y > H - 5.
        {0, 0, W, H, 0xF004, CursorShape::SizeNwSe},
        {4, 4, W, H, 0xF004, CursorShape::SizeNwSe},
        {W - 4, 4, W, H, 0xF005, CursorShape::SizeNeSw},
        {400, 4, W, H, 0xF003, CursorShape::SizeVertical},
        {400, 5, W, H, 0xF009, CursorShape::Default},
        {4, H - 4, W, H, 0xF007, CursorShape::SizeNeSw},
        {W - 1, H - 1, W, H, 0xF008, CursorShape::SizeNwSe},
        {400, H - 4, W, H, 0xF006, CursorShape::SizeVertical},
        {400, H - 5, W, H, 0xF009, CursorShape::Default},
        {4, 300, W, H, 0xF001, CursorShape::SizeHorizontal},
        {5, 300, W, H, 0xF009, CursorShape::Default},
        {W - 4, 300, W, H, 0xF002, CursorShape::SizeHorizontal},
        {W - 5, 300, W, H, 0xF009, CursorShape::Default},
        {5, H - 5, W, H, 0xF009, CursorShape::Default},
        // A window smaller than two zones: top wins over bottom, left over right.
        {4, 4, 8, 8, 0xF004, CursorShape::SizeNwSe},
        {6, 6, 8, 8, 0xF008, CursorShape::SizeNwSe},
        {4, 6, 8, 8, 0xF007, CursorShape::SizeNeSw},
    };
    for (const Case& c : cases) {
        const EdgeZone zone = ClassifyEdge(c.x, c.y, c.w, c.h);
        EXPECT_EQ(EdgeCommand(zone), c.command) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
        EXPECT_EQ(EdgeCursor(zone), c.cursor) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    }
}

TEST_F(Chrome, RelayoutOnSizeChange) {
    struct Case {
        Size size;
        bool playing;
        bool compact;
    } cases[] = {
        {{1000, 800}, true, false},  {{700, 500}, true, false}, {{1201, 777}, true, true},
        {{1000, 800}, false, false}, {{700, 500}, false, true},
    };
    // A row's edge ends at the window's width (left, width) or height (top, height) plus the
    // row's offset.
    struct Edge {
        const char* name;
        int (Unit::*of)() const;
        bool fromHeight;
    };
    const Edge left{"left", &Unit::Left, false}, top{"top", &Unit::Top, true},
        width{"width", &Unit::Width, false}, height{"height", &Unit::Height, true};
    struct Row {
        const Unit& unit;
        Edge edge;
        int offset;
    };
    const struct {
        const char* view;
        bool (*holds)(const Case&);
        std::vector<Row> rows;
    } layouts[] = {
        {"playing",
         [](const Case& c) { return c.playing; },
         {
             {window->图片框1, width, 0},
             // Three pixels short of the window: the strip below sizes the window.
             {window->图片框1, height, -3},
             {window->关闭, left, -design::kCloseFromRight},
             {window->最小化, left, -70},
             {window->简洁按钮, left, -265},
             {window->置顶按钮, left, -330},
             {window->窗口拖动按钮, left, -395},
             {window->首页, left, -440},
             {window->透明标签1, width, 0},
             {window->透明标签1, height, 0},
             {window->公告, top, -27},
             {window->版本, left, -110},
             {window->版本, top, -27},
             {window->连接服务器, top, -27},
         }},
        {"landing", [](const Case& c) { return !c.playing; }, {{window->图片框1, height, 0}}},
        {"pages below the navigation row",
         [](const Case& c) { return c.playing && !c.compact; },
         {
             {window->高级选择夹1, width, 21},
             {window->高级选择夹1, height, -design::kPagesShortOfWindow},
             {window->超文本浏览框2, width, 20},
             {window->超文本浏览框2, height, -design::kPlayerShortOfWindow},
         }},
        {"compact pages",
         [](const Case& c) { return c.compact; },
         {
             {window->高级选择夹1, width, 21},
             {window->高级选择夹1, height, -design::kCompactPagesShortOfWindow},
             {window->超文本浏览框2, width, 20},
             {window->超文本浏览框2, height, -design::kCompactPlayerShortOfWindow},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.w << "x" << c.size.h << " playing " << c.playing
                                        << " compact " << c.compact);
        window->图片框2.SetVisible(!c.playing);
        window->简洁按钮.SetImage(c.compact ? images::CompactOn() : images::CompactOff());
        window->SetSize(design::kMainWidth, design::kMainHeight);
        const int closeLeft = window->关闭.Left();
        const int pagesHeight = window->高级选择夹1.Height();
        window->SetSize(c.size.w, c.size.h);
        const int W = c.size.w, H = c.size.h;
        ASSERT_EQ(window->Width(), W);
        for (const auto& layout : layouts) {
            if (!layout.holds(c)) continue;
            for (const Row& row : layout.rows) {
                SCOPED_TRACE(testing::Message()
                             << layout.view << ": " << row.unit.Name() << " " << row.edge.name
                             << " at " << (row.edge.fromHeight ? "H" : "W")
                             << (row.offset < 0 ? "" : "+") << row.offset);
                EXPECT_EQ((row.unit.*row.edge.of)(), (row.edge.fromHeight ? H : W) + row.offset);
            }
        }
        if (c.playing) {
            EXPECT_TRUE(OwnAreaAt({W / 2, H - 2})) << "the strip is exposed";
        } else {
            EXPECT_EQ(window->关闭.Left(), closeLeft) << "nothing else moves in the landing view";
            // A point on the background, which keeps its design width.
            const int rightmost = design::kMainWidth - 1;
            EXPECT_FALSE(OwnAreaAt({W / 2 > rightmost ? rightmost : W / 2, H - 2}));
            if (!c.compact) {
                EXPECT_EQ(window->高级选择夹1.Height(), pagesHeight);
            }
        }
        EXPECT_EQ(window->高级选择夹1.Top(), design::kPagesTop)
            << "the page control's top is not touched";
    }
}

TEST_F(Chrome, StripIsExposedOnlyInThePlayingView) {
    const int H = window->Height();
    ToggleResizeStrip(*window);
    EXPECT_EQ(window->窗口拖动按钮.Image(), images::StripOn());
    EXPECT_EQ(window->图片框1.Height(), H) << "nothing exposed in the landing view";
    ToggleResizeStrip(*window);
    EXPECT_EQ(window->窗口拖动按钮.Image(), images::StripOff());

    StartPlaying();
    Click(window->窗口拖动按钮);
    EXPECT_EQ(window->窗口拖动按钮.Image(), images::StripOn());
    EXPECT_EQ(window->图片框1.Height(), H - 3);
    ASSERT_TRUE(OwnAreaAt({400, H - 2}));

    // Near a bottom corner a diagonal size, elsewhere on the strip a vertical one.
    MoveOverOwnArea({2, H - 2});
    EXPECT_EQ(window->Cursor(), CursorShape::SizeNeSw);
    MoveOverOwnArea({400, H - 2});
    EXPECT_EQ(window->Cursor(), CursorShape::SizeVertical);
    Press(window->Widget(), {2, H - 2});
    Press(window->Widget(), {400, H - 1});
    Press(window->Widget(), {window->Width() - 3, H - 3});
    EXPECT_EQ(commands, (std::vector<int>{0xF007, 0xF006, 0xF008}));

    Click(window->窗口拖动按钮);
    EXPECT_EQ(window->窗口拖动按钮.Image(), images::StripOff());
    EXPECT_EQ(window->图片框1.Height(), H);
    EXPECT_FALSE(OwnAreaAt({400, H - 2}));
}

TEST_F(Chrome, FirstPressOnTheBackgroundOnlyArmsTheDrag) {
    QWidget* background = window->图片框1.Widget();
    const QPoint empty(600, 15);  // no unit there
    ASSERT_EQ(background->childAt(empty), nullptr);

    // Presses on the units inside it, which hand them on to their parents, do not arm it.
    Press(window->图片框2.Widget(), {10, 10});
    Press(window->图片框3.Widget(), {5, 5});
    EXPECT_FALSE(window->DragFromAnywhere());
    EXPECT_TRUE(commands.empty());

    Press(background, empty);
    EXPECT_TRUE(commands.empty()) << "the arming press does not move";
    EXPECT_TRUE(window->DragFromAnywhere());
    Press(background, empty);
    EXPECT_EQ(commands, std::vector<int>{0xF009});

    // Buttons and edit boxes never move the window and still get their press; a picture box does.
    commands.clear();
    Click(window->图形按钮2);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 1);
    window->高级选择夹1.SetCurrentPage(0);
    Press(window->地址框.Widget(), {10, 10});
    EXPECT_TRUE(commands.empty());
    Press(window->图片框2.Widget(), {10, 10});
    EXPECT_EQ(commands, std::vector<int>{0xF009});

    // Passing over the window's own area switches it off: the next press arms again.
    StartPlaying();
    const int H = window->Height();
    RelayoutMainWindow(*window);
    MoveOverOwnArea({400, H - 2});
    EXPECT_FALSE(window->DragFromAnywhere());
    commands.clear();
    Press(background, empty);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(window->DragFromAnywhere());
}

TEST_F(Chrome, NavigationButtonsRestoreTheDesignSizeButNotTheFirst) {
    struct Case {
        PictureButton& button;
        Nav nav;
        int page;  // -1: stays
    } cases[] = {
        {window->图形按钮2, Nav::Portal, 1}, {window->图形按钮3, Nav::Picture, 2},
        {window->图形按钮6, Nav::Search, 4}, {window->图形按钮4, Nav::Info, -1},
        {window->图形按钮1, Nav::Player, 0},
    };
    StartPlaying();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.Name());
        window->高级选择夹1.SetCurrentPage(3);
        window->SetSize(1000, 800);
        Click(c.button);
        if (c.nav == Nav::Player) {
            EXPECT_EQ(window->Width(), 1000);
            EXPECT_EQ(window->Height(), 800);
        } else {
            EXPECT_EQ(window->Width(), design::kMainWidth);
            EXPECT_EQ(window->Height(), design::kMainHeight);
            EXPECT_EQ(window->图片框1.Height(), design::kMainHeight) << "the strip is covered";
        }
        EXPECT_EQ(window->高级选择夹1.CurrentPage(), c.page < 0 ? 3 : c.page);
        const std::pair<const PictureButton&, Nav> row[] = {
            {window->图形按钮1, Nav::Player},  {window->图形按钮2, Nav::Portal},
            {window->图形按钮3, Nav::Picture}, {window->图形按钮6, Nav::Search},
            {window->图形按钮4, Nav::Info},
        };
        for (const auto& [button, nav] : row) {
            EXPECT_EQ(button.Image(),
                      nav == c.nav ? images::NavSelected(nav) : images::NavNormal(nav))
                << button.Name();
        }
        EXPECT_EQ(window->云搜索框.Left(), design::kSearchBoxLeft);
    }
}

TEST_F(Chrome, InfoButtonMarksItselfWithoutChangingThePage) {
    Click(window->图形按钮3);
    Click(window->图形按钮4);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 2);
    EXPECT_EQ(window->图形按钮4.Image(), images::NavSelected(Nav::Info));
    EXPECT_EQ(window->图形按钮3.Image(), images::NavNormal(Nav::Picture));
    EXPECT_NE(Program::Instance().Find<InfoWindow>(), nullptr);
    Click(window->图形按钮1);
    EXPECT_EQ(window->图形按钮1.Image(), images::NavSelected(Nav::Player));
    EXPECT_EQ(window->图形按钮4.Image(), images::NavNormal(Nav::Info));
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
}

TEST_F(Chrome, PicturePaneIsBlankedOnlyAtItsStartAddress) {
    BrowserPane& pane = window->超文本浏览框3;
    const std::string start = PicturePageStartAddress();
    EXPECT_EQ(start, "http://" + settings::PictureHost() + "/images/img/100/");

    Click(window->图形按钮3);
    EXPECT_EQ(pane.Address(), start);
    EXPECT_EQ(pane.Width(), design::kMainWidth + 19);
    Click(window->图形按钮1);
    EXPECT_EQ(pane.Address(), "about:blank");
    Click(window->图形按钮3);
    Click(window->图形按钮2);
    EXPECT_EQ(pane.Address(), "about:blank");

    // A page the user went to inside the pane stays loaded; button 3 brings the start back.
    const std::string elsewhere = start + "2.html";
    Click(window->图形按钮3);
    pane.SetAddress(elsewhere);
    Click(window->图形按钮1);
    EXPECT_EQ(pane.Address(), elsewhere);
    Click(window->图形按钮2);
    EXPECT_EQ(pane.Address(), elsewhere);
    Click(window->图形按钮6);
    EXPECT_EQ(pane.Address(), elsewhere);
    Click(window->图形按钮3);
    EXPECT_EQ(pane.Address(), start);
}

TEST_F(Chrome, CompactViewAndBack) {
    StartPlaying();
    window->SetSize(1000, 800);
    Click(window->简洁按钮);
    EXPECT_EQ(window->代替简洁.Caption(), "2");
    EXPECT_EQ(window->简洁按钮.Image(), images::CompactOn());
    for (const Unit* hidden : std::initializer_list<const Unit*>{
             &window->图形按钮1, &window->图形按钮2, &window->图形按钮3, &window->图形按钮4}) {
        EXPECT_FALSE(hidden->Visible()) << hidden->Name();
    }
    for (const Unit* shown : std::initializer_list<const Unit*>{
             &window->图形按钮6, &window->图形按钮5, &window->赞人数}) {
        EXPECT_TRUE(shown->Visible()) << shown->Name();
    }
    EXPECT_EQ(window->Width(), 1000) << "the compact view keeps the size";
    EXPECT_EQ(window->高级选择夹1.Top(), design::kCompactPagesTop);
    EXPECT_EQ(window->高级选择夹1.Height(), 800 - design::kCompactPagesShortOfWindow);
    EXPECT_EQ(window->超文本浏览框2.Height(), 800 - design::kCompactPlayerShortOfWindow);
    // 图形按钮6 overlaps the top of the page area.
    EXPECT_LT(window->高级选择夹1.Top(), window->图形按钮6.Top() + window->图形按钮6.Height());

    // A later resize keeps the compact page area.
    window->SetSize(900, 600);
    EXPECT_EQ(window->高级选择夹1.Height(), 600 - design::kCompactPagesShortOfWindow);

    Click(window->简洁按钮);
    EXPECT_EQ(window->代替简洁.Caption(), "1");
    EXPECT_EQ(window->简洁按钮.Image(), images::CompactOff());
    EXPECT_EQ(window->Width(), design::kMainWidth);
    EXPECT_EQ(window->Height(), design::kBackgroundHeight);
    EXPECT_EQ(window->高级选择夹1.Top(), design::kPagesTop);
    EXPECT_EQ(window->高级选择夹1.Height(),
              design::kBackgroundHeight - design::kPagesShortOfWindow);
    EXPECT_EQ(window->图片框1.Height(), design::kBackgroundHeight);
    EXPECT_TRUE(window->图形按钮1.Visible());
    EXPECT_TRUE(window->图形按钮4.Visible());
}

TEST_F(Chrome, HomeLeavesCompactViewAndShowsTheLandingPicture) {
    StartPlaying();
    Click(window->简洁按钮);
    Click(window->首页);
    EXPECT_EQ(window->代替简洁.Caption(), "1");
    EXPECT_EQ(window->Height(), design::kBackgroundHeight);
    EXPECT_EQ(window->超文本浏览框2.Address(), "about:blank");
    EXPECT_TRUE(window->图片框2.Visible());
    EXPECT_TRUE(window->首页.Visible()) << "the top-bar buttons stay";
    EXPECT_TRUE(window->置顶按钮.Visible());
    Click(window->首页);  // already normal: stays so
    EXPECT_EQ(window->代替简洁.Caption(), "1");
}

// A Wayland desktop, or an X window manager that keeps nothing above, gives a client no way to
// stay on top: there the button must not claim it.
TEST_F(Chrome, AlwaysOnTopOnlyWhereTheDesktopAllowsIt) {
    const struct Row {
        const char* desktop;
        bool canStayOnTop;
    } rows[] = {{"keeps windows above", true}, {"keeps none above", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.desktop);
        SetCanStayOnTopForTests(row.canStayOnTop);
        ReloadMainWindow();
        window->Show();
        StartPlaying();
        EXPECT_EQ(window->置顶按钮.ToolTip() == OnTopUnavailableToolTip(), !row.canStayOnTop);
        for (const int click : {1, 2}) {
            SCOPED_TRACE(click);
            window->置顶提示.HideTip();
            Click(window->置顶按钮);
            const bool on = row.canStayOnTop && click == 1;
            EXPECT_EQ(window->AlwaysOnTop(), on);
            EXPECT_EQ(window->置顶按钮.Image(), on ? images::OnTopOn() : images::OnTopOff());
            // Told at every click, not once for the run.
            ASSERT_EQ(window->置顶提示.TipVisible(), !row.canStayOnTop);
        }
        if (row.canStayOnTop) continue;
        const auto* tip = qobject_cast<const QLabel*>(window->置顶提示.TipWidget());
        ASSERT_NE(tip, nullptr);
        // What happened, not only that it could not.
        EXPECT_TRUE(tip->text().contains(QStringLiteral("窗口没有置顶")));
        // Just below the button, and within the window's width: where the screen ends a
        // Wayland client cannot know.
        QWidget* button = window->置顶按钮.Widget();
        const QRect at = tip->geometry();
        const QPoint buttonBottomLeft = button->mapToGlobal(QPoint(0, button->height() + 2));
        const QRect windowArea = window->Widget()->geometry();
        EXPECT_EQ(at.top(), buttonBottomLeft.y());
        EXPECT_LE(at.left(), buttonBottomLeft.x());
        EXPECT_GT(at.right(), buttonBottomLeft.x());
        EXPECT_GE(at.left(), windowArea.left());
        EXPECT_LE(at.right(), windowArea.right());
        // Without a parent window a Wayland desktop has nowhere to put the tip.
        ASSERT_NE(tip->windowHandle(), nullptr);
        EXPECT_EQ(tip->windowHandle()->transientParent(), window->Widget()->windowHandle());
    }
}

TEST_F(Chrome, AlwaysOnTopKeepsPlaceAndSize) {
    StartPlaying();
    window->Widget()->move(120, 80);
    const QRect before = window->Widget()->geometry();
    Click(window->置顶按钮);
    EXPECT_TRUE(window->AlwaysOnTop());
    EXPECT_EQ(window->置顶按钮.Image(), images::OnTopOn());
    EXPECT_EQ(window->Widget()->geometry(), before);
    EXPECT_TRUE(window->Visible());
    Click(window->置顶按钮);
    EXPECT_FALSE(window->AlwaysOnTop());
    EXPECT_EQ(window->置顶按钮.Image(), images::OnTopOff());
    EXPECT_EQ(window->Widget()->geometry(), before);
    EXPECT_TRUE(window->Visible());

    Click(window->最小化);
    EXPECT_TRUE(window->Minimized());
}
