// One browser pane of the program, the engine prepared as the program prepares it, showing the
// address given. The engine's switches come from the environment (QTWEBENGINE_CHROMIUM_FLAGS).

#include <QCoreApplication>
#include <QWidget>
#include <string>

#include "platform/core/program.h"
#include "platform/web/browserpane.h"
#include "platform/web/engine.h"

int main(int argc, char** argv) {
    kefan::PrepareBrowserEngine();
    kefan::Toolkit toolkit(argc, argv);
    if (argc < 2) return 2;
    kefan::BrowserPane pane(nullptr, "bench");
    pane.SetGeometry(0, 0, 960, 600);
    pane.Widget()->show();
    pane.SetAddress(argv[1]);
    return QCoreApplication::exec();
}
