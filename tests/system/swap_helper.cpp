// The installer's road through the file system, as a process of its own for the tests to end
// at any moment: "install FOLDER PACKAGE" holds the staging, unpacks the package into it and
// swaps the release in, as the program does once the signature holds; "recover FOLDER" is what
// every start of the program does first. Exit code 0 when it got through.

#include <cstring>
#include <string>
#include <vector>

#include "system/releaseswap.h"
#include "system/ziparchive.h"

int main(int argc, char** argv) {
    using namespace kefan;
    if (argc == 3 && std::strcmp(argv[1], "recover") == 0) {
        const Recovery result = RecoverInterruptedInstall(argv[2]);
        return result == Recovery::Failed || result == Recovery::InUse ? 1 : 0;
    }
    if (argc != 4 || std::strcmp(argv[1], "install") != 0) return 2;
    const std::string folder = argv[2];
    InstallStaging staging;
    if (!staging.Begin(folder)) return 3;
    if (ExtractZip(argv[3], UnpackFolderOf(folder), std::int64_t{1} << 32) != ZipResult::Done) {
        return 4;
    }
    std::vector<std::string> placed;
    if (!PlaceRelease(folder, "kefan", placed)) return 5;
    staging.Discard();
    return 0;
}
