#pragma once

#include <cstdint>

// The program's own child processes (the browser engine's page renderers), watched and ended
// by their process id.
namespace kefan {

// The memory the process holds for itself in RAM, in bytes: on Linux its anonymous resident
// pages (what its heaps and script engine use, not the shared libraries and fonts it maps), on
// Windows its private bytes. -1 when it cannot be read (the process is gone, or not ours to
// read).
std::int64_t ProcessPrivateMemory(std::int64_t pid);

// Ends the process at once, without giving it a chance to run anything more, when it descends
// from this process; any other process is left alone. True when it was told to end.
bool EndDescendantProcess(std::int64_t pid);

}  // namespace kefan
