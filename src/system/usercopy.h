#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The user's own copy of the program, for where the program's folder is not the user's to
// write (a system package): updates go there, and a start of the system program runs it while
// it is the newer release.
namespace kefan {

// Beside the user's copy: the version its update's signature named (UTF-8), on one line.
inline constexpr const char* kReleaseMarkerName = ".kefan-version";
// The first start runs its copy with this set, so that a copy never runs another in its turn.
inline constexpr const char* kUserCopyStartedVariable = "KEFAN_USER_COPY_STARTED";

// The release number of a version text ("版本号:1.0.28" gives 1, 0, 28): the dotted decimal
// numbers after its last colon (or all of it without one); empty when that is no such number.
std::vector<std::uint64_t> ReleaseNumber(const std::string& versionText);

struct CopyChoice {
    std::string executable;  // the user's copy to run instead; empty: this program runs
    std::string note;        // why a copy present is passed over, for the log; may be empty
};

// Whether a program in ownFolder, built as builtInVersion (UTF-8), runs the user's copy in
// userFolder instead: only a copy whose release number is larger than its own, whose marker
// says so, whose executable is one of this machine's, and that answers its self-check
// ("--self-check VERSION") here; that answer is asked again only after the copy or the
// system's libraries changed. The copy itself never does.
// Whether the program is an executable of this machine that, started here with
// "--self-check VERSION", says it is that version (within a bounded time).
bool AnswersSelfCheck(const std::string& executable, const std::string& version);

CopyChoice ChooseUserCopy(const std::string& ownFolder, const std::string& userFolder,
                          const std::string& builtInVersion);

}  // namespace kefan
