#pragma once

#include <cstdint>
#include <string>

namespace kefan {

class UpdaterWindow;

// The downloader's state: one for the program, reset by every start.
struct UpdateDownloader {
    std::string savePath;
    int dataEventCount = 0;  // non-empty blocks processed
    // 64 bits: per-cent arithmetic on 32 bits overflows past 21 MB.
    std::int64_t contentLength = 0;
    int outputFile = 0;
    std::int64_t receivedBytes = 0;
    std::string pendingData;  // body bytes not yet written
    // A header split over blocks is collected until its blank line has arrived.
    std::string headerData;
    bool headerComplete = false;
    // The package comes first, then its signature, over the same request template.
    bool fetchingSignature = false;
    // A complete package not yet checked against its signature; it goes if the program ends
    // before the check.
    std::string uncheckedPackage;
};

// Host and path of an update URL.
struct UpdateUrlParts {
    std::string host;
    std::string path;
};

// Every "http://" removed (any letter case); the host runs to the first "/", the path is the
// rest, "/" when there is none. A port, user or fragment stays part of the text it is in.
UpdateUrlParts SplitUpdateUrl(const std::string& url);

// The request bytes: the seven template lines with "%n", "%zjm" and "%wjm" replaced (any
// letter case), in that order.
std::string BuildUpdateRequest(const std::string& host, const std::string& path);

// The body length named by a response header: the first line holding "Content-Length: " (any
// letter case), its second space-separated piece read as a decimal number; 0 when missing.
std::int64_t ContentLengthOf(const std::string& header);

// Resets the state, connects (at most 15 s) and sends the request. False when the URL is empty,
// the connection fails or the request could not be sent.
bool StartDownload(UpdaterWindow& window, UpdateDownloader& downloader, const std::string& url,
                   int port, const std::string& savePath);

enum class BlockResult {
    Pending,    // more to come
    Complete,   // the body is in the file, the file is closed, the connection too
    BadHeader,  // no end of the header within its limit
};

// Processes one received block.
BlockResult HandleReceivedData(UpdaterWindow& window, UpdateDownloader& downloader,
                               const std::string& block);

// Closes an unfinished download's file and removes it, removes an unchecked package; frees the
// buffers.
void ReleaseDownloader(UpdateDownloader& downloader);

}  // namespace kefan
