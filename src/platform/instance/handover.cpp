#include "platform/instance/handover.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <deque>

#include "platform/core/unit.h"
#include "platform/instance/instancechannel.h"

namespace kefan {

namespace {

constexpr char kTag[] = {'K', 'F', 'H', '1'};
constexpr std::size_t kTagSize = sizeof kTag;
constexpr std::size_t kHeadSize = kTagSize + 4;
constexpr char kReceipt = '\x06';
// How often messages held back by a running handler look again.
constexpr int kDeliverRetryMs = 50;

HandoverLimits g_limits;

QString ChannelName(const std::string& scope) {
    // The scope keeps copies that use different runtime folders (tests, nested sessions) apart.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(scope), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return channel::Name(QString::fromLatin1(digest));
}

}  // namespace

const HandoverLimits& CurrentHandoverLimits() { return g_limits; }
void SetHandoverLimitsForTests(const HandoverLimits& limits) { g_limits = limits; }

std::string HandoverChannelName(const std::string& scope) {
    return ChannelName(scope).toStdString();
}

std::string HandoverFrame(const std::string& message) {
    if (message.empty() || message.size() > kHandoverMaxBytes ||
        message.find('\0') != std::string::npos) {
        return {};
    }
    std::string frame(kTag, kTagSize);
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    return frame + message;
}

FrameRead ReadHandoverFrame(const std::string& bytes, std::string& message) {
    // Judged as early as the bytes allow, so a stranger is dropped on its first bytes.
    if (bytes.compare(0, std::min(bytes.size(), kTagSize), kTag,
                      std::min(bytes.size(), kTagSize)) != 0) {
        return FrameRead::Malformed;
    }
    if (bytes.size() < kHeadSize) {
        return FrameRead::NeedMore;
    }
    std::uint32_t size = 0;
    for (std::size_t i = kTagSize; i < kHeadSize; ++i) {
        size = (size << 8) | static_cast<unsigned char>(bytes[i]);
    }
    if (size == 0 || size > kHandoverMaxBytes || bytes.size() > kHeadSize + size) {
        return FrameRead::Malformed;
    }
    if (bytes.size() < kHeadSize + size) {
        return FrameRead::NeedMore;
    }
    std::string body = bytes.substr(kHeadSize);
    if (body.find('\0') != std::string::npos) {
        return FrameRead::Malformed;
    }
    message = std::move(body);
    return FrameRead::Complete;
}

struct HandoverServer::Impl {
    HandoverServer& owner;
    QLocalServer server;
    int pending = 0;
    // Messages answered but not yet handed on, oldest first.
    std::deque<std::string> waiting;
    QTimer deliver;
    // Gone with this: a message's handler may end the server it came through.
    std::shared_ptr<int> life = std::make_shared<int>(0);

    explicit Impl(HandoverServer& o) : owner(o) {
        QObject::connect(&server, &QLocalServer::newConnection, &server, [this] {
            while (QLocalSocket* socket = server.nextPendingConnection()) {
                Accept(socket);
            }
        });
        deliver.setSingleShot(true);
        QObject::connect(&deliver, &QTimer::timeout, &deliver, [this] { Deliver(); });
    }

    void Queue(std::string message) {
        // Only a flood from this user's own processes fills it; the newest are the ones meant.
        if (waiting.size() >= static_cast<std::size_t>(kHandoverMaxPending)) waiting.pop_front();
        waiting.push_back(std::move(message));
        if (!deliver.isActive()) deliver.start(0);
    }

    // A message arriving inside another handler's wait (a message box, a blocking read) waits
    // until that handler is over, as the program's own timers do.
    void Deliver() {
        while (!waiting.empty()) {
            if (HandlerRunning() || BlockingWait::Active()) {
                deliver.start(kDeliverRetryMs);
                return;
            }
            const std::string message = std::move(waiting.front());
            waiting.pop_front();
            const std::weak_ptr<int> alive = life;
            Dispatch([this, &message] {
                if (owner.onMessage) owner.onMessage(message);
            });
            if (alive.expired()) return;
        }
    }

    static void Drop(QLocalSocket* socket) {
        socket->abort();
        socket->deleteLater();
    }

