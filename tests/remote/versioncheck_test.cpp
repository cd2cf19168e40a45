// The version check after the server switch: when the update prompt comes, what it says, and
// what each answer does with the main window.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <optional>

#include "../support/config_server.h"
#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "remote/remoteconfig.h"
#include "remote/versioncheck.h"
#include "update/updater.h"

using namespace kefan;

namespace {

class VersionCheck : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            messages.push_back(request);
            visibleAtPrompt = window->Visible();
            return answer;
        });
    }

    MessageAnswer answer = MessageAnswer::No;
    bool visibleAtPrompt = true;
};

TEST_F(VersionCheck, AnyDifferenceOffersTheUpdate) {
    struct Case {
        const char* name;
        std::string version;
        std::string notes;
        MessageAnswer answer;
        std::optional<std::string> shownNotes;  // what the box shows of them, when cut
    };
    std::string lines;
    for (int i = 0; i < 40'000; ++i) lines += "line\r\n";
    std::string thirtyLines = "line";  // the prompt's first line is its own
    for (int i = 0; i < 28; ++i) thirtyLines += "\r\nline";
    const std::vector<Case> cases = {
        {"trailing line break", G("版本号:1.0.28\r\n"), G("修复若干问题"), MessageAnswer::No},
        {"full-width colon", G("版本号：1.0.28"), G("修复若干问题"), MessageAnswer::Yes},
        {"older release", G("版本号:1.0.27"), G("回到旧版"), MessageAnswer::No},
        {"empty version text", "", G("新版"), MessageAnswer::Yes},
        {"empty release notes", G("版本号:1.0.29"), "", MessageAnswer::Yes},
        {"notes as long as a box shows", G("版本号:1.0.29"), std::string(993, 'a'),
         MessageAnswer::No},
        {"1 MiB of notes in one line", G("版本号:1.0.29"), std::string(1 << 20, 'a'),
         MessageAnswer::No, std::string(993, 'a') + G("……")},
        {"a cut that would split a character", G("版本号:1.0.29"),
         std::string(992, 'a') + G("新版本"), MessageAnswer::No, std::string(992, 'a') + G("新……")},
        {"40000 lines of notes", G("版本号:1.0.29"), lines, MessageAnswer::Yes,
         thirtyLines + G("……")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        ReloadMainWindow();
        window->Show();
        window->版本.SetCaption(c.version);
        window->升级框.SetContent(c.notes);
        answer = c.answer;
        int opened = 0;
        bool closingWhenOpened = true;
        CheckVersion(*window, [&] {
            ++opened;
            closingWhenOpened = window->Closing();
        });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, G("发现新版本\r\n") + c.shownNotes.value_or(c.notes));
        EXPECT_EQ(messages[0].title, G("升级提示"));
        EXPECT_EQ(messages[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(messages[0].icon, MessageIcon::Question);
        EXPECT_FALSE(visibleAtPrompt) << "the main window hides before the prompt";
        EXPECT_EQ(opened, c.answer == MessageAnswer::Yes ? 1 : 0);
        if (opened) {
            EXPECT_FALSE(closingWhenOpened) << "the update window opens first";
        }
        EXPECT_TRUE(window->Closing());
    }
}

TEST_F(VersionCheck, EqualTextKeepsTheMainWindow) {
    window->Show();
    window->版本.SetCaption(G("版本号:1.0.28"));
    bool opened = false;
    CheckVersion(*window, [&] { opened = true; });
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(opened);
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(window->Closing());
}

// The real box, not the test's presenter: it must come up at once for any notes the read can
// return (8 MiB at most), since the main window is already hidden behind it.
TEST_F(VersionCheck, TheRealPromptComesUpAtOnceForAnyNotes) {
    struct Case {
        const char* name;
        std::string notes;
    };
    std::string lines;
    while (lines.size() < (8u << 20)) lines += G("修复若干问题\r\n");
    const std::vector<Case> cases = {
        {"1 MiB in one line", std::string(1 << 20, 'a')},
        {"8 MiB of lines", lines},
    };
    SetMessageBoxPresenter(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadMainWindow();
        window->Show();
        window->版本.SetCaption(G("版本号:1.0.29"));
        window->升级框.SetContent(c.notes);
        QElapsedTimer clock;
        qint64 shownAfter = -1;
        QString shownText;
        QTimer responder;
        QObject::connect(&responder, &QTimer::timeout, &responder, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            shownAfter = clock.elapsed();
            shownText = box->text();
            box->button(QMessageBox::No)->click();
        });
        responder.start(20);
        clock.start();
        CheckVersion(*window, nullptr);
        responder.stop();
        EXPECT_GE(shownAfter, 0);
        EXPECT_LT(shownAfter, 10'000);
        EXPECT_TRUE(shownText.startsWith(QStringLiteral("发现新版本\r\n")));
        EXPECT_TRUE(shownText.endsWith(QStringLiteral("……")));
        EXPECT_TRUE(window->Closing());
    }
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

// The whole road from the first activation: the configuration server names another release.
class VersionRoad : public VersionCheck {
protected:
    void SetUp() override {
        server.Set("/cvp/xpjk.txt", {"http://parse.example/ck/?url="});
        server.Set("/cvp/fuwuqi.txt", {G("开启")});
        server.Set("/cvp/bbh.txt", {G("版本号:1.0.29")});
        server.Set("/cvp/sj.txt", {G("新功能")});
        setenv("KEFAN_CONFIG_SERVER_HOST", server.Host().c_str(), 1);
        runRemoteConfiguration = true;
        VersionCheck::SetUp();
        window->Widget()->installEventFilter(&shows);
        SetMessageBoxPresenter([this](const MessageBoxRequest& request) {
            messages.push_back(request);
            showsAtPrompt = shows.shows;
            return answer;
        });
    }
    void TearDown() override {
        unsetenv("KEFAN_UPDATE_SERVER_HOST");
        unsetenv("KEFAN_UPDATE_SERVER_PORT");
        VersionCheck::TearDown();
    }

    ConfigServer server;
    ShowCounter shows;
    int showsAtPrompt = -1;
};

TEST_F(VersionRoad, NoEndsTheProgramWithoutTheMainWindowComingBack) {
    answer = MessageAnswer::No;
    EXPECT_EQ(Program::Instance().Run(), 0);
    EXPECT_EQ(cleanups, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(showsAtPrompt, 1) << "shown once by the first configuration write";
    EXPECT_EQ(shows.shows, 1);
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
}

TEST_F(VersionRoad, YesLeavesTheUpdateWindowAsTheOnlyWindow) {
    // Nobody listens on the update port, so the window stops at its failure message and writes
    // nothing into the test's own folder.
    const std::string host = ClosedPortHost();
    setenv("KEFAN_UPDATE_SERVER_HOST", "127.0.0.1", 1);
    setenv("KEFAN_UPDATE_SERVER_PORT", host.substr(host.find(':') + 1).c_str(), 1);
    answer = MessageAnswer::Yes;
    const auto updaterWidget = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() &&
                widget->size() == QSize(design::kUpdaterWidth, design::kUpdaterHeight)) {
                return widget;
            }
        }
        return static_cast<QWidget*>(nullptr);
    };
    WaitFor([&] { return !messages.empty() && Program::Instance().WindowCount() == 1; }, 5000);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(Program::Instance().WindowCount(), 1u) << "the main window is gone";
    EXPECT_EQ(cleanups, 0) << "the program runs on in the update window";
    EXPECT_EQ(shows.shows, 1);
    QWidget* updater = updaterWidget();
    ASSERT_NE(updater, nullptr);
    auto* reason = updater->findChild<QLabel*>(QStringLiteral("提示标签"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(FromQString(reason->text()), DownloadFailedText());
    QWidget* close = updater->findChild<QWidget*>(QStringLiteral("关闭"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(Program::Instance().Run(), 0);
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    EXPECT_EQ(cleanups, 1);
}

}  // namespace
