// The real program as a process: single instance through the lock file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/channel_client.h"
#include "../support/process.h"
#include "../support/tempfile.h"
#include "platform/instance/handover.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class Instances : public ::testing::Test {
protected:
    void SetUp() override { m_lock = (m_runtime.Path() / "cvp").string(); }
    void TearDown() override {
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t Start() {
        const pid_t pid = SpawnWithEnvironment(
            KEFAN_PATH, {{"XDG_RUNTIME_DIR", m_runtime.Path().string()},
                         {"XDG_CACHE_HOME", (m_runtime.Path() / "cache").string()},
                         {"XDG_DATA_HOME", (m_runtime.Path() / "data").string()},
                         {"XDG_CONFIG_HOME", (m_runtime.Path() / "config").string()},
                         {"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_GT(pid, 0);
        m_started.push_back(pid);
        return pid;
    }

    // Exit code, or -1 while still running after the wait.
    int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
        const int code = WaitForExit(pid, limit);
        if (code >= 0) {
            std::erase(m_started, pid);
        }
        return code;
    }

    bool LockHeld() const { return LockHeldElsewhere(m_lock); }

    bool WaitLockHeld() {
        for (int i = 0; i < 1500 && !LockHeld(); ++i) std::this_thread::sleep_for(20ms);
        return LockHeld();
    }

    // A copy past its instance guard holds the hand-over channel for its life; one the guard
    // ends lets it go at once.
    bool ChannelHeld() const {
        ChannelClient probe;
        return probe.Connect(kefan::HandoverChannelName(m_lock));
    }
    // Gives up once the program has ended, which it leaves to be reaped.
    bool WaitChannelHeld(pid_t program) {
        for (int i = 0; i < 1500 && !ChannelHeld(); ++i) {
            siginfo_t ended{};
            ::waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOHANG | WNOWAIT);
            if (ended.si_pid == program) break;
            std::this_thread::sleep_for(20ms);
        }
        return ChannelHeld();
    }

    TempDir m_runtime;
    std::string m_lock;
    std::vector<pid_t> m_started;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(Instances, SecondCopyEndsSilentlyAndTheFirstRunsOn) {
    const pid_t first = Start();
    ASSERT_TRUE(WaitLockHeld());
    EXPECT_EQ(ReadFile(m_lock), std::string(1, '\0')) << "created with one zero byte";
    EXPECT_EQ(std::filesystem::status(m_lock).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const pid_t second = Start();
    EXPECT_EQ(WaitExit(second, 30s), 0);
    EXPECT_EQ(WaitExit(first, 500ms), -1) << "the first copy keeps running";
    EXPECT_TRUE(LockHeld());
}

TEST_F(Instances, StaleLockFromAKilledRunIsReusedAsItIs) {
    { std::ofstream(m_lock, std::ios::binary) << 'Z'; }
    const pid_t first = Start();
    ASSERT_TRUE(WaitLockHeld());
    EXPECT_EQ(ReadFile(m_lock), "Z") << "an existing lock file is not rewritten";

    ::kill(first, SIGKILL);
    EXPECT_EQ(WaitExit(first, 10s), 128 + SIGKILL);
    EXPECT_FALSE(LockHeld()) << "the system releases the lock with the process";

    const pid_t next = Start();
    ASSERT_TRUE(WaitLockHeld());
    EXPECT_EQ(WaitExit(next, 500ms), -1);
}

// Only a lock another copy holds ends a start. A lock path that can never be a lock would end
// every start, silently; the program runs unguarded instead, as when it cannot create the file.
TEST_F(Instances, ALockPathThatIsNoFileDoesNotStopTheStart) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_lock);
        c.make(m_lock);
        const auto kind = std::filesystem::symlink_status(m_lock).type();
        const pid_t program = Start();
        EXPECT_TRUE(WaitChannelHeld(program));
        // A start the guard ended lets the channel go at once and is over within this grace.
        EXPECT_EQ(WaitExit(program, 500ms), -1) << "still running";
        EXPECT_TRUE(ChannelHeld()) << "past its instance guard";
        EXPECT_EQ(std::filesystem::symlink_status(m_lock).type(), kind) << "and left as it was";
        ::kill(program, SIGKILL);
        WaitExit(program, 10s);
    }
}
