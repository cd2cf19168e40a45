// Unpacking and the signature check, timed as whole processes against unzip and minisign (see
// run and compare.py). Linked without the toolkit, so start-up costs what the tools' does.
//   unzip <archive> <folder>
//   verify <file> <signature> <public key file> <version>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "system/files.h"
#include "system/signature.h"
#include "system/ziparchive.h"

using namespace kefan;

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "unzip" && argc == 4) {
        return ExtractZip(argv[2], argv[3], std::numeric_limits<std::int64_t>::max()) ==
                       ZipResult::Done
                   ? 0
                   : 1;
    }
    if (command == "verify" && argc == 6) {
        std::string signature, key;
        ReadWholeFile(argv[3], signature);
        ReadWholeFile(argv[4], key);
        return VerifyMinisign(argv[2], signature, key, argv[5]) == SignatureCheck::Valid ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_update_files unzip|verify ...\n");
    return 2;
}
