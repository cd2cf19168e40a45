#include "system/ziparchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "system/files.h"
#include "system/gbk.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kMadeByUnix = 3;
constexpr unsigned long kUtf8NameFlag = 0x800;
constexpr unsigned long kEncryptedFlag = 0x1;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kCentralRecordBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::uint32_t kZip64Marker = 0xffffffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr int kStored = 0;
constexpr int kDeflated = 8;
constexpr std::size_t kBufferBytes = 256 * 1024;
// A release nests a few folders deep; 64 leaves it ample room. A name thousands of folders deep
// costs memory and time to create before its path outgrows the system's limit.
constexpr int kMaxNameDepth = 64;

struct Archive {
    explicit Archive(const std::string& path)
        : handle(unzOpen64(path.c_str())), fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Archive() {
        if (handle) unzClose(handle);
        if (fd >= 0) ::close(fd);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile handle;
    int fd;
};

struct Entry {
    std::string name;  // as the file system spells it
    bool directory = false;
    mode_t permissions = 0644;
    int method = kStored;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t headerOffset = 0;  // where the entry's local header starts in the archive
    std::uint64_t dataOffset = 0;    // where the entry's bytes start in the archive
};

bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t Little(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// Sizes and the local header's offset from the entry's own central directory record. The
// system's unzip library (minizip 1.1) leaves the zip64 markers (0xffffffff) in place of the
// 64-bit values, so it reads past the end of an entry's data and fails short of its end, and
// cannot find a header past 4 GiB; the record is read here, and the data below, instead.
bool ReadLayout(const Archive& archive, std::uint64_t archiveSize, Entry& entry) {
    const std::uint64_t record = unzGetOffset64(archive.handle);
    unsigned char fixed[kCentralRecordBytes];
    if (!ReadAt(archive.fd, record, fixed, sizeof fixed) || Little(fixed, 4) != kCentralSignature) {
        return false;
    }
    entry.method = static_cast<int>(Little(fixed + 10, 2));
    entry.crc = static_cast<std::uint32_t>(Little(fixed + 16, 4));
    entry.compressedSize = Little(fixed + 20, 4);
    entry.size = Little(fixed + 24, 4);
    std::uint64_t localOffset = Little(fixed + 42, 4);
    const std::size_t nameBytes = Little(fixed + 28, 2);
    std::vector<unsigned char> extra(Little(fixed + 30, 2));
    if (!ReadAt(archive.fd, record + kCentralRecordBytes + nameBytes, extra.data(), extra.size())) {
        return false;
    }
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const auto id = Little(&extra[at], 2);
        const std::size_t length = Little(&extra[at + 2], 2);
        if (at + 4 + length > extra.size()) return false;
        if (id == kZip64ExtraId) {
            // Only the values marked in the fixed record are here, in this order.
            std::size_t field = at + 4;
            for (std::uint64_t* value : {&entry.size, &entry.compressedSize, &localOffset}) {
                if (*value != kZip64Marker) continue;
                if (field + 8 > at + 4 + length) return false;
                *value = Little(&extra[field], 8);
                field += 8;
            }
        }
        at += 4 + length;
    }
    unsigned char local[kLocalHeaderBytes];
    if (localOffset > archiveSize || !ReadAt(archive.fd, localOffset, local, sizeof local) ||
        Little(local, 4) != kLocalSignature) {
        return false;
    }
    entry.headerOffset = localOffset;
    entry.dataOffset =
        localOffset + kLocalHeaderBytes + Little(local + 26, 2) + Little(local + 28, 2);
    return (entry.method == kStored || entry.method == kDeflated) &&
           (entry.method != kStored || entry.compressedSize == entry.size) &&
           entry.dataOffset <= archiveSize &&
           entry.compressedSize <= archiveSize - entry.dataOffset;
}

// Reads the current entry's header; false when the entry is refused.
bool ReadEntry(const Archive& archive, std::uint64_t archiveSize, Entry& entry) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive.handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename == 0 || info.size_filename > 4096) {
        return false;
    }
    std::string raw(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive.handle, &info, raw.data(), raw.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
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
    return ReadLayout(archive, archiveSize, entry) && (!entry.directory || entry.size == 0);
}

// Each entry's local header and data must lie apart from every other's: entries that share
// bytes would unpack one stored stream many times over, a few KiB of archive into the full
// unpack limit.
bool EntriesApart(const std::vector<Entry>& all) {
    std::vector<const Entry*> entries;
    for (const Entry& entry : all) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->headerOffset < b->headerOffset; });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const Entry& previous = *entries[i - 1];
        if (entries[i]->headerOffset < previous.dataOffset + previous.compressedSize) return false;
    }
    return true;
}

bool DiskRefused(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO;
}

