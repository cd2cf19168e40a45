/*
 * Gives the program its file operations on Linux through plain system calls, and derives the
 * per-user folders from the environment. Whole-file helpers open, work and close within one call.
 * OpenExclusive and CreateFileForWriting instead hand out a positive file number, which the caller
 * passes to AppendToFile and finally to CloseFile; 0 stands for failure. ReadOnlyFile holds its
 * descriptor until it is destroyed. Failures of the system calls come back as return values or
 * member flags.
 */
#include "system/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace kefan {

namespace {

namespace fs = std::filesystem;

// The temporary folder; when it cannot serve, the one the environment names all the same, so
// that what is made in it fails the way it does in any unusable folder.
fs::path TemporaryFolder() {
    std::error_code error;
    // The error_code form reports an unusable folder instead of throwing, and then returns an
    // empty path, hence the fallback.
    fs::path folder = fs::temp_directory_path(error);
    if (!error) return folder;
    const char* named = std::getenv("TMPDIR");
    return named && *named ? named : "/tmp";
}

}  // namespace

// Names here are bytes, which the standard library passes through unchanged.
fs::path FileSystemPath(const std::string& path) { return fs::path(path); }

std::string FileSystemPathName(const fs::path& path) { return path.native(); }

// Follows symbolic links, so a dangling link counts as missing, while a folder counts as existing.
bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Empties the file and writes in place, so a failure midway leaves a partial file;
// ReplaceFileAtomically keeps the old contents instead. Mode 0600 matters only when the file is
// created here.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    // One write may take fewer bytes than asked: if 4 of 10 go through, the next call starts at
    // offset 4 and asks for 6.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Closing can report a delayed write error, so its result counts as well.
    return ::close(fd) == 0;
}

// When opening fails, bytes keeps its old contents; after a read error it holds what was read up
// to then.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// Opening without blocking returns at once even for a pipe without a writer; the regular-file
// check then turns it away. Only ENOENT sets m_missing, so other failures stay distinguishable
// from an absent file.
ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_missing = errno == ENOENT;
        return;
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the file checked is the file read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    m_handle = fd;
    m_size = info.st_size;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (IsOpen()) ::close(static_cast<int>(m_handle));
}

// Fills the whole buffer unless the file ends or a read fails, so a short count means one of the
// two and m_failed tells which. A file that is not open gives 0 without setting m_failed.
std::size_t ReadOnlyFile::Read(char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (IsOpen() && got < size) {
        const ssize_t n = ::read(static_cast<int>(m_handle), buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) m_failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Readers of path see either the old contents or the new, never a mixture. The temporary file lies
// beside the target because rename cannot cross file systems.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp overwrites the X's in the string itself, so temporary holds the real name from here
    // on. It creates the file with mode 0600, which the replaced file therefore ends up with.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (std::size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the new
    // name on incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // The close stands left of && so that it runs after an earlier failure too.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

// Linux has no hidden attribute; this leaves reading and writing to the owner alone.
bool SetFileHidden(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0; }

// Never creates the file: a missing one gives Unusable. The lock lasts as long as the returned
// number stays open.
int OpenExclusive(const std::string& path, ExclusiveOpen* why) {
    ExclusiveOpen ignored;
    ExclusiveOpen& result = why ? *why : ignored;
    result = ExclusiveOpen::Unusable;
    // Not inherited by programs we start: a started copy of ourselves must not hold our lock.
    // Without blocking: a pipe at the path must not hold up the start.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return 0;
    }
    // LOCK_NB fails at once instead of waiting for the holder. The lock is advisory, so it stops
    // only others that also call flock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) result = ExclusiveOpen::HeldElsewhere;
        ::close(fd);
        return 0;
    }
    result = ExclusiveOpen::Opened;
    // 0 means failure to callers; file numbers here are never 0 in practice (stdin), but keep
    // the promise anyway.
    return fd == 0 ? ::dup(fd) : fd;
}

int CreateFileForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return 0;
    }
    return fd == 0 ? ::dup(fd) : fd;
}

// Writes at the current position, which starts at 0 after CreateFileForWriting and advances with
// each call. On false, part of bytes may already be in the file.
bool AppendToFile(int file, const std::string& bytes) {
    if (file <= 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(file, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void CloseFile(int file) {
    if (file > 0) {
        ::close(file);
    }
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FileHeldOpen(const std::string& path) {
    std::error_code error;
    // The links under /proc/self/fd hold resolved absolute paths, so a relative path or one
    // through a symbolic link must be resolved before comparing.
    const fs::path file = fs::canonical(FileSystemPath(path), error);
    if (error) return false;
    // Every open file of this process is a link to its path; one closed meanwhile is skipped.
    for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unreadable;
        if (fs::read_symlink(it->path(), unreadable) == file && !unreadable) return true;
    }
    return false;
}

// Reading rights are enough for fsync, which lets this work on folders too; flushing a folder
// makes new or renamed entries in it durable.
bool FlushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return result == 0;
}

// Fails when link already exists, unlike RenameReplacing.
bool LinkFile(const std::string& existing, const std::string& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Creating an entry in a folder takes both the write and the search right.
bool FolderWritable(const std::string& path) {
    // By the ids and rights files are created with, not the real user's.
    return !path.empty() && ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// With only HOME=/home/u set, this gives /home/u/.local/state/kefan/cvp. The folder is created,
// the file is not.
std::string InstanceLockPath() {
    fs::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        folder = runtime;
    } else if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        folder = fs::path(state) / "kefan";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = fs::path(home) / ".local" / "state" / "kefan";
    } else {
        folder = TemporaryFolder();
    }
    // A failure here is left to show when the caller opens the file.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return (folder / "cvp").string();
}

std::string UserConfigFolder() {
    fs::path folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        folder = fs::path(config) / "kefan";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = fs::path(home) / ".config" / "kefan";
    } else {
        folder = TemporaryFolder() / "kefan";
    }
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder.string();
}

// Unlike UserConfigFolder, only works out the path and creates nothing.
std::string UserProgramFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return (fs::path(data) / "kefan" / "program").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "kefan" / "program").string();
    }
    return (TemporaryFolder() / "kefan" / "program").string();
}

}  // namespace kefan
