// A close while the configuration is read, through a real window manager: on X11 the window
// manager's close and the pointer are both input, which the reads' wait must still let reach
// the close. Runs only on an X display with a window manager and xdotool (scripts/check-drag
// sets that up); skipped everywhere else.

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "../support/mainwindow_fixture.h"
#include "../support/x11.h"
#include "platform/net/httpread.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

// Answers the first file and holds every later request open, unanswered.
class StallingServer {
public:
    StallingServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->peek(4096).contains("\r\n\r\n")) return;
                    if (socket->readAll().startsWith("GET /cvp/xpjk.txt ")) {
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n"
                            "http://");
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

class ReadsUnderWindowManager : public MainWindowTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        // The close button clears the browser's cache: this one's.
        setenv("XDG_CACHE_HOME", m_cache.Path().c_str(), 1);
        setenv("KEFAN_CONFIG_SERVER_HOST", server.Host().c_str(), 1);
        m_limits = CurrentHttpReadLimits();
        HttpReadLimits limits;
        limits.sharedBudgetMs = 20'000;
        SetHttpReadLimitsForTests(limits);
        runRemoteConfiguration = true;
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        SetHttpReadLimitsForTests(m_limits);
        MainWindowTest::TearDown();
    }

    StallingServer server;

private:
    TempDir m_cache;
    HttpReadLimits m_limits;
};

}  // namespace

// Half a second into the second read the user clicks 关闭, or asks the window manager to close
// the window: the program ends long before the reads' 20 s, with nothing said.
TEST_F(ReadsUnderWindowManager, ACloseEndsTheReadsAndTheProgram) {
    struct Case {
        const char* name;
        QStringList (*steps)(const MainWindow& window);
    };
    const std::vector<Case> cases = {
        {"a click on 关闭",
         [](const MainWindow& w) {
             const QPoint at = w.关闭.Widget()->mapTo(w.Widget(), w.关闭.Widget()->rect().center());
             return QStringList{QStringLiteral("mousemove"),
                                QStringLiteral("--window"),
                                QString::number(w.Widget()->winId()),
                                QString::number(at.x()),
                                QString::number(at.y()),
                                QStringLiteral("click"),
                                QStringLiteral("1")};
         }},
        {"Alt+F4 to the window manager",
         [](const MainWindow& w) {
             return QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                QString::number(w.Widget()->winId()), QStringLiteral("key"),
                                QStringLiteral("alt+F4")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        ReloadMainWindow();
        MainWindow* const shown = window;
        QElapsedTimer clock;
        qint64 askedAtMs = -1;
        // The first file shows the window; the second is being read when the user acts.
        shown->接口框.onContentChanged = [&] {
            ShowMainWindow(*shown);
            QTimer::singleShot(500, shown->Widget(), [&] {
                clock.start();
                askedAtMs = 0;
                QProcess::startDetached(QStringLiteral("xdotool"), c.steps(*shown));
            });
        };
        EXPECT_EQ(Program::Instance().Run(), 0);
        ASSERT_EQ(askedAtMs, 0) << "the window was shown and the close asked for";
        // xdotool and the window manager take their time too; the reads alone would take 20 s.
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(messages.empty()) << "nothing is said";
        EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    }
}
