// Hostile pages in the real panes, served on loopback: what a page may hand to the default
// browser, the program's navigations against a page that wants to stay, permission requests,
// the program's own resources, and downloads.

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "../support/engine_fixture.h"
#include "../support/page_clock.h"
#include "../support/scripted_server.h"
#include "../support/wait.h"
#include "platform/web/browserpane.h"
#include "play/playrequest.h"
#include "ui/mainwindow.h"
#include "ui/navigation.h"

using namespace kefan;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

// Past the once-a-second rule for addresses handed to the default browser.
constexpr int kPastTheRate = 1001;

// A camera and a microphone of the engine's own, so that a page's requests for them reach the
// permission question rather than end at "no such device". Set before the engine starts, with
// what the program itself would set there.
const bool kFakeMediaDevices = [] {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform && std::string_view(platform) == "offscreen";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           offscreen ? "--disable-gpu --use-fake-device-for-media-stream"
                     : "--use-fake-device-for-media-stream",
           1);
    return true;
}();

// Opens the address its query names: at a click anywhere in it (mode "click"), a second after
// the click ("later"), or by itself just after its load ("alone"). At a click its title says
// "refused" when the engine kept the request to itself (no window, nothing asked of the program).
const std::string kOpener = R"(<div style="height:500px">page</div><script>
var q = new URLSearchParams(location.search);
var to = q.get('to'), mode = q.get('mode');
document.onclick = function () {
  if (mode == 'later') {
    setTimeout(function () { window.open(to); }, 1000);
    document.title = 'clicked';
  } else {
    document.title = window.open(to) ? 'clicked' : 'refused';
  }
};
onload = function () {
  document.title = 'ready';
  if (mode == 'alone') setTimeout(function () { window.open(to); document.title = 'asked'; }, 100);
};
</script>)";

// Asks to be kept once the user has clicked in it.
const std::string kStay = R"(<div style="height:500px">stay</div><script>
onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };
document.onclick = function () { document.title = 'armed'; };
onload = function () { document.title = 'ready'; };
</script>)";

// Asks for every permission at a click, and writes each answer with its delay into the title.
const std::string kAsker = R"(<div style="height:500px">ask</div><script>
var answers = {}, asked = 0;
function answer(what, how) {
  answers[what] = how + ' ' + Math.round(performance.now() - asked);
  document.title = JSON.stringify(answers);
}
function media(what, call) {
  try {
    call().then(function () { answer(what, 'granted'); },
                function (e) { answer(what, e.name); });
  } catch (e) { answer(what, 'threw ' + e.name); }
}
document.onclick = function () {
  asked = performance.now();
  navigator.geolocation.getCurrentPosition(function () { answer('geolocation', 'granted'); },
                                           function (e) { answer('geolocation', 'error' + e.code); });
  Notification.requestPermission().then(function (p) { answer('notifications', p); });
  media('microphone', function () { return navigator.mediaDevices.getUserMedia({audio: true}); });
  media('camera', function () { return navigator.mediaDevices.getUserMedia({video: true}); });
  media('screen', function () { return navigator.mediaDevices.getDisplayMedia({video: true}); });
  document.onpointerlockerror = function () { answer('pointer lock', 'error'); };
  document.onpointerlockchange = function () {
    answer('pointer lock', document.pointerLockElement ? 'granted' : 'released');
  };
  document.body.requestPointerLock();
  navigator.registerProtocolHandler('web+kefan', location.origin + '/?%s');
};
onload = function () { document.title = 'ready'; };
</script>)";

// Reaches for the program's own resources and writes what it got into the title.
const std::string kQrcReader = R"(<script>
var got = {}, pending = 3;
function done(what, how) {
  got[what] = how;
  if (--pending == 0) document.title = JSON.stringify(got);
}
onload = function () {
  var img = new Image();
  img.onload = function () { done('image', 'loaded'); };
  img.onerror = function () { done('image', 'failed'); };
  img.src = 'qrc:/assets/icon.svg';
  var script = document.createElement('script');
  script.onload = function () { done('script', 'loaded'); };
  script.onerror = function () { done('script', 'failed'); };
  script.src = 'qrc:/platform/pageruntime.js';
  document.body.appendChild(script);
  fetch('qrc:/platform/pageruntime.js').then(function (r) { return r.text(); })
      .then(function (t) { done('fetch', 'read ' + t.length); },
            function () { done('fetch', 'failed'); });
};
</script>)";

