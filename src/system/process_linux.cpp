#include "system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "system/files.h"

namespace kefan {

std::string RunningExecutablePath() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string result(path, static_cast<std::size_t>(n));
    // The name the file had, also after an update has replaced it.
    constexpr std::string_view kDeleted = " (deleted)";
    if (result.ends_with(kDeleted)) result.resize(result.size() - kDeleted.size());
    return result;
}

std::string ProgramDirectory() {
    const std::string path = RunningExecutablePath();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool StartDetached(const std::string& program, const std::string& workingDir,
                   const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The grandchild reports a failed start through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            int error = 0;
            if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
                error = errno;
            } else {
                ::execv(program.c_str(), argv.data());
                error = errno;
            }
            // What this process holds of ours (a lock among it) is let go before the parent
            // hears of the failure and acts on it: at _exit it would be a moment later.
            if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
            ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
            [[maybe_unused]] const ssize_t ignored = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               int timeoutMs) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Nothing of ours on its standard output: what it says goes nowhere.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return -1;
        if (waited >= timeoutMs) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        Pause(kStepMs);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The ELF identification (class, byte order) and the machine field of a file's header.
std::string ElfKind(const std::string& path) {
    ReadOnlyFile file(path);
    char header[20];
    if (!file.IsOpen() || file.Read(header, sizeof header) != sizeof header ||
        std::string_view(header, 4) !=
            "\x7f"
            "ELF") {
        return {};
    }
    return std::string(header + 4, 2) + std::string(header + 18, 2);
}

}  // namespace

bool ExecutableFitsThisMachine(const std::string& path) {
    const std::string own = ElfKind("/proc/self/exe");
    return !own.empty() && ElfKind(path) == own && ::access(path.c_str(), X_OK) == 0;
}

std::string LoaderStamp() {
    struct stat info {};
    if (::stat("/etc/ld.so.cache", &info) != 0) return "none";
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

void RunInstead(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

bool RemoveExecutableAfterExit(const std::string& path) { return RemoveFile(path); }

void RemoveLeftoverExecutables(const std::string&) {}

}  // namespace kefan
