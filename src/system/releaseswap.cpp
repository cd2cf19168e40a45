#include "system/releaseswap.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

#include "system/files.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

void (*g_stepHook)() = nullptr;

void Step() {
    if (g_stepHook) g_stepHook();
}

constexpr const char* kJournalHead = "kefan-release-swap 1";
// A journal lists names, a few dozen bytes each; this is far past any release.
constexpr std::int64_t kMaxJournalBytes = 64 * 1024 * 1024;

struct Plan {
    struct File {
        std::string name;  // relative, as the system spells it, '/' between folders
        bool existed = false;
    };
    std::vector<std::string> folders;  // to be made, parents first
    std::vector<File> files;           // in the order they go in, the executable last
};

struct Places {
    fs::path program, staging, fresh, old, journal, undo, lock;
    explicit Places(const std::string& programDir)
        : program(FileSystemPath(programDir)),
          staging(program / kStagingFolderName),
          fresh(staging / "new"),
          old(staging / "old"),
          journal(staging / "journal"),
          undo(staging / "undo"),
          lock(staging / "lock") {}
};

std::string Name(const fs::path& path) { return FileSystemPathName(path); }

bool Missing(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

bool Flush(const fs::path& path) {
    const bool flushed = FlushToDisk(Name(path));
    Step();
    return flushed;
}

// Names in the journal are hex, so that any byte of a name survives its lines.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// A name the journal may hold: relative, inside the folder, not the staging.
bool Contained(const std::string& name) {
    const fs::path path = FileSystemPath(name);
    if (path.empty() || path.has_root_name() || path.has_root_directory()) return false;
    bool first = true;
    for (const fs::path& part : path) {
        if (part == ".." || part == "." || (first && part == kStagingFolderName)) return false;
        first = false;
    }
    return true;
}

std::string JournalText(const Plan& plan) {
    std::string text = std::string(kJournalHead) + "\n";
    for (const std::string& folder : plan.folders) text += "d " + Hex(folder) + "\n";
    for (const Plan::File& file : plan.files) {
        text += std::string(file.existed ? "r " : "n ") + Hex(file.name) + "\n";
    }
    return text + "end\n";
}

bool ReadJournal(const Places& at, Plan& plan) {
    std::string text;
    if (ReadRegularFile(Name(at.journal), kMaxJournalBytes, text) != BoundedRead::Read) {
        return false;
    }
    std::size_t start = 0;
    bool headSeen = false, endSeen = false;
    while (start < text.size() && !endSeen) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!headSeen) {
            if (line != kJournalHead) return false;
            headSeen = true;
            continue;
        }
        if (line == "end") {
            endSeen = true;
            continue;
        }
        std::string name;
        if (line.size() < 3 || line[1] != ' ' || !FromHex(line.substr(2), name) ||
            !Contained(name)) {
            return false;
        }
        if (line[0] == 'd') {
            plan.folders.push_back(name);
        } else if (line[0] == 'r' || line[0] == 'n') {
            plan.files.push_back({name, line[0] == 'r'});
        } else {
            return false;
        }
    }
    return endSeen;
}

// Written whole or not at all: a flushed temporary file renamed into place, then the folder.
bool WriteDurably(const fs::path& path, const std::string& text) {
    const fs::path part = path.parent_path() / (path.filename().string() + ".part");
    bool ok = WriteWholeFile(Name(part), text);
    Step();
    ok = ok && Flush(part);
    ok = ok && RenameReplacing(Name(part), Name(path));
    Step();
    return ok && Flush(path.parent_path());
}

// The folders that hold the files and folders of the plan, in the program folder.
std::set<fs::path> FoldersTouched(const Places& at, const Plan& plan) {
    std::set<fs::path> folders = {at.program};
    for (const std::string& folder : plan.folders) {
        folders.insert((at.program / FileSystemPath(folder)).parent_path());
    }
    for (const Plan::File& file : plan.files) {
        folders.insert((at.program / FileSystemPath(file.name)).parent_path());
    }
    return folders;
}

// Whatever fails, each file is still tried: what can go back goes back.
bool FlushAll(const std::set<fs::path>& folders) {
    bool ok = true;
    for (const fs::path& folder : folders) {
        if (!Missing(folder)) ok = Flush(folder) && ok;
    }
    return ok;
}

