// The real program as a process: single instance through the lock file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/tempfile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        m_lock = (m_runtime.Path() / "cvp").string();
    }
    void TearDown() override {
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t Start() {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + m_runtime.Path().string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(KEFAN_PATH), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, KEFAN_PATH, nullptr, nullptr, argv, envp.data()), 0);
        m_started.push_back(pid);
        return pid;
    }

    // Exit code, or -1 while still running after the wait.
    int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }

    bool LockHeld() const {
        const int fd = ::open(m_lock.c_str(), O_RDWR);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    bool WaitLockHeld() {
        for (int i = 0; i < 1500 && !LockHeld(); ++i) std::this_thread::sleep_for(20ms);
        return LockHeld();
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
    {
        std::ofstream(m_lock, std::ios::binary) << 'Z';
    }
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
