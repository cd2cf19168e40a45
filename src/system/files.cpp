#include "system/files.h"

#include "system/gbk.h"

// What files do the same way on every system.
namespace kefan {

std::string SystemFileName(const std::string& text) { return GbkToUtf8(text); }

std::string FileNameText(const std::string& systemName) { return Utf8ToGbk(systemName); }

BoundedRead ReadRegularFile(const std::string& path, std::int64_t maxBytes, std::string& bytes) {
    bytes.clear();
    ReadOnlyFile file(path);
    if (!file.IsOpen()) {
        return file.Missing() ? BoundedRead::Missing : BoundedRead::Refused;
    }
    if (file.Size() > maxBytes) {
        return BoundedRead::Refused;
    }
    // The file may have grown since: the limit holds for what is read, too.
    char buffer[65536];
    for (;;) {
        const std::size_t n = file.Read(buffer, sizeof buffer);
        bytes.append(buffer, n);
        if (static_cast<std::int64_t>(bytes.size()) > maxBytes || file.Failed()) {
            bytes.clear();
            return BoundedRead::Refused;
        }
        if (n < sizeof buffer) break;
    }
    return BoundedRead::Read;
}

bool RemoveTree(const std::string& path) {
    std::error_code error;
    const std::filesystem::path target = FileSystemPath(path);
    std::filesystem::remove_all(target, error);
    return !error && std::filesystem::symlink_status(target, error).type() ==
                         std::filesystem::file_type::not_found;
}

}  // namespace kefan