class Untrusted : public EngineWindowTest {
protected:
    void SetUp() override {
        server.Page("/open", kOpener);
        server.Page("/stay", kStay);
        server.Page("/ask", kAsker);
        server.Page("/qrc", kQrcReader);
        server.Page("/ck/", kStay);
        server.Page("/landed", "<script>document.title = 'landed';</script>");
        // The portal: a redirect link at the top, and a page that asks for new windows by
        // itself all the time.
        server.Page("/client", "<a target=\"_blank\" style=\"display:block;height:60px\" href=\"" +
                                   server.Url("/go?to=http://t.test/torrent/" + kHash) +
                                   "\">link</a><script>setInterval(function () { window.open('" +
                                   server.Url("/landed") + "'); }, 200);</script>");
        // The counter page asks for a new window as soon as it has loaded.
        server.Page("/tongjirenshu.asp", "<script>onload = function () { window.open('" +
                                             server.Url("/landed") +
                                             "'); document.title = 'asked'; };</script>");
        server.Page("/", "search");
        clock.Advance(kPastTheRate);
        EngineWindowTest::SetUp();
        for (BrowserPane* pane :
             {&window->超文本浏览框1, &window->超文本浏览框2, &window->超文本浏览框3,
              &window->超文本浏览框4, &window->梵搜框}) {
            Watch(*pane);
        }
        window->接口框.SetContent(window->接口框.Content());  // shows the window
    }

    // Records each new window a page of the pane asks for, and each load that ends. Connected
    // after the pane's own answer, so when a request is recorded the pane has decided on it and
    // anything it hands to the default browser is in opened already.
    void Watch(BrowserPane& pane) {
        QWebEnginePage* page = View(pane)->page();
        QObject::connect(
            page, &QWebEnginePage::newWindowRequested, page,
            [this, &pane](QWebEngineNewWindowRequest& request) {
                asked[&pane].push_back(request.requestedUrl().toString().toStdString());
            });
        QObject::connect(page, &QWebEnginePage::loadingChanged, page,
                         [this](const QWebEngineLoadingInfo& info) {
                             if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
                                 ended.push_back(info.url().toString().toStdString());
                             }
                         });
    }

    static QWebEngineView* View(BrowserPane& pane) {
        return static_cast<QWebEngineView*>(pane.Widget());
    }
    static std::string Title(BrowserPane& pane) { return View(pane)->title().toStdString(); }
    static QWidget* Surface(BrowserPane& pane) { return pane.Widget()->focusProxy(); }

    // Loads the address and waits for the page to say it is ready.
    static bool Load(BrowserPane& pane, const std::string& address) {
        pane.SetAddress(address);
        return WaitFor([&] {
            return Title(pane) == "ready" && View(pane)->url().toString().toStdString() == address;
        });
    }
    // A left click in the page, as the user gives it. The page may not be laid out yet when its
    // load ends, so the click is given again until the page has seen one.
    static bool Click(BrowserPane& pane, const std::function<bool()>& seen) {
        return WaitFor([&] {
            if (QWidget* surface = Surface(pane)) {
                QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 100));
            }
            return WaitFor(seen, 300);
        });
    }
    static bool Click(BrowserPane& pane, const std::string& title) {
        return Click(pane, [&] { return Title(pane) == title; });
    }
    static QVariantMap TitleObject(BrowserPane& pane) {
        return QJsonDocument::fromJson(View(pane)->title().toUtf8()).toVariant().toMap();
    }
    bool Ended(const std::string& address) const {
        return std::find(ended.begin(), ended.end(), address) != ended.end();
    }
    std::string OpenerPage(const std::string& to, const char* mode) const {
        return server.Url("/open?mode=" + std::string(mode) + "&to=" +
                          QUrl::toPercentEncoding(QString::fromStdString(to)).toStdString());
    }

    StoppedPageClock clock;
    std::map<const BrowserPane*, std::vector<std::string>> asked;  // new windows, by pane
    std::vector<std::string> ended;                                // loads that ended, well or not
};

}  // namespace

