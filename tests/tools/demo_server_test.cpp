// The demo server: what each path answers, the like count across restarts, no way out of its
// folders, and the program running against it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "../support/mainwindow_fixture.h"
#include "../support/memory.h"
#include "../support/wait.h"
#include "demoserver.h"
#include "platform/net/httpread.h"
#include "remote/remoteconfig.h"
#include "system/files.h"
#include "system/gbk.h"
#include "system/signature.h"
#include "system/ziparchive.h"

using namespace kefan;

namespace {

class DemoServerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Start();
    }
    void Start(const std::function<void(DemoServer::Options&)>& adjust = nullptr) {
        DemoServer::Options options{QStringLiteral(KEFAN_DEMO_SAMPLE),
                                    QString::fromStdString(data.Path().string()),
                                    QString::fromStdString(update.Path().string()), 0};
        if (adjust) adjust(options);
        server = std::make_unique<DemoServer>(options);
        server->SetRequestObserver([this](const std::string& path) { seen.insert(path); });
        port = server->Listen();
        ASSERT_NE(port, 0) << server->Error().toStdString();
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string Get(const std::string& path) { return HttpRead("http://" + Host() + path); }

    // The status line of a request sent as raw bytes, so that nothing cleans the path first.
    std::string RawStatus(const std::string& target) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000)) return "no connection";
        socket.write(QByteArray::fromStdString("GET " + target + " HTTP/1.1\r\nHost: " + Host() +
                                               "\r\nConnection: close\r\n\r\n"));
        QByteArray answer;
        WaitFor(
            [&] {
                answer += socket.readAll();
                return answer.contains("\r\n");
            },
            5000);
        return answer.left(answer.indexOf("\r\n")).toStdString();
    }

    TempDir data;
    TempDir update;
    std::unique_ptr<DemoServer> server;
    quint16 port = 0;
    std::set<std::string> seen;
};

