#pragma once

#include <string>
#include <vector>

// What the program is started with, as the desktop passes it. File names here are as the
// operating system spells them.
namespace kefan {

// The folder the process was started in. Read it before the toolkit moves the process into
// the program's folder.
std::string CurrentFolder();

// The program's arguments after its own name, as the system spells file names: on Linux the
// bytes it was given; on Windows read from the wide command line, so that a name outside the
// ANSI code page survives. Before the toolkit starts, all of them; once it runs (with the argc
// and argv it has left), without the options it took for itself.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The argument as the program takes it: a local file URL ("file:///...", percent-encoded)
// becomes the file's path; a relative path naming an existing file becomes absolute against
// folder. Anything else (a link) comes back unchanged.
std::string StartArgumentFrom(const std::string& given, const std::string& folder);

// Whether the text is a file URL: "file:" in any case, after any leading blanks or control
// characters.
bool IsFileUrl(const std::string& text);
// The local path a file URL names, as bytes for the system; empty when it names none: a host
// other than none or "localhost", a NUL among the decoded bytes, a path that is not absolute,
// or no valid URL at all.
std::string LocalPathOfFileUrl(const std::string& url);

// Whether the argument names a local file (an absolute path, or an existing file): such an
// argument takes the torrent file's road, never the link's.
bool NamesLocalFile(const std::string& argument);

}  // namespace kefan