// Only a user-started request for a web address from a pane on screen reaches the default
// browser, once; the portal and search panes keep theirs, the counter pane is never seen.
TEST_F(Untrusted, NewWindowsLeaveOnlyAsTheUserAsks) {
    enum class Pane { Player, Portal, Picture, Search };
    const std::string web = server.Url("/landed");
    const std::string prefix = "http://a.test/";
    const std::string atLimit = prefix + std::string(4096 - prefix.size(), 'a');
    const struct {
        const char* name;
        Pane pane;
        std::string to;
        const char* mode;
        bool opens;
    } cases[] = {
        {"http, click", Pane::Picture, web, "click", true},
        {"https, click", Pane::Picture, "https://a.test/x?y=1", "click", true},
        {"4096 bytes", Pane::Picture, atLimit, "click", true},
        {"4097 bytes", Pane::Picture, atLimit + "a", "click", false},
        {"100 KB", Pane::Picture, prefix + std::string(100000, 'a'), "click", false},
        {"smb", Pane::Picture, "smb://a.test/share", "click", false},
        {"ssh", Pane::Picture, "ssh://a.test", "click", false},
        {"sftp", Pane::Picture, "sftp://a.test/x", "click", false},
        {"ftp", Pane::Picture, "ftp://a.test/x", "click", false},
        {"mailto", Pane::Picture, "mailto:a@a.test", "click", false},
        {"tel", Pane::Picture, "tel:123", "click", false},
        {"magnet", Pane::Picture, "magnet:?xt=urn:btih:" + kHash, "click", false},
        {"data", Pane::Picture, "data:text/html,<b>x</b>", "click", false},
        {"qrc", Pane::Picture, "qrc:/assets/icon.svg", "click", false},
        {"file", Pane::Picture, "file:///etc/passwd", "click", false},
        {"custom scheme", Pane::Picture, "kefan-test:x", "click", false},
        {"blank", Pane::Picture, "about:blank", "click", false},
        {"http, no click", Pane::Picture, web, "alone", false},
        {"http, pane hidden before the request", Pane::Picture, web, "later", false},
        {"player, click", Pane::Player, web, "click", true},
        {"player, no click", Pane::Player, web, "alone", false},
        {"portal, click", Pane::Portal, web, "click", false},
        {"search, click", Pane::Search, web, "click", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserPane* pane = nullptr;
        switch (c.pane) {
            case Pane::Player:
                ShowPlayerPage(*window);
                UncoverPlayerPane(*window);
                pane = &window->超文本浏览框2;
                break;
            case Pane::Portal:
                ShowPortalPage(*window);
                pane = &window->超文本浏览框1;
                break;
            case Pane::Picture:
                ShowPicturePage(*window);
                pane = &window->超文本浏览框3;
                break;
            case Pane::Search:
                ShowSearchPage(*window);
                pane = &window->梵搜框;
                break;
        }
        // Each case sees the rate's first opening.
        clock.Advance(kPastTheRate);
        opened.clear();
        asked.clear();
        ASSERT_TRUE(Load(*pane, OpenerPage(c.to, c.mode)));
        if (std::string(c.mode) == "alone") {
            ASSERT_TRUE(WaitFor([&] { return Title(*pane) == "asked"; }));
        } else {
            ASSERT_TRUE(Click(*pane, [&] { return Title(*pane) != "ready"; }));
        }
        if (std::string(c.mode) == "later") {
            ShowPlayerPage(*window);  // the picture pane leaves the screen
        }
        // Once the request has reached the program, the pane's answer is given.
        if (Title(*pane) != "refused") {
            ASSERT_TRUE(WaitFor([&] { return !asked[pane].empty(); }))
                << "the page's request arrives";
        }
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.to} : std::vector<std::string>{});
    }
}

