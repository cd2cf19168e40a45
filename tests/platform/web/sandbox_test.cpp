// The engine's renderer sandbox for an ordinary user, seen from /proc while two panes of the
// program show pages of two sites: every renderer runs under a seccomp filter, and in user, pid
// and net namespaces of its own; and the pages' scripts run without the script compilers. As root
// the program turns the sandbox off (the engine will not start as root with it), so run as root the
// test runs the panes as the user scripts/setup makes for this; otherwise as the user running it.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/tempfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSandboxUser = "kefan-sandbox";

struct Account {
    uid_t uid;
    gid_t gid;
};

// Becomes the account in a child process; only calls that are safe after a fork.
bool BecomeInChild(const std::optional<Account>& account) {
    if (!account) return true;
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(account->gid, account->gid, account->gid) == 0 &&
           ::setresuid(account->uid, account->uid, account->uid) == 0;
}

// Whether the kernel lets the account make a user namespace: the engine builds its renderers'
// namespaces on that, and without it keeps only the seccomp filter. 0, the errno of the
// refusal, or 255 when the child could not become the account.
int UserNamespaceRefusal(const std::optional<Account>& account) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!BecomeInChild(account)) ::_exit(255);
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A field of /proc/PID/status, without the name and the blanks after it.
std::string StatusField(pid_t pid, const std::string& name) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            const auto start = line.find_first_not_of(" \t", name.size() + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "(no " + name + ")";
}

std::string Namespace(pid_t pid, const std::string& kind) {
    std::error_code error;
    const fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error);
    return error ? "(unreadable: " + error.message() + ")" : link.string();
}

