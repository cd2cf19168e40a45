#pragma once

#include <cstdint>
#include <string>

namespace kefan {

// File names here are as the operating system spells them.

// The system's spelling of a file name held as program text (GBK), and back. Linux names are
// UTF-8.
std::string SystemFileName(const std::string& text);
std::string FileNameText(const std::string& systemName);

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
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Hides the file from ordinary listings where the system has such a notion; on Linux the
// lock file is kept private to its user instead (mode 0600).
bool SetFileHidden(const std::string& path);
// Opens the file for reading and writing, excluding every other open of it for as long as
// this process lives. Returns a file number, 0 on failure. why, when given, tells a file that
// another process holds from a path that cannot serve at all (a folder, a pipe, no access).
enum class ExclusiveOpen { Opened, HeldElsewhere, Unusable };
int OpenExclusive(const std::string& path, ExclusiveOpen* why = nullptr);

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
// Whether this user may create and remove files in the folder.
bool FolderWritable(const std::string& path);

// Where the instance lock file lives: "cvp" in the user's runtime folder ($XDG_RUNTIME_DIR),
// else in the user's state folder.
std::string InstanceLockPath();

// The program's folder in the user's configuration folder ($XDG_CONFIG_HOME/kefan, else
// ~/.config/kefan), created when missing.
std::string UserConfigFolder();

}  // namespace kefan
