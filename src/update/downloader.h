#pragma once

#include <cstdint>
#include <string>

#include "system/releaseswap.h"

namespace kefan {

class UpdaterWindow;

// How the end of a response body is found.
enum class BodyFraming {
    Length,      // Content-Length
    Chunked,     // Transfer-Encoding: chunked
    UntilClose,  // neither: the body ends with the connection
    Invalid,     // a length that is no length, lengths that disagree, an unknown coding
};

struct ResponseFraming {
    BodyFraming kind = BodyFraming::UntilClose;
    std::int64_t length = 0;  // for Length
};

// Where a chunked body is: a size line, chunk data, the CR LF after it, the trailer lines.
enum class ChunkStage { SizeLine, Data, DataEnd, Trailer, Done };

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
    // Bytes of interim (1xx) answers skipped before the final one; they count against the
    // header's limit.
    std::size_t interimBytes = 0;
    // The most body bytes this fetch takes, set by StartDownload.
    std::int64_t maxBytes = 0;
    BodyFraming framing = BodyFraming::UntilClose;
    ChunkStage chunkStage = ChunkStage::SizeLine;
    std::int64_t chunkLeft = 0;
    std::string chunkLine;  // the size or trailer line so far
    std::size_t trailerBytes = 0;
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

// How a response header frames its body, as HTTP/1.1 has it: field names in any letter case,
// white space around the value optional. A chunked transfer coding wins over a length; a
// length must be decimal digits only (the same value repeated is one length); neither means
// the body runs to the end of the connection.
ResponseFraming FramingOf(const std::string& header);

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

// Processes one received block. Interim answers (1xx but 101) are skipped with their headers;
// only a 200 answer is stored. The file is created once the header has been accepted; what has
// been written never passes the limit.
BlockResult HandleReceivedData(UpdaterWindow& window, UpdateDownloader& downloader,
                               const std::string& block);

// The server closed the connection: complete for a body that runs until then, Cut otherwise.
BlockResult HandleConnectionClosed(UpdaterWindow& window, UpdateDownloader& downloader);

// Closes an unfinished download's file and removes it, removes an unchecked package and the
// staging; frees the buffers.
void ReleaseDownloader(UpdateDownloader& downloader);

}  // namespace kefan
