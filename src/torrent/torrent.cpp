#include "torrent/torrent.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "torrent/bencode.h"
#include "torrent/sha1.h"

namespace kefan {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool CTorrent::ReadMetainfoFile(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // Only regular files: a directory or a pipe is not a torrent and must not block or
    // report a bogus size.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    if (fseeko(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const off_t size = ftello(file.get());
    if (size < 0 || fseeko(file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    // Zero-filled: a file that shrank while being read leaves zeros, not garbage.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    if (size > 0) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        (void)got;
    }
    file.reset();
    return ReadMetainfo(buffer.data(), static_cast<std::int64_t>(buffer.size()));
}

bool CTorrent::ReadMetainfo(const std::uint8_t* data, std::int64_t size) {
    AtomPtr root = DecodeElement(data, size, 0);
    if (!root || !root->IsDictionary()) {
        return false;
    }
    // The decoded root is taken over rather than copied: same contents, half the memory.
    m_metainfo = std::move(static_cast<CAtomDicti&>(*root));
    root.reset();
    m_info.Clear();
    if (const CAtom* info = m_metainfo.Find("info"); info && info->IsDictionary()) {
        m_info = static_cast<const CAtomDicti&>(*info);
    }
    return true;
}

std::string CTorrent::InfoHashText() const {
    const std::string encoded = EncodeCanonical(m_info);
    CSHA1 sha1;
    sha1.Update(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
    sha1.Final();
    return sha1.ReportHash(0);
}

}  // namespace kefan
