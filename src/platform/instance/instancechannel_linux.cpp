#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/instance/instancechannel.h"

namespace kefan::channel {

// An abstract socket name: it lives in the kernel, not in a folder, and goes with the last
// process that holds it. The user's id keeps users apart.
QString Name(const QString& key) { return QStringLiteral("kefan-%1-%2").arg(::geteuid()).arg(key); }

void Prepare(QLocalServer& server) {
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
}

void Prepare(QLocalSocket& socket) {
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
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

}  // namespace kefan::channel
