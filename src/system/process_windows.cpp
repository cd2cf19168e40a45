#include "system/process.h"

#include <windows.h>
// Needs the types windows.h declares, so it stays in a block of its own after it.
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>

#include "system/files.h"
#include "system/wide.h"

namespace kefan {

namespace {

constexpr const wchar_t* kLeftoverSuffix = L".old";

}  // namespace

std::string RunningExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is
        // complete. The buffer doubles from 260 to 520 and so on, and the search gives up once
        // 33280 was too small.
        if (n < path.size()) {
            path.resize(n);
            return wide::ToUtf8(path);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::string ProgramDirectory() {
    const std::string path = RunningExecutablePath();
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> CommandLineArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!list) return arguments;
    // Entry 0 is the program's own name. The list and its strings are one block, freed together
    // below.
    for (int i = 1; i < count; ++i) arguments.push_back(wide::ToUtf8(list[i]));
    ::LocalFree(list);
    return arguments;
}

bool StartDetached(const std::string& program, const std::string& workingDir,
                   const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string line = QuoteCommandLine(all);
    // Even an empty program name yields a pair of quotes, so an empty line can only mean a zero
    // byte in an argument.
    if (line.empty()) return false;
    // Not const, because CreateProcessW may write into this buffer.
    std::wstring commandLine = wide::FromUtf8(line);
    const std::wstring application = wide::FromUtf8(program);
    const std::wstring folder = wide::FromUtf8(workingDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is named as well as quoted, so no search path or shell decides what runs.
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return false;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments,
               int timeoutMs) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const std::string line = QuoteCommandLine(all);
    if (line.empty()) return -1;
    std::wstring commandLine = wide::FromUtf8(line);
    const std::wstring application = wide::FromUtf8(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process)) {
        return -1;
    }
    ::CloseHandle(process.hThread);
    int result = -1;
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) result = static_cast<int>(code);
    } else {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hProcess);
    return result;
}

bool ExecutableFitsThisMachine(const std::string& path) {
    DWORD kind = 0;
    return ::GetBinaryTypeW(wide::FromUtf8(path).c_str(), &kind) &&
           kind == (sizeof(void*) == 8 ? SCS_64BIT_BINARY : SCS_32BIT_BINARY);
}

std::string LoaderStamp() { return {}; }

void RunInstead(const std::string&, const std::vector<std::string>&) {}

std::string EnvironmentValue(const char* name) {
    const wchar_t* value = ::_wgetenv(wide::FromUtf8(name).c_str());
    return value ? wide::ToUtf8(value) : "";
}

void SetEnvironmentValue(const char* name, const std::string& value) {
    ::_wputenv_s(wide::FromUtf8(name).c_str(), wide::FromUtf8(value).c_str());
}

bool RemoveExecutableAfterExit(const std::string& path) {
    const std::wstring name = wide::FromUtf8(path);
    if (::DeleteFileW(name.c_str())) return true;
    // With no file to be found there is nothing to rename, and the call reports false.
    if (::GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    // A running executable may be renamed though not removed.
    const std::wstring aside = name + kLeftoverSuffix;
    // This rename alone decides the result; hiding the file and scheduling its removal may fail
    // without changing it.
    if (!::MoveFileExW(name.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    ::SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}

void RemoveLeftoverExecutables(const std::string& folder) {
    std::error_code error;
    // With the error code a missing or unreadable folder ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(FileSystemPath(folder), error), end;
         !error && it != end; it.increment(error)) {
        const std::filesystem::path& file = it->path();
        // Both endings must match: "app.exe.old" is taken, "notes.old" stays.
        if (file.extension() == kLeftoverSuffix && file.stem().extension() == L".exe") {
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A file still running cannot be deleted, so it is hidden again until a later call.
            if (!::DeleteFileW(file.c_str()))
                ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);
        }
    }
}

}  // namespace kefan
