// The browser panes with the real engine against pages served on loopback: hovering and clicking
// portal links, the pane settings, the order of quick address changes, and a hidden pane giving
// its renderer back.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "../support/engine_fixture.h"
#include "../support/wait.h"
#include "platform/web/browserpane.h"
#include "platform/web/mousehook.h"
#include "ui/mainwindow.h"

using namespace kefan;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
const std::string kUpperHash = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";

// Three links of 60 pixels each, one under the other, each asking for a new window.
std::string Link(const std::string& href) {
    return "<a target=\"_blank\" style=\"display:block;height:60px\" href=\"" + href +
           "\">link</a>";
}

class Panes : public EngineWindowTest {
protected:
    void SetUp() override {
        server.Page("/client", Link(RedirectLink()) + Link(PlainLink()) + Link(ShortLink()));
        server.Page("/ck/", "player");
        server.Page("/tongjirenshu.asp", "count");
        server.Page("/alert", "<script>alert('hi');document.title='after alert'</script>");
        server.Page("/", "search");
        // Goes on by itself a moment after its load.
        server.Page("/hop",
                    "<script>onload = function () {"
                    " setTimeout(function () { location = '/landed'; }, 300); };</script>");
        server.Page("/landed", "landed");
        // Logs the presses and the contextmenu event the page sees into its title.
        server.Page(
            "/menu",
            Link(PlainLink()) +
                "<script>"
                "document.onmousemove = function () { if (!window.down) document.title = 'm'; };"
                "document.onmousedown = function (e) { window.down = 1; document.title += 'd' + "
                "e.button; };"
                "document.oncontextmenu = function () { document.title += 'c'; };"
                "</script>");
        EngineWindowTest::SetUp();
        window->接口框.SetContent(window->接口框.Content());  // shows the window
    }

    std::string RedirectLink() const { return server.Url("/go?to=http://t.test/torrent/" + kHash); }
    std::string PlainLink() const { return server.Url("/dl/") + kUpperHash; }
    std::string ShortLink() const { return server.Url("/s"); }
    static QWidget* Surface(BrowserPane& pane) { return pane.Widget()->focusProxy(); }
    static bool Hover(BrowserPane& pane, QPoint at, const std::string& status) {
        return HoverUntil(pane, at, [&] { return pane.StatusText() == status; });
    }
    // Loads a page into the picture pane, which handles no events of its own, and shows it.
    bool ShowInPicturePane(const std::string& path) {
        BrowserPane& pane = window->超文本浏览框3;
        window->高级选择夹1.SetCurrentPage(2);
        bool loaded = false;
        pane.onDownloadComplete = [&] { loaded = pane.Address() == server.Url(path); };
        pane.SetAddress(server.Url(path));
        const bool shown = WaitFor([&] { return loaded && Surface(pane); });
        pane.onDownloadComplete = nullptr;
        return shown;
    }
    // Windows the user could use: the announcement's row, which takes no input, comes and goes
    // with the announcement.
    static int VisibleTopLevels() {
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            count += w->isVisible() && !w->windowFlags().testFlag(Qt::WindowTransparentForInput);
        }
        return count;
    }
};

}  // namespace

TEST_F(Panes, PortalLinksPlayCopyOrOnlyCancel) {
    BrowserPane& portal = window->超文本浏览框1;
    window->高级选择夹1.SetCurrentPage(1);
    // The portal pane's first download complete shows the cover label.
    ASSERT_TRUE(WaitFor([&] { return window->标签1.Visible() && Surface(portal); }));
    const int topLevels = VisibleTopLevels();
    const QPoint redirect(100, 30), plain(100, 90), shortLink(100, 150), empty(100, 400);
    const std::string prefix = RedirectPrefix();

    ASSERT_TRUE(Hover(portal, redirect, RedirectLink())) << window->框2.Content();
    ASSERT_TRUE(WaitFor([&] { return window->框2.Content() == RedirectLink(); }));
    EXPECT_EQ(window->框1.Content(), kHash);
    EXPECT_EQ(window->框3.Content(), prefix);
    EXPECT_EQ(window->框4.Content(), kHash);
    EXPECT_EQ(window->框5.Content(), kHash);

    QTest::mouseClick(Surface(portal), Qt::LeftButton, {}, redirect);
    const std::string played = "/ck/?url=magnet:?xt=urn:btih:" + kHash;
    EXPECT_TRUE(WaitFor([&] { return server.Count(played) == 1; }));
    EXPECT_EQ(window->超文本浏览框2.Address(),
              window->接口框.Content() + "magnet:?xt=urn:btih:" + kHash);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
    EXPECT_FALSE(window->图片框2.Visible());

    // Back on the portal: a plain link with a 40-byte tail is copied.
    window->高级选择夹1.SetCurrentPage(1);
    ASSERT_TRUE(Hover(portal, plain, PlainLink()));
    ASSERT_TRUE(WaitFor([&] { return window->框2.Content() == PlainLink(); }));
    EXPECT_EQ(window->框4.Content(), kHash) << "kept from the redirect link";
    QTest::mouseClick(Surface(portal), Qt::LeftButton, {}, plain);
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0].text, G("复制成功"));
    EXPECT_EQ(ClipboardText(), "magnet:?xt=urn:btih:" + kUpperHash);

    // A short link only cancels. The plain link clicked after it shows when its request is done.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(Hover(portal, shortLink, ShortLink()));
    ASSERT_TRUE(WaitFor([&] { return window->框2.Content() == ShortLink(); }));
    QTest::mouseClick(Surface(portal), Qt::LeftButton, {}, shortLink);
    ASSERT_TRUE(Hover(portal, plain, PlainLink()));
    ASSERT_TRUE(WaitFor([&] { return window->框2.Content() == PlainLink(); }));
    QTest::mouseClick(Surface(portal), Qt::LeftButton, {}, plain);
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 2; }));
    EXPECT_EQ(ClipboardText(), "magnet:?xt=urn:btih:" + kUpperHash);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 1);

    // Leaving the links empties the status text.
    QTest::mouseMove(Surface(portal), empty);
    EXPECT_TRUE(WaitFor([&] { return window->框2.Content().empty(); }));

    EXPECT_EQ(server.Count(played), 1) << "played once";
    EXPECT_TRUE(opened.empty()) << "nothing went to the default browser";
    EXPECT_EQ(VisibleTopLevels(), topLevels) << "no window opened";
}

