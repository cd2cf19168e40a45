#include "platform/ziparchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <minizip/unzip.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/gbk.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kMadeByUnix = 3;
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned long kEncryptedFlag = 0x1;

struct Archive {
    explicit Archive(const std::string& path) : handle(unzOpen64(path.c_str())) {}
    ~Archive() {
        if (handle) unzClose(handle);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile handle;
};

struct Entry {
    std::string name;  // as the file system spells it
    bool directory = false;
    mode_t permissions = 0644;
};

// Reads the current entry's header; false when the entry is refused.
bool ReadEntry(unzFile archive, Entry& entry) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename == 0 || info.size_filename > 4096) {
        return false;
    }
    std::string raw(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, raw.data(), raw.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    // A zero byte inside the name would cut it short on the way to the file system.
    if (raw.find('\0') != std::string::npos) return false;
    if (info.flag & kEncryptedFlag) return false;
    // Names without the UTF-8 flag come from Windows archivers in the GBK code page. They are
    // judged after decoding: a GBK character's second byte may be 0x5C, the backslash.
    entry.name = (info.flag & kUtf8NameFlag) ? raw : GbkToUtf8(raw);
    if (!IsSafeEntryName(entry.name)) return false;
    entry.directory = entry.name.back() == '/';
    entry.permissions = 0644;
    if ((info.version >> 8) == kMadeByUnix) {
        const auto mode = static_cast<mode_t>(info.external_fa >> 16);
        const mode_t type = mode & S_IFMT;
        if (type == S_IFDIR) {
            entry.directory = true;
        } else if (type != 0 && type != S_IFREG) {
            return false;  // links, devices, pipes
        }
        if (type != 0 || (mode & 0777) != 0) {
            // The owner must be able to replace the file with the next release.
            entry.permissions = (mode & 0777) | 0600;
        }
    }
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ExtractCurrent(unzFile archive, const Entry& entry, const fs::path& target,
                    std::vector<char>& buffer) {
    std::error_code error;
    const fs::path path = target / entry.name;
    if (entry.directory) {
        fs::create_directories(path, error);
        return !error && fs::is_directory(fs::symlink_status(path));
    }
    fs::create_directories(path.parent_path(), error);
    if (error) return false;
    // A same-named file goes first, whatever its permissions.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          entry.permissions);
    bool ok = fd >= 0;
    while (ok) {
        const int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0) break;
        ok = n > 0 && WriteAll(fd, buffer.data(), static_cast<std::size_t>(n));
    }
    // Also reports a checksum that does not match what was read.
    ok = unzCloseCurrentFile(archive) == UNZ_OK && ok;
    if (fd >= 0) {
        ok = ::close(fd) == 0 && ok;
        // The creation mode passed through the umask; the archive's own bits win.
        ok = ok && ::chmod(path.c_str(), entry.permissions) == 0;
    }
    return ok;
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool ExtractZip(const std::string& archivePath, const std::string& targetDir) {
    const Archive archive(archivePath);
    if (!archive.handle) return false;

    // Every entry is judged before the first byte is written.
    std::vector<Entry> entries;
    int step = unzGoToFirstFile(archive.handle);
    while (step == UNZ_OK) {
        Entry entry;
        if (!ReadEntry(archive.handle, entry)) return false;
        entries.push_back(std::move(entry));
        step = unzGoToNextFile(archive.handle);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) return false;

    std::vector<char> buffer(256 * 1024);
    step = unzGoToFirstFile(archive.handle);
    for (const Entry& entry : entries) {
        if (step != UNZ_OK || !ExtractCurrent(archive.handle, entry, targetDir, buffer)) {
            return false;
        }
        step = unzGoToNextFile(archive.handle);
    }
    return true;
}

}  // namespace kefan
