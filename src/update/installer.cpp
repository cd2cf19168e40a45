#include "update/installer.h"

#include <filesystem>
#include <string>

#include "platform/core/program.h"
#include "system/files.h"
#include "system/gbk.h"
#include "system/process.h"
#include "system/releaseswap.h"
#include "system/settings.h"
#include "system/signature.h"
#include "system/usercopy.h"
#include "update/updater.h"
#include "update/updaterwindow.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNewExecutable = "kefan";
constexpr int kHandOverPauseMs = 500;

std::string ReadSignature(const std::string& path) {
    std::string text;
    return ReadRegularFile(path, kMaxSignatureBytes, text) == BoundedRead::Read ? text : "";
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !error;
}

// A copy of the user's own must start here before it is put in place, or every later start
// would be passed over to a program that cannot run; and it must be the version it was
// signed as, or the prompt would come back at every start.
bool TriedAsSeparateCopy(const fs::path& release, const std::string& version) {
    if (!AnswersSelfCheck(FileSystemPathName(release / kNewExecutable), version)) return false;
    return WriteWholeFile(FileSystemPathName(release / kReleaseMarkerName), version + "\n");
}

}  // namespace

std::string PackagePath(const UpdateTarget& target) {
    return target.programDir + "/" + kPackageFileName;
}
std::string SignaturePath(const UpdateTarget& target) {
    return target.programDir + "/" + kSignatureFileName;
}

void InstallUpdate(UpdaterWindow& window, InstallStaging& staging) {
    const UpdateTarget& target = window.target;
    const std::string package = PackagePath(target);
    const std::string signature = ReadSignature(SignaturePath(target));
    RemoveFile(SignaturePath(target));
    const std::string version = GbkToUtf8(target.offeredVersion);
    if (VerifyMinisign(package, signature, target.publicKey, version) != SignatureCheck::Valid) {
        staging.Discard();
        RemoveFile(package);
        ShowUpdateFailure(window, SignatureRefusedText());
        return;
    }

    // What an earlier update had to leave running (Windows) has ended by now.
    RemoveLeftoverExecutables(target.programDir);
    const fs::path place = FileSystemPath(target.programDir);
    const fs::path release = FileSystemPath(UnpackFolderOf(target.programDir));
    std::error_code error;
    bool ok = staging.Held() || staging.Begin(target.programDir);
    if (ok) fs::create_directories(release, error);
    ok = ok && !error;
    const ZipResult unpacked = !ok ? ZipResult::WriteFailed
                                   : window.ZIP压缩1.Extract(package, FileSystemPathName(release),
                                                             settings::UpdateUnpackedMaxBytes());
    ok = unpacked == ZipResult::Done;
    RemoveFile(package);
    // The release must bring its executable, and must not reach into our staging folder.
    const fs::file_status program = fs::symlink_status(release / kNewExecutable, error);
    const fs::file_status nested = fs::symlink_status(release / kStagingFolderName, error);
    ok = ok && fs::is_regular_file(program) && nested.type() == fs::file_type::not_found;
    // A package zipped where files carry no Unix modes brings its executable without the right
    // to run it.
    if (ok) {
        fs::permissions(release / kNewExecutable,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, error);
        ok = !error;
    }
    ok = ok && (!target.separateCopy || TriedAsSeparateCopy(release, version));
    std::vector<std::string> placed;
    ok = ok && PlaceRelease(target.programDir, kNewExecutable, placed);
    if (ok) {
        Dispatch(window.onHandingOver);
        // Still holding the staging: a copy starting now leaves the swap to us.
        ok = StartDetached(FileSystemPathName(place / kNewExecutable), target.programDir);
        if (!ok) UndoRelease(target.programDir);
    }
    staging.Discard();
    if (!ok) {
        ShowUpdateFailure(window, unpacked == ZipResult::TooLarge      ? TooLargeText()
                                  : unpacked == ZipResult::WriteFailed ? DiskWriteFailedText()
                                                                       : InstallFailedText());
        return;
    }
    Pause(kHandOverPauseMs);
    // The system's program is the package's, and stays.
    if (target.separateCopy) {
        Program::Instance().EndNow(0);
        return;
    }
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
