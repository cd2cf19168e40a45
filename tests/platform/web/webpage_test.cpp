// The document of a real browser pane reached through the late-bound layer: the cloud search
// box driving the portal page's first text field, the page operations, and the mouse hook.

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "../support/config_server.h"
#include "../support/mainwindow_fixture.h"
#include "../support/page_eval.h"
#include "../support/wait.h"
#include "browser/webpage.h"
#include "platform/web/browserpane.h"
#include "platform/web/document.h"
#include "platform/web/mousehook.h"
#include "play/cloudsearch.h"

using namespace kefan;

namespace {

// Inputs the search must skip come first; the first text field logs what its handlers see.
const char kPortal[] = R"HTML(<!DOCTYPE html><html><body>
<input type="hidden" value="h"><input type="checkbox"><input type="button" value="b">
<input type="TEXT" id="first" onkeyup="log.push('keyup:' + this.value)">
<input type="search" id="search"><input type="text" id="second">
<form><input type="password" id="third"></form>
<script>
var log = [];
document.getElementById('first').addEventListener('blur', function (e) { log.push('blur:' + e.target.value); });
</script></body></html>)HTML";

class PortalPage : public MainWindowTest {
protected:
    void SetUp() override {
        BrowserPane::UseStandIns(false);
        MainWindowTest::SetUp();
        server.Set("/page", {kPortal, 200, {}, "text/html; charset=utf-8"});
        server.Set(
            "/page2",
            {"<html><body><p>no inputs</p></body></html>", 200, {}, "text/html; charset=utf-8"});
        window->Show();
        window->Widget()->activateWindow();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        BrowserPane::UseStandIns(true);
    }

    QWebEnginePage* Page() {
        return static_cast<QWebEngineView*>(window->超文本浏览框1.Widget())->page();
    }
    // A load that fails does not end the wait: the page being left may end with one.
    bool Load(const std::string& path) {
        bool loaded = false;
        const QMetaObject::Connection connection = QObject::connect(
            Page(), &QWebEnginePage::loadFinished, Page(), [&](bool ok) { loaded = loaded || ok; });
        window->超文本浏览框1.SetAddress(server.Url(path));
        const bool done = WaitFor([&] { return loaded; });
        QObject::disconnect(connection);
        return done;
    }
    // Until the page's own thread no longer answers: its stuck script has begun. Timers of a page
    // that is not on screen fire at most once a second.
    bool Stuck() {
        return WaitFor([&] { return !EvalInPage(Page(), QStringLiteral("true"), 300).isValid(); },
                       10000);
    }
    // Evaluates an expression in the page's own world.
    QVariant Eval(const QString& expression) { return EvalInPage(Page(), expression, 20000); }

    ConfigServer server;
};