// Writes one piece of an entry. Zero-filled pieces are left as holes: a release's large
// zero-filled files take no room.
bool WritePiece(int fd, const char* data, std::size_t size) {
    static const std::vector<char> zeros(kBufferBytes);
    if (size <= zeros.size() && std::memcmp(data, zeros.data(), size) == 0) {
        return ::lseek(fd, static_cast<off_t>(size), SEEK_CUR) >= 0;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Streams an entry's bytes from the archive into fd, checking its size and checksum and
// counting everything written against the limit.
ZipResult CopyData(const Archive& archive, const Entry& entry, int fd, std::int64_t& budget) {
    // Kept from entry to entry: fresh buffers, zeroed page by page, cost more than inflating a
    // small file.
    thread_local std::vector<char> input(kBufferBytes);
    thread_local std::vector<char> output(kBufferBytes);
    z_stream stream{};
    if (entry.method == kDeflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return ZipResult::Refused;
    }
    struct End {
        z_stream* stream;
        bool active;
        ~End() {
            if (active) inflateEnd(stream);
        }
    } end{&stream, entry.method == kDeflated};

    std::uint64_t consumed = 0;
    std::uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);
    bool streamEnded = entry.method == kStored;
    const auto emit = [&](const char* data, std::size_t n) {
        if (produced + n > entry.size) return ZipResult::Refused;  // more than it declared
        if (static_cast<std::int64_t>(n) > budget) return ZipResult::TooLarge;
        budget -= static_cast<std::int64_t>(n);
        produced += n;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), n);
        return WritePiece(fd, data, n) ? ZipResult::Done : ZipResult::WriteFailed;
    };
    // The next piece of the entry's stored bytes into input; 0 at their end, -1 on failure.
    const auto readNext = [&]() -> std::int64_t {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(input.size(), entry.compressedSize - consumed));
        if (n > 0 && !ReadAt(archive.fd, entry.dataOffset + consumed, input.data(), n)) return -1;
        consumed += n;
        return static_cast<std::int64_t>(n);
    };
    if (entry.method == kStored) {
        while (consumed < entry.compressedSize) {
            const std::int64_t n = readNext();
            if (n < 0) return ZipResult::Refused;
            const ZipResult r = emit(input.data(), static_cast<std::size_t>(n));
            if (r != ZipResult::Done) return r;
        }
    }
    while (!streamEnded) {
        if (stream.avail_in == 0) {
            const std::int64_t n = readNext();
            if (n < 0) return ZipResult::Refused;
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        // A stream cut short ends in Z_BUF_ERROR once its input is used up.
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return ZipResult::Refused;
        streamEnded = status == Z_STREAM_END;
        const ZipResult r = emit(output.data(), output.size() - stream.avail_out);
        if (r != ZipResult::Done) return r;
    }
    if (produced != entry.size || crc != entry.crc) return ZipResult::Refused;
    // A file that ends in a hole gets its full length.
    return ::ftruncate(fd, static_cast<off_t>(produced)) == 0 ? ZipResult::Done
                                                              : ZipResult::WriteFailed;
}

ZipResult ExtractEntry(const Archive& archive, const Entry& entry, const fs::path& target,
                       std::int64_t& budget) {
    std::error_code error;
    const fs::path path = target / entry.name;
    const auto folderFailed = [&error] {
        return DiskRefused(error.value()) ? ZipResult::WriteFailed : ZipResult::Refused;
    };
    if (entry.directory) {
        fs::create_directories(path, error);
        if (error) return folderFailed();
        return fs::is_directory(fs::symlink_status(path, error)) ? ZipResult::Done
                                                                 : ZipResult::Refused;
    }
    fs::create_directories(path.parent_path(), error);
    if (error) return folderFailed();
    // A same-named file goes first, whatever its permissions.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ZipResult::Refused;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          entry.permissions);
    if (fd < 0) return DiskRefused(errno) ? ZipResult::WriteFailed : ZipResult::Refused;
    ZipResult result = CopyData(archive, entry, fd, budget);
    if (::close(fd) != 0 && result == ZipResult::Done) result = ZipResult::WriteFailed;
    // The creation mode passed through the umask; the archive's own bits win.
    if (result == ZipResult::Done && ::chmod(path.c_str(), entry.permissions) != 0) {
        result = ZipResult::Refused;
    }
    return result;
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    int depth = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        // Empty and "." steps name no folder.
        if (end > start && name.compare(start, end - start, ".") != 0 && ++depth > kMaxNameDepth) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

ZipResult ExtractZip(const std::string& archivePath, const std::string& targetDir,
                     std::int64_t maxTotalBytes) {
    const Archive archive(archivePath);
    struct stat info {};
    if (!archive.handle || archive.fd < 0 || ::fstat(archive.fd, &info) != 0) {
        return ZipResult::Refused;
    }
    const auto archiveSize = static_cast<std::uint64_t>(info.st_size);

    // Every entry is judged before the first byte is written.
    std::vector<Entry> entries;
    std::uint64_t declared = 0;
    int step = unzGoToFirstFile(archive.handle);
    while (step == UNZ_OK) {
        Entry entry;
        if (!ReadEntry(archive, archiveSize, entry)) return ZipResult::Refused;
        declared += std::min<std::uint64_t>(entry.size, std::numeric_limits<std::int64_t>::max());
        if (declared > static_cast<std::uint64_t>(std::max<std::int64_t>(maxTotalBytes, 0))) {
            return ZipResult::TooLarge;
        }
        entries.push_back(std::move(entry));
        step = unzGoToNextFile(archive.handle);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE) return ZipResult::Refused;
    if (!EntriesApart(entries)) return ZipResult::Refused;

    std::int64_t budget = maxTotalBytes;
    for (const Entry& entry : entries) {
        const ZipResult result = ExtractEntry(archive, entry, FileSystemPath(targetDir), budget);
        if (result != ZipResult::Done) return result;
    }
    return ZipResult::Done;
}

}  // namespace kefan