TEST_F(Panes, PictureLinksGoToTheDefaultBrowser) {
    // The picture pane hands the new windows its user asks for to the default browser.
    BrowserPane& pane = window->超文本浏览框3;
    ASSERT_TRUE(ShowInPicturePane("/client"));
    const int topLevels = VisibleTopLevels();
    ASSERT_TRUE(Hover(pane, QPoint(100, 30), RedirectLink()));
    QTest::mouseClick(Surface(pane), Qt::LeftButton, {}, QPoint(100, 30));
    ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{RedirectLink()});
    EXPECT_EQ(VisibleTopLevels(), topLevels);
}

// The engine asks for its menu on its own road, not through a context-menu event: a real
// right click on a focused page shows no menu, though the page sees its contextmenu event.
TEST_F(Panes, ARealRightClickOpensNoMenu) {
    BrowserPane& pane = window->超文本浏览框3;
    ASSERT_TRUE(ShowInPicturePane("/menu"));
    auto* view = static_cast<QWebEngineView*>(pane.Widget());
    const auto title = [&] { return view->title().toStdString(); };
    const QPoint at(100, 30);
    ASSERT_TRUE(HoverUntil(pane, at, [&] { return title() == "m"; })) << title();
    // The press itself gives the page the focus, as a user's right click on an unfocused pane.
    window->地址框.SetFocus();
    QTest::mouseClick(Surface(pane), Qt::RightButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return title() == "md2c"; })) << title();
    EXPECT_TRUE(FocusIsBrowserDocument());
    const auto menuShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(top) && top->isVisible()) return true;
        }
        return false;
    };
    WaitFor(menuShown, 500);
    EXPECT_FALSE(menuShown());
}

TEST_F(Panes, SettingsReachTheEngine) {
    // The counter pane asks for its page once, at start.
    EXPECT_TRUE(WaitFor([&] { return server.Count("/tongjirenshu.asp") >= 1; }));
    EXPECT_TRUE(WaitFor([&] { return window->标签1.Visible(); }));
    EXPECT_EQ(server.Count("/tongjirenshu.asp"), 1);

    for (BrowserPane* pane : {&window->超文本浏览框1, &window->超文本浏览框2,
                              &window->超文本浏览框3, &window->梵搜框, &window->超文本浏览框4}) {
        EXPECT_DOUBLE_EQ(pane->EngineZoomFactor(), 1.0) << pane->Name();
    }
    BrowserPane& pane = window->超文本浏览框3;
    pane.SetTextZoom(9);
    const double largest = pane.EngineZoomFactor();
    pane.SetTextZoom(-5);
    const double smallest = pane.EngineZoomFactor();
    EXPECT_GT(largest, 1.0);
    EXPECT_LT(smallest, 1.0);
    EXPECT_GT(smallest, 0.25) << "within what the engine takes";
    pane.SetTextZoom(2);

    // A silent pane shows no dialog for alert(), and the script goes on past it.
    int dialogs = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) && w->isVisible()) {
                ++dialogs;
                w->close();
            }
        }
    });
    watch.start(20);
    pane.SetAddress(server.Url("/alert"));
    auto* view = static_cast<QWebEngineView*>(pane.Widget());
    EXPECT_TRUE(WaitFor([&] { return view->title() == QStringLiteral("after alert"); }));
    EXPECT_EQ(dialogs, 0);
}

