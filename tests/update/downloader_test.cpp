// The downloader without a network: the request it writes for a URL, and what it makes of the
// blocks a server's answer arrives in.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>

#include "../support/tempfile.h"
#include "httpanswers.h"
#include "system/files.h"
#include "system/gbk.h"
#include "update/downloader.h"
#include "update/updaterwindow.h"

using namespace kefan;
using kefan::testing::HttpAnswerCase;
using kefan::testing::HttpAnswerCases;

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
        {.url = "http://update.example/kefan.zip", .host = "update.example", .path = "/kefan.zip"},
        {.url = "http://update.example", .host = "update.example", .path = "/"},
        {.url = "HTTP://Update.Example/kefan.zip", .host = "Update.Example", .path = "/kefan.zip"},
        {.url = "http://127.0.0.1:8080/kefan.zip", .host = "127.0.0.1:8080", .path = "/kefan.zip"},
        {.url = "http://update.example/get?file=kefan.zip&v=2",
         .host = "update.example",
         .path = "/get?file=kefan.zip&v=2"},
        // Every occurrence goes, also inside the path.
        {.url = "hTTp://a.example/x/http://b", .host = "a.example", .path = "/x/b"},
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

class Blocks : public ::testing::Test {
protected:
    Blocks() : window(UpdateTarget{m_dir.Path().string(), "", "", ""}) {}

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
    void Reset(std::int64_t maxBytes = kNoLimit, bool missingFolder = false) {
        ReleaseDownloader(downloader);
        downloader = UpdateDownloader{};
        downloader.savePath = (m_dir.Path() / "kefan.zip").string();
        RemoveFile(downloader.savePath);
        if (missingFolder) downloader.savePath = (m_dir.Path() / "gone" / "kefan.zip").string();
        downloader.maxBytes = maxBytes;
        window.进度条1.SetPosition(0);
    }

    static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

    TempDir m_dir;
    UpdaterWindow window;
    UpdateDownloader downloader;
};

std::string Header(const std::string& lengthLine) {
    return "HTTP/1.1 200 OK\r\nServer: test\r\n" + lengthLine + "\r\n\r\n";
}

