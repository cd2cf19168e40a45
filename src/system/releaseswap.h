#pragma once

#include <string>
#include <vector>

// Putting a new release into a program folder so that an end at any moment (a kill, a logout,
// a power cut) leaves a release that starts, and the next start finishes or undoes the swap.
//
// The release is unpacked into <folder>/.kefan-update/new. Before anything in the folder
// changes, every file that will be replaced gets a second name (a hard link) under
// .kefan-update/old, the new files and folders are flushed to the disk, and then the journal
// (the list of folders and files) is written and flushed: that is the commit. Then each new
// file is renamed over its place, the executable last, so that every name the old release had
// names a whole old or a whole new file at every instant. From the commit on, the next start
// rolls the swap forward; an undo mark written first makes it roll back instead (the new
// program could not start). Without a journal nothing in the folder has changed, and the
// staging only goes.
namespace kefan {

inline constexpr const char* kStagingFolderName = ".kefan-update";
// The downloaded package and its signature, in the program folder.
inline constexpr const char* kPackageFileName = "kefan.zip";
inline constexpr const char* kSignatureFileName = "kefan.zip.minisig";

std::string StagingFolderOf(const std::string& programDir);
// Where the release is unpacked.
std::string UnpackFolderOf(const std::string& programDir);

// Holds the staging folder of a program folder while an update is on its way into it, so that
// a copy starting meanwhile leaves it alone. The lock goes with the process; an object that
// ends still holding it discards the staging.
class InstallStaging {
public:
    InstallStaging() = default;
    ~InstallStaging();
    InstallStaging(InstallStaging&& other) noexcept;
    InstallStaging& operator=(InstallStaging&& other) noexcept;

    // Finishes what an earlier run left (RecoverInterruptedInstall), then makes an empty staging
    // folder and holds it. False when another process holds it or it cannot be made.
    bool Begin(const std::string& programDir);
    bool Held() const { return m_lock != 0; }
    // Lets go, resolves a swap the journal names (RecoverInterruptedInstall) and removes the
    // staging folder with the package and signature beside it; a swap that cannot be resolved
    // stays for the next start.
    void Discard();

private:
    std::string m_programDir;
    int m_lock = 0;
};

// Swaps the release unpacked in UnpackFolderOf(programDir) into programDir, executableName
// last. False when it cannot: a new folder where a file is (or the other way round), something
// that is no file or folder, a failed link or rename; the folder then holds the old release
// again. placed: the files put in place.
bool PlaceRelease(const std::string& programDir, const std::string& executableName,
                  std::vector<std::string>& placed);
// Puts the old release back after PlaceRelease (the new program could not start).
bool UndoRelease(const std::string& programDir);

enum class Recovery {
    NothingToDo,  // no staging folder
    Cleared,      // staging of a download or unpack that never reached the commit: removed
    Finished,     // a committed swap rolled forward
    Undone,       // a swap being undone rolled back
    InUse,        // another process holds the staging
    Failed,       // the staging could not be resolved; it stays for the next start
};
// The first thing a start does with a program folder it can write: finishes or undoes an
// interrupted swap, then removes the staging, the package and the signature.
Recovery RecoverInterruptedInstall(const std::string& programDir);

// For tests: called after every step of the swap that changes the disk (each link, flush,
// write and rename), and once before the first.
void SetInstallStepHook(void (*hook)());

}  // namespace kefan