TEST_F(PortalPage, SearchBoxDrivesTheFirstTextField) {
    ASSERT_TRUE(Load("/page"));
    for (const char* text : {"a", "ab", "abc"}) window->云搜索框.SetContent(text);
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('first').value")).toString(),
              QStringLiteral("abc"));
    EXPECT_EQ(Eval(QStringLiteral("log.join(',')")).toString(),
              QStringLiteral("keyup:a,blur:a,keyup:ab,blur:ab,keyup:abc,blur:abc"));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('second').value")).toString(),
              QString());
    EXPECT_TRUE(window->云搜索框.HasFocus());

    window->云搜索框.SetContent("");
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('first').value")).toString(), QString());
    EXPECT_TRUE(
        Eval(QStringLiteral("log.join(',')")).toString().endsWith(QStringLiteral("keyup:,blur:")));

    // Text is data: quotes, backslashes, a closing script tag, a line break and Chinese arrive as
    // they are (an input drops the line break itself, so it is checked on a text area's value).
    const std::string awkward = "a\"b'c\\d</script><b>x";
    window->云搜索框.SetContent(awkward + Utf8ToGbk("中文"));
    EXPECT_EQ(
        FromQString(Eval(QStringLiteral("document.getElementById('first').value")).toString()),
        awkward + Utf8ToGbk("中文"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PortalPage, FindsTextFieldsByOrdinalAcrossForms) {
    ASSERT_TRUE(Load("/page"));
    WebPage page;
    ASSERT_TRUE(page.Attach(window->超文本浏览框1));
    PageObjects objects(Page());
    struct Case {
        int ordinal;
        QString id;
    };
    for (const Case& c : {Case{1, QStringLiteral("first")}, Case{2, QStringLiteral("second")},
                          Case{3, QStringLiteral("third")}, Case{4, QString()}}) {
        SCOPED_TRACE(c.ordinal);
        const std::int64_t element = page.FindTextField(c.ordinal);
        EXPECT_EQ(element != 0, !c.id.isEmpty());
        if (element) {
            EXPECT_EQ(objects.Get(element, "ID").text, FromQString(c.id));  // any case of a name
            objects.Release(element);
        }
    }
    EXPECT_FALSE(objects.Get(page.FindTextField(1), "noSuchMember").kind !=
                 ScriptValue::Kind::Empty);
}

// The page decides how many inputs come before its text field; a keystroke must cost the
// same whatever it holds, with the same field found and the same events in the same order.
TEST_F(PortalPage, AKeystrokeCostsLittleOnAPageOf20000Inputs) {
    std::string page = "<!DOCTYPE html><html><body>";
    const char* skipped[] = {"hidden", "checkbox", "search", "button"};
    for (int i = 0; i < 20'000; ++i) {
        page += std::string("<input type=\"") + skipped[i % 4] + "\">";
    }
    page += R"HTML(<input type="Text" id="first" onkeyup="log.push('keyup:' + this.value)">
<input type="text" id="second"><script>
var log = [];
var first = document.getElementById('first');
first.addEventListener('blur', function (e) { log.push('blur:' + e.target.value); });
first.addEventListener('focus', function () { log.push('focus'); });
</script></body></html>)HTML";
    server.Set("/page", {page, 200, {}, "text/html; charset=utf-8"});
    ASSERT_TRUE(Load("/page"));
    QElapsedTimer clock;
    clock.start();
    window->云搜索框.SetContent("a");
    window->云搜索框.SetContent("ab");
    EXPECT_LT(clock.elapsed(), 10'000) << "two keystrokes";
    EXPECT_EQ(Eval(QStringLiteral("first.value")).toString(), QStringLiteral("ab"));
    EXPECT_EQ(Eval(QStringLiteral("document.getElementById('second').value")).toString(),
              QString());
    // A page that is not on screen has no focus to move, so element.focus() raises no event.
    EXPECT_EQ(Eval(QStringLiteral("log.join(',')")).toString(),
              QStringLiteral("keyup:a,blur:a,keyup:ab,blur:ab"));
    EXPECT_EQ(Eval(QStringLiteral("document.activeElement.id")).toString(),
              QStringLiteral("first"));
    EXPECT_TRUE(window->云搜索框.HasFocus());

    WebPage direct;
    ASSERT_TRUE(direct.Attach(window->超文本浏览框1));
    PageObjects objects(Page());
    const std::int64_t second = direct.FindTextField(2);
    EXPECT_EQ(objects.Get(second, "id").text, "second");
    objects.Release(second);
    EXPECT_EQ(direct.FindTextField(3), 0);
}

TEST_F(PortalPage, NothingHappensWithoutAFieldOrADocument) {
    ASSERT_TRUE(Load("/page2"));
    window->地址框.SetFocus();
    window->云搜索框.SetContent("abc");
    EXPECT_TRUE(window->云搜索框.HasFocus()) << "the focus comes back even without a field";
    WebPage page;
    ASSERT_TRUE(page.Attach(window->超文本浏览框1));
    EXPECT_FALSE(page.SetTextFieldValue(1, "x"));
    EXPECT_EQ(page.FindTextField(1), 0);

    // A pane without an engine behind it has no document widget below it.
    BrowserPane::UseStandIns(true);
    BrowserPane standIn(window->Widget(), "standIn");
    BrowserPane::UseStandIns(false);
    WebPage none;
    EXPECT_FALSE(none.Attach(standIn));
    EXPECT_FALSE(none.DocumentFromWindow(DocumentWindow()));
    EXPECT_FALSE(none.DocumentFromWindow(DocumentWindow(window->地址框.Widget())));
    EXPECT_FALSE(none.SetTextFieldValue(1, "x"));
    none.FocusTextField(1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PortalPage, DocumentWidgetIsFoundOrUsedDirectly) {
    ASSERT_TRUE(Load("/page"));
    QWidget* document = FindDocumentWidget(window->Widget());
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(IsDocumentWidget(document));
    // The first in pre-order: the window's panes come in creation order.
    EXPECT_EQ(document, FindDocumentWidget(document->parentWidget()));
    EXPECT_EQ(FindDocumentWidget(document), nullptr);
    EXPECT_EQ(FindDocumentWidget(nullptr), nullptr);

    // The browser layer finds the same widget through the pane, and nothing below other units.
    QWidget* portalWidget = FindDocumentWidget(window->超文本浏览框1.Widget());
    ASSERT_NE(portalWidget, nullptr);
    const DocumentWindow portal = WebPage::FindServerWindow(window->超文本浏览框1);
    EXPECT_FALSE(portal.IsNull());
    EXPECT_TRUE(portal == DocumentWindow(portalWidget));
    EXPECT_EQ(portal.Page(), PageOfDocumentWidget(portalWidget));
    EXPECT_EQ(portal.Page(), Page());
    EXPECT_TRUE(WebPage::FindServerWindow(window->地址框).IsNull());
    EXPECT_TRUE(DocumentWindow(window->超文本浏览框1.Widget()).IsNull()) << "a pane is no document";
    WebPage page;
    EXPECT_TRUE(page.DocumentFromWindow(portal));
    EXPECT_TRUE(page.DocumentFromWindow(portal)) << "held again";
    EXPECT_NE(page.FindTextField(1), 0);
}

// Whatever the portal page does in the handlers a keystroke runs, the keystroke holds the program
// about a second at most; a page that let a call go unanswered is left alone until it loads
// again.
TEST_F(PortalPage, AKeystrokeWaitsOnThePageForABoundedTime) {
    // The program's budget is 1000 ms; the rest is margin for a busy machine.
    constexpr qint64 kBoundMs = 1500;
    constexpr qint64 kLeftAloneMs = 300;
    const char kBusy[] = "function busy() { var t = Date.now(); while (Date.now() - t < 900) {} }";
    const struct {
        const char* name;
        std::string page;
        bool stuck;  // before the first keystroke
    } cases[] = {
        {"a keyup handler that never returns", "<input type=text id=first onkeyup=\"for (;;) {}\">",
         false},
        {"handlers of 900 ms each",
         std::string("<input type=text id=first onkeyup=\"busy()\" onblur=\"busy()\" "
                     "onfocus=\"busy()\"><script>") +
             kBusy + "</script>",
         false},
        {"a page stuck before the keystroke",
         "<input type=text id=first><script>setTimeout(function () { for (;;) {} }, 300);"
         "</script>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Set("/page2", {"<html><body>" + c.page + "</body></html>", 200, {}, "text/html"});
        ASSERT_TRUE(Load("/page2"));
        if (c.stuck) {
            ASSERT_TRUE(Stuck());
        }
        QElapsedTimer clock;
        clock.start();
        window->云搜索框.SetContent("a");
        EXPECT_LE(clock.elapsed(), kBoundMs);
        clock.restart();
        window->云搜索框.SetContent("ab");
        EXPECT_LE(clock.elapsed(), kLeftAloneMs) << "left alone after a time-out";
        EXPECT_TRUE(window->云搜索框.HasFocus());

        // Loaded again (with a fresh renderer where the page is stuck), it is driven again.
        ASSERT_TRUE(Load("/page"));
        window->云搜索框.SetContent("abc");
        EXPECT_EQ(Eval(QStringLiteral("document.getElementById('first').value")).toString(),
                  QStringLiteral("abc"));
    }
    EXPECT_TRUE(messages.empty());
}

// Records whether a mouse message reached the widget it was sent to.
class Arrivals : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu || event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::MouseButtonPress) {
            arrived.push_back(event->type());
            return true;  // the test's own delivery only
        }
        return false;
    }
    std::vector<QEvent::Type> arrived;
};

