// The main window by keyboard and through the accessibility interface: Tab order, Space and
// Enter on picture buttons, names, tips and roles as a screen reader reads them.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <ostream>

#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "platform/core/program.h"
#include "play/playrequest.h"
#include "ui/chrome.h"
#include "ui/infowindow.h"
#include "ui/navigation.h"

// Names in failure messages as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

using namespace kefan;

namespace {

const char* kPrefix = "http://parse.test/ck/?url=";

QStringList Names(std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* name : names) list << QString::fromUtf8(name);
    return list;
}

QString Name(QWidget* widget) {
    if (widget == nullptr) return QStringLiteral("(no focus)");
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access ? access->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

class Keyboard : public MainWindowTest {
protected:
    // A fresh start as the user sees it: the window shown and active.
    void ShowActive() {
        window->接口框.SetContent(kPrefix);  // shows the window, as at start
        window->BringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->Widget()));
    }
    // Keys go to the window as the system delivers them, to whatever holds the focus.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window->Widget()->windowHandle(), key, modifiers);
    }
    static QString FocusName() { return Name(QApplication::focusWidget()); }
};

}  // namespace

// From a fresh start, keys alone play a link: the focus starts in the address box with its text
// chosen, so a paste or typing replaces the placeholder; Tab reaches 播放, and Space or Enter
// presses it.
TEST_F(Keyboard, KeysAlonePlayALinkFromAFreshStart) {
    const QString link =
        QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567");
    const struct {
        const char* how;
        bool paste;
        Qt::Key press;
    } cases[] = {
        {"Ctrl+V, Tab, Space", true, Qt::Key_Space},
        {"typed, Tab, Enter", false, Qt::Key_Return},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ReloadMainWindow();
        ShowActive();
        EXPECT_EQ(QApplication::focusWidget(), window->地址框.Widget());
        if (c.paste) {
            QApplication::clipboard()->setText(link);
            Key(Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), link);
        }
        EXPECT_EQ(window->地址框.Content(), FromQString(link));
        Key(Qt::Key_Tab);
        EXPECT_EQ(FocusName(), QStringLiteral("播放"));
        Key(c.press);
        EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + FromQString(link));
        EXPECT_FALSE(window->图片框2.Visible());
        EXPECT_TRUE(messages.empty());
        // The focus left the hidden 播放 for the next control.
        EXPECT_EQ(FocusName(), QStringLiteral("云点播"));
    }
}

// Tab and Shift+Tab walk the whole chain and wrap round; hidden, disabled, covered and
// out-of-view units are passed over. The panes stand in for pages that take the focus.
TEST_F(Keyboard, FocusOrder) {
    const QStringList navAndLike = Names({"云点播", "资源站", "图片", "梵搜", "关于", "点赞"});
    const QStringList topBar = Names({"首页", "拉伸窗口", "置顶", "简洁模式"});
    const QStringList windowButtons = Names({"最小化", "关闭"});
    const QStringList landing = Names({"视频地址", "播放"});
    const auto play = [this] {
        window->地址框.SetContent("http://v.test/a.mp4");
        PlayRequest(*window);
    };
    const struct {
        const char* view;
        std::function<void()> setUp;
        QStringList order;
    } views[] = {
        // The player pane lies under the landing picture: no stop.
        {"landing", [] {}, landing + navAndLike + windowButtons},
        {"playing", play, navAndLike + topBar + windowButtons + Names({"播放器"})},
        {"home again",
         [&] {
             play();
             GoHome(*window);
         },
         landing + navAndLike + topBar + windowButtons},
        {"compact",
         [&] {
             play();
             ToggleCompactMode(*window);
         },
         Names({"梵搜", "点赞"}) + topBar + windowButtons + Names({"播放器"})},
        {"portal page", [this] { ShowPortalPage(*window); },
         Names({"云搜索"}) + navAndLike + windowButtons + Names({"资源站页面"})},
        // A portal link playing moves the search box out of view.
        {"portal, box out of view",
         [this] {
             ShowPortalPage(*window);
             window->云搜索框.SetLeft(1000);
         },
         navAndLike + windowButtons + Names({"资源站页面"})},
        {"search page, like disabled",
         [this] {
             ShowSearchPage(*window);
             window->图形按钮5.SetEnabled(false);
         },
         navAndLike.mid(0, 5) + windowButtons + Names({"BT搜索页面"})},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.view);
        ReloadMainWindow();
        for (BrowserPane* pane : {&window->超文本浏览框1, &window->超文本浏览框2,
                                  &window->超文本浏览框3, &window->梵搜框}) {
            pane->Widget()->setFocusPolicy(Qt::StrongFocus);
        }
        ShowActive();
        view.setUp();
        const int n = static_cast<int>(view.order.size());
        // From the last stop, Tab visits every stop once and comes back round.
        QStringList forward;
        for (int i = 0; i < n + 1 && FocusName() != view.order.last(); ++i) Key(Qt::Key_Tab);
        ASSERT_EQ(FocusName(), view.order.last());
        for (int i = 0; i < n; ++i) {
            Key(Qt::Key_Tab);
            forward << FocusName();
        }
        EXPECT_EQ(forward, view.order);
        QStringList backward;
        for (int i = 0; i < n; ++i) {
            Key(Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(FocusName());
        }
        EXPECT_EQ(backward, QStringList{view.order.last()} + view.order.mid(0, n - 1));
    }
}

