#include "torrent/torrentfileinfo.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "system/clock.h"
#include "torrent/torrent.h"

namespace kefan {

namespace {

// Integer value of an entry, when it is one.
bool IntegerOf(const CAtom* atom, std::int64_t& value) {
    if (atom == nullptr) {
        return false;
    }
    if (atom->IsLong()) {
        value = static_cast<const CAtomLong*>(atom)->Value();
        return true;
    }
    if (atom->IsInteger()) {
        value = static_cast<const CAtomInt*>(atom)->Value();
        return true;
    }
    return false;
}

std::string TextOf(const CAtom* atom) { return atom ? atom->ToText() : std::string(); }

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

void AddTracker(std::string& trackers, const CAtom* atom) {
    if (atom == nullptr || !atom->IsString()) {
        return;
    }
    const std::string address = atom->ToText();
    if (address.empty()) {
        return;
    }
    // Repeats are common (announce is usually also the first tier of announce-list).
    std::size_t start = 0;
    while (start <= trackers.size()) {
        std::size_t stop = trackers.find("\r\n", start);
        if (stop == std::string::npos) {
            stop = trackers.size();
        }
        if (stop > start && trackers.compare(start, stop - start, address) == 0) {
            return;
        }
        start = stop + 2;
    }
    if (!trackers.empty()) {
        trackers += "\r\n";
    }
    trackers += address;
}

std::string JoinPath(const CAtom* path) {
    std::string joined;
    if (path == nullptr || !path->IsList()) {
        return joined;
    }
    const auto& segments = static_cast<const CAtomList&>(*path);
    for (std::size_t i = 0; i < segments.Size(); ++i) {
        if (!segments.At(i)->IsString()) {
            continue;
        }
        if (!joined.empty()) {
            joined += '/';
        }
        joined += segments.At(i)->ToText();
    }
    return joined;
}

// Entries of an unexpected type are skipped; nothing here can stop the record being filled.
void FillDescription(const CTorrent& torrent, TorrentFileInfo& record) {
    const CAtomDicti& root = torrent.Metainfo();
    const CAtomDicti& info = torrent.Info();

    AddTracker(record.trackers, root.Find("announce"));
    if (const CAtom* tiers = root.Find("announce-list"); tiers && tiers->IsList()) {
        const auto& tierList = static_cast<const CAtomList&>(*tiers);
        for (std::size_t i = 0; i < tierList.Size(); ++i) {
            const CAtom* tier = tierList.At(i);
            if (tier->IsList()) {
                const auto& addresses = static_cast<const CAtomList&>(*tier);
                for (std::size_t j = 0; j < addresses.Size(); ++j) {
                    AddTracker(record.trackers, addresses.At(j));
                }
            } else {
                AddTracker(record.trackers, tier);
            }
        }
    }
    record.comment = TextOf(root.Find("comment"));
    record.creator = TextOf(root.Find("created by"));
    record.name = TextOf(info.Find("name"));

    std::int64_t value = 0;
    if (IntegerOf(root.Find("creation date"), value)) {
        record.creationDate = OleDateFromUnixTime(value);
    }
    if (IntegerOf(info.Find("piece length"), value)) {
        record.pieceLength = ClampToInt32(value);
    }
    if (const CAtom* pieces = info.Find("pieces"); pieces && pieces->IsString()) {
        record.pieceCount = ClampToInt32(pieces->DataLength() / 20);
    }

    if (const CAtom* files = info.Find("files"); files && files->IsList()) {
        const auto& fileList = static_cast<const CAtomList&>(*files);
        record.fileLengths.reserve(fileList.Size());
        record.filePaths.reserve(fileList.Size());
        for (std::size_t i = 0; i < fileList.Size(); ++i) {
            const CAtom* file = fileList.At(i);
            if (!file->IsDictionary()) {
                continue;
            }
            const auto& fileDict = static_cast<const CAtomDicti&>(*file);
            std::int64_t length = 0;
            IntegerOf(fileDict.Find("length"), length);
            record.fileLengths.push_back(length);
            record.filePaths.push_back(JoinPath(fileDict.Find("path")));
            record.totalLength = SaturatingAdd(record.totalLength, length);
        }
    }
    if (IntegerOf(info.Find("length"), value)) {
        record.totalLength = value;
    }
}

std::unique_ptr<TorrentFileInfo> FromTorrent(const CTorrent& torrent) {
    auto record = std::make_unique<TorrentFileInfo>();
    // Hashing first frees its encoding buffer before the file list is built, so the two never
    // add to the peak together.
    record->infoHash = torrent.InfoHashText();
    FillDescription(torrent, *record);
    return record;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

void InitTorrentInfo(TorrentFileInfo& info) { info = TorrentFileInfo{}; }

void ReleaseTorrentInfo(TorrentFileInfo& info) {
    // Swapping with empties frees the memory, which clear() would keep.
    std::string().swap(info.trackers);
    std::string().swap(info.comment);
    std::string().swap(info.creator);
    std::string().swap(info.name);
    std::vector<std::int64_t>().swap(info.fileLengths);
    std::vector<std::string>().swap(info.filePaths);
    std::string().swap(info.infoHash);
}

namespace {

// Running out of memory anywhere in reading or describing gives the empty record, like any
// other file that cannot be read: the caller is an event handler that must survive it.
template <typename Read>
std::unique_ptr<TorrentFileInfo> LoadWith(Read read) {
    try {
        CTorrent torrent;
        if (read(torrent)) {
            auto record = FromTorrent(torrent);
            if (!record->infoHash.empty()) {
                return record;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return std::make_unique<TorrentFileInfo>();
}

}  // namespace

std::unique_ptr<TorrentFileInfo> LoadTorrentInfo(const char* path) {
    if (path == nullptr) {
        return std::make_unique<TorrentFileInfo>();
    }
    return LoadWith([path](CTorrent& torrent) { return torrent.ReadMetainfoFile(path); });
}

std::unique_ptr<TorrentFileInfo> LoadTorrentInfoFromBytes(const std::uint8_t* data,
                                                          std::int64_t size) {
    return LoadWith([&](CTorrent& torrent) { return torrent.ReadMetainfo(data, size); });
}

OleDate OleDateFromUnixTime(std::int64_t seconds) {
    std::tm local{};
    if (!LocalTime(seconds, local)) {
        return kEmptyOleDate;
    }
    // 1899-12-30 is 25569 days before 1970-01-01.
    const std::int64_t days =
        DaysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) +
        25569;
    const double fraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
    // Before the epoch day the fraction counts away from zero, as OLE dates do.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::string MagnetLink(const std::string& infoHash) { return "magnet:?xt=urn:btih:" + infoHash; }

}  // namespace kefan
