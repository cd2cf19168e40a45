// The swap with real processes: a package of 3,000 files and this build's program installed by
// a process of its own (the installer's road through the file system), killed with SIGKILL at
// a random moment of its run; then the folder's program is started again, and the first thing
// its start does is to finish or undo the swap: the folder holds the old or the new release,
// whole, and no staging. KEFAN_KILL_ROUNDS sets the rounds (default 20). Each round prints
// what it found.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "../support/tempfile.h"
#include "../support/zipbuilder.h"
#include "system/files.h"
#include "system/releaseswap.h"

namespace kefan {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 30;
constexpr int kFilesPerFolder = 100;

std::string FileName(int folder, int file) {
    return "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".dat";
}

std::string Content(const std::string& release, const std::string& name) {
    return release + " " + name + "\n" + std::string(2000, release[0]);
}

// The old and the new release's program: this build's, the new one with bytes after its end.
const std::string& Program(const std::string& release) {
    static const std::string old = [] {
        std::string bytes;
        ReadWholeFile(KEFAN_PATH, bytes);
        return bytes;
    }();
    static const std::string fresh = old + "\nthe new release\n";
    return release == "old" ? old : fresh;
}

// 3,000 files and the program.
void WriteOld(const fs::path& dir) {
    for (int d = 0; d < kFolders; ++d) {
        fs::create_directories(dir / ("d" + std::to_string(d)));
        for (int f = 0; f < kFilesPerFolder; ++f) {
            WriteWholeFile((dir / FileName(d, f)).string(), Content("old", FileName(d, f)));
        }
    }
    WriteWholeFile((dir / "kefan").string(), Program("old"));
    fs::permissions(dir / "kefan", fs::perms::owner_all);
}

void WritePackage(const std::string& path) {
    std::vector<ZipEntry> entries = {{"kefan", Program("new"), S_IFREG | 0755}};
    for (int d = 0; d < kFolders; ++d) {
        entries.push_back({"d" + std::to_string(d) + "/", "", S_IFDIR | 0755});
        for (int f = 0; f < kFilesPerFolder; ++f) {
            entries.push_back({FileName(d, f), Content("new", FileName(d, f))});
        }
    }
    ASSERT_TRUE(WriteZip(path, entries));
}

// "old", "new", or what is wrong: the program's content decides which release the files
// must all belong to.
std::string Release(const fs::path& dir, bool programDecides) {
    std::string program;
    if (!ReadWholeFile((dir / "kefan").string(), program)) return "no program";
    if (program != Program("old") && program != Program("new")) return "a broken program";
    const std::string release = program == Program("old") ? "old" : "new";
    int oldFiles = 0, newFiles = 0;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::string content;
            if (!ReadWholeFile((dir / FileName(d, f)).string(), content)) {
                return "missing " + FileName(d, f);
            }
            if (content == Content("old", FileName(d, f))) {
                ++oldFiles;
            } else if (content == Content("new", FileName(d, f))) {
                ++newFiles;
            } else {
                return "broken " + FileName(d, f);
            }
        }
    }
    if (!programDecides) return release + " program, " + std::to_string(newFiles) + " new files";
    const int expected = release == "new" ? newFiles : oldFiles;
    if (expected != kFolders * kFilesPerFolder) {
        return "a mix: " + release + " program, " + std::to_string(newFiles) + " new files";
    }
    return release;
}

