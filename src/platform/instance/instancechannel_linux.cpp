#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <cerrno>
#include <cstring>

#include "platform/instance/instancechannel.h"

namespace kefan::channel {

// An abstract socket name: it lives in the kernel, not in a folder, and goes with the last
// process that holds it. The user's id keeps users apart.
QString Name(const QString& key) { return QStringLiteral("kefan-%1-%2").arg(::geteuid()).arg(key); }

void Prepare(QLocalServer& server) {
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
}

// Abstract sockets carry no file permissions: anyone may connect, so the kernel's record of
// who connected decides.
bool PeerIsThisUser(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer) {
        return false;
    }
    return peer.uid == ::geteuid();
}

namespace {

// Waits for the events on the socket until the deadline; false when it passed first.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd waiting{fd, events, 0};
        const qint64 left = deadline.remainingTime();
        const int ready = ::poll(&waiting, 1, left < 0 ? -1 : static_cast<int>(left));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

Client::~Client() { Close(); }

void Client::Close() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

bool Client::ConnectToThisUser(const QString& name, const QDeadlineTimer& deadline) {
    Close();
    const QByteArray bytes = name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(bytes.size()) + 1 > sizeof address.sun_path) return false;
    // The abstract name space: a zero byte, then the name, without a terminating zero.
    std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + bytes.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    m_handle = fd;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // A holder with a full queue of connections to take: it may take ours in time.
        if ((errno != EAGAIN && errno != EINPROGRESS) || !WaitFor(fd, POLLOUT, deadline)) {
            Close();
            return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            Close();
            return false;
        }
    }
    if (!PeerIsThisUser(fd)) {
        Close();
        return false;
    }
    return true;
}

bool Client::Write(const std::string& bytes, const QDeadlineTimer& deadline) {
    if (m_handle < 0) return false;
    const int fd = static_cast<int>(m_handle);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

int Client::ReadByte(const QDeadlineTimer& deadline) {
    if (m_handle < 0) return kClosed;
    const int fd = static_cast<int>(m_handle);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 1) return byte;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return kClosed;
        if (!WaitFor(fd, POLLIN, deadline)) return kLate;
    }
}

}  // namespace kefan::channel
