// kefan-demo-server: the program's servers on this machine, for trying it out and for tests.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "demoserver.h"

// Turns the command line into server options, starts listening and prints the port on standard
// output, so that a script that asked for port 0 learns which one it got. Failure messages and the
// request log go to standard error. The exit status is 2 for a bad port, 1 when listening fails,
// and otherwise what the event loop returns.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the configuration files, the like counter, a player page, a portal, a search "
        "page and the update package on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption root(
        QStringLiteral("root"), QStringLiteral("Folder holding cvp/ with the configuration files."),
        QStringLiteral("folder"), QStringLiteral(KEFAN_DEMO_SAMPLE));
    const QCommandLineOption data(
        QStringLiteral("data"),
        QStringLiteral("Folder for the like counter's database "
                       "(default: a kefan-demo folder in the temporary folder)."),
        QStringLiteral("folder"));
    const QCommandLineOption update(QStringLiteral("update"),
                                    QStringLiteral("Folder with kefan.zip and kefan.zip.minisig."),
                                    QStringLiteral("folder"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Print the path of every request."));
    parser.addOptions({port, root, data, update, log});
    // Exits the process itself on --help or an unknown option.
    parser.process(app);

    bool portOk = false;
    const uint portNumber = parser.value(port).toUInt(&portOk);
    // Checked before the narrowing to quint16 below: 65536 would wrap to 0 and quietly pick a free
    // port. Empty, negative or non-numeric text leaves portOk false.
    if (!portOk || portNumber > 65535) {
        std::fprintf(stderr, "kefan-demo-server: bad port %s\n", qPrintable(parser.value(port)));
        return 2;
    }
    QString dataFolder = parser.value(data);
    if (dataFolder.isEmpty()) {
        dataFolder = QDir::tempPath() + QStringLiteral("/kefan-demo");
    }
    QDir().mkpath(dataFolder);

    // Positional, in the order of the Options fields: root, data, update, port. The time, size and
    // connection limits keep their defaults.
    DemoServer server(
        {parser.value(root), dataFolder, parser.value(update), static_cast<quint16>(portNumber)});
    // Observers are set before Listen, so they are in place for the first request.
    if (parser.isSet(log)) {
        server.SetRequestObserver(
            [](const std::string& path) { std::fprintf(stderr, "%s\n", path.c_str()); });
        server.SetPlayObserver(
            [](const std::string& link) { std::fprintf(stderr, "  plays %s\n", link.c_str()); });
    }
    const quint16 listening = server.Listen();
    if (listening == 0) {
        std::fprintf(stderr, "kefan-demo-server: %s\n", qPrintable(server.Error()));
        return 1;
    }
    std::printf("%u\n", listening);
    // Standard output into a pipe is buffered and exec does not return while serving, so without
    // the flush a waiting reader would not get the port.
    std::fflush(stdout);
    return app.exec();
}
