// The downloader without a network: the request it writes for a URL, and what it makes of the
// blocks a server's answer arrives in. Also renders the update window.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>

#include "../support/tempfile.h"
#include "platform/files.h"
#include "platform/gbk.h"
#include "update/downloader.h"
#include "update/updater.h"
#include "update/updaterwindow.h"

using namespace kefan;

namespace {

std::string ExpectedRequest(const std::string& host, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
           "Accept: */*\r\n"
           "Accept-Language: zh-cn\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR "
           "1.1.4322)\r\n"
           "Connection: Keep-Alive\r\n\r\n";
}

TEST(UpdateRequest, UrlSplitAndRequestBytes) {
    struct Case {
        std::string url, host, path;
    };
    const std::vector<Case> cases = {
        {"http://update.example/kefan.zip", "update.example", "/kefan.zip"},
        {"http://update.example", "update.example", "/"},
        {"HTTP://Update.Example/kefan.zip", "Update.Example", "/kefan.zip"},
        {"http://127.0.0.1:8080/kefan.zip", "127.0.0.1:8080", "/kefan.zip"},
        {"http://update.example/get?file=kefan.zip&v=2", "update.example", "/get?file=kefan.zip&v=2"},
        // Every occurrence goes, also inside the path.
        {"hTTp://a.example/x/http://b", "a.example", "/x/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const UpdateUrlParts parts = SplitUpdateUrl(c.url);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(BuildUpdateRequest(parts.host, parts.path), ExpectedRequest(c.host, c.path));
    }
    // The placeholders are replaced in order and regardless of case: a host is searched for
    // the path's placeholder, a path is not searched again.
    EXPECT_EQ(BuildUpdateRequest("h%WJMx", "/p%zjm"), ExpectedRequest("h/p%zjmx", "/p%zjm"));
}

TEST(UpdateRequest, ContentLengthFromTheFirstLineHoldingIt) {
    struct Case {
        std::string header;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH: 77\r\n\r\n", 77},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\nContent-Length: 9\r\n\r\n", 5},
        {"HTTP/1.1 200 OK\r\nContent-Length:  7\r\n\r\n", 0},  // the second piece is empty
        {"HTTP/1.1 200 OK\r\nContent-Length: +12abc\r\n\r\n", 12},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n", 3'000'000'000},
        {"HTTP/1.1 200 OK\r\nContent-Length:7\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ContentLengthOf(c.header), c.length);
    }
}

class Blocks : public ::testing::Test {
protected:
    Blocks() : window(UpdateTarget{m_dir.Path().string(), "", ""}) {}

    std::int64_t FileSize() {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_dir.Path() / "kefan.zip", error);
        return error ? -1 : static_cast<std::int64_t>(size);
    }
    std::string FileContent() {
        std::string bytes;
        ReadWholeFile((m_dir.Path() / "kefan.zip").string(), bytes);
        return bytes;
    }
    void Reset() {
        ReleaseDownloader(downloader);
        downloader = UpdateDownloader{};
        downloader.savePath = (m_dir.Path() / "kefan.zip").string();
        RemoveFile(downloader.savePath);
        window.进度条1.SetPosition(0);
    }

    TempDir m_dir;
    UpdaterWindow window;
    UpdateDownloader downloader;
};

std::string Header(const std::string& lengthLine) {
    return "HTTP/1.1 200 OK\r\nServer: test\r\n" + lengthLine + "\r\n\r\n";
}

TEST_F(Blocks, BodiesAcrossBlocks) {
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        std::string body;              // the file once complete
        int completeAt;                // 1-based block
        std::vector<int> writesAfter;  // blocks after which the file grew
        std::map<int, int> progress;   // block -> position, where the position changed
    };
    std::vector<std::string> sixty = {Header("Content-Length: 6000") + std::string(100, 'a')};
    for (int i = 2; i <= 60; ++i) sixty.push_back(std::string(100, static_cast<char>('a' + i % 26)));
    std::string sixtyBody;
    for (std::size_t i = 0; i < sixty.size(); ++i) {
        sixtyBody += i == 0 ? sixty[0].substr(sixty[0].size() - 100) : sixty[i];
    }
    const std::string big(22'000'000, 'z');
    const std::vector<Case> cases = {
        {"all in one block", {Header("Content-Length: 10") + "0123456789"}, "0123456789", 1, {1},
         {{1, 100}}},
        {"sixty blocks", sixty, sixtyBody, 60, {1, 51, 60}, {{1, 1}, {51, 85}}},
        {"no Content-Length", {Header("Server: again") + "abc"}, "abc", 1, {1}, {}},
        {"header over three blocks",
         {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 4\r\n\r", "\nbody"}, "body", 3, {3}, {}},
        {"blank line split after CR LF", {Header("Content-Length: 2").substr(0, 50), "\r\nxy"},
         "xy", 2, {2}, {}},
        {"empty block", {Header("Content-Length: 4") + "ab", "", "cd"}, "abcd", 3, {1, 3},
         {{1, 50}}},
        {"lower-case line", {Header("content-length: 3") + "a", "bc"}, "abc", 2, {1, 2},
         {{1, 33}}},
        {"progress past 21 MB", {Header("Content-Length: 40000000") + big, std::string(18'000'000, 'y')},
         big + std::string(18'000'000, 'y'), 2, {1, 2}, {{1, 55}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        std::int64_t size = FileSize();
        int position = 0;
        int completedAt = 0;
        std::vector<int> writes;
        std::map<int, int> progress;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            const BlockResult result = HandleReceivedData(window, downloader, c.blocks[i]);
            if (result == BlockResult::Complete) {
                ASSERT_EQ(completedAt, 0);
                completedAt = number;
            } else {
                EXPECT_EQ(result, BlockResult::Pending);
            }
            if (FileSize() != size && FileSize() > 0) writes.push_back(number);
            size = FileSize();
            if (window.进度条1.Position() != position) progress[number] = window.进度条1.Position();
            position = window.进度条1.Position();
        }
        EXPECT_EQ(completedAt, c.completeAt);
        EXPECT_EQ(writes, c.writesAfter);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(downloader.outputFile, 0) << "closed before anything reads it";
        EXPECT_TRUE(FileContent() == c.body) << "no header byte in the body, no body byte lost";
        // Empty blocks are not counted.
        EXPECT_EQ(downloader.dataEventCount,
                  static_cast<int>(std::count_if(c.blocks.begin(), c.blocks.end(),
                                                 [](const std::string& b) { return !b.empty(); })));
    }
}

TEST_F(Blocks, AHeaderWithoutEndFails) {
    Reset();
    EXPECT_EQ(HandleReceivedData(window, downloader, "HTTP/1.1 200 OK\r\nX: y\r\n"),
              BlockResult::Pending);
    EXPECT_EQ(HandleReceivedData(window, downloader, std::string(70 * 1024, 'h')),
              BlockResult::BadHeader);
    EXPECT_EQ(FileSize(), 0);
}

TEST_F(Blocks, ReleasingAnUnfinishedDownloadRemovesThePartialFile) {
    Reset();
    HandleReceivedData(window, downloader, Header("Content-Length: 10") + "abc");
    EXPECT_NE(downloader.outputFile, 0);
    ReleaseDownloader(downloader);
    EXPECT_EQ(FileSize(), -1);
}

// Renders both faces of the update window; KEFAN_SCREENSHOT names a file to save them to
// ("-failure" is added for the second).
TEST(UpdaterWindowLook, Renders) {
    TempDir dir;
    UpdaterWindow window(UpdateTarget{dir.Path().string(), "", ""});
    window.进度条1.SetPosition(42);
    window.Show();
    const QImage progress = window.Widget()->grab().toImage();
    ASSERT_EQ(progress.size(), QSize(392, 88));
    // The bar's filled part is the accent colour, not the window's background.
    const QColor filled = progress.pixelColor(30, 47);
    const QColor empty = progress.pixelColor(300, 47);
    EXPECT_GT(filled.red(), 200);
    EXPECT_LT(empty.red(), 60);
    ShowUpdateFailure(window, FolderLockedText());  // the longest sentence
    EXPECT_FALSE(window.进度条1.Visible());
    EXPECT_TRUE(window.关闭.Visible());
    const QImage failure = window.Widget()->grab().toImage();
    if (const char* path = std::getenv("KEFAN_SCREENSHOT")) {
        const QString name = QString::fromLocal8Bit(path);
        EXPECT_TRUE(progress.save(name));
        EXPECT_TRUE(failure.save(QString(name).replace(QStringLiteral(".png"),
                                                       QStringLiteral("-failure.png"))));
    }
}

}  // namespace
