#pragma once

// The real program as a child process, with a few environment variables replaced.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Starts program with these arguments and this process's environment, the given variables set
// over it, in folder (this process's own when empty), its standard error into errorFile (this
// process's own when empty). -1 on failure.
inline pid_t SpawnProgram(const char* program, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& overrides,
                          const std::string& folder = "", const std::string& errorFile = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!overrides.contains(name)) {
            env.push_back(entry);
        }
    }
    for (const auto& [name, value] : overrides) {
        env.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Starts program without arguments, the given variables set over this process's environment.
inline pid_t SpawnWithEnvironment(const char* program,
                                  const std::map<std::string, std::string>& overrides) {
    return SpawnProgram(program, {}, overrides);
}

// Exit code (128 + signal when killed) of a child that has ended, reaping it; -1 while it runs.
inline int ExitCodeIfEnded(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Exit code (128 + signal when killed), or -1 while still running after the wait.
inline int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (const int code = ExitCodeIfEnded(pid); code >= 0) return code;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

// Whether another process holds the lock on the file at path.
inline bool LockHeldElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}