bool RollForward(const Places& at, const Plan& plan) {
    bool ok = true;
    for (const std::string& folder : plan.folders) {
        std::error_code error;
        fs::create_directory(at.program / FileSystemPath(folder), error);
        Step();
        ok = ok && !error;
    }
    for (const Plan::File& file : plan.files) {
        const fs::path fresh = at.fresh / FileSystemPath(file.name);
        if (Missing(fresh)) continue;  // already in place
        ok = RenameReplacing(Name(fresh), Name(at.program / FileSystemPath(file.name))) && ok;
        Step();
    }
    return FlushAll(FoldersTouched(at, plan)) && ok;
}

bool RollBack(const Places& at, const Plan& plan) {
    bool ok = true;
    for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
        const fs::path place = at.program / FileSystemPath(it->name);
        const fs::path saved = at.old / FileSystemPath(it->name);
        if (it->existed) {
            // No saved copy: the old file was never replaced.
            if (!Missing(saved)) {
                ok = RenameReplacing(Name(saved), Name(place)) && ok;
                Step();
            }
        } else if (Missing(at.fresh / FileSystemPath(it->name)) && !Missing(place)) {
            ok = RemoveFile(Name(place)) && ok;
            Step();
        }
    }
    for (auto it = plan.folders.rbegin(); it != plan.folders.rend(); ++it) {
        std::error_code error;
        fs::remove(at.program / FileSystemPath(*it), error);  // only when empty
        Step();
    }
    return FlushAll(FoldersTouched(at, plan)) && ok;
}

bool ResolveUndo(const Places& at, const Plan& plan) {
    if (Missing(at.undo)) {
        bool ok = WriteWholeFile(Name(at.undo), "");
        Step();
        ok = ok && Flush(at.undo) && Flush(at.staging);
        if (!ok) return false;
    }
    return RollBack(at, plan);
}

// What the folder must look like for the release to go in; nothing changes yet.
bool MakePlan(const Places& at, const std::string& executableName, Plan& plan) {
    std::error_code error;
    std::vector<Plan::File> last;
    for (fs::recursive_directory_iterator it(at.fresh, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(at.fresh);
        const std::string name = relative.generic_string();
        if (!Contained(name)) return false;
        std::error_code unknown;
        const fs::file_status own = it->symlink_status(unknown);
        const fs::file_status there = fs::symlink_status(at.program / relative, unknown);
        const bool present = there.type() != fs::file_type::not_found;
        if (fs::is_directory(own)) {
            if (!present) {
                plan.folders.push_back(name);
            } else if (!fs::is_directory(there)) {
                return false;
            }
        } else if (fs::is_regular_file(own)) {
            if (present && fs::is_directory(there)) return false;
            (name == executableName ? last : plan.files).push_back({name, present});
        } else {
            return false;
        }
    }
    plan.files.insert(plan.files.end(), last.begin(), last.end());
    return !error;
}

}  // namespace

void SetInstallStepHook(void (*hook)()) { g_stepHook = hook; }

std::string StagingFolderOf(const std::string& programDir) {
    return Name(Places(programDir).staging);
}

std::string UnpackFolderOf(const std::string& programDir) { return Name(Places(programDir).fresh); }

