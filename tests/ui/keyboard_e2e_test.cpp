// Tab through a real page in the player pane: into its links after the window's controls, and
// out again at either end, so a page never keeps the keyboard for good.

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWebEngineView>

#include "../support/engine_fixture.h"
#include "../support/page_eval.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

class KeyboardPage : public EngineWindowTest {
protected:
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window->Widget()->windowHandle(), key, modifiers);
    }
    QWebEnginePage* Page() {
        return static_cast<QWebEngineView*>(window->超文本浏览框2.Widget())->page();
    }
    bool FocusInPane() {
        QWidget* focus = QApplication::focusWidget();
        return focus && window->超文本浏览框2.Widget()->isAncestorOf(focus);
    }
    // Presses the key until the keyboard has left the page, a few times at most: the engine
    // takes the page's links one press at a time, and how soon it takes the page's first one
    // depends on its own timing.
    bool TabOutOfThePage(bool forward) {
        for (int press = 0; press < 6; ++press) {
            if (forward) {
                Key(Qt::Key_Tab);
            } else {
                Key(Qt::Key_Backtab, Qt::ShiftModifier);
            }
            if (WaitFor([&] { return !FocusInPane(); }, 2000)) return true;
        }
        return false;
    }
};

}  // namespace

// The player page with links of its own: Tab goes from the window's last control into the page
// and, past its links, out again to the controls; Shift+Tab the same way back.
TEST_F(KeyboardPage, APageNeverKeepsTheKeyboard) {
    server.Page("/ck/", "<a id='a' href='#1'>one</a> <a id='b' href='#2'>two</a>");
    window->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->Widget()));
    window->地址框.SetContent("http://v.test/a.mp4");
    PlayRequest(*window);
    // The player page itself, not the blank page before it.
    ASSERT_TRUE(WaitFor([&] {
        return EvalInPage(Page(),
                          QStringLiteral("document.readyState == 'complete' && "
                                         "document.getElementById('b') != null"),
                          1000) == true;
    }));

    window->关闭.SetFocus();
    Key(Qt::Key_Tab);
    ASSERT_TRUE(WaitFor([&] { return FocusInPane(); })) << "the page after the last control";
    // The engine's own objects are asked for their accessibility too; ours must not trip on
    // them.
    QAccessibleInterface* engine =
        QAccessible::queryAccessibleInterface(QApplication::focusObject());
    EXPECT_TRUE(engine == nullptr || engine->role() != QAccessible::Button);
    EXPECT_TRUE(TabOutOfThePage(true));
    EXPECT_TRUE(window->图形按钮1.HasFocus()) << "the controls come round again";

    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return FocusInPane(); })) << "back into the page";
    EXPECT_TRUE(TabOutOfThePage(false));
    EXPECT_TRUE(window->关闭.HasFocus());
}