// Space and Enter press the focused picture button, as a click does; other keys do not.
TEST_F(Keyboard, SpaceAndEnterPressTheFocusedButton) {
    ShowActive();
    const struct {
        Qt::Key key;
        int presses;
    } keys[] = {
        {Qt::Key_Space, 1}, {Qt::Key_Return, 1}, {Qt::Key_Enter, 1},
        {Qt::Key_A, 0},     {Qt::Key_Escape, 0},
    };
    for (const auto& k : keys) {
        int presses = 0;
        window->图形按钮5.onClicked = [&] { ++presses; };
        window->图形按钮5.SetFocus();
        Key(k.key);
        EXPECT_EQ(presses, k.presses) << k.key;
    }
}

// The ring shows on the focused picture button while the user moves with the keyboard, and goes
// at the next mouse press.
TEST_F(Keyboard, FocusRingShowsOnlyForKeyboardMoves) {
    ShowActive();
    QWidget* like = window->图形按钮5.Widget();
    const auto render = [like] { return like->grab().toImage(); };
    const QImage plain = render();
    for (int i = 0; i < 20 && QApplication::focusWidget() != like; ++i) Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), like);
    const QImage ringed = render();
    EXPECT_NE(ringed, plain);
    // Yellow along the edge, as far as the button reaches.
    EXPECT_EQ(ringed.pixelColor(1, like->height() / 2), QColor(255, 204, 0));
    QTest::mouseClick(window->图片框1.Widget(), Qt::LeftButton, {}, QPoint(600, 60));
    EXPECT_EQ(QApplication::focusWidget(), like) << "a click elsewhere keeps the focus";
    EXPECT_EQ(render(), plain);
}

