// Pages that hang, lose their renderer or eat memory, in the main window's panes with the real
// engine: the program's next navigation shows the new page, a pane whose renderer ended says
// so, the portal and the search site come back by themselves, and no renderer grows past its
// ceilings.

#include <signal.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "../support/engine_fixture.h"
#include "../support/wait.h"
#include "platform/web/browserpane.h"
#include "system/childprocess.h"
#include "ui/mainwindow.h"

using namespace kefan;

namespace {

const QString kDeadText = QStringLiteral("网页已停止运行");

class Renderers : public EngineWindowTest {
protected:
    void SetUp() override {
        server.Page("/client", "<p>portal</p>");
        server.Page("/", "<p>search</p>");
        server.Page("/tongjirenshu.asp", "count");
        server.Page("/plain", "<script>document.title = 'plain';</script>");
        server.Page("/next", "<script>document.title = 'next';</script>");
        // Stuck for good a moment after its load, in the page's own thread.
        server.Page("/hang",
                    "<script>onload = function () { document.title = 'hanging';"
                    " setTimeout(function () { for (;;) {} }, 100); };</script>");
        EngineWindowTest::SetUp();
        window->接口框.SetContent(window->接口框.Content());  // shows the window
    }
    void TearDown() override {
        EngineWindowTest::TearDown();
        SetRendererLimitsForTests(m_saved);
    }

    static QWebEnginePage* Page(BrowserPane& pane) {
        return static_cast<QWebEngineView*>(pane.Widget())->page();
    }
    static std::string Title(BrowserPane& pane) { return Page(pane)->title().toStdString(); }
    // The pane's own state for an ended renderer, as the user sees it.
    static bool DeadStateShown(BrowserPane& pane) {
        for (QLabel* label : pane.Widget()->findChildren<QLabel*>()) {
            if (label->text() == kDeadText && label->isVisible()) return true;
        }
        return false;
    }
    static QPushButton* ReloadButton(BrowserPane& pane) {
        for (QPushButton* button : pane.Widget()->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("重新加载") && button->isVisible()) return button;
        }
        return nullptr;
    }
    // Whether the page's thread answers a script within ms.
    static bool Answers(BrowserPane& pane, int ms) {
        auto answered = std::make_shared<bool>(false);
        Page(pane)->runJavaScript(QStringLiteral("1"),
                                  [answered](const QVariant&) { *answered = true; });
        return WaitFor([answered] { return *answered; }, ms);
    }
    // Requests whose path and query begin with prefix.
    int Requests(const std::string& prefix) const {
        int count = 0;
        const std::string all = server.All();
        for (std::size_t at = 0; (at = all.find(prefix, at)) != std::string::npos; ++at) {
            count += at == 0 || all[at - 1] == '\n';
        }
        return count;
    }
    static bool Gone(std::int64_t pid) { return ProcessPrivateMemory(pid) < 0; }

    const RendererLimits m_saved = CurrentRendererLimits();
};

}  // namespace

