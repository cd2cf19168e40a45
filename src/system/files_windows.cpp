/*
 * Provides the same file operations on Windows through Win32 calls, converting each path from
 * UTF-8 to wide characters on the way. Handles stay inside, except that FileNumber wraps some into
 * C runtime file numbers for callers; the number then owns the handle, and CloseFile ends both.
 * What others may do with an open file is settled by the share mode given to Open, and
 * OpenExclusive and FileHeldOpen rest on refusing all sharing.
 */
#include "system/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "system/wide.h"

namespace kefan {

namespace {

// Lets others read, write, rename or delete the file while we hold it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Failure is INVALID_HANDLE_VALUE, not null, so callers must compare against that.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    // Handles are not inherited: the default security attributes say so.
    return ::CreateFileW(wide::FromUtf8(path).c_str(), access, share, nullptr, disposition,
                         attributes, nullptr);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile counts in 32 bits, so larger texts go in pieces of at most 1 GiB: 2.5 GiB is
        // written as 1, 1 and 0.5.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data() + written, chunk, &n, nullptr) || n == 0) return false;
        written += n;
    }
    return true;
}

// A C runtime file number for the handle, so that callers keep plain ints; 0 on failure.
int FileNumber(HANDLE file) {
    // Accepting a failed handle lets callers pass the result of Open straight in.
    if (file == INVALID_HANDLE_VALUE) return 0;
    // On success the number takes over the handle; on failure the handle is still ours and must be
    // closed.
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(file);
        return 0;
    }
    if (fd > 0) return fd;
    // 0 means failure to callers.
    const int copy = ::_dup(fd);
    ::_close(fd);
    return copy > 0 ? copy : 0;
}

// The temporary folder as the system names it, also when it cannot serve: what is made in it
// then fails the way it does in any unusable folder.
std::filesystem::path TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the terminator, 0 on failure, or the size needed
    // when the buffer is too small. Both of the latter give an empty path here.
    return std::wstring(buffer, n <= MAX_PATH ? n : 0);
}

// Appending to the full path keeps the temporary file in the target's folder, so renaming it stays
// on one volume. Uniqueness is only likely; callers open with CREATE_NEW, which refuses a name
// already taken.
std::string TemporaryName(const std::string& path) {
    std::random_device random;
    return path + "." + std::to_string(random()) + std::to_string(::GetCurrentProcessId()) + ".tmp";
}

}  // namespace

// Goes through wide characters because the standard library would read a narrow string in the
// system's code page, not as UTF-8.
std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(wide::FromUtf8(path));
}

std::string FileSystemPathName(const std::filesystem::path& path) {
    return wide::ToUtf8(path.native());
}

bool FileExists(const std::string& path) {
    return ::GetFileAttributesW(wide::FromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Share mode 0 keeps others out while writing, and makes this fail when the file is already open
// elsewhere.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const HANDLE file = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteAll(file, bytes);
    // CloseHandle comes first so that it runs even when writing failed.
    return ::CloseHandle(file) && ok;
}

// Unlike on Linux, bytes is emptied even when the file cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const HANDLE file = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD n = 0;
    bool ok = true;
    // A successful read of 0 bytes is the end of the file and leaves ok true; only a failed read
    // makes it false.
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) && n > 0)
        bytes.append(buffer, n);
    ::CloseHandle(file);
    return ok;
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) {
    // Sharing delete too, so that a replace of the file goes through while we read it.
    const HANDLE file = Open(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // The second code means that a folder on the way is missing, so the file is too.
        m_missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return;
    }
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    // The type is checked first, so pipes and consoles are turned away before being asked for
    // attributes or a size.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    m_size = size.QuadPart;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (IsOpen()) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

// Keeps the Linux contract: a count below size means the end of the file or, with m_failed set, an
// error.
std::size_t ReadOnlyFile::Read(char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (IsOpen() && got < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer + got, chunk, &n, nullptr)) {
            m_failed = true;
            break;
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

// Renames the open file over target the way Linux does (Windows 10 1809 and later): readers
// that share deletion keep the file they opened instead of blocking the rename.
bool RenameOver(HANDLE file, const std::wstring& target) {
    // FILE_RENAME_INFO already contains one character of the name, so this sum leaves room for a
    // terminator, which the zeroed buffer supplies.
    const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    // The length is in bytes without the terminator: a target of 4 characters gives 8.
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), info->FileNameLength);
    return ::SetFileInformationByHandle(file, FileRenameInfoEx, info, static_cast<DWORD>(size));
}

