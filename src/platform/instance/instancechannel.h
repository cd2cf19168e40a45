#pragma once

#include <QtGlobal>
#include <string>

class QLocalServer;
class QLocalSocket;
class QString;

// The system's side of the channel between copies of the program run by one user. One
// implementation per system, chosen by the build.
namespace kefan::channel {

// The channel's name for this user, made from a key that stands for the scope. Where the system
// allows it the name belongs to no file, so removing files never frees it while a copy holds it.
QString Name(const QString& key);

// Sets a server or socket up for the kind of name Name() gives.
void Prepare(QLocalServer& server);
void Prepare(QLocalSocket& socket);

// Whether the process at the other end of a connected socket runs as this process's user.
// False when the system cannot tell.
bool PeerIsThisUser(qintptr descriptor);

}  // namespace kefan::channel
