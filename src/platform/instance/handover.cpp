#include "platform/instance/handover.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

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

namespace {

constexpr char kWaylandField[] = "wayland=";
constexpr char kX11Field[] = "x11=";

bool ValidArgument(const std::string& argument) {
    return !argument.empty() && argument.size() <= kHandoverMaxBytes &&
           argument.find('\0') == std::string::npos;
}

// What a desktop hands out: printable ASCII, no blanks.
bool ValidToken(const std::string& token) {
    return !token.empty() && token.size() <= kHandoverMaxTokenBytes &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

}  // namespace

std::string HandoverFrame(const std::string& argument, const ActivationToken& token) {
    if (!ValidArgument(argument)) {
        return {};
    }
    std::string body = argument;
    for (const auto& [name, value] :
         {std::pair{kWaylandField, &token.wayland}, std::pair{kX11Field, &token.x11}}) {
        if (value->empty()) continue;
        if (!ValidToken(*value)) return {};
        body += '\0';
        body += name;
        body += *value;
    }
    std::string frame(kTag, kTagSize);
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((size >> shift) & 0xFF);
    }
    return frame + body;
}

namespace {

// The body HandoverFrame writes, and nothing else: tokens in their order, each at most once.
bool ReadBody(const std::string& body, HandoverMessage& message) {
    HandoverMessage read;
    std::size_t at = body.find('\0');
    read.argument = body.substr(0, at);
    if (!ValidArgument(read.argument)) return false;
    std::string* const fields[] = {&read.token.wayland, &read.token.x11};
    const char* const names[] = {kWaylandField, kX11Field};
    std::size_t next = 0;
    while (at != std::string::npos) {
        const std::size_t end = body.find('\0', at + 1);
        const std::string field =
            body.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        while (next < 2 && field.rfind(names[next], 0) != 0) ++next;
        if (next == 2) return false;
        *fields[next] = field.substr(std::strlen(names[next]));
        if (!ValidToken(*fields[next])) return false;
        ++next;
        at = end;
    }
    message = std::move(read);
    return true;
}

}  // namespace

FrameRead ReadHandoverFrame(const std::string& bytes, HandoverMessage& message) {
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
    if (size == 0 || size > kHandoverMaxBodyBytes || bytes.size() > kHeadSize + size) {
        return FrameRead::Malformed;
    }
    if (bytes.size() < kHeadSize + size) {
        return FrameRead::NeedMore;
    }
    return ReadBody(bytes.substr(kHeadSize), message) ? FrameRead::Complete : FrameRead::Malformed;
}

struct HandoverServer::Impl {
    HandoverServer& owner;
    QLocalServer server;
    int pending = 0;
    // Messages answered but not yet handed on, oldest first.
    std::deque<HandoverMessage> waiting;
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

    void Queue(HandoverMessage message) {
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
            const HandoverMessage message = std::move(waiting.front());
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
        socket->setReadBufferSize(static_cast<qint64>(kHeadSize + kHandoverMaxBodyBytes + 1));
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
            static_cast<qint64>(kHeadSize + kHandoverMaxBodyBytes + 1 - received.size());
        received += socket->read(room).toStdString();
        HandoverMessage message;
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

enum class Attempt { Taken, TurnedAway, Unanswered, NobodyOfOurs };

Attempt SendOnce(const QString& name, const std::string& frame, const QDeadlineTimer& deadline) {
    channel::Client client;
    if (!client.ConnectToThisUser(name, deadline)) {
        return Attempt::NobodyOfOurs;
    }
    // Sent in part, the message is nobody's: the receiver takes only whole ones.
    if (!client.Write(frame, deadline)) {
        return Attempt::TurnedAway;
    }
    const int answer = client.ReadByte(deadline);
    if (answer == kReceipt) return Attempt::Taken;
    // Still open: the receiver has not come to it yet. Closed without a word: turned away.
    return answer == channel::Client::kLate ? Attempt::Unanswered : Attempt::TurnedAway;
}

}  // namespace

Handed SendHandover(const std::string& scope, const HandoverMessage& message, int timeoutMs) {
    // A token the frame cannot carry costs the window its coming to the front, not the argument.
    ActivationToken token = message.token;
    if (!ValidToken(token.wayland)) token.wayland.clear();
    if (!ValidToken(token.x11)) token.x11.clear();
    std::string frame = HandoverFrame(message.argument, token);
    if (frame.empty()) {
        return Handed::NotTaken;
    }
    const QString name = ChannelName(scope);
    const QDeadlineTimer deadline(timeoutMs);
    // A receiver with every reading place taken turns senders away at once; a place frees
    // within its read time-out, well inside the sender's wait.
    for (;;) {
        switch (SendOnce(name, frame, deadline)) {
            case Attempt::Taken: return Handed::Taken;
            case Attempt::Unanswered: return Handed::Unanswered;
            case Attempt::NobodyOfOurs: return Handed::NotTaken;
            case Attempt::TurnedAway:
                if (deadline.remainingTime() < 100) return Handed::NotTaken;
                // A running copy from before tokens travelled turns any frame with one away.
                frame = HandoverFrame(message.argument);
                QThread::msleep(50);
                break;
        }
    }
}

bool HandOver(const std::string& scope, const std::string& argument, int timeoutMs) {
    return SendHandover(scope, {argument, {}}, timeoutMs) == Handed::Taken;
}

bool ChannelHeldByThisUser(const std::string& scope, int timeoutMs) {
    channel::Client client;
    return client.ConnectToThisUser(ChannelName(scope), QDeadlineTimer(timeoutMs));
}

}  // namespace kefan
