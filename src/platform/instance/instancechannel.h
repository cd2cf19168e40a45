#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>
#include <string>

class QLocalServer;
class QString;

// The system's side of the channel between copies of the program run by one user. One
// implementation per system, chosen by the build.
namespace kefan::channel {

// The channel's name for this user, made from a key that stands for the scope. Where the system
// allows it the name belongs to no file, so removing files never frees it while a copy holds it.
QString Name(const QString& key);

// Sets a server up for the kind of name Name() gives.
void Prepare(QLocalServer& server);

// Whether the process at the other end of a connected socket runs as this process's user.
// False when the system cannot tell.
bool PeerIsThisUser(qintptr descriptor);

// A sender's connection, made with the system's calls alone: it works before the toolkit's
// application object exists and on any thread.
class Client {
public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // True once connected, within the deadline, to a process of this user holding the name.
    bool ConnectToThisUser(const QString& name, const QDeadlineTimer& deadline);
    // Writes all bytes; false when the other end stopped taking them or the deadline passed.
    bool Write(const std::string& bytes, const QDeadlineTimer& deadline);
    // The next byte; kClosed once the other end has closed, kLate when the deadline passed first.
    static constexpr int kClosed = -1;
    static constexpr int kLate = -2;
    int ReadByte(const QDeadlineTimer& deadline);
    void Close();

private:
    qintptr m_handle = -1;
};

}  // namespace kefan::channel
