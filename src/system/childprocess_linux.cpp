#include "system/childprocess.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kefan {

namespace {

// The number after "name:" in /proc/<pid>/status; -1 when there is no such line.
std::int64_t StatusField(std::int64_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() &&
            line[name.size()] == ':') {
            try {
                return std::stoll(line.substr(name.size() + 1));
            } catch (...) {
                return -1;
            }
        }
    }
    return -1;
}

// The engine starts its renderers through a zygote of its own, which may sit in a process
// namespace of its own: the line to this process runs through it.
bool DescendsFromUs(std::int64_t pid) {
    const std::int64_t self = ::getpid();
    for (int depth = 0; depth < 16 && pid > 1; ++depth) {
        pid = StatusField(pid, "PPid");
        if (pid == self) return true;
    }
    return false;
}

}  // namespace

std::int64_t ProcessPrivateMemory(std::int64_t pid) {
    if (pid <= 0) return -1;
    const std::int64_t kib = StatusField(pid, "RssAnon");
    return kib < 0 ? -1 : kib * 1024;
}

bool EndDescendantProcess(std::int64_t pid) {
    if (pid <= 1 || pid == ::getpid() || !DescendsFromUs(pid)) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace kefan
