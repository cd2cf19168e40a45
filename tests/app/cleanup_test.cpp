// The clean-up routine runs exactly once on every road out of the program.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>

#include "../support/mainwindow_fixture.h"
#include "system/files.h"

using namespace kefan;

namespace {

// Starts from a fresh program whose clean-up is counted, with its own lock-file folder.
class CleanupRoads : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        state.torrentInfo = std::make_unique<TorrentFileInfo>();
        state.likeResponseText = "x";
        Program::Instance().RegisterCleanup([this] {
            ++cleanups;
            ReleaseProgramState(state);
        });
    }
    void TearDown() override { Program::Instance().ResetForTests(); }
    // The main window without its configuration step, which these roads do not need.
    MainWindow& Load() {
        MainWindow& window = LoadMainWindow(state);
        window.onFirstActivation = nullptr;
        return window;
    }

    ProgramState state;
    int cleanups = 0;

private:
    TempDir m_runtime;
};

}  // namespace

TEST_F(CleanupRoads, SecondInstanceEndsInTheCreationHandler) {
    // Another instance holds the lock.
    const std::string path = InstanceLockPath();
    ASSERT_TRUE(WriteWholeFile(path, std::string(1, '\0')));
    const int holder = ::open(path.c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    MainWindow& window = Load();
    EXPECT_TRUE(Program::Instance().Ending());
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(Program::Instance().Run(), 0);
    EXPECT_EQ(cleanups, 1);
    EXPECT_FALSE(state.torrentInfo) << "released through the clean-up routine";
    EXPECT_EQ(state.likeResponseText, "");
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    ::close(holder);
}

TEST_F(CleanupRoads, LastWindowClosed) {
    MainWindow& window = Load();
    EXPECT_FALSE(Program::Instance().Ending());
    EXPECT_NE(state.lockFile, 0);
    QTimer::singleShot(0, [&window] { window.Close(); });
    EXPECT_EQ(Program::Instance().Run(), 0);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    ::close(state.lockFile);
}

TEST_F(CleanupRoads, EndedFromAHandlerWhileRunning) {
    MainWindow& window = Load();
    int handlersAfterEnd = 0;
    window.播放.onClicked = [&] {
        Program::Instance().EndNow(3);
        // Closing as well must not run the clean-up a second time.
        window.Close();
    };
    window.地址框.onContentChanged = [&] { ++handlersAfterEnd; };
    QTimer::singleShot(0, [&window] {
        window.播放.onClicked();
        window.地址框.SetContent("x");  // ignored: the program is ending
    });
    EXPECT_EQ(Program::Instance().Run(), 3);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(handlersAfterEnd, 0);
    ::close(state.lockFile);
}

TEST_F(CleanupRoads, CloseButtonEndsAtOnceWithZero) {
    MainWindow& window = Load();
    int handlersAfterEnd = 0;
    QTimer::singleShot(0, [&] {
        window.Show();
        QTest::mouseClick(window.关闭.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_TRUE(Program::Instance().Ending());
        window.地址框.onContentChanged = [&] { ++handlersAfterEnd; };
        window.地址框.SetContent("x");  // ignored: the program is ending
    });
    EXPECT_EQ(Program::Instance().Run(), 0);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(handlersAfterEnd, 0);
    EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    ::close(state.lockFile);
}
