// Loaded into the real program with LD_PRELOAD: once the main window exists it stands in for the
// user, optionally gives the browser a cookie, and clicks the close button. Nothing of this is in
// the program itself.

#include <QApplication>
#include <QMouseEvent>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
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
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QTimer::singleShot(0, QCoreApplication::instance(), Drive);
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