// A page asking again and again, with a click each time, gets one address out a second.
TEST_F(Untrusted, NewWindowsLeaveOneASecond) {
    ShowPicturePage(*window);
    BrowserPane& pane = window->超文本浏览框3;
    const std::string to = server.Url("/landed");
    ASSERT_TRUE(Load(pane, OpenerPage(to, "click")));
    ASSERT_TRUE(Click(pane, [&] { return !asked[&pane].empty(); }));
    EXPECT_EQ(opened.size(), 1u);
    // Each click's request reaches the program; the second's last moment still loses them.
    const struct {
        const char* name;
        int laterMs;
        std::size_t opened;
    } clicks[] = {
        {"at once", 0, 1},
        {"half a second on", 500, 1},
        {"a second on", 500, 1},
        {"just past the second", 1, 2},
        {"at once again", 0, 2},
        {"a second on again", 1000, 2},
        {"just past that second", 1, 3},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        clock.Advance(c.laterMs);
        const std::size_t before = asked[&pane].size();
        QTest::mouseClick(Surface(pane), Qt::LeftButton, {}, QPoint(100, 100));
        ASSERT_TRUE(WaitFor([&] { return asked[&pane].size() == before + 1; }));
        EXPECT_EQ(opened.size(), c.opened);
    }
    EXPECT_EQ(opened, std::vector<std::string>(3, to));
}

// A pane nobody answers for opens nothing, on screen and clicked.
TEST_F(Untrusted, APaneWithoutHandlerOpensNothing) {
    QWidget holder;
    holder.resize(400, 300);
    BrowserPane pane(&holder, "pane");
    pane.SetGeometry(0, 0, 400, 300);
    holder.show();
    Watch(pane);
    ASSERT_TRUE(Load(pane, OpenerPage(server.Url("/landed"), "click")));
    ASSERT_TRUE(Click(pane, [&] { return !asked[&pane].empty(); }));
    EXPECT_TRUE(opened.empty());
}

// The counter pane is never on screen: what its page asks for goes nowhere.
TEST_F(Untrusted, TheCounterPaneOpensNothing) {
    BrowserPane& pane = window->超文本浏览框4;
    ASSERT_TRUE(WaitFor([&] { return Title(pane) == "asked"; }));
    ASSERT_TRUE(WaitFor([&] { return !asked[&pane].empty(); })) << "the page's request arrives";
    EXPECT_TRUE(opened.empty());
}

// With the pointer resting on a redirect link, the portal page's own new-window requests play
// nothing and copy nothing; the user's click on that link still plays it.
TEST_F(Untrusted, ThePortalActsOnlyOnAClick) {
    BrowserPane& portal = window->超文本浏览框1;
    ShowPortalPage(*window);
    const std::string link = server.Url("/go?to=http://t.test/torrent/" + kHash);
    ASSERT_TRUE(HoverUntil(portal, QPoint(100, 30), [&] { return portal.StatusText() == link; }));
    ASSERT_TRUE(WaitFor([&] { return window->框2.Content() == link; }));
    const std::string played = "/ck/?url=magnet:?xt=urn:btih:" + kHash;
    const std::string player = window->超文本浏览框2.Address();
    asked.clear();
    ASSERT_TRUE(WaitFor([&] { return asked[&portal].size() >= 3; }))
        << "the page asks every 200 ms";
    EXPECT_EQ(window->超文本浏览框2.Address(), player);
    EXPECT_EQ(server.Count(played), 0);
    EXPECT_TRUE(messages.empty());
    QTest::mouseClick(Surface(portal), Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_TRUE(WaitFor([&] { return server.Count(played) == 1; }));
    EXPECT_TRUE(opened.empty());
}

// A page that asks to be kept, after the user has clicked in it, gives way to the program's
// navigations: 播放 of another link, 首页, and a new address in the picture pane.
TEST_F(Untrusted, AKeepingPageGivesWayToTheProgram) {
    BrowserPane& player = window->超文本浏览框2;
    window->地址框.SetContent("first");
    PlayRequest(*window);
    ShowPlayerPage(*window);
    ASSERT_TRUE(WaitFor([&] { return Title(player) == "ready"; }));
    ASSERT_TRUE(Click(player, "armed"));

    window->地址框.SetContent("second");
    PlayRequest(*window);
    // The engine shows the address asked for at once; only the new page's load tells.
    ASSERT_TRUE(WaitFor([&] { return server.Count("/ck/?url=second") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return Title(player) == "ready"; })) << Title(player);

    ASSERT_TRUE(Click(player, "armed"));
    GoHome(*window);
    EXPECT_TRUE(WaitFor([&] { return Title(player) == "about:blank"; })) << Title(player);

    BrowserPane& picture = window->超文本浏览框3;
    ShowPicturePage(*window);
    ASSERT_TRUE(Load(picture, server.Url("/stay")));
    ASSERT_TRUE(Click(picture, "armed"));
    picture.SetAddress(server.Url("/landed"));
    EXPECT_TRUE(WaitFor([&] { return Title(picture) == "landed"; })) << Title(picture);
}

// Every request a page makes of the user is answered at once, and answered no.
TEST_F(Untrusted, PermissionRequestsAreDeniedAtOnce) {
    BrowserPane& pane = window->超文本浏览框3;
    ShowPicturePage(*window);
    ASSERT_TRUE(Load(pane, server.Url("/ask")));
    ASSERT_TRUE(Click(pane, [&] { return Title(pane) != "ready"; }));
    const struct {
        const char* what;
        const char* answer;
    } expected[] = {
        {"geolocation", "error1"},         {"notifications", "denied"},
        {"microphone", "NotAllowedError"}, {"camera", "NotAllowedError"},
        {"screen", "NotAllowedError"},     {"pointer lock", "error"},
    };
    QVariantMap answers;
    WaitFor(
        [&] {
            answers = TitleObject(pane);
            return answers.size() == static_cast<qsizetype>(std::size(expected));
        },
        5000);
    EXPECT_EQ(answers.size(), static_cast<qsizetype>(std::size(expected))) << Title(pane);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.what);
        const QStringList answer =
            answers.value(QString::fromUtf8(e.what)).toString().split(QLatin1Char(' '));
        ASSERT_EQ(answer.size(), 2) << Title(pane);
        EXPECT_EQ(answer[0].toStdString(), e.answer);
        EXPECT_LT(answer[1].toInt(), 1000) << "milliseconds from the question to the answer";
    }
}

