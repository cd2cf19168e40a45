// The command-line tool, run as a process: output streams and exit codes.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/bencoder.h"
#include "../support/tempfile.h"

using namespace bencoder;

namespace {

// exitCode is -1 when the tool ended in some way other than a normal exit, so no expected code can
// match a crash.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool through the shell, which splits arguments at spaces; that is how a test passes
// several files in one string. std::system hands back only a status, so both streams go to
// temporary files and are read once the process has ended.
Result RunTool(const std::string& arguments) {
    TempFile out("", ".out");
    TempFile err("", ".err");
    const std::string command =
        std::string(KEFAN_MAGNET_PATH) + " " + arguments + " >" + out.Path() + " 2>" + err.Path();
    // The status is a wait status, not the exit code: WEXITSTATUS has a meaning only once
    // WIFEXITED holds.
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out.Path()), ReadAll(err.Path())};
}

}  // namespace

TEST(MagnetTool, PrintsEachLinkAndNamesTheFailures) {
    // Info bytes with a hash worked out independently.
    const std::string info = D({{"length", I(5)},
                                {"name", S("a.txt")},
                                {"piece length", I(16384)},
                                {"pieces", S(std::string(20, '\0'))}});
    TempFile good(D({{"info", info}}));
    TempFile bad("this is no torrent");

    // The bad file stands between two good ones, so the second link proves that the tool went on
    // after the failure, though it still exits with 1.
    const Result result = RunTool(good.Path() + " " + bad.Path() + " " + good.Path());
    EXPECT_EQ(result.exitCode, 1);
    const std::string link = "magnet:?xt=urn:btih:01602bcf4631827ee0244b891f1324f2d243ba72\n";
    EXPECT_EQ(result.out, link + link) << "the other files still print";
    EXPECT_NE(result.err.find(bad.Path()), std::string::npos);
    // One line break in the error stream means one message for the one failure.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);

    const Result ok = RunTool(good.Path());
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.err, "");

    const Result detailed = RunTool("--info " + good.Path());
    EXPECT_EQ(detailed.exitCode, 0);
    EXPECT_NE(detailed.out.find("name: a.txt\n"), std::string::npos);
    EXPECT_NE(detailed.out.find("total length: 5\n"), std::string::npos);
    EXPECT_NE(detailed.out.find(link), std::string::npos);
}

TEST(MagnetTool, AFilmGivenInsteadOfItsTorrentIsNamedNotRead) {
    // Sparse: 40 GB of nothing on disk. Reading it would take the tool down.
    TempFile film("", ".mkv");
    // The type matters: 40 << 30 is 42,949,672,960, which would overflow a 32-bit int.
    std::filesystem::resize_file(film.Path(), std::uintmax_t{40} << 30);
    const Result result = RunTool(film.Path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(film.Path() + ": not a readable torrent file"), std::string::npos);
}

TEST(MagnetTool, NoFilesIsAUsageError) {
    const Result result = RunTool("");
    // Wrong usage gives 2, which callers can tell from the 1 of an unreadable file.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage"), std::string::npos);
}
