#include "platform/net/httpread.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/core/blockingwait.h"
#include "platform/core/program.h"
#include "platform/core/qtext.h"
#include "platform/core/unit.h"
#include "platform/core/window.h"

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

ReadBudget::ReadBudget(int totalMs, const Window* closable)
    : m_totalMs(totalMs), m_closable(closable) {
    m_clock.start();
}

int ReadBudget::RemainingMs() const {
    if (m_closable && (m_closable->Closing() || Program::Instance().Ending())) return 0;
    return static_cast<int>(std::max<qint64>(0, m_totalMs - m_clock.elapsed()));
}

const HttpReadLimits& CurrentHttpReadLimits() { return g_limits; }
void SetHttpReadLimitsForTests(const HttpReadLimits& limits) { g_limits = limits; }

std::string HttpRead(const std::string& url, const ReadBudget* budget) {
    const QUrl address(ToQString(url), QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative()) {
        return {};
    }
    const HttpReadLimits limits = g_limits;
    const int totalMs = budget ? std::min(limits.totalMs, budget->RemainingMs()) : limits.totalMs;
    if (totalMs <= 0) {
        return {};
    }
    const WaitCursor waiting;

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setMaximumRedirectsAllowed(5);

    QNetworkReply* reply = Manager().get(request);
    // Without a bound the network layer reads the whole body ahead of our handlers.
    reply->setReadBufferSize(limits.readBufferBytes);
    LocalWait wait(budget ? budget->Closable() : nullptr);
    QByteArray body;
    bool failed = false;

    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    // A coarse timer may fire early and leave a sliver of a shared budget to the next read.
    totalTimer.setTimerType(Qt::PreciseTimer);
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
    // Taken as it arrives; a body that would pass the limit is not taken at all.
    const auto take = [&] {
        if (body.size() + reply->bytesAvailable() > limits.maxBodyBytes) {
            return false;
        }
        body += reply->readAll();
        return true;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        if (!failed && !take()) fail();
    });
    QObject::connect(reply, &QNetworkReply::finished, wait.Context(), [&wait] { wait.Finish(); });

    connectTimer.start(limits.connectMs);
    totalTimer.start(totalMs);
    // The read's own timers end the wait; ended by anything else (a close, the program's
    // end), it is given up.
    if (!reply->isFinished() && !wait.Wait(-1)) fail();
    if (!failed) {
        failed = !take() || TransferFailed(reply->error());
    }
    reply->disconnect();
    reply->deleteLater();
    if (failed) {
        return {};
    }
    return body.toStdString();
}

}  // namespace kefan
