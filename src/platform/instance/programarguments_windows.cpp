#include <QCoreApplication>
#include <QStringList>

#include "platform/instance/startargument.h"
#include "system/process.h"

namespace kefan {

// argv holds the ANSI form, in which a name outside the code page turns into question marks.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (QCoreApplication::instance() == nullptr) return CommandLineArguments(argc, argv);
    // The toolkit reads the wide command line too, and leaves out the options it took.
    const QStringList all = QCoreApplication::arguments();
    std::vector<std::string> arguments;
    for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
    return arguments;
}

}  // namespace kefan
