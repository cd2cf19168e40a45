#include "update/downloader.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <vector>

#include "system/files.h"
#include "system/gbk.h"
#include "update/updaterwindow.h"

namespace kefan {

namespace {

constexpr int kConnectTimeoutMs = 15'000;
constexpr int kBlocksPerWrite = 50;
// A server that never ends its header must not fill the memory.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
// A chunk-size line holds a few hex digits and perhaps an extension; the trailer is a header.
constexpr std::size_t kMaxChunkLineBytes = 1024;
constexpr std::size_t kMaxTrailerBytes = kMaxHeaderBytes;
constexpr std::int64_t kMaxLength = std::numeric_limits<std::int64_t>::max();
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

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// One or more decimal digits and nothing else; a value past the 64-bit range is kMaxLength,
// over any limit. -1 when it is no number.
std::int64_t DecimalLength(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    std::int64_t value = 0;
    for (const char c : text) {
        const int digit = c - '0';
        value = value > (kMaxLength - digit) / 10 ? kMaxLength : value * 10 + digit;
    }
    return value;
}

// The hex digits that start a chunk-size line, before any extension; -1 when there are none
// or they are followed by anything but white space and ";".
std::int64_t ChunkSize(const std::string& line) {
    std::size_t end = 0;
    std::int64_t value = 0;
    for (; end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])); ++end) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[end])));
        const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
        value = value > (kMaxLength - digit) / 16 ? kMaxLength : value * 16 + digit;
    }
    if (end == 0) return -1;
    const std::size_t rest = line.find_first_not_of(" \t", end);
    if (rest != std::string::npos && line[rest] != ';') return -1;
    return value;
}

// The status code of an answer's head: "HTTP/1." and a digit, a space, three digits, then a
// space or the end of the line; -1 for anything else.
int StatusOf(std::string_view head) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (head.size() < 13 || head.substr(0, 7) != "HTTP/1." || !isDigit(head[7]) || head[8] != ' ' ||
        !isDigit(head[9]) || !isDigit(head[10]) || !isDigit(head[11]) ||
        (head[12] != ' ' && head[12] != '\r')) {
        return -1;
    }
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

// An interim answer precedes the final one on the same request. 101 is no such answer: it
// would switch protocols, which this request never asks for.
bool IsInterim(int status) { return status >= 100 && status <= 199 && status != 101; }

void ResetBody(UpdateDownloader& d) {
    d.dataEventCount = 0;
    d.contentLength = 0;
    d.receivedBytes = 0;
    d.pendingData.clear();
    d.headerData.clear();
    d.headerComplete = false;
    d.interimBytes = 0;
    d.framing = BodyFraming::UntilClose;
    d.chunkStage = ChunkStage::SizeLine;
    d.chunkLeft = 0;
    d.chunkLine.clear();
    d.trailerBytes = 0;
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

// Takes body bytes as the framing says, into pendingData; stops at the end of the body.
BlockResult TakeBody(UpdateDownloader& d, std::string_view in) {
    if (d.framing != BodyFraming::Chunked) {
        if (d.framing == BodyFraming::Length) {
            // Bytes after the body belong to no one.
            in = in.substr(
                0, static_cast<std::size_t>(std::min<std::int64_t>(
                       d.contentLength - d.receivedBytes, static_cast<std::int64_t>(in.size()))));
        }
        if (d.receivedBytes + static_cast<std::int64_t>(in.size()) > d.maxBytes) {
            return BlockResult::TooLarge;
        }
        d.pendingData.append(in);
        d.receivedBytes += static_cast<std::int64_t>(in.size());
        return BlockResult::Pending;
    }
    while (!in.empty() && d.chunkStage != ChunkStage::Done) {
        if (d.chunkStage == ChunkStage::Data) {
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>(d.chunkLeft, static_cast<std::int64_t>(in.size())));
            d.pendingData.append(in.substr(0, n));
            d.receivedBytes += static_cast<std::int64_t>(n);
            d.chunkLeft -= static_cast<std::int64_t>(n);
            in.remove_prefix(n);
            if (d.chunkLeft == 0) d.chunkStage = ChunkStage::DataEnd;
            continue;
        }
        // A line: the size line, the CR LF after the data, or a trailer line.
        const std::size_t lineEnd = in.find('\n');
        const std::size_t take = lineEnd == std::string_view::npos ? in.size() : lineEnd + 1;
        d.chunkLine.append(in.substr(0, take));
        in.remove_prefix(take);
        const std::size_t limit = d.chunkStage == ChunkStage::DataEnd ? 2 : kMaxChunkLineBytes;
        if (d.chunkLine.size() > limit) return BlockResult::BadFraming;
        if (d.chunkStage == ChunkStage::Trailer) {
            d.trailerBytes += take;
            if (d.trailerBytes > kMaxTrailerBytes) return BlockResult::BadFraming;
        }
        if (lineEnd == std::string_view::npos) continue;
        if (d.chunkLine.size() < 2 || d.chunkLine[d.chunkLine.size() - 2] != '\r') {
            return BlockResult::BadFraming;
        }
        const std::string line = d.chunkLine.substr(0, d.chunkLine.size() - 2);
        d.chunkLine.clear();
        switch (d.chunkStage) {
            case ChunkStage::SizeLine: {
                const std::int64_t size = ChunkSize(line);
                if (size < 0) return BlockResult::BadFraming;
                if (size > d.maxBytes - d.receivedBytes) return BlockResult::TooLarge;
                d.chunkLeft = size;
                d.chunkStage = size == 0 ? ChunkStage::Trailer : ChunkStage::Data;
                break;
            }
            case ChunkStage::DataEnd:
                if (!line.empty()) return BlockResult::BadFraming;
                d.chunkStage = ChunkStage::SizeLine;
                break;
            default:  // a trailer line; an empty one ends the body
                if (line.empty()) d.chunkStage = ChunkStage::Done;
                break;
        }
    }
    return BlockResult::Pending;
}

