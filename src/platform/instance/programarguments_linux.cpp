#include "platform/instance/startargument.h"
#include "system/process.h"

namespace kefan {

// The toolkit takes its options out of argv itself.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return CommandLineArguments(argc, argv);
}

}  // namespace kefan
