#pragma once

#include <cstdint>
#include <string>

#include "system/httpreader.h"
#include "system/releaseswap.h"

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
    // The most body bytes this fetch takes, set by StartDownload.
    std::int64_t maxBytes = 0;
    // The answer as it arrives: started again at the first block, with maxBytes as its cap.
    HttpResponseReader answer;
    // The package comes first, then its signature, over the same request template.
    bool fetchingSignature = false;
    // A complete package not yet checked against its signature; it goes if the program ends
    // before the check.
    std::string uncheckedPackage;
    // Held from the download's start until the new release is in place and running.
    InstallStaging staging;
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

// Resets the state, connects (at most 15 s) and sends the request. The body may hold at most
// maxBytes. False when the URL is empty, the connection fails or the request could not be sent.
bool StartDownload(UpdaterWindow& window, UpdateDownloader& downloader, const std::string& url,
                   int port, const std::string& savePath, std::int64_t maxBytes);

enum class BlockResult {
    Pending,      // more to come
    Complete,     // the body is in the file, the file is closed, the connection too
    BadHeader,    // no end of the header within its limit
    BadStatus,    // a final answer other than 200, or no status line at all
    BadFraming,   // a length or chunk framing that cannot be read
    TooLarge,     // the body is, or would grow, larger than its limit
    WriteFailed,  // the file could not be created or written
    Cut,          // the connection ended before the body did
};

// Processes one received block; the header may come over several. Interim answers (1xx but
// 101) are skipped with their headers; only a 200 answer is stored, and only as it came: a
// transfer coding other than a last "chunked" is refused. The file is created once the header has
// been accepted; what has been written never passes the limit.
BlockResult HandleReceivedData(UpdaterWindow& window, UpdateDownloader& downloader,
                               const std::string& block);

// The server closed the connection: complete for a body that runs until then, Cut otherwise.
BlockResult HandleConnectionClosed(UpdaterWindow& window, UpdateDownloader& downloader);

// Closes an unfinished download's file and removes it, removes an unchecked package and the
// staging; frees the buffers.
void ReleaseDownloader(UpdateDownloader& downloader);

}  // namespace kefan
