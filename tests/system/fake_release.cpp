// A new release for the tests of the user's own copy: a program of this machine that answers
// the self-check as a program of version KEFAN_FAKE_VERSION ("版本号:1.0.29" when unset) does,
// or fails it as one whose libraries do not load (127) when KEFAN_FAKE_FAILS is set, and,
// started otherwise, adds its arguments (one a line, then "--") to started.txt in its working
// folder.

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--self-check") == 0) {
        if (std::getenv("KEFAN_FAKE_FAILS")) return 127;
        const char* version = std::getenv("KEFAN_FAKE_VERSION");
        return std::strcmp(argv[2], version ? version : "版本号:1.0.29") == 0 ? 0 : 1;
    }
    std::FILE* file = std::fopen("started.txt", "a");
    if (file == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
    std::fprintf(file, "--\n");
    return std::fclose(file) == 0 ? 0 : 1;
}