// The hung page is left with the renderer it holds: a navigation to the same site would go to
// that renderer and never show.
TEST_F(Renderers, AHungOrKilledPageGivesWayToTheProgramsNextNavigation) {
    const struct {
        const char* name;
        BrowserPane* pane;
        int tab;
        bool hung;  // or killed
    } cases[] = {
        {"hung player", &window->超文本浏览框2, 0, true},
        {"killed player", &window->超文本浏览框2, 0, false},
        {"hung picture pane", &window->超文本浏览框3, 2, true},
        {"killed picture pane", &window->超文本浏览框3, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserPane& pane = *c.pane;
        window->高级选择夹1.SetCurrentPage(c.tab);
        pane.SetAddress(server.Url(c.hung ? "/hang" : "/plain"));
        ASSERT_TRUE(WaitFor([&] { return Title(pane) == (c.hung ? "hanging" : "plain"); }));
        const std::int64_t pid = Page(pane)->renderProcessPid();
        ASSERT_NE(pid, 0);
        if (c.hung) {
            // Until the page's thread no longer answers: its endless loop has begun.
            ASSERT_TRUE(WaitFor([&] { return !Answers(pane, 300); }, 10000))
                << "the page should be stuck";
        } else {
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            EXPECT_TRUE(WaitFor([&] { return DeadStateShown(pane); }));
            EXPECT_NE(ReloadButton(pane), nullptr);
        }

        pane.SetAddress(server.Url(std::string("/next?") + c.name));
        EXPECT_TRUE(WaitFor([&] { return Title(pane) == "next"; })) << Title(pane);
        EXPECT_EQ(pane.Address(), server.Url(std::string("/next?") + c.name));
        EXPECT_FALSE(DeadStateShown(pane));
        EXPECT_TRUE(Answers(pane, 5000));
        // No core spins on for the stuck page.
        EXPECT_TRUE(WaitFor([&] { return Gone(pid); }, 5000));
    }
}

// They have no play of the user's to bring them back.
TEST_F(Renderers, PortalAndSearchComeBackByThemselvesOnce) {
    const struct {
        const char* name;
        BrowserPane* pane;
        int tab;
        std::string path;
    } cases[] = {
        {"portal", &window->超文本浏览框1, 1, "/client?"},
        {"search", &window->梵搜框, 4, "/ "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserPane& pane = *c.pane;
        window->高级选择夹1.SetCurrentPage(c.tab);
        // The search site's address is "/": its requests are the lines that are only that.
        const auto requests = [&] { return c.path == "/ " ? Requests("/\n") : Requests(c.path); };
        const auto up = [&] { return Page(pane)->renderProcessPid() != 0 && Answers(pane, 500); };
        ASSERT_TRUE(WaitFor([&] { return requests() == 1 && up(); }));
        const std::int64_t first = Page(pane)->renderProcessPid();
        ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
        EXPECT_TRUE(WaitFor(
            [&] { return requests() == 2 && Page(pane)->renderProcessPid() != first && up(); }));
        EXPECT_FALSE(DeadStateShown(pane));

        // Once: ended again soon after, it waits for the user.
        const std::int64_t second = Page(pane)->renderProcessPid();
        ASSERT_EQ(::kill(static_cast<pid_t>(second), SIGKILL), 0);
        EXPECT_TRUE(WaitFor([&] { return DeadStateShown(pane); }));
        // Nothing tells that a load of its own will not come: one would reach the server within
        // moments, and the grace bounds the wait.
        RunEventsFor(1500);
        EXPECT_EQ(requests(), 2);
        EXPECT_TRUE(DeadStateShown(pane));
        QPushButton* again = ReloadButton(pane);
        ASSERT_NE(again, nullptr);
        QTest::mouseClick(again, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return requests() == 3 && up(); }));
        EXPECT_FALSE(DeadStateShown(pane));
    }
}

// Pages that grow until something stops them; each stops by itself far past the ceilings, so
// that a missing ceiling shows as a page that survived.
TEST_F(Renderers, ARendererPastItsCeilingEndsAndSaysSo) {
    // About 1 KiB of page memory a node, added as fast as the page can.
    server.Page("/nodes",
                "<script>var n = 0; function grow() {"
                " for (var i = 0; i < 20000; i++) document.body.appendChild("
                "document.createElement('div'));"
                " n += 20000; if (n < 1500000) setTimeout(grow, 0); else document.title = "
                "'survived'; } grow();</script>");
    // 8 MB of script heap an array, up to 4 GB.
    server.Page("/heap",
                "<script>var a = []; function grow() {"
                " a.push(new Array(1000000).fill(1.5));"
                " if (a.length < 500) setTimeout(grow, 0); else document.title = 'survived'; }"
                " grow();</script>");
    // The engine lays out and shapes a long value many times over: 50 MB cost 1.8 GB.
    server.Page("/field",
                "<input id=f><script>document.getElementById('f').value = "
                "'x'.repeat(50 * 1024 * 1024);"
                " setTimeout(function () { document.title = 'survived'; }, 8000);</script>");
    server.Page("/small", "<div>small</div><script>document.title = 'small';</script>");
    const struct {
        const char* name;
        std::string path;
        std::int64_t ceilingMiB;  // of the page's memory as a whole; 0: the program's own
        bool ends;
    } cases[] = {
        {"a 50 MB field value, at the program's own ceiling", "/field", 0, true},
        {"page memory past the ceiling", "/nodes", 256, true},
        {"script heap past its own ceiling", "/heap", 64 * 1024, true},
        {"a small page stays", "/small", 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendererLimits limits = m_saved;
        if (c.ceilingMiB != 0) limits.memoryCeilingBytes = c.ceilingMiB << 20;
        SetRendererLimitsForTests(limits);
        QWidget holder;
        holder.resize(400, 300);
        BrowserPane pane(&holder, "pane");
        pane.SetGeometry(0, 0, 400, 300);
        holder.show();
        bool ended = false;
        QObject::connect(Page(pane), &QWebEnginePage::renderProcessTerminated, Page(pane),
                         [&ended] { ended = true; });
        pane.SetAddress(server.Url(c.path));
        WaitFor([&] { return ended || Title(pane) == "survived"; }, c.ends ? 60000 : 3000);
        EXPECT_EQ(ended, c.ends) << Title(pane);
        EXPECT_EQ(DeadStateShown(pane), c.ends);
        EXPECT_NE(Title(pane), "survived");
    }
}
