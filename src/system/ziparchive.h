#pragma once

#include <cstdint>
#include <string>

// Zip archives, without the toolkit. File names here are as the operating system spells them.
namespace kefan {

enum class ZipResult {
    Done,
    Refused,      // damaged, encrypted, an unknown method, or an entry it must not unpack
    TooLarge,     // the entries add up to more than the limit
    WriteFailed,  // the disk is full or will not take the files
};

// Unpacks every entry below targetDir, creating sub-folders; a file of the same name is
// replaced. The archive is refused as a whole, before anything is written, when an entry would
// land outside targetDir (an absolute path, a drive letter, a ".." step, a backslash), is
// nested more than 64 steps deep, or is a link or another special file, when two entries
// share bytes (a local header or data inside another entry's), or when the sizes it declares
// add up to more than maxTotalBytes. What is written is counted too, and never passes the
// limit. Sizes and offsets may pass 4 GiB (zip64). A failure while unpacking (a damaged or
// encrypted entry, a full disk) leaves what was written so far, so callers unpack into a fresh
// folder of their own.
ZipResult ExtractZip(const std::string& archivePath, const std::string& targetDir,
                     std::int64_t maxTotalBytes);

// Whether an archive entry name is one ExtractZip unpacks: relative, "/"-separated, no ".."
// step, no drive letter, no backslash, at most 64 steps (empty and "." steps not counted).
bool IsSafeEntryName(const std::string& name);

}  // namespace kefan
