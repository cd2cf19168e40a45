#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kefan {

// An OLE automation date: days since 1899-12-30, the time of day as the fraction.
using OleDate = double;

// The empty date: 1 January of the year 100.
inline constexpr OleDate kEmptyOleDate = -657434.0;

// What a torrent file describes. Texts are the file's bytes as they stand.
struct TorrentFileInfo {
    std::string trackers;  // announce, then announce-list, one address a line ("\r\n"), no repeats
    std::string comment;
    std::string creator;
    std::string name;
    std::int64_t totalLength = 0;
    std::int32_t pieceLength = 0;
    std::int32_t pieceCount = 0;
    std::vector<std::int64_t> fileLengths;
    std::vector<std::string> filePaths;  // path segments joined by "/"
    std::string infoHash;                // 40 lower-case hex digits, or empty
    OleDate creationDate = kEmptyOleDate;
};

void InitTorrentInfo(TorrentFileInfo& info);
void ReleaseTorrentInfo(TorrentFileInfo& info);

// Never fails: a file that cannot be read gives a record with its empty values. A null path
// counts as absent.
std::unique_ptr<TorrentFileInfo> LoadTorrentInfo(const char* path);

// Same, for the bytes of a torrent file already in memory.
std::unique_ptr<TorrentFileInfo> LoadTorrentInfoFromBytes(const std::uint8_t* data,
                                                          std::int64_t size);

// Seconds since 1970 as an OLE automation date in local time.
OleDate OleDateFromUnixTime(std::int64_t seconds);

// "magnet:?xt=urn:btih:" followed by the hash text.
std::string MagnetLink(const std::string& infoHash);

}  // namespace kefan