TEST_F(DemoServerTest, ServesTheConfigurationInGbk) {
    EXPECT_EQ(Get("/cvp/xpjk.txt"), "http://" + Host() + "/ck/?url=");
    EXPECT_EQ(Get("/cvp/fuwuqi.txt"), G("开启"));
    EXPECT_EQ(Get("/cvp/bbh.txt"), G("版本号:1.0.28"));
    const std::string notice = Get("/cvp/gg.txt");
    EXPECT_GT(notice.size(), 20u);
    EXPECT_EQ(notice.back() == '\n', false);
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(notice)), notice);  // real GBK text, no replacement
    EXPECT_EQ(GbkToUtf8(notice).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST_F(DemoServerTest, LikeCountGrowsAndSurvivesARestart) {
    const std::string first = TextBetween(Get("/cvp/zan.php"), G("【"), G("】"));
    const std::string second = TextBetween(Get("/cvp/zan.php"), G("【"), G("】"));
    EXPECT_EQ(first, "1");
    EXPECT_EQ(second, "2");
    server.reset();
    Start();
    EXPECT_EQ(TextBetween(Get("/cvp/zan.php"), G("【"), G("】")), "3");
}

TEST_F(DemoServerTest, PagesForEveryPane) {
    struct Case {
        std::string path;
        std::string contains;
    };
    const std::vector<Case> cases = {
        {"/ck/?url=magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=A%20B",
         "0123456789abcdef0123456789abcdef01234567"},
        {"/ck/?url=magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=A%20B", "A B"},
        {"/ck/?url=ed2k://|file|film.avi|734003200|abc|/", "film.avi"},
        {"/ck/?url=ed2k://|file|film.avi|734003200|abc|/", "700.0 MB"},
        {"/ck/?url=http://127.0.0.1/v.mp4", "<video"},
        {"/ck/?url=<script>alert(1)</script>", "&lt;script&gt;"},
        {"/client?v=kefan&c=000000000000", "/go?to=http://" + Host() + "/torrent/"},
        {"/client", "onkeyup"},
        {"/", "magnet:?xt=urn:btih:"},
        {"/images/img/100/", "grid"},
        {"/tongjirenshu.asp", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_NE(Get(c.path).find(c.contains), std::string::npos);
    }
    EXPECT_EQ(Get("/ck/?url=<script>alert(1)</script>").find("<script>alert"), std::string::npos);
}

TEST_F(DemoServerTest, NothingOutsideItsFolders) {
    struct Case {
        std::string target;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"/cvp/../../../etc/passwd", "HTTP/1.1 400 Bad Request"},
        {"/cvp/%2e%2e/%2e%2e/etc/passwd", "HTTP/1.1 400 Bad Request"},
        {"/cvp/..%5c..%5cetc", "HTTP/1.1 400 Bad Request"},
        {"/cvp/missing.txt", "HTTP/1.1 404 Not Found"},
        {"/cvp/", "HTTP/1.1 404 Not Found"},
        {"/etc/passwd", "HTTP/1.1 404 Not Found"},
        {"/kefan.zip", "HTTP/1.1 404 Not Found"},
        {"/cvp/fuwuqi.txt", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(RawStatus(c.target), c.status);
    }
    // A link in the data folder pointing outside is not followed.
    std::filesystem::create_symlink("/etc/passwd", update.Path() / "kefan.zip.minisig");
    EXPECT_EQ(RawStatus("/kefan.zip.minisig"), "HTTP/1.1 404 Not Found");
    std::ofstream(update.Path() / "kefan.zip", std::ios::binary) << "PK package";
    EXPECT_EQ(Get("/kefan.zip"), "PK package");
}

// A raw connection to the server; the test reads what comes back.
struct Client {
    explicit Client(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }
    // Everything until the server closes or the time is up.
    std::string Answer(int ms) {
        WaitFor(
            [&] {
                answer += socket.readAll().toStdString();
                return Closed();
            },
            ms);
        answer += socket.readAll().toStdString();
        return answer;
    }
    bool Closed() const { return socket.state() != QAbstractSocket::ConnectedState; }
    QTcpSocket socket;
    std::string answer;
};

std::string Request(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Connection: close\r\n\r\n";
}

// No client can hold the server: a request head has a size limit and a deadline, an idle
// connection an end, and connections over the limit are refused at once.
TEST_F(DemoServerTest, ClientsCannotHoldIt) {
    server.reset();
    Start([](DemoServer::Options& options) {
        options.idleTimeoutMs = 500;
        options.headTimeoutMs = 2000;
        options.maxHeadBytes = 4096;
        options.maxConnections = 4;
    });
    struct Case {
        const char* name;
        std::string sent;
        std::string status;
        int dripMs = 0;  // sent a byte at a time, this far apart: well inside the idle limit
    };
    const std::string path = "/cvp/fuwuqi.txt?";
    const std::string fill = std::string(4096 - Request(path).size(), 'a');
    const std::vector<Case> cases = {
        {"a head of exactly the limit", Request(path + fill), "HTTP/1.1 200 OK"},
        {"a request line one byte over", Request(path + fill + "a"), "HTTP/1.1 431"},
        {"a header one byte over", Request(path, "X-Fill: " + fill.substr(10) + "a\r\n"),
         "HTTP/1.1 431"},
        {"a head that never ends", "GET /" + std::string(64 << 10, 'a'), "HTTP/1.1 431"},
        {"nothing at all", "", ""},
        // Finished, it would take 7 s: past the deadline the idle limit would never reach.
        {"a head dripped in", Request(path), "HTTP/1.1 408", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        QElapsedTimer clock;
        clock.start();
        if (c.dripMs == 0) client.socket.write(QByteArray::fromStdString(c.sent));
        for (std::size_t i = 0; c.dripMs > 0 && i < c.sent.size() && !client.Closed(); ++i) {
            client.socket.write(&c.sent[i], 1);
            client.answer += client.socket.readAll().toStdString();
            RunEventsFor(c.dripMs);  // the client's slowness is what is tried here
        }
        const std::string answer = client.Answer(10'000);
        EXPECT_EQ(answer.substr(0, c.status.size()), c.status);
        EXPECT_TRUE(client.Closed());
        EXPECT_LT(clock.elapsed(), 5000) << "closed without the client's help";
    }

    // Four connections doing nothing; a fifth is refused at once rather than left waiting.
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(WaitFor([&] { return server->OpenConnections() == 4; }, 5000))
        << server->OpenConnections();
    Client refused(port);
    refused.socket.write(QByteArray::fromStdString(Request("/cvp/fuwuqi.txt")));
    const std::string answer = refused.Answer(2000);
    EXPECT_TRUE(refused.Closed());
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
    // The idle ones go after the time-out, and the server answers again.
    EXPECT_TRUE(WaitFor(
        [&] {
            return std::all_of(idle.begin(), idle.end(), [](const auto& c) { return c->Closed(); });
        },
        5000));
    EXPECT_EQ(Get("/cvp/fuwuqi.txt"), G("开启"));

    // The deadline is a head's, not the connection's: a kept connection asking again within
    // the idle limit is answered for as long as it goes on.
    {
        Client kept(port);
        QElapsedTimer clock;
        clock.start();
        int asked = 0, answered = 0;
        qint64 lastAnsweredMs = 0;
        while (clock.elapsed() < 3000 && !kept.Closed()) {
            kept.answer.clear();
            kept.socket.write(QByteArray::fromStdString(
                "GET /cvp/fuwuqi.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            ++asked;
            WaitFor([&] {
                kept.answer += kept.socket.readAll().toStdString();
                return kept.answer.ends_with(G("开启")) || kept.Closed();
            });
            if (kept.answer.starts_with("HTTP/1.1 200 OK")) {
                ++answered;
                lastAnsweredMs = clock.elapsed();
            }
            RunEventsFor(100);  // a client asking now and then for longer than a head may take
        }
        EXPECT_EQ(answered, asked);
        EXPECT_GT(lastAnsweredMs, 2000) << "answered past the head deadline";
    }
}

// An endless request line costs the server no more than its head limit, whatever it is sent.
TEST_F(DemoServerTest, AnEndlessRequestLineCostsLittle) {
    PeakMemory peak;
    std::atomic<std::int64_t> sent{0};
    std::atomic<bool> stopped{false};
    std::thread sender([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        const timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        const std::string block = "GET /" + std::string(1 << 20, 'a');
        while (sent < (std::int64_t{256} << 20)) {
            const ssize_t n = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
        ::close(fd);
        stopped = true;
    });
    EXPECT_TRUE(WaitFor([&] { return sender.joinable() && sent > 0; }, 5000));
    // Until the server closes the connection, or has taken nothing for the send time-out.
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }, 30000));
    sender.join();
    EXPECT_LT(sent, std::int64_t{64} << 20) << "the server stopped taking";
    EXPECT_LT(peak.GrowthBytes(), 32 << 20);
    EXPECT_EQ(Get("/cvp/fuwuqi.txt"), G("开启"));
}

TEST_F(DemoServerTest, TheProgramRunsAgainstIt) {
    setenv("KEFAN_CONFIG_SERVER_HOST", Host().c_str(), 1);
    LoadRemoteConfiguration(*window, nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window->Visible());
    EXPECT_FALSE(window->Closing());
    EXPECT_EQ(window->接口框.Content(), "http://" + Host() + "/ck/?url=");
}

TEST_F(DemoServerTest, TheProgramProcessStaysUpAgainstIt) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"KEFAN_CONFIG_SERVER_HOST", "KEFAN_MAKER_WEB_HOST", "KEFAN_PORTAL_HOST",
          "KEFAN_BT_SEARCH_HOST", "KEFAN_PARSING_SERVICE_HOST"}) {
        environment.insert(QString::fromLatin1(name), QString::fromStdString(Host()));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Its own lock-file folder: this test process holds the one of the fixture.
    TempDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QString::fromStdString(runtime.Path().string()));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KEFAN_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    WaitFor(
        [&] {
            return (seen.count("/cvp/sj.txt") && seen.count("/tongjirenshu.asp")) ||
                   program.state() != QProcess::Running;
        },
        60000);
    EXPECT_TRUE(seen.count("/cvp/sj.txt"));
    EXPECT_TRUE(seen.count("/tongjirenshu.asp"));  // the hidden counter pane loaded
    // Switch on and the same version: the program keeps running. Nothing tells that it will not
    // end; an end would follow the last read within moments, and the grace bounds the wait.
    RunEventsFor(1500);
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(10000);
}

// The sample update offers a version in its configuration and is signed for exactly that one,
// the way the README tells a maker to sign a release.
TEST(DemoSampleUpdate, IsSignedForTheVersionItOffers) {
    TempDir folder;
    const auto at = [&](const char* name) { return (folder.Path() / name).string(); };
    const std::string command = std::string("KEFAN_BIN='") + KEFAN_PATH + "' '" +
                                KEFAN_MAKE_SAMPLE_UPDATE + "' '" + folder.Path().string() +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string offered, signature, key;
    ASSERT_TRUE(ReadWholeFile(at("cvp/bbh.txt"), offered));
    ASSERT_TRUE(ReadWholeFile(at("kefan.zip.minisig"), signature));
    ASSERT_TRUE(ReadWholeFile(at("demo.pub"), key));
    EXPECT_EQ(offered, Utf8ToGbk("版本号:1.0.29"));
    EXPECT_EQ(VerifyMinisign(at("kefan.zip"), signature, key, GbkToUtf8(offered)),
              SignatureCheck::Valid);
    EXPECT_EQ(VerifyMinisign(at("kefan.zip"), signature, key, "版本号:1.0.28"),
              SignatureCheck::WrongVersion);
    const std::filesystem::path out = folder.Path() / "unpacked";
    std::filesystem::create_directories(out);
    EXPECT_EQ(ExtractZip(at("kefan.zip"), out.string(), 1LL << 30), ZipResult::Done);
    EXPECT_EQ(std::filesystem::file_size(out / "kefan"), std::filesystem::file_size(KEFAN_PATH));
}

}  // namespace
