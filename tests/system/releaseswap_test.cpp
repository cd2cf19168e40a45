// The swap of a new release into a program folder, ended after each of its steps in turn in a
// child process (every write of the download, the unpack and the journal, every flush, link
// and rename): after
// each end the folder's executable is one of the two whole programs and no name of the old
// release is missing; the next start's recovery, itself ended after each of its steps and started
// again, leaves exactly the old or exactly the new release and no staging.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "../support/tempfile.h"
#include "system/files.h"
#include "system/releaseswap.h"
#include "system/usercopy.h"

namespace kefan {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // file -> content; folders end in '/'

const Tree kOld = {
    {"kefan", "old program"},     {"readme.txt", "old readme"}, {"lib/", ""},
    {"lib/data.txt", "old data"}, {"keep.txt", "kept"},
};
const Tree kNew = {
    {"kefan", "new program"},
    {"readme.txt", "new readme"},
    {"lib/", ""},
    {"lib/data.txt", "new data"},
    {"lib/sub/", ""},
    {"lib/sub/more.txt", "more"},
    {"extra.txt", "extra"},
};

// What the folder holds once the new release is in: the old files it does not bring stay.
Tree Updated() {
    Tree tree = kOld;
    for (const auto& [name, content] : kNew) tree[name] = content;
    return tree;
}

Tree Read(const fs::path& dir) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).generic_string();
        if (entry.is_directory()) {
            tree[name + "/"] = "";
        } else {
            std::string content;
            ReadWholeFile(entry.path().string(), content);
            tree[name] = content;
        }
    }
    return tree;
}

void Write(const fs::path& dir, const Tree& tree, void (*afterEach)() = nullptr) {
    for (const auto& [name, content] : tree) {
        if (name.back() == '/') {
            fs::create_directories(dir / name);
        } else {
            fs::create_directories((dir / name).parent_path());
            ASSERT_TRUE(WriteWholeFile((dir / name).string(), content));
        }
        if (afterEach) afterEach();
    }
}

int g_stepsLeft = 0;
void CountDown() {
    if (--g_stepsLeft == 0) ::_exit(0);
}

constexpr int kRanToTheEnd = 3;