// The probe as the account, with a home of its own and an environment of nothing else, so
// the program's own settings decide about the sandbox. Reads the pids it prints.
class Probe {
public:
    Probe(const std::string& program, const std::optional<Account>& account) {
        fs::path binary = program;
        if (account) {
            // The build folder may be closed to the account (under /root, say): the probe needs
            // no file of the build, so a copy serves.
            binary = m_home.Path() / "sandbox_probe";
            fs::copy_file(program, binary);
            fs::permissions(m_home.Path(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
            fs::create_directories(m_home.Path() / "home");
            fs::permissions(m_home.Path() / "home", fs::perms::owner_all);
            if (::chown((m_home.Path() / "home").c_str(), account->uid, account->gid) != 0) {
                m_failure = "cannot hand the probe's home to the user";
                return;
            }
        } else {
            fs::create_directories(m_home.Path() / "home");
        }
        const fs::path home = m_home.Path() / "home";
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                              "HOME=" + home.string(),
                                              "XDG_CACHE_HOME=" + (home / "cache").string(),
                                              "XDG_DATA_HOME=" + (home / "data").string(),
                                              "XDG_CONFIG_HOME=" + (home / "config").string(),
                                              "XDG_RUNTIME_DIR=" + home.string(),
                                              "QT_QPA_PLATFORM=offscreen"};
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string path = binary.string();
        const std::string errors = (m_home.Path() / "stderr").string();
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            m_failure = "no pipes";
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0 || err < 0 ||
                ::dup2(err, 2) < 0 || ::chdir("/") != 0 || !BecomeInChild(account)) {
                ::_exit(127);
            }
            ::execve(path.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Probe() {
        if (m_input >= 0) ::close(m_input);
        if (m_output >= 0) ::close(m_output);
        if (m_pid <= 0) return;
        // A closed standard input ends it; one that hangs is killed.
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(20ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Waits for count lines "browser PID renderer PID script WORD"; false with the reason in
    // Failure().
    bool ReadRenderers(size_t count, std::chrono::seconds limit) {
        if (m_pid <= 0) return false;
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string received;
        while (m_renderers.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd fd = {m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                m_failure = "no renderer reported in time";
                break;
            }
            char buffer[256];
            const ssize_t n = ::read(m_output, buffer, sizeof buffer);
            if (n <= 0) {
                m_failure = "the probe ended before its pages ran";
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
            for (size_t eol; (eol = received.find('\n')) != std::string::npos;) {
                long long browser = 0;
                long long renderer = 0;
                char script[64] = {};
                if (std::sscanf(received.substr(0, eol).c_str(),
                                "browser %lld renderer %lld script %63s", &browser, &renderer,
                                script) == 3) {
                    m_browser = static_cast<pid_t>(browser);
                    m_renderers.push_back(static_cast<pid_t>(renderer));
                    m_webAssembly.emplace_back(script);
                }
                received.erase(0, eol + 1);
            }
        }
        if (m_renderers.size() < count) {
            m_failure += "; its errors end with:\n" + Tail(ReadAll(m_home.Path() / "stderr"));
            return false;
        }
        return true;
    }

    pid_t Browser() const { return m_browser; }
    const std::vector<pid_t>& Renderers() const { return m_renderers; }
    // What typeof WebAssembly gave in each page.
    const std::vector<std::string>& WebAssemblyTypes() const { return m_webAssembly; }
    const std::string& Failure() const { return m_failure; }

private:
    static std::string Tail(const std::string& text) {
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    TempDir m_home;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    pid_t m_browser = 0;
    std::vector<pid_t> m_renderers;
    std::vector<std::string> m_webAssembly;
    std::string m_failure;
};

class RendererSandbox : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam(kSandboxUser);
            if (!user) {
                s_setupFailure = std::string("running as root, and there is no user ") +
                                 kSandboxUser + " to run the engine as: scripts/setup makes it";
                return;
            }
            s_account = Account{user->pw_uid, user->pw_gid};
        }
        s_userNamespaceRefusal = UserNamespaceRefusal(s_account);
        if (s_userNamespaceRefusal == 255) {
            s_setupFailure = "cannot become the ordinary user";
            return;
        }
        s_probe = new Probe(SANDBOX_PROBE_PATH, s_account);
        if (!s_probe->ReadRenderers(2, 120s)) s_setupFailure = s_probe->Failure();
    }
    static void TearDownTestSuite() {
        delete s_probe;
        s_probe = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_setupFailure.empty()) << s_setupFailure;
        // The check means something only for an ordinary user.
        ASSERT_NE(StatusField(s_probe->Browser(), "Uid"), "0\t0\t0\t0");
    }

    static inline std::optional<Account> s_account;
    static inline int s_userNamespaceRefusal = 0;
    static inline Probe* s_probe = nullptr;
    static inline std::string s_setupFailure;
};

TEST_F(RendererSandbox, EveryRendererRunsUnderASeccompFilter) {
    for (const pid_t renderer : s_probe->Renderers()) {
        SCOPED_TRACE("renderer " + std::to_string(renderer));
        ASSERT_NE(renderer, s_probe->Browser());
        // 2: a filter program decides on every system call.
        EXPECT_EQ(StatusField(renderer, "Seccomp"), "2");
    }
}

TEST_F(RendererSandbox, EveryRendererHasUserPidAndNetNamespacesOfItsOwn) {
    if (s_userNamespaceRefusal != 0) {
        // The machine's choice, not the program's: the engine then keeps only the seccomp
        // filter, which the other case checks. Said loudly rather than passed.
        GTEST_SKIP() << "this machine refuses user namespaces to an ordinary user ("
                     << std::strerror(s_userNamespaceRefusal)
                     << "): renderers run without namespaces of their own, under the seccomp "
                        "filter only";
    }
    for (const pid_t renderer : s_probe->Renderers()) {
        for (const char* kind : {"user", "pid", "net"}) {
            SCOPED_TRACE("renderer " + std::to_string(renderer) + ", " + kind + " namespace");
            const std::string own = Namespace(renderer, kind);
            ASSERT_EQ(own.find("unreadable"), std::string::npos) << own;
            EXPECT_NE(own, Namespace(s_probe->Browser(), kind));
        }
    }
}

// The script engine runs without its compilers (--jitless), and V8 offers WebAssembly only with
// them: a page that finds it has a script engine with its compilers.
TEST_F(RendererSandbox, PagesRunTheirScriptsWithoutTheCompilers) {
    ASSERT_EQ(s_probe->WebAssemblyTypes().size(), s_probe->Renderers().size());
    for (const std::string& type : s_probe->WebAssemblyTypes()) {
        EXPECT_EQ(type, "undefined");
    }
}

}  // namespace
