#include "torrent/torrent.h"

#include <cstring>
#include <memory>
#include <new>

#include "system/files.h"
#include "system/memory.h"
#include "torrent/bencode.h"
#include "torrent/sha1.h"

namespace kefan {

bool CTorrent::ReadMetainfoFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Only regular files: a directory or a pipe is not a torrent and must not block or
    // report a bogus size.
    ReadOnlyFile file(path);
    const std::int64_t size = file.Size();
    if (!file.IsOpen() || size > kMaxMetainfoFileSize) {
        return false;
    }
    // A file that shrank while being read leaves zeros, not garbage; only that tail is
    // cleared, since clearing 40 MB that the read overwrites anyway costs as much as hashing it.
    const auto length = static_cast<std::size_t>(size);
    std::shared_ptr<char[]> bytes;
    try {
        bytes = AllocateLargeBlock(length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* buffer = reinterpret_cast<std::uint8_t*>(bytes.get());
    const std::size_t got = file.Read(reinterpret_cast<char*>(buffer), length);
    std::memset(buffer + got, 0, length - got);
    return ReadMetainfo(buffer, static_cast<std::int64_t>(length));
}

bool CTorrent::ReadMetainfo(const std::uint8_t* data, std::int64_t size) {
    AtomPtr root;
    try {
        root = DecodeElement(data, size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!root || !root->IsDictionary()) {
        return false;
    }
    // The decoded root is taken over rather than copied: same contents, half the memory.
    m_info = &m_noInfo;
    m_metainfo = std::move(static_cast<CAtomDicti&>(*root));
    root.reset();
    if (const CAtom* info = m_metainfo.Find("info"); info && info->IsDictionary()) {
        m_info = static_cast<const CAtomDicti*>(info);
    }
    return true;
}

std::string CTorrent::InfoHashText() const {
    const auto size = static_cast<std::size_t>(m_info->CanonicalLength());
    std::shared_ptr<char[]> encoded;
    try {
        encoded = AllocateLargeBlock(size);
    } catch (const std::bad_alloc&) {
        return {};
    }
    EncodeCanonicalInto(*m_info, encoded.get());
    CSHA1 sha1;
    sha1.Update(reinterpret_cast<const std::uint8_t*>(encoded.get()), size);
    sha1.Final();
    return sha1.ReportHash(0);
}

}  // namespace kefan
