#include "platform/httpread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/qtext.h"
#include "platform/unit.h"

namespace kefan {

namespace {

HttpReadLimits g_limits;

QNetworkAccessManager& Manager() {
    // Owned by the application object so it goes before the toolkit does.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *manager;
}

// Qt reports HTTP status codes as errors too; those still carry the body we want. Only the
// ranges that mean the transfer itself failed count.
bool TransferFailed(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code <= 199) || (code >= 301 && code <= 399);
}

}  // namespace

const HttpReadLimits& CurrentHttpReadLimits() { return g_limits; }
void SetHttpReadLimitsForTests(const HttpReadLimits& limits) { g_limits = limits; }

std::string HttpRead(const std::string& url) {
    const QUrl address(ToQString(url), QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative()) {
        return {};
    }
    const HttpReadLimits limits = g_limits;

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setMaximumRedirectsAllowed(5);

    QNetworkReply* reply = Manager().get(request);
    QEventLoop loop;
    QByteArray body;
    bool failed = false;

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    const auto fail = [&] {
        failed = true;
        reply->abort();
    };
    QObject::connect(&connectTimer, &QTimer::timeout, reply, fail);
    QObject::connect(&totalTimer, &QTimer::timeout, reply, fail);
    // Each redirect hop connects anew, so the connect time-out starts again with it.
    QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::redirected, &connectTimer,
                     [&connectTimer, &limits] { connectTimer.start(limits.connectMs); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBodyBytes) fail();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > limits.maxBodyBytes) fail();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    connectTimer.start(limits.connectMs);
    totalTimer.start(limits.totalMs);
    if (!reply->isFinished()) {
        BlockingWait wait;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!failed) {
        body += reply->readAll();
        failed = TransferFailed(reply->error()) || body.size() > limits.maxBodyBytes;
    }
    reply->disconnect();
    reply->deleteLater();
    if (failed) {
        return {};
    }
    return body.toStdString();
}

}  // namespace kefan
