// The close button through the real program: the browser cache goes, cookies stay, and the
// program ends with exit code 0. A driver library loaded into the program clicks the button.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/process.h"
#include "../support/tempfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CloseButton : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(m_home.Path(), fs::perms::owner_all);
        // Where the program keeps the browser's cache and its other data (cookies).
        cacheFolder = m_home.Path() / "cache" / "kefan" / "browser";
        storageFolder = m_home.Path() / "data" / "kefan" / "browser";
        fs::create_directories(cacheFolder);
    }

    // Runs the program until the driver has clicked 关闭; the exit code, -1 if it did not end.
    int RunAndClose(const char* cookieName) {
        std::map<std::string, std::string> env = {
            {"XDG_RUNTIME_DIR", m_home.Path().string()},
            {"XDG_CACHE_HOME", (m_home.Path() / "cache").string()},
            {"XDG_DATA_HOME", (m_home.Path() / "data").string()},
            // Not the user's registry store, nor another test's running alongside.
            {"XDG_CONFIG_HOME", (m_home.Path() / "config").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LD_PRELOAD", DRIVER_PATH},
            // Sanitizer builds: the driver loads ahead of the runtime; the run's own options
            // still hold.
            {"ASAN_OPTIONS", Outer("ASAN_OPTIONS") + ":verify_asan_link_order=0"},
            {"KEFAN_TEST_COOKIE", cookieName ? cookieName : ""},
        };
        const pid_t pid = SpawnWithEnvironment(KEFAN_PATH, env);
        if (pid <= 0) return -1;
        const int code = WaitForExit(pid, 60s);
        if (code < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return code;
    }

    static std::string Outer(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int FilesBelow(const fs::path& folder) {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            files += !entry.is_directory();
        }
        return files;
    }

    fs::path cacheFolder, storageFolder;

private:
    TempDir m_home;
};

}  // namespace

TEST_F(CloseButton, ClearsTheCacheKeepsCookiesAndEndsWithZero) {
    Write(cacheFolder / "Cache" / "Cache_Data" / "f_000001", "cached page");
    Write(cacheFolder / "left" / "over" / "deep", "x");
    const fs::path beside = cacheFolder.parent_path() / "kept";
    Write(beside, "not the browser's cache");
    // A link inside the cache folder is removed, never followed out of it.
    const fs::path outside = cacheFolder.parent_path() / "outside";
    Write(outside / "file", "y");
    fs::create_directory_symlink(outside, cacheFolder / "link");

    ASSERT_EQ(RunAndClose("kefanTestCookie"), 0);
    EXPECT_EQ(FilesBelow(cacheFolder), 0);
    EXPECT_FALSE(fs::exists(cacheFolder / "Cache" / "Cache_Data" / "f_000001"));
    EXPECT_FALSE(fs::is_symlink(cacheFolder / "link"));
    EXPECT_TRUE(fs::is_directory(cacheFolder / "left" / "over")) << "folders stay";
    EXPECT_EQ(Read(outside / "file"), "y");
    EXPECT_EQ(Read(beside), "not the browser's cache");
    ASSERT_NE(Read(storageFolder / "Cookies").find("kefanTestCookie"), std::string::npos)
        << "the cookie is stored";

    // The next run's clearing leaves the stored cookie alone too.
    Write(cacheFolder / "f_000002", "cached again");
    ASSERT_EQ(RunAndClose(nullptr), 0);
    EXPECT_EQ(FilesBelow(cacheFolder), 0);
    EXPECT_NE(Read(storageFolder / "Cookies").find("kefanTestCookie"), std::string::npos);
}
