// A play request with the real browser engine: the player pane asks the loopback server for
// exactly the interface prefix followed by the link.

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>

#include "../support/mainwindow_fixture.h"
#include "../support/wait.h"
#include "platform/browserpane.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

// Serves a tiny page for the player path and the counter page, and records what was asked for:
// path and query as they arrived.
class LoopbackServer {
public:
    LoopbackServer() {
        const auto record = [this](const QHttpServerRequest& request) {
            m_targets.push_back(request.url()
                                    .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                    .toStdString());
            return QStringLiteral("<html><body>page</body></html>");
        };
        m_server.route(QStringLiteral("/ck/"), record);
        m_server.route(QStringLiteral("/tongjirenshu.asp"), record);
        m_port = m_server.listen(QHostAddress::LocalHost);
    }
    int Port() const { return m_port; }
    std::string All() const {
        std::string all;
        for (const auto& t : m_targets) all += t + "\n";
        return all;
    }
    bool Saw(const std::string& target) const {
        return std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end();
    }

private:
    QHttpServer m_server;
    std::vector<std::string> m_targets;
    int m_port = 0;
};

class PlayerPane : public MainWindowTest {
protected:
    void SetUp() override {
        // Every pane of the window talks to the loopback server only.
        const std::string host = "127.0.0.1:" + std::to_string(server.Port());
        for (const char* setting : {"KEFAN_PARSING_SERVICE_HOST", "KEFAN_PORTAL_HOST",
                                    "KEFAN_BT_SEARCH_HOST", "KEFAN_MAKER_WEB_HOST"}) {
            setenv(setting, host.c_str(), 1);
        }
        BrowserPane::UseStandIns(false);
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        BrowserPane::UseStandIns(true);
    }
    LoopbackServer server;
};

}  // namespace

TEST_F(PlayerPane, RequestsThePrefixFollowedByTheLink) {
    ASSERT_FALSE(window->超文本浏览框2.IsStandIn());
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server.Port()) + "/ck/?url=";
    EXPECT_EQ(window->接口框.Content(), prefix);
    window->接口框.SetContent(prefix);

    EXPECT_TRUE(WaitFor([&] { return server.Saw("/tongjirenshu.asp"); }))
        << "the counter pane loads its page at start";

    struct Case {
        std::string link;
        std::string target;  // what reaches the server
    };
    const Case cases[] = {
        {"http://v.test/a.mp4?x=1&y=2", "/ck/?url=http://v.test/a.mp4?x=1&y=2"},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567",
         "/ck/?url=magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
        {"ed2k://|file|a.avi|1|0|/", "/ck/?url=ed2k://%7Cfile%7Ca.avi%7C1%7C0%7C/"},
        // The fragment stays in the page's address; browsers never send it.
        {"http://v.test/b.mp4#t=30", "/ck/?url=http://v.test/b.mp4"},
    };
    for (const Case& c : cases) {
        window->地址框.SetContent(c.link);
        PlayRequest(*window);
        EXPECT_EQ(window->超文本浏览框2.Address(), prefix + c.link);
        EXPECT_TRUE(WaitFor([&] { return server.Saw(c.target); })) << c.link << "\n" << server.All();
    }
}