TEST_F(PortalPage, RightClicksInAFocusedPaneAreSwallowed) {
    ASSERT_TRUE(Load("/page"));
    QWidget* document = FindDocumentWidget(window->超文本浏览框1.Widget());
    ASSERT_NE(document, nullptr);
    window->图片框2.SetVisible(false);
    Arrivals arrivals;
    document->installEventFilter(&arrivals);
    window->地址框.Widget()->installEventFilter(&arrivals);

    const auto send = [](QWidget* target) {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10),
                               target->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &menu);
        QApplication::sendEvent(target, &release);
    };
    document->setFocus();
    ASSERT_TRUE(WaitFor([&] { return FocusIsBrowserDocument(); }, 2000));
    send(document);
    send(window->地址框.Widget());  // anywhere in the program while the page has the focus
    EXPECT_EQ(arrivals.arrived,
              (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonPress}));

    arrivals.arrived.clear();
    window->地址框.SetFocus();
    ASSERT_TRUE(WaitFor([&] { return !FocusIsBrowserDocument(); }, 2000));
    send(document);
    EXPECT_EQ(arrivals.arrived.size(), 3u) << "with the focus elsewhere nothing is swallowed";
}

// Last: its page keeps a renderer busy until the window goes.
TEST_F(PortalPage, AHungPageGivesNothing) {
    server.Set("/page2", {"<html><body><input type=text><script>"
                          "setTimeout(function () { for (;;) {} }, 300);</script></body></html>",
                          200,
                          {},
                          "text/html"});
    ASSERT_TRUE(Load("/page2"));
    ASSERT_TRUE(Stuck());
    WebPage page;
    EXPECT_FALSE(page.Attach(window->超文本浏览框1));
    EXPECT_FALSE(page.SetTextFieldValue(1, "x"));
}

}  // namespace