// killAfterMs counts from the start, or from the moment the journal appears when swapping.
int RunHelper(const std::vector<std::string>& arguments, int killAfterMs = -1,
              const fs::path& journal = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto started = Clock::now();
    while (!journal.empty() && !fs::exists(journal) && ::waitpid(child, nullptr, WNOHANG) == 0 &&
           Clock::now() - started < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (killAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Processes, AnInstallKilledAtAnyMomentLeavesAWholeRelease) {
    const char* named = std::getenv("KEFAN_KILL_ROUNDS");
    const int rounds = named && *named ? std::atoi(named) : 20;
    const TempDir temp;
    const fs::path dir = temp.Path() / "program";
    const std::string package = (temp.Path() / "package.zip").string();
    WritePackage(package);
    const std::string helper = SWAP_HELPER;

    // One whole run tells how long an install takes here.
    WriteOld(dir);
    const auto start = Clock::now();
    ASSERT_EQ(RunHelper({helper, "install", dir.string(), package}), 0);
    const auto wholeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_EQ(Release(dir, true), "new");
    std::printf("a whole install: %lld ms\n", static_cast<long long>(wholeMs));

    std::mt19937 random(std::random_device{}());
    std::map<std::string, int> found;
    int stagingLeft = 0;
    for (int round = 1; round <= rounds; ++round) {
        fs::remove_all(dir);
        WriteOld(dir);
        // Every other round while the files are being swapped: after the commit, within the
        // few milliseconds the renames take.
        const bool swapping = round % 2 == 0;
        const int killAfterMs = std::uniform_int_distribution<int>(
            0, swapping ? 40 : static_cast<int>(wholeMs * 11 / 10))(random);
        RunHelper({helper, "install", dir.string(), package}, killAfterMs,
                  swapping ? fs::path(StagingFolderOf(dir.string())) / "journal" : fs::path());
        const bool staged = fs::exists(StagingFolderOf(dir.string()));
        const std::string killed = Release(dir, false);
        EXPECT_TRUE(killed.starts_with("old program") || killed.starts_with("new program"))
            << "round " << round << ": " << killed;
        // The next start: the folder's program, as far as its answer to the self-check.
        EXPECT_EQ(RunHelper({(dir / "kefan").string(), "--self-check", KEFAN_VERSION_TEXT}), 0);
        const std::string after = Release(dir, true);
        const bool left = fs::exists(StagingFolderOf(dir.string()));
        std::printf(
            "round %2d: killed %4d ms after the %s: %s, staging %s; next start: %s, staging %s\n",
            round, killAfterMs, swapping ? "commit" : "start", killed.c_str(),
            staged ? "there" : "none", after.c_str(), left ? "left" : "none");
        EXPECT_TRUE(after == "old" || after == "new") << "round " << round << ": " << after;
        EXPECT_FALSE(left) << "round " << round;
        ++found[after];
        stagingLeft += left;
    }
    std::printf("%d rounds: %d old, %d new, other %d; staging left %d\n", rounds, found["old"],
                found["new"], rounds - found["old"] - found["new"], stagingLeft);
}

// A swap cut off right after its commit leaves the old program's name in place; the next start
// finishes the swap and then runs the release it put there, not the image of the old program,
// which would offer the update just installed. The new release answers another version.
TEST(Processes, AStartThatFinishesASwapRunsTheNewRelease) {
    const TempDir temp;
    const fs::path dir = temp.Path() / "program";
    fs::create_directories(dir);
    WriteWholeFile((dir / "kefan").string(), Program("old"));
    fs::permissions(dir / "kefan", fs::perms::owner_all);
    const fs::path fresh = UnpackFolderOf(dir.string());
    fs::create_directories(fresh);
    fs::copy_file(FAKE_RELEASE_PATH, fresh / "kefan");
    const fs::path journal = fs::path(StagingFolderOf(dir.string())) / "journal";
    const pid_t child = ::fork();
    if (child == 0) {
        // Ends at the first step after the commit.
        SetInstallStepHook([] {
            if (fs::exists(fs::path(StagingFolderOf(std::getenv("KEFAN_TEST_DIR"))) / "journal"))
                ::_exit(0);
        });
        ::setenv("KEFAN_TEST_DIR", dir.c_str(), 1);
        std::vector<std::string> placed;
        PlaceRelease(dir.string(), "kefan", placed);
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not ended after the commit";
    ASSERT_TRUE(fs::exists(journal));
    std::string program;
    ASSERT_TRUE(ReadWholeFile((dir / "kefan").string(), program));
    ASSERT_EQ(program, Program("old")) << "nothing is in place yet";

    EXPECT_EQ(RunHelper({(dir / "kefan").string(), "--self-check", "版本号:1.0.29"}), 0)
        << "the start answers as the release it finished installing";
    EXPECT_FALSE(fs::exists(StagingFolderOf(dir.string())));
    EXPECT_EQ(RunHelper({(dir / "kefan").string(), "--self-check", "版本号:1.0.29"}), 0);
}

}  // namespace
}  // namespace kefan
