#include "update/downloader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/files.h"
#include "platform/gbk.h"
#include "update/updaterwindow.h"

namespace kefan {

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr int kBlocksPerWrite = 50;
// A server that never ends its header must not fill the memory.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr const char* kRequestTemplate[] = {
    "GET %wjm HTTP/1.1%n",
    "Host: %zjm%n",
    "Accept: */*%n",
    "Accept-Language: zh-cn%n",
    "Accept-Encoding: gzip, deflate%n",
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)%n",
    "Connection: Keep-Alive%n%n",
};

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return pieces;
        start = end + separator.size();
    }
}

// Optional leading white space and sign, then decimal digits; 0 without digits.
std::int64_t ToInteger(const std::string& text) {
    std::size_t pos = text.find_first_not_of(" \t\n\v\f\r");
    if (pos == std::string::npos) return 0;
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const int digit = text[pos] - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

void WritePending(UpdateDownloader& d) {
    // A file that could not be created takes nothing, as the original writes did.
    AppendToFile(d.outputFile, d.pendingData);
    d.pendingData.clear();
}

}  // namespace

UpdateUrlParts SplitUpdateUrl(const std::string& url) {
    const std::string rest = ReplaceAllIgnoringCase(url, "http://", "");
    const std::int64_t slash = FindText(rest, "/");
    if (slash < 0) return {rest, "/"};
    return {rest.substr(0, static_cast<std::size_t>(slash)),
            rest.substr(static_cast<std::size_t>(slash))};
}

std::string BuildUpdateRequest(const std::string& host, const std::string& path) {
    std::string request;
    for (const char* line : kRequestTemplate) request += line;
    request = ReplaceAllIgnoringCase(request, "%n", "\r\n");
    request = ReplaceAllIgnoringCase(request, "%zjm", host);
    return ReplaceAllIgnoringCase(request, "%wjm", path);
}

std::int64_t ContentLengthOf(const std::string& header) {
    for (const std::string& line : Split(header, "\r\n")) {
        if (FindTextIgnoringCase(line, "Content-Length: ") < 0) continue;
        const std::vector<std::string> pieces = Split(line, " ");
        return pieces.size() > 1 ? ToInteger(pieces[1]) : 0;
    }
    return 0;
}

bool StartDownload(UpdaterWindow& window, UpdateDownloader& d, const std::string& url, int port,
                   const std::string& savePath) {
    if (url.empty()) return false;
    CloseFile(d.outputFile);
    d.outputFile = 0;
    d.savePath = savePath;
    d.dataEventCount = 0;
    d.contentLength = 0;
    d.receivedBytes = 0;
    d.pendingData.clear();
    d.headerData.clear();
    d.headerComplete = false;
    const UpdateUrlParts parts = SplitUpdateUrl(url);
    const std::string request = BuildUpdateRequest(parts.host, parts.path);
    if (!window.客户1.Connect(parts.host, port, kConnectTimeoutMs)) return false;
    return window.客户1.Send(request);
}

BlockResult HandleReceivedData(UpdaterWindow& window, UpdateDownloader& d,
                               const std::string& block) {
    if (block.empty()) return BlockResult::Pending;
    if (d.dataEventCount == 0) {
        CloseFile(d.outputFile);
        d.outputFile = CreateFileForWriting(d.savePath);
    }
    std::string_view body;
    std::string firstPiece;
    if (d.headerComplete) {
        body = block;
    } else {
        // The blank line may straddle the previous block and this one.
        const std::size_t from = d.headerData.size() >= 3 ? d.headerData.size() - 3 : 0;
        d.headerData += block;
        const std::size_t end = d.headerData.find("\r\n\r\n", from);
        if (end != std::string::npos) {
            firstPiece = d.headerData.substr(end + 4);
            d.headerData.resize(end + 4);
            d.headerComplete = true;
            d.contentLength = ContentLengthOf(d.headerData);
            body = firstPiece;
        } else if (d.headerData.size() > kMaxHeaderBytes) {
            return BlockResult::BadHeader;
        }
    }

    d.pendingData.append(body);
    d.receivedBytes += static_cast<std::int64_t>(body.size());
    const bool batchDue = d.dataEventCount % kBlocksPerWrite == 0;
    if (batchDue) {
        WritePending(d);
        if (d.contentLength > 0) {
            window.进度条1.SetPosition(
                static_cast<int>(std::min<std::int64_t>(d.receivedBytes * 100 / d.contentLength, 100)));
        }
    }
    const bool complete = d.headerComplete && d.receivedBytes >= d.contentLength;
    if (complete) {
        if (!batchDue) WritePending(d);
        CloseFile(d.outputFile);
        d.outputFile = 0;
        window.客户1.Disconnect();
    }
    ++d.dataEventCount;
    return complete ? BlockResult::Complete : BlockResult::Pending;
}

void ReleaseDownloader(UpdateDownloader& d) {
    if (d.outputFile != 0) {
        CloseFile(d.outputFile);
        d.outputFile = 0;
        RemoveFile(d.savePath);
    }
    if (!d.uncheckedPackage.empty()) RemoveFile(d.uncheckedPackage);
    std::string().swap(d.uncheckedPackage);
    std::string().swap(d.savePath);
    std::string().swap(d.pendingData);
    std::string().swap(d.headerData);
}

}  // namespace kefan