    void Accept(QLocalSocket* socket) {
        if (pending >= kHandoverMaxPending ||
            !channel::PeerIsThisUser(socket->socketDescriptor())) {
            Drop(socket);
            return;
        }
        ++pending;
        QObject::connect(socket, &QObject::destroyed, &server, [this] { --pending; });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Qt stops taking bytes from the system once this much waits unread.
        socket->setReadBufferSize(static_cast<qint64>(kHeadSize + kHandoverMaxBytes + 1));
        QTimer::singleShot(g_limits.readTimeoutMs, socket, [socket] { Drop(socket); });
        auto received = std::make_shared<std::string>();
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [this, socket, received] { Read(socket, *received); });
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0) Read(socket, *received);
    }

    void Read(QLocalSocket* socket, std::string& received) {
        if (socket->state() != QLocalSocket::ConnectedState) return;
        const qint64 room =
            static_cast<qint64>(kHeadSize + kHandoverMaxBytes + 1 - received.size());
        received += socket->read(room).toStdString();
        std::string message;
        switch (ReadHandoverFrame(received, message)) {
            case FrameRead::NeedMore: return;
            case FrameRead::Malformed: Drop(socket); return;
            case FrameRead::Complete: break;
        }
        // Answered first: the sender's wait ends whatever the message leads to here.
        socket->write(&kReceipt, 1);
        socket->disconnectFromServer();
        received.clear();
        Queue(std::move(message));
    }
};

HandoverServer::HandoverServer() : m_impl(std::make_unique<Impl>(*this)) {}

HandoverServer::~HandoverServer() { Stop(); }

HandoverServer::Listen HandoverServer::Start(const std::string& scope) {
    Stop();
    channel::Prepare(m_impl->server);
    if (m_impl->server.listen(ChannelName(scope))) {
        return Listen::Listening;
    }
    return m_impl->server.serverError() == QAbstractSocket::AddressInUseError ? Listen::Taken
                                                                              : Listen::Failed;
}

void HandoverServer::Stop() {
    m_impl->server.close();
    // Senders being read go with the server.
    for (QLocalSocket* socket : m_impl->server.findChildren<QLocalSocket*>()) {
        socket->abort();
        delete socket;
    }
}

bool HandoverServer::Listening() const { return m_impl->server.isListening(); }

namespace {

// A connection to a process of this user holding the channel, within the deadline.
bool ConnectToThisUser(QLocalSocket& socket, const std::string& scope,
                       const QDeadlineTimer& deadline) {
    channel::Prepare(socket);
    socket.connectToServer(ChannelName(scope));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    return channel::PeerIsThisUser(socket.socketDescriptor());
}

}  // namespace

namespace {

enum class Attempt { Taken, TurnedAway, NobodyOfOurs };

Attempt SendOnce(const std::string& scope, const std::string& frame,
                 const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    if (!ConnectToThisUser(socket, scope, deadline)) {
        socket.abort();
        return Attempt::NobodyOfOurs;
    }
    socket.write(frame.data(), static_cast<qint64>(frame.size()));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            socket.abort();
            return Attempt::TurnedAway;
        }
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            socket.abort();
            return Attempt::TurnedAway;
        }
    }
    char answer = 0;
    const bool taken = socket.read(&answer, 1) == 1 && answer == kReceipt;
    socket.abort();
    return taken ? Attempt::Taken : Attempt::TurnedAway;
}

}  // namespace

bool HandOver(const std::string& scope, const std::string& message, int timeoutMs) {
    const std::string frame = HandoverFrame(message);
    if (frame.empty()) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // A receiver with every reading place taken turns senders away at once; a place frees
    // within its read time-out, well inside the sender's wait.
    for (;;) {
        switch (SendOnce(scope, frame, deadline)) {
            case Attempt::Taken: return true;
            case Attempt::NobodyOfOurs: return false;
            case Attempt::TurnedAway:
                if (deadline.remainingTime() < 100) return false;
                QThread::msleep(50);
                break;
        }
    }
}

bool ChannelHeldByThisUser(const std::string& scope, int timeoutMs) {
    QLocalSocket socket;
    const bool held = ConnectToThisUser(socket, scope, QDeadlineTimer(timeoutMs));
    socket.abort();
    return held;
}

}  // namespace kefan
