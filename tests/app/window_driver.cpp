// Loaded into the real program with LD_PRELOAD: stands in for the user and the window system on
// request. The test writes one command into the file "command" of the folder KEFAN_TEST_DRIVER
// names; the driver runs it and removes the file. Commands: "click <unit>", "minimize",
// "report" (writes "report": minimized, visible and active, as 0 or 1), "loads <pane>" (writes
// "report": the loads of that pane's page started and ended since the driver first saw the
// window). Nothing of this is in the program itself.

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <map>

#include "../support/click.h"

namespace {

struct Loads {
    int started = 0;
    int ended = 0;
};

std::map<QString, Loads>& PaneLoads() {
    static std::map<QString, Loads> loads;
    return loads;
}

// From the loop's first turn on: before any page the program plays, which waits for the
// window's first activation.
void WatchPanes(QWidget* main) {
    static bool watching = false;
    if (watching) return;
    watching = true;
    for (QWebEngineView* view : main->findChildren<QWebEngineView*>()) {
        const QString name = view->objectName();
        PaneLoads()[name];
        QObject::connect(view->page(), &QWebEnginePage::loadStarted, view,
                         [name] { ++PaneLoads()[name].started; });
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, view,
                         [name] { ++PaneLoads()[name].ended; });
    }
}

void WriteReport(const QString& folder, const QString& text) {
    QFile report(folder + QStringLiteral("/report.part"));
    if (report.open(QIODevice::WriteOnly)) {
        report.write(text.toUtf8());
        report.close();
        QFile::remove(folder + QStringLiteral("/report"));
        report.rename(folder + QStringLiteral("/report"));
    }
}

QWidget* MainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->findChild<QWidget*>(QStringLiteral("播放")) &&
            top->findChild<QWidget*>(QStringLiteral("图片框1"))) {
            return top;
        }
    }
    return nullptr;
}

void Run(const QString& folder, const QString& command) {
    QWidget* main = MainWindow();
    if (main == nullptr) return;
    if (command.startsWith(QStringLiteral("click "))) {
        if (QWidget* unit = main->findChild<QWidget*>(command.mid(6))) {
            ClickAt(unit, unit->rect().center());
        }
    } else if (command == QStringLiteral("minimize")) {
        main->showMinimized();
    } else if (command == QStringLiteral("report")) {
        WriteReport(folder, QStringLiteral("minimized=%1 visible=%2 active=%3")
                                .arg(int(main->isMinimized()))
                                .arg(int(main->isVisible()))
                                .arg(int(main->isActiveWindow())));
    } else if (command.startsWith(QStringLiteral("loads "))) {
        const auto pane = PaneLoads().find(command.mid(6));
        WriteReport(folder, pane == PaneLoads().end() ? QStringLiteral("no such pane")
                                                      : QStringLiteral("started=%1 ended=%2")
                                                            .arg(pane->second.started)
                                                            .arg(pane->second.ended));
    }
}

void Poll() {
    const QString folder = qEnvironmentVariable("KEFAN_TEST_DRIVER");
    QFile file(folder + QStringLiteral("/command"));
    QWidget* main = MainWindow();
    if (main) WatchPanes(main);
    if (main && file.open(QIODevice::ReadOnly)) {
        const QString command = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        file.remove();
        Run(folder, command);
    }
    QTimer::singleShot(50, QCoreApplication::instance(), Poll);
}

// The engine's helper processes inherit the preload; they have no widgets to drive.
void Start() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        !qEnvironmentVariable("KEFAN_TEST_DRIVER").isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), Poll);
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