// In a child: ends the process after step `stop` (counted from 1), or exits with kRanToTheEnd.
// true when it was ended before the end.
template <typename Work>
bool EndedAfterStep(int stop, Work work) {
    const pid_t child = ::fork();
    if (child == 0) {
        g_stepsLeft = stop;
        SetInstallStepHook(CountDown);
        work();
        ::_exit(kRanToTheEnd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status) != kRanToTheEnd;
}

// The installer's road: the staging held, the release unpacked file by file, the swap, then the
// new program's start (undo: it could not start) and the staging removed.
void Install(const std::string& dir, bool startFails) {
    InstallStaging staging;
    if (!staging.Begin(dir)) ::_exit(10);
    CountDown();
    // The download: the package and its signature beside the program.
    Write(dir, {{kPackageFileName, "package"}, {kSignatureFileName, "signature"}}, CountDown);
    Write(UnpackFolderOf(dir), kNew, CountDown);
    RemoveFile(dir + "/" + kPackageFileName);
    std::vector<std::string> placed;
    if (!PlaceRelease(dir, "kefan", placed)) ::_exit(11);
    if (startFails && !UndoRelease(dir)) ::_exit(12);
    staging.Discard();
}

// Every name of the old release is there and the program is one whole program: it starts,
// and its start resolves the rest.
void ExpectStartable(const fs::path& dir) {
    const Tree now = Read(dir);
    ASSERT_TRUE(now.count("kefan"));
    EXPECT_TRUE(now.at("kefan") == "old program" || now.at("kefan") == "new program");
    for (const auto& [name, content] : kOld) EXPECT_TRUE(now.count(name)) << name << " is missing";
}

TEST(ReleaseSwap, AnEndAfterAnyStepLeavesAWholeRelease) {
    struct Case {
        const char* name;
        bool startFails;
        Tree result;  // when nothing ends it
    };
    for (const Case& c : {Case{"the new program starts", false, Updated()},
                          Case{"the new program cannot start: undone", true, kOld}}) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const fs::path dir = temp.Path() / "program";
        std::set<Tree> seen;
        int stop = 1;
        for (;; ++stop) {
            SCOPED_TRACE("ended after install step " + std::to_string(stop));
            fs::remove_all(dir);
            Write(dir, kOld);
            if (!EndedAfterStep(stop, [&] { Install(dir.string(), c.startFails); })) break;
            ExpectStartable(dir);
            // The next start ends too, after each of its own steps, and then once more.
            for (int again = 1;; ++again) {
                SCOPED_TRACE("recovery ended after its step " + std::to_string(again));
                const bool ended = EndedAfterStep(again, [&] {
                    if (RecoverInterruptedInstall(dir.string()) == Recovery::Failed) ::_exit(13);
                });
                ExpectStartable(dir);
                if (!ended) break;
            }
            const Tree after = Read(dir);
            EXPECT_TRUE(after == kOld || after == Updated()) << "a mix of two releases";
            EXPECT_FALSE(after.count(std::string(kStagingFolderName) + "/"));
            seen.insert(after);
            EXPECT_EQ(RecoverInterruptedInstall(dir.string()), Recovery::NothingToDo);
        }
        EXPECT_GT(stop, 20) << "the steps of the swap were counted";
        EXPECT_EQ(Read(dir), c.result);
        if (!c.startFails) {
            EXPECT_EQ(seen, (std::set<Tree>{kOld, Updated()})) << "both ends were reached";
        }
    }
}

// A folder the swap cannot take leaves the old release as it was, and no staging.
TEST(ReleaseSwap, AReleaseThatDoesNotFitChangesNothing) {
    struct Case {
        const char* name;
        Tree release;
    };
    for (const Case& c : {Case{"a folder where a file is", {{"kefan", "new"}, {"keep.txt/", ""}}},
                          Case{"a file where a folder is", {{"kefan", "new"}, {"lib", "x"}}}}) {
        SCOPED_TRACE(c.name);
        const TempDir temp;
        const fs::path dir = temp.Path() / "program";
        Write(dir, kOld);
        {
            InstallStaging staging;
            ASSERT_TRUE(staging.Begin(dir.string()));
            Write(UnpackFolderOf(dir.string()), c.release);
            std::vector<std::string> placed;
            EXPECT_FALSE(PlaceRelease(dir.string(), "kefan", placed));
            EXPECT_TRUE(placed.empty());
        }
        EXPECT_EQ(Read(dir), kOld);
    }
}

// A copy starting while another holds the staging leaves it alone.
TEST(ReleaseSwap, AHeldStagingIsLeftToItsHolder) {
    const TempDir temp;
    const fs::path dir = temp.Path() / "program";
    Write(dir, kOld);
    InstallStaging staging;
    ASSERT_TRUE(staging.Begin(dir.string()));
    Write(UnpackFolderOf(dir.string()), kNew);
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(RecoverInterruptedInstall(dir.string()) == Recovery::InUse ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(UnpackFolderOf(dir.string()) + "/lib/sub/more.txt"));
    staging.Discard();
    EXPECT_EQ(Read(dir), kOld);
}

TEST(ReleaseNumbers, CompareAsNumbers) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> number;
    };
    for (const Case& c : std::vector<Case>{
             {"版本号:1.0.28", {1, 0, 28}},
             {"版本号:1.0.100", {1, 0, 100}},
             {"1.2", {1, 2}},
             {"版本号:1.0.", {}},
             {"版本号:1..0", {}},
             {"版本号:1.0.28\r\n", {}},
             {"版本号:", {}},
             {"版本号:1.0.28a", {}},
             {"版本号:1.0.9999999999999999999", {}},
         }) {
        EXPECT_EQ(ReleaseNumber(c.text), c.number) << c.text;
    }
}

