#include "demoserver.h"

#include "system/gbk.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Status = QHttpServerResponder::StatusCode;

std::string Html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Decode(std::string_view text, bool plusIsSpace) {
    std::string spaced(text);
    if (plusIsSpace) {
        for (char& c : spaced) {
            if (c == '+') c = ' ';
        }
    }
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(spaced)).toStdString();
}

std::string HashOf(std::string_view name) {
    return QCryptographicHash::hash(QByteArray::fromStdString(std::string(name)),
                                    QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

std::string Page(std::string_view title, std::string_view style, std::string_view body) {
    std::string page = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
    page += Html(title);
    page +=
        "</title><style>body{font-family:'Noto Sans CJK SC',sans-serif;margin:0;padding:16px;"
        "background:#0f2233;color:#e8f1f8}a{color:#7fd3ff}";
    page += style;
    page += "</style></head><body>";
    page += body;
    page += "</body></html>";
    return page;
}

struct Resource {
    const char* name;
    const char* size;
};
const std::vector<Resource> kResources = {
    {"星际远航 第一季 全10集", "12.4 GB"}, {"山河纪行 纪录片", "3.1 GB"},
    {"城市夜色 4K 延时摄影", "8.7 GB"},    {"古典音乐会 现场版", "1.9 GB"},
    {"动画短片合集 2026", "2.2 GB"},       {"自然之声 高清", "4.5 GB"},
};

std::string FormatSize(std::string_view bytes) {
    double size = 0;
    try {
        size = std::stod(std::string(bytes));
    } catch (...) {
        return std::string(bytes);
    }
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (size >= 1024 && unit < 4) {
        size /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", size, units[unit]);
    return text;
}

// The value after "name=" in a magnet link's parameters, decoded.
std::string MagnetParameter(std::string_view link, std::string_view name) {
    const std::size_t query = link.find('?');
    if (query == std::string_view::npos) return {};
    std::string_view rest = link.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.substr(0, name.size() + 1) == std::string(name) + "=") {
            return Decode(pair.substr(name.size() + 1), true);
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return {};
}

bool IsMediaAddress(std::string_view link) {
    const std::string lower = QString::fromStdString(std::string(link)).toLower().toStdString();
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
    const std::string path = lower.substr(0, lower.find_first_of("?#"));
    for (const char* extension : {".mp4", ".webm", ".ogv", ".ogg", ".m4v", ".mp3", ".m4a"}) {
        const std::string_view e(extension);
        if (path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0) {
            return true;
        }
    }
    return false;
}

std::string PlayerPage(const std::string& link) {
    const std::string style =
        ".box{max-width:720px;margin:24px auto;padding:20px;border-radius:10px;background:#16324a}"
        "h1{font-size:20px;margin:0 0 12px}.link{word-break:break-all;color:#ffd08a}"
        "dt{color:#9bb8cc;margin-top:8px}dd{margin:2px 0 0 0;word-break:break-all}"
        "video{width:100%;max-height:420px;background:#000;border-radius:6px}"
        ".note{color:#9bb8cc;font-size:13px;margin-top:16px}";
    std::string body = "<div class=\"box\"><h1>演示播放页</h1>";
    body += "<div>收到的链接：</div><div class=\"link\" id=\"link\">" + Html(link) + "</div>";
    const std::string lower = QString::fromStdString(link).toLower().toStdString();
    if (link.empty()) {
        body += "<p class=\"note\">没有收到链接。</p>";
    } else if (IsMediaAddress(link)) {
        body += "<p><video controls autoplay src=\"" + Html(link) + "\"></video></p>";
    } else if (lower.rfind("magnet:", 0) == 0) {
        std::string hash = MagnetParameter(link, "xt");
        if (hash.rfind("urn:btih:", 0) == 0) hash = hash.substr(9);
        const std::string name = MagnetParameter(link, "dn");
        body += "<dl><dt>磁力链接 · 信息散列</dt><dd id=\"hash\">" + Html(hash) + "</dd>";
        body +=
            "<dt>名称</dt><dd>" + Html(name.empty() ? "（链接中没有名称）" : name) + "</dd></dl>";
        body +=
            "<p class=\"note\">磁力链接由云端解析服务解析成可在线播放的视频；"
            "本演示服务器不做解析，只显示收到的内容。</p>";
    } else if (lower.rfind("ed2k://", 0) == 0) {
        // ed2k://|file|name|size|hash|/
        std::vector<std::string> pieces;
        std::string piece;
        for (const char c : link) {
            if (c == '|') {
                pieces.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        pieces.push_back(piece);
        const std::string name = pieces.size() > 2 ? Decode(pieces[2], false) : "";
        const std::string size = pieces.size() > 3 ? FormatSize(pieces[3]) : "";
        body += "<dl><dt>电驴链接 · 文件名</dt><dd>" + Html(name) + "</dd>";
        body += "<dt>大小</dt><dd>" + Html(size) + "</dd></dl>";
        body +=
            "<p class=\"note\">电驴链接由云端解析服务解析成可在线播放的视频；"
            "本演示服务器不做解析，只显示收到的内容。</p>";
    } else {
        body +=
            "<p class=\"note\">这不是可以直接播放的媒体地址。云端解析服务会把网页、"
            "磁力和电驴链接解析成视频；本演示服务器只显示收到的链接。</p>";
    }
    body += "</div>";
    return Page("演示播放页", style, body);
}

std::string PortalPage(const std::string& host) {
    const std::string style =
        "h1{font-size:18px;margin:44px 0 12px}input{font-size:15px;padding:6px 10px;width:320px;"
        "border-radius:6px;border:1px solid #3d6a8a;background:#0b1824;color:#fff}"
        "ul{list-style:none;padding:0}li{padding:10px 12px;margin:6px 0;background:#16324a;"
        "border-radius:8px}li span{color:#9bb8cc;margin-left:12px;font-size:13px}";
    std::string body = "<h1>资源站（演示）</h1>";
    body +=
        "<p><input type=\"text\" id=\"q\" placeholder=\"搜索资源\" onkeyup=\"filter()\"> "
        "<span id=\"count\"></span></p><ul id=\"list\">";
    for (const Resource& resource : kResources) {
        // A redirect link that carries a torrent: the hash is its last 40 characters.
        const std::string href =
            "http://" + host + "/go?to=http://" + host + "/torrent/" + HashOf(resource.name);
        body += "<li><a target=\"_blank\" href=\"" + Html(href) + "\">" + Html(resource.name) +
                "</a><span>" + resource.size + "</span></li>";
    }
    body += "<li><a target=\"_blank\" href=\"http://" + Html(host) +
            "/about/portal-information-page-for-new-users\">新手说明（普通链接）</a></li>";
    body +=
        "</ul><script>function filter(){var q=document.getElementById('q').value;"
        "var items=document.querySelectorAll('#list li');var shown=0;"
        "for(var i=0;i<items.length;i++){var hit=items[i].textContent.indexOf(q)>=0;"
        "items[i].style.display=hit?'':'none';if(hit)shown++;}"
        "document.getElementById('count').textContent=q?('找到 '+shown+' 项'):'';}</script>";
    return Page("资源站", style, body);
}

std::string SearchPage() {
    const std::string style =
        "h1{font-size:18px}ul{list-style:none;padding:0}li{padding:10px 12px;margin:6px 0;"
        "background:#16324a;border-radius:8px}li span{color:#9bb8cc;margin-left:12px;"
        "font-size:13px}";
    std::string body =
        "<h1>BT 搜索（演示）</h1><p>把鼠标停在磁力链接上，点弹出的“播放”即可播放。</p><ul>";
    for (const Resource& resource : kResources) {
        const std::string magnet =
            "magnet:?xt=urn:btih:" + HashOf(resource.name) +
            "&dn=" + QUrl::toPercentEncoding(QString::fromUtf8(resource.name)).toStdString();
        body += "<li><a href=\"" + Html(magnet) + "\">" + Html(resource.name) + "</a><span>" +
                resource.size + "</span></li>";
    }
    body += "</ul>";
    return Page("BT 搜索", style, body);
}

std::string PicturePage() {
    const std::string style =
        ".grid{display:grid;grid-template-columns:repeat(4,1fr);gap:12px}"
        ".tile{height:140px;border-radius:10px;display:flex;align-items:flex-end;padding:8px;"
        "font-size:13px;color:#fff}";
    const char* colours[][3] = {{"#ff9a5a", "#ff5a7a", "晚霞"}, {"#3ad0c0", "#2a6ad0", "海湾"},
                                {"#9ad04a", "#2a8a5a", "草原"}, {"#c07aff", "#5a3ad0", "极光"},
                                {"#ffd05a", "#ff8a3a", "麦田"}, {"#5ac8ff", "#1a4a8a", "雪山"},
                                {"#ff7ab0", "#8a3ad0", "花海"}, {"#7ae0ff", "#3a8ad0", "湖光"}};
    std::string body = "<div class=\"grid\">";
    for (const auto& c : colours) {
        body += std::string("<div class=\"tile\" style=\"background:linear-gradient(135deg,") +
                c[0] + "," + c[1] + ")\">" + c[2] + "</div>";
    }
    body += "</div>";
    return Page("图片", style, body);
}

// What one connection may cost: its idle time, and the bytes and the time of a request head
// not yet answered.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket* socket, const DemoServer::Options& options)
        : QObject(socket),
          m_socket(socket),
          m_maxHeadBytes(options.maxHeadBytes),
          m_headTimeoutMs(options.headTimeoutMs) {
        setObjectName(kName);
        m_idle.setSingleShot(true);
        m_idle.setInterval(options.idleTimeoutMs);
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] { Drop(); });
        m_head.setSingleShot(true);
        QObject::connect(&m_head, &QTimer::timeout, this,
                         [this] { Refuse("HTTP/1.1 408 Request Timeout\r\n"); });
        // Connected before the HTTP server's own handler, so an oversized head never reaches it.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { Arrived(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { m_idle.start(); });
        // The HTTP server keeps a socket that goes in the middle of a request; we do not.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        m_idle.start();
        // The first head counts from here: a byte now and then restarts the idle limit only.
        m_head.start(m_headTimeoutMs);
    }

    // The guard of a socket from GuardedTcpServer, else nullptr.
    static ConnectionGuard* Of(QTcpSocket* socket) {
        // By name: without a meta-object of its own, a cast cannot tell it from other children.
        return static_cast<ConnectionGuard*>(
            socket->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    }

    // A whole request has come: the next head counts from nothing, and from its first byte.
    void RequestDone() {
        m_headBytes = 0;
        m_head.stop();
    }

private:
    static constexpr QLatin1StringView kName{"kefanConnectionGuard"};

    void Arrived() {
        m_idle.start();
        // Between requests of a kept connection only the idle limit runs.
        if (!m_head.isActive()) m_head.start(m_headTimeoutMs);
        // What came since the last turn; what came before is still in the socket's buffer,
        // which its read buffer size bounds.
        m_headBytes += m_socket->bytesAvailable();
        if (m_headBytes > m_maxHeadBytes) {
            Refuse("HTTP/1.1 431 Request Header Fields Too Large\r\n");
        }
    }
    // Answers with the status line alone and closes; nothing more is read.
    void Refuse(const char* statusLine) {
        m_head.stop();
        QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        m_socket->write(statusLine);
        m_socket->write("Connection: close\r\nContent-Length: 0\r\n\r\n");
        m_socket->disconnectFromHost();
    }
    void Drop() {
        m_socket->abort();
        m_socket->deleteLater();
    }

    QTcpSocket* m_socket;
    qint64 m_maxHeadBytes;
    int m_headTimeoutMs;
    qint64 m_headBytes = 0;
    QTimer m_idle;
    QTimer m_head;
};

// Hands the HTTP server its connections, each with a guard, and refuses those over the limit
// at once: a flood then costs a moment per connection, not a descriptor or a spinning loop.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(const DemoServer::Options& options, QObject* parent)
        : QTcpServer(parent), m_options(options) {
        // Out of descriptors after all: wait a little instead of trying again at once.
        QObject::connect(this, &QTcpServer::acceptError, this, [this] {
            pauseAccepting();
            QTimer::singleShot(100, this, [this] { resumeAccepting(); });
        });
    }
    int OpenConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override {
        if (m_open >= m_options.maxConnections) {
            static constexpr char kBusy[] =
                "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: "
                "0\r\n\r\n";
            ::send(static_cast<int>(descriptor), kBusy, sizeof kBusy - 1,
                   MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(static_cast<int>(descriptor));
            delete socket;
            return;
        }
        socket->setReadBufferSize(m_options.maxHeadBytes + 1);
        ++m_open;
        QObject::connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        new ConnectionGuard(socket, m_options);
        addPendingConnection(socket);
    }

private:
    DemoServer::Options m_options;
    int m_open = 0;
};

// Room for the server's own files and the database besides the connections.
int ConnectionLimit(int wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    return std::max(1, std::min<int>(wanted, static_cast<int>(limit.rlim_cur) - 64));
}

}  // namespace

class DemoServer::Impl : public QAbstractHttpServer {
public:
    explicit Impl(Options options) : m_options(std::move(options)) {
        if (m_options.data.isEmpty()) m_options.data = m_options.root;
    }
    ~Impl() override {
        if (m_db) sqlite3_close(m_db);
    }

    quint16 Start() {
        if (!QFileInfo(m_options.root + QStringLiteral("/cvp")).isDir()) {
            m_error = QStringLiteral("no cvp folder in ") + m_options.root;
            return 0;
        }
        const QByteArray dbPath = QFile::encodeName(m_options.data + QStringLiteral("/likes.db"));
        if (sqlite3_open(dbPath.constData(), &m_db) != SQLITE_OK ||
            sqlite3_exec(m_db,
                         "CREATE TABLE IF NOT EXISTS likes(id INTEGER PRIMARY KEY CHECK(id=1),"
                         " count INTEGER NOT NULL);"
                         "INSERT OR IGNORE INTO likes(id,count) VALUES(1,0);",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            m_error = QStringLiteral("cannot open the like database: ") +
                      QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
            return 0;
        }
        m_options.maxConnections = ConnectionLimit(m_options.maxConnections);
        auto* server = new GuardedTcpServer(m_options, this);
        if (!server->listen(QHostAddress::LocalHost, m_options.port)) {
            delete server;
            m_error = QStringLiteral("cannot listen on the port");
            return 0;
        }
        bind(server);
        m_tcp = server;
        m_port = server->serverPort();
        return m_port;
    }
    QString Error() const { return m_error; }
    int OpenConnections() const { return m_tcp ? m_tcp->OpenConnections() : 0; }
    std::function<void(const std::string&)> observer;
    std::function<void(const std::string&)> playObserver;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (auto* guard = ConnectionGuard::Of(socket)) guard->RequestDone();
        QHttpServerResponder responder = makeResponder(request, socket);
        if (request.method() != QHttpServerRequest::Method::Get &&
            request.method() != QHttpServerRequest::Method::Head) {
            responder.write(Status::MethodNotAllowed);
            return true;
        }
        const QByteArray target =
            request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        const std::string path = request.url().path(QUrl::FullyDecoded).toStdString();
        // No way out of the folders: no parent steps, backslashes or zero bytes, encoded or not.
        if (path.find("..") != std::string::npos || path.find('\\') != std::string::npos ||
            path.find('\0') != std::string::npos || path.empty() || path[0] != '/') {
            responder.write(Status::BadRequest);
            return true;
        }
        if (observer) observer(path);
        const std::string host = "127.0.0.1:" + std::to_string(m_port);
        if (path == "/cvp/zan.php") {
            Send(responder, LikeAnswer(), "text/html; charset=GBK");
        } else if (path.rfind("/cvp/", 0) == 0) {
            SendFile(responder, m_options.root, path, "text/plain; charset=GBK", host);
        } else if (path == "/ck/") {
            const std::string raw = target.toStdString();
            const std::size_t at = raw.find("?url=");
            const std::string link =
                at == std::string::npos ? "" : Decode(raw.substr(at + 5), false);
            if (playObserver) playObserver(link);
            Send(responder, PlayerPage(link), "text/html; charset=utf-8");
        } else if (path == "/client") {
            Send(responder, PortalPage(host), "text/html; charset=utf-8");
        } else if (path == "/go" || path.rfind("/torrent/", 0) == 0 ||
                   path.rfind("/about/", 0) == 0) {
            Send(responder,
                 Page("跳转", "",
                      "<p>这是资源站的下载链接。客户端会截下它，自动转成磁力链接播放或复制。</p>"),
                 "text/html; charset=utf-8");
        } else if (path == "/") {
            Send(responder, SearchPage(), "text/html; charset=utf-8");
        } else if (path == "/images/img/100/") {
            Send(responder, PicturePage(), "text/html; charset=utf-8");
        } else if (path == "/tongjirenshu.asp") {
            ++m_visits;
            Send(responder, Page("统计", "", "<p>访问次数：" + std::to_string(m_visits) + "</p>"),
                 "text/html; charset=utf-8");
        } else if ((path == "/kefan.zip" || path == "/kefan.zip.minisig") &&
                   !m_options.update.isEmpty()) {
            SendFile(responder, m_options.update, path, "application/octet-stream", "");
        } else {
            responder.write(Status::NotFound);
        }
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (auto* guard = ConnectionGuard::Of(socket)) guard->RequestDone();
        makeResponder(request, socket).write(Status::NotFound);
    }

private:
    static void Send(QHttpServerResponder& responder, const std::string& body, const char* type) {
        responder.write(QByteArray::fromStdString(body), QByteArray(type));
    }

    // A file below folder, given the request path; configuration files may name the server
    // itself as "{server}".
    void SendFile(QHttpServerResponder& responder, const QString& folder, const std::string& path,
                  const char* type, const std::string& host) {
        const QString base = QFileInfo(folder).canonicalFilePath();
        const QFileInfo file(folder + QString::fromStdString(path));
        const QString real = file.canonicalFilePath();
        if (base.isEmpty() || real.isEmpty() || !file.isFile() ||
            !real.startsWith(base + QLatin1Char('/'))) {
            responder.write(Status::NotFound);
            return;
        }
        auto* device = new QFile(real);
        if (!device->open(QIODevice::ReadOnly)) {
            delete device;
            responder.write(Status::NotFound);
            return;
        }
        if (host.empty()) {
            responder.write(device, QByteArray(type));  // streamed; the responder owns it
            return;
        }
        QByteArray bytes = device->readAll();
        delete device;
        bytes.replace(QByteArray("{server}"), QByteArray::fromStdString(host));
        responder.write(bytes, QByteArray(type));
    }

    std::string LikeAnswer() {
        long long count = 0;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_exec(m_db, "UPDATE likes SET count = count + 1 WHERE id = 1", nullptr, nullptr,
                         nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(m_db, "SELECT count FROM likes WHERE id = 1", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        const QString page =
            QStringLiteral("<html><body>已有【%1】人点赞，谢谢支持！</body></html>").arg(count);
        // GBK, as the program reads every server answer.
        return kefan::Utf8ToGbk(page.toStdString());
    }

    Options m_options;
    sqlite3* m_db = nullptr;
    quint16 m_port = 0;
    GuardedTcpServer* m_tcp = nullptr;  // a child of this object
    long long m_visits = 0;
    QString m_error;
};

DemoServer::DemoServer(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {}
DemoServer::~DemoServer() = default;
quint16 DemoServer::Listen() { return m_impl->Start(); }
QString DemoServer::Error() const { return m_impl->Error(); }
int DemoServer::OpenConnections() const { return m_impl->OpenConnections(); }
void DemoServer::SetRequestObserver(std::function<void(const std::string&)> observer) {
    m_impl->observer = std::move(observer);
}

void DemoServer::SetPlayObserver(std::function<void(const std::string&)> observer) {
    m_impl->playObserver = std::move(observer);
}