// A page opens the file chooser only from the user's click, never by itself.
TEST_F(Untrusted, TheFileChooserOpensOnlyAtAClick) {
    int choosers = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(top) && top->isVisible()) {
                ++choosers;
                top->close();
            }
        }
    });
    watch.start(20);
    BrowserPane& pane = window->超文本浏览框3;
    ShowPicturePage(*window);
    // The title counts the user's clicks on the chooser's field; the page's own does not count.
    server.Page(
        "/choose",
        "<input type=file id=f style=\"display:block;width:400px;height:400px\">"
        "<script>var clicks = 0, f = document.getElementById('f');"
        "f.onclick = function (e) { if (e.isTrusted) document.title = 'clicks ' + ++clicks; };"
        "onload = function () { f.click(); document.title = 'ready'; };"
        "</script>");
    ASSERT_TRUE(Load(pane, server.Url("/choose")));
    ASSERT_TRUE(Click(pane, [&] { return Title(pane) != "ready"; }));
    // The page asked before the user's click, so a chooser it had got would come first.
    const int clicks = std::stoi(Title(pane).substr(std::string("clicks ").size()));
    ASSERT_TRUE(WaitFor([&] { return choosers >= clicks; })) << "the user's click opens it";
    EXPECT_EQ(choosers, clicks) << "one more was asked for by the page alone";
}

// A remote page reaches nothing of the program's own resources, by subresource or by
// navigation; the program's own navigation there shows nothing either.
TEST_F(Untrusted, TheProgramsResourcesStayItsOwn) {
    BrowserPane& pane = window->超文本浏览框3;
    ShowPicturePage(*window);
    pane.SetAddress(server.Url("/qrc"));
    ASSERT_TRUE(WaitFor([&] { return TitleObject(pane).size() == 3; })) << Title(pane);
    const QVariantMap got = TitleObject(pane);
    for (const char* what : {"image", "script", "fetch"}) {
        EXPECT_EQ(got.value(QString::fromUtf8(what)).toString(), QStringLiteral("failed")) << what;
    }

    const auto shownText = [&] {
        QString text;
        bool done = false;
        View(pane)->page()->toPlainText([&](const QString& t) {
            text = t;
            done = true;
        });
        WaitFor([&] { return done; }, 5000);
        return text.toStdString();
    };
    const struct {
        const char* name;
        bool byThePage;
    } roads[] = {{"the page goes there", true}, {"the program goes there", false}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(Load(pane, OpenerPage("", "none")));
        ended.clear();
        if (road.byThePage) {
            View(pane)->page()->runJavaScript(
                QStringLiteral("location = 'qrc:/platform/pageruntime.js';"));
        } else {
            pane.SetAddress("qrc:/platform/pageruntime.js");
        }
        // The load there ends, refused.
        ASSERT_TRUE(WaitFor([&] { return Ended("qrc:/platform/pageruntime.js"); }));
        EXPECT_EQ(shownText().find("function"), std::string::npos) << shownText();
    }
}

