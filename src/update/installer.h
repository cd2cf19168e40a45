#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kefan {

class UpdaterWindow;
struct UpdateTarget;

// A minisign signature file is a few hundred bytes.
inline constexpr std::int64_t kMaxSignatureBytes = 64 * 1024;

// The package and its signature in the program's folder.
std::string PackagePath(const UpdateTarget& target);
std::string SignaturePath(const UpdateTarget& target);

// Installs the downloaded package: checks its signature, unpacks it into a staging folder,
// moves the release into place, starts the new "kefan" and ends the program. When any step
// fails the program folder is left as it was (the old executable included), the package is
// removed, the window says why and the program keeps running until the window is closed.
void InstallUpdate(UpdaterWindow& window);

// Removes the old executable file directly, unless the update has just replaced it, and ends
// the program with exit code 0. placedFiles: the files the update put in place.
void RemoveOldExecutable(const UpdateTarget& target, const std::vector<std::string>& placedFiles);

}  // namespace kefan
