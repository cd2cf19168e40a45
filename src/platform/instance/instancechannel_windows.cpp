#include <QLocalServer>

#include "platform/instance/instancechannel.h"

namespace kefan::channel {

// A named pipe. Not built or tried yet: until the peer check and the client below are written
// against the system's pipe calls, every peer is refused and the channel hands nothing over.
QString Name(const QString& key) { return QStringLiteral("kefan-%1").arg(key); }

void Prepare(QLocalServer& server) { server.setSocketOptions(QLocalServer::UserAccessOption); }

bool PeerIsThisUser(qintptr) { return false; }

Client::~Client() { Close(); }
void Client::Close() { m_handle = -1; }
bool Client::ConnectToThisUser(const QString&, const QDeadlineTimer&) { return false; }
bool Client::Write(const std::string&, const QDeadlineTimer&) { return false; }
int Client::ReadByte(const QDeadlineTimer&) { return kClosed; }

}  // namespace kefan::channel
