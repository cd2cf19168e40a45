// The whole update against a loopback update server that speaks raw TCP, so the test decides
// how the answer is cut into pieces and when the connection ends: a package signed with a key
// the test generates is installed into a temporary program folder and its new "kefan" starts;
// every tampered or broken case leaves the folder as it was. Last, this build's own program is
// the new release, and runs.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "../support/minisign.h"
#include "../support/process.h"
#include "../support/rights.h"
#include "../support/tempfile.h"
#include "../support/wait.h"
#include "../support/zipbuilder.h"
#include "app/startup.h"
#include "app/updaterstart.h"
#include "demoserver.h"
#include "platform/core/program.h"
#include "platform/instance/handover.h"
#include "system/files.h"
#include "system/gbk.h"
#include "torrent/torrentfileinfo.h"
#include "update/updater.h"

using namespace kefan;
namespace fs = std::filesystem;

namespace {

// Answers "GET <path>" with the bytes of its answer, written in the given pieces with a short
// pause between them, then closes the connection or falls silent.
class RawUpdateServer {
public:
    struct Answer {
        std::vector<std::string> pieces;
        bool close = true;
    };

    RawUpdateServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) Serve(socket);
        });
    }
    int Port() const { return m_server.serverPort(); }
    void Set(const std::string& path, Answer answer) { m_answers[path] = std::move(answer); }

    std::vector<std::string> requests;

private:
    void Serve(QTcpSocket* socket) {
        auto received = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll().toStdString();
            if (received->find("\r\n\r\n") == std::string::npos) return;
            requests.push_back(*received);
            const std::size_t start = received->find(' ') + 1;
            const std::string path = received->substr(start, received->find(' ', start) - start);
            const auto found = m_answers.find(path);
            Send(socket, found == m_answers.end() ? NotFound() : found->second, 0);
        });
    }
    void Send(QTcpSocket* socket, const Answer& answer, std::size_t piece) {
        if (piece == answer.pieces.size()) {
            if (answer.close) socket->disconnectFromHost();
            return;
        }
        socket->write(answer.pieces[piece].data(),
                      static_cast<qint64>(answer.pieces[piece].size()));
        socket->flush();
        QTimer::singleShot(15, socket,
                           [this, socket, answer, piece] { Send(socket, answer, piece + 1); });
    }
    static Answer NotFound();

    QTcpServer m_server;
    std::map<std::string, Answer> m_answers;
};