TEST_F(Blocks, BodiesAcrossBlocks) {
    // A field left out is empty, or has the value given here.
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        std::string body;              // the file once complete
        int endsAt;                    // 1-based block; one past the last for the close
        std::vector<int> writesAfter;  // blocks after which the file grew
        std::map<int, int> progress;   // block -> position, where the position changed
        bool close = false;            // the server closes after the last block
        BlockResult result = BlockResult::Complete;
        std::int64_t maxBytes = kNoLimit;
        bool missingFolder = false;
    };
    std::vector<std::string> sixty = {Header("Content-Length: 6000") + std::string(100, 'a')};
    for (int i = 2; i <= 60; ++i)
        sixty.push_back(std::string(100, static_cast<char>('a' + i % 26)));
    std::string sixtyBody;
    for (std::size_t i = 0; i < sixty.size(); ++i) {
        sixtyBody += i == 0 ? sixty[0].substr(sixty[0].size() - 100) : sixty[i];
    }
    // The bar moves with every block, not only with the writes: 100 of 6000 bytes a block.
    std::map<int, int> sixtyProgress;
    for (int block = 1, shown = 0; block <= 60; ++block) {
        if (block * 100 * 100 / 6000 != shown) sixtyProgress[block] = shown = block * 10'000 / 6000;
    }
    const std::string big(22'000'000, 'z');
    // 60 blocks of 100 kB without a length: a batch is on disk before the limit is passed.
    std::vector<std::string> growing = {Header("Server: again") + std::string(100'000, 'g')};
    for (int i = 2; i <= 60; ++i) growing.push_back(std::string(100'000, 'g'));
    const std::string chunked =
        "4\r\nWiki\r\n5;name=value\r\npedia\r\nE \r\n in\r\n\r\nchunks.\r\n"
        "0\r\nX-Trailer: y\r\n\r\n";
    const std::string chunkedBody = "Wikipedia in\r\n\r\nchunks.";
    const std::string chunkedHeader = Header("Transfer-Encoding: chunked");
    std::string interimFlood;
    while (interimFlood.size() < 30'000) interimFlood += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::vector<Case> cases = {
        {.name = "all in one block",
         .blocks = {Header("Content-Length: 10") + "0123456789"},
         .body = "0123456789",
         .endsAt = 1,
         .writesAfter = {1},
         .progress = {{1, 100}}},
        {.name = "sixty blocks",
         .blocks = sixty,
         .body = sixtyBody,
         .endsAt = 60,
         .writesAfter = {1, 51, 60},
         .progress = sixtyProgress},
        {.name = "header over three blocks",
         .blocks = {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 4\r\n\r", "\nbody"},
         .body = "body",
         .endsAt = 3,
         .writesAfter = {3},
         .progress = {{3, 100}}},
        {.name = "blank line split after CR LF",
         .blocks = {Header("Content-Length: 2").substr(0, 50), "\r\nxy"},
         .body = "xy",
         .endsAt = 2,
         .writesAfter = {2},
         .progress = {{2, 100}}},
        {.name = "empty block",
         .blocks = {Header("Content-Length: 4") + "ab", "", "cd"},
         .body = "abcd",
         .endsAt = 3,
         .writesAfter = {1, 3},
         .progress = {{1, 50}, {3, 100}}},
        {.name = "lower-case line",
         .blocks = {Header("content-length: 3") + "a", "bc"},
         .body = "abc",
         .endsAt = 2,
         .writesAfter = {1, 2},
         .progress = {{1, 33}, {2, 100}}},
        {.name = "length without the space",
         .blocks = {Header("Content-Length:5") + "hel", "lo"},
         .body = "hello",
         .endsAt = 2,
         .writesAfter = {1, 2},
         .progress = {{1, 60}, {2, 100}}},
        {.name = "bytes after the body are not stored",
         .blocks = {Header("Content-Length: 3") + "abcXYZ"},
         .body = "abc",
         .endsAt = 1,
         .writesAfter = {1},
         .progress = {{1, 100}}},
        {.name = "progress past 21 MB",
         .blocks = {Header("Content-Length: 40000000") + big, std::string(18'000'000, 'y')},
         .body = big + std::string(18'000'000, 'y'),
         .endsAt = 2,
         .writesAfter = {1, 2},
         .progress = {{1, 55}, {2, 100}}},
        {.name = "no length: the body runs until the close",
         .blocks = {Header("Server: again") + "abc", "def"},
         .body = "abcdef",
         .endsAt = 3,
         .writesAfter = {1, 3},
         .close = true},
        {.name = "no length, header only, then the close",
         .blocks = {Header("Server: again")},
         .body = "",
         .endsAt = 2,
         .close = true},
        {.name = "chunked in one block",
         .blocks = {chunkedHeader + chunked},
         .body = chunkedBody,
         .endsAt = 1,
         .writesAfter = {1}},
        {.name = "chunked, cut inside size line, CR LF and data",
         .blocks = {chunkedHeader + "4\r", "\nWi", "ki\r", "\n5;name=value\r\npedia\r\nE",
                    " \r\n in\r\n\r\nchu", "nks.\r\n0\r\nX-Trailer", ": y\r\n\r", "\n"},
         .body = chunkedBody,
         .endsAt = 8,
         .writesAfter = {8}},
        {.name = "chunked: bytes after the last chunk are not stored",
         .blocks = {chunkedHeader + chunked + "junk"},
         .body = chunkedBody,
         .endsAt = 1,
         .writesAfter = {1}},
        // Interim answers go before the final one, each with its own header; blocks cut them
        // anywhere.
        {.name = "100 Continue, then 200, cut inside both blank lines and the status code",
         .blocks = {"HTTP/1.1 100 Continue\r", "\n\r", "\nHTTP/1.1 2",
                    "00 OK\r\nContent-Length: 4\r\n\r", "\nab", "cd"},
         .body = "abcd",
         .endsAt = 6,
         .writesAfter = {6},
         .progress = {{5, 50}, {6, 100}}},
        {.name = "100 Continue in a block of its own",
         .blocks = {"HTTP/1.1 100 Continue\r\n\r\n", Header("Content-Length: 2") + "xy"},
         .body = "xy",
         .endsAt = 2,
         .writesAfter = {2},
         .progress = {{2, 100}}},
        {.name = "100 Continue and the final blank line across blocks",
         .blocks = {"HTTP/1.1 100 Continue\r\n\r\n" + Header("Content-Length: 2").substr(0, 50),
                    "\r\nxy"},
         .body = "xy",
         .endsAt = 2,
         .writesAfter = {2},
         .progress = {{2, 100}}},
        {.name = "HTTP/1.0 and a status line without its reason",
         .blocks = {"HTTP/1.0 200\r\nContent-Length: 3\r\n\r\nabc"},
         .body = "abc",
         .endsAt = 1,
         .writesAfter = {1},
         .progress = {{1, 100}}},
        // Failures: the partial file goes, the limit is never passed on disk.
        {.name = "301 to elsewhere",
         .blocks = {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere.example/\r\n"
                    "Content-Length: 0\r\n\r\n"},
         .endsAt = 1,
         .result = BlockResult::BadStatus},
        {.name = "500 with its header across blocks",
         .blocks = {"HTTP/1.1 500 Internal Server Error\r\n", "Content-Length: 5\r\n\r\nerror"},
         .endsAt = 2,
         .result = BlockResult::BadStatus},
        {.name = "100 Continue, then 404",
         .blocks = {"HTTP/1.1 100 Continue\r\n\r\n",
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
         .endsAt = 2,
         .result = BlockResult::BadStatus},
        {.name = "interim answers, then a final header without end, past the limit together",
         .blocks = {interimFlood, interimFlood,
                    "HTTP/1.1 200 OK\r\nX: " + std::string(10'000, 'y')},
         .endsAt = 3,
         .result = BlockResult::BadHeader},
        {.name = "interim answers past the limit, then 200, in one block",
         .blocks = {interimFlood + interimFlood + interimFlood + Header("Content-Length: 3") +
                    "abc"},
         .endsAt = 1,
         .result = BlockResult::BadHeader},
        {.name = "length over the limit",
         .blocks = {Header("Content-Length: 1000000000000000000") + "abc"},
         .endsAt = 1,
         .result = BlockResult::TooLarge,
         .maxBytes = 1'000'000},
        {.name = "no length, growing past the limit",
         .blocks = growing,
         .endsAt = 56,
         .writesAfter = {1, 51},
         .result = BlockResult::TooLarge,
         .maxBytes = 5'500'000},
        {.name = "no length, ending at the limit",
         .blocks = {Header("Server: again") + "01234", "56789"},
         .body = "0123456789",
         .endsAt = 3,
         .writesAfter = {1, 3},
         .close = true,
         .maxBytes = 10},
        {.name = "chunk announced past the limit",
         .blocks = {chunkedHeader + "4\r\nWiki\r\n", "7\r\n"},
         .endsAt = 2,
         .writesAfter = {1},
         .result = BlockResult::TooLarge,
         .maxBytes = 10},
        {.name = "length cut short by the close",
         .blocks = {Header("Content-Length: 10") + "abc"},
         .endsAt = 2,
         .writesAfter = {1},
         .progress = {{1, 30}},
         .close = true,
         .result = BlockResult::Cut},
        {.name = "chunked cut short by the close",
         .blocks = {chunkedHeader + "4\r\nWiki\r\n"},
         .endsAt = 2,
         .writesAfter = {1},
         .close = true,
         .result = BlockResult::Cut},
        {.name = "header cut short by the close",
         .blocks = {"HTTP/1.1 200 OK\r\n"},
         .endsAt = 2,
         .close = true,
         .result = BlockResult::Cut},
        {.name = "file cannot be created",
         .blocks = {Header("Content-Length: 3") + "abc"},
         .endsAt = 1,
         .result = BlockResult::WriteFailed,
         .missingFolder = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(c.maxBytes, c.missingFolder);
        std::int64_t size = FileSize();
        std::int64_t largest = 0;
        int position = 0;
        int endedAt = 0;
        BlockResult result = BlockResult::Pending;
        std::vector<int> writes;
        std::map<int, int> progress;
        const int closeNumber = static_cast<int>(c.blocks.size()) + 1;
        for (int number = 1; number <= closeNumber && endedAt == 0; ++number) {
            if (number == closeNumber) {
                if (!c.close) break;
                result = HandleConnectionClosed(window, downloader);
            } else {
                result = HandleReceivedData(window, downloader, c.blocks[number - 1]);
            }
            if (result != BlockResult::Pending) endedAt = number;
            if (FileSize() != size && FileSize() > 0) writes.push_back(number);
            size = FileSize();
            largest = std::max(largest, size);
            if (window.进度条1.Position() != position) progress[number] = window.进度条1.Position();
            position = window.进度条1.Position();
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(endedAt, c.endsAt);
        EXPECT_EQ(writes, c.writesAfter);
        EXPECT_EQ(progress, c.progress);
        EXPECT_LE(largest, c.maxBytes) << "the limit is never passed on disk";
        EXPECT_EQ(downloader.outputFile, 0) << "closed before anything reads it";
        EXPECT_FALSE(window.客户1.Connected());
        if (c.result == BlockResult::Complete) {
            EXPECT_TRUE(FileContent() == c.body) << "no header byte in the body, no body byte lost";
            // Empty blocks are not counted.
            EXPECT_EQ(
                downloader.dataEventCount,
                static_cast<int>(std::count_if(c.blocks.begin(), c.blocks.end(),
                                               [](const std::string& b) { return !b.empty(); })));
        } else {
            EXPECT_EQ(FileSize(), -1) << "nothing half-written stays";
        }
    }
}

// What the download makes of an answer the reader reads: only a 200 answer, as it came, is
// the package.
BlockResult ExpectedResult(const HttpAnswerCase& c) {
    using Failure = HttpResponseReader::Failure;
    switch (c.failure) {
        case Failure::Head: return BlockResult::BadHeader;
        case Failure::Status: return BlockResult::BadStatus;
        case Failure::Framing: return BlockResult::BadFraming;
        case Failure::TooLarge: return BlockResult::TooLarge;
        case Failure::Cut: return BlockResult::Cut;
        case Failure::None: break;
    }
    if (c.status != 200) return BlockResult::BadStatus;
    // A transfer coding left on the body would be stored as the package.
    if (!c.codings.empty()) return BlockResult::BadFraming;
    return BlockResult::Complete;
}

// The answers every caller of the reader is tested with, in one block and a byte a block.
TEST_F(Blocks, AnswersOfTheSharedTable) {
    for (const HttpAnswerCase& c : HttpAnswerCases()) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", a byte a block" : ", one block"));
            Reset(c.cap);
            BlockResult result = BlockResult::Pending;
            std::int64_t largest = 0;
            if (byteByByte) {
                for (std::size_t at = 0; at < c.answer.size() && result == BlockResult::Pending;
                     ++at) {
                    result = HandleReceivedData(window, downloader, c.answer.substr(at, 1));
                    if (at % 4096 == 0) largest = std::max(largest, FileSize());
                }
            } else {
                result = HandleReceivedData(window, downloader, c.answer);
            }
            largest = std::max(largest, FileSize());
            const BlockResult expected = ExpectedResult(c);
            if (!c.byClose && expected == BlockResult::Complete) {
                EXPECT_EQ(result, BlockResult::Complete) << "complete before the close";
            }
            if (result == BlockResult::Pending) {
                result = HandleConnectionClosed(window, downloader);
            }
            EXPECT_EQ(result, expected);
            EXPECT_LE(largest, c.cap) << "the limit is never passed on disk";
            EXPECT_EQ(downloader.outputFile, 0);
            EXPECT_FALSE(window.客户1.Connected());
            if (expected == BlockResult::Complete) {
                EXPECT_TRUE(FileContent() == c.body);
            } else {
                EXPECT_EQ(FileSize(), -1) << "nothing half-written stays";
            }
        }
    }
}

TEST_F(Blocks, AHeaderWithoutEndFails) {
    Reset();
    EXPECT_EQ(HandleReceivedData(window, downloader, "HTTP/1.1 200 OK\r\nX: y\r\n"),
              BlockResult::Pending);
    EXPECT_EQ(HandleReceivedData(window, downloader, std::string(70 * 1024, 'h')),
              BlockResult::BadHeader);
    EXPECT_EQ(FileSize(), -1) << "no file before the header has been accepted";
}

TEST_F(Blocks, ReleasingAnUnfinishedDownloadRemovesThePartialFile) {
    Reset();
    HandleReceivedData(window, downloader, Header("Content-Length: 10") + "abc");
    EXPECT_NE(downloader.outputFile, 0);
    ReleaseDownloader(downloader);
    EXPECT_EQ(FileSize(), -1);
}

}  // namespace
