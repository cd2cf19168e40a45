#pragma once

#include <cstdint>
#include <string>

#include "torrent/atom.h"

namespace kefan {

// Largest file the reader opens. Real torrents stay below a few tens of MiB (a 40 MB file
// already describes two million pieces); a bigger file is a film dropped by mistake, and reading
// it whole would freeze the window and could exhaust memory.
inline constexpr std::int64_t kMaxMetainfoFileSize = std::int64_t{128} << 20;

// A loaded metainfo file: the root dictionary and a copy of its "info" dictionary.
class CTorrent {
public:
    CTorrent() = default;
    virtual ~CTorrent() = default;
    CTorrent(const CTorrent&) = delete;
    CTorrent& operator=(const CTorrent&) = delete;

    // Reads and decodes the file at path (the name as the operating system spells it). False
    // when the path is empty, the file is not a regular file, is larger than
    // kMaxMetainfoFileSize, cannot be opened or decoded, its root is not a dictionary, or memory
    // runs out. A missing or non-dictionary "info" leaves the info dictionary empty and
    // still succeeds.
    bool ReadMetainfoFile(const std::string& path);

    // Same, for bytes already in memory.
    bool ReadMetainfo(const std::uint8_t* data, std::int64_t size);

    // SHA-1 of the canonical encoding of the info dictionary, as 40 lower-case hex digits;
    // empty when memory runs out.
    std::string InfoHashText() const;

    const CAtomDicti& Metainfo() const { return m_metainfo; }
    const CAtomDicti& Info() const { return *m_info; }

private:
    CAtomDicti m_metainfo;
    // The metainfo never changes once read, so the info dictionary is read in place rather
    // than deep-copied: the same contents without doubling a 100,000-file tree.
    CAtomDicti m_noInfo;
    const CAtomDicti* m_info = &m_noInfo;
};

}  // namespace kefan
