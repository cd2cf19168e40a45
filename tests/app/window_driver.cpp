// Loaded into the real program with LD_PRELOAD: stands in for the user and the window system on
// request. The test writes one command into the file "command" of the folder KEFAN_TEST_DRIVER
// names; the driver runs it and removes the file. Commands: "click <unit>", "minimize",
// "report" (writes "report": minimized, visible and active, as 0 or 1). Nothing of this is in
// the program itself.

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include "../support/click.h"

namespace {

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
        QFile report(folder + QStringLiteral("/report.part"));
        if (report.open(QIODevice::WriteOnly)) {
            report.write(QStringLiteral("minimized=%1 visible=%2 active=%3")
                             .arg(int(main->isMinimized()))
                             .arg(int(main->isVisible()))
                             .arg(int(main->isActiveWindow()))
                             .toUtf8());
            report.close();
            QFile::remove(folder + QStringLiteral("/report"));
            report.rename(folder + QStringLiteral("/report"));
        }
    }
}

void Poll() {
    const QString folder = qEnvironmentVariable("KEFAN_TEST_DRIVER");
    QFile file(folder + QStringLiteral("/command"));
    if (MainWindow() && file.open(QIODevice::ReadOnly)) {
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
