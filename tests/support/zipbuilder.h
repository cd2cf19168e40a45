#pragma once

// Writes zip archives for tests with minizip, including entries an archiver would not make:
// links, traversal names, raw GBK names.

#include <minizip/zip.h>
#include <sys/stat.h>

#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // raw bytes of the name
    std::string data;
    unsigned mode = S_IFREG | 0644;  // Unix mode kept in the entry
    bool utf8Name = true;
};

inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        const uLong madeByUnix = (3u << 8) | 20u;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                           0, madeByUnix, entry.utf8Name ? 0x800 : 0, 0) == ZIP_OK;
        ok = ok && (entry.data.empty() ||
                    zipWriteInFileInZip(zip, entry.data.data(),
                                        static_cast<unsigned>(entry.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}
