#pragma once

#include <string>

// What the program is started with, as the desktop passes it. File names here are as the
// operating system spells them.
namespace kefan {

// The folder the process was started in. Read it before the toolkit moves the process into
// the program's folder.
std::string CurrentFolder();

// The argument as the program takes it: a local file URL ("file:///...", percent-encoded)
// becomes the file's path; a relative path naming an existing file becomes absolute against
// folder. Anything else (a link) comes back unchanged.
std::string StartArgumentFrom(const std::string& given, const std::string& folder);

// Whether the argument names a local file (an absolute path, or an existing file): such an
// argument takes the torrent file's road, never the link's.
bool NamesLocalFile(const std::string& argument);

}  // namespace kefan
