// The remote configuration against a loopback configuration server: the units it fills, the two
// roads of the server switch, the click-sound edit on both, the ticker and the like counter.

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include "../support/config_server.h"
#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "app/startup.h"
#include "platform/net/httpread.h"
#include "play/playrequest.h"
#include "registry/registryaccess.h"
#include "remote/notices.h"
#include "remote/remoteconfig.h"

using namespace kefan;

namespace {

const std::string kSoundKey =
    "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

class RemoteConfig : public MainWindowTest {
protected:
    void SetUp() override {
        setenv("KEFAN_SUPPORT_GROUP_NUMBER", "12345678", 1);
        UseServer(server.Host());
        MainWindowTest::SetUp();
        // Message boxes also record whether the window was already on screen.
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            messages.push_back(request);
            visibleAtMessage.push_back(window->Visible());
            return MessageAnswer::Ok;
        });
        ASSERT_TRUE(RegistryAccess().WriteValue(kSoundKey, "", "C:\\click.wav", 2));
        m_limits = CurrentHttpReadLimits();
    }
    void TearDown() override {
        SetHttpReadLimitsForTests(m_limits);
        MainWindowTest::TearDown();
    }
    static void UseServer(const std::string& host) {
        setenv("KEFAN_CONFIG_SERVER_HOST", host.c_str(), 1);
    }
    void ServeAll(const std::string& switchBody) {
        server.Set("/cvp/xpjk.txt", {"http://parse.example/ck/?url="});
        server.Set("/cvp/fuwuqi.txt", {switchBody});
        server.Set("/cvp/bbh.txt", {G("版本号:1.0.28")});
        server.Set("/cvp/gg.txt", {G("欢迎使用")});
        server.Set("/cvp/sj.txt", {G("修复若干问题\r\n")});
    }
    bool Silenced() {
        std::uint32_t type = 0;
        return RegistryAccess().ReadValue(kSoundKey, "", type) == "C:\\click.wav1" && type == 2;
    }
    void ExpectFailureRoad() {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text,
                  G("连接服务器失败\r\n1.请检查网络是否连接正常.\r\n2.可能服务器正在维护中,"
                    "请稍后再试.\r\n3.有疑问请加QQ群:12345678"));
        EXPECT_EQ(messages[0].title, G("连接服务器失败"));
        EXPECT_EQ(messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(messages[0].buttons, MessageButtons::Ok);
        EXPECT_TRUE(visibleAtMessage[0]);
        EXPECT_FALSE(window->公告.Visible());
        EXPECT_TRUE(window->连接服务器.Visible());
        EXPECT_EQ(window->连接服务器.Caption(), G("连接服务器失败"));
        EXPECT_TRUE(window->Closing());
        EXPECT_TRUE(Silenced());
    }

    ConfigServer server;
    std::vector<bool> visibleAtMessage;

private:
    HttpReadLimits m_limits;
};

