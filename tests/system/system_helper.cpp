// A second process for the system tests.
//   hold LOCK READY RELEASE  opens LOCK exclusively, writes the outcome to READY ("held",
//                            "held elsewhere" or "unusable"), then waits until RELEASE exists
//   args OUT ARG...          writes its current folder and each argument to OUT, each one as
//                            its length, a colon and its bytes

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "system/files.h"
#include "system/process.h"

using namespace kefan;

namespace {

// Bounded, so that a test that fails to release us cannot leave us running.
constexpr auto kMaxHold = std::chrono::seconds(60);

void Write(const std::string& path, const std::string& text) {
    // Written aside and renamed, so that the test never reads half of it.
    WriteWholeFile(path + ".part", text);
    ReplaceFileAtomically(path, text);
    RemoveFile(path + ".part");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    if (args.size() == 4 && args[0] == "hold") {
        ExclusiveOpen why = ExclusiveOpen::Unusable;
        const int file = OpenExclusive(args[1], &why);
        Write(args[2], why == ExclusiveOpen::Opened          ? "held"
                       : why == ExclusiveOpen::HeldElsewhere ? "held elsewhere"
                                                             : "unusable");
        const auto end = std::chrono::steady_clock::now() + kMaxHold;
        while (!FileExists(args[3]) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        CloseFile(file);
        return 0;
    }
    if (args.size() >= 2 && args[0] == "args") {
        std::error_code error;
        std::string out;
        const std::u8string folder = std::filesystem::current_path(error).u8string();
        const std::string here(folder.begin(), folder.end());
        out += std::to_string(here.size()) + ":" + here;
        for (std::size_t i = 2; i < args.size(); ++i) {
            out += std::to_string(args[i].size()) + ":" + args[i];
        }
        Write(args[1], out);
        return 0;
    }
    return 2;
}
