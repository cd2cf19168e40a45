#include "system/usercopy.h"

#include <filesystem>

#include "system/files.h"
#include "system/process.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

constexpr const char* kExecutableName = "kefan";
constexpr const char* kTriedName = ".kefan-tried";
constexpr std::int64_t kMaxMarkerBytes = 4096;
// The self-check answers before the toolkit starts: a second or so when the program's libraries
// load, at once when they do not.
constexpr int kSelfCheckTimeoutMs = 20'000;

// The copy's file and the loader's cache as they were when the copy last answered its
// self-check here.
std::string TriedStamp(const std::string& executable) {
    std::error_code error;
    const fs::path path = FileSystemPath(executable);
    const auto size = fs::file_size(path, error);
    const auto time = fs::last_write_time(path, error).time_since_epoch().count();
    return std::to_string(size) + ":" + std::to_string(time) + " " + LoaderStamp() + "\n";
}

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(FileSystemPath(a), FileSystemPath(b), error) && !error;
}

std::string Joined(const std::vector<std::uint64_t>& number) {
    std::string text;
    for (const std::uint64_t part : number)
        text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

}  // namespace

std::vector<std::uint64_t> ReleaseNumber(const std::string& versionText) {
    const std::size_t colon = versionText.rfind(':');
    const std::string text =
        colon == std::string::npos ? versionText : versionText.substr(colon + 1);
    std::vector<std::uint64_t> number;
    std::uint64_t part = 0;
    std::size_t digits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // 18 digits fit; more is no release number of ours.
            if (++digits > 18) return {};
            part = part * 10 + static_cast<std::uint64_t>(text[i] - '0');
            continue;
        }
        if (digits == 0 || (i < text.size() && text[i] != '.')) return {};
        number.push_back(part);
        part = 0;
        digits = 0;
    }
    return number;
}

bool AnswersSelfCheck(const std::string& executable, const std::string& version) {
    return ExecutableFitsThisMachine(executable) &&
           RunAndWait(executable, {"--self-check", version}, kSelfCheckTimeoutMs) == 0;
}

CopyChoice ChooseUserCopy(const std::string& ownFolder, const std::string& userFolder,
                          const std::string& builtInVersion) {
    const std::string executable = FileSystemPathName(FileSystemPath(userFolder) / kExecutableName);
    if (SameFolder(ownFolder, userFolder) || !FileExists(executable)) return {};
    std::string marker;
    ReadRegularFile(FileSystemPathName(FileSystemPath(userFolder) / kReleaseMarkerName),
                    kMaxMarkerBytes, marker);
    if (!marker.empty() && marker.back() == '\n') marker.pop_back();
    const std::vector<std::uint64_t> theirs = ReleaseNumber(marker);
    const std::vector<std::uint64_t> ours = ReleaseNumber(builtInVersion);
    if (theirs.empty() || ours.empty()) {
        return {"", "the copy in " + userFolder + " names no release number we can compare (\"" +
                        marker + "\"); this program runs"};
    }
    // Compared part by part, a missing part counting as 0: 1.0.28 is 1.0.28.0.
    bool newer = false;
    for (std::size_t i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
        const std::uint64_t a = i < theirs.size() ? theirs[i] : 0;
        const std::uint64_t b = i < ours.size() ? ours[i] : 0;
        if (a != b) {
            newer = a > b;
            break;
        }
    }
    if (!newer) {
        return {"", "this program (" + Joined(ours) + ") is as new as the copy in " + userFolder +
                        " (" + Joined(theirs) + ") or newer, and runs"};
    }
    if (!ExecutableFitsThisMachine(executable)) {
        return {"", "the copy in " + userFolder + " cannot run on this machine; this program runs"};
    }
    // Tried once after each change of the copy or of the system's libraries: once this process
    // is the copy, a library that does not load would end every start.
    const std::string tried = FileSystemPathName(FileSystemPath(userFolder) / kTriedName);
    const std::string stamp = TriedStamp(executable);
    std::string last;
    ReadRegularFile(tried, kMaxMarkerBytes, last);
    if (last != stamp) {
        if (!AnswersSelfCheck(executable, marker)) {
            RemoveFile(tried);
            return {"", "the copy in " + userFolder + " does not start here; this program runs"};
        }
        ReplaceFileAtomically(tried, stamp);
    }
    return {executable, ""};
}

}  // namespace kefan
