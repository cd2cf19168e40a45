// Two browser panes of the program, the engine set up as the program sets it up, each showing a
// page of another site (so each has a renderer of its own) from a loopback server of this
// process. Prints "browser PID renderer PID script WORD" for each page once its script has run
// (WORD: what typeof WebAssembly gave there), and stays until its standard input closes, so the
// test can look at the renderers meanwhile; after two minutes it gives up by itself.

#include <unistd.h>

#include <QCoreApplication>
#include <QHttpServer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/program.h"
#include "platform/web/browserpane.h"
#include "platform/web/engine.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kefan::PrepareBrowserEngine();
    kefan::Toolkit toolkit(argc, argv);
    int code = 1;
    {
        QHttpServer server;
        server.route(QStringLiteral("/"), [] {
            return QStringLiteral(
                "<html><head><title>loading</title></head><body>"
                "<script>document.title = 'ran ' + typeof WebAssembly;</script></body></html>");
        });
        const quint16 port = server.listen(QHostAddress::LocalHost);
        if (port == 0) return 1;

        const std::string sites[] = {"127.0.0.1", "localhost"};
        std::vector<std::unique_ptr<kefan::BrowserPane>> panes;
        for (const std::string& site : sites) {
            auto& pane = panes.emplace_back(std::make_unique<kefan::BrowserPane>(nullptr, site));
            pane->SetGeometry(0, 0, 400, 300);
            auto* view = static_cast<QWebEngineView*>(pane->Widget());
            view->show();
            QObject::connect(view, &QWebEngineView::titleChanged, [view](const QString& title) {
                if (!title.startsWith(QStringLiteral("ran "))) return;
                std::printf("browser %d renderer %lld script %s\n", static_cast<int>(::getpid()),
                            static_cast<long long>(view->page()->renderProcessPid()),
                            title.mid(4).toUtf8().constData());
                std::fflush(stdout);
            });
        }
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&code, &input] {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                input.setEnabled(false);
                code = 0;
                QCoreApplication::quit();
            }
        });
        QTimer::singleShot(120000, [] { QCoreApplication::quit(); });
        for (auto& pane : panes) {
            pane->SetAddress("http://" + pane->Name() + ":" + std::to_string(port) + "/");
        }
        QCoreApplication::exec();
    }
    return code;
}