std::string Response(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>";

RawUpdateServer::Answer RawUpdateServer::NotFound() {
    return {{Response(kErrorPage, "404 Not Found")}};
}

RawUpdateServer::Answer Whole(const std::string& body) { return {{Response(body)}}; }

// The version the server offers, as 版本 holds it (GBK); the test key signs it in UTF-8.
std::string Offered() { return Utf8ToGbk(TestSigner::kVersion); }

// The same body in the other forms HTTP/1.1 frames a response in.
RawUpdateServer::Answer UntilClose(const std::string& body) {
    return {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body.substr(0, body.size() / 2),
             body.substr(body.size() / 2)}};
}
RawUpdateServer::Answer Chunked(const std::string& body) {
    std::string framed;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += 1000) {
        const std::string chunk = body.substr(at, 1000);
        std::snprintf(size, sizeof size, "%zX", chunk.size());
        framed += size + std::string(";x=1\r\n") + chunk + "\r\n";
    }
    framed += "0\r\n\r\n";
    // Cut anywhere, also inside size lines and CR LF pairs; the server keeps the connection.
    std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\ntransfer-encoding:  chunked\r\n\r\n"};
    for (std::size_t at = 0; at < framed.size(); at += 20'011)
        pieces.push_back(framed.substr(at, 20'011));
    return {pieces, false};
}
RawUpdateServer::Answer TightLength(const std::string& body) {
    return {
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:" + std::to_string(body.size()) + "\r\n\r\n" + body}};
}

// Two interim answers, then the whole answer; the pieces cut the blank lines and the status line.
RawUpdateServer::Answer AfterInterimAnswers(const std::string& body) {
    const std::string response = Response(body);
    return {{"HTTP/1.1 100 Continue\r\n\r",
             "\nHTTP/1.1 102 Processing\r\nX-Step: 2\r\n\r\nHTTP/1.1 2", response.substr(10)}};
}

// Writes past a size in any one file fail, as they do on a full disk: the kernel's file-size
// limit for this process, with its signal ignored so that the write reports the failure.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

// Bytes that do not compress, so that a package holding them is as large as they are.
std::string Noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

std::string ReadFile(const fs::path& path) {
    std::string bytes;
    ReadWholeFile(path.string(), bytes);
    return bytes;
}

// Two links that lead to each other, the first one at name.
void PlantLinkLoop(const fs::path& dir, const std::string& name) {
    fs::create_symlink(name + "-loop", dir / name);
    fs::create_symlink(name, dir / (name + "-loop"));
}

// The new release's program: it leaves a marker in its working folder.
const std::string kNewProgram = "#!/bin/sh\necho started > started.txt\n";

std::vector<ZipEntry> Release(unsigned programMode = S_IFREG | 0755) {
    return {
        {"kefan", kNewProgram, programMode},
        {"readme.txt", "new readme"},
        {"lib/", "", S_IFDIR | 0755},
        {"lib/data.txt", "data"},
        {Utf8ToGbk("说明.txt"), "notes", S_IFREG | 0644, false},
    };
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KEFAN_UPDATE_SERVER_HOST", "127.0.0.1", 1);
        setenv("KEFAN_UPDATE_SERVER_PORT", std::to_string(server.Port()).c_str(), 1);
    }
    void TearDown() override {
        Program::Instance().ResetForTests();
        ReleaseDownloader(state.downloader);
        unsetenv("KEFAN_UPDATE_SERVER_HOST");
        unsetenv("KEFAN_UPDATE_SERVER_PORT");
    }

    // A fresh program folder as the old release left it.
    fs::path PrepareFolder(const std::string& runningName) {
        m_folder = std::make_unique<TempDir>();
        const fs::path dir = m_folder->Path() / "program";
        fs::create_directories(dir);
        EXPECT_TRUE(WriteWholeFile((dir / runningName).string(), "old program"));
        EXPECT_TRUE(WriteWholeFile((dir / "readme.txt").string(), "old readme"));
        return dir;
    }
    std::string Package(const std::vector<ZipEntry>& entries) {
        const std::string path = (m_folder->Path() / "package.zip").string();
        EXPECT_TRUE(WriteZip(path, entries));
        return ReadFile(path);
    }
    static std::set<std::string> Listing(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            names.insert(entry.path().lexically_relative(dir).string());
        }
        return names;
    }

    RawUpdateServer server;
    ProgramState state;
    TestSigner maker;

private:
    std::unique_ptr<TempDir> m_folder;
};

TEST_F(UpdateEndToEnd, SignedPackageIsInstalledAndTheNewProgramStarts) {
    // The header arrives in three pieces, the last one with the body.
    const auto inThreePieces = [](const std::string& body) {
        const std::string response = Response(body);
        return RawUpdateServer::Answer{
            {response.substr(0, 20), response.substr(20, 40), response.substr(60)}};
    };
    struct Case {
        const char* name;
        std::string running;
        bool oldFileRemains;
        unsigned programMode;
        std::function<RawUpdateServer::Answer(const std::string&)> answer;
    };
    for (const Case& c :
         std::vector<Case>{{"old executable under another name", "old kefan", false, S_IFREG | 0755,
                            inThreePieces},
                           {"running executable replaced by the update", "kefan", true,
                            S_IFREG | 0755, inThreePieces},
                           {"executable packed without the right to run", "old kefan", false,
                            S_IFREG | 0644, inThreePieces},
                           {"no length: the bodies end with the connection", "old kefan", false,
                            S_IFREG | 0755, UntilClose},
                           {"chunked bodies", "old kefan", false, S_IFREG | 0755, Chunked},
                           {"length field in capitals, without the space", "old kefan", false,
                            S_IFREG | 0755, TightLength},
                           {"interim answers before each 200", "old kefan", false, S_IFREG | 0755,
                            AfterInterimAnswers}}) {
        SCOPED_TRACE(c.name);
        Program::Instance().ResetForTests();
        server.requests.clear();
        const fs::path dir = PrepareFolder(c.running);
        std::vector<ZipEntry> release = Release(c.programMode);
        // Large enough for many blocks and chunks.
        release.push_back({"lib/noise.bin", Noise(300'000)});
        const std::string package = Package(release);
        server.Set("/kefan.zip", c.answer(package));
        server.Set("/kefan.zip.minisig", c.answer(maker.Sign(package)));
        state.lockFile = ::open((dir / "readme.txt").c_str(), O_RDONLY);

        LoadUpdaterWindow(state,
                          {dir.string(), (dir / c.running).string(), maker.PublicKey(), Offered()});
        ASSERT_TRUE(WaitFor([] { return Program::Instance().Ending(); }));
        EXPECT_EQ(Program::Instance().Run(), 0);
        EXPECT_EQ(state.lockFile, 0) << "the new program's instance guard finds the lock free";

        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "started.txt"); }))
            << "the new program runs in the program folder";
        std::set<std::string> expected = {"kefan",        "readme.txt",    "lib",
                                          "lib/data.txt", "lib/noise.bin", "说明.txt",
                                          "started.txt"};
        EXPECT_EQ(Listing(dir), expected) << "no package, signature or staging folder left";
        EXPECT_EQ(ReadFile(dir / "kefan"), kNewProgram);
        EXPECT_EQ(ReadFile(dir / "readme.txt"), "new readme");
        EXPECT_NE(fs::status(dir / "kefan").permissions() & fs::perms::owner_exec, fs::perms::none);
        ASSERT_EQ(server.requests.size(), 2u);
        const std::string tail =
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
            "Accept-Encoding: gzip, deflate\r\nUser-Agent: Mozilla/4.0(compatible; MSIE 6.0; "
            "Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)\r\nConnection: Keep-Alive\r\n\r\n";
        EXPECT_EQ(server.requests[0], "GET /kefan.zip" + tail);
        EXPECT_EQ(server.requests[1], "GET /kefan.zip.minisig" + tail);
    }
}