bool BodyComplete(const UpdateDownloader& d) {
    switch (d.framing) {
        case BodyFraming::Length: return d.receivedBytes >= d.contentLength;
        case BodyFraming::Chunked: return d.chunkStage == ChunkStage::Done;
        default: return false;
    }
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

ResponseFraming FramingOf(const std::string& header) {
    std::vector<std::string> lengths;
    std::vector<std::string> codings;
    const std::vector<std::string> lines = Split(header, "\r\n");
    // The status line first; the header ends with an empty line.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(lines[i].substr(0, colon));
        std::vector<std::string>* values = name == "content-length"      ? &lengths
                                           : name == "transfer-encoding" ? &codings
                                                                         : nullptr;
        if (values == nullptr) continue;
        for (const std::string& value : Split(lines[i].substr(colon + 1), ",")) {
            values->push_back(Lower(Trim(value)));
        }
    }
    if (!codings.empty()) {
        // Chunked is the only coding read here, and it must be the only one applied.
        if (codings.size() == 1 && codings[0] == "chunked") return {BodyFraming::Chunked, 0};
        return {BodyFraming::Invalid, 0};
    }
    if (lengths.empty()) return {BodyFraming::UntilClose, 0};
    const std::int64_t length = DecimalLength(lengths[0]);
    for (const std::string& value : lengths) {
        if (length < 0 || DecimalLength(value) != length) return {BodyFraming::Invalid, 0};
    }
    return {BodyFraming::Length, length};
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
    std::string_view body;
    std::string firstPiece;
    if (d.headerComplete) {
        body = block;
    } else {
        // The blank line may straddle the previous block and this one.
        const std::size_t from = d.headerData.size() >= 3 ? d.headerData.size() - 3 : 0;
        d.headerData += block;
        std::size_t end = d.headerData.find("\r\n\r\n", from);
        // Interim answers have a header and no body; the final answer follows them.
        std::size_t start = 0;
        while (end != std::string::npos &&
               IsInterim(StatusOf(std::string_view(d.headerData).substr(start)))) {
            d.interimBytes += end + 4 - start;
            if (d.interimBytes > kMaxHeaderBytes) return Fail(window, d, BlockResult::BadHeader);
            start = end + 4;
            end = d.headerData.find("\r\n\r\n", start);
        }
        d.headerData.erase(0, start);
        if (end != std::string::npos) end -= start;
        if (end == std::string::npos) {
            ++d.dataEventCount;
            if (d.interimBytes + d.headerData.size() > kMaxHeaderBytes)
                return Fail(window, d, BlockResult::BadHeader);
            return BlockResult::Pending;
        }
        // An error page or a part of the package is not the package: nothing of it is stored.
        if (StatusOf(d.headerData) != 200) return Fail(window, d, BlockResult::BadStatus);
        firstPiece = d.headerData.substr(end + 4);
        d.headerData.resize(end + 4);
        d.headerComplete = true;
        const ResponseFraming framing = FramingOf(d.headerData);
        d.framing = framing.kind;
        if (framing.kind == BodyFraming::Invalid) return Fail(window, d, BlockResult::BadFraming);
        // Refused before a byte is stored.
        if (framing.length > d.maxBytes) return Fail(window, d, BlockResult::TooLarge);
        d.contentLength = framing.length;
        d.outputFile = CreateFileForWriting(d.savePath);
        if (d.outputFile == 0) return Fail(window, d, BlockResult::WriteFailed);
        body = firstPiece;
    }

    const BlockResult taken = TakeBody(d, body);
    if (taken != BlockResult::Pending) return Fail(window, d, taken);
    const bool batchDue = d.dataEventCount % kBlocksPerWrite == 0;
    const bool written = !batchDue || WritePending(d);
    // Every block moves the bar, so a slow download is seen to be receiving.
    if (d.contentLength > 0) {
        window.进度条1.SetPosition(
            static_cast<int>(std::min<std::int64_t>(d.receivedBytes * 100 / d.contentLength, 100)));
    }
    ++d.dataEventCount;
    if (!written) return Fail(window, d, BlockResult::WriteFailed);
    if (!BodyComplete(d)) return BlockResult::Pending;
    return Finish(window, d, batchDue || WritePending(d));
}

BlockResult HandleConnectionClosed(UpdaterWindow& window, UpdateDownloader& d) {
    if (!d.headerComplete || d.framing != BodyFraming::UntilClose) {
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
    std::string().swap(d.headerData);
    std::string().swap(d.chunkLine);
}

}  // namespace kefan
