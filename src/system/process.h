#pragma once

#include <string>

// Processes: where the running program lives, starting another program, pausing. File names
// here are as the operating system spells them.
namespace kefan {

// The folder of the running executable, without a trailing separator.
std::string ProgramDirectory();
// The full path of the running executable.
std::string RunningExecutablePath();
// Starts the program with no arguments, detached from this process, in workingDir. True once
// it runs; false when it cannot be started.
bool StartDetached(const std::string& program, const std::string& workingDir);
// Blocks the calling thread.
void Pause(int ms);

}  // namespace kefan
