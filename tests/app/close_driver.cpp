// Loaded into the real program with LD_PRELOAD: once the main window exists it stands in for the
// user, optionally gives the browser a cookie, and clicks the close button. Nothing of this is in
// the program itself.
//
// With KEFAN_TEST_CLOSE_DURING_READS set ("button" or "window") it waits instead until the
// configuration reads have shown the window, and half a second later closes it with the close
// button or as the window manager does. The file KEFAN_TEST_CLOSE_RECORD gets a line "close <ns>"
// (the monotonic clock) when the close is asked for and a line "box" for every message box,
// which is then answered.

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <chrono>
#include <cstdlib>

#include "../support/click.h"

namespace {

QWidget* MainWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowTitle() == QStringLiteral("柯梵云点播") &&
            top->findChild<QWidget*>(QStringLiteral("关闭")) &&
            top->findChild<QWidget*>(QStringLiteral("图片框1"))) {
            return top;
        }
    }
    return nullptr;
}

void ClickClose(QWidget* main) {
    ClickAt(main->findChild<QWidget*>(QStringLiteral("关闭")), QPoint(5, 5));
}

void Record(const QByteArray& line) {
    QFile record(qEnvironmentVariable("KEFAN_TEST_CLOSE_RECORD"));
    if (record.open(QIODevice::Append)) record.write(line + '\n');
}

// Notes every message box and answers it, so that the program goes on to its end.
class BoxWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                Record("box");
                QTimer::singleShot(0, box, [box] { box->accept(); });
            }
        }
        return false;
    }
};

void CloseDuringReads(const QString& how) {
    QWidget* main = MainWindow();
    if (main == nullptr || !main->isVisible()) {
        QTimer::singleShot(20, QCoreApplication::instance(), [how] { CloseDuringReads(how); });
        return;
    }
    // Shown by the first file; the second is being read now.
    QTimer::singleShot(500, main, [main, how] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        Record("close " + QByteArray::number(static_cast<qint64>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())));
        if (how == QStringLiteral("button")) {
            ClickClose(main);
        } else {
            main->windowHandle()->close();
        }
    });
}

void Drive() {
    QWidget* main = MainWindow();
    if (main == nullptr) {
        QTimer::singleShot(20, QCoreApplication::instance(), Drive);
        return;
    }
    main->show();
    const char* cookie = std::getenv("KEFAN_TEST_COOKIE");
    auto* view = main->findChild<QWebEngineView*>();
    if (cookie == nullptr || *cookie == 0 || view == nullptr) {
        ClickClose(main);
        return;
    }
    // Close once the browser holds the cookie.
    QWebEngineCookieStore* store = view->page()->profile()->cookieStore();
    QObject::connect(
        store, &QWebEngineCookieStore::cookieAdded, main,
        [main](const QNetworkCookie&) { ClickClose(main); }, Qt::SingleShotConnection);
    QNetworkCookie value(QByteArray(cookie), QByteArrayLiteral("1"));
    value.setDomain(QStringLiteral("cookie.kefan.invalid"));
    value.setPath(QStringLiteral("/"));
    value.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    store->setCookie(value, QUrl(QStringLiteral("http://cookie.kefan.invalid/")));
}

// The engine's helper processes inherit the preload; they have no widgets to drive.
void Start() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const QString during = qEnvironmentVariable("KEFAN_TEST_CLOSE_DURING_READS");
    if (during.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), Drive);
        return;
    }
    QCoreApplication::instance()->installEventFilter(new BoxWatch);
    QTimer::singleShot(0, QCoreApplication::instance(), [during] { CloseDuringReads(during); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