TEST_F(UpdateEndToEnd, NothingIsInstalledFromABrokenOrForeignPackage) {
    const TestSigner other;
    const auto signedZip = [this](std::vector<ZipEntry> entries) {
        const std::string package = Package(entries);
        server.Set("/kefan.zip", Whole(package));
        server.Set("/kefan.zip.minisig", Whole(maker.Sign(package)));
    };
    const auto withEntry = [](ZipEntry extra) {
        std::vector<ZipEntry> entries = Release();
        entries.insert(entries.begin() + 2, std::move(extra));
        return entries;
    };
    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string (*message)();
        std::string key;  // "-" for the maker's
        int stallMs = 0;
        std::int64_t minBytesPerSecond = 0;    // a shortened deadline, after 300 ms of grace
        rlim_t fileSizeLimit = RLIM_INFINITY;  // a disk that fills up
        std::function<void(const fs::path&)> plant = nullptr;  // more in the program folder
        std::string locked = "";          // a folder there that the update has no rights to
        std::set<std::string> left = {};  // what of those stays
    };
    const auto dripping = [&](const std::string& header) {
        // A byte every 15 ms: far below the floor, yet no silence long enough to stall.
        std::vector<std::string> pieces = {header};
        for (int i = 0; i < 2000; ++i) pieces.push_back("P");
        return RawUpdateServer::Answer{pieces, false};
    };
    const auto bigEntry = [](std::string data) {
        std::vector<ZipEntry> entries = Release();
        entries.push_back({"lib/big.bin", std::move(data)});
        return entries;
    };
    const std::vector<Case> cases = {
        {"tampered byte",
         [&] {
             const std::string package = Package(Release());
             std::string tampered = package;
             tampered[tampered.size() / 2] ^= 0x20;
             server.Set("/kefan.zip", Whole(tampered));
             server.Set("/kefan.zip.minisig", Whole(maker.Sign(package)));
         },
         SignatureRefusedText, "-"},
        {"signed with another key",
         [&] {
             const std::string package = Package(Release());
             server.Set("/kefan.zip", Whole(package));
             server.Set("/kefan.zip.minisig", Whole(other.Sign(package)));
         },
         SignatureRefusedText, "-"},
        {"missing signature",
         [&] {
             server.Set("/kefan.zip", Whole(Package(Release())));
             server.Set("/kefan.zip.minisig", {{Response(kErrorPage, "404 Not Found")}});
         },
         BadAnswerText, "-"},
        {"build without a key", [&] { signedZip(Release()); }, SignatureRefusedText, ""},
        {"error page stored as the package",
         [&] {
             server.Set("/kefan.zip", {{Response(kErrorPage, "404 Not Found")}});
             server.Set("/kefan.zip.minisig", Whole(maker.Sign(Package(Release()))));
         },
         BadAnswerText, "-"},
        {"parent step",
         [&] {
             signedZip(withEntry({"../evil.txt", "x"}));
         },
         InstallFailedText, "-"},
        {"parent step inside",
         [&] {
             signedZip(withEntry({"lib/../../evil.txt", "x"}));
         },
         InstallFailedText, "-"},
        {"absolute path",
         [&] {
             signedZip(withEntry({"/tmp/kefan-evil.txt", "x"}));
         },
         InstallFailedText, "-"},
        {"drive letter",
         [&] {
             signedZip(withEntry({"C:/evil.txt", "x"}));
         },
         InstallFailedText, "-"},
        {"backslash step",
         [&] {
             signedZip(withEntry({"..\\evil.txt", "x"}));
         },
         InstallFailedText, "-"},
        {"link entry",
         [&] {
             signedZip(withEntry({"lib/passwd", "/etc/passwd", S_IFLNK | 0777}));
         },
         InstallFailedText, "-"},
        {"no new executable",
         [&] {
             std::vector<ZipEntry> entries = Release();
             entries.erase(entries.begin());
             signedZip(entries);
         },
         InstallFailedText, "-"},
        {"new executable cannot start",
         [&] {
             std::vector<ZipEntry> entries = Release();
             entries[0].data = "#!/nonexistent/kefan-interpreter\n";
             signedZip(entries);
         },
         InstallFailedText, "-"},
        {"body cut short",
         [&] {
             const std::string response = Response(Package(Release()));
             server.Set("/kefan.zip", {{response.substr(0, response.size() - 100)}});
         },
         DownloadFailedText, "-"},
        {"server falls silent",
         [&] {
             const std::string response = Response(Package(Release()));
             server.Set("/kefan.zip", {{response.substr(0, response.size() - 100)}, false});
         },
         DownloadFailedText, "-", 300},
        {"length over the limit",
         [&] {
             server.Set("/kefan.zip",
                        {{"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n" +
                          std::string(100'000, 'x')},
                         false});
         },
         TooLargeText, "-"},
        {"signature over its limit",
         [&] {
             const std::string package = Package(Release());
             server.Set("/kefan.zip", Whole(package));
             server.Set("/kefan.zip.minisig",
                        Whole(maker.Sign(package) + std::string(70'000, '#')));
         },
         TooLargeText, "-"},
        {"signature growing past its limit without a length",
         [&] {
             server.Set("/kefan.zip", Whole(Package(Release())));
             server.Set("/kefan.zip.minisig", {{"HTTP/1.1 200 OK\r\n\r\n", std::string(40'000, '#'),
                                                std::string(40'000, '#')},
                                               false});
         },
         TooLargeText, "-"},
        {"negative length",
         [&] { server.Set("/kefan.zip", {{"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nPK"}}); },
         BadAnswerText, "-"},
        {"broken chunk framing",
         [&] {
             server.Set("/kefan.zip",
                        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nPKK\r\n"}});
         },
         BadAnswerText, "-"},
        {"server trickles the package",
         [&] {
             server.Set("/kefan.zip", dripping("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n"));
         },
         DownloadTooSlowText, "-", 0, 1000},
        {"server trickles the signature",
         [&] {
             server.Set("/kefan.zip", Whole(Package(Release())));
             server.Set("/kefan.zip.minisig", dripping("HTTP/1.1 200 OK\r\n\r\n"));
         },
         DownloadTooSlowText, "-", 0, 1000},
        {"signed for an earlier version",
         [&] {
             const std::string package = Package(Release());
             server.Set("/kefan.zip", Whole(package));
             server.Set("/kefan.zip.minisig",
                        Whole(maker.Sign(package, true, TestSigner::Comment("版本号:1.0.27"))));
         },
         SignatureRefusedText, "-"},
        {"signed without a version",
         [&] {
             const std::string package = Package(Release());
             server.Set("/kefan.zip", Whole(package));
             server.Set("/kefan.zip.minisig",
                        Whole(maker.Sign(package, true, "timestamp:1700000000")));
         },
         SignatureRefusedText, "-"},
        {"disk full during the download", [&] { signedZip(bigEntry(Noise(400'000))); },
         DiskWriteFailedText, "-", 0, 0, 200'000},
        {"disk full while unpacking",
         [&] {
             std::string text;
             while (text.size() < 2'000'000) text += "a line of the release's text\n";
             signedZip(bigEntry(text));
         },
         DiskWriteFailedText, "-", 0, 0, 200'000},
        // Our staging folder, or the place of the release's folder, cannot take the release.
        {"staging folder is a link loop",
         [&] { signedZip(Release()); },
         DiskWriteFailedText,
         "-",
         0,
         0,
         RLIM_INFINITY,
         [](const fs::path& dir) { PlantLinkLoop(dir, ".kefan-update"); },
         "",
         {".kefan-update", ".kefan-update-loop"}},
        // What may hold an interrupted swap's journal is never removed unread.
        {"staging folder without rights",
         [&] { signedZip(Release()); },
         DiskWriteFailedText,
         "-",
         0,
         0,
         RLIM_INFINITY,
         nullptr,
         ".kefan-update",
         {".kefan-update"}},
        {"staging folder is a file",
         [&] { signedZip(Release()); },
         DiskWriteFailedText,
         "-",
         0,
         0,
         RLIM_INFINITY,
         [](const fs::path& dir) { WriteWholeFile((dir / ".kefan-update").string(), "x"); },
         "",
         {".kefan-update"}},
        {"release folder's place is a link loop",
         [&] { signedZip(Release()); },
         InstallFailedText,
         "-",
         0,
         0,
         RLIM_INFINITY,
         [](const fs::path& dir) { PlantLinkLoop(dir, "lib"); },
         "",
         {"lib", "lib-loop"}},
        {"release folder's place without rights",
         [&] { signedZip(Release()); },
         InstallFailedText,
         "-",
         0,
         0,
         RLIM_INFINITY,
         nullptr,
         "lib",
         {"lib"}},
        {"nobody listening",
         [&] {
             QTcpServer probe;
             probe.listen(QHostAddress::LocalHost);
             setenv("KEFAN_UPDATE_SERVER_PORT", std::to_string(probe.serverPort()).c_str(), 1);
         },
         DownloadFailedText, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program::Instance().ResetForTests();
        setenv("KEFAN_UPDATE_SERVER_PORT", std::to_string(server.Port()).c_str(), 1);
        const fs::path dir = PrepareFolder("old kefan");
        c.serve();
        auto disk = c.fileSizeLimit == RLIM_INFINITY
                        ? nullptr
                        : std::make_unique<FileSizeLimit>(c.fileSizeLimit);
        if (c.plant) c.plant(dir);
        std::unique_ptr<BoundByPermissions> bound;
        if (!c.locked.empty()) {
            fs::create_directory(dir / c.locked);
            fs::permissions(dir / c.locked, fs::perms::none);
            bound = std::make_unique<BoundByPermissions>();
            ASSERT_TRUE(bound->Held());
        }

        UpdaterWindow& window =
            LoadUpdaterWindow(state, {dir.string(), (dir / "old kefan").string(),
                                      c.key == "-" ? maker.PublicKey() : c.key, Offered()});
        if (c.stallMs > 0) window.客户1.SetStallTimeout(c.stallMs);
        if (c.minBytesPerSecond > 0) window.客户1.SetMinimumRate(c.minBytesPerSecond, 300);
        ASSERT_TRUE(
            WaitFor([&] { return window.提示标签.Visible() || Program::Instance().Ending(); }));
        disk.reset();
        bound.reset();
        std::error_code gone;  // when the update removed it
        if (!c.locked.empty()) fs::permissions(dir / c.locked, fs::perms::owner_all, gone);
        EXPECT_FALSE(Program::Instance().Ending()) << "the old program keeps running";
        EXPECT_EQ(window.提示标签.Caption(), c.message());
        EXPECT_FALSE(window.进度条1.Visible());
        ASSERT_TRUE(window.关闭.Visible());

        std::set<std::string> expected = c.left;
        expected.insert({"old kefan", "readme.txt"});
        EXPECT_EQ(Listing(dir), expected)
            << "no package, signature, staging folder or new file left";
        EXPECT_EQ(ReadFile(dir / "old kefan"), "old program");
        EXPECT_EQ(ReadFile(dir / "readme.txt"), "old readme");
        EXPECT_FALSE(fs::exists(dir.parent_path() / "evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/kefan-evil.txt"));

        // The close button ends the program cleanly.
        QTest::mouseClick(window.关闭.Widget(), Qt::LeftButton);
        EXPECT_EQ(Program::Instance().Run(), 0);
        EXPECT_EQ(Program::Instance().WindowCount(), 0u);
    }
}

// An answer other than 200 ends its fetch: a refused package is not followed by a request for
// its signature, and a refused signature leaves neither file.
TEST_F(UpdateEndToEnd, OnlyA200AnswerIsTaken) {
    struct Case {
        const char* name;
        RawUpdateServer::Answer package;
        RawUpdateServer::Answer signature;
        std::size_t requests;
    };
    PrepareFolder("old kefan");
    const std::string package = Package(Release());
    const std::vector<Case> cases = {
        {"404 for the package",
         {{Response(kErrorPage, "404 Not Found")}},
         Whole(maker.Sign(package)),
         1},
        {"100 Continue, then 301 for the package",
         {{"HTTP/1.1 100 Continue\r\n\r\n",
           "HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere.example/\r\n"
           "Content-Length: 0\r\n\r\n"}},
         Whole(maker.Sign(package)),
         1},
        {"500 for the signature",
         Whole(package),
         {{Response("<html>busy</html>", "500 Internal Server Error")}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program::Instance().ResetForTests();
        server.requests.clear();
        const fs::path dir = PrepareFolder("old kefan");
        server.Set("/kefan.zip", c.package);
        server.Set("/kefan.zip.minisig", c.signature);
        UpdaterWindow& window = LoadUpdaterWindow(
            state, {dir.string(), (dir / "old kefan").string(), maker.PublicKey(), Offered()});
        ASSERT_TRUE(WaitFor([&] { return window.提示标签.Visible(); }));
        EXPECT_EQ(window.提示标签.Caption(), BadAnswerText());
        EXPECT_EQ(server.requests.size(), c.requests);
        EXPECT_EQ(Listing(dir), (std::set<std::string>{"old kefan", "readme.txt"}));
        EXPECT_FALSE(Program::Instance().Ending());
        QTest::mouseClick(window.关闭.Widget(), Qt::LeftButton);
        EXPECT_EQ(Program::Instance().Run(), 0);
    }
}

// The user ends the program while the signature is still on its way: the package, downloaded
// but never checked, does not stay behind.
TEST_F(UpdateEndToEnd, EndingBeforeTheCheckLeavesNoPackage) {
    server.requests.clear();
    const fs::path dir = PrepareFolder("old kefan");
    server.Set("/kefan.zip", Whole(Package(Release())));
    server.Set("/kefan.zip.minisig",
               {{"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nuntr"}, false});
    LoadUpdaterWindow(state,
                      {dir.string(), (dir / "old kefan").string(), maker.PublicKey(), Offered()});
    ASSERT_TRUE(
        WaitFor([&] { return server.requests.size() == 2 && fs::exists(dir / "kefan.zip"); }));
    ReleaseDownloader(state.downloader);  // as the clean-up routine does when the program ends
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"old kefan", "readme.txt"}));
}

// A folder the user cannot write (a system-wide install; here one that is gone, which the
// same check refuses even for root) is said at once, before any download.
TEST_F(UpdateEndToEnd, AFolderThatCannotTakeTheUpdateIsSaidBeforeDownloading) {
    server.requests.clear();
    const fs::path dir = PrepareFolder("old kefan");
    server.Set("/kefan.zip", Whole(Package(Release())));
    UpdaterWindow& window = LoadUpdaterWindow(
        state,
        {(dir / "gone").string(), (dir / "old kefan").string(), maker.PublicKey(), Offered()});
    ASSERT_TRUE(WaitFor([&] { return window.提示标签.Visible(); }));
    EXPECT_EQ(window.提示标签.Caption(), FolderLockedText());
    EXPECT_TRUE(window.关闭.Visible());
    EXPECT_FALSE(Program::Instance().Ending());
    EXPECT_TRUE(server.requests.empty());
}

// Variables set for the processes started from here on, as they were again at the end.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, old] : m_old) {
            if (old) {
                setenv(name.c_str(), old->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_old;
};

// The processes running the executable file at path; none that have ended.
std::vector<pid_t> ProcessesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path wanted = fs::canonical(executable, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == wanted) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// The new program is no child of ours (it is started detached): it is ended by its file.
class EndsProcessesOf {
public:
    explicit EndsProcessesOf(fs::path executable) : m_executable(std::move(executable)) {}
    ~EndsProcessesOf() {
        for (const pid_t pid : ProcessesOf(m_executable)) ::kill(pid, SIGKILL);
        WaitFor([this] { return ProcessesOf(m_executable).empty(); }, 10000);
    }
    EndsProcessesOf(const EndsProcessesOf&) = delete;
    EndsProcessesOf& operator=(const EndsProcessesOf&) = delete;

private:
    fs::path m_executable;
};

// This build's program is the new release. Started by the old copy, it gets past its instance
// guard, reads its configuration from the demo server and shows its window: also when it
// reaches its guard before the old copy has ended. Here the old copy ends at once, or keeps
// running after its last handler until the new one is up, which a start faster than the old
// copy's end amounts to.
TEST_F(UpdateEndToEnd, TheNewProgramRunsAsTheOnlyCopy) {
    std::string program;
    ASSERT_TRUE(ReadWholeFile(KEFAN_PATH, program));
    struct Case {
        const char* name;
        bool oldCopyLingers;
    };
    for (const Case& c : {Case{"the old copy ends at once", false},
                          Case{"a fast start: the old copy has not ended yet", true}}) {
        SCOPED_TRACE(c.name);
        Program::Instance().ResetForTests();
        state = ProgramState{};
        const TempDir home;
        const fs::path runtime = home.Path() / "runtime";
        const fs::path driver = home.Path() / "driver";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        fs::create_directories(driver);
        DemoServer demo({QStringLiteral(KEFAN_DEMO_SAMPLE),
                         QString::fromStdString(home.Path().string()), QString(), 0});
        std::set<std::string> seen;
        demo.SetRequestObserver([&seen](const std::string& path) { seen.insert(path); });
        const quint16 port = demo.Listen();
        ASSERT_NE(port, 0);
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The new program inherits this process's environment.
        const ScopedEnvironment environment({
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"XDG_CACHE_HOME", (home.Path() / "cache").string()},
            {"XDG_DATA_HOME", (home.Path() / "data").string()},
            {"XDG_CONFIG_HOME", (home.Path() / "config").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"KEFAN_CONFIG_SERVER_HOST", host},
            {"KEFAN_PARSING_SERVICE_HOST", host},
            {"KEFAN_MAKER_WEB_HOST", host},
            {"KEFAN_PORTAL_HOST", host},
            {"KEFAN_BT_SEARCH_HOST", host},
            {"KEFAN_PICTURE_HOST", host},
            {"LD_PRELOAD", DRIVER_PATH},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
            {"KEFAN_TEST_DRIVER", driver.string()},
        });
        const std::string scope = InstanceLockPath();
        // This process is the running copy: it holds the lock and the channel.
        ASSERT_TRUE(InstanceGuard(state));
        ASSERT_TRUE(state.handover && state.handover->Listening());

        const fs::path dir = PrepareFolder("old kefan");
        const EndsProcessesOf newProgram(dir / "kefan");
        const std::string package = Package({{"kefan", program, S_IFREG | 0755}});
        server.Set("/kefan.zip", Whole(package));
        server.Set("/kefan.zip.minisig", Whole(maker.Sign(package)));
        LoadUpdaterWindow(
            state, {dir.string(), (dir / "old kefan").string(), maker.PublicKey(), Offered()});
        ASSERT_TRUE(WaitFor([] { return Program::Instance().Ending(); }, 120'000));
        EXPECT_EQ(Program::Instance().Run(), 0);
        EXPECT_EQ(state.lockFile, 0);
        EXPECT_TRUE(state.handover == nullptr)
            << "the channel went with the lock, before the start";
        // The old copy's process ends; its channel would go with it.
        if (!c.oldCopyLingers) state.handover.reset();

        // Ended as a second copy, it would read nothing.
        QElapsedTimer sinceLook;
        sinceLook.start();
        bool running = true;
        WaitFor(
            [&] {
                if (sinceLook.elapsed() >= 200) {
                    running = !ProcessesOf(dir / "kefan").empty();
                    sinceLook.restart();
                }
                return seen.count("/cvp/sj.txt") > 0 || !running;
            },
            120'000);
        ASSERT_TRUE(running) << "the new program ended";
        EXPECT_EQ(seen.count("/cvp/sj.txt"), 1u) << "the new program reads its configuration";
        for (const char* path :
             {"/cvp/xpjk.txt", "/cvp/fuwuqi.txt", "/cvp/bbh.txt", "/cvp/gg.txt", "/cvp/sj.txt"}) {
            EXPECT_EQ(seen.count(path), 1u) << path;
        }
        // The driver answers once the main window exists.
        { std::ofstream(driver / "command.part") << "report"; }
        fs::rename(driver / "command.part", driver / "command");
        EXPECT_TRUE(WaitFor([&] { return fs::exists(driver / "report"); }, 20'000));
        std::string report;
        ReadWholeFile((driver / "report").string(), report);
        EXPECT_NE(report.find("visible=1"), std::string::npos) << "its window shows: " << report;
        EXPECT_TRUE(LockHeldElsewhere(scope)) << "it holds the lock";
        EXPECT_TRUE(ChannelHeldByThisUser(scope)) << "and the channel";
        EXPECT_EQ(ProcessesOf(dir / "kefan").size(), 1u) << "and runs on";
        state.handover.reset();
    }
}

// A program folder this user cannot write (a system package): Yes installs the update into the
// user's own copy, tried first, and leaves the system's program alone. The system program's
// next start runs that copy in its place with its arguments; a system program as new as the
// copy, or a copy this machine cannot run, runs the system program and says why.
TEST_F(UpdateEndToEnd, AProgramFolderThatCannotBeWrittenUpdatesTheUsersOwnCopy) {
    Program::Instance().ResetForTests();
    state = ProgramState{};
    const TempDir home;
    const fs::path system = home.Path() / "usr-bin";
    const fs::path data = home.Path() / "data";
    const fs::path user = data / "kefan" / "program";
    fs::create_directories(system);
    ASSERT_TRUE(WriteWholeFile((system / "kefan").string(), "system program"));
    fs::permissions(system, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    const ScopedEnvironment environment({{"XDG_DATA_HOME", data.string()}});
    std::string release;
    ASSERT_TRUE(ReadWholeFile(FAKE_RELEASE_PATH, release));
    PrepareFolder("unused");
    const std::string package =
        Package({{"kefan", release, S_IFREG | 0755}, {"readme.txt", "new readme"}});
    server.Set("/kefan.zip", Whole(package));
    server.Set("/kefan.zip.minisig", Whole(maker.Sign(package)));
    {
        const BoundByPermissions bound;
        ASSERT_TRUE(bound.Held());
        const UpdateTarget target = UpdateTargetFor(system.string(), (system / "kefan").string(),
                                                    maker.PublicKey(), Offered());
        EXPECT_TRUE(target.separateCopy);
        EXPECT_EQ(target.programDir, user.string());
        LoadUpdaterWindow(state, target);
        ASSERT_TRUE(WaitFor([] { return Program::Instance().Ending(); }));
        EXPECT_EQ(Program::Instance().Run(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return fs::exists(user / "started.txt"); }))
        << "the new program starts from the user's folder";
    EXPECT_EQ(Listing(system), (std::set<std::string>{"kefan"}));
    EXPECT_EQ(ReadFile(system / "kefan"), "system program");
    EXPECT_EQ(Listing(user),
              (std::set<std::string>{"kefan", "readme.txt", ".kefan-version", "started.txt"}))
        << "no package, signature or staging left";
    EXPECT_EQ(ReadFile(user / ".kefan-version"), "版本号:1.0.29\n");
    fs::permissions(system, fs::perms::owner_all);

    // This build's program is the system's, "版本号:1.0.28".
    const std::string link = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    std::string foreign = release;
    foreign[18] = '\x28';  // another machine's program (ARM)
    foreign[19] = '\0';
    struct Case {
        const char* name;
        std::string marker;
        std::string program;
        const char* note;  // the system program runs and says this; empty: the copy runs
    };
    for (const Case& c : std::vector<Case>{
             {"the user's copy is newer: it runs, with the arguments", "版本号:1.0.29\n", release,
              ""},
             {"a system program as new as the copy runs itself", "版本号:1.0.28\n", release,
              "is as new as the copy"},
             {"a copy this machine cannot run is passed over", "版本号:1.0.29\n", foreign,
              "cannot run on this machine"},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path calls = home.Path() / "calls";
        fs::remove_all(calls);
        fs::create_directories(calls);
        WriteWholeFile((user / ".kefan-version").string(), c.marker);
        WriteWholeFile((user / "kefan").string(), c.program);
        fs::permissions(user / "kefan", fs::perms::owner_all);
        const fs::path log = home.Path() / "stderr.txt";
        // A system program that runs on finds no configuration server and no screen to wait on.
        const pid_t pid = SpawnProgram(KEFAN_PATH, {link},
                                       {{"XDG_DATA_HOME", data.string()},
                                        {"XDG_RUNTIME_DIR", home.Path().string()},
                                        {"QT_QPA_PLATFORM", "offscreen"},
                                        {"KEFAN_CONFIG_SERVER_HOST", "127.0.0.1:9"}},
                                       calls.string(), log.string());
        ASSERT_GT(pid, 0);
        if (*c.note == '\0') {
            EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(30)), 0);
            EXPECT_EQ(ReadFile(calls / "started.txt"), link + "\n--\n");
            continue;
        }
        EXPECT_TRUE(
            WaitFor([&] { return ReadFile(log).find(c.note) != std::string::npos; }, 30'000))
            << ReadFile(log);
        ::kill(pid, SIGKILL);
        WaitForExit(pid, std::chrono::seconds(30));
        EXPECT_FALSE(fs::exists(calls / "started.txt")) << "the copy did not run";
    }
}

}  // namespace
