#include "update/downloader.h"

#include <algorithm>

#include "system/files.h"
#include "system/gbk.h"
#include "update/updaterwindow.h"

namespace kefan {

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr int kBlocksPerWrite = 50;
constexpr const char* kRequestTemplate[] = {
    "GET %wjm HTTP/1.1%n",
    "Host: %zjm%n",
    "Accept: */*%n",
    "Accept-Language: zh-cn%n",
    "Accept-Encoding: gzip, deflate%n",
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)%n",
    "Connection: Keep-Alive%n%n",
};

void ResetBody(UpdateDownloader& d) {
    d.dataEventCount = 0;
    d.contentLength = 0;
    d.receivedBytes = 0;
    d.pendingData.clear();
    d.answer = HttpResponseReader({.maxBodyBytes = d.maxBytes});
}

bool WritePending(UpdateDownloader& d) {
    const bool ok = AppendToFile(d.outputFile, d.pendingData);
    d.pendingData.clear();
    return ok;
}

// Nothing of a failed fetch stays: neither the connection nor a part of the file.
BlockResult Fail(UpdaterWindow& window, UpdateDownloader& d, BlockResult result) {
    window.客户1.Disconnect();
    if (d.outputFile != 0) {
        CloseFile(d.outputFile);
        d.outputFile = 0;
    }
    RemoveFile(d.savePath);
    std::string().swap(d.pendingData);
    return result;
}

// Why the answer so far cannot be the package; Pending while it may still be.
BlockResult Refusal(const HttpResponseReader& answer) {
    using Failure = HttpResponseReader::Failure;
    // An error page or a part of the package is not the package: nothing of it is stored.
    if (answer.HeadDone() && answer.Status() != 200) return BlockResult::BadStatus;
    // A coded body would be stored as something other than the package.
    if (answer.HeadDone() && !answer.OtherCodings().empty()) return BlockResult::BadFraming;
    switch (answer.Why()) {
        case Failure::None: return BlockResult::Pending;
        case Failure::Head: return BlockResult::BadHeader;
        case Failure::Status: return BlockResult::BadStatus;
        case Failure::Framing: return BlockResult::BadFraming;
        case Failure::TooLarge: return BlockResult::TooLarge;
        case Failure::Cut: return BlockResult::Cut;
    }
    return BlockResult::BadFraming;
}

BlockResult Finish(UpdaterWindow& window, UpdateDownloader& d, bool written) {
    if (!written) return Fail(window, d, BlockResult::WriteFailed);
    CloseFile(d.outputFile);
    d.outputFile = 0;
    window.客户1.Disconnect();
    return BlockResult::Complete;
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

bool StartDownload(UpdaterWindow& window, UpdateDownloader& d, const std::string& url, int port,
                   const std::string& savePath, std::int64_t maxBytes) {
    if (url.empty()) return false;
    CloseFile(d.outputFile);
    d.outputFile = 0;
    d.savePath = savePath;
    d.maxBytes = maxBytes;
    ResetBody(d);
    const UpdateUrlParts parts = SplitUpdateUrl(url);
    const std::string request = BuildUpdateRequest(parts.host, parts.path);
    if (!window.客户1.Connect(parts.host, port, kConnectTimeoutMs)) return false;
    return window.客户1.Send(request);
}

BlockResult HandleReceivedData(UpdaterWindow& window, UpdateDownloader& d,
                               const std::string& block) {
    if (block.empty()) return BlockResult::Pending;
    if (d.dataEventCount == 0) d.answer = HttpResponseReader({.maxBodyBytes = d.maxBytes});
    const bool headBefore = d.answer.HeadDone();
    d.answer.Feed(block, d.pendingData);
    d.receivedBytes = d.answer.BodyBytes();
    const BlockResult refused = Refusal(d.answer);
    if (refused != BlockResult::Pending) return Fail(window, d, refused);
    if (!d.answer.HeadDone()) {
        ++d.dataEventCount;
        return BlockResult::Pending;
    }
    if (!headBefore) {
        // The header has been accepted: the file is made now.
        d.contentLength = std::max<std::int64_t>(0, d.answer.ContentLength());
        d.outputFile = CreateFileForWriting(d.savePath);
        if (d.outputFile == 0) return Fail(window, d, BlockResult::WriteFailed);
    }

    const bool batchDue = d.dataEventCount % kBlocksPerWrite == 0;
    const bool written = !batchDue || WritePending(d);
    // Every block moves the bar, so a slow download is seen to be receiving.
    if (d.contentLength > 0) {
        window.进度条1.SetPosition(
            static_cast<int>(std::min<std::int64_t>(d.receivedBytes * 100 / d.contentLength, 100)));
    }
    ++d.dataEventCount;
    if (!written) return Fail(window, d, BlockResult::WriteFailed);
    if (d.answer.Current() != HttpResponseReader::State::Done) return BlockResult::Pending;
    return Finish(window, d, batchDue || WritePending(d));
}

BlockResult HandleConnectionClosed(UpdaterWindow& window, UpdateDownloader& d) {
    // Only a body that runs to the close ends with it.
    if (d.answer.End() != HttpResponseReader::State::Done) {
        return Fail(window, d, BlockResult::Cut);
    }
    return Finish(window, d, WritePending(d));
}

void ReleaseDownloader(UpdateDownloader& d) {
    if (d.outputFile != 0) {
        CloseFile(d.outputFile);
        d.outputFile = 0;
        RemoveFile(d.savePath);
    }
    if (!d.uncheckedPackage.empty()) RemoveFile(d.uncheckedPackage);
    d.staging.Discard();
    std::string().swap(d.uncheckedPackage);
    std::string().swap(d.savePath);
    std::string().swap(d.pendingData);
    d.answer = HttpResponseReader();
}

}  // namespace kefan