// Every control a user can reach is named and explained, with the role of what it is; toggles
// say whether they are on; the press action presses.
TEST_F(Keyboard, ScreenReadersReadNamesTipsAndRoles) {
    struct Control {
        Unit& unit;
        QAccessible::Role role;
        bool toggle;
    };
    const auto check = [](const Control& c) {
        SCOPED_TRACE(c.unit.Name());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(c.unit.Widget());
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), c.role);
        EXPECT_FALSE(access->text(QAccessible::Name).isEmpty());
        EXPECT_FALSE(access->text(QAccessible::Description).isEmpty()) << "the tip";
        EXPECT_FALSE(c.unit.Widget()->toolTip().isEmpty());
        EXPECT_EQ(access->state().checkable, c.toggle);
        EXPECT_TRUE(access->state().focusable);
        if (c.role == QAccessible::Button) {
            ASSERT_NE(access->actionInterface(), nullptr);
            EXPECT_TRUE(access->actionInterface()->actionNames().contains(
                c.toggle ? QAccessibleActionInterface::toggleAction()
                         : QAccessibleActionInterface::pressAction()));
        }
    };
    MainWindow& w = *window;
    const Control controls[] = {
        {w.地址框, QAccessible::EditableText, false},   {w.播放, QAccessible::Button, false},
        {w.云搜索框, QAccessible::EditableText, false}, {w.图形按钮1, QAccessible::Button, false},
        {w.图形按钮2, QAccessible::Button, false},      {w.图形按钮3, QAccessible::Button, false},
        {w.图形按钮6, QAccessible::Button, false},      {w.图形按钮4, QAccessible::Button, false},
        {w.图形按钮5, QAccessible::Button, false},      {w.首页, QAccessible::Button, false},
        {w.窗口拖动按钮, QAccessible::Button, true},    {w.置顶按钮, QAccessible::Button, true},
        {w.简洁按钮, QAccessible::Button, true},        {w.最小化, QAccessible::Button, false},
        {w.关闭, QAccessible::Button, false},
    };
    for (const Control& c : controls) check(c);

    // No button is left out.
    int buttons = 0;
    for (QWidget* widget : w.Widget()->findChildren<QWidget*>()) {
        if (QAccessible::queryAccessibleInterface(widget)->role() != QAccessible::Button) continue;
        ++buttons;
        bool listed = false;
        for (const Control& c : controls) listed = listed || c.unit.Widget() == widget;
        EXPECT_TRUE(listed) << widget->objectName().toStdString();
    }
    EXPECT_EQ(buttons, 13);

    // A toggle's state follows its image.
    QAccessibleInterface* onTop = QAccessible::queryAccessibleInterface(w.置顶按钮.Widget());
    EXPECT_FALSE(onTop->state().checked);
    ToggleAlwaysOnTop(w);
    EXPECT_TRUE(onTop->state().checked);

    // A link a reader writes into the address box is the box's content, and the press action
    // plays it, once the request has been answered.
    w.接口框.SetContent(kPrefix);
    int changes = 0;
    w.地址框.onContentChanged = [&] { ++changes; };
    QAccessible::queryAccessibleInterface(w.地址框.Widget())
        ->setText(QAccessible::Value, QStringLiteral("http://v.test/a.mp4"));
    EXPECT_EQ(w.地址框.Content(), "http://v.test/a.mp4");
    EXPECT_EQ(changes, 1);
    w.地址框.onContentChanged = nullptr;
    QAccessible::queryAccessibleInterface(w.播放.Widget())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.超文本浏览框2.Address(), "") << "not inside the reader's request";
    EXPECT_TRUE(WaitFor(
        [&] { return w.超文本浏览框2.Address() == kPrefix + std::string("http://v.test/a.mp4"); }));

    // The info window's controls too.
    InfoWindow& info = OpenInfoWindow();
    const Control infoControls[] = {
        {info.图形按钮1, QAccessible::Button, false},
        {info.图形按钮2, QAccessible::Button, false},
        {info.图形按钮3, QAccessible::Button, false},
        {info.关闭, QAccessible::Button, false},
    };
    for (const Control& c : infoControls) check(c);
}

// The info window: its links, the terms (a Tab there moves on rather than writing a tab
// character), and its close button, round and back.
TEST_F(Keyboard, InfoWindowFocusOrder) {
    InfoWindow& info = OpenInfoWindow();
    info.Show();
    info.BringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(info.Widget()));
    const QStringList order = Names({"加入交流群", "捐助我们", "联系作者", "使用协议", "关闭"});
    EXPECT_EQ(FocusName(), order.first()) << "the first stop on activation";
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(info.Widget()->windowHandle(), k, m);
    };
    QStringList forward, backward;
    for (int i = 0; i < order.size(); ++i) {
        key(Qt::Key_Tab);
        forward << FocusName();
    }
    EXPECT_EQ(forward, order.mid(1) + order.mid(0, 1));
    for (int i = 0; i < order.size(); ++i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(FocusName());
    }
    EXPECT_EQ(backward, order);
    EXPECT_EQ(info.编辑框1.Content(), TermsOfUseText()) << "no tab character written";
}
