#pragma once

#include <string>

// Zip archives, without the toolkit. File names here are as the operating system spells them.
namespace kefan {

// Unpacks every entry below targetDir, creating sub-folders; a file of the same name is
// replaced. The archive is refused as a whole, before anything is written, when an entry would
// land outside targetDir (an absolute path, a drive letter, a ".." step, a backslash) or is a
// link or another special file. A failure while unpacking (a damaged or encrypted entry, a full
// disk) leaves what was written so far, so callers unpack into a fresh folder of their own.
bool ExtractZip(const std::string& archivePath, const std::string& targetDir);

// Whether an archive entry name is one ExtractZip unpacks: relative, "/"-separated, no ".."
// step, no drive letter, no backslash.
bool IsSafeEntryName(const std::string& name);

}  // namespace kefan