TEST_F(RemoteConfig, SwitchOnFillsTheUnitsAndKeepsRunning) {
    ServeAll(G("开启"));
    ASSERT_FALSE(window->Visible());
    LoadRemoteConfiguration(*window, nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(window->Closing());
    EXPECT_EQ(window->接口框.Content(), "http://parse.example/ck/?url=");
    EXPECT_EQ(window->服务器验证框.Content(), G("开启"));
    EXPECT_EQ(window->版本.Caption(), G("版本号:1.0.28"));
    EXPECT_EQ(window->公告.Caption(), G("欢迎使用"));
    EXPECT_EQ(window->升级框.Content(), G("修复若干问题\r\n"));
    EXPECT_FALSE(window->版本.Visible());
    EXPECT_TRUE(window->公告.Visible());
    EXPECT_TRUE(Silenced());
    for (const char* path :
         {"/cvp/xpjk.txt", "/cvp/fuwuqi.txt", "/cvp/bbh.txt", "/cvp/gg.txt", "/cvp/sj.txt"}) {
        EXPECT_EQ(server.Requests(path), 1) << path;
    }
}

TEST_F(RemoteConfig, AnythingButTheExactWordIsOff) {
    struct Case {
        const char* name;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"UTF-8", "开启", 200},
        {"line break", G("开启\r\n"), 200},
        {"trailing space", G("开启 "), 200},
        {"zero byte", G("关闭") + std::string(1, '\0') + G("开启"), 200},
        {"error page", "<html><body>404 Not Found</body></html>", 404},
        {"empty", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeAll("");
        server.Set("/cvp/fuwuqi.txt", {c.body, c.status});
        // A fresh run and click-sound value for every case.
        messages.clear();
        visibleAtMessage.clear();
        ReloadMainWindow();
        ASSERT_TRUE(RegistryAccess().WriteValue(kSoundKey, "", "C:\\click.wav", 2));
        LoadRemoteConfiguration(*window, nullptr);
        ExpectFailureRoad();
    }
}

TEST_F(RemoteConfig, ZeroByteCutsTheValue) {
    ServeAll(G("开启"));
    server.Set("/cvp/xpjk.txt", {std::string("http://a/ck/?url=\0tail", 22)});
    server.Set("/cvp/gg.txt", {std::string("\0all hidden", 11)});
    LoadRemoteConfiguration(*window, nullptr);
    EXPECT_EQ(window->接口框.Content(), "http://a/ck/?url=");
    EXPECT_EQ(window->公告.Caption(), "");
    EXPECT_TRUE(messages.empty());
}

// The whole road through the message loop: first activation, failure message, program end.
TEST_F(RemoteConfig, UnreachableServerEndsTheProgramAfterTheMessage) {
    struct Case {
        const char* name;
        std::string host;
    };
    SilentServer silent;
    HttpReadLimits limits;
    limits.connectMs = 2000;
    limits.totalMs = 200;
    SetHttpReadLimitsForTests(limits);
    for (const Case& c :
         std::vector<Case>{{"closed port", ClosedPortHost()}, {"never answers", silent.Host()}}) {
        SCOPED_TRACE(c.name);
        messages.clear();
        visibleAtMessage.clear();
        ASSERT_TRUE(RegistryAccess().WriteValue(kSoundKey, "", "C:\\click.wav", 2));
        UseServer(c.host);
        runRemoteConfiguration = true;  // through the first activation
        ReloadMainWindow();
        MainWindow* const shown = window;
        int visibleWrites = 0;
        shown->接口框.onContentChanged = [&] {
            ShowMainWindow(*shown);
            ++visibleWrites;
            EXPECT_EQ(shown->接口框.Content(), "");  // the default prefix is gone
        };
        EXPECT_EQ(Program::Instance().Run(), 0);
        EXPECT_EQ(cleanups, 1);
        EXPECT_EQ(visibleWrites, 1);
        EXPECT_EQ(Program::Instance().WindowCount(), 0u);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(visibleAtMessage[0]);
        EXPECT_TRUE(Silenced());
    }
}

// The five reads share one budget: a server that takes the connection and says nothing holds
// the start for the budget, not five reads' time, and the busy cursor shows meanwhile.
TEST_F(RemoteConfig, ASilentServerHoldsTheStartForOneBudget) {
    SilentServer silent;
    HttpReadLimits limits;  // each read alone may take its full 30 s
    limits.sharedBudgetMs = 1500;
    SetHttpReadLimitsForTests(limits);
    UseServer(silent.Host());
    bool cursorAtMessage = true;
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        messages.push_back(request);
        visibleAtMessage.push_back(window->Visible());
        cursorAtMessage = WaitCursor::Shown();
        return MessageAnswer::Ok;
    });
    bool cursorWhileReading = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &probe,
                     [&] { cursorWhileReading |= WaitCursor::Shown(); });
    probe.start(50);
    QElapsedTimer clock;
    clock.start();
    LoadRemoteConfiguration(*window, nullptr);
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LT(clock.elapsed(), 1500 + 10'000) << "the message within the budget plus 10 s";
    ExpectFailureRoad();
    EXPECT_TRUE(cursorWhileReading);
    EXPECT_FALSE(cursorAtMessage) << "the message is not a wait";
}

// While the files are read the user's input runs no handler, but a close of the window ends
// the reads at once and nothing is said about the server.
TEST_F(RemoteConfig, OnlyACloseGetsThroughTheReads) {
    SilentServer silent;
    HttpReadLimits limits;
    limits.sharedBudgetMs = 3000;
    SetHttpReadLimitsForTests(limits);
    UseServer(silent.Host());
    struct Case {
        const char* name;
        bool closes;
    };
    for (const Case& c :
         {Case{"a click on 播放 and typing", false}, Case{"the window manager's close", true}}) {
        SCOPED_TRACE(c.name);
        messages.clear();
        visibleAtMessage.clear();
        ReloadMainWindow();
        ASSERT_TRUE(RegistryAccess().WriteValue(kSoundKey, "", "C:\\click.wav", 2));
        window->Show();
        int plays = 0;
        window->播放.onClicked = [&plays] { ++plays; };
        const std::string typed = window->地址框.Content();
        QElapsedTimer clock;
        clock.start();
        qint64 closedAtMs = -1;
        QTimer::singleShot(500, [&] {
            QTest::mouseClick(window->播放.Widget(), Qt::LeftButton);
            QTest::keyClick(window->地址框.Widget(), Qt::Key_A);
            if (c.closes) {
                closedAtMs = clock.elapsed();
                window->Widget()->close();
            }
        });
        LoadRemoteConfiguration(*window, nullptr);
        const qint64 returnedAtMs = clock.elapsed();
        EXPECT_EQ(plays, 0);
        EXPECT_EQ(window->地址框.Content(), typed);
        EXPECT_TRUE(Silenced());
        if (!c.closes) {
            ExpectFailureRoad();
            continue;
        }
        ASSERT_GE(closedAtMs, 0);
        EXPECT_LT(returnedAtMs - closedAtMs, 1000) << "the reads end with the close";
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(window->Closing());
        EXPECT_TRUE(WaitFor([] { return Program::Instance().WindowCount() == 0; }, 2000));
    }
}

