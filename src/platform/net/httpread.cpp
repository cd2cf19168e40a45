#include "platform/net/httpread.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "platform/core/blockingwait.h"
#include "platform/core/program.h"
#include "platform/core/qtext.h"
#include "platform/core/unit.h"
#include "platform/core/window.h"
#include "system/httpreader.h"

namespace kefan {

namespace {

HttpReadLimits g_limits;

constexpr int kMaxRedirects = 5;
// What one turn takes from the socket at a time.
constexpr qint64 kReadStepBytes = 64 << 10;

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
           status == 308;
}

// The proxy the system configuration names for the address, or none. An HTTP proxy that
// only caches is no use for an encrypted connection; the next one named is taken instead.
QNetworkProxy ProxyFor(const QUrl& url) {
    for (const QNetworkProxy& proxy :
         QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url))) {
        switch (proxy.type()) {
            case QNetworkProxy::NoProxy:
            case QNetworkProxy::DefaultProxy: return QNetworkProxy(QNetworkProxy::NoProxy);
            case QNetworkProxy::Socks5Proxy:
            case QNetworkProxy::HttpProxy: return proxy;
            case QNetworkProxy::HttpCachingProxy:
                if (url.scheme() == u"http") return proxy;
                break;
            default: break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The GET of url, asked of the server itself or, with httpProxy, of that proxy by the full
// address. One request per connection: the answer ends it.
QByteArray Request(const QUrl& url, const QNetworkProxy* httpProxy) {
    QUrl plain = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (plain.path().isEmpty()) plain.setPath(QStringLiteral("/"));
    // Fully encoded: no space or line break of the address reaches the request line.
    const QByteArray target =
        httpProxy ? plain.toEncoded() : plain.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    QByteArray request = "GET " + target +
                         " HTTP/1.1\r\nHost: " + plain.authority(QUrl::FullyEncoded).toLatin1() +
                         "\r\n"
                         "User-Agent: Mozilla/5.0\r\n"
                         // Taken as it comes: no decoding step that could multiply the bytes.
                         "Accept-Encoding: identity\r\n"
                         "Cache-Control: no-cache\r\n"
                         "Pragma: no-cache\r\n"
                         "Connection: close\r\n";
    if (httpProxy && !httpProxy->user().isEmpty()) {
        request += "Proxy-Authorization: Basic " +
                   (httpProxy->user() + u':' + httpProxy->password()).toUtf8().toBase64() + "\r\n";
    }
    return request + "\r\n";
}

// What one request on one connection gave.
struct Answer {
    bool complete = false;
    int status = 0;
    std::string location;
    std::string body;
};

// Where a request goes: to the server itself, or through the proxy the system names.
struct Route {
    bool secure = false;
    QNetworkProxy proxy;
    bool askProxy = false;  // a plain request to an HTTP proxy
};

Route RouteFor(const QUrl& url) {
    Route route;
    route.secure = url.scheme() == u"https";
    route.proxy = ProxyFor(url);
    // A plain request goes to an HTTP proxy as it is; anything else travels in a tunnel the
    // socket builds itself.
    route.askProxy = !route.secure && (route.proxy.type() == QNetworkProxy::HttpProxy ||
                                       route.proxy.type() == QNetworkProxy::HttpCachingProxy);
    return route;
}

std::unique_ptr<QTcpSocket> SocketFor(const Route& route, qint64 readBufferBytes) {
    std::unique_ptr<QTcpSocket> socket =
        route.secure ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    socket->setProxy(route.askProxy ? QNetworkProxy(QNetworkProxy::NoProxy) : route.proxy);
    socket->setReadBufferSize(readBufferBytes);
    return socket;
}

// Sends the request once the connection, and for https its encryption, stands.
void SendWhenConnected(QTcpSocket& socket, const Route& route, QObject* context,
                       const QByteArray& request) {
    const auto send = [&socket, &request] { socket.write(request); };
    if (route.secure) {
        QObject::connect(static_cast<QSslSocket*>(&socket), &QSslSocket::encrypted, context, send);
    } else {
        QObject::connect(&socket, &QTcpSocket::connected, context, send);
    }
}

void ConnectTo(QTcpSocket& socket, const QUrl& url, const Route& route) {
    const QString host = route.askProxy ? route.proxy.hostName() : url.host();
    const quint16 port = route.askProxy ? route.proxy.port()
                                        : static_cast<quint16>(url.port(route.secure ? 443 : 80));
    if (route.secure) {
        static_cast<QSslSocket&>(socket).connectToHostEncrypted(host, port);
    } else {
        socket.connectToHost(host, port);
    }
}

// One GET on a connection of its own, ended by the answer, a failure or the deadline. The
// socket lives on this thread and holds at most limits.readBufferBytes ahead of the reader,
// so while this thread is busy the server is held back by the connection itself and nothing
// piles up in memory.
// What an answer that was read to its end, or to a redirect's head, gave.
Answer AnswerFrom(HttpAnswerReader& reader) {
    const HttpResponseReader& read = reader.Reader();
    Answer answer;
    answer.complete = true;
    answer.status = read.Status();
    answer.location = read.Location();
    if (read.Current() == HttpResponseReader::State::Done) answer.body = reader.TakeBody();
    return answer;
}

Answer Exchange(const QUrl& url, const HttpReadLimits& limits, const QDeadlineTimer& deadline,
                const Window* closable) {
    const Route route = RouteFor(url);
    if (route.secure && !QSslSocket::supportsSsl()) return {};
    const std::unique_ptr<QTcpSocket> socket = SocketFor(route, limits.readBufferBytes);
    const QByteArray request = Request(url, route.askProxy ? &route.proxy : nullptr);
    qint64 unsent = request.size();
    HttpAnswerReader reader({.maxBodyBytes = limits.maxBodyBytes});
    LocalWait wait(closable);
    QObject* const context = wait.Context();

    const int remainingMs = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    // A coarse timer may fire early and leave a sliver of a shared budget to the next read.
    totalTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&connectTimer, &QTimer::timeout, context, [&wait] { wait.Finish(); });
    QObject::connect(&totalTimer, &QTimer::timeout, context, [&wait] { wait.Finish(); });

    const auto answered = [&reader] {
        const HttpResponseReader& answer = reader.Reader();
        const auto state = answer.Current();
        // A redirect is known by its head; its body is not needed.
        return state == HttpResponseReader::State::Done ||
               state == HttpResponseReader::State::Failed ||
               (state == HttpResponseReader::State::Body && IsRedirect(answer.Status()) &&
                !answer.Location().empty());
    };
    const auto take = [&] {
        while (!answered() && socket->bytesAvailable() > 0) {
            const QByteArray bytes = socket->read(kReadStepBytes);
            reader.Feed(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
        if (answered()) wait.Finish();
    };
    const auto closed = [&] {
        take();
        if (!answered()) reader.End();
        wait.Finish();
    };
    SendWhenConnected(*socket, route, context, request);
    // The connect time-out runs until the request is out, on every hop anew.
    QObject::connect(socket.get(), &QTcpSocket::bytesWritten, context, [&](qint64 written) {
        unsent -= written;
        if (unsent <= 0) connectTimer.stop();
    });
    QObject::connect(socket.get(), &QTcpSocket::readyRead, context, take);
    QObject::connect(socket.get(), &QTcpSocket::disconnected, context, closed);
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, context,
                     [&](QAbstractSocket::SocketError error) {
                         // The server's close ends a body without a length; any other error
                         // ends the read.
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             closed();
                         } else {
                             wait.Finish();
                         }
                     });

    connectTimer.start(std::min(limits.connectMs, remainingMs));
    totalTimer.start(remainingMs);
    ConnectTo(*socket, url, route);
    // The exchange's own timers end the wait; ended by anything else (a close of the closable
    // window, the program's end), the read is given up.
    const bool ended = wait.Wait(-1);
    QObject::disconnect(socket.get(), nullptr, context, nullptr);
    socket->abort();
    if (!ended) return {};

    if (!answered() || reader.Reader().Current() == HttpResponseReader::State::Failed) return {};
    return AnswerFrom(reader);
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
    QUrl address(ToQString(url), QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative()) {
        return {};
    }
    const HttpReadLimits limits = g_limits;
    const int totalMs = budget ? std::min(limits.totalMs, budget->RemainingMs()) : limits.totalMs;
    if (totalMs <= 0) {
        return {};
    }
    const WaitCursor waiting;
    const QDeadlineTimer deadline(totalMs, Qt::PreciseTimer);
    for (int redirects = 0;; ++redirects) {
        if ((address.scheme() != u"http" && address.scheme() != u"https") ||
            address.host().isEmpty()) {
            return {};
        }
        Answer answer = Exchange(address, limits, deadline, budget ? budget->Closable() : nullptr);
        if (!answer.complete) {
            return {};
        }
        if (!IsRedirect(answer.status) || answer.location.empty()) {
            return std::move(answer.body);
        }
        if (redirects == kMaxRedirects) {
            return {};
        }
        const QUrl next = address.resolved(
            QUrl::fromEncoded(QByteArray::fromStdString(answer.location), QUrl::TolerantMode));
        // Never from an encrypted connection to a plain one.
        if (!next.isValid() || (address.scheme() == u"https" && next.scheme() != u"https")) {
            return {};
        }
        address = next;
    }
}

}  // namespace kefan
