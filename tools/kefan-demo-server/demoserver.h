#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

// A local stand-in for the program's servers: configuration files, the like counter, a player
// page, a portal, a BitTorrent search page, the picture and visitor-count pages and the update
// package. Listens on 127.0.0.1 only and serves nothing outside its folders. A client cannot
// hold it: idle connections are closed, request heads are capped in size and in time, and
// connections are counted.
class DemoServer {
public:
    struct Options {
        QString root;      // holds cvp/ with the configuration files (GBK)
        QString data;      // where the like counter's database lives; root when empty
        QString update;    // kefan.zip and kefan.zip.minisig, when present; none when empty
        quint16 port = 0;  // 0: a free port
        // A connection that neither sends nor takes anything for this long is closed.
        int idleTimeoutMs = 15'000;
        // A request line and headers not complete this long after the connection was accepted
        // (for a later request on the connection, after its first byte) are answered 408 and
        // the connection closed: bytes dripped in under the idle limit do not hold it longer.
        int headTimeoutMs = 15'000;
        // Request line and headers together; a longer head is answered 431 and closed.
        qint64 maxHeadBytes = 32 << 10;
        // Connections open at once; one more is refused with 503 at once. Kept below what the
        // descriptor limit allows.
        int maxConnections = 512;
    };

    explicit DemoServer(Options options);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // The port listened on, 0 when listening failed (see Error()).
    quint16 Listen();
    QString Error() const;

    // Connections accepted and not yet closed.
    int OpenConnections() const;

    // Told the decoded path of every request, before it is answered.
    void SetRequestObserver(std::function<void(const std::string& path)> observer);
    // Told the link of every player-page request, as the page receives it.
    void SetPlayObserver(std::function<void(const std::string& link)> observer);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
