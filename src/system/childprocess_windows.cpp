#include "system/childprocess.h"

#include <windows.h>
// Need the types windows.h declares, so they stay in a block of their own after it.
#include <psapi.h>
#include <tlhelp32.h>

#include <unordered_map>

namespace kefan {

namespace {

bool DescendsFromUs(DWORD pid) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    std::unordered_map<DWORD, DWORD> parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    const DWORD self = ::GetCurrentProcessId();
    for (int depth = 0; depth < 16; ++depth) {
        const auto parent = parents.find(pid);
        if (parent == parents.end()) return false;
        pid = parent->second;
        if (pid == self) return true;
    }
    return false;
}

}  // namespace

std::int64_t ProcessPrivateMemory(std::int64_t pid) {
    if (pid <= 0) return -1;
    const HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return -1;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    const BOOL read = ::K32GetProcessMemoryInfo(
        process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    ::CloseHandle(process);
    return read ? static_cast<std::int64_t>(counters.PrivateUsage) : -1;
}

bool EndDescendantProcess(std::int64_t pid) {
    if (pid <= 0 || static_cast<DWORD>(pid) == ::GetCurrentProcessId() ||
        !DescendsFromUs(static_cast<DWORD>(pid))) {
        return false;
    }
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const BOOL ended = ::TerminateProcess(process, 1);
    ::CloseHandle(process);
    return ended != 0;
}

}  // namespace kefan
