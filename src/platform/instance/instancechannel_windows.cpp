#include <QLocalServer>
#include <QLocalSocket>

#include "platform/instance/instancechannel.h"

namespace kefan::channel {

// A named pipe. Not built or tried yet: until the peer check below is written against the
// system's pipe calls, every peer is refused and the channel hands nothing over.
QString Name(const QString& key) { return QStringLiteral("kefan-%1").arg(key); }

void Prepare(QLocalServer& server) { server.setSocketOptions(QLocalServer::UserAccessOption); }

void Prepare(QLocalSocket&) {}

bool PeerIsThisUser(qintptr) { return false; }

}  // namespace kefan::channel