// A system program's folder, the user's copy's, and a program of this machine for the copy.
class UserCopy : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(own);
        fs::create_directories(user);
        ASSERT_TRUE(ReadWholeFile(FAKE_RELEASE_PATH, release));
    }

    const TempDir temp;
    const fs::path own = temp.Path() / "usr-bin";
    const fs::path user = temp.Path() / "user";
    std::string release;
};

TEST_F(UserCopy, OnlyANewerCopyThatStartsHereRuns) {
    std::string foreign = release;
    foreign[18] = '\x28';  // another machine's program (ARM)
    foreign[19] = '\0';
    struct Case {
        const char* name;
        std::string marker;  // absent when empty
        std::string program;
        bool fails = false;  // its self-check fails, as where its libraries do not load
        bool runs = false;
    };
    for (const Case& c : std::vector<Case>{
             {"newer", "版本号:1.0.29\n", release, false, true},
             {"newer by a tenth part", "版本号:1.0.100\n", release, false, true},
             {"the same release", "版本号:1.0.28\n", release},
             {"older: a later system package supersedes it", "版本号:1.0.27\n", release},
             {"no marker", "", release},
             {"a marker that names no number", "版本号:new\n", release},
             {"not a program of this machine", "版本号:1.0.29\n", "#!/bin/sh\n"},
             {"another machine's program", "版本号:1.0.29\n", foreign},
             {"a copy that does not start here", "版本号:1.0.29\n", release, true},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove(user / kReleaseMarkerName);
        fs::remove(user / ".kefan-tried");
        if (!c.marker.empty()) WriteWholeFile((user / kReleaseMarkerName).string(), c.marker);
        WriteWholeFile((user / "kefan").string(), c.program);
        fs::permissions(user / "kefan", fs::perms::owner_all);
        std::string version = c.marker.empty() ? "" : c.marker.substr(0, c.marker.size() - 1);
        ::setenv("KEFAN_FAKE_VERSION", version.c_str(), 1);
        if (c.fails) ::setenv("KEFAN_FAKE_FAILS", "1", 1);
        const CopyChoice choice = ChooseUserCopy(own.string(), user.string(), "版本号:1.0.28");
        ::unsetenv("KEFAN_FAKE_FAILS");
        EXPECT_EQ(choice.executable.empty(), !c.runs);
        EXPECT_EQ(choice.note.empty(), c.runs) << choice.note;
        // The copy itself never runs another.
        EXPECT_TRUE(
            ChooseUserCopy(user.string(), user.string(), "版本号:1.0.28").executable.empty());
    }
    ::unsetenv("KEFAN_FAKE_VERSION");
}

// The self-check is asked once, and again after the copy changed.
TEST_F(UserCopy, TheCopyIsTriedAgainOnlyAfterItChanged) {
    WriteWholeFile((user / kReleaseMarkerName).string(), "版本号:1.0.29\n");
    WriteWholeFile((user / "kefan").string(), release);
    fs::permissions(user / "kefan", fs::perms::owner_all);
    const auto runs = [&] {
        return !ChooseUserCopy(own.string(), user.string(), "版本号:1.0.28").executable.empty();
    };
    EXPECT_TRUE(runs());
    ::setenv("KEFAN_FAKE_FAILS", "1", 1);
    EXPECT_TRUE(runs()) << "answered once, not asked at every start";
    // Another copy of the same size: only its time tells.
    fs::last_write_time(user / "kefan",
                        fs::last_write_time(user / "kefan") + std::chrono::seconds(5));
    EXPECT_FALSE(runs()) << "a changed copy is asked again";
    ::unsetenv("KEFAN_FAKE_FAILS");
    EXPECT_TRUE(runs());
}

}  // namespace
}  // namespace kefan
