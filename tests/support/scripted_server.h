#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_listener.h"

// A loopback server on threads of its own that answers every connection with the same bytes,
// exactly as given (a malformed or cut answer too), and then closes it. It keeps the head of
// every request it was sent.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string answer) : m_answer(std::move(answer)) {
        const LoopbackListener listener = ListenOnLoopback();
        m_listener = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
        // A client may hold a connection open without a request.
        for (const int client : m_clients) ::shutdown(client, SHUT_RDWR);
        for (std::thread& answering : m_answering) answering.join();
        for (const int client : m_clients) ::close(client);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    std::vector<std::string> Requests() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Each connection on a thread of its own: an idle one (the engine opens spare ones) must not
    // hold up the next.
    void Serve() {
        while (true) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            m_clients.push_back(client);
            m_answering.emplace_back([this, client] { Answer(client); });
        }
    }
    void Answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        for (std::size_t done = 0; done < m_answer.size();) {
            const ssize_t n =
                ::send(client, m_answer.data() + done, m_answer.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Shut, not closed: the number stays ours until the destructor, so it is never another's.
        ::shutdown(client, SHUT_RDWR);
    }

    std::string m_answer;
    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<int> m_clients;
    std::vector<std::thread> m_answering;
    std::thread m_thread;
};
