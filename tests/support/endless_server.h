#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "loopback_listener.h"

// A loopback HTTP server on a thread of its own that answers every request with a body that
// does not end (or ends only after a gigabyte), as fast as the client takes it. It stops
// sending when the client goes.
class EndlessServer {
public:
    enum class Body { NoLength, Chunked, HugeLength };

    explicit EndlessServer(Body body) : m_body(body) {
        const LoopbackListener listener = ListenOnLoopback();
        m_listener = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~EndlessServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    EndlessServer(const EndlessServer&) = delete;
    EndlessServer& operator=(const EndlessServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Bytes of body handed to the system so far, over all connections.
    std::int64_t Sent() const { return m_sent; }

private:
    void Serve() {
        while (!m_stop) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const timeval wait{0, 200'000};
            ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            Answer(client);
            ::close(client);
        }
    }
    void Answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        if (m_body == Body::Chunked) head += "Transfer-Encoding: chunked\r\n";
        if (m_body == Body::HugeLength) head += "Content-Length: 1073741824\r\n";
        if (m_body == Body::NoLength) head += "Connection: close\r\n";
        head += "\r\n";
        if (!SendAll(client, head)) return;
        const std::string block(64 << 10, 'x');
        std::string piece = block;
        if (m_body == Body::Chunked) piece = "10000\r\n" + block + "\r\n";
        for (std::int64_t body = 0; !m_stop && body < (std::int64_t{1} << 30); body += 64 << 10) {
            if (!SendAll(client, piece)) return;
            m_sent += 64 << 10;
        }
    }
    // A client that stops taking but stays does not keep the server from stopping.
    bool SendAll(int client, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n =
                ::send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !m_stop) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    Body m_body;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_sent{0};
    std::thread m_thread;
};
