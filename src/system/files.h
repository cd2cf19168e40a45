#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kefan {

// File names here are as the operating system spells them.

// The system's spelling of a file name held as program text (GBK), and back. Names are UTF-8
// on every system; on Windows each call turns them into the system's wide names.
std::string SystemFileName(const std::string& text);
std::string FileNameText(const std::string& systemName);

// The path as the standard library's file system functions take it, and back. Neither throws:
// a name that does not convert (invalid UTF-8, a lone UTF-16 surrogate on Windows) gets U+FFFD
// in its place.
std::filesystem::path FileSystemPath(const std::string& path);
std::string FileSystemPathName(const std::filesystem::path& path);

bool FileExists(const std::string& path);
// Creates or overwrites the file with exactly these bytes. False on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Reads a regular file of at most maxBytes. Opens without blocking, so a pipe or a device at
// the path is refused as it is rather than waited on or read without end.
enum class BoundedRead { Read, Missing, Refused };
BoundedRead ReadRegularFile(const std::string& path, std::int64_t maxBytes, std::string& bytes);
// Replaces the file with these bytes so that readers see either the old or the new content,
// never a part: a private temporary file in the same folder, flushed, then renamed over it.
// On Windows the rename succeeds while our own readers (ReadOnlyFile, ReadRegularFile) hold the
// file; a reader of another program that denies sharing makes it fail, and the old content
// stays whole.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Hides the file from ordinary listings: on Windows the hidden and archive attributes (0x22)
// and no others; on Linux the lock file is kept private to its user instead (mode 0600).
bool SetFileHidden(const std::string& path);
// Opens the file for reading and writing, excluding every other open of it for as long as
// this process lives (Windows: no sharing at all; Linux: an exclusive lock). Programs started
// by this one do not inherit it. Returns a file number, 0 on failure. why, when given, tells a file
// that another process holds from a path that cannot serve at all (a folder, a pipe, no access).
enum class ExclusiveOpen { Opened, HeldElsewhere, Unusable };
int OpenExclusive(const std::string& path, ExclusiveOpen* why = nullptr);

// A regular file opened for reading, without blocking on a pipe or a device at the path, and
// with sizes past 4 GiB. Others may read, write, rename and remove the file meanwhile.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return m_handle != kClosed; }
    // Nothing was at the path (as opposed to something that is no regular file, or no access).
    bool Missing() const { return m_missing; }
    // The size in bytes when opened; -1 when not open.
    std::int64_t Size() const { return m_size; }
    // Reads up to size bytes; fewer only at the end of the file or on a failure.
    std::size_t Read(char* buffer, std::size_t size);
    bool Failed() const { return m_failed; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_handle = kClosed;
    std::int64_t m_size = -1;
    bool m_missing = false;
    bool m_failed = false;
};

// Creates the file for writing, emptying an existing one; other programs may read and write it
// meanwhile. Returns a file number, 0 on failure.
int CreateFileForWriting(const std::string& path);
// Appends every byte. False on failure or for file number 0.
bool AppendToFile(int file, const std::string& bytes);
// Closes a file number from this layer; 0 is ignored.
void CloseFile(int file);
// Removes one file (never a folder). False when it could not be removed or was not there.
bool RemoveFile(const std::string& path);
// Removes a folder with everything in it; true when nothing of it is left.
bool RemoveTree(const std::string& path);
// Flushes a file's content, or a folder's entries, to the disk (Windows: folders need no
// flush there, and report true).
bool FlushToDisk(const std::string& path);
// Gives an existing file a second name (a hard link) on the same file system.
bool LinkFile(const std::string& existing, const std::string& link);
// Renames from to to in one step, replacing a file there: to names the old or the new file at
// every instant.
bool RenameReplacing(const std::string& from, const std::string& to);
// Whether this user may create and remove files in the folder.
bool FolderWritable(const std::string& path);
// Whether the file is open in this process (Windows: in any process, as a file open anywhere
// cannot be opened for sole use). False for a file that is not there.
bool FileHeldOpen(const std::string& path);

// Where the instance lock file lives: "c:\\cvp" on Windows; on Linux "cvp" in the user's
// runtime folder ($XDG_RUNTIME_DIR), else in the user's state folder.
std::string InstanceLockPath();

// The program's folder in the user's configuration folder ($XDG_CONFIG_HOME/kefan, else
// ~/.config/kefan; %APPDATA%\\kefan on Windows), created when missing.
std::string UserConfigFolder();

// Where this user's own copy of the program lives when the program's folder is not the user's
// to write: $XDG_DATA_HOME/kefan/program, else ~/.local/share/kefan/program
// (%LOCALAPPDATA%\\kefan\\program on Windows). Not created here.
std::string UserProgramFolder();

}  // namespace kefan
