// The BitTorrent search pane with the real engine: hovering its magnet links pops up the play
// balloon, whose click plays the last hovered link exactly as the site wrote it.

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "../support/engine_fixture.h"
#include "../support/wait.h"
#include "platform/web/browserpane.h"

using namespace kefan;

namespace {

const std::string kFirst =
    "magnet:?xt=urn:btih:1111111111111111111111111111111111111111&dn=first%20film&tr=udp://"
    "t.test:80";
const std::string kSecond = "magnet:?xt=urn:btih:2222222222222222222222222222222222222222";
const std::string kCapital = "Magnet:?xt=urn:btih:3333333333333333333333333333333333333333";

std::string Link(const std::string& href, const char* target) {
    return "<a " + std::string(target) + " style=\"display:block;height:60px\" href=\"" + href +
           "\">link</a>";
}

// A parsing service that answers each request after a pause, with a page the cache may keep for
// an hour; counts the requests for its player pages.
class SlowService {
public:
    explicit SlowService(int pauseMs) : m_pauseMs(pauseMs) {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) Serve(socket);
        });
    }
    std::string Prefix() const {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/ck/?url=";
    }
    int PlayerRequests() const { return m_playerRequests; }

private:
    void Serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            // One answer per whole request head; a connection may carry several in turn.
            for (qsizetype end; (end = received->indexOf("\r\n\r\n")) >= 0;) {
                if (received->startsWith("GET /ck/")) ++m_playerRequests;
                received->remove(0, end + 4);
                QTimer::singleShot(m_pauseMs, socket, [socket] {
                    const QByteArray body = "<html><body>player page</body></html>";
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                        "Cache-Control: max-age=3600\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
    }

    QTcpServer m_server;
    int m_pauseMs;
    int m_playerRequests = 0;
};

class SearchPaneE2e : public EngineWindowTest {
protected:
    void SetUp() override {
        server.Page("/", Link(kFirst, "") + Link(kSecond, "") + Link(kCapital, "") +
                             Link("http://other.test/page", "target=\"_blank\""));
        EngineWindowTest::SetUp();
        window->接口框.SetContent(window->接口框.Content());  // shows the window
        window->高级选择夹1.SetCurrentPage(4);
    }
    bool Hover(const QPoint& at, const std::string& expected) {
        return HoverUntil(window->梵搜框, at,
                          [&] { return window->编辑框2.Content() == expected; });
    }
};

TEST_F(SearchPaneE2e, HoveredMagnetPlaysFromTheBalloon) {
    const QPoint first(100, 30), second(100, 90), capital(100, 150), other(100, 210),
        none(100, 400);
    ASSERT_TRUE(Hover(first, kFirst));
    EXPECT_TRUE(window->提示框.TipVisible());
    EXPECT_EQ(window->编辑框3.Content(), kFirst);

    // The engine writes every scheme in lower case, so a link written "Magnet:" reaches the
    // status text as a magnet link; only a text that is not a link keeps its capital.
    window->提示框.HideTip();
    ASSERT_TRUE(Hover(none, ""));
    EXPECT_FALSE(window->提示框.TipVisible());
    ASSERT_TRUE(Hover(capital, "m" + kCapital.substr(1)));
    EXPECT_TRUE(window->提示框.TipVisible());

    ASSERT_TRUE(Hover(second, kSecond));
    ASSERT_TRUE(window->提示框.TipVisible());
    QWidget* tip = window->提示框.TipWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    QTest::mouseClick(tip, Qt::LeftButton, {}, tip->rect().center());
    const std::string prefix = "http://" + server.Host() + "/ck/?url=";
    EXPECT_TRUE(WaitFor([&] { return window->超文本浏览框2.Address() == prefix + kSecond; }))
        << window->超文本浏览框2.Address();
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);

    // A link that asks for a new window does nothing at all. The pane's own answer is watched,
    // so the checks run once the request has come and gone.
    window->高级选择夹1.SetCurrentPage(4);
    const int before = static_cast<int>(QApplication::topLevelWidgets().size());
    auto requests = std::make_shared<int>(0);
    const std::function<bool()> answer = window->梵搜框.onNewWindowRequested;
    ASSERT_TRUE(answer);
    window->梵搜框.onNewWindowRequested = [requests, answer] {
        ++*requests;
        return answer();
    };
    ASSERT_TRUE(Hover(other, "http://other.test/page"));
    QTest::mouseClick(window->梵搜框.Widget()->focusProxy(), Qt::LeftButton, {}, other);
    ASSERT_TRUE(WaitFor([&] { return *requests > 0; }));
    EXPECT_EQ(*requests, 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before);
    EXPECT_EQ(window->梵搜框.Address(), "http://" + server.Host() + "/");
}

// Playing the hovered link clears the browser's cache first, so the player page is asked of the
// service again although the cache could give it. The service is slow: the clearing is over
// long before its answer comes, and the page loads all the same.
TEST_F(SearchPaneE2e, APlayedMagnetIsAskedOfTheServiceAgainAndItsPageLoads) {
    SlowService service(300);
    window->接口框.SetContent(service.Prefix());
    BrowserPane& player = window->超文本浏览框2;
    QWebEnginePage* page = static_cast<QWebEngineView*>(player.Widget())->page();
    int playerPages = 0;
    int blankPages = 0;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) {
        if (ok && page->url().toString().startsWith(QString::fromStdString(service.Prefix()))) {
            ++playerPages;
        }
        blankPages += ok && page->url() == QUrl(QStringLiteral("about:blank"));
    });

    // Without a clearing, the second visit comes from the cache.
    player.SetAddress(service.Prefix() + kFirst);
    ASSERT_TRUE(WaitFor([&] { return playerPages == 1; }));
    player.SetAddress("about:blank");
    ASSERT_TRUE(WaitFor([&] { return blankPages == 1; }));
    player.SetAddress(service.Prefix() + kFirst);
    ASSERT_TRUE(WaitFor([&] { return playerPages == 2; }));
    ASSERT_EQ(service.PlayerRequests(), 1);

    ASSERT_TRUE(Hover(QPoint(100, 30), kFirst));
    QWidget* tip = window->提示框.TipWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip));
    QTest::mouseClick(tip, Qt::LeftButton, {}, tip->rect().center());
    EXPECT_TRUE(WaitFor([&] { return playerPages == 3; })) << "the player page never loaded";
    EXPECT_EQ(service.PlayerRequests(), 2);
    EXPECT_EQ(player.Address(), service.Prefix() + kFirst);
}

}  // namespace
