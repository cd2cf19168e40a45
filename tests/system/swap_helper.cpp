// The installer's road through the file system, as a process of its own for the tests to end
// at any moment: "install FOLDER PACKAGE" holds the staging, unpacks the package into it and
// swaps the release in, as the program does once the signature holds. Exit code 0 when it got
// through.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "system/releaseswap.h"
#include "system/ziparchive.h"

int main(int argc, char** argv) {
    using namespace kefan;
    if (argc != 4 || std::strcmp(argv[1], "install") != 0) return 2;
    const std::string folder = argv[2];
    InstallStaging staging;
    if (!staging.Begin(folder)) return 3;
    if (ExtractZip(argv[3], UnpackFolderOf(folder), std::int64_t{1} << 32) != ZipResult::Done) {
        return 4;
    }
    // As the installer does for a package zipped without Unix modes.
    std::error_code error;
    std::filesystem::permissions(UnpackFolderOf(folder) + "/kefan",
                                 std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, error);
    std::vector<std::string> placed;
    if (!PlaceRelease(folder, "kefan", placed)) return 5;
    staging.Discard();
    return 0;
}