// A load the engine defers (an address with a fragment while the pane has no size yet) must not
// overtake a later address, and a load that does not commit leaves the pane where it was sent.
TEST_F(Panes, QuickAddressChangesKeepTheirOrder) {
    QWidget holder;
    holder.resize(400, 300);
    BrowserPane pane(&holder, "pane");
    std::vector<std::string> ended;
    pane.onDownloadComplete = [&] { ended.push_back(pane.Address()); };
    pane.SetGeometry(0, 0, 0, 0);
    holder.show();
    for (int round = 0; round < 3; ++round) {
        const std::string first = server.Url("/ck/?url=first" + std::to_string(round) + "#t=1");
        const std::string second = "/ck/?url=second" + std::to_string(round);
        pane.SetAddress(first);
        pane.SetAddress(server.Url(second));
        EXPECT_TRUE(WaitFor([&] { return server.Count(second) == 1; })) << round;
        auto* view = static_cast<QWebEngineView*>(pane.Widget());
        EXPECT_TRUE(WaitFor([&] {
            return view->url().toString().toStdString() == server.Url(second);
        })) << round
            << ": the engine shows " << view->url().toString().toStdString();
        EXPECT_EQ(pane.Address(), server.Url(second)) << round;
        EXPECT_TRUE(WaitFor([&] { return !ended.empty() && ended.back() == server.Url(second); }));
    }

    // A scheme the engine cannot open: it falls back to the page it shows, the pane does not.
    const std::string magnet = "magnet:?xt=urn:btih:" + kHash;
    pane.SetAddress(magnet);
    // During its download complete event the pane reads as the address of that load.
    EXPECT_TRUE(WaitFor([&] { return !ended.empty() && ended.back() == magnet; }))
        << (ended.empty() ? std::string("no event") : ended.back());
    EXPECT_EQ(pane.Address(), magnet);
}

// Released, the page is gone from memory but the pane stays at its address and asks the server
// nothing more; a page that goes on by itself is followed first. A pane on screen keeps its page.
TEST_F(Panes, AHiddenPaneGivesItsRendererBackOnceLoaded) {
    const struct {
        const char* name;
        bool shown;
        std::string path;     // loaded
        std::string reached;  // where the page ends up
        int releaseAfterMs;
    } cases[] = {
        {"hidden", false, "/ck/?url=hidden", "/ck/?url=hidden", 200},
        // A hidden page's timers wait for the engine's once-a-second wake-up: a release that
        // came sooner would not see the page go on.
        {"hidden, going on", false, "/hop", "/landed", 2500},
        {"shown", true, "/ck/?url=shown", "/ck/?url=shown", 0},
    };
    for (const auto& c : cases) {
        QWidget holder;
        holder.resize(400, 300);
        BrowserPane pane(&holder, "pane");
        pane.SetGeometry(0, 0, 400, 300);
        pane.SetVisible(c.shown);
        holder.show();
        pane.ReleaseRendererWhenLoaded(c.releaseAfterMs);
        std::vector<std::string> ended;
        pane.onDownloadComplete = [&] { ended.push_back(pane.Address()); };
        QWebEnginePage* page = static_cast<QWebEngineView*>(pane.Widget())->page();
        pane.SetAddress(server.Url(c.path));
        const auto released = [&] {
            return page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded;
        };
        ASSERT_TRUE(WaitFor([&] { return server.Count(c.reached) == 1; })) << c.name;
        ASSERT_TRUE(WaitFor([&] {
            return !ended.empty() && ended.back() == server.Url(c.reached);
        })) << c.name;
        // A pane on screen is given a grace after the time its release would have come.
        WaitFor(released, c.shown ? c.releaseAfterMs + 300 : 6000);
        EXPECT_EQ(released(), !c.shown) << c.name;
        EXPECT_EQ(page->renderProcessPid() == 0, !c.shown) << c.name;
        // Nothing tells that the page will not load again: a grace bounds the wait.
        RunEventsFor(500);
        EXPECT_EQ(server.Count(c.path), 1) << c.name;
        EXPECT_EQ(server.Count(c.reached), 1) << c.name;
        EXPECT_EQ(page->url().toString().toStdString(), server.Url(c.reached)) << c.name;
    }
}

// The main window's counter pane, its release brought forward from the program's 10 s.
class CounterPane : public Panes {
protected:
    void SetUp() override {
        MainWindowLimits limits = m_saved;
        limits.counterReleaseMs = 200;
        SetMainWindowLimitsForTests(limits);
        Panes::SetUp();
    }
    void TearDown() override {
        Panes::TearDown();
        SetMainWindowLimitsForTests(m_saved);
    }

private:
    const MainWindowLimits m_saved = CurrentMainWindowLimits();
};

TEST_F(CounterPane, GivesItsRendererBackOnceItsPageHasLoaded) {
    BrowserPane& pane = window->超文本浏览框4;
    QWebEnginePage* page = static_cast<QWebEngineView*>(pane.Widget())->page();
    ASSERT_TRUE(WaitFor([&] { return server.Count("/tongjirenshu.asp") == 1; }));
    EXPECT_TRUE(WaitFor(
        [&] { return page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded; }, 6000));
    EXPECT_EQ(page->renderProcessPid(), 0);
    RunEventsFor(500);  // nothing tells that the page will not load again: a grace
    EXPECT_EQ(server.Count("/tongjirenshu.asp"), 1) << "asked once";
    EXPECT_EQ(pane.Address(), CounterPageAddress());
}
