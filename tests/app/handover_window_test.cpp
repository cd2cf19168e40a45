// An argument handed over by a later copy, in the running copy's main window: when it plays,
// that the window comes to the front, and when it is dropped.

#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "../support/bencoder.h"
#include "../support/config_server.h"
#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "app/startup.h"
#include "platform/instance/handover.h"
#include "system/files.h"
#include "ui/chrome.h"

using namespace kefan;

namespace {

const std::string kPrefix = "http://parse.example/ck/?url=";
const std::string kLink = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
const std::string kOther = "ed2k://|file|a.avi|1|0|/";

class HandedOver : public MainWindowTest {
protected:
    void SetUp() override {
        setenv("KEFAN_CONFIG_SERVER_HOST", server.Host().c_str(), 1);
        ServeAll(G("版本号:1.0.28"));
        MainWindowTest::SetUp();
        ASSERT_TRUE(state.handover && state.handover->Listening());
    }
    void TearDown() override {
        for (auto& thread : senders) thread.join();
        MainWindowTest::TearDown();
    }
    void ServeAll(const std::string& version) {
        server.Set("/cvp/xpjk.txt", {kPrefix});
        server.Set("/cvp/fuwuqi.txt", {G("开启")});
        server.Set("/cvp/bbh.txt", {version});
        server.Set("/cvp/gg.txt", {G("欢迎使用")});
        server.Set("/cvp/sj.txt", {G("修复若干问题")});
    }
    // Hands over as a later copy would, from a thread of its own; true once it was taken.
    bool HandOverAndWait(const std::string& argument) {
        auto done = std::make_shared<std::atomic<int>>(-1);
        const std::string scope = InstanceLockPath();
        senders.emplace_back(
            [done, scope, argument] { *done = HandOver(scope, argument) ? 1 : 0; });
        WaitFor([&] { return *done >= 0; }, 10000);
        // The message is handed on (or held back) by a timer started as it was answered.
        return RunTimersDueNow() && *done == 1;
    }

    ConfigServer server;
    std::vector<std::thread> senders;
};

TEST_F(HandedOver, BeforeTheConfigurationItWaitsAndTheNewestPlaysAfterIt) {
    const std::string before = window->超文本浏览框2.Address();
    ASSERT_TRUE(HandOverAndWait(kOther));
    ASSERT_TRUE(HandOverAndWait(kLink));
    EXPECT_EQ(window->超文本浏览框2.Address(), before) << "nothing plays before the prefix is in";
    EXPECT_FALSE(window->Visible());

    MainWindowFirstActivated(*window, state);
    EXPECT_EQ(window->地址框.Content(), kLink);
    EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + kLink);
    EXPECT_TRUE(window->Visible());
    EXPECT_TRUE(messages.empty());
}

// The running window plays it as a start argument and comes to the front, whatever view it is
// in and also from the task bar.
TEST_F(HandedOver, TheRunningWindowPlaysItAndComesToTheFront) {
    MainWindowFirstActivated(*window, state);
    const TempFile torrent(bencoder::D(
        {{"info", bencoder::D({{"length", bencoder::I(5)}, {"name", bencoder::S("a")}})}}));
    struct Case {
        const char* name;
        bool compact;
        bool minimized;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {"a link", false, false, kLink},
        {"a link to the minimized window", false, true, kOther},
        {"a link in compact view", true, false, kLink},
        {"a torrent to the minimized compact window", true, true, torrent.Path()},
    };
    // Another program's window is in front.
    QWidget other;
    other.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (InCompactView(*window) != c.compact) {
            window->代替简洁.SetCaption(c.compact ? "1" : "2");
            ToggleCompactMode(*window);
        }
        window->超文本浏览框2.SetAddress("");
        window->SetMinimized(c.minimized);
        other.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow(); }, 2000));
        ASSERT_TRUE(HandOverAndWait(c.argument));
        if (c.argument == torrent.Path()) {
            EXPECT_EQ(window->地址框.Content().rfind("magnet:?xt=urn:btih:", 0), 0u);
            EXPECT_EQ(window->地址框.Content().size(), 20u + 40u) << "the torrent's road";
            EXPECT_EQ(state.droppedFilePath, FileNameText(torrent.Path()));
        } else {
            EXPECT_EQ(window->地址框.Content(), c.argument);
        }
        EXPECT_EQ(window->超文本浏览框2.Address(), kPrefix + window->地址框.Content());
        EXPECT_TRUE(window->Visible());
        EXPECT_FALSE(window->Minimized());
        EXPECT_EQ(InCompactView(*window), c.compact) << "the view stays";
        EXPECT_TRUE(WaitFor([&] { return window->Widget()->isActiveWindow(); }, 2000));
    }
    EXPECT_TRUE(messages.empty());
}

// One that comes while a handler's message box is up is taken at once but plays only once the
// box and its handler are over: the window does not come up over the box.
TEST_F(HandedOver, WhileAMessageBoxIsUpItWaitsForTheBox) {
    MainWindowFirstActivated(*window, state);
    window->超文本浏览框2.SetAddress("");
    bool taken = false;
    std::string addressUnderTheBox = "not asked";
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        messages.push_back(request);
        taken = HandOverAndWait(kLink);
        addressUnderTheBox = window->超文本浏览框2.Address();
        return MessageAnswer::Ok;
    });
    window->地址框.SetContent("");
    QTest::mouseClick(window->播放.Widget(), Qt::LeftButton, {}, QPoint(80, 22));
    ASSERT_EQ(messages.size(), 1u) << "no address: the box";
    EXPECT_TRUE(taken);
    EXPECT_EQ(addressUnderTheBox, "");
    EXPECT_TRUE(WaitFor([&] { return window->超文本浏览框2.Address() == kPrefix + kLink; }, 2000));
    EXPECT_EQ(window->地址框.Content(), kLink);
    EXPECT_EQ(messages.size(), 1u);
}

// Arguments that come while the update prompt is up, or after the main window has gone the
// update road, play nowhere.
TEST_F(HandedOver, OnTheUpdateRoadItIsDropped) {
    ServeAll(G("版本号:1.0.29"));
    bool handedOverDuringPrompt = false;
    SetMessageBoxPresenter([&](const MessageBoxRequest& request) {
        messages.push_back(request);
        handedOverDuringPrompt = HandOverAndWait(kLink);
        return MessageAnswer::No;
    });
    MainWindowFirstActivated(*window, state);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(handedOverDuringPrompt) << "the channel is answered while the prompt is up";
    EXPECT_TRUE(window->Closing());
    EXPECT_NE(window->超文本浏览框2.Address(), kPrefix + kLink);
    EXPECT_TRUE(WaitFor([] { return Program::Instance().WindowCount() == 0; }, 2000));

    // The window has gone: the next one is taken and dropped.
    EXPECT_TRUE(HandOverAndWait(kOther));
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
}

TEST_F(HandedOver, WhileTheProgramEndsItIsDropped) {
    MainWindowFirstActivated(*window, state);
    window->超文本浏览框2.SetAddress("");
    Program::Instance().EndNow(0);
    HandOverAndWait(kLink);
    EXPECT_EQ(window->超文本浏览框2.Address(), "");
    EXPECT_FALSE(window->Visible());
}

}  // namespace
