#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kefan {

class InstallStaging;
class UpdaterWindow;
struct UpdateTarget;

// A minisign signature file is a few hundred bytes.
inline constexpr std::int64_t kMaxSignatureBytes = 64 * 1024;

// The package and its signature in the program's folder.
std::string PackagePath(const UpdateTarget& target);
std::string SignaturePath(const UpdateTarget& target);

// Installs the downloaded package: checks its signature, unpacks it into the staging folder
// (held since the download began), swaps the release into place so that an end at any moment
// leaves a whole one (PlaceRelease), starts the new "kefan" and ends the program. When any
// step fails the program folder is left as it was (the old executable included), the package
// and the staging are removed, the window says why and the program keeps running until the
// window is closed. A copy of the user's own must answer its self-check first.
void InstallUpdate(UpdaterWindow& window, InstallStaging& staging);

// Removes the old executable file directly, unless the update has just replaced it, and ends
// the program with exit code 0. placedFiles: the files the update put in place.
void RemoveOldExecutable(const UpdateTarget& target, const std::vector<std::string>& placedFiles);

}  // namespace kefan
