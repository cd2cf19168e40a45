// The floor for start-up: one Qt WebEngine view in a window, loading one loopback page.

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("minimal-webengine"));
    view.resize(885, 707);
    view.setUrl(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