// The announcement label keeps the whole text as its caption but lays out only what it can
// show, so an 8 MiB announcement costs no more than a short one.
TEST_F(RemoteConfig, ALongAnnouncementShowsCut) {
    ServeAll(G("开启"));
    const std::string notice = G("公告") + std::string((8 << 20) - 4, 'x');  // the read's cap
    server.Set("/cvp/gg.txt", {notice});
    LoadRemoteConfiguration(*window, nullptr);
    EXPECT_TRUE(window->公告.Caption() == notice);
    const QString shown = static_cast<QLabel*>(window->公告.Widget())->text();
    EXPECT_EQ(shown,
              QStringLiteral("公告") + QString(998, QLatin1Char('x')) + QStringLiteral("……"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(RemoteConfig, TickerRunsOnceAcrossAndRevealsTheStatus) {
    window->公告时钟.SetRunning(true);
    EXPECT_EQ(window->公告时钟.Interval(), 1);
    EXPECT_EQ(window->公告时钟.PeriodMs(), 16);
    ASSERT_EQ(window->公告.Left(), design::kNoticeLeft);
    for (int i = 0; i < 1883; ++i) TickerStep(*window);
    EXPECT_EQ(window->公告.Left(), -999);
    EXPECT_FALSE(window->版本.Visible());
    EXPECT_FALSE(window->连接服务器.Visible());
    EXPECT_TRUE(window->公告时钟.Running());
    TickerStep(*window);
    EXPECT_EQ(window->公告.Left(), -1000);
    EXPECT_TRUE(window->版本.Visible());
    EXPECT_TRUE(window->连接服务器.Visible());
    EXPECT_EQ(window->连接服务器.Caption(), G("已连接服务器"));
    EXPECT_FALSE(window->公告时钟.Running());

    // Below the guard nothing moves any more.
    window->公告.SetLeft(-1501);
    TickerStep(*window);
    EXPECT_EQ(window->公告.Left(), -1501);
    window->公告.SetLeft(-1500);
    TickerStep(*window);
    EXPECT_EQ(window->公告.Left(), -1501);
}

// On screen the announcement is drawn in a window of its own: it must be drawn where its unit
// says all along its path, also once the bottom bar has moved, and go at the end.
TEST_F(RemoteConfig, TheShownAnnouncementIsDrawnWhereItsUnitSays) {
    window->公告时钟.SetRunning(false);
    window->接口框.SetContent(window->接口框.Content());
    ASSERT_TRUE(window->Visible());
    const QWidget* label = window->公告.Widget();
    const QWidget* bar = window->图片框1.Widget();
    // Into a window of its own once the main window is on screen, which is after its showing.
    ASSERT_TRUE(WaitFor([&] { return label->window() != bar->window(); }));
    // The wait ran the window's start, whose clock may have moved the announcement: back to
    // where the ticks count from.
    window->公告时钟.SetRunning(false);
    window->公告.SetGeometry(design::kNoticeLeft, 680, window->公告.Width(), window->公告.Height());
    // Through the windows: a widget's own mapping takes a top-level widget's place for a place
    // on the screen, also when its window lies in another.
    const auto onScreen = [](const QWidget* widget) {
        const QWidget* top = widget->window();
        return top->windowHandle()->mapToGlobal(widget->mapTo(top, QPoint()));
    };
    const struct {
        int ticks;  // in all, from the design position
        int left;
        bool drawn;
    } steps[] = {
        {1, design::kNoticeLeft - 1, true},
        {design::kNoticeLeft, 0, true},
        {1883, -999, true},
        {1884, -1000, false},
    };
    int ticks = 0;
    for (const auto& step : steps) {
        for (; ticks < step.ticks; ++ticks) TickerStep(*window);
        SCOPED_TRACE(step.ticks);
        EXPECT_EQ(window->公告.Left(), step.left);
        EXPECT_EQ(window->公告.Top(), 680);
        EXPECT_EQ(label->isVisible(), step.drawn);
        EXPECT_EQ(window->版本.Visible(), !step.drawn);
        if (step.drawn) {
            EXPECT_EQ(onScreen(label) - onScreen(bar), QPoint(step.left, 680));
        }
    }
    window->公告.SetGeometry(100, 600, 1000, 18);
    EXPECT_EQ(window->公告.Top(), 600);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(onScreen(label) - onScreen(bar), QPoint(100, 600));
    // Whatever hides the bar hides the announcement with it.
    window->图片框1.SetVisible(false);
    EXPECT_FALSE(label->isVisible());
    window->图片框1.SetVisible(true);
    EXPECT_TRUE(label->isVisible());
    // A window of its own would lie above a full-screen video in the main window.
    QWidget* top = window->图片框1.Widget()->window();
    top->setWindowState(top->windowState() | Qt::WindowFullScreen);
    EXPECT_FALSE(label->isVisible());
    top->setWindowState(top->windowState() & ~Qt::WindowFullScreen);
    EXPECT_TRUE(label->isVisible());
    window->公告.SetVisible(false);
    EXPECT_FALSE(window->公告.Visible());
    EXPECT_FALSE(label->isVisible());
}

TEST_F(RemoteConfig, TimerTicksAreSkippedDuringAServerRead) {
    // The ticker must not run inside the first-activation handler's reads.
    SilentServer silent;
    HttpReadLimits limits;
    limits.totalMs = 300;
    SetHttpReadLimitsForTests(limits);
    window->公告时钟.SetRunning(true);
    EXPECT_EQ(HttpRead("http://" + silent.Host() + "/x"), "");
    EXPECT_EQ(window->公告.Left(), design::kNoticeLeft);
}

TEST_F(RemoteConfig, TimerTicksWaitWhileAnotherHandlerRuns) {
    // A handler waiting in a nested message loop, as one showing a message box does.
    // The nested loop's length is what is tried: several of the timer's ticks fall inside it.
    window->播放.onClicked = [] { QTest::qWait(200); };
    window->公告时钟.SetRunning(true);
    QTest::mouseClick(window->播放.Widget(), Qt::LeftButton);
    EXPECT_EQ(window->公告.Left(), design::kNoticeLeft);
    EXPECT_TRUE(WaitFor([&] { return window->公告.Left() < design::kNoticeLeft; }, 2000))
        << "and run on after it";
}

TEST_F(RemoteConfig, LikeCounterShowsTheBracketedCount) {
    struct Case {
        std::string body;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {G("已有【1234】人点赞"), "1234"}, {G("【】"), ""},
        {G("已有【1234人"), ""},           {G("1234】"), "1234"},
        {G("<b>【5】</b>【6】"), "5"},
    };
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server.Set("/cvp/zan.php", {c.body});
        LikeRequest(*window, state.likeResponseText);
        EXPECT_EQ(server.Requests("/cvp/zan.php"), ++requests);
        EXPECT_EQ(window->赞人数.Caption(), c.shown);
        EXPECT_EQ(state.likeResponseText, c.body);
    }
    UseServer(ClosedPortHost());
    LikeRequest(*window, state.likeResponseText);
    EXPECT_EQ(window->赞人数.Caption(), "");
    EXPECT_TRUE(messages.empty());
}

// A link given on the command line plays once the configuration is in, and only if the program
// goes on.
TEST_F(RemoteConfig, StartArgumentPlaysAfterTheConfiguration) {
    const std::string link = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
    state.startArgument = link;
    ServeAll(G("开启"));
    MainWindowFirstActivated(*window, state);
    EXPECT_EQ(window->超文本浏览框2.Address(), "http://parse.example/ck/?url=" + link);
    EXPECT_FALSE(window->图片框2.Visible());
    EXPECT_TRUE(messages.empty());

    ReloadMainWindow();
    state.startArgument = link;
    ServeAll(G("关闭"));
    const std::string before = window->超文本浏览框2.Address();
    MainWindowFirstActivated(*window, state);
    EXPECT_EQ(window->超文本浏览框2.Address(), before);
    EXPECT_EQ(messages.size(), 1u);
}

// A close that comes while the failure message is up (the message box runs its own loop) must
// not take the window away from the handler that is still using it.
TEST_F(RemoteConfig, WindowOutlivesTheHandlerThatShowsTheMessage) {
    UseServer(ClosedPortHost());
    std::size_t windowsDuringMessage = 0;
    SetMessageBoxPresenter([&](const MessageBoxRequest&) {
        window->Close();
        // The close's first try to take the window away has come and gone.
        RunTimersDueNow();
        windowsDuringMessage = Program::Instance().WindowCount();
        return MessageAnswer::Ok;
    });
    Dispatch([&] { LoadRemoteConfiguration(*window, nullptr); });
    EXPECT_EQ(windowsDuringMessage, 1u);
    EXPECT_EQ(window->连接服务器.Caption(), G("连接服务器失败"));
    EXPECT_TRUE(WaitFor([] { return Program::Instance().WindowCount() == 0; }, 2000));
}

}  // namespace