// A download is cancelled, whether the page or the program goes to it: nothing is written
// where the engine would save it.
TEST_F(Untrusted, DownloadsWriteNothing) {
    BrowserPane& pane = window->超文本浏览框3;
    ShowPicturePage(*window);
    QWebEngineProfile* profile = View(pane)->page()->profile();
    const QDir folder(profile->downloadPath());
    const QStringList before = folder.entryList(QDir::Files);
    std::vector<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [&](QWebEngineDownloadRequest* request) { downloads.emplace_back(request); });
    ScriptedServer file(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=saved.bin\r\nContent-Length: 5\r\n\r\nhello");
    server.Page("/save", "<a href=\"" + file.Url("/saved.bin") +
                             "\" style=\"display:block;height:500px\">save</a>"
                             "<script>onload = function () { document.title = 'ready'; };"
                             "</script>");
    ASSERT_TRUE(Load(pane, server.Url("/save")));
    ASSERT_TRUE(WaitFor([&] {
        QTest::mouseClick(Surface(pane), Qt::LeftButton, {}, QPoint(100, 100));
        return WaitFor([&] { return downloads.size() == 1; }, 300);
    }));
    pane.SetAddress(file.Url("/saved.bin?again"));
    ASSERT_TRUE(WaitFor([&] { return downloads.size() == 2; }));
    for (const auto& download : downloads) {
        EXPECT_TRUE(WaitFor([&] {
            return !download || download->state() == QWebEngineDownloadRequest::DownloadCancelled;
        }));
    }
    // Cancelled, a download writes nothing more.
    EXPECT_EQ(folder.entryList(QDir::Files), before);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("saved.bin"))));
}

// A link of a scheme the engine does not open itself, clicked in the page, starts no program of
// the desktop: a page could send the click anywhere.
TEST_F(Untrusted, ClickedLinksOfOtherSchemesStayInThePane) {
    // Stands in for the desktop: it records what it is asked to open.
    QTextBrowser desktop;
    std::vector<std::string> launched;
    QObject::connect(&desktop, &QTextBrowser::sourceChanged, &desktop,
                     [&](const QUrl& url) { launched.push_back(url.toString().toStdString()); });
    const std::string links[] = {"smb://a.test/share", "mailto:a@a.test",
                                 "magnet:?xt=urn:btih:" + kHash, "kefan-test:x"};
    for (const std::string& link : links) {
        QDesktopServices::setUrlHandler(QUrl(QString::fromStdString(link)).scheme(), &desktop,
                                        "setSource");
    }
    BrowserPane& pane = window->超文本浏览框3;
    ShowPicturePage(*window);
    int page = 0;
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        // A page of its own for each: the server keeps the first page of a path.
        const std::string path = "/link" + std::to_string(++page);
        server.Page(path, "<a href=\"" + link +
                              "\" style=\"display:block;height:500px\">link</a><script>"
                              "onload = function () { document.title = 'ready'; };"
                              "document.onclick = function () { document.title = 'clicked'; };"
                              "</script>");
        ASSERT_TRUE(Load(pane, server.Url(path)));
        ended.clear();
        ASSERT_TRUE(Click(pane, "clicked"));
        // The engine has given up the link's load: had it handed the link on, it would have.
        ASSERT_TRUE(WaitFor([&] { return Ended(link); })) << "the link's load ends";
        EXPECT_TRUE(launched.empty()) << launched.front();
        launched.clear();
    }
    for (const std::string& link : links) {
        QDesktopServices::unsetUrlHandler(QUrl(QString::fromStdString(link)).scheme());
    }
    EXPECT_TRUE(opened.empty());
}