bool PlaceRelease(const std::string& programDir, const std::string& executableName,
                  std::vector<std::string>& placed) {
    const Places at(programDir);
    Step();
    Plan plan;
    if (!MakePlan(at, executableName, plan)) return false;
    // Flushed before the journal says they can be rolled forward.
    std::error_code error;
    std::set<fs::path> freshFolders = {at.fresh};
    for (const std::string& folder : plan.folders) {
        freshFolders.insert(at.fresh / FileSystemPath(folder));
    }
    for (const Plan::File& file : plan.files) {
        const fs::path fresh = at.fresh / FileSystemPath(file.name);
        if (!Flush(fresh)) return false;
        freshFolders.insert(fresh.parent_path());
    }
    if (!FlushAll(freshFolders)) return false;
    // The old files keep a second name until the swap is over, for the way back.
    std::set<fs::path> oldFolders = {at.staging};
    for (const Plan::File& file : plan.files) {
        if (!file.existed) continue;
        const fs::path saved = at.old / FileSystemPath(file.name);
        fs::create_directories(saved.parent_path(), error);
        for (fs::path folder = saved.parent_path(); folder != at.staging;
             folder = folder.parent_path()) {
            oldFolders.insert(folder);
        }
        const bool linked =
            !error && LinkFile(Name(at.program / FileSystemPath(file.name)), Name(saved));
        Step();
        if (!linked) return false;
    }
    if (!FlushAll(oldFolders)) return false;
    // The commit: from here on the next start rolls forward.
    if (!WriteDurably(at.journal, JournalText(plan))) return false;
    bool ok = true;
    for (const std::string& folder : plan.folders) {
        ok = ok && fs::create_directory(at.program / FileSystemPath(folder), error) && !error;
        Step();
    }
    for (const Plan::File& file : plan.files) {
        if (!ok) break;
        const std::string place = Name(at.program / FileSystemPath(file.name));
        ok = RenameReplacing(Name(at.fresh / FileSystemPath(file.name)), place);
        Step();
        if (ok) placed.push_back(place);
    }
    ok = ok && FlushAll(FoldersTouched(at, plan));
    if (!ok) {
        placed.clear();
        ResolveUndo(at, plan);
    }
    return ok;
}

bool UndoRelease(const std::string& programDir) {
    const Places at(programDir);
    Plan plan;
    return ReadJournal(at, plan) && ResolveUndo(at, plan);
}

Recovery RecoverInterruptedInstall(const std::string& programDir) {
    const Places at(programDir);
    if (Missing(at.staging)) return Recovery::NothingToDo;
    if (!FileExists(Name(at.lock))) WriteWholeFile(Name(at.lock), "");
    ExclusiveOpen why = ExclusiveOpen::Opened;
    const int lock = OpenExclusive(Name(at.lock), &why);
    if (why == ExclusiveOpen::HeldElsewhere) return Recovery::InUse;
    if (lock == 0) return Recovery::Failed;
    Recovery result = Recovery::Cleared;
    if (!Missing(at.journal)) {
        Plan plan;
        const bool undoing = !Missing(at.undo);
        if (!ReadJournal(at, plan) || !(undoing ? RollBack(at, plan) : RollForward(at, plan))) {
            CloseFile(lock);
            return Recovery::Failed;
        }
        result = undoing ? Recovery::Undone : Recovery::Finished;
        // Done: whoever comes next only clears.
        RemoveFile(Name(at.journal));
        Step();
    }
    RemoveFile(Name(at.program / kPackageFileName));
    RemoveFile(Name(at.program / kSignatureFileName));
    CloseFile(lock);
    RemoveTree(Name(at.staging));
    Step();
    FlushToDisk(Name(at.program));
    return result;
}

InstallStaging::~InstallStaging() { Discard(); }

InstallStaging::InstallStaging(InstallStaging&& other) noexcept
    : m_programDir(std::move(other.m_programDir)), m_lock(other.m_lock) {
    other.m_programDir.clear();
    other.m_lock = 0;
}

InstallStaging& InstallStaging::operator=(InstallStaging&& other) noexcept {
    if (this != &other) {
        Discard();
        m_programDir = std::move(other.m_programDir);
        m_lock = other.m_lock;
        other.m_programDir.clear();
        other.m_lock = 0;
    }
    return *this;
}

bool InstallStaging::Begin(const std::string& programDir) {
    Discard();
    const Places at(programDir);
    const Recovery earlier = RecoverInterruptedInstall(programDir);
    if (earlier == Recovery::InUse || earlier == Recovery::Failed) return false;
    std::error_code error;
    fs::create_directories(at.staging, error);
    if (error || !WriteWholeFile(Name(at.lock), "")) return false;
    ExclusiveOpen why = ExclusiveOpen::Opened;
    m_lock = OpenExclusive(Name(at.lock), &why);
    m_programDir = programDir;
    return m_lock != 0;
}

void InstallStaging::Discard() {
    if (m_programDir.empty()) return;
    // Let go first: the recovery takes the lock itself. A swap that began is finished or undone
    // as its journal says before the staging goes; one that cannot be resolved now (an undo
    // that failed half-way) stays whole for the next start, which tries again.
    CloseFile(m_lock);
    m_lock = 0;
    RecoverInterruptedInstall(m_programDir);
    m_programDir.clear();
}

}  // namespace kefan
