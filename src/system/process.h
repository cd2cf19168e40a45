#pragma once

#include <string>
#include <vector>

// Processes: where the running program lives, starting another program, pausing. File names
// here are as the operating system spells them.
namespace kefan {

// The folder of the running executable, without a trailing separator.
std::string ProgramDirectory();
// The full path of the running executable.
std::string RunningExecutablePath();
// The program's arguments after its own name, as the system spells file names (UTF-8; on
// Windows read from the wide command line, so names outside the ANSI code page survive).
std::vector<std::string> CommandLineArguments(int argc, char** argv);
// Starts the program with these arguments, detached from this process, in workingDir (the
// current folder when empty), without a shell. True once it runs; false when it cannot be
// started. Nothing this process holds open is handed to it.
bool StartDetached(const std::string& program, const std::string& workingDir,
                   const std::vector<std::string>& arguments = {});
// Runs the program with these arguments and waits at most timeoutMs for it to end; one still
// running then is ended. Its exit code; -1 when it could not start, did not end in time or was
// ended by a signal.
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               int timeoutMs);
// Runs the program in this process's place with these arguments (argv[0] included). Returns
// only when it could not (Windows: always, the system has no such call); errno-like detail is
// not kept.
void RunInstead(const std::string& program, const std::vector<std::string>& arguments);
// The command line that hands these arguments to a Windows program unchanged: each one quoted
// when it is empty or holds a space, a tab or a quote, with the backslashes before a quote
// doubled. "" when an argument holds a zero byte, which no command line can carry.
std::string QuoteCommandLine(const std::vector<std::string>& arguments);
// Removes the executable of a program that may still be running, once it has ended. Linux
// removes the name at once. Windows refuses to remove a running executable: its name is freed
// at once by renaming it to a hidden "<name>.old" beside it, which the system removes at the
// next restart where it lets us (administrators) and RemoveLeftoverExecutables removes later.
// True when the name is free.
bool RemoveExecutableAfterExit(const std::string& path);
// Removes what RemoveExecutableAfterExit left in the folder; files still in use stay.
void RemoveLeftoverExecutables(const std::string& folder);
// The environment variable's value in UTF-8 (on Windows read from the wide environment); ""
// when it is not set.
std::string EnvironmentValue(const char* name);
// Sets the variable (value in UTF-8) for this process and the programs it starts.
void SetEnvironmentValue(const char* name, const std::string& value);
// Whether the file is an executable this system can load for this machine (Linux: an ELF file
// of the running program's class, byte order and machine; Windows: a PE image for it). A
// cheap look at its header, not a start.
bool ExecutableFitsThisMachine(const std::string& path);
// Changes when what decides whether a program's libraries load here changes (Linux: the dynamic
// loader's cache, which the package manager renews with every library it adds or removes);
// empty where nothing tells (Windows).
std::string LoaderStamp();
// Blocks the calling thread.
void Pause(int ms);

}  // namespace kefan
