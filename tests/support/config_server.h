#pragma once

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <string>
#include <vector>

// A loopback HTTP server whose answers each test sets per path: body bytes, status and extra
// headers. Counts the requests per path.
class ConfigServer {
public:
    struct Answer {
        std::string body;
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string type = "text/plain";
    };

    ConfigServer() {
        for (const char* path :
             {"/cvp/xpjk.txt", "/cvp/fuwuqi.txt", "/cvp/bbh.txt", "/cvp/gg.txt", "/cvp/sj.txt",
              "/cvp/zan.php", "/moved", "/file", "/page", "/page2"}) {
            Route(path);
        }
        m_port = m_server.listen(QHostAddress::LocalHost);
    }

    void Set(const std::string& path, Answer answer) { m_answers[path] = std::move(answer); }
    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    int Requests(const std::string& path) const {
        const auto found = m_requests.find(path);
        return found == m_requests.end() ? 0 : found->second;
    }

private:
    void Route(const std::string& path) {
        m_server.route(QString::fromStdString(path), [this, path](const QHttpServerRequest&) {
            ++m_requests[path];
            const auto found = m_answers.find(path);
            if (found == m_answers.end()) {
                return QHttpServerResponse(QByteArray("not here"),
                                           QHttpServerResponse::StatusCode::NotFound);
            }
            const Answer& answer = found->second;
            QHttpServerResponse response(
                QByteArray::fromStdString(answer.type), QByteArray::fromStdString(answer.body),
                static_cast<QHttpServerResponse::StatusCode>(answer.status));
            for (const auto& [name, value] : answer.headers) {
                response.addHeader(QByteArray::fromStdString(name),
                                   QByteArray::fromStdString(value));
            }
            return response;
        });
    }

    QHttpServer m_server;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    int m_port = 0;
};

// Accepts connections and never answers.
class SilentServer {
public:
    SilentServer() {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) m_held.push_back(socket);
        });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_server.serverPort()); }

private:
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_held;
};

// A loopback port that nobody listens on.
inline std::string ClosedPortHost() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const int port = probe.serverPort();
    probe.close();
    return "127.0.0.1:" + std::to_string(port);
}