// Writes and flushes a temporary file beside the target, then renames it over path, first through
// the open handle and, if that fails, by name. The flush precedes both renames so that the name
// never moves to data still waiting in the cache.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string temporary = TemporaryName(path);
    // DELETE access is what permits renaming through the handle. Share mode 0 keeps others from
    // opening the half-written file.
    const HANDLE file = Open(temporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(file, bytes);
    ok = ok && ::FlushFileBuffers(file);
    bool renamed = ok && RenameOver(file, wide::FromUtf8(path));
    // Must come before MoveFileExW: our own unshared handle would block a rename by name.
    ok = ::CloseHandle(file) && ok;
    // Older systems: the classic rename, which a reader of the old file refuses.
    renamed = renamed ||
              (ok && ::MoveFileExW(wide::FromUtf8(temporary).c_str(), wide::FromUtf8(path).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    if (!renamed) ::DeleteFileW(wide::FromUtf8(temporary).c_str());
    // Reports the rename, not ok, because once it has happened the new contents are in place.
    return renamed;
}

// Sets the whole group of attributes, so a read-only mark, for example, is dropped.
bool SetFileHidden(const std::string& path) {
    return ::SetFileAttributesW(wide::FromUtf8(path).c_str(),
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

// Opening with share mode 0 is itself the lock, held until the returned number is closed. A
// missing file is not created and gives Unusable.
int OpenExclusive(const std::string& path, ExclusiveOpen* why) {
    ExclusiveOpen ignored;
    ExclusiveOpen& result = why ? *why : ignored;
    result = ExclusiveOpen::Unusable;
    const HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        // Any conflicting open handle leads here, even one that merely reads the file.
        if (::GetLastError() == ERROR_SHARING_VIOLATION) result = ExclusiveOpen::HeldElsewhere;
        return 0;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return 0;
    }
    const int fd = FileNumber(file);
    if (fd != 0) result = ExclusiveOpen::Opened;
    return fd;
}

int CreateFileForWriting(const std::string& path) {
    // Others may read and write the file meanwhile, but not delete or rename it.
    return FileNumber(Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS));
}

bool AppendToFile(int file, const std::string& bytes) {
    if (file <= 0) return false;
    // The handle is only borrowed from the number, so it is not closed here.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file));
    return handle != INVALID_HANDLE_VALUE && WriteAll(handle, bytes);
}

void CloseFile(int file) {
    // _close also closes the handle beneath; a CloseHandle as well would close it twice.
    if (file > 0) ::_close(file);
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(wide::FromUtf8(path).c_str()); }

// Notices handles of other processes too, whereas the Linux version looks only at its own. Other
// failures, such as a missing file, give false.
bool FileHeldOpen(const std::string& path) {
    // Opening for sole use fails with a sharing violation while any handle to it is open.
    const HANDLE file = Open(path, GENERIC_READ, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(file);
    return false;
}

bool FlushToDisk(const std::string& path) {
    const std::wstring name = wide::FromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A folder counts as done without a flush, since the open below does not ask for the backup
    // semantics that folder handles need.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    // FlushFileBuffers requires a handle with write access, so a read-only file gives false.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = ::FlushFileBuffers(file);
    return ::CloseHandle(file) && flushed;
}

bool LinkFile(const std::string& existing, const std::string& link) {
    // CreateHardLinkW takes the new name first, the reverse of this function's order.
    return ::CreateHardLinkW(wide::FromUtf8(link).c_str(), wide::FromUtf8(existing).c_str(),
                             nullptr);
}

// Write-through makes the call return only once the move is on disk. Copying is not allowed for,
// so a move to another volume fails.
bool RenameReplacing(const std::string& from, const std::string& to) {
    return ::MoveFileExW(wide::FromUtf8(from).c_str(), wide::FromUtf8(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Creates a uniquely named file in the folder, which the system deletes when the handle is closed.
bool FolderWritable(const std::string& path) {
    if (path.empty()) return false;
    // Access rights on Windows are too many to reason about: try it.
    const HANDLE probe = Open(TemporaryName(path + "\\kefan-probe"), GENERIC_WRITE, 0, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (probe == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(probe);
    return true;
}

// A fixed path, the same for each user; nothing is created here.
std::string InstanceLockPath() { return "c:\\cvp"; }

std::string UserConfigFolder() {
    namespace fs = std::filesystem;
    // The wide form keeps folder names that the system's code page cannot express.
    const wchar_t* appData = ::_wgetenv(L"APPDATA");
    fs::path folder =
        appData && *appData ? fs::path(appData) / L"kefan" : TemporaryFolder() / L"kefan";
    // The path is returned even when the folder could not be created; using it then fails.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return FileSystemPathName(folder);
}

// Only names the folder, such as <LOCALAPPDATA>\kefan\program, without creating it.
std::string UserProgramFolder() {
    namespace fs = std::filesystem;
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    const fs::path folder = local && *local ? fs::path(local) / L"kefan" / L"program"
                                            : TemporaryFolder() / L"kefan" / L"program";
    return FileSystemPathName(folder);
}

}  // namespace kefan
