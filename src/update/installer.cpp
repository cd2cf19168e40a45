#include "update/installer.h"

#include <filesystem>
#include <string>
#include <utility>

#include "platform/core/program.h"
#include "system/files.h"
#include "system/gbk.h"
#include "system/process.h"
#include "system/settings.h"
#include "system/signature.h"
#include "update/updater.h"
#include "update/updaterwindow.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

// Inside the program folder, so every move into place is a rename on one file system.
constexpr const char* kStagingFolder = ".kefan-update";
constexpr const char* kNewExecutable = "kefan";
constexpr int kHandOverPauseMs = 500;

// What moving a release into place changed, so that it can be undone.
struct Swap {
    std::vector<fs::path> createdFolders;
    std::vector<std::pair<fs::path, fs::path>> savedFiles;  // (place, saved copy)
    std::vector<fs::path> placedFiles;
};

// The new release must not collide with folders where it has files, or the other way round;
// checked before anything moves.
bool FitsInPlace(const fs::path& release, const fs::path& place) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(release, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = place / it->path().lexically_relative(release);
        const fs::file_status existing = fs::status(target, error);
        error.clear();
        if (!fs::exists(existing)) continue;
        std::error_code unknown;
        const fs::file_status own = it->status(unknown);
        if (!fs::status_known(own) || fs::is_directory(own) != fs::is_directory(existing)) {
            return false;
        }
    }
    return !error;
}

bool MoveIntoPlace(const fs::path& release, const fs::path& place, const fs::path& saved,
                   Swap& swap) {
    std::error_code error;
    // Listed in full before anything moves out of the folder being listed; parents come before
    // their contents.
    std::vector<std::pair<fs::path, bool>> entries;  // (path, is a folder)
    for (fs::recursive_directory_iterator it(release, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code unknown;
        const fs::file_status own = it->status(unknown);
        if (!fs::status_known(own)) return false;
        entries.emplace_back(it->path(), fs::is_directory(own));
    }
    if (error) return false;
    for (const auto& [path, isFolder] : entries) {
        const fs::path relative = path.lexically_relative(release);
        const fs::path target = place / relative;
        if (isFolder) {
            const bool present = fs::exists(target, error);
            if (error) return false;
            if (!present) {
                if (!fs::create_directory(target, error)) return false;
                swap.createdFolders.push_back(target);
            }
            continue;
        }
        const fs::file_status existing = fs::symlink_status(target, error);
        if (!fs::status_known(existing)) return false;
        if (fs::exists(existing)) {
            const fs::path copy = saved / relative;
            fs::create_directories(copy.parent_path(), error);
            if (error) return false;
            fs::rename(target, copy, error);
            if (error) return false;
            swap.savedFiles.emplace_back(target, copy);
        }
        fs::rename(path, target, error);
        if (error) return false;
        swap.placedFiles.push_back(target);
    }
    return true;
}

// Whether every saved file is back; when one is not, its saved copy must be kept.
bool UndoSwap(const Swap& swap) {
    std::error_code error;
    for (auto it = swap.placedFiles.rbegin(); it != swap.placedFiles.rend(); ++it) {
        fs::remove(*it, error);
    }
    bool restored = true;
    for (auto it = swap.savedFiles.rbegin(); it != swap.savedFiles.rend(); ++it) {
        fs::rename(it->second, it->first, error);
        restored = restored && !error;
    }
    for (auto it = swap.createdFolders.rbegin(); it != swap.createdFolders.rend(); ++it) {
        fs::remove(*it, error);
    }
    return restored;
}

std::string ReadSignature(const std::string& path) {
    std::string text;
    return ReadRegularFile(path, kMaxSignatureBytes, text) == BoundedRead::Read ? text : "";
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !error;
}

}  // namespace

std::string PackagePath(const UpdateTarget& target) { return target.programDir + "/kefan.zip"; }
std::string SignaturePath(const UpdateTarget& target) { return PackagePath(target) + ".minisig"; }

void InstallUpdate(UpdaterWindow& window) {
    const UpdateTarget& target = window.target;
    const std::string package = PackagePath(target);
    const std::string signature = ReadSignature(SignaturePath(target));
    RemoveFile(SignaturePath(target));
    if (VerifyMinisign(package, signature, target.publicKey, GbkToUtf8(target.offeredVersion)) !=
        SignatureCheck::Valid) {
        RemoveFile(package);
        ShowUpdateFailure(window, SignatureRefusedText());
        return;
    }

    // What an earlier update had to leave running (Windows) has ended by now.
    RemoveLeftoverExecutables(target.programDir);
    const fs::path place = FileSystemPath(target.programDir);
    const fs::path staging = place / kStagingFolder;
    const fs::path release = staging / "new";
    // Files an earlier rollback could not put back are kept in their own folder.
    // A staging folder that cannot be looked into ends the search; making the release's
    // folder in it fails next.
    std::error_code error;
    fs::path saved = staging / "old";
    for (int n = 1; fs::exists(fs::symlink_status(saved, error)); ++n) {
        saved = staging / ("old-" + std::to_string(n));
    }
    RemoveTree(FileSystemPathName(release));
    fs::create_directories(release, error);
    const ZipResult unpacked = error ? ZipResult::WriteFailed
                                     : window.ZIP压缩1.Extract(package, FileSystemPathName(release),
                                                               settings::UpdateUnpackedMaxBytes());
    bool ok = unpacked == ZipResult::Done;
    RemoveFile(package);
    // The release must bring its executable, and must not reach into our staging folder.
    const fs::file_status program = fs::symlink_status(release / kNewExecutable, error);
    const fs::file_status nested = fs::symlink_status(release / kStagingFolder, error);
    ok = ok && fs::is_regular_file(program) && nested.type() == fs::file_type::not_found &&
         FitsInPlace(release, place);
    // A package zipped where files carry no Unix modes brings its executable without the right
    // to run it.
    if (ok) {
        fs::permissions(release / kNewExecutable,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, error);
        ok = !error;
    }
    Swap swap;
    ok = ok && MoveIntoPlace(release, place, saved, swap);
    if (ok) {
        Dispatch(window.onHandingOver);
        ok = StartDetached(FileSystemPathName(place / kNewExecutable), target.programDir);
    }
    if (!ok) {
        // Saved files that could not go back stay rather than be lost.
        if (UndoSwap(swap)) RemoveTree(FileSystemPathName(saved));
        RemoveTree(FileSystemPathName(release));
        fs::remove(staging, error);  // only when nothing was kept
        ShowUpdateFailure(window, unpacked == ZipResult::TooLarge      ? TooLargeText()
                                  : unpacked == ZipResult::WriteFailed ? DiskWriteFailedText()
                                                                       : InstallFailedText());
        return;
    }
    Pause(kHandOverPauseMs);
    RemoveTree(FileSystemPathName(saved));
    RemoveTree(FileSystemPathName(release));
    fs::remove(staging, error);  // only when nothing was kept
    std::vector<std::string> placed;
    for (const fs::path& file : swap.placedFiles) placed.push_back(FileSystemPathName(file));
    RemoveOldExecutable(target, placed);
}

void RemoveOldExecutable(const UpdateTarget& target, const std::vector<std::string>& placedFiles) {
    const fs::path running = FileSystemPath(target.runningExecutable);
    bool keep = SameFile(running, FileSystemPath(target.programDir) / kNewExecutable);
    for (const std::string& file : placedFiles) {
        keep = keep || SameFile(running, FileSystemPath(file));
    }
    if (!keep) RemoveExecutableAfterExit(target.runningExecutable);
    Program::Instance().EndNow(0);
}

}  // namespace kefan
